// GECamera: camera actors, their per-frame placement and their save records.
#include "World/GECamera.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GENodeWalk.h"
#include "Media/GERegistries.h"
#include "World/GECollider.h"
#include "World/GEDummy.h"
#include "zpx/ids.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

const GEClassInfo GECamera::s_ClassInfo = {"GECamera", &GEActor::s_ClassInfo};

namespace
{
constexpr float kCameraPi = 3.14159265358979323846f;
constexpr float kProbeDepth = 100000.0f;
constexpr float kLookRaise = 130.0f;     // look point above the ground point
constexpr float kTrailDistance = 400.0f; // type 1: behind the target
constexpr float kTrailHeight = 300.0f;   // type 1: above the target
constexpr float kTrailLookRaise = 150.0f;

/// The part of the remaining way an approach covers this frame: step / span, at most the whole way. A span
/// of 0 or less (a transition of no duration) reaches the target at once. Unbounded, a frame longer than the
/// span would carry the value past its target (and, past twice the span, ever further at each frame), and a
/// span of 0 would divide by zero; within the span the value is the plain step / span.
float ApproachFactor(float step, float span)
{
    if (!(span > 0.0f))
        return 1.0f;
    const float f = step / span;
    return f < 1.0f ? (f > 0.0f ? f : 0.0f) : 1.0f;
}

/// a moved by the part f of the way to b.
GEVector3 Approach(const GEVector3& a, const GEVector3& b, float f)
{
    return GEVector3(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f);
}

void PutVector(uint8_t* out, const float v[3])
{
    for (int k = 0; k < 3; ++k)
        GEPutFloat(out + 4 * k, v[k]);
}

void GetVector(const uint8_t* in, float v[3])
{
    for (int k = 0; k < 3; ++k)
        v[k] = GEGetFloat(in + 4 * k);
}

void ToArray(const GEVector3& v, float out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

GEVector3 FromArray(const float v[3])
{
    return GEVector3(v[0], v[1], v[2]);
}

char* CopyName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    char* copy = new (std::nothrow) char[std::strlen(name) + 1];
    if (copy != nullptr)
        std::strcpy(copy, name);
    return copy;
}
} // namespace

// --- The save record ------------------------------------------------------------------------------------

void GECameraSave::WriteFixed(uint8_t* out) const
{
    std::memset(out, 0, kFixedSize);
    GEPutInt32(out, m_Id);
    out[8] = m_bFollowGround;
    PutVector(out + 12, m_GroundPoint);
    PutVector(out + 24, m_PrevGroundPoint);
    PutVector(out + 36, m_ChosenPosition);
    GEPutFloat(out + 48, m_fSmoothing);
    PutVector(out + 52, m_Offset);
    GEPutFloat(out + 64, m_fOrbitAngle);
    out[68] = m_bReset;
    out[69] = m_bMoving;
    GEPutFloat(out + 72, m_fDuration);
    PutVector(out + 76, m_CurrentEye);
    PutVector(out + 88, m_TargetEye);
    PutVector(out + 100, m_CurrentLook);
    PutVector(out + 112, m_TargetLook);
    GEPutFloat(out + 124, m_fBlendOutDuration);
    GEPutFloat(out + 128, m_fTargetFov);
    GEPutFloat(out + 132, m_fInitialFov);
    GEPutFloat(out + 136, m_fCurrentFov);
}

void GECameraSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
    m_bFollowGround = in[8];
    GetVector(in + 12, m_GroundPoint);
    GetVector(in + 24, m_PrevGroundPoint);
    GetVector(in + 36, m_ChosenPosition);
    m_fSmoothing = GEGetFloat(in + 48);
    GetVector(in + 52, m_Offset);
    m_fOrbitAngle = GEGetFloat(in + 64);
    m_bReset = in[68];
    m_bMoving = in[69];
    m_fDuration = GEGetFloat(in + 72);
    GetVector(in + 76, m_CurrentEye);
    GetVector(in + 88, m_TargetEye);
    GetVector(in + 100, m_CurrentLook);
    GetVector(in + 112, m_TargetLook);
    m_fBlendOutDuration = GEGetFloat(in + 124);
    m_fTargetFov = GEGetFloat(in + 128);
    m_fInitialFov = GEGetFloat(in + 132);
    m_fCurrentFov = GEGetFloat(in + 136);
}

