// GEGlobalLight: run-time lights (lists, mesh light sets, fade-in and flicker) and the shadow casters.
#include "World/GEGlobalLight.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Media/GENodeWalk.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "platform/crtrand.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Registers lights whose names carry a '#', spreads them over the meshes they light and animates
// their brightness. AddActorLights builds an actor's light set, sorts its lights into the lists
// and makes a record for each; ApplySetOnAllDynamiqueObjects then passes m_Lights on to the meshes
// of characters and objects. HandleAllLights, run once a frame, computes each record's multiplier
// and writes it back to the light. The shadow casters form a separate global list with references
// of its own, which GEGlobalLight::Release does not touch.
GEGlobalLight gGlobalLight;
GEMultiList gShadowCasterList;

namespace
{
constexpr int kOutOfMemory = 10;
constexpr int kNodeIsNull = 69;

// The next link is read after f returns, so f must not remove the current element from the list.
template <typename F> void ForEach(const GEMultiList& list, F&& f)
{
    for (GEMultiListNode* n = list.GetHead(); n != nullptr; n = n->next)
        f(n->data);
}

// The flags choose which geometry classes count: static is 'STGM', dynamic is 'PRIM' or 'SKIM'. A
// mesh without geometry matches neither.
bool HasGeometry(ZPX_NODE* node, bool staticToo, bool dynamicToo)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return false;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    if (geometry == nullptr)
        return false;
    if (dynamicToo && (geometry->Is_Kind_Of(zpx_id::PRIM) || geometry->Is_Kind_Of(zpx_id::SKIM)))
        return true;
    return staticToo && geometry->Is_Kind_Of(zpx_id::STGM);
}

float ReadFloat(ZPX_NODE* node, ZPX_ID field)
{
    const auto* value = static_cast<const float*>(node->Get_Field_Value(field));
    return value != nullptr ? *value : 0.0f;
}

float ElapsedMs(const GETimer& timer)
{
    return timer.GetElapsedNow(false) * 1000.0f;
}

struct RemoveContext
{
    ZPX_NODE* light;
};

ZPX_NODE* RemoveFromMesh(ZPX_NODE* node, void* user)
{
    auto* light = static_cast<ZPX_NODE*>(user);
    if (!HasGeometry(node, true, true) || GEIsAmbientLightName(light->Get_Name()))
        return nullptr;
    ZPX_LIGHT_SET* set = static_cast<ZPX_MESH*>(node)->Get_Light_Set();
    // The light may be absent from this mesh's set, so membership is tested before removal.
    if (set != nullptr && set->Contains(light))
        (void)set->Remove_Light_Object(light); // it is there: removal cannot fail
    // Null keeps the walk going, so the light is taken off every matching mesh and not just the
    // first.
    return nullptr;
}
} // namespace

GEDynamicLight::~GEDynamicLight()
{
    if (m_pLight != nullptr)
        m_pLight->Release();
}

void GEParseLightName(const char* name, int32_t& minPeriod, int32_t& maxPeriod, int32_t& amplitude)
{
    minPeriod = maxPeriod = amplitude = 0;
    const char* mark = name != nullptr ? std::strchr(name, '#') : nullptr;
    if (mark == nullptr)
        return;
    // "Torch#100_300_20#" gives 100, 300 and 20. "Torch#250.9#" stops at the missing underscore
    // and gives 250, 0 and 0, which means no flicker because the amplitude is 0.
    float values[3] = {0.0f, 0.0f, 0.0f};
    (void)std::sscanf(mark + 1, "%f_%f_%f#", &values[0], &values[1], &values[2]); // missing values stay 0
    minPeriod = static_cast<int32_t>(values[0]);
    maxPeriod = static_cast<int32_t>(values[1]);
    amplitude = static_cast<int32_t>(values[2]);
}

bool GEIsAmbientLightName(const char* name)
{
    // The whole prefix is compared, not the first letter alone against the letters of "AMBIENT": that test
    // marked every light whose name begins with A, B, E, I, M, N or T in either case ("Torch#...",
    // "Brazier#...") as ambient, a plainly wrong result that kept those lights off the static decor and left
    // them on its meshes when they were switched off.
    return name != nullptr && strncasecmp(name, "AMBIENT", 7) == 0;
}

