// GEGlobalLight: the lights that change at run time (torches, lanterns, fires), and the shadow-caster
// registry.
//
// Lights are marked by a '#' in their node name; the text after the first '#' reads "min_max_amplitude#"
// (periods in milliseconds, amplitude in percent). The manager attaches them to the light sets of the meshes
// they light, fades each newly registered light in over 500 ms, then makes it flicker: period after period
// the light's 'Amul' moves by a random share (0 to amplitude - 1 percent) of its base value, toward and
// across the base. Random numbers come from platform::CrtRand, so a seeded run is the same everywhere.
//
// Ownership: the lists hold raw light nodes; each dynamic-light record holds one reference on its light
// until Release, so a light removed from the scene never leaves a record pointing at freed memory.
#pragma once

#include "Foundation/GEMultiList.h"
#include "Foundation/GETimer.h"

#include <cstdint>

class ZPX_NODE;
class ZPX_LIGHT;
class GEActor;
class GEScene;

/// Codes of the shadow-caster registry.
constexpr int GE_SHADOW_CASTER_NOT_FOUND = 31; // no registered caster of that name
constexpr int GE_SHADOW_NODE_NOT_FOUND = 33;   // no node of that name in the scene
constexpr int GE_SHADOW_CASTER_TWICE = 109;    // the node (or its name) is registered already

/// The fade-in length of a newly registered light, milliseconds.
constexpr float GE_LIGHT_FADE_MS = 500.0f;

/// One animated light.
struct GEDynamicLight
{
    ZPX_LIGHT* m_pLight = nullptr; // one reference, released with the record
    int32_t m_nMinPeriod = 0;      // ms
    int32_t m_nMaxPeriod = 0;      // ms
    float m_fBase = 0.0f;          // 'Amul' when registered
    int32_t m_nAmplitude = 0;      // percent; 0: no flicker
    float m_fCurrent = 0.0f;       // multiplier at the start of the current period
    float m_fStep = 0.0f;          // change per ms in the current period
    int32_t m_nPeriod = 0;         // ms
    GETimer m_FlickerTimer;
    uint8_t m_bAtTarget = 1;
    uint8_t m_bFadingIn = 1;
    GETimer m_FadeTimer;
    float m_fFadeDuration = GE_LIGHT_FADE_MS;
    float m_fFadeRate = 0.0f;
    uint8_t m_bFadeStarting = 1;
    float m_fFarStart = 0.0f; // 'Aafs' when registered
    float m_fFarEnd = 0.0f;   // 'Aafe' when registered

    ~GEDynamicLight();
};

/// Reads the flicker parameters after the first '#' of a name: "%f_%f_%f#", each truncated; values not
/// present (or no '#') stay 0.
void GEParseLightName(const char* name, int32_t& minPeriod, int32_t& maxPeriod, int32_t& amplitude);

/// True when a light name is marked ambient: it begins with "AMBIENT" in any letter case. (Testing only its
/// first letter against the letters of "AMBIENT" made "Torch#..." or "a#..." ambient too.)
bool GEIsAmbientLightName(const char* name);

class GEGlobalLight
{
public:
    GEGlobalLight() = default;
    ~GEGlobalLight();
    GEGlobalLight(const GEGlobalLight&) = delete;
    GEGlobalLight& operator=(const GEGlobalLight&) = delete;

    /// Gives the actor a new light set filled from the node, then registers every '#' light of it that is
    /// not ambient ('LAMB'): lists 1 and 4, and, unless its name is marked ambient, list 2 and the static
    /// meshes of the scene; then a dynamic-light record. 0, or 10 when no light set can be made.
    int AddActorLights(GEActor* actor, ZPX_NODE* node, GEScene* scene);
    /// Detaches every light below the node from lists 1 and 2 and from the scene's meshes; the records stay.
    int RemoveActorLights(ZPX_NODE* node, GEScene* scene);
    /// Every character, then every object, of that engine scene gets the lights of list 1 on its meshes.
    void ApplySetOnAllDynamiqueObjects(ZPX_NODE* engineScene);
    /// The node and its descendants: primitive and skinned meshes get every light of list 1.
    void AddLightsToMeshes(ZPX_NODE* node);
    /// Static-geometry meshes among the children of each sector of the node (recursively) get the light.
    void AddLightToStaticMeshes(ZPX_NODE* node, ZPX_NODE* light);
    /// Registers a named light once (its 'Amul', 'Aafs' and 'Aafe' read now).
    void AddDynamicLight(ZPX_NODE* light);
    /// One frame of every record: fade-in, then flicker. 0.
    int HandleAllLights();
    /// Frees every record (releasing its light) and empties the four lists.
    void Release();

    /// The record of a light, or null.
    GEDynamicLight* FindRecord(const ZPX_NODE* light) const;

    GEMultiList m_Lights;        // 1: '#' lights, given to dynamic objects
    GEMultiList m_SharedLights;  // 2: those also given to static meshes
    GEMultiList m_DynamicLights; // 3: GEDynamicLight*, owned
    GEMultiList m_AllLights;     // 4: kept, never read
};

extern GEGlobalLight gGlobalLight;

/// The shadow casters: nodes near which an actor's own light is placed. Each holds one reference.
extern GEMultiList gShadowCasterList;
/// Registers the scene's node of that name: 33 none, 109 a caster of that name already, else 0.
int GEAddShadowCaster(const char* name, GEScene* scene);
/// 109 when the node is registered already (or null: 69), else 0.
int GEAddShadowCasterNode(ZPX_NODE* node);
/// Removes the first caster of that name: 0, or 31 when none.
int GERemoveShadowCaster(const char* name);
/// Empties the registry.
void GEReleaseShadowCasters();
/// The caster whose world translation is nearest to the point (a later one wins only when strictly
/// nearer), its squared distance in distanceSquared; null when there is none.
ZPX_NODE* GEFindNearestShadowCaster(const float point[3], float* distanceSquared);
