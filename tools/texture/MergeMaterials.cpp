/*
 * Finds equal materials in a scene's list, points the references to duplicates at the first equal
 * one and takes duplicates off the list. A run may first rebuild the list from the references;
 * Build_Map then records a replacement for each listed material, and a walk with Visit_Materials
 * writes Redirect's answers into the scene. The map outlives the run so that Process_Node can
 * apply it to a single node later. Its keys are raw pointers, so the removed materials stay held
 * until the next Build_Map or the destructor.
 */
#include "texture/MergeMaterials.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "texture/MaterialReferences.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

namespace
{
constexpr int32_t kFalse = 0;
constexpr int32_t kTrue = 1;
constexpr size_t kName_Room = 80; // joined names, terminator included

// Gives equal floats equal bits, which the hash needs: -0 is stored as 0x80000000 and +0 as 0, yet
// both return 0 here.
uint32_t Float_Key(float value)
{
    if (value == 0.0f)
        value = 0.0f; // -0 and +0 compare equal
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The words every material equal to this one shares: flags, layer word and, without texture stages, the
// diffuse colour.
uint64_t Key_Of(ZPX_MATERIAL* material)
{
    ZPX_MATERIAL_PARAMETERS* parameters = material->Get_Parameters();
    // Flags fill the upper 32 bits and the layer word the lower 32, so neither disturbs the other.
    // The key only picks a bucket and Equal decides, but two materials that Equal accepts must get
    // the same key, or they are never compared.
    uint64_t key = (uint64_t(parameters->Flags) << 32) ^ uint32_t(material->Get_Layers());
    // Equal ignores the diffuse colour of textured materials, so it must stay out of their key;
    // mixed in, it would part materials that are equal.
    if ((parameters->Flags & ZPX_MATERIAL_LAYER_MASK) == 0)
    {
        const ZPX_COLOR& diffuse = parameters->Diffuse;
        // Multiplying before each channel is mixed in makes the order count, so red 1, blue 0 and
        // red 0, blue 1 get different keys.
        for (float channel : {diffuse.r, diffuse.g, diffuse.b, diffuse.a})
            key = key * 0x100000001B3ull ^ Float_Key(channel);
    }
    return key;
}

// An empty string still counts as a name; only a null pointer means unnamed.
bool Named(const char* name)
{
    return name != nullptr;
}
} // namespace

ZPX_FIELD_INFO MERGE_MATERIALS::Fields[3] = {
    {ZPX_FIELD_OFFSET(MERGE_MATERIALS, m_Create_Null), zpx_tools_field::Create_Null, "create_null", &kTrue},
    {ZPX_FIELD_OFFSET(MERGE_MATERIALS, m_Rebuild_List), zpx_tools_field::Rebuild_List, "rebuild_list", &kFalse},
    {ZPX_FIELD_OFFSET(MERGE_MATERIALS, m_Merge_Unnamed), zpx_tools_field::Merge_Unnamed, "merge_unnamed", &kFalse},
};

ZPX_LABEL_CLASS(MERGE_MATERIALS, zpx_tools_id::MTLM, zpx_tools_id::SCEP, Fields, "Merge Materials");

MERGE_MATERIALS::MERGE_MATERIALS()
{
    Reset_Fields();
}

MERGE_MATERIALS::~MERGE_MATERIALS()
{
    // Process and Process_Node both clear m_Null before they return normally, so the release after
    // this one matters only when a run was left early.
    Release_Removed();
    if (m_Null != nullptr)
        m_Null->Release();
}

bool MERGE_MATERIALS::Equal(ZPX_MATERIAL* candidate, ZPX_MATERIAL* material)
{
    ZPX_MATERIAL_PARAMETERS* c = candidate->Get_Parameters();
    ZPX_MATERIAL_PARAMETERS* m = material->Get_Parameters();
    if (c->Flags != m->Flags || candidate->Get_Layers() != material->Get_Layers())
        return false;
    // One controller on either side is enough to refuse, even when the stored values agree.
    if (candidate->Plug_Count() != 0 || material->Plug_Count() != 0)
        return false;
    if ((m->Flags & ZPX_MATERIAL_LAYER_MASK) == 0)
    {
        const auto* cd = static_cast<const float*>(candidate->Get_Field_Value(zpx_field::Material_Diffuse));
        const auto* md = static_cast<const float*>(material->Get_Field_Value(zpx_field::Material_Diffuse));
        if (cd == nullptr || md == nullptr)
            return false;
        // The comparison is exact, with no tolerance, and a NaN channel equals nothing, so such an
        // untextured material is never merged.
        for (int k = 0; k < 4; ++k)
            if (!(cd[k] == md[k]))
                return false;
    }
    // The flag words were found equal above, so testing one of them answers for both. Opacity is
    // not part of the key, so materials differing only in opacity share a bucket and are told
    // apart here.
    if ((m->Flags & ZPX_MATERIAL_FACE_BLEND) != 0)
    {
        const auto* opacity = static_cast<const float*>(candidate->Get_Field_Value(zpx_field::Material_Opacity));
        if (opacity == nullptr || !(*opacity == m->Opacity))
            return false;
    }
    return true;
}

// The map may still name these materials, so it must be cleared first or not be used again;
// Build_Map clears it just before calling this.
void MERGE_MATERIALS::Release_Removed()
{
    for (ZPX_MATERIAL* material : m_Removed)
        material->Release();
    m_Removed.clear();
}

bool MERGE_MATERIALS::Build_Map(ZPX_SCENE* scene)
{
    m_Map.clear();
    Release_Removed();
    m_Has_Map = true;
    std::unordered_map<uint64_t, std::vector<ZPX_MATERIAL*>> candidates; // per key, in candidate order
    std::vector<int> removed;
    for (int i = 0; i < scene->Material_Count(); ++i)
    {
        ZPX_MATERIAL* material = scene->Get_Material(i);
        if (material == nullptr)
            continue;
        uint32_t flags = material->Get_Flags();
        // This must come before Key_Of: flags of 0x18 become 0x08, and the material can then meet
        // one that had 0x08 from the start.
        if ((flags & ZPX_MATERIAL_ALPHA) != 0 && (flags & ZPX_MATERIAL_FACE_BLEND) != 0)
            material->Set_Flags(flags & ~uint32_t(ZPX_MATERIAL_FACE_BLEND));
        std::vector<ZPX_MATERIAL*>& bucket = candidates[Key_Of(material)];
        ZPX_MATERIAL* equal = material;
        // The bucket is in list order, so the earliest equal material is the one kept.
        for (ZPX_MATERIAL* candidate : bucket)
            if (Equal(candidate, material))
            {
                equal = candidate;
                break;
            }
        if (equal == material)
        {
            bucket.push_back(material);
            m_Map[material] = material;
            continue;
        }
        const char* kept_name = equal->Get_Name();
        const char* name = material->Get_Name();
        // A duplicate leaves the list only if both are named, or both unnamed with merge_unnamed
        // set. Otherwise it stays listed and joins the bucket, although the map still sends its
        // references to the kept material.
        if (Named(kept_name) && Named(name))
        {
            std::string joined = std::string(kept_name) + "," + name;
            // A joined name of 79 characters just fits with its terminator. One of 80 or more is
            // cut to 76 plus three dots, again 79 and the terminator.
            if (joined.size() + 1 > kName_Room)
                joined = joined.substr(0, kName_Room - 4) + "...";
            equal->Set_Name(joined.c_str());
            removed.push_back(i);
        }
        else if (!Named(kept_name) && !Named(name) && m_Merge_Unnamed)
            removed.push_back(i);
        else
            bucket.push_back(material);
        m_Map[material] = equal;
    }
    // With the room reserved, push_back cannot throw between taking a reference and storing the
    // pointer, which would leak that reference.
    m_Removed.reserve(removed.size());
    for (size_t k = removed.size(); k-- > 0;)
    {
        ZPX_MATERIAL* material = scene->Get_Material(removed[k]);
        // Held before the list lets go, since the map still names the material and the walk must
        // look it up by address.
        material->Add_Ref();
        m_Removed.push_back(material);
    }
    // The indices rise (the list was walked in order), so the list is compacted in one pass.
    if (scene->Remove_Materials_At(removed.data(), static_cast<int>(removed.size())) != ZPX_OK)
        zpx_tools::Tool_Log("MERGE_MATERIALS: the merged materials could not be taken out of the list");
    return !removed.empty();
}

ZPX_MATERIAL* MERGE_MATERIALS::Redirect(ZPX_MATERIAL* material)
{
    // Build_Map skips null entries, so null is never found here and falls through to the NULL
    // material. A material that was not in the list comes back unchanged.
    auto found = m_Map.find(material);
    if (found != m_Map.end())
        return found->second;
    if (material == nullptr && m_Create_Null)
    {
        // Made at the first empty reference and shared by the later ones, so a scene without empty
        // references gets none. If creation fails, the reference stays empty and the next one
        // tries again.
        if (m_Null == nullptr)
        {
            ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
            ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_id::MATL) : nullptr;
            if (made == nullptr || !made->Is_Kind_Of(zpx_id::MATL))
                return nullptr;
            made->Add_Ref();
            m_Null = static_cast<ZPX_MATERIAL*>(made);
            m_Null->Set_Name("NULL material");
        }
        return m_Null;
    }
    return material;
}