// The records' lights belong to the core, which may be gone when the program's globals are destroyed: the
// application's release frees them (Release), never the destructor.
GEGlobalLight::~GEGlobalLight() = default;

int GEGlobalLight::AddActorLights(GEActor* actor, ZPX_NODE* node, GEScene* scene)
{
    if (actor == nullptr || node == nullptr || GEKernel == nullptr)
        return kNodeIsNull;
    if (actor->m_pLightSet != nullptr)
    {
        // A set the actor does not own is only forgotten; releasing it would drop a reference that
        // is not the actor's.
        if (actor->m_bLightsOwned)
            actor->m_pLightSet->Release();
        actor->m_pLightSet = nullptr;
    }
    auto* set = static_cast<ZPX_LIGHT_SET*>(GEKernel->Create_Object(zpx_id::LSET));
    if (set == nullptr)
    {
        GELog("AddActorLights: no light set could be made");
        return kOutOfMemory;
    }
    set->Add_Ref();
    // The actor holds the set it was given: its destructor releases it.
    actor->m_pLightSet = set;
    actor->m_bLightsOwned = 1;
    // A failed Assign is logged but not returned: the loop below handles whatever lights the set
    // holds, and the result is still 0.
    if (const int code = set->Assign(node); code != 0)
        GELog("AddActorLights: the light set could not take the lights of %s (%d)",
              node->Get_Name() != nullptr ? node->Get_Name() : "", code);
    ZPX_NODE* engineScene = scene != nullptr ? scene->GetEngineScene() : nullptr;
    for (int i = 0; i < set->Light_Count(); ++i)
    {
        ZPX_NODE* light = set->Get_Light(i);
        const char* name = light != nullptr ? light->Get_Name() : nullptr;
        // Lights skipped here stay in the actor's set; they are just not shared with other meshes
        // or animated.
        if (light == nullptr || light->Is_Kind_Of(zpx_id::LAMB) || name == nullptr || std::strchr(name, '#') == nullptr)
            continue;
        m_AllLights.AddEnd(light);
        m_Lights.AddEnd(light);
        // This tests the name, where the check above tested the class. A light named
        // "Ambient#100_200_5#" that is not 'LAMB' still reaches dynamic objects and flickers, but
        // is kept off the static meshes.
        if (!GEIsAmbientLightName(name))
        {
            AddLightToStaticMeshes(engineScene, light);
            m_SharedLights.AddEnd(light);
        }
        AddDynamicLight(light);
    }
    return 0;
}

int GEGlobalLight::RemoveActorLights(ZPX_NODE* node, GEScene* scene)
{
    ZPX_NODE* engineScene = scene != nullptr ? scene->GetEngineScene() : nullptr;
    // The callback is a captureless lambda, so the manager and the scene travel to it through the
    // user pointer.
    struct Walk
    {
        GEGlobalLight* self;
        ZPX_NODE* engineScene;
    } walk{this, engineScene};
    (void)GEProcessAllNodes(
        node,
        [](ZPX_NODE* light, void* user) -> ZPX_NODE*
        {
            // Each light found below the node starts a second walk over the whole engine scene, so
            // the cost grows with lights times scene nodes.
            if (!light->Is_Kind_Of(zpx_id::LIGH))
                return nullptr;
            auto* w = static_cast<Walk*>(user);
            w->self->m_Lights.Remove(light);
            w->self->m_SharedLights.Remove(light);
            (void)GEProcessAllNodes(w->engineScene, RemoveFromMesh, light);
            return nullptr;
        },
        &walk);
    return 0;
}

