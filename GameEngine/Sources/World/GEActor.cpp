// GEActor: the actor list, the top node and visibility.
#include "World/GEActor.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Media/GENodeWalk.h"
#include "Media/GERegistries.h"
#include "World/GEAutomate.h"
#include "World/GEGeometryCache.h"
#include "World/GEStringHolder.h"
#include "World/GETextureAnimation.h"
#include "zpx/anim.h"
#include "zpx/kernel.h"
#include "zpx/node.h"

#include <cstring>
#include <new>
#include <strings.h>

const GEClassInfo GEActor::s_ClassInfo = {"GEActor", &GEAnimable::s_ClassInfo};

namespace
{
/// True when the node carries a light plug-in.
bool CarriesLight(ZPX_NODE* node)
{
    // A light counts whether it is plugged into the node or is the node itself.
    for (int i = 0; i < node->Plug_Count(); ++i)
    {
        ZPX_PLUG* plug = node->Get_Plug(i);
        if (plug != nullptr && plug->Object != nullptr && plug->Object->Is_Kind_Of(ZPX_ID_OF("LIGH")))
            return true;
    }
    return node->Is_Kind_Of(ZPX_ID_OF("LIGH"));
}

/// The show filter: helper and collision nodes stay hidden when an actor is shown.
bool StaysHidden(ZPX_NODE* node)
{
    const char* name = node->Get_Name();
    if (name == nullptr)
        return false;
    // A '#' in the name hides a node unless it carries a light, so marked lights still come on
    // with the actor. "Collision" must be the whole name, in any case, while "PUSH_PULL" and
    // "Col_" match anywhere but only in this spelling.
    return std::strstr(name, "PUSH_PULL") != nullptr || (std::strchr(name, '#') != nullptr && !CarriesLight(node)) ||
           strcasecmp(name, "Collision") == 0 || std::strstr(name, "Col_") != nullptr;
}

ZPX_NODE* HideEach(ZPX_NODE* node, void*)
{
    node->Hide();
    return nullptr;
}

ZPX_NODE* ShowEach(ZPX_NODE* node, void*)
{
    if (!StaysHidden(node))
        node->Show();
    return nullptr;
}
} // namespace

GEActor::GEActor(bool registered) : GEAnimable(registered), m_ShadowFade(registered)
{
    m_LightPosition.m_fFactor = 20.0f;
    m_ShadowFade.SetFactor(10.0f);
    m_LightColor.m_fDuration = 10.0f;
    m_WorldColor.m_fDuration = 10.0f;
    m_pOrders = new GEMultiList();
    // The list keeps the GENamedObject address, which can differ from the actor's own. The
    // destructor must remove it with the same cast or the entry would stay behind.
    if (registered)
        GEActorRegistry.list.AddEnd(static_cast<GENamedObject*>(this));
}

namespace
{
template <typename T> void DeleteAll(GEMultiList& list)
{
    // The entries carry no type, so T must be the type they were created as. The object goes
    // first, then its list node, until no head is left.
    while (GEMultiListNode* head = list.GetHead())
    {
        delete static_cast<T*>(head->data);
        list.RemoveStart();
    }
}

template <typename T> void ReleaseHeld(T*& object)
{
    // Takes the pointer by reference and clears it, so a second call on the same member does
    // nothing.
    if (object != nullptr)
        object->Release();
    object = nullptr;
}
} // namespace