void MERGE_MATERIALS::Rebuild_List(ZPX_SCENE* scene)
{
    std::vector<ZPX_MATERIAL*> collected;
    std::unordered_set<ZPX_MATERIAL*> seen;
    // The callback returns what it receives, so this walk changes no reference. The set drops
    // repeats while the vector keeps the visiting order.
    zpx_materials::Visit_Materials(scene,
                                   [&](ZPX_MATERIAL* material)
                                   {
                                       if (material != nullptr && seen.insert(material).second)
                                           collected.push_back(material);
                                       return material;
                                   });
    // The collected materials are held by their references while the list is emptied.
    for (int i = scene->Material_Count(); i-- > 0;)
        scene->Remove_Material_At(i);
    // Materials visited as A, B, C are added as C, B, A. Build_Map keeps the first in list order,
    // so among equal materials the last one visited survives. Materials that nothing refers to
    // drop out.
    for (size_t k = collected.size(); k-- > 0;)
        scene->Add_Material(collected[k]);
}

ZPX_SCENE* MERGE_MATERIALS::Process(ZPX_SCENE* scene)
{
    if (scene == nullptr)
        return nullptr;
    // Process_Node uses this pointer later without holding the scene, so the scene must still
    // exist then.
    m_Scene = scene;
    try
    {
        // Has to precede Build_Map, which reads the list that is rebuilt here.
        if (m_Rebuild_List)
            Rebuild_List(scene);
        bool removed = Build_Map(scene);
        // With create_null the walk is needed even when nothing was merged, because empty
        // references are found only by visiting them.
        if (removed || m_Create_Null)
            zpx_materials::Visit_Materials(scene, [&](ZPX_MATERIAL* material) { return Redirect(material); });
    }
    catch (const std::bad_alloc&)
    {
        zpx_tools::Tool_Log("MERGE_MATERIALS: out of memory; the scene's materials are left as they are");
    }
    // Stands after the catch, so a NULL material already placed on faces still reaches the list
    // when memory ran out midway. Clearing the pointer makes the next run create its own.
    if (m_Null != nullptr)
    {
        scene->Add_Material(m_Null);
        m_Null->Release();
        m_Null = nullptr;
    }
    return scene;
}