void GEGlobalLight::ApplySetOnAllDynamiqueObjects(ZPX_NODE* engineScene)
{
    for (GERegistry* registry : {&GEPersoRegistry, &GEObjectRegistry})
        ForEach(registry->list,
                [&](void* data)
                {
                    // The registry stores GENamedObject pointers as void*, so the cast goes back
                    // through that type before going down to GEActor.
                    auto* actor = static_cast<GEActor*>(static_cast<GENamedObject*>(data));
                    // Actors without a scene, or belonging to another one, are left out.
                    if (actor->m_pOwner != nullptr &&
                        static_cast<ZPX_NODE*>(actor->m_pOwner->GetEngineScene()) == engineScene)
                        AddLightsToMeshes(actor->GetTopNode());
                });
}

void GEGlobalLight::AddLightsToMeshes(ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    // A mesh that has no light set is passed over; none is created for it. Its children are still
    // visited.
    if (HasGeometry(node, false, true))
        if (ZPX_LIGHT_SET* set = static_cast<ZPX_MESH*>(node)->Get_Light_Set(); set != nullptr)
            ForEach(m_Lights, [&](void* light) { (void)set->Add_Light(static_cast<ZPX_NODE*>(light)); });
    for (int i = 0; i < node->Child_Count(); ++i)
        AddLightsToMeshes(node->Get_Child(i));
}

void GEGlobalLight::AddLightToStaticMeshes(ZPX_NODE* node, ZPX_NODE* light)
{
    // Descent goes through sectors only: a node of any other kind ends it, so a null scene or a
    // plain node does nothing.
    if (node == nullptr || light == nullptr || !node->Is_Kind_Of(zpx_id::SECT))
        return;
    auto* sector = static_cast<ZPX_SECTOR*>(node);
    for (int s = 0; s < sector->Sector_Count(); ++s)
    {
        ZPX_NODE* member = sector->Get_Sector(s);
        if (member == nullptr)
            continue;
        // Only direct children of a member sector are examined. A static mesh nested below another
        // mesh is not reached.
        for (int c = 0; c < member->Child_Count(); ++c)
        {
            ZPX_NODE* child = member->Get_Child(c);
            if (HasGeometry(child, true, false))
                if (ZPX_LIGHT_SET* set = static_cast<ZPX_MESH*>(child)->Get_Light_Set(); set != nullptr)
                    (void)set->Add_Light(light);
        }
        AddLightToStaticMeshes(member, light);
    }
}

GEDynamicLight* GEGlobalLight::FindRecord(const ZPX_NODE* light) const
{
    for (GEMultiListNode* n = m_DynamicLights.GetHead(); n != nullptr; n = n->next)
        if (static_cast<GEDynamicLight*>(n->data)->m_pLight == light)
            return static_cast<GEDynamicLight*>(n->data);
    return nullptr;
}

void GEGlobalLight::AddDynamicLight(ZPX_NODE* light)
{
    // A light registered again keeps its running record, so its fade does not restart and its base
    // is not read from an already animated value.
    if (light == nullptr || !light->Is_Kind_Of(zpx_id::LIGH) || FindRecord(light) != nullptr ||
        light->Get_Name() == nullptr)
        return;
    auto* record = new GEDynamicLight();
    record->m_pLight = static_cast<ZPX_LIGHT*>(light);
    light->Add_Ref();
    GEParseLightName(light->Get_Name(), record->m_nMinPeriod, record->m_nMaxPeriod, record->m_nAmplitude);
    // The base must be read before the first HandleAllLights, which overwrites this same field
    // with the animated brightness.
    record->m_fBase = record->m_fCurrent = ReadFloat(light, zpx_field::Light_Multiplier);
    record->m_FlickerTimer.Start();
    record->m_fFarStart = ReadFloat(light, zpx_field::Light_Fade_Start);
    record->m_fFarEnd = ReadFloat(light, zpx_field::Light_Fade_End);
    m_DynamicLights.AddEnd(record);
}