// --- Construction ---------------------------------------------------------------------------------------

GECamera::GECamera(const char* name, GEScene* scene, bool registered) : GEActor(registered)
{
    ZPX_SCENE* engineScene = scene != nullptr ? scene->GetEngineScene() : nullptr;
    ZPX_NODE* node = engineScene != nullptr && name != nullptr ? GEFindNode(engineScene, name) : nullptr;
    if (node != nullptr)
    {
        // A level whose node of that name is not a camera is logged; such a node is moved like a camera but
        // never handed to the scene as its camera, which takes only camera nodes.
        if (!node->Is_Kind_Of(zpx_id::CAME))
            GELog("GECamera: the node %s is not a camera", name);
        const std::string targetName = std::string(name) + ".target";
        if (GEFindNode(engineScene, targetName.c_str()) != nullptr)
        {
            m_nType = GE_CAMERA_WATCH;
            m_pOwnTarget = new (std::nothrow) GEDummy(true);
            if (m_pOwnTarget != nullptr)
            {
                if (m_pOwnTarget->SetName(targetName.c_str()) != 0)
                    GELog("GECamera: the target dummy %s has the name of another entity", targetName.c_str());
                (void)m_pOwnTarget->SetNode(targetName.c_str(), scene);
                m_pTarget = m_pOwnTarget;
            }
            GEVector3 ideal;
            GetIdealPosition(&ideal, m_fOrbitAngle);
            ToArray(ideal, m_Position);
            ToArray(ideal, m_PrevPosition);
        }
        (void)scene->Update();
        // The camera drives the node's matrix itself: an animation left on it would fight the update.
        if (auto* dynamic = static_cast<ZPXC_DYNAMIC*>(node); dynamic->Find_Plug(zpx_plug::Transform) != nullptr)
            (void)dynamic->Set_Control(zpx_plug::Transform, nullptr);
    }
    else if (engineScene != nullptr)
    {
        node = GECreateEngineObject<ZPX_NODE>(zpx_id::CAME);
        if (node != nullptr)
        {
            ZPX_MATRIX m;
            m.m[0] = 1.0f, m.m[1] = 0.0f, m.m[2] = 0.0f;
            m.m[4] = 0.0f, m.m[5] = 0.258819f, m.m[6] = 0.965926f;
            m.m[8] = 0.0f, m.m[9] = -0.965926f, m.m[10] = 0.258819f;
            m.Set_Translation(ZPX_VECTOR(0.0f, -500.0f, 200.0f));
            (void)node->Set_Local_Matrix(&m);
            if (name != nullptr)
                (void)node->Set_Name(name);
            (void)node->Set_Parent(engineScene);
        }
        else
            GELog("GECamera: no camera node could be made for %s", name != nullptr ? name : "");
    }
    m_pCameraNode = node;
    if (node != nullptr)
    {
        node->Add_Ref();
        if (node->Is_Kind_Of(zpx_id::CAME) && engineScene->Set_Camera(node) != 0)
            GELog("GECamera: %s could not become the scene's camera", name != nullptr ? name : "");
    }
    if (name != nullptr && SetName(name) != 0)
        GELog("GECamera: the name %s is used by another entity", name);
    if (node != nullptr)
    {
        const ZPX_MATRIX* local = node->Get_Local_Matrix();
        const ZPX_VECTOR t = local->Get_Translation();
        m_Position[0] = m_PrevPosition[0] = t.x;
        m_Position[1] = m_PrevPosition[1] = t.y;
        m_Position[2] = m_PrevPosition[2] = t.z;
        local->Get_Euler(m_Angles[0], m_Angles[1], m_Angles[2]);
    }
    m_Offset.Set(300.0f, 0.0f, 200.0f);
    SetClipPlanes(10.0f, 50000.0f);
    const void* fov =
        node != nullptr ? static_cast<ZPXC_DYNAMIC*>(node)->Get_Field_Value(zpx_field::Camera_Fov) : nullptr;
    m_fTargetFov = m_fInitialFov = m_fCurrentFov =
        fov != nullptr ? *static_cast<const float*>(fov) : GE_CAMERA_DEFAULT_FOV;
    m_fDuration = m_fBlendOutDuration = 1.0f;
    m_bReset = m_bMoving = 0;
    m_pOwner = scene;
    if (registered)
        GECameraRegistry.list.AddStart(static_cast<GENamedObject*>(this));
}