GEActor::~GEActor()
{
    if (m_pOrders != nullptr)
        DeleteAll<GEStringHolder>(*m_pOrders);
    delete m_pOrders;
    m_pOrders = nullptr;
    DeleteAll<GEActorCallback>(m_FrameCallbacks);
    DeleteAll<GEActorCallback>(m_EnterCallbacks);
    DeleteAll<GEActorCallback>(m_LeaveCallbacks);
    DeleteAll<GETextureAnimation>(m_TextureAnimations);
    ReleaseHeld(m_pTopNodeCopy);
    ReleaseHeld(m_pLightSetCopy);
    ReleaseHeld(m_pOwnLight);
    // A light set that is not owned belongs to someone else; releasing it here would drop a
    // reference this actor does not hold.
    if (m_bLightsOwned)
        ReleaseHeld(m_pLightSet);
    if (m_bRegistered)
        GEActorRegistry.list.Remove(static_cast<GENamedObject*>(this));
    // The geometry cache must not hand this actor to a later load.
    GEGeometryCache::Remove(this);
    // An automate outlives the actor that loaded it first (an object whose load failed after its automate is
    // deleted at once): a later actor naming the same file must not clone the animation of a freed owner.
    GEForgetAutomateOwner(this);
    ReleaseColliders();
    ReleaseHeld(m_pFollowerNode);
    ReleaseHeld(m_pAmbientLight);
    SetTopNode(nullptr);
}

void GEActor::SetTopNode(ZPX_NODE* node)
{
    // The new node is referenced before the old one is released. Setting the node already held
    // would otherwise destroy it when this actor has the last reference. Null just drops the held
    // node.
    if (node != nullptr)
        node->Add_Ref();
    if (m_pTopNode != nullptr)
        m_pTopNode->Release();
    m_pTopNode = node;
}

void GEActor::Hide(int hidden)
{
    GEEntity::Hide(hidden);
    // Only the value 1 hides the nodes; any other value, 2 included, shows them through the filter
    // of StaysHidden.
    GEProcessAllNodes(m_pTopNode, hidden == 1 ? HideEach : ShowEach, nullptr);
}

int GEActor::Load(GEParser* parser, GEScene* scene, int flag)
{
    if (int result = GEAnimable::Load(parser, scene, flag))
        return result;
    if (parser == nullptr)
        return GE_NOT_IMPLEMENTED;
    char* text = nullptr;
    // GetString hands over a buffer that must be freed here once SetName has used it. A missing
    // name ends the load with the parser's error.
    int result = parser->GetString("[NAME]", &text, true, false);
    if (result == 0)
    {
        result = SetName(text);
        delete[] text;
    }
    if (result != 0)
        return result;
    // The geometry file name stays the parser's last string, for the derived loader.
    if ((result = parser->GetString("[GEOM]", true, false)) != 0)
        return result;
    uint8_t optimized = 1;
    // KeyExists answers 0 when the key is there. Without the key the load still succeeds and
    // m_bOptimizedCollision keeps the value it had.
    result = parser->KeyExists("[OPTIMIZED_COLLISION]", true);
    if (result == 0)
    {
        if ((result = parser->GetBool("[OPTIMIZED_COLLISION]", &optimized, true)) != 0)
            return result;
        m_bOptimizedCollision = optimized;
        // The geometry name is the last string read again.
        return parser->GetString("[GEOM]", true, false);
    }
    return 0;
}

int GEActor::Load(const char* fileName, GEScene* scene, int flag)
{
    // The parser lives only for this call, so the geometry name left in it must be used before the
    // inner Load returns.
    GEParser parser;
    if (int result = parser.Load(fileName))
    {
        GELog("GEActor::Load failed with filename %s", fileName != nullptr ? fileName : "");
        return result;
    }
    return Load(&parser, scene, flag);
}

int GEActor::Load(GEParser*, GEScene*, int, void*)
{
    return GE_NOT_IMPLEMENTED;
}

int GEActor::Load(const char*, GEScene*, int, void*)
{
    return GE_NOT_IMPLEMENTED;
}

