// The actor's lighting: switching its lights on and off, the world-colour tint of its ambient light, its
// own light placed near the nearest shadow caster, and its shadow's light position and colour.
#include "World/GEActorLighting.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GETimer.h"
#include "Foundation/GEVector3.h"
#include "Media/GENodeWalk.h"
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "World/GECollider.h"
#include "World/GEColor.h"
#include "World/GEGlobalLight.h"
#include "zpx/geometry.h"
#include "zpx/light.h"
#include "zpx/node.h"
#include "zpx/scene.h"
#include "zpx/shadow.h"

#include <algorithm>
#include <cstring>

// Tints an actor's lights and shadow with the colour of the world around it. UpdateLighting drives
// the work: when the position has changed it samples the colour octree, sets the target of the
// smoothed world colour and lets PlaceOwnLight pick a new light target; otherwise it mainly steps
// the smoothing. UpdateOwnLight then hands the smoothed values to the ambient light, the own light
// and the shadow, guided by the values it recorded last time. The other operations switch the
// lights and mask meshes or access the same light objects directly, so a value set there lasts
// only until UpdateOwnLight next writes it.
float GEOctreeSeconds = 0.0f;
float GEShadowSeconds = 0.0f;
const GEColor* GEWorldColorOctree = nullptr;
uint8_t GEHighlightObjects = 0;

