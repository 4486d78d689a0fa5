// GEPerso: the character's loader, its save record and its head.
#include "World/GECharacter.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GEEnginePrefs.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GENodeWalk.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "World/GEEntityPointer.h"
#include "World/GEStringHolder.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/node.h"
#include "zpx/scene.h"
#include "zpx/shadow.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

// Builds a character from its keyword file, carries its own fields through the save system and
// reads the heading of its head. The Load overloads end in LoadFromParser, which runs the actor's
// load first and builds geometry, lantern, callbacks, songs and shadow only if there was no top
// node on entry. The parser is shared with GEActor::Load, so the order of reads matters. Saved
// values pass through a GEPersoSave: PushContext and RestoreContext copy between fields and
// record, SaveContext and LoadContext between record and file. Those four call the GEActor version
// first, which keeps the actor's records ahead of this one.
const GEClassInfo GEPerso::s_ClassInfo = {"GEPerso", &GEActor::s_ClassInfo};

namespace
{
constexpr int kMinShadowSize = 16;

// A null scene gives a null root; LoadFromParser then leaves the lantern and the shadow without a
// parent instead of failing.
ZPX_NODE* RootOf(GEScene* scene)
{
    return scene != nullptr ? reinterpret_cast<ZPX_NODE*>(scene->GetEngineScene()) : nullptr;
}

ZPX_NODE* ClearReceiveShadow(ZPX_NODE* node, void*)
{
    (void)node->Clear_Flags(0x200); // a plain flag word: the core always takes it
    return nullptr;
}

} // namespace

int GEShadowTextureSize(int precision, int screenHeight)
{
    // Mend: a precision outside 0 to 2 (a damaged preference) would shift 128 past the width of an int (an
    // undefined size); it counts as 0.
    if (precision < 0 || precision > 2)
        precision = 0;
    // Precision 0, 1 and 2 start at 128, 512 and 2048. With a screen height of 1080, 2048 is
    // halved once to 1024; with 600 it is halved twice to 512.
    int size = 128 << (2 * precision);
    // Mend: with a screen height of 0 or less the halving would never end (0 stays above a negative height,
    // a hung start); the size stops at the smallest texture.
    while (size > screenHeight && size > kMinShadowSize)
        size /= 2;
    // The size can still exceed a very small height: for a height of 10, 128 goes to 64, 32 and 16
    // and stops there.
    return size;
}

// The offsets are the file format and must match ReadFixed. Four bytes of id, two flags, two
// padding bytes and five 4-byte values make 8 + 5 * 4 = 28, which is kFixedSize, so out needs room
// for that many bytes.
void GEPersoSave::WriteFixed(uint8_t* out) const
{
    GEPutInt32(out, m_Id);
    out[4] = m_bStaticCollisionOnly;
    out[5] = m_bShadowSwitch;
    // Padding is written as zero so that equal fields give equal bytes; ReadFixed skips these two.
    out[6] = out[7] = 0;
    GEPutFloat(out + 8, m_fJumpHeight);
    GEPutInt32(out + 12, m_nWordE);
    GEPutInt32(out + 16, m_nWordF);
    GEPutFloat(out + 20, m_fImpulseDuration);
    GEPutFloat(out + 24, m_fJumpPower);
}

void GEPersoSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
    m_bStaticCollisionOnly = in[4];
    m_bShadowSwitch = in[5];
    m_fJumpHeight = GEGetFloat(in + 8);
    m_nWordE = GEGetInt32(in + 12);
    m_nWordF = GEGetInt32(in + 16);
    m_fImpulseDuration = GEGetFloat(in + 20);
    m_fJumpPower = GEGetFloat(in + 24);
}

GEPerso::GEPerso(bool registered) : GEActor(registered), m_HeadTurn(registered)
{
    // Both flags are inherited, so they are set in the body and not in the initialiser list.
    m_bCollided = 0;
    m_bColorRay = 0;
}

