// The sub-objects a character builds at its first load: the vision cone, the life bar, the weapon trails
// and the fight brain.
//
// Minimal versions: each keeps the values the character file, the per-frame update and the save record
// give it, and the arithmetic the character relies on (the cone's narrowing with distance, the bar's
// fraction of the full life), both safe with a zero range or a zero full life. Drawing, way following,
// perception and the brains' state machines come with their own code and keep these names.
#pragma once

#include <cstdint>

class GEScene;
class KPerso;
class ZPX_NODE;

/// The vision cone's colours: default and alert.
extern const float kVisionFieldDefaultColor[4];
extern const float kVisionFieldAlertColor[4];

/// The vision angle left at squared distance d2 within a range: (1 - d2 / range²) x angle, narrowing to
/// nothing at the range. A range of zero or less sees nothing (0): a character file may give 0.
float KVisionAngleAt(float d2, float range, float angle);
/// The fraction of the full life the bar shows: life / full, within 0..1; 0 when full is zero or less
/// (a character file may give [LIFE] 0, which becomes the full value).
float KLifeFraction(float life, float full);

class KPersoVisionField
{
public:
    /// Takes the owner scene; 0.
    int Init(GEScene* scene);
    void SetColor(const float color[4]);
    void SetColorSmoothing(float factor) { m_fFactor = factor; }
    /// Builds the cone at origin from the head angle, the vision angle and the range.
    void Build(const float origin[3], float headAngle, float angle, float distance);

    GEScene* m_pScene = nullptr;
    uint8_t m_bShown = 0;
    float m_Color[4] = {};
    float m_fFactor = 10.0f;
    float m_Origin[3] = {};
    float m_fHeadAngle = 0.0f;
    float m_fAngle = 0.0f;
    float m_fDistance = 0.0f;
    int32_t m_nBuilds = 0;
};

class KPersoLifeBar
{
public:
    /// Hangs the bar on the top node with the full value; 0.
    int Init(ZPX_NODE* top, float full);
    /// One frame: the drawn fraction follows the life.
    void Update(float frameTime, float life);

    ZPX_NODE* m_pTop = nullptr; // not held
    uint8_t m_bVisible = 0;
    float m_fFull = 0.0f;
    float m_fLastDrawn = 0.0f;
    float m_fFraction = 0.0f;
};

class KPersoTrails
{
public:
    /// Hangs the trails on the top node; 0.
    int Init(ZPX_NODE* top);
    void Update(float frameTime);
    void SetActive(int key, bool on);

    ZPX_NODE* m_pTop = nullptr; // not held
    uint32_t m_ActiveKeys = 0;
    int32_t m_nUpdates = 0;
};

/// The three fight brains, chosen by the character file's [IA_MODEL].
enum class KPersoIAKind : int32_t
{
    Gueux = 0,
    Garde = 1,
    Affame = 2,
};

class KPersoIA
{
public:
    KPersoIA(KPerso* perso, KPersoIAKind kind) : m_pPerso(perso), m_Kind(kind) {}
    virtual ~KPersoIA() = default;
    /// Readies the brain for its perso; 0.
    virtual int Init();

    KPerso* m_pPerso;
    KPersoIAKind m_Kind;
    uint8_t m_bInitialised = 0;
};