int MERGE_MATERIALS::Process_Node(ZPX_NODE* node)
{
    // Without an earlier run there is no map to apply, so the node is left alone.
    if (!m_Has_Map || node == nullptr)
        return 0;
    try
    {
        zpx_materials::Visit_Materials(node, [&](ZPX_MATERIAL* material) { return Redirect(material); });
    }
    catch (const std::bad_alloc&)
    {
    }
    // A NULL material made here goes to the last run's scene at once: held back, the faces would name a
    // material missing from their scene's list, and the next run would hand it to whatever scene it works on.
    if (m_Null != nullptr && m_Scene != nullptr)
        m_Scene->Add_Material(m_Null);
    if (m_Null != nullptr)
    {
        m_Null->Release();
        m_Null = nullptr;
    }
    return 0;
}

// Settings page, dialog 2007: one check box per field.
const FIELD_PAGE::LAYOUT& MERGE_MATERIALS::Page_Layout()
{
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {1047, platform::ControlKind::CheckBox, "Create NULL material"},
            {1048, platform::ControlKind::CheckBox, "Rebuild material list"},
            {1049, platform::ControlKind::CheckBox, "Merge unnamed material"},
        },
    };
    // The layout stores the template's address, so both are static. The control numbers tie each
    // check box above to its field and must match in the two tables.
    static const FIELD_PAGE::LAYOUT layout = {
        &dialog_template,
        {
            {1047, zpx_tools_field::Create_Null, FIELD_PAGE::VALUE::Check},
            {1048, zpx_tools_field::Rebuild_List, FIELD_PAGE::VALUE::Check},
            {1049, zpx_tools_field::Merge_Unnamed, FIELD_PAGE::VALUE::Check},
        },
        0,
        {},
    };
    return layout;
}

int MERGE_MATERIALS::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "MERGE_MATERIALS::Create_Dialog");
}

int MERGE_MATERIALS::Close_Dialog(int save)
{
    return m_Page.Close(save);
}