GEPerso::~GEPerso()
{
    if (m_pGameObject != nullptr)
        m_pGameObject->Release();
    m_pGameObject = nullptr;
    // The flag is set only at the end of a completed first load, so a character whose load failed
    // is not looked for in the list.
    if (m_bInPersoList)
        GEPersoRegistry.list.Remove(static_cast<GENamedObject*>(this));
    if (m_pShadow != nullptr)
    {
        // The shadow must not go on casting a character that is gone.
        if (m_pShadow->Is_Kind_Of(zpx_id::SHAD))
        {
            auto* shadow = static_cast<ZPX_SHADOW*>(m_pShadow);
            (void)shadow->Set_Caster(nullptr);
            if (shadow->Get_Parent() != nullptr)
                (void)shadow->Detach(); // our reference keeps it until the release below
        }
        m_pShadow->Release();
        m_pShadow = nullptr;
    }
}

// The companion flag 1 travels in the pointer argument as a plain number; the full load casts it
// back to int and never dereferences it.
int GEPerso::Load(GEParser* parser, GEScene* scene, int flag)
{
    return Load(parser, scene, flag, reinterpret_cast<void*>(1));
}

int GEPerso::Load(const char* fileName, GEScene* scene, int flag)
{
    return Load(fileName, scene, flag, reinterpret_cast<void*>(1));
}

int GEPerso::Load(GEParser* parser, GEScene* scene, int flag, void* extra)
{
    return LoadFromParser(parser, scene, flag, static_cast<int>(reinterpret_cast<intptr_t>(extra)));
}

int GEPerso::Load(const char* fileName, GEScene* scene, int flag, void* extra)
{
    if (fileName == nullptr || std::strstr(fileName, ".prs") == nullptr)
    {
        GELog("Wrong perso file extension. It must be .PRS");
        return GE_WRONG_PERSO_EXTENSION;
    }
    // The parser lives only for this call, so text that must outlast the load has to be copied out
    // of it.
    GEParser parser;
    if (int result = parser.Load(fileName))
    {
        GELog("GEPerso::Load failed for file %s", fileName);
        return result;
    }
    if (int result = LoadFromParser(&parser, scene, flag, static_cast<int>(reinterpret_cast<intptr_t>(extra))))
    {
        GELog("GEPerso::Load failed for file %s", fileName);
        return result;
    }
    return 0;
}

// LoadFromParser uses this for both the entity pointers and the draw callback, so the two name the
// same character. A missing name, another name or a failed lookup all give this object. For the
// substitution to work, Tivaud must already be findable when the other character loads.
GEActor* GEPerso::PointerOwner()
{
    const char* name = GetName();
    if (name != nullptr && std::strcmp(name, "TivaudBonneSoeur") == 0)
    {
        // The downcast relies on GEFindPerso handing out GEPerso objects only.
        if (GENamedObject* other = GEFindPerso("Tivaud"))
            return static_cast<GEPerso*>(other);
        GELog("GEPerso::%s : no character named Tivaud, the nodes name this one", name);
    }
    return this;
}