GECamera::~GECamera()
{
    if (m_bRegistered)
        GECameraRegistry.list.Remove(static_cast<GENamedObject*>(this));
    // A scene must not keep handling a camera that is gone (only registered scenes are visited: a scene
    // deleted before its cameras has left the list).
    GEMultiList view(GESceneList);
    while (void* data = view.GetNext())
    {
        auto* scene = static_cast<GEScene*>(data);
        if (scene->GetCurrentCamera() == this)
            (void)scene->SetCurrentCamera(nullptr, m_pCameraNode);
    }
    m_pTarget = nullptr;
    // The level's release may have deleted the dummy with the other actors already (it then left the dummy
    // list): only one still listed is ours to delete.
    if (m_pOwnTarget != nullptr)
    {
        bool listed = false;
        GEForEachFromHead(GEDummyRegistry.list,
                          [&](void* data)
                          {
                              listed = listed ||
                                       static_cast<GENamedObject*>(data) == static_cast<GENamedObject*>(m_pOwnTarget);
                              return 0;
                          });
        if (listed)
            delete m_pOwnTarget;
    }
    if (m_pCameraNode != nullptr)
        m_pCameraNode->Release();
}

int GECamera::Load(const char*, GEScene*, int)
{
    return GE_NOT_IMPLEMENTED;
}

// --- Accessors ------------------------------------------------------------------------------------------

void GECamera::SetTarget(GEActor* actor)
{
    m_pTarget = actor;
    GEVector3 ideal;
    GetIdealPosition(&ideal, m_fOrbitAngle);
    ToArray(ideal, m_Position);
    ToArray(ideal, m_PrevPosition);
}

void GECamera::SetClipPlanes(float nearPlane, float farPlane)
{
    if (m_pCameraNode == nullptr)
        return;
    auto* dynamic = static_cast<ZPXC_DYNAMIC*>(m_pCameraNode);
    if (dynamic->Set_Field_Value(zpx_field::Camera_Near, &nearPlane) != 0 ||
        dynamic->Set_Field_Value(zpx_field::Camera_Far, &farPlane) != 0)
        GELog("GECamera: the node of %s has no clip planes", GetLogName());
}

void GECamera::GetDirection(GEVector3* out) const
{
    ZPX_VECTOR v;
    v.Set_Spherical(m_Angles[0], m_Angles[1]);
    out->Set(-v.x, -v.y, -v.z);
}

GEVector3 GECamera::TargetPosition() const
{
    return m_pTarget != nullptr ? FromArray(m_pTarget->m_Position) : FromArray(m_Position);
}

