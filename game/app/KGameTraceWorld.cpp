// The world's lines of the trace: the characters' poses, the objects' states and the camera.
#include "app/KGameTraceWorld.h"

#include "Foundation/GEMultiList.h"
#include "Media/GENodeWalk.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "World/GECamera.h"
#include "World/GEMeshPieceList.h"
#include "World/GETextureAnimation.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "level/KObject.h"
#include "zpx/geometry.h"
#include "zpx/node.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"

#include <cmath>
#include <string>

namespace
{
constexpr float kTraceWorldDegrees = 57.2957795f;
/// Frames after a change of the current camera on which its line is written every frame.
constexpr int kTraceWorldCameraFrames = 45;

/// The current camera the trace last saw (compared only, never followed: it may be gone since) and its name, and
/// the frames left of the lines written on every frame since it changed.
const GECamera* gTraceWorldCamera = nullptr;
std::string gTraceWorldCameraName = "-";
int gTraceWorldCameraFrames = 0;

const char* TraceWorld_State(const GEActor* actor)
{
    return actor->m_pCurrentState != nullptr && actor->m_pCurrentState->m_pName != nullptr
               ? actor->m_pCurrentState->m_pName
               : "-";
}

/// The angle between the node's up (z) axis in the world and the vertical, in degrees; -1 without node.
float TraceWorld_Tilt(ZPX_NODE* node)
{
    if (node == nullptr)
        return -1.0f;
    const ZPX_MATRIX* m = node->Get_World_Matrix();
    const float x = m->m[8], y = m->m[9], z = m->m[10];
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length <= 0.0f)
        return -1.0f;
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, z / length))) * kTraceWorldDegrees;
}

/// The texture lines: every texture animation of every actor, the frame it shows and how far its first vertex's
/// coordinates stand from their base.
void TraceWorld_Textures()
{
    GEMultiList actors(GEActorRegistry.list);
    while (void* data = actors.GetNext())
    {
        auto* actor = static_cast<GEActor*>(static_cast<GENamedObject*>(data));
        for (GEMultiListNode* node = actor->m_TextureAnimations.GetHead(); node != nullptr; node = node->next)
        {
            const auto* record = static_cast<const GETextureAnimation*>(node->data);
            float u = 0.0f;
            float v = 0.0f;
            const ZPX_VERTEX_DATA* vertices =
                record->m_pPrimitive != nullptr ? record->m_pPrimitive->Get_Vertex_Data() : nullptr;
            if (vertices != nullptr && vertices->Uv[0].Items != nullptr && vertices->Uv[0].Count > 0 &&
                record->m_pBaseCoordinates != nullptr && record->m_nVertexCount > 0)
            {
                u = vertices->Uv[0].Items[0].u - record->m_pBaseCoordinates[0];
                v = vertices->Uv[0].Items[0].v - record->m_pBaseCoordinates[1];
            }
            KGameTrace::Event("texture %s %s frame=%d u=%.3f v=%.3f", actor->GetLogName(),
                              record->m_pName != nullptr ? record->m_pName : "-", int(record->m_nLastFrame), double(u),
                              double(v));
        }
    }
}