namespace
{
/// The multiplier of one record for this frame; false when only the update is due.
bool Animate(GEDynamicLight& r, float& m)
{
    if (r.m_bFadingIn)
    {
        // The fade clock starts on the first animated frame and not at registration, so time spent
        // loading in between does not use up the fade.
        if (r.m_bFadeStarting)
        {
            r.m_FadeTimer.Start();
            r.m_fFadeDuration = GE_LIGHT_FADE_MS;
            r.m_fFadeRate = r.m_fBase / GE_LIGHT_FADE_MS;
            r.m_bFadeStarting = 0;
        }
        // With a base of 0.8 the rate is 0.0016 per ms, so 250 ms gives 0.4. From 500 ms on, the
        // base itself is used, which leaves m_fCurrent exactly at the base for the flicker.
        const float e = ElapsedMs(r.m_FadeTimer);
        if (e < r.m_fFadeDuration)
            m = e * r.m_fFadeRate;
        else
        {
            m = r.m_fBase;
            r.m_bFadingIn = 0;
        }
        r.m_fCurrent = m;
        return true;
    }
    // A steady light keeps the base written by its last fade frame. This return also protects the
    // modulo by the amplitude below from a division by zero.
    if (r.m_nAmplitude == 0)
        return false;
    auto e = static_cast<int32_t>(ElapsedMs(r.m_FlickerTimer));
    // A new period needs the old one to have landed on its target. If a late frame arrives at 130
    // ms of a 100 ms period, that frame sets the end value and the next one draws the new period.
    if (e >= r.m_nPeriod && r.m_bAtTarget)
    {
        r.m_bAtTarget = 0;
        r.m_FlickerTimer.Start();
        e = 0;
        const int32_t spread = r.m_nMaxPeriod - r.m_nMinPeriod;
        // For 100 and 300 the period falls between 100 and 299 ms. Equal limits, or a maximum of
        // 0, use the minimum as it is, which also avoids a modulo by zero.
        r.m_nPeriod =
            r.m_nMaxPeriod > 0 && spread != 0 ? r.m_nMinPeriod + platform::CrtRand() % spread : r.m_nMinPeriod;
        const int32_t k = platform::CrtRand() % r.m_nAmplitude;
        // With k = 10, base 0.8 and a period of 200 ms, the step is 0.0004 per ms, a change of
        // 0.08 over the period. Without a positive period the step is the whole change.
        r.m_fStep = r.m_nPeriod > 0 ? static_cast<float>(k) * r.m_fBase * 0.01f / static_cast<float>(r.m_nPeriod)
                                    : static_cast<float>(k) * 0.01f * r.m_fBase;
        // Above the base the light moves down, otherwise up. With amplitude 20 and base 0.8 it may
        // rise to 0.88, then fall by 0.12 to 0.76, then rise again, so it does not drift away.
        if (r.m_fCurrent > r.m_fBase)
            r.m_fStep = -r.m_fStep;
        // A zero period applies its step at once, and so does a negative one (a name such as "Fire#-50_-50_10#"):
        // left to run, a negative period would end at once with the step times the negative period, a jump of
        // many times the amplitude away from the base (a plainly wrong result, down to a negative brightness).
        if (r.m_nPeriod <= 0)
        {
            m = r.m_fCurrent = r.m_fCurrent + r.m_fStep;
            // Marked as landed, so the next frame draws a new step: such a light changes once per
            // frame.
            r.m_bAtTarget = 1;
            return true;
        }
    }
    // m_fCurrent stays at the period's starting value until the end, so the result depends on
    // elapsed time and not on the number of frames.
    if (e < r.m_nPeriod)
        m = r.m_fCurrent + r.m_fStep * static_cast<float>(e);
    else
    {
        // The period is used here instead of the elapsed time, so a late frame cannot overshoot
        // the target.
        m = r.m_fCurrent = r.m_fCurrent + r.m_fStep * static_cast<float>(r.m_nPeriod);
        r.m_bAtTarget = 1;
    }
    return true;
}
} // namespace

int GEGlobalLight::HandleAllLights()
{
    ForEach(m_DynamicLights,
            [](void* data)
            {
                auto& record = *static_cast<GEDynamicLight*>(data);
                float m = 0.0f;
                if (Animate(record, m))
                    (void)record.m_pLight->Set_Field_Value(zpx_field::Light_Multiplier, &m); // a light has 'Amul'
                // Update runs for steady lights too, although no new multiplier was written.
                record.m_pLight->Update();
            });
    return 0;
}