void GECamera::GetIdealPosition(GEVector3* out, float angle) const
{
    switch (m_nType)
    {
    case GE_CAMERA_TRAIL:
        // Mend: without a target (none set yet, or a restore that named none) the target's position cannot be
        // read (a null actor would crash the frame): the camera's eye stands.
        if (m_pTarget == nullptr)
            break;
        out->Set(m_pTarget->m_Position[0] - kTrailDistance * m_pTarget->m_FacingDirection[0],
                 m_pTarget->m_Position[1] - kTrailDistance * m_pTarget->m_FacingDirection[1],
                 m_pTarget->m_Position[2] - kTrailDistance * m_pTarget->m_FacingDirection[2] + kTrailHeight);
        return;
    case GE_CAMERA_ORBIT:
    {
        if (m_pTarget == nullptr)
            break;
        GEVector3 turned;
        m_Offset.GetRotatedZ(&turned, angle);
        *out = turned + (m_bFollowGround != 0 ? m_GroundPoint : TargetPosition());
        return;
    }
    case GE_CAMERA_FREE:
    case GE_CAMERA_TRANSITION:
    case GE_CAMERA_WATCH:
    case GE_CAMERA_UNSUPPORTED:
    case GE_CAMERA_TRANSITION_B:
        break;
    default:
        GELog("GECamera::GetIdealPosition() - type inconnu\n");
        out->Set(0.0f, 0.0f, 0.0f);
        return;
    }
    *out = FromArray(m_Position);
}

// --- The frame ------------------------------------------------------------------------------------------

void GECamera::BlendFov(float t)
{
    m_fCurrentFov -= (m_fCurrentFov - m_fTargetFov) * ApproachFactor(t, m_fDuration);
    if (m_pCameraNode != nullptr &&
        static_cast<ZPXC_DYNAMIC*>(m_pCameraNode)->Set_Field_Value(zpx_field::Camera_Fov, &m_fCurrentFov) != 0)
        GELog("GECamera: the node of %s has no field of view", GetLogName());
}

void GECamera::LookAt(const GEVector3& eye, const GEVector3& point)
{
    ZPX_MATRIX m;
    m.Set_Lookat(GEPointFromVector(eye), GEPointFromVector(point), ZPX_LOOKAT_ROW_Z);
    if (m_pCameraNode != nullptr)
        (void)m_pCameraNode->Set_Local_Matrix(&m);
    m.Get_Euler(m_Angles[0], m_Angles[1], m_Angles[2]);
}

GEVector3 GECamera::LookPoint() const
{
    if (m_bFollowGround != 0)
        return GEVector3(m_GroundPoint.x, m_GroundPoint.y, m_GroundPoint.z + kLookRaise);
    return TargetPosition();
}

void GECamera::HandleTrail()
{
    // A trailing, watching or orbiting camera without a target has nothing to follow: it stays where it is
    // rather than read an actor that is not there.
    if (m_pTarget == nullptr)
        return;
    GEVector3 ideal;
    GetIdealPosition(&ideal, 0.0f);
    const GEVector3 previous = FromArray(m_Position);
    ToArray(previous, m_PrevPosition);
    // A divisor below 1 would overshoot the ideal point every frame; 1 reaches it.
    const float divisor = m_fSmoothing >= 1.0f ? m_fSmoothing : 1.0f;
    ToArray(Approach(previous, ideal, 1.0f / divisor), m_Position);
    const GEVector3 target = TargetPosition();
    LookAt(FromArray(m_Position), GEVector3(target.x, target.y, target.z + kTrailLookRaise));
}

void GECamera::HandleTransition(float t)
{
    if (m_bReset != 0)
    {
        m_fCurrentFov = m_fTargetFov;
        m_bReset = 0;
        m_CurrentEye = m_TargetEye = FromArray(m_Position);
        // Without a target there is no position to look at: the look points the game wrote stay.
        if (m_pTarget != nullptr)
            m_CurrentLook = m_TargetLook = TargetPosition();
    }
    if (m_bMoving == 0)
    {
        if (m_pCameraNode != nullptr)
            m_pCameraNode->Get_Local_Matrix()->Get_Euler(m_Angles[0], m_Angles[1], m_Angles[2]);
        return;
    }
    BlendFov(t);
    const float f = ApproachFactor(t, m_fDuration);
    m_CurrentEye = Approach(m_CurrentEye, m_TargetEye, f);
    m_CurrentLook = Approach(m_CurrentLook, m_TargetLook, f);
    LookAt(m_CurrentEye, m_CurrentLook);
}