namespace
{
constexpr float kCasterRangeSquared = 90000.0f; // 300 units
constexpr int kNodeIsNull = 69;

bool IsMaskMesh(ZPX_NODE* node)
{
    const char* name = node->Get_Name();
    return node->Is_Kind_Of(zpx_id::MESH) && name != nullptr && std::strstr(name, "#MA#") != nullptr;
}

// Walks the whole subtree, also below a mask mesh; nodes that are not mask meshes keep their
// visibility. A null node ends the recursion.
void SetMasks(ZPX_NODE* node, bool show)
{
    if (node == nullptr)
        return;
    if (IsMaskMesh(node))
    {
        if (show)
            node->Show();
        else
            node->Hide();
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        SetMasks(node->Get_Child(i), show);
}

// Checks the class before the cast, so null and objects of another class both come back as null.
// The callers treat either case as "no such light".
ZPXC_DYNAMIC* AsLight(ZPX_REFERENCE* object)
{
    return object != nullptr && object->Is_Kind_Of(zpx_id::LIGH) ? static_cast<ZPXC_DYNAMIC*>(object) : nullptr;
}

void SetColor(ZPXC_DYNAMIC* object, float r, float g, float b, float a)
{
    const ZPX_COLOR color(r, g, b, a);
    (void)object->Set_Field_Value(zpx_field::Light_Color, &color); // lights and shadows have '$col'
}

void SetTranslation(ZPX_NODE* node, float x, float y, float z)
{
    ZPX_MATRIX* matrix = node->Begin_Matrix_Edit();
    matrix->Set_Translation(ZPX_VECTOR(x, y, z));
    (void)node->End_Matrix_Edit(); // commits the change; a node always takes its own matrix
}

// Compares bits, not values: 0.0 and -0.0 differ, while a NaN equals the same NaN. That suits
// change detection, where a needless update does no harm.
bool Differs(const float* a, const float* b, int n)
{
    return std::memcmp(a, b, sizeof(float) * size_t(n)) != 0;
}
} // namespace

void GEShowMaskNodes(ZPX_NODE* node)
{
    SetMasks(node, true);
}

void GEHideMaskNodes(ZPX_NODE* node)
{
    SetMasks(node, false);
}

int GEActor::SwitchOn()
{
    const int code = gGlobalLight.AddActorLights(this, m_pTopNode, m_pOwner);
    if (code != 0)
        GELog("GEActor::SwitchOn: the lights of %s could not be registered (%d)", GetName() ? GetName() : "", code);
    if (m_pOwner != nullptr)
        gGlobalLight.ApplySetOnAllDynamiqueObjects(m_pOwner->GetEngineScene());
    GEShowMaskNodes(m_pTopNode);
    m_bLightsOn = 1;
    return 0; // a light that could not be registered is logged above; the actor is switched on all the same
}

// Unlike SwitchOn, this returns the registration code, but only after the masks are hidden and the
// flag is cleared, so a nonzero result still leaves the actor switched off.
int GEActor::SwitchOff()
{
    const int code = gGlobalLight.RemoveActorLights(m_pTopNode, m_pOwner);
    GEHideMaskNodes(m_pTopNode);
    m_bLightsOn = 0;
    return code;
}

int GEActor::SetAmbientColor(float r, float g, float b)
{
    ZPXC_DYNAMIC* ambient = AsLight(m_pAmbientLight);
    if (ambient == nullptr)
        return kNodeIsNull;
    SetColor(ambient, r, g, b, 1.0f);
    ambient->Update();
    return 0;
}

// Leaves rgb untouched when it returns kNodeIsNull, so callers must check the code before they
// read the colour. The alpha part is dropped.
int GEActor::GetAmbientColor(float rgb[3]) const
{
    ZPXC_DYNAMIC* ambient = AsLight(m_pAmbientLight);
    const void* value = ambient != nullptr ? ambient->Get_Field_Value(zpx_field::Light_Color) : nullptr;
    if (value == nullptr)
        return kNodeIsNull;
    ZPX_COLOR color;
    std::memcpy(&color, value, sizeof color);
    rgb[0] = color.r;
    rgb[1] = color.g;
    rgb[2] = color.b;
    return 0;
}

// Writes target, current and previous alike, so the light jumps here instead of gliding. The light
// object itself moves at the next UpdateOwnLight.
void GEActor::SetLightPosition(float x, float y, float z)
{
    const float p[3] = {x, y, z};
    std::memcpy(m_LightPosition.m_Target, p, sizeof(p));
    std::memcpy(m_LightPosition.m_Current, p, sizeof(p));
    std::memcpy(m_LightPosition.m_Previous, p, sizeof(p));
}

// Sets the field without calling Update(); CommitLight makes that call, once for several changes.
// SetLightAttenuation works the same way.
void GEActor::SetLightColor(float r, float g, float b)
{
    if (ZPXC_DYNAMIC* light = AsLight(m_pOwnLight))
        SetColor(light, r, g, b, 1.0f);
}

void GEActor::SetLightAttenuation(float start, float end)
{
    if (ZPXC_DYNAMIC* light = AsLight(m_pOwnLight))
    {
        (void)light->Set_Field_Value(zpx_field::Light_Fade_Start, &start); // an omni light has both ranges
        (void)light->Set_Field_Value(zpx_field::Light_Fade_End, &end);
    }
}

void GEActor::AttachLightTo(ZPX_NODE* node)
{
    if (AsLight(m_pOwnLight) != nullptr && node != nullptr)
        if (const int code = static_cast<ZPX_NODE*>(m_pOwnLight)->Set_Parent(node); code != 0)
            GELog("GEActor::AttachLightTo: the light could not be attached (%d)", code);
}

// Fails only when there is no own light. The result of the walk is dropped, so 0 does not mean
// that AddLightToPerso returned 0 for the nodes.
int GEActor::AddLightToMeshes()
{
    if (AsLight(m_pOwnLight) == nullptr)
        return kNodeIsNull;
    (void)GEProcessAllNodes(
        m_pTopNode,
        [](ZPX_NODE* node, void* light) -> ZPX_NODE*
        { return AddLightToPerso(node, static_cast<ZPX_NODE*>(light)) != 0 ? node : nullptr; },
        m_pOwnLight);
    return 0;
}

int GEActor::AddLightToMeshesChecked()
{
    const int code = AddLightToMeshes();
    if (code != 0)
        GELog("GEProcessAllNodesForId failed for ID ZPX_MESH_CLASS_ID with callback AddLightToPerso");
    return code;
}

void GEActor::CommitLight()
{
    if (ZPXC_DYNAMIC* light = AsLight(m_pOwnLight))
        light->Update();
}

// Puts an out-of-range colour in the record, so the next UpdateOwnLight sees a change and writes
// the colours again even if the world colour stood still.
void GEActor::InvalidateLightColor()
{
    m_LastColor[0] = m_LastColor[1] = m_LastColor[2] = -1.0f;
    m_LastColor[3] = 1.0f;
}

// No actor stands at FLT_MAX, so the next UpdateLighting takes the "moved" path and samples the
// octree again without any movement.
void GEActor::InvalidateWorldColor()
{
    m_SampledPosition[0] = m_SampledPosition[1] = m_SampledPosition[2] = FLT_MAX;
}

bool GEActor::SampleWorldColor(const GEColor& octree, float out[4]) const
{
    // At the actor, or with the colour-ray option at the ground below it: a ray over the main collider list,
    // static geometry only, to 100000 units down; without a hit the actor's own point stays.
    GEVector3 point(m_Position[0], m_Position[1], m_Position[2]);
    if (m_bColorRay != 0 && m_pColliders != nullptr)
    {
        GEVector3 hit;
        const GEVector3 below(point.x, point.y, point.z - 100000.0f);
        if (GECollider::RayCast(m_pColliders, point, below, &hit, true))
            point = hit;
    }
    return octree.GetColor(point.x, point.y, point.z, out);
}

// Sets only the targets of the light position and the shadow fade; UpdateLighting steps the
// position afterwards. The search starts from the top node's world position, or from m_Position if
// there is no node.
void GEActor::PlaceOwnLight()
{
    float top[3] = {m_Position[0], m_Position[1], m_Position[2]};
    if (m_pTopNode != nullptr)
    {
        const ZPX_VECTOR t = m_pTopNode->Get_World_Matrix()->Get_Translation();
        top[0] = t.x, top[1] = t.y, top[2] = t.z;
    }
    float distance = 0.0f;
    ZPX_NODE* caster = GEFindNearestShadowCaster(top, &distance);
    float* target = m_LightPosition.m_Target;
    // The distance is a square, so it is compared with 300 * 300 = 90000. With no caster in range
    // the light target goes 100 units to the side of the actor and 300 above it.
    if (caster == nullptr || distance >= kCasterRangeSquared)
    {
        target[0] = m_Position[0] + 100.0f;
        target[1] = m_Position[1];
        target[2] = m_Position[2] + 300.0f;
        m_ShadowFade.SetTarget(0.0f);
        m_bCasterNear = 0;
    }
    else
    {
        // Runs from 0 at the caster to 1 at the edge of the range, by the squared distance: a
        // caster 150 units away gives 22500 / 90000 = 0.25.
        m_ShadowFade.SetTarget(distance / kCasterRangeSquared);
        const ZPX_VECTOR t = caster->Get_World_Matrix()->Get_Translation();
        target[0] = t.x;
        target[1] = t.y;
        // Without the tint, the stored point lies 100 units above the caster. The shadow uses that
        // point, and UpdateOwnLight takes the 100 off again for the light: a caster at z 250 gives
        // a shadow light at 350 and an own light at 250.
        target[2] = t.z + (m_bTintedOwnLight ? 0.0f : 100.0f);
        m_bCasterNear = 1;
    }
    // On the first frame there is no earlier place to glide from, so the light starts at its
    // target.
    if (GEFirstFrame)
    {
        std::memcpy(m_LightPosition.m_Current, target, sizeof(float) * 3);
        std::memcpy(m_LightPosition.m_Previous, target, sizeof(float) * 3);
    }
}

void GEActor::UpdateOwnLight(float frameTime)
{
    const float* c = m_WorldColor.m_Current;
    const float* p = m_LightPosition.m_Current;
    ZPXC_DYNAMIC* ownLight = AsLight(m_pOwnLight);
    ZPXC_DYNAMIC* ambient = AsLight(m_pAmbientLight);
    const bool colorChanged = Differs(c, m_LastColor, 4);
    bool lightDue = false;
    if (colorChanged)
    {
        if (ownLight != nullptr)
        {
            if (ambient != nullptr)
            {
                // With an own light present the ambient light gets half the world colour; without
                // one, the branch below gives it the full colour.
                SetColor(ambient, c[0] * 0.5f, c[1] * 0.5f, c[2] * 0.5f, 1.0f);
                ambient->Update();
            }
            if (m_bTintedOwnLight)
            {
                // A weighted brightness with green counting most. The weights add up to 1.2, so a
                // world colour of 0.5 in each channel gives 0.6.
                const float u = (2.0f * c[0] + 3.0f * c[1] + c[2]) * 0.2f;
                const float near[4] = {0.0f, 0.35f, 0.5f, 1.0f};
                const float grey[4] = {u, u, u, 1.0f};
                std::memcpy(m_LightColor.m_Target, m_bCasterNear ? near : grey, sizeof(near));
                m_LightColor.Update(frameTime);
                const float* l = m_LightColor.m_Current;
                SetColor(ownLight, l[0], l[1], l[2], 1.0f);
                lightDue = true;
            }
        }
        else if (ambient != nullptr)
        {
            SetColor(ambient, c[0], c[1], c[2], c[3]);
            ambient->Update();
        }
    }
    if (Differs(p, m_LastLightPosition, 3))
    {
        if (m_pShadow != nullptr && m_pShadow->Is_Kind_Of(zpx_id::SHAD))
        {
            auto* shadow = static_cast<ZPX_SHADOW*>(m_pShadow);
            SetTranslation(shadow, p[0], p[1], p[2]);
            if (colorChanged)
            {
                // The shadow colour weakens as the fade rises: a fade of 0.25 gives k = 0.75 * 0.5
                // = 0.375, and a fade of 0 gives 0.5.
                const float k = (1.0f - m_ShadowFade.m_fCurrent) * 0.5f;
                SetColor(shadow, c[0] * k, c[1] * k, c[2] * k, c[3] * k);
                shadow->Update();
            }
        }
        if (ownLight != nullptr)
        {
            auto* node = static_cast<ZPX_NODE*>(m_pOwnLight);
            SetTranslation(node, p[0], p[1], p[2] - (m_bTintedOwnLight ? 0.0f : 100.0f));
            node->Update();
            // This Update() also covers the colour set above, so the one at the end is dropped.
            lightDue = false;
        }
    }
    // lightDue is set only where ownLight is not null, so no further test is needed.
    if (lightDue)
        ownLight->Update();
    // Recorded last, because the tests above need the values of the previous call.
    std::memcpy(m_LastColor, c, sizeof(m_LastColor));
    std::memcpy(m_LastLightPosition, p, sizeof(m_LastLightPosition));
}

void GEActor::UpdateLighting(float frameTime)
{
    if (!m_bWorldColorLighting)
        return;
    const bool highlighted = m_bHighlight && GEHighlightObjects;
    // Always starts from m_SampledColor, which stays unboosted, so the boost does not add up from
    // frame to frame. With a boost of 0.2, a channel at 0.7 becomes 0.9 and one at 0.9 stops at 1.
    auto boosted = [&](float out[4])
    {
        for (int i = 0; i < 4; ++i)
            out[i] = m_SampledColor[i] + m_fHighlightBoost;
        for (int i = 0; i < 3; ++i)
            out[i] = std::min(out[i], 1.0f);
    };
    if (Differs(m_Position, m_SampledPosition, 3))
    {
        // Recorded before the lookup, so a failed sample is not repeated until the actor moves or
        // InvalidateWorldColor is called.
        std::memcpy(m_SampledPosition, m_Position, sizeof(m_SampledPosition));
        float s[4];
        GETimer octreeTimer;
        octreeTimer.Start();
        const bool sampled = GEWorldColorOctree != nullptr && SampleWorldColor(*GEWorldColorOctree, s);
        GEOctreeSeconds += octreeTimer.GetElapsedNow(false);
        if (!sampled)
            return;
        // Must come before boosted(), which reads m_SampledColor and not s.
        std::memcpy(m_SampledColor, s, sizeof(s));
        if (highlighted)
        {
            boosted(s);
            m_bLightBoosted = 1;
        }
        std::memcpy(m_WorldColor.m_Target, s, sizeof(s));
        m_WorldColor.Update(frameTime);
        GETimer shadowTimer;
        shadowTimer.Start();
        PlaceOwnLight();
        m_LightPosition.Update(frameTime);
        UpdateOwnLight(frameTime);
        GEShadowSeconds += shadowTimer.GetElapsedNow(false);
        return;
    }
    if (highlighted)
    {
        boosted(m_WorldColor.m_Target);
        // Remembers that the target holds a boosted colour, so the sampled one is put back once
        // when the highlight ends.
        m_bLightBoosted = 1;
    }
    else if (m_bLightBoosted)
    {
        m_bLightBoosted = 0;
        std::memcpy(m_WorldColor.m_Target, m_SampledColor, sizeof(m_SampledColor));
    }
    // A still actor gets here too, so its colour and light go on gliding to targets set on earlier
    // frames.
    m_WorldColor.Update(frameTime);
    GETimer shadowTimer;
    shadowTimer.Start();
    m_LightPosition.Update(frameTime);
    UpdateOwnLight(frameTime);
    GEShadowSeconds += shadowTimer.GetElapsedNow(false);
}