/// The detail line of a mesh showing a progressive geometry: its distance from the engine camera, its detail
/// value and the faces of the level it shows.
void TraceWorld_DetailLine(ZPX_NODE* piece, ZPX_NODE* camera)
{
    if (piece == nullptr || !piece->Is_Kind_Of(zpx_id::MESH))
        return;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(piece)->Get_Geometry();
    if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::PRGM))
        return;
    auto* progressive = static_cast<ZPX_PROGRESSIVE_GEOM*>(geometry);
    const ZPX_PROGRESSIVE_LEVEL_STATE* level = progressive->Get_Level();
    // The full detail adds the faces of every split not applied: one or two each.
    int full = level->Face_Count;
    for (int s = level->Applied_Splits; s < progressive->Get_Split_Count(); ++s)
        full += progressive->Get_Splits()[s]->Face_1 == ZPX_NO_FACE ? 1 : 2;
    float distance = -1.0f;
    if (camera != nullptr)
    {
        const ZPX_MATRIX* c = camera->Get_World_Matrix();
        const ZPX_MATRIX* p = piece->Get_World_Matrix();
        const float dx = c->m[12] - p->m[12], dy = c->m[13] - p->m[13], dz = c->m[14] - p->m[14];
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const auto* uve = static_cast<const float*>(piece->Get_Field_Value(zpx_field::Piece_Uve));
    KGameTrace::Event("detail %s distance=%.1f uve=%.3f faces=%d of %d splits=%d",
                      piece->Get_Name() != nullptr ? piece->Get_Name() : "-", double(distance),
                      double(uve != nullptr ? *uve : 0.0f), int(level->Face_Count), full, int(level->Applied_Splits));
}

/// The detail lines: every collected piece showing a progressive geometry, then every progressive skin node
/// ('PMSK') of a character drawn (the core chooses their detail as it draws them: the level shown is the one of
/// the last frame drawn).
void TraceWorld_Detail(GEScene* scene)
{
    ZPX_CAMERA* camera =
        scene != nullptr && scene->GetEngineScene() != nullptr ? scene->GetEngineScene()->Get_Camera() : nullptr;
    for (int i = 0; i < gMeshPieceList.GetCount(); ++i)
        TraceWorld_DetailLine(gMeshPieceList.Get(i), camera);
    for (GEMultiListNode* node = GEPersoRegistry.list.GetHead(); node != nullptr; node = node->next)
    {
        auto* perso = dynamic_cast<KPerso*>(static_cast<GENamedObject*>(node->data));
        if (perso == nullptr || perso->GetTopNode() == nullptr || !perso->GetTopNode()->Is_Visible())
            continue;
        GEProcessAllNodesForId(
            perso->GetTopNode(), ZPX_ID_OF("PMSK"),
            [](ZPX_NODE* skin, void* extra) { TraceWorld_DetailLine(skin, static_cast<ZPX_NODE*>(extra)); }, camera);
    }
}

/// The line of the main scene's current camera, of the kind named (camera or view).
void TraceWorld_Camera(const char* kind, GECamera* camera)
{
    if (camera == nullptr || camera->GetEngineCamera() == nullptr)
        return;
    // The camera looks down its -z axis.
    const ZPX_MATRIX* m = camera->GetEngineCamera()->Get_World_Matrix();
    const float x = -m->m[8], y = -m->m[9], z = -m->m[10];
    const float horizontal = std::sqrt(x * x + y * y);
    const float pitch = std::atan2(-z, horizontal) * kTraceWorldDegrees;
    const float heading = std::atan2(y, x) * kTraceWorldDegrees;
    // The ground point: what the camera found below its target (watch and orbit cameras).
    KGameTrace::Event("%s %s type=%d eye=%.1f %.1f %.1f pitch=%.0f heading=%.0f fov=%.2f orbit=%.2f "
                      "ground=%.1f %.1f %.1f",
                      kind, camera->GetLogName(), int(camera->GetType()), double(m->m[12]), double(m->m[13]),
                      double(m->m[14]), double(pitch), double(heading), double(camera->m_fCurrentFov),
                      double(camera->m_fOrbitAngle), double(camera->m_GroundPoint.x), double(camera->m_GroundPoint.y),
                      double(camera->m_GroundPoint.z));
}
} // namespace