// Returns 0 or the code of the first step that fails. There is no rollback: what earlier steps
// built stays with the character until the destructor or a later load deals with it.
int GEPerso::LoadFromParser(GEParser* parser, GEScene* scene, int flag, int companion)
{
    if (parser == nullptr)
        return GE_NOT_IMPLEMENTED;
    // Taken before anything is built, because the top node is set by the time the later "first"
    // blocks run and could no longer tell a first load from a reload.
    const bool first = m_pTopNode == nullptr;
    if (int result = GEActor::Load(parser, scene, flag))
    {
        GELog("GEActor::Load failed");
        return result;
    }
    ZPX_NODE* root = RootOf(scene);
    if (first)
    {
        // The geometry name is the parser's last string; keep a copy, later reads replace it.
        const char* last = parser->GetLastString();
        std::unique_ptr<char[]> geometry(GECopyText(last != nullptr ? last : ""));
        if (int result = LoadGeometry(geometry.get(), scene))
        {
            GELog("GEActor::LoadGeometry failed for file %s", geometry.get());
            return result;
        }
        // Cloned geometry skips the light set search, so m_pLightSet and m_pLightSetCopy keep the
        // values they had.
        if (!m_bGeometryCloned)
        {
            ZPX_LIGHT_SET* lights = nullptr;
            if (int result = CheckAllMeshesLightset(m_pTopNode, &lights))
            {
                GELog("GEProcessAllNodesForId failed for type ZPX_MESH_CLASS_ID and callback CheckMeshesLightset");
                return result;
            }
            if (lights != nullptr && m_pLightSet == nullptr)
            {
                m_pLightSet = lights; // the meshes hold it; the actor does not own it
                m_bLightsOwned = 0;
            }
            // The actor's own copy is made once and given a reference here, unlike m_pLightSet,
            // which is only borrowed from the meshes.
            if (m_pLightSetCopy == nullptr && lights != nullptr && GEKernel != nullptr)
                if ((m_pLightSetCopy = GEKernel->Clone(lights)) != nullptr)
                    m_pLightSetCopy->Add_Ref();
        }

        // The character's own lantern.
        ZPX_REFERENCE* made = GEKernel != nullptr ? GEKernel->Create_Object(zpx_id::LOMN) : nullptr;
        // The kind is checked before the cast to a node below. A missing lantern ends the load,
        // whereas a missing shadow is only logged.
        if (made == nullptr || !made->Is_Kind_Of(zpx_id::LIGH))
        {
            GELog("ZPX_KERNEL::Create_Object failed for class LOMN");
            return GE_ENGINE_INTERNAL_ERROR;
        }
        // The new light is referenced before the old one is released, so m_pOwnLight always ends
        // up with exactly one reference of its own.
        made->Add_Ref();
        if (m_pOwnLight != nullptr)
            m_pOwnLight->Release();
        m_pOwnLight = made;
        auto* light = static_cast<ZPX_NODE*>(made);
        (void)light->Set_Name(GE_PERSO_LANTERN_NAME);
        if (root != nullptr)
            (void)light->Set_Parent(root); // a light outside the scene only lights this character
        const ZPX_COLOR white(1.0f, 1.0f, 1.0f, 1.0f);
        const float intensity = 1.0f, fadeStart = 500.0f, fadeEnd = 600.0f;
        (void)light->Set_Field_Value(zpx_field::Light_Color, &white);
        (void)light->Set_Field_Value(zpx_field::Light_Multiplier, &intensity);
        // The two fade distances must be accepted or the load stops with GE_LIGHT_FIELD_REFUSED;
        // results for name, colour and multiplier are ignored.
        if (light->Set_Field_Value(zpx_field::Light_Fade_Start, &fadeStart) != 0)
        {
            GELog("ZPX_DYNAMIC::Set_Field_Value failed for field ZPX_FID_ATTENUATION_FAR_START");
            return GE_LIGHT_FIELD_REFUSED;
        }
        if (light->Set_Field_Value(zpx_field::Light_Fade_End, &fadeEnd) != 0)
        {
            GELog("ZPX_DYNAMIC::Set_Field_Value failed for field ZPX_FID_ATTENUATION_FAR_END");
            return GE_LIGHT_FIELD_REFUSED;
        }
        light->Update();
        // Comes after the light's fields are set and updated, so the meshes receive a finished
        // light.
        if (int result = AddLightToMeshesChecked())
            return result;
        if (scene != nullptr)
            (void)scene->Update(); // always 0

        if (int result = GEAttachEntityPointers(m_pTopNode, PointerOwner()))
            return result;
    }

    // Runs at every load, so a reload clears the flag again on the existing nodes.
    GEProcessAllNodes(m_pTopNode, ClearReceiveShadow, nullptr);

    if (int result = InitializeAutomate(*parser, companion))
    {
        GELog("InitializeAutomate failed for perso %s", GetLogName());
        return result;
    }

    if (first)
    {
        // The kind test guards the cast to ZPX_PRUNE. Other top nodes get no draw callback, and
        // m_bAnimationCallbackSet records which case applies.
        if (m_pTopNode != nullptr && m_pTopNode->Is_Kind_Of(zpx_id::PRUN))
        {
            (void)m_pTopNode->Set_Flags(0x10);
            m_bAnimationCallbackSet = 1;
            (void)static_cast<ZPX_PRUNE*>(m_pTopNode)->Set_Draw_Callback(GEActor::ApplyAnimation, PointerOwner());
        }
        else
        {
            GELog("GEPerso::%s not pruned", GetLogName());
            m_bAnimationCallbackSet = 0;
        }

        char* songs = nullptr;
        // A failed read of [SONGS] is not an error; the character simply has no songs. The songs
        // come after InitializeAutomate because they are bound to the automate's states.
        if (parser->GetString("[SONGS]", &songs, true, false) == 0)
        {
            // Takes over the text at once, so it is freed on the early return as well.
            std::unique_ptr<char[]> owned(songs);
            if (int result = LoadSongs(songs))
            {
                GELog("GEActor::LoadSongs failed for song %s", songs);
                return result;
            }
        }
        (void)CollectTextureAnimations(m_pTopNode); // always 0
    }
    if (scene != nullptr)
        (void)scene->Update();

    if (first && m_pTopNode != nullptr)
    {
        // The angles are read once, before the matrix is opened for editing, so a reload keeps
        // those of the original geometry.
        m_pTopNode->Get_Local_Matrix()->Get_Euler(m_LoadedAngles[0], m_LoadedAngles[1], m_LoadedAngles[2]);
        m_pNodeMatrix = m_pTopNode->Begin_Matrix_Edit();
    }
    // Position and previous position are cleared together, so no movement from before the load is
    // left between them.
    for (int k = 0; k < 3; ++k)
        m_Position[k] = m_PrevPosition[k] = m_Spare[k] = m_Angles[k] = 0.0f;

    struct Key
    {
        const char* name;
        float* out;
    } keys[] = {
        {"[HAUTEUR_SAUT]", &m_fJumpHeight},
        {"[DUREE_IMPULSION]", &m_fImpulseDuration},
        {"[PUISSANCE_SAUT]", &m_fJumpPower},
    };
    // All three keys are read at every load, and the first one that fails ends it; keys before it
    // have already been stored.
    for (const Key& key : keys)
        if (int result = parser->GetFloat(key.name, key.out, true))
        {
            GELog("GEParser::GetFloat failed for key %s", key.name);
            return result;
        }

    // Word F is not reset here and keeps its value across a reload.
    m_nWordE = 0;
    m_HeadTurn.SetFactor(50.0f);
    m_HeadTurn.Reset(0.0f);
    m_bGravityOff = 0;

    if (first && m_bShadowSwitch && m_pTopNode != nullptr)
    {
        const int size = GEShadowTextureSize(gEnginePrefs.m_nShadowPrecision, gEnginePrefs.m_nHeight);
        // The hero is recognised by a mesh node and not by the character's name, and gets a shadow
        // whatever the preference says. Others need m_bShadowAllNpc and a pruned top node.
        const bool hero = GEFindNode(m_pTopNode, "Tivaud_Mesh") != nullptr;
        if (hero || (gEnginePrefs.m_bShadowAllNpc && m_pTopNode->Is_Kind_Of(zpx_id::PRUN)))
        {
            ZPX_REFERENCE* made = GEKernel != nullptr ? GEKernel->Create_Object(zpx_id::SHAD) : nullptr;
            if (made != nullptr && made->Is_Kind_Of(zpx_id::SHAD))
            {
                made->Add_Ref();
                auto* shadow = static_cast<ZPX_SHADOW*>(made);
                const int32_t width = size;
                (void)shadow->Set_Field_Value(zpx_field::Shadow_Texture_Width, &width);
                (void)shadow->Set_Caster(m_pTopNode);
                if (root != nullptr)
                    (void)shadow->Set_Parent(root);
                if (m_pShadow != nullptr)
                    m_pShadow->Release();
                m_pShadow = made;
            }
            else
                GELog("ZPX_KERNEL::Create_Object failed for class SHAD"); // the character goes without
        }
    }

    if (m_pTopNode != nullptr)
        (void)m_pTopNode->Update_Transform();
    // Joining comes last, so a failed load never lists the character. The flag prevents a second
    // entry and tells the destructor to remove this one.
    if (first && !m_bInPersoList)
    {
        GEPersoRegistry.list.AddEnd(static_cast<GENamedObject*>(this));
        m_bInPersoList = true;
    }
    return 0;
}