void GECamera::HandleWatch(float t)
{
    if (m_pTarget == nullptr)
        return;
    if (m_bReset != 0)
        m_fCurrentFov = m_fTargetFov;
    BlendFov(t);

    m_PrevGroundPoint = m_GroundPoint;
    const GEVector3 target = TargetPosition();
    m_ProbeStart = target;
    m_ProbeEnd = GEVector3(target.x, target.y, target.z - kProbeDepth);
    GEVector3 contact;
    m_GroundPoint = GECollider::RayCast(m_pColliders, m_ProbeStart, m_ProbeEnd, &contact, false) ? contact : target;
    if (m_bReset != 0)
        m_PrevGroundPoint = m_GroundPoint;
    const float f = t * 10.0f < m_fDuration ? t * 10.0f / m_fDuration : 1.0f;
    m_GroundPoint = Approach(m_PrevGroundPoint, m_GroundPoint, f);

    const GEVector3 look = LookPoint();
    GEVector3 eye = FromArray(m_Position);
    if (m_bMoving != 0)
    {
        if (m_bReset != 0)
            m_CurrentEye = m_TargetEye;
        m_CurrentEye = Approach(m_CurrentEye, m_TargetEye, ApproachFactor(t, m_fDuration));
        eye = m_CurrentEye;
    }
    LookAt(eye, look);
    m_bReset = 0;
}