void KTraceWorld(int frame)
{
    if (!KGameTrace::IsOpen())
        return;
    // A change of the current camera is a moment whose frames the checks of a blend need one by one: for a while
    // after it, the camera's line is written on the frames between the periodic ones too, as a "view" line.
    GEScene* mainScene = gKestraneApp != nullptr ? gKestraneApp->m_pMainScene : nullptr;
    GECamera* current = mainScene != nullptr ? mainScene->GetCurrentCamera() : nullptr;
    if (current != gTraceWorldCamera)
    {
        const std::string name = current != nullptr ? current->GetLogName() : "-";
        KGameTrace::Event("camera-switch %s to %s", gTraceWorldCameraName.c_str(), name.c_str());
        gTraceWorldCamera = current;
        gTraceWorldCameraName = name;
        gTraceWorldCameraFrames = kTraceWorldCameraFrames;
    }
    const bool followed = gTraceWorldCameraFrames > 0;
    if (followed)
        --gTraceWorldCameraFrames;
    if (frame % KGameTrace::kHeroPeriod != 0)
    {
        if (followed)
            TraceWorld_Camera("view", current);
        return;
    }
    for (GEMultiListNode* node = GEPersoRegistry.list.GetHead(); node != nullptr; node = node->next)
    {
        auto* perso = dynamic_cast<KPerso*>(static_cast<GENamedObject*>(node->data));
        // A character is traced while he is drawn: his top node shown. His hidden flag is not the test: the
        // subjective view hides the hero with it and, on closing, puts his nodes' visibility back without
        // clearing it, so he is drawn again with the flag still set.
        if (perso == nullptr || perso->GetTopNode() == nullptr || !perso->GetTopNode()->Is_Visible())
            continue;
        ZPX_NODE* hips = GEFindNode(perso->GetTopNode(), "#P_Bip");
        const float feet = perso->m_Position[2] - perso->m_fCollisionRadius;
        const float height = hips != nullptr ? hips->Get_World_Matrix()->m[14] - feet : -1.0f;
        float soles[2] = {-1.0f, -1.0f};
        const char* const feetNames[2] = {"#P_Bip_L_Foot", "#P_Bip_R_Foot"};
        for (int k = 0; k < 2; ++k)
            if (ZPX_NODE* foot = GEFindNode(perso->GetTopNode(), feetNames[k]))
                soles[k] = foot->Get_World_Matrix()->m[14] - feet;
        const float root = hips != nullptr ? hips->Get_Local_Matrix()->m[12] : 0.0f;
        // yaw: where he faces, in degrees (the facing of a yaw a is (sin a, -cos a)).
        KGameTrace::Event("pose %s %.1f %.1f %.1f state=%s hips=%.1f tilt=%.0f feet=%.0f %.0f root=%.1f yaw=%.0f",
                          perso->GetLogName(), double(perso->m_Position[0]), double(perso->m_Position[1]),
                          double(perso->m_Position[2]), TraceWorld_State(perso), double(height),
                          double(TraceWorld_Tilt(hips)), double(soles[0]), double(soles[1]), double(root),
                          double(perso->m_Angles[2] * kTraceWorldDegrees));
    }
    for (GEMultiListNode* node = gKObjectList.GetHead(); node != nullptr; node = node->next)
    {
        auto* object = static_cast<KObject*>(node->data);
        if (object == nullptr || object->m_pCurrentState == nullptr || object->GetTopNode() == nullptr)
            continue;
        const ZPX_MATRIX* drawn = object->GetTopNode()->Get_World_Matrix();
        KGameTrace::Event("object %s state=%s hinge=%.0f drawn=%.1f %.1f %.1f", object->GetLogName(),
                          TraceWorld_State(object), double(TraceWorld_Tilt(GEFindNode(object->GetTopNode(), "Arm"))),
                          double(drawn->m[12]), double(drawn->m[13]), double(drawn->m[14]));
    }
    GEScene* scene = gKestraneApp != nullptr ? gKestraneApp->m_pMainScene : nullptr;
    TraceWorld_Camera("camera", scene != nullptr ? scene->GetCurrentCamera() : nullptr);
    TraceWorld_Detail(scene);
    TraceWorld_Textures();
}