void GEPerso::UpdateFall()
{
    GEActor::UpdateFall();
}

// Answers in radians from -pi to pi: element 9 at 0 with element 8 at 1 gives 0, and 1 with 0
// gives pi / 2. While no head node is found, each call searches again and answers 0. The
// remembered node carries no reference, so it is valid only as long as the character's nodes are.
float GEPerso::GetHeadAngle(bool world)
{
    if (m_pHeadNode == nullptr)
    {
        m_pHeadNode = GEFindNode(m_pTopNode, GE_PERSO_HEAD_NODE);
        return 0.0f;
    }
    const ZPX_MATRIX* m = world ? m_pHeadNode->Get_World_Matrix() : m_pHeadNode->Get_Local_Matrix();
    return std::atan2(m->m[9], m->m[8]);
}

int GEPerso::PushContext(GEMultiList& records)
{
    if (int result = GEActor::PushContext(records))
    {
        GELog("GEActor::PushContext failed for entity %s", GetLogName());
        return result;
    }
    // Allocation does not throw; running out of memory is reported as code 1, after the actor's
    // records were already added.
    auto* record = new (std::nothrow) GEPersoSave();
    if (record == nullptr)
        return 1;
    record->m_bStaticCollisionOnly = m_bStaticCollisionOnly;
    record->m_bShadowSwitch = m_bShadowSwitch;
    record->m_fJumpHeight = m_fJumpHeight;
    record->m_nWordE = m_nWordE;
    record->m_nWordF = m_nWordF;
    record->m_fImpulseDuration = m_fImpulseDuration;
    record->m_fJumpPower = m_fJumpPower;
    GEAddRecord(records, record);
    return 0;
}

