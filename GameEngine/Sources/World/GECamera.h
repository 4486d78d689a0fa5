// GECamera: the actor that owns an engine camera node ('CAME') and moves it every frame by one of seven
// behaviour types:
//   0 free: placed by its own angles and eye;
//   1 trail: follows 400 units behind its target and 300 above, smoothed, looking just above the target;
//   2, 6 transition: the game drives the eye, the look-at point and the field of view towards target values;
//   3 watch: stays where it is (or runs a transition) and turns to watch its target or the ground below it;
//   4 unsupported: Handle answers 20 and the node does not move;
//   5 orbit: sits at an offset from the target turned about the vertical axis by the orbit angle, and swings
//     around walls that hide the target.
// The entity position is the camera's eye, the previous position its eye of the last frame, the angles its
// orientation. Registered cameras sit at the front of the camera list (GEFindCamera).
//
// The transitions are exponential approaches: each frame covers the part t / duration of the way left (t
// the frame time), never more than the whole way, so a duration shorter than the frame (or 0) reaches the
// target at once instead of overshooting. The smoothing divisors of types 1 and 5 are bounded the same way.
//
// Save: after the actor's records, a GECameraSave of 140 bytes on file, then the target's name as a save
// string. The type and the camera node are not saved.
#pragma once

#include "Foundation/GEVector3.h"
#include "World/GEActor.h"

class ZPX_NODE;
class GEDummy;

/// The camera's fields as saved, in file order.
class GECameraSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "GECameraSave";
    static constexpr uint32_t kFixedSize = 140;

    ~GECameraSave() override { delete[] m_pTargetName; }
    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);

    char* m_pTargetName = nullptr; // heap copy (delete[]); null without target
    uint8_t m_bFollowGround = 0;
    float m_GroundPoint[3] = {};
    float m_PrevGroundPoint[3] = {};
    float m_ChosenPosition[3] = {};
    float m_fSmoothing = 1.0f;
    float m_Offset[3] = {};
    float m_fOrbitAngle = 0.0f;
    uint8_t m_bReset = 0;
    uint8_t m_bMoving = 0;
    float m_fDuration = 1.0f;
    float m_CurrentEye[3] = {};
    float m_TargetEye[3] = {};
    float m_CurrentLook[3] = {};
    float m_TargetLook[3] = {};
    float m_fBlendOutDuration = 1.0f;
    float m_fTargetFov = 0.0f;
    float m_fInitialFov = 0.0f;
    float m_fCurrentFov = 0.0f;
};

/// Camera types.
enum : int32_t
{
    GE_CAMERA_FREE = 0,
    GE_CAMERA_TRAIL = 1,
    GE_CAMERA_TRANSITION = 2,
    GE_CAMERA_WATCH = 3,
    GE_CAMERA_UNSUPPORTED = 4,
    GE_CAMERA_ORBIT = 5,
    GE_CAMERA_TRANSITION_B = 6,
};

/// Default field of view of a camera node without one (radians).
constexpr float GE_CAMERA_DEFAULT_FOV = 0.85f;

class GECamera : public GEActor
{
public:
    static const GEClassInfo s_ClassInfo;

    /// Takes the node of that name in the scene as its camera node, or makes a new 'CAME' node at
    /// (0, -500, 200) tilted 75 degrees about X, hung under the engine scene. A node named name + ".target"
    /// makes the camera a watch camera (type 3) of a new registered dummy on that node. The node becomes the
    /// engine scene's camera; the eye and angles come from its local matrix; clip planes 10 and 50000; the
    /// three fields of view from its 'Afov' (0.85 without). A registered camera joins the camera list.
    GECamera(const char* name, GEScene* scene, bool registered);
    /// Leaves the camera list, deletes the dummy it made, releases its node, and stops being its scene's
    /// current camera.
    ~GECamera() override;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
    /// Cameras have no file of their own: 20.
    int Load(const char* fileName, GEScene* scene, int flag) override;
    using GEActor::Load;
    int PushContext(GEMultiList& records) override;
    /// Finds the saved target by name first: 117, with nothing changed, when no actor has it.
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    int LoadContext(GEMultiList& records, GEFile& file) override;
    void UpdateMatrix() override {}
    void UpdateFall() override {}
    void UpdateTextureAnimations() override {}

    void SetType(int32_t type) { m_nType = type; }
    int32_t GetType() const { return m_nType; }
    void SetSmoothing(float divisor) { m_fSmoothing = divisor; }
    float GetSmoothing() const { return m_fSmoothing; }
    GEActor* GetTarget() const { return m_pTarget; }
    ZPX_NODE* GetEngineCamera() const { return m_pCameraNode; }
    /// target := actor; eye and previous eye := the ideal position at the orbit angle.
    void SetTarget(GEActor* actor);
    /// The node's 'Acln' and 'Aclf'.
    void SetClipPlanes(float nearPlane, float farPlane);
    /// The viewing direction from the first two angles: -(sin b cos a, sin b sin a, cos b).
    void GetDirection(GEVector3* out) const;
    /// Where the eye belongs for the type: type 1 the target's position 400 units behind its facing direction
    /// and 300 up; type 5 the offset turned about Z by angle from the ground point (follow ground) or the
    /// target's position; types 0, 2, 3, 4 and 6 the eye. Types 1 and 5 without target: the eye. Another type
    /// logs and gives (0, 0, 0).
    void GetIdealPosition(GEVector3* out, float angle) const;
    /// Moves the node for the frame (frame time GEFrameTime). 20 for type 4 (nothing moves), else 0.
    int Handle();

    // Fields the game writes directly.
    int32_t m_nType = GE_CAMERA_FREE;
    ZPX_NODE* m_pCameraNode = nullptr; // one reference
    GEActor* m_pTarget = nullptr;
    uint8_t m_bFollowGround = 0;
    GEVector3 m_GroundPoint;
    GEVector3 m_PrevGroundPoint;
    GEVector3 m_ChosenPosition;
    float m_fSmoothing = 1.0f;
    GEVector3 m_Offset{300.0f, 0.0f, 200.0f};
    GEVector3 m_ProbeStart;
    GEVector3 m_ProbeEnd;
    float m_fOrbitAngle = 0.0f;
    uint8_t m_bReset = 0;
    uint8_t m_bMoving = 0;
    float m_fDuration = 1.0f;
    GEVector3 m_CurrentEye;
    GEVector3 m_TargetEye;
    GEVector3 m_CurrentLook;
    GEVector3 m_TargetLook;
    float m_fBlendOutDuration = 1.0f;
    float m_fTargetFov = GE_CAMERA_DEFAULT_FOV;
    float m_fInitialFov = GE_CAMERA_DEFAULT_FOV;
    float m_fCurrentFov = GE_CAMERA_DEFAULT_FOV;

private:
    void BlendFov(float t);
    void LookAt(const GEVector3& eye, const GEVector3& point);
    GEVector3 TargetPosition() const;
    /// The look point of types 3 and 5: the ground point raised by 130 (follow ground) or the target.
    GEVector3 LookPoint() const;
    void HandleTrail();
    void HandleTransition(float t);
    void HandleWatch(float t);
    void HandleOrbit(float t);

    GEDummy* m_pOwnTarget = nullptr; // the ".target" dummy made by the constructor
};

/// GECamera::Handle of the current camera of every registered scene that has one; the first non-zero result.
int GEHandleCameras();
