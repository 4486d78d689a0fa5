// KLevel: turns one level's keyword file into the running world: the decor (merged into the main scene),
// the gameplay scene, the characters, the world objects with their throwable stacks, the cameras, the
// ambient sounds and random sound groups, the dummies (start positions, markers, level effects, damage
// zones), the triggers and the collision scene; it keeps the level's effects (plague clouds, flies, rock-fall
// dust, fires) and drives them every frame.
//
// First load (GEFullReload set) builds everything. A restart in place (clear) reuses what exists: the
// characters, objects, stacks, cameras, sounds, dummies and triggers are found by name and reload their
// settings; the level name, the gameplay geometry, the marker, effect and damage dummies, the random sound
// groups and the collision scene are not built again.
//
// The level file's keys, in the order searched: "[LEVEL]", "[DECOR]", "[GEOM]", "[NB_PERSO]" and its
// "[PERSO]" entries, "[NB_OBJECT]" and its "[OBJECT]" blocks, "[NB_CAMERA]" and its "[CAMERA]" blocks,
// "[NB_SOUND]" and its "[SOUND]" blocks, the "[RANDOM_SOUND]" groups; then, each searched again from the
// mark behind the last sound (so their blocks may come in any order): "[DUMMY]", "[DUMMY_POSITION]",
// "[DUMMY_EFFECT]", "[DUMMY_DAMAGE]" and "[TRIGGER]".
//
// Codes: the parser's (4 file not found, 13 key missing, 6 key without value), 177 for a name that does not
// resolve or a bad value, 26 for a sound controller that cannot be made, and the loaders' codes.
#pragma once

#include "Foundation/GEMultiList.h"

#include <cstddef>
#include <cstdint>

class GECollisionScene;
class GEDecor;
class GEParser;
class GEScene;
class KFxLoadScreen;
using KLevelLoadScreen = KFxLoadScreen;
class KObject;

class KLevel
{
public:
    KLevel() = default;
    ~KLevel();
    KLevel(const KLevel&) = delete;
    KLevel& operator=(const KLevel&) = delete;

    /// Loads the level file into the world (first load or restart, by GEFullReload).
    int Load(const char* fileName);
    /// Deletes the collision scene, the decor and the effects, and frees the level name.
    int Release();
    /// Deletes the decor and every effect; 0.
    int ReleaseDecor();
    /// Drives every effect with the frame time.
    void Update();

    int LoadDecor(GEParser& parser);
    int LoadGameplay(GEParser& parser, int merge);
    int LoadPersos(GEParser& parser);
    int LoadObjects(GEParser& parser);
    int CreateCameras(GEParser& parser);
    int LoadSounds(GEParser& parser);
    int CreateDummies(GEParser& parser);

    /// The screen that shows the loading progress (not owned; null: none).
    void SetLoadScreen(KLevelLoadScreen* screen) { m_pLoadScreen = screen; }

    const char* GetName() const { return m_pName; }
    GEDecor* GetDecor() const { return m_pDecor; }
    GECollisionScene* GetCollisionScene() const { return m_pCollisionScene; }

    char* m_pName = nullptr;
    GEDecor* m_pDecor = nullptr;
    GECollisionScene* m_pCollisionScene = nullptr;
    GEMultiList m_Plagues; // KFxPlague*, owned
    GEMultiList m_Flies;   // KFxFlies*, owned
    GEMultiList m_Dust;    // KFxDust*, owned
    GEMultiList m_Fires;   // KFxFire*, owned

private:
    int LoadSteps(const char* fileName);
    int CreateMarkerDummies(GEParser& parser);
    int CreateEffectDummies(GEParser& parser);
    int CreateDamageDummies(GEParser& parser);
    int CreateTriggers(GEParser& parser);
    int PlaceArrival();
    int BuildCollision();
    void Progress(unsigned percent);

    KLevelLoadScreen* m_pLoadScreen = nullptr;
    size_t m_DummyMark = 0;
};

/// Builds an object's stack of throwable copies from the object file (first load), or finds them again by
/// name (restart). 0 or a loader's code.
int InitStack(KObject* owner, const char* file, int32_t identifier);

/// The level's data files of throwable objects, by identifier.
inline constexpr const char* kStoneFile = "Datas\\Objects\\Throwing_Objects\\caillou_a_jetter\\caillou_a_jetter.obj";
inline constexpr const char* kCaltropFile =
    "Datas\\Objects\\Throwing_Objects\\chausse_trappe_fx\\chausse_trappe_fx.obj";