int GEPerso::RestoreContext(GEMultiList& records)
{
    if (int result = GEActor::RestoreContext(records))
    {
        GELog("GEActor::RestoreContext failed for entity %s", GetLogName());
        return result;
    }
    // The record is only borrowed from the list here and is not deleted.
    GEPersoSave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
        return result;
    m_bStaticCollisionOnly = record->m_bStaticCollisionOnly;
    // Restores the switch alone; a shadow is created or left out only during a first load.
    m_bShadowSwitch = record->m_bShadowSwitch;
    m_fJumpHeight = record->m_fJumpHeight;
    m_nWordE = record->m_nWordE;
    m_nWordF = record->m_nWordF;
    m_fImpulseDuration = record->m_fImpulseDuration;
    m_fJumpPower = record->m_fJumpPower;
    return 0;
}

// Writes the record found in the list and not the live fields, so PushContext must have run before
// for the file to hold current values.
int GEPerso::SaveContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEActor::SaveContext(records, file))
    {
        GELog("GEActor::SaveContext failed for entity %s", GetLogName());
        return result;
    }
    GEPersoSave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
        return result;
    return GEWriteMainClass(*record, file);
}

// Only adds a record to the list; the character's fields change when RestoreContext reads it back.
int GEPerso::LoadContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEActor::LoadContext(records, file))
    {
        GELog("GEActor::LoadContext failed for entity %s", GetLogName());
        return result;
    }
    std::unique_ptr<GEPersoSave> record(new (std::nothrow) GEPersoSave());
    if (!record)
        return 1;
    if (int result = GEReadMainClass(*record, file))
    {
        GELog("GEPerso::LoadContext failed for entity %s", GetLogName());
        return result;
    }
    // Ownership passes to the list only after a successful read; on failure the unique_ptr frees
    // the record.
    GEAddRecord(records, record.release());
    return 0;
}