void GECamera::HandleOrbit(float t)
{
    if (m_pTarget == nullptr)
        return;
    if (m_bReset == 0)
        BlendFov(t);
    const GEVector3 previousEye = FromArray(m_Position);
    ToArray(previousEye, m_PrevPosition);
    m_PrevGroundPoint = m_GroundPoint;

    const GEVector3 target = TargetPosition();
    GECollisionQuery probe;
    probe.start = GEPointFromVector(target);
    probe.end = ZPX_VECTOR(target.x, target.y, target.z - kProbeDepth);
    probe.type = 0;
    probe.filter = 0;
    m_GroundPoint =
        gCollider.Collide(&probe, nullptr) ? GEVector3(probe.result.x, probe.result.y, probe.result.z) : target;
    if (m_bReset != 0)
        m_PrevGroundPoint = m_GroundPoint;
    // Without a bound, t x 50 / smoothing exceeds 1 on long frames and the ground point overshoots more at
    // each frame; the whole way is the most one frame may cover. A smoothing of 0 or less would divide by
    // zero or push away from the point: it counts as 1.
    const float smoothing = m_fSmoothing > 0.0f ? m_fSmoothing : 1.0f;
    m_GroundPoint = Approach(m_PrevGroundPoint, m_GroundPoint, ApproachFactor(t * 50.0f, smoothing));

    // The segment from the look point to an eye position, actors left out; true when it is clear.
    GEVector3 look;
    auto clear = [&](const GEVector3& eye, GEVector3* contact)
    {
        look = LookPoint();
        GECollisionQuery query;
        query.start = GEPointFromVector(look);
        query.end = GEPointFromVector(eye);
        query.type = 0;
        query.filter = 2;
        if (!gCollider.Collide(&query, nullptr))
            return true;
        if (contact != nullptr)
            contact->Set(query.result.x, query.result.y, query.result.z);
        return false;
    };

    GEVector3 eye;
    GetIdealPosition(&eye, m_fOrbitAngle);
    GEVector3 candidate = eye;
    GEVector3 firstContact;
    if (!clear(eye, &firstContact))
    {
        // Swing around the obstacle by the smallest multiple of pi/8 that clears the view, the positive
        // side first; the new angle stays for the following frames.
        bool found = false;
        for (int k = 1; k <= 8 && !found; ++k)
        {
            const float a = static_cast<float>(k) * kCameraPi / 8.0f;
            for (const float angle : {m_fOrbitAngle + a, m_fOrbitAngle - a})
            {
                GEVector3 tryEye;
                GetIdealPosition(&tryEye, angle);
                if (clear(tryEye, nullptr))
                {
                    candidate = tryEye;
                    m_fOrbitAngle = angle;
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            candidate = firstContact;
    }
    m_ChosenPosition = candidate;
    GEVector3 from = previousEye;
    if (m_bReset != 0)
    {
        from = candidate;
        ToArray(candidate, m_PrevPosition);
    }
    ToArray(Approach(from, candidate, ApproachFactor(t * 10.0f, smoothing)), m_Position);
    LookAt(FromArray(m_Position), look);
    m_bReset = 0;
}

int GECamera::Handle()
{
    const float t = GEFrameTime;
    switch (m_nType)
    {
    case GE_CAMERA_FREE:
    {
        ZPX_MATRIX m;
        m.Set_Euler(m_Angles[0], m_Angles[1], m_Angles[2]);
        m.Set_Translation(ZPX_VECTOR(m_Position[0], m_Position[1], m_Position[2]));
        if (m_pCameraNode != nullptr)
            (void)m_pCameraNode->Set_Local_Matrix(&m);
        for (int k = 0; k < 3; ++k)
            m_PrevPosition[k] = m_Position[k];
        break;
    }
    case GE_CAMERA_TRAIL:
        HandleTrail();
        break;
    case GE_CAMERA_TRANSITION:
    case GE_CAMERA_TRANSITION_B:
        HandleTransition(t);
        break;
    case GE_CAMERA_WATCH:
        HandleWatch(t);
        break;
    case GE_CAMERA_UNSUPPORTED:
        return GE_NOT_IMPLEMENTED;
    case GE_CAMERA_ORBIT:
        HandleOrbit(t);
        break;
    default:
        break;
    }
    if (m_pCameraNode != nullptr)
        static_cast<ZPXC_DYNAMIC*>(m_pCameraNode)->Update();
    return 0;
}

int GEHandleCameras()
{
    GEMultiList view(GESceneList);
    while (void* data = view.GetNext())
    {
        GECamera* camera = static_cast<GEScene*>(data)->GetCurrentCamera();
        if (camera == nullptr)
            continue;
        if (int result = camera->Handle())
            return result;
    }
    return 0;
}

// --- Save records ---------------------------------------------------------------------------------------

int GECamera::PushContext(GEMultiList& records)
{
    if (int result = GEActor::PushContext(records))
    {
        GELog("GEActor::PushContext failed for entity %s", GetLogName());
        return result;
    }
    auto* record = new (std::nothrow) GECameraSave();
    if (record == nullptr)
        return 1;
    if (m_pTarget != nullptr && m_pTarget->GetName() != nullptr)
        record->m_pTargetName = CopyName(m_pTarget->GetName());
    record->m_bFollowGround = m_bFollowGround;
    ToArray(m_GroundPoint, record->m_GroundPoint);
    ToArray(m_PrevGroundPoint, record->m_PrevGroundPoint);
    ToArray(m_ChosenPosition, record->m_ChosenPosition);
    record->m_fSmoothing = m_fSmoothing;
    ToArray(m_Offset, record->m_Offset);
    record->m_fOrbitAngle = m_fOrbitAngle;
    record->m_bReset = m_bReset;
    record->m_bMoving = m_bMoving;
    record->m_fDuration = m_fDuration;
    ToArray(m_CurrentEye, record->m_CurrentEye);
    ToArray(m_TargetEye, record->m_TargetEye);
    ToArray(m_CurrentLook, record->m_CurrentLook);
    ToArray(m_TargetLook, record->m_TargetLook);
    record->m_fBlendOutDuration = m_fBlendOutDuration;
    record->m_fTargetFov = m_fTargetFov;
    record->m_fInitialFov = m_fInitialFov;
    record->m_fCurrentFov = m_fCurrentFov;
    GEAddRecord(records, record);
    return 0;
}

int GECamera::RestoreContext(GEMultiList& records)
{
    if (int result = GEActor::RestoreContext(records))
    {
        GELog("GEActor::RestoreContext failed for entity %s", GetLogName());
        return result;
    }
    GECameraSave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
    {
        GELog("GEGetContext< GECameraSave > failed for entity %s", GetLogName());
        return result;
    }
    GEActor* target = nullptr;
    if (record->m_pTargetName != nullptr)
    {
        auto* entity = static_cast<GEEntity*>(GEFindEntity(record->m_pTargetName));
        // Mend: only an actor can be followed; an entity of another kind under that name (a waypoint) would be
        // read as an actor, past its own fields. It is no target.
        if (!GEIsKindOf(entity, &GEActor::s_ClassInfo))
        {
            GELog("Can't find required entity");
            GELog("GECamera::RestoreContext: no actor %s for the camera %s", record->m_pTargetName, GetLogName());
            return GE_PATH_ENTITY_NOT_FOUND;
        }
        target = static_cast<GEActor*>(entity);
    }
    m_pTarget = target;
    m_bFollowGround = record->m_bFollowGround;
    m_GroundPoint = FromArray(record->m_GroundPoint);
    m_PrevGroundPoint = FromArray(record->m_PrevGroundPoint);
    m_ChosenPosition = FromArray(record->m_ChosenPosition);
    m_fSmoothing = record->m_fSmoothing;
    m_Offset = FromArray(record->m_Offset);
    m_fOrbitAngle = record->m_fOrbitAngle;
    m_bReset = record->m_bReset;
    m_bMoving = record->m_bMoving;
    m_fDuration = record->m_fDuration;
    m_CurrentEye = FromArray(record->m_CurrentEye);
    m_TargetEye = FromArray(record->m_TargetEye);
    m_CurrentLook = FromArray(record->m_CurrentLook);
    m_TargetLook = FromArray(record->m_TargetLook);
    m_fBlendOutDuration = record->m_fBlendOutDuration;
    m_fTargetFov = record->m_fTargetFov;
    m_fInitialFov = record->m_fInitialFov;
    m_fCurrentFov = record->m_fCurrentFov;
    return 0;
}

int GECamera::SaveContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEActor::SaveContext(records, file))
    {
        GELog("GEActor::SaveContext failed for entity %s", GetLogName());
        return result;
    }
    GECameraSave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
    {
        GELog("GEGetContext< GECameraSave > failed for entity %s", GetLogName());
        return result;
    }
    if (GEWriteMainClass(*record, file) != 0)
    {
        GELog("GEWriteMainClass< GECameraSave > failed for entity %s", GetLogName());
        return 1;
    }
    if (GESaveLoadName(&record->m_pTargetName, file, true) != 0)
    {
        GELog("GESaveName failed for name %s", record->m_pTargetName != nullptr ? record->m_pTargetName : "");
        return 1;
    }
    return 0;
}

int GECamera::LoadContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEActor::LoadContext(records, file))
    {
        GELog("GEActor::LoadContext failed for entity %s", GetLogName());
        return result;
    }
    std::unique_ptr<GECameraSave> record(new (std::nothrow) GECameraSave());
    if (!record)
        return 1;
    if (GEReadMainClass(*record, file) != 0)
    {
        GELog("GEReadMainClass< GECameraSave > failed for entity %s", GetLogName());
        return 1;
    }
    if (GESaveLoadName(&record->m_pTargetName, file, false) != 0)
    {
        GELog("GELoadName failed for name %s", GetLogName());
        return 1;
    }
    GEAddRecord(records, record.release());
    return 0;
}