int GEActor::LoadAutomate(const char* path, int flag)
{
    if (path == nullptr)
        return GE_AUTOMATE_FILE_NOT_FOUND;
    // The lookup uses only what follows the last backslash: "Actors\Hero.dat" is sought as
    // "Hero.dat", so files of the same name in different folders share one key. Forward slashes
    // are not split.
    const char* name = std::strrchr(path, '\\');
    name = name != nullptr ? name + 1 : path;
    int result = 0;
    if (GEAutomate* shared = GEFindAutomate(name))
    {
        m_pAutomate = shared;
        m_bSharedAutomate = 1;
    }
    else
    {
        auto* automate = new (std::nothrow) GEAutomate();
        if (automate == nullptr)
            return 1;
        m_pAutomate = automate;
        result = automate->Load(path, flag);
        if (result != 0)
        {
            delete automate;
            m_pAutomate = nullptr;
        }
        else
        {
            // Only an automate that loaded whole reaches the cache. Its owner is the actor whose
            // animation later users clone in InitAnimation, and the destructor withdraws that
            // link.
            automate->m_pOwner = this;
            automate->m_bCached = true;
            gAutomateCache.AddEnd(automate);
        }
    }
    // The actor keeps one clock for each animation of the automate. If the clocks cannot be made
    // the call fails, though the automate stays set.
    if (m_pAutomate != nullptr && !SetClockCount(m_pAutomate->m_nAnimationCount))
        result = 1;
    if (m_pAutomate == nullptr)
        SetClockCount(0);
    return result;
}

// Binds the automate's animations to this actor's nodes in one of two ways: by cloning the owner's
// bound animation, or by binding from the automate itself when this actor is the owner or the
// owner has no animation yet. LoadAutomate must have run first, since it sets the clock count used
// here.
int GEActor::InitAnimation()
{
    if (m_pAutomate == nullptr)
        return GE_NO_AUTOMATE;
    if (m_pAutomate->m_nAnimationCount == 0)
        return 0;
    GEActor* owner = m_pAutomate->m_pOwner;
    if (owner == nullptr)
    {
        // The first user of the automate is gone: this actor binds the animations afresh and is the one the
        // next users clone.
        m_pAutomate->m_pOwner = this;
        owner = this;
    }
    if (owner != this && owner->m_pAnimation != nullptr)
    {
        ZPX_REFERENCE* clone = GEKernel != nullptr ? GEKernel->Clone(owner->m_pAnimation) : nullptr;
        SetAnimation(clone);
        // Speeds and lengths are copied because the clone path never reads them from the
        // animations. Both clock counts bound the loop, as the two actors may hold different
        // numbers.
        for (int32_t i = 0; i < m_nClockCount && i < owner->m_nClockCount; ++i)
        {
            m_pClocks[i].m_fSpeed = owner->m_pClocks[i].m_fSpeed;
            m_pClocks[i].m_nLength = owner->m_pClocks[i].m_nLength;
        }
        // Controls left on the nodes are cleared before the clone is attached to them.
        GEClearTransformControls(m_pTopNode);
        if (clone == nullptr || !clone->Is_Kind_Of(zpx_id::MANI) ||
            static_cast<ZPX_MULTI_ANIMATION*>(clone)->Init_Node_Hierarchy(m_pTopNode) != 0)
        {
            GELog("GEActor::InitAnimation() Init_Node_Hierarchy() failed");
            return GE_ENGINE_INTERNAL_ERROR;
        }
    }
    else
    {
        // The automate's own multi-animation is used when it has one; otherwise an empty one is
        // created, and the last argument of InitNodeHierarchy tells it which case this is.
        ZPX_REFERENCE* multi = m_pAutomate->m_pMultiAnimation;
        if (multi == nullptr && GEKernel != nullptr)
            multi = GEKernel->Create_Object(zpx_id::MANI);
        if (multi == nullptr || !multi->Is_Kind_Of(zpx_id::MANI))
        {
            // Only an object created just above is released; the automate's own is left alone.
            if (multi != nullptr && multi != m_pAutomate->m_pMultiAnimation)
                multi->Release();
            return GE_MULTIANIM_HIERARCHY;
        }
        SetAnimation(multi);
        auto* animations = static_cast<ZPX_MULTI_ANIMATION*>(multi);
        if (int result =
                m_pAutomate->InitNodeHierarchy(animations, m_pTopNode, m_pAutomate->m_pMultiAnimation == nullptr))
            return result;
        for (int32_t i = 0; i < animations->Animation_Count() && i < m_nClockCount; ++i)
        {
            ZPX_NODE_ANIMATION* animation = animations->Get_Animation(i);
            if (auto* fps = static_cast<float*>(animation->Get_Field_Value(zpx_field::Anim_Fps)))
                m_pClocks[i].m_fSpeed = *fps;
            float first = 0.0f, last = 0.0f;
            animation->Get_Range(&first, &last);
            // The length drops the fraction: a range from 10 to 40.5 gives 30. The step through a
            // signed integer keeps a negative range defined, where a direct cast from float to
            // unsigned would not be.
            m_pClocks[i].m_nLength = static_cast<uint32_t>(static_cast<int32_t>(last - first));
        }
    }
    // The current state may have been set before its animation existed, so it is started now. A
    // state without an animation has a negative index and is passed over. Both paths above leave a
    // multi-animation in m_pAnimation, which the cast relies on.
    if (m_pCurrentState != nullptr && m_pCurrentState->m_nAnimationIndex >= 0 &&
        m_pCurrentState->m_nAnimationIndex < m_nClockCount)
        m_pCurrentState->StartAnimation(static_cast<ZPX_MULTI_ANIMATION*>(m_pAnimation), true,
                                        m_pClocks[m_pCurrentState->m_nAnimationIndex], true);
    return 0;
}