void GEGlobalLight::Release()
{
    // Deleting a record releases its light. The other three lists hold bare pointers without
    // references, so emptying them is enough.
    ForEach(m_DynamicLights, [](void* data) { delete static_cast<GEDynamicLight*>(data); });
    m_DynamicLights.RemoveAll();
    m_Lights.RemoveAll();
    m_SharedLights.RemoveAll();
    m_AllLights.RemoveAll();
}

int GEAddShadowCaster(const char* name, GEScene* scene)
{
    ZPX_NODE* root = scene != nullptr ? scene->GetEngineScene() : nullptr;
    ZPX_NODE* node = name != nullptr ? GEFindNode(root, name) : nullptr;
    if (node == nullptr)
    {
        GELog("GEAddShadowCaster: no node named %s", name != nullptr ? name : "(null)");
        return GE_SHADOW_NODE_NOT_FOUND;
    }
    // Duplicates are found by name here, so a different node with the name of a registered caster
    // is refused as well.
    for (GEMultiListNode* n = gShadowCasterList.GetHead(); n != nullptr; n = n->next)
    {
        const char* other = static_cast<ZPX_NODE*>(n->data)->Get_Name();
        if (other != nullptr && node->Get_Name() != nullptr && std::strcmp(other, node->Get_Name()) == 0)
            return GE_SHADOW_CASTER_TWICE;
    }
    node->Add_Ref();
    gShadowCasterList.AddEnd(node);
    return 0;
}

int GEAddShadowCasterNode(ZPX_NODE* node)
{
    if (node == nullptr)
        return kNodeIsNull;
    // This form compares nodes and not names, so two casters of the same name can both be
    // registered through it.
    for (GEMultiListNode* n = gShadowCasterList.GetHead(); n != nullptr; n = n->next)
        if (n->data == node)
            return GE_SHADOW_CASTER_TWICE;
    node->Add_Ref();
    gShadowCasterList.AddEnd(node);
    return 0;
}

int GERemoveShadowCaster(const char* name)
{
    // A null name skips the loop and ends as not found.
    for (GEMultiListNode* n = gShadowCasterList.GetHead(); name != nullptr && n != nullptr; n = n->next)
    {
        auto* node = static_cast<ZPX_NODE*>(n->data);
        if (node->Get_Name() != nullptr && std::strcmp(node->Get_Name(), name) == 0)
        {
            // Taken off the list before Release, which may free the node. Returning at once
            // matters too, as the loop must not step on from a removed element.
            gShadowCasterList.Remove(node);
            node->Release();
            return 0;
        }
    }
    return GE_SHADOW_CASTER_NOT_FOUND;
}

void GEReleaseShadowCasters()
{
    ForEach(gShadowCasterList, [](void* data) { static_cast<ZPX_NODE*>(data)->Release(); });
    gShadowCasterList.RemoveAll();
}

ZPX_NODE* GEFindNearestShadowCaster(const float point[3], float* distanceSquared)
{
    ZPX_NODE* best = nullptr;
    float bestDistance = 0.0f;
    ForEach(gShadowCasterList,
            [&](void* data)
            {
                auto* node = static_cast<ZPX_NODE*>(data);
                const ZPX_VECTOR t = node->Get_World_Matrix()->Get_Translation();
                const float dx = t.x - point[0], dy = t.y - point[1], dz = t.z - point[2];
                const float d = dx * dx + dy * dy + dz * dz;
                // The first caster is taken whatever its distance. Squares are enough for
                // comparing: an offset of (3, 4, 0) gives 25, and no root is needed.
                if (best == nullptr || d < bestDistance)
                {
                    best = node;
                    bestDistance = d;
                }
            });
    // With no casters this writes 0, which looks like a perfect hit, so callers must test the
    // returned node and not the distance.
    if (distanceSquared != nullptr)
        *distanceSquared = bestDistance;
    return best;
}