int GEActor::InitializeAutomate(GEParser& parser, int flag)
{
    char* path = nullptr;
    int result = parser.GetString("[AUTOMATE]", &path, true, false);
    if (result != 0)
        return 0; // no automate
    // An actor that already has an automate keeps it and is only put back on the initial state
    // below.
    if (m_pAutomate == nullptr)
    {
        if ((result = LoadAutomate(path, flag)) != 0)
        {
            GELog("GEPerso::LoadAutomate failed for file %s", path);
            delete[] path;
            return result;
        }
        // The states must be set before InitAnimation, which starts the animation of the current
        // one.
        m_pPreviousState = m_pCurrentState = m_pDefaultState = m_pNextState = m_pAutomate->m_pInitialState;
        if ((result = InitAnimation()) != 0)
        {
            GELog("GEActor::InitAnimation failed for automate filename %s", path);
            delete[] path;
            return result;
        }
    }
    delete[] path;
    const GEAutomateState* initial = m_pAutomate->m_pInitialState;
    const char* name = initial != nullptr ? initial->m_pName : nullptr;
    if ((result = PutOnState(name)) != 0)
        GELog("GEActor::PutOnState failed for state %s", name != nullptr ? name : "");
    return result;
}

int GEActor::PutOnState(const char* name)
{
    GEAutomateState* state = m_pAutomate != nullptr ? m_pAutomate->FindState(name) : nullptr;
    // An unknown name, or an actor without an automate, leaves the present state running
    // untouched.
    if (state == nullptr)
        return GE_STATE_NOT_FOUND;
    m_pNextState = state;
    if (state->m_nAnimationIndex >= 0 && state->m_nAnimationIndex < m_nClockCount)
    {
        // This must be worked out before m_pCurrentState is replaced below. Going from one state
        // to another with the same animation index, neither inverse, gives true, so StartAnimation
        // gets false as its last argument. If either is inverse it gets true, even for the same
        // index.
        const bool sameAnimation = m_pCurrentState != nullptr &&
                                   m_pCurrentState->m_nAnimationIndex == state->m_nAnimationIndex &&
                                   !m_pCurrentState->m_bInverse && !state->m_bInverse;
        state->StartAnimation(m_pAnimation != nullptr && m_pAnimation->Is_Kind_Of(zpx_id::MANI)
                                  ? static_cast<ZPX_MULTI_ANIMATION*>(m_pAnimation)
                                  : nullptr,
                              false, m_pClocks[state->m_nAnimationIndex], !sameAnimation);
    }
    // A direct jump drops any state the actor was still heading for.
    m_pUpToState = nullptr;
    m_pCurrentState = state;
    return 0;
}
