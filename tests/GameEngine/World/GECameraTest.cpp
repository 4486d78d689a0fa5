// Cameras: construction on a scene's node or a new one, the eye placement of the trail, watch and orbit
// types worked out by hand, the transitions (with durations of 0), the unsupported type, the cameras' frame
// step, and the 140-byte save record written, read back byte for byte and refused when damaged.
#include "World/GECamera.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GESaveLoad.h"
#include "GameEngine/World/CameraFixture.h"
#include "GameEngine/World/CollisionFixture.h"
#include "GameEngine/World/SaveFileSupport.h"
#include "Media/GERegistries.h"
#include "World/GECollider.h"
#include "World/GEDummy.h"
#include "platform/clock.h"
#include "platform/temp_folder.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

using save_test::FreeRecords;
using save_test::ReadAll;
using save_test::Save;
using save_test::WriteAll;

using namespace camera_test;
using namespace collision_test;

namespace
{
constexpr float kCameraPi = 3.14159265358979323846f;

class GECameraTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The actors' timers are saved as elapsed times: a clock that moves only when told keeps the bytes of
        // a save, a restore and a second save the same however slowly the test runs.
        platform::SetManualClock(true, 10000);
        ASSERT_EQ(ZpxLoadCore(), 0);
        scene = std::make_unique<GEScene>(false);
        root = scene->GetEngineScene();
        ASSERT_NE(root, nullptr);
        GEFrameTime = 0.03f;
    }
    void TearDown() override
    {
        gCollider.SetCollisionNode(nullptr);
        GEFrameTime = 0.0f;
        platform::SetManualClock(false);
    }

    /// A static floor, the plane z = 0 from -5000 to 5000.
    void AddFloor()
    {
        ZPX_NODE* floor = AddNode(root, zpx_id::NODE, "Floor");
        SetMesh(floor, MakeMesh(zpx_id::CSTC, {{ZPX_VECTOR(-5000, -5000, 0), ZPX_VECTOR(5000, -5000, 0),
                                                ZPX_VECTOR(5000, 5000, 0), ZPX_VECTOR(-5000, 5000, 0)}}));
    }
    /// A static wall, the plane x = at from y lo to hi and z 0 to 1000.
    void AddWall(const char* name, float at, float lo, float hi)
    {
        ZPX_NODE* wall = AddNode(root, zpx_id::NODE, name, at, (lo + hi) / 2, 0);
        SetMesh(wall, Wall(zpx_id::CSTC, (hi - lo) / 2, 1000));
    }
    /// A static ceiling, the plane z = at over the whole level.
    void AddCeiling(float at)
    {
        ZPX_NODE* ceiling = AddNode(root, zpx_id::NODE, "Ceiling");
        SetMesh(ceiling, MakeMesh(zpx_id::CSTC, {{ZPX_VECTOR(-5000, -5000, at), ZPX_VECTOR(5000, -5000, at),
                                                  ZPX_VECTOR(5000, 5000, at), ZPX_VECTOR(-5000, 5000, at)}}));
    }

    std::unique_ptr<GEScene> scene;
    ZPX_SCENE* root = nullptr;
};
} // namespace

TEST_F(GECameraTest, ANewCameraNodeStartsBehindAndAboveTheOriginTilted75Degrees)
{
    const int before = GECameraRegistry.list.GetCount();
    {
        GECamera camera("GAME_CAMERA", scene.get(), true);
        ZPX_NODE* node = camera.GetEngineCamera();
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->Is_Kind_Of(zpx_id::CAME));
        EXPECT_EQ(node->Get_Parent(), root);
        EXPECT_EQ(root->Get_Camera(), node);
        EXPECT_STREQ(node->Get_Name(), "GAME_CAMERA");
        EXPECT_EQ(GEFindCamera("game_camera"), static_cast<GENamedObject*>(&camera));
        EXPECT_EQ(GECameraRegistry.list.GetCount(), before + 1);
        EXPECT_EQ(camera.GetType(), GE_CAMERA_FREE);
        EXPECT_EQ(camera.GetTarget(), nullptr);
        EXPECT_VEC_NEAR(Eye(camera), 0.0f, -500.0f, 200.0f, 0.0f);
        // Tilted 75 degrees about X: the view axis (-Z) points down by 15 degrees, towards +y.
        const ZPX_MATRIX* m = node->Get_Local_Matrix();
        EXPECT_NEAR(m->m[9], -std::sin(75.0f * kCameraPi / 180.0f), 1e-5f);
        EXPECT_NEAR(m->m[10], std::cos(75.0f * kCameraPi / 180.0f), 1e-5f);
        EXPECT_FLOAT_EQ(*static_cast<float*>(static_cast<ZPXC_DYNAMIC*>(node)->Get_Field_Value(zpx_field::Camera_Near)),
                        10.0f);
        EXPECT_FLOAT_EQ(*static_cast<float*>(static_cast<ZPXC_DYNAMIC*>(node)->Get_Field_Value(zpx_field::Camera_Far)),
                        50000.0f);
        const float fov =
            *static_cast<float*>(static_cast<ZPXC_DYNAMIC*>(node)->Get_Field_Value(zpx_field::Camera_Fov));
        EXPECT_EQ(camera.m_fCurrentFov, fov);
        EXPECT_EQ(camera.m_fTargetFov, fov);
        EXPECT_VEC_NEAR(camera.m_Offset, 300.0f, 0.0f, 200.0f, 0.0f);
        // The angles rebuild the node's rotation; the free type puts the node back where it was.
        const ZPX_MATRIX placed = *m;
        ASSERT_EQ(camera.Handle(), 0);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(m->m[i], placed.m[i], 1e-5f) << i;
        GEVector3 direction;
        camera.GetDirection(&direction);
        EXPECT_NEAR(direction.y, std::cos(15.0f * kCameraPi / 180.0f), 1e-5f);
        EXPECT_NEAR(direction.z, -std::sin(15.0f * kCameraPi / 180.0f), 1e-5f);
    }
    EXPECT_EQ(GECameraRegistry.list.GetCount(), before);
    EXPECT_EQ(GEFindCamera("GAME_CAMERA"), nullptr);
}

TEST_F(GECameraTest, ACameraNodeWithATargetCompanionWatchesADummyOnIt)
{
    ZPX_NODE* node = AddNode(root, zpx_id::CAME, "Cam01", 10, 20, 30);
    float fov = 1.2f;
    ASSERT_EQ(static_cast<ZPXC_DYNAMIC*>(node)->Set_Field_Value(zpx_field::Camera_Fov, &fov), 0);
    AddNode(root, zpx_id::NODE, "Cam01.target", 100, 200, 0);
    GECamera camera("Cam01", scene.get(), false);
    EXPECT_EQ(camera.GetEngineCamera(), node);
    EXPECT_EQ(root->Get_Camera(), node);
    EXPECT_EQ(camera.GetType(), GE_CAMERA_WATCH);
    ASSERT_NE(camera.GetTarget(), nullptr);
    EXPECT_TRUE(camera.GetTarget()->IsKindOf(&GEDummy::s_ClassInfo));
    EXPECT_STREQ(camera.GetTarget()->GetName(), "Cam01.target");
    EXPECT_EQ(GEFindDummy("Cam01.target"), static_cast<GENamedObject*>(camera.GetTarget()));
    EXPECT_VEC_NEAR(Eye(camera), 10.0f, 20.0f, 30.0f, 0.0f);
    EXPECT_EQ(camera.m_fInitialFov, 1.2f);
    EXPECT_EQ(camera.m_fCurrentFov, 1.2f);

    // Without a floor the ground point is the target's position; the eye stays and looks at the target.
    ASSERT_EQ(camera.Handle(), 0);
    EXPECT_VEC_NEAR(Eye(camera), 10.0f, 20.0f, 30.0f, 0.0f);
    ExpectLooksAt(camera, GEVector3(10, 20, 30), GEVector3(100, 200, 0));

    // The camera deletes its dummy, unless the level's release deleted it first.
    const int dummies = GEDummyRegistry.list.GetCount();
    {
        AddNode(root, zpx_id::CAME, "Cam02");
        AddNode(root, zpx_id::NODE, "Cam02.target");
        GECamera second("Cam02", scene.get(), false);
        EXPECT_EQ(GEDummyRegistry.list.GetCount(), dummies + 1);
        delete second.GetTarget();
        EXPECT_EQ(GEDummyRegistry.list.GetCount(), dummies);
    }
    {
        GECamera third("Cam02", scene.get(), false);
        EXPECT_EQ(GEDummyRegistry.list.GetCount(), dummies + 1);
    }
    EXPECT_EQ(GEDummyRegistry.list.GetCount(), dummies);
}

TEST_F(GECameraTest, TheTrailCameraCoversOneSmoothingthOfTheWayWhateverTheFrameTime)
{
    struct Case
    {
        GEVector3 target, facing;
        float smoothing, frameTime;
        GEVector3 start, expected;
    };
    // Ideal point: target - 400 facing + (0, 0, 300).
    const Case cases[] = {
        {{100, 200, 0}, {0, -1, 0}, 1.0f, 0.03f, {0, 0, 0}, {100, 600, 300}},
        {{0, 0, 50}, {1, 0, 0}, 1.0f, 0.12f, {7, 7, 7}, {-400, 0, 350}},
        {{0, 0, 0}, {0, -1, 0}, 7.0f, 0.01f, {0, 0, 0}, {0, 400.0f / 7, 300.0f / 7}},
        {{0, 0, 0}, {0, -1, 0}, 7.0f, 0.12f, {0, 0, 0}, {0, 400.0f / 7, 300.0f / 7}},
        // A divisor of 0 (or below 1) would divide by zero or overshoot: the eye goes to the ideal point.
        {{0, 0, 0}, {0, -1, 0}, 0.0f, 0.03f, {0, 0, 0}, {0, 400, 300}},
        {{0, 0, 0}, {0, -1, 0}, 0.25f, 0.03f, {0, 0, 0}, {0, 400, 300}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "smoothing " << c.smoothing << " t " << c.frameTime);
        GEActor target(false);
        target.m_Position[0] = c.target.x, target.m_Position[1] = c.target.y, target.m_Position[2] = c.target.z;
        target.m_FacingDirection[0] = c.facing.x, target.m_FacingDirection[1] = c.facing.y;
        target.m_FacingDirection[2] = c.facing.z;
        GECamera camera("Trail", scene.get(), false);
        camera.SetType(GE_CAMERA_TRAIL);
        camera.SetTarget(&target);
        camera.SetSmoothing(c.smoothing);
        camera.m_Position[0] = c.start.x, camera.m_Position[1] = c.start.y, camera.m_Position[2] = c.start.z;
        GEFrameTime = c.frameTime;
        ASSERT_EQ(camera.Handle(), 0);
        EXPECT_VEC_NEAR(Eye(camera), c.expected.x, c.expected.y, c.expected.z, 1e-3f);
        EXPECT_VEC_NEAR(GEVector3(camera.m_PrevPosition[0], camera.m_PrevPosition[1], camera.m_PrevPosition[2]),
                        c.start.x, c.start.y, c.start.z, 0.0f);
        ExpectLooksAt(camera, c.expected, GEVector3(c.target.x, c.target.y, c.target.z + 150));
    }
}

TEST_F(GECameraTest, TheWatchCameraSmoothsTheGroundBelowItsTargetAndStays)
{
    AddFloor();
    struct Case
    {
        float frameTime, duration;
        uint8_t reset, followGround;
        float targetX;   // beyond 5000 the probe meets no floor
        float expectedZ; // ground point's height after the frame (previous ground point at 500)
    };
    const Case cases[] = {
        {0.03f, 1.0f, 0, 0, 0, 350.0f},    // f = 0.3
        {0.12f, 1.0f, 0, 1, 0, 0.0f},      // t x 10 above the duration: the contact itself
        {0.03f, 0.3f, 0, 1, 0, 0.0f},      // t x 10 equal to the duration: the contact itself
        {0.03f, 0.0f, 0, 0, 0, 0.0f},      // no duration: the contact itself
        {0.03f, 1.0f, 1, 1, 0, 0.0f},      // a reset frame starts from the contact
        {0.03f, 1.0f, 1, 0, 9000, 100.0f}, // no contact: the target's position
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "t " << c.frameTime << " duration " << c.duration << " reset "
                                        << int(c.reset) << " x " << c.targetX);
        GEActor target(false);
        target.m_Position[0] = c.targetX, target.m_Position[2] = 100;
        GECamera camera("Watch", scene.get(), false);
        camera.SetType(GE_CAMERA_WATCH);
        camera.SetTarget(&target);
        camera.m_Position[0] = 0, camera.m_Position[1] = -1000, camera.m_Position[2] = 600;
        camera.FillDynamicColliders();
        camera.m_GroundPoint.Set(c.targetX, 0, 500);
        camera.m_fDuration = c.duration;
        camera.m_bReset = c.reset;
        camera.m_bFollowGround = c.followGround;
        GEFrameTime = c.frameTime;
        ASSERT_EQ(camera.Handle(), 0);
        EXPECT_NEAR(camera.m_GroundPoint.z, c.expectedZ, 1e-3f);
        EXPECT_FALSE(std::isnan(camera.m_fCurrentFov));
        EXPECT_EQ(camera.m_bReset, 0);
        // The eye does not move; it looks at the ground point raised by 130, or at the target.
        EXPECT_VEC_NEAR(Eye(camera), 0.0f, -1000.0f, 600.0f, 0.0f);
        const GEVector3 look =
            c.followGround ? GEVector3(c.targetX, 0, c.expectedZ + 130) : GEVector3(c.targetX, 0, 100);
        ExpectLooksAt(camera, GEVector3(0, -1000, 600), look);
        camera.ReleaseColliders();
    }
}

TEST_F(GECameraTest, TheOrbitCameraSwingsAroundWallsByTheSmallestEighthOfPi)
{
    AddFloor();
    struct Case
    {
        const char* name;
        void (*build)(GECameraTest&);
        float orbitAngle; // after the first frame
        GEVector3 eye;    // after the first frame (a reset frame: no smoothing)
    };
    const float c8 = 300 * std::cos(kCameraPi / 8), s8 = 300 * std::sin(kCameraPi / 8);
    const Case cases[] = {
        {"open", [](GECameraTest&) {}, 0.0f, {300, 0, 300}},
        // A wall at x = 150 hides the ideal eye; at +pi/8 the view passes beside it (y = 62 there).
        {"wall", [](GECameraTest& t) { t.AddWall("Wall", 150, -50, 50); }, kCameraPi / 8, {c8, s8, 300}},
        // The wall reaches further on +y: +pi/8 is blocked too, -pi/8 clears.
        {"long wall", [](GECameraTest& t) { t.AddWall("Wall", 150, -50, 100); }, -kCameraPi / 8, {c8, -s8, 300}},
        // +pi/8 and -pi/8 are blocked, +pi/4 clears (y = 150 at x = 150 there).
        {"wide wall",
         [](GECameraTest& t) { t.AddWall("Wall", 150, -80, 80); },
         kCameraPi / 4,
         {300 * std::cos(kCameraPi / 4), 300 * std::sin(kCameraPi / 4), 300}},
        // A ceiling at z = 200 blocks every try: the eye is the first contact, in front of it.
        {"ceiling", [](GECameraTest& t) { t.AddCeiling(200); }, 0.0f, {150, 0, 200}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scene = std::make_unique<GEScene>(false);
        root = scene->GetEngineScene();
        AddFloor();
        c.build(*this);
        gCollider.SetCollisionNode(root);
        GEActor target(false);
        target.m_Position[2] = 100;
        GECamera camera("Orbit", scene.get(), false);
        camera.SetType(GE_CAMERA_ORBIT);
        camera.SetTarget(&target);
        camera.SetSmoothing(7.0f);
        camera.m_bReset = 1;
        ASSERT_EQ(camera.Handle(), 0);
        EXPECT_NEAR(camera.m_fOrbitAngle, c.orbitAngle, 1e-5f);
        EXPECT_VEC_NEAR(Eye(camera), c.eye.x, c.eye.y, c.eye.z, 1e-2f);
        EXPECT_VEC_NEAR(camera.m_ChosenPosition, c.eye.x, c.eye.y, c.eye.z, 1e-2f);
        // The reset frame starts from the chosen position: it is the previous eye too.
        EXPECT_VEC_NEAR(GEVector3(camera.m_PrevPosition[0], camera.m_PrevPosition[1], camera.m_PrevPosition[2]),
                        c.eye.x, c.eye.y, c.eye.z, 1e-2f);
        EXPECT_VEC_NEAR(camera.m_GroundPoint, 0.0f, 0.0f, 0.0f, 1e-3f);
        ExpectLooksAt(camera, c.eye, GEVector3(0, 0, 100));

        // The next frame keeps the angle and, with the eye already there, stays put.
        ASSERT_EQ(camera.Handle(), 0);
        EXPECT_NEAR(camera.m_fOrbitAngle, c.orbitAngle, 1e-5f);
        EXPECT_VEC_NEAR(Eye(camera), c.eye.x, c.eye.y, c.eye.z, 1e-2f);
        gCollider.SetCollisionNode(nullptr);
    }
}

TEST_F(GECameraTest, TheOrbitCameraNeverOvershootsOnLongFrames)
{
    AddFloor();
    gCollider.SetCollisionNode(root);
    GEActor target(false);
    target.m_Position[2] = 100;
    GECamera camera("Orbit", scene.get(), false);
    camera.SetType(GE_CAMERA_ORBIT);
    camera.SetTarget(&target);
    camera.m_bFollowGround = 1;
    camera.SetSmoothing(1.0f);
    camera.m_GroundPoint.Set(0, 0, 500);
    camera.m_Position[0] = 300, camera.m_Position[1] = 0, camera.m_Position[2] = 2000;
    // The longest frame: t x 50 / smoothing = 6 and t x 10 / smoothing = 1.2 both exceed the whole way.
    GEFrameTime = 0.12f;
    for (int frame = 0; frame < 5; ++frame)
    {
        SCOPED_TRACE(frame);
        ASSERT_EQ(camera.Handle(), 0);
        EXPECT_VEC_NEAR(camera.m_GroundPoint, 0.0f, 0.0f, 0.0f, 1e-3f);
        // Ideal eye: offset from the ground point (follow ground).
        EXPECT_VEC_NEAR(Eye(camera), 300.0f, 0.0f, 200.0f, 1e-3f);
        ExpectLooksAt(camera, GEVector3(300, 0, 200), GEVector3(0, 0, 130));
    }

    // A short frame covers t x 10 / smoothing of the way to the ideal eye.
    GEFrameTime = 0.03f;
    camera.SetSmoothing(7.0f);
    camera.m_Position[2] = 900;
    ASSERT_EQ(camera.Handle(), 0);
    EXPECT_NEAR(camera.m_Position[2], 900 + (200 - 900) * (0.3f / 7), 1e-3f);
}

TEST_F(GECameraTest, TransitionsApproachTheirTargetsAndNeverDivideByZero)
{
    GEActor target(false);
    target.m_Position[0] = 50, target.m_Position[1] = 60, target.m_Position[2] = 70;
    for (int32_t type : {GE_CAMERA_TRANSITION, GE_CAMERA_TRANSITION_B})
    {
        SCOPED_TRACE(type);
        GECamera camera("Move", scene.get(), false);
        camera.SetType(type);
        camera.SetTarget(&target);
        camera.m_Position[0] = 1, camera.m_Position[1] = 2, camera.m_Position[2] = 3;

        // The reset frame copies the eye and the target's position into both ends; without moving, the
        // node stays where the game put it and only the angles follow it.
        ZPX_MATRIX placed;
        placed.Set_Euler(0.3f, 1.1f, -0.4f);
        placed.Set_Translation(ZPX_VECTOR(5, 5, 5));
        ASSERT_EQ(camera.GetEngineCamera()->Set_Local_Matrix(&placed), 0);
        camera.m_fTargetFov = 0.5f;
        camera.m_bReset = 1;
        ASSERT_EQ(camera.Handle(), 0);
        EXPECT_EQ(camera.m_bReset, 0);
        EXPECT_EQ(camera.m_fCurrentFov, 0.5f);
        EXPECT_VEC_NEAR(camera.m_CurrentEye, 1.0f, 2.0f, 3.0f, 0.0f);
        EXPECT_VEC_NEAR(camera.m_TargetEye, 1.0f, 2.0f, 3.0f, 0.0f);
        EXPECT_VEC_NEAR(camera.m_TargetLook, 50.0f, 60.0f, 70.0f, 0.0f);
        EXPECT_NEAR(camera.m_Angles[0], 0.3f, 1e-5f);
        EXPECT_NEAR(camera.m_Angles[1], 1.1f, 1e-5f);
        EXPECT_NEAR(camera.m_Angles[2], -0.4f, 1e-5f);
        EXPECT_EQ(camera.GetEngineCamera()->Get_Local_Matrix()->m[12], 5.0f);

        // Moving: each frame covers t / duration of the way left.
        camera.m_bMoving = 1;
        camera.m_TargetEye.Set(101, 2, 3);
        camera.m_TargetLook.Set(50, 160, 70);
        camera.m_fTargetFov = 1.0f;
        camera.m_fDuration = 0.5f;
        GEFrameTime = 0.1f;
        ASSERT_EQ(camera.Handle(), 0);
        EXPECT_NEAR(camera.m_CurrentEye.x, 21.0f, 1e-4f);
        EXPECT_NEAR(camera.m_CurrentLook.y, 80.0f, 1e-4f);
        EXPECT_NEAR(camera.m_fCurrentFov, 0.6f, 1e-6f);
        EXPECT_FLOAT_EQ(
            *static_cast<float*>(
                static_cast<ZPXC_DYNAMIC*>(camera.GetEngineCamera())->Get_Field_Value(zpx_field::Camera_Fov)),
            camera.m_fCurrentFov);
        ExpectLooksAt(camera, camera.m_CurrentEye, camera.m_CurrentLook);

        // A duration of 0, or one shorter than the frame, arrives at once instead of dividing by zero or
        // overshooting.
        for (float duration : {0.0f, 0.05f})
        {
            camera.m_fDuration = duration;
            camera.m_CurrentEye.Set(0, 0, 0);
            ASSERT_EQ(camera.Handle(), 0);
            EXPECT_VEC_NEAR(camera.m_CurrentEye, 101.0f, 2.0f, 3.0f, 0.0f);
            EXPECT_VEC_NEAR(camera.m_CurrentLook, 50.0f, 160.0f, 70.0f, 0.0f);
            EXPECT_EQ(camera.m_fCurrentFov, 1.0f);
        }
        GEFrameTime = 0.03f;
    }
}

TEST_F(GECameraTest, UnsupportedAndUnknownTypes)
{
    GECamera camera("Odd", scene.get(), false);
    const ZPX_MATRIX placed = *camera.GetEngineCamera()->Get_Local_Matrix();
    camera.SetType(GE_CAMERA_UNSUPPORTED);
    camera.m_Position[2] = 999;
    EXPECT_EQ(camera.Handle(), GE_NOT_IMPLEMENTED);
    EXPECT_EQ(camera.GetEngineCamera()->Get_Local_Matrix()->m[14], placed.m[14]);
    GEVector3 ideal;
    camera.GetIdealPosition(&ideal, 0.0f);
    EXPECT_EQ(ideal.z, 999.0f);

    camera.SetType(9);
    EXPECT_EQ(camera.Handle(), 0);
    EXPECT_EQ(camera.GetEngineCamera()->Get_Local_Matrix()->m[14], placed.m[14]);
    camera.GetIdealPosition(&ideal, 0.0f);
    EXPECT_VEC_NEAR(ideal, 0.0f, 0.0f, 0.0f, 0.0f);

    // Following types without a target stay where they are.
    for (int32_t type : {GE_CAMERA_TRAIL, GE_CAMERA_WATCH, GE_CAMERA_ORBIT})
    {
        camera.SetType(type);
        EXPECT_EQ(camera.Handle(), 0);
        EXPECT_EQ(camera.m_Position[2], 999.0f);
    }
    EXPECT_EQ(camera.Load("camera.cam", scene.get(), 0), GE_NOT_IMPLEMENTED);
}

TEST_F(GECameraTest, TheFrameStepHandlesTheCurrentCameraOfEveryRegisteredScene)
{
    GEScene registered(true);
    GECamera camera("Current", &registered, false);
    ASSERT_EQ(registered.SetCurrentCamera(&camera, camera.GetEngineCamera()), 0);
    camera.m_Position[0] = 77;
    EXPECT_EQ(GEHandleCameras(), 0);
    EXPECT_EQ(camera.GetEngineCamera()->Get_Local_Matrix()->m[12], 77.0f);
    camera.SetType(GE_CAMERA_UNSUPPORTED);
    EXPECT_EQ(GEHandleCameras(), GE_NOT_IMPLEMENTED);
    {
        GECamera gone("Gone", &registered, false);
        ASSERT_EQ(registered.SetCurrentCamera(&gone, gone.GetEngineCamera()), 0);
    }
    // A deleted camera is no longer the scene's.
    EXPECT_EQ(registered.GetCurrentCamera(), nullptr);
    EXPECT_EQ(GEHandleCameras(), 0);
}

namespace
{
/// The actor's restore asks for the lighting to be worked out again (last colour (-1, -1, -1, 1)): a camera
/// saved in that state saves the same bytes after a restore.
void ForgetLighting(GECamera& camera)
{
    const float unknown[4] = {-1.0f, -1.0f, -1.0f, 1.0f};
    std::memcpy(camera.m_LastColor, unknown, sizeof(unknown));
}

/// Reads and restores; the load's code, or the restore's.
int LoadAndRestore(GECamera& camera, const std::string& path)
{
    GEMultiList records;
    GESaveRecordCounter = 0;
    GEFile file;
    EXPECT_EQ(file.Open(path.c_str(), 0), 1);
    int result = camera.LoadContext(records, file);
    if (result == 0)
    {
        GERewindList(records);
        result = camera.RestoreContext(records);
    }
    FreeRecords(records);
    return result;
}

/// Bytes of the actor's own part of a save of a camera named "SaveCam" (entity with the name, animable,
/// actor without top node).
constexpr size_t kActorPart = 40 + 8 + 20 + 424;
} // namespace

TEST_F(GECameraTest, TheSaveRecordHoldsEachFieldAtItsOffset)
{
    GECameraSave record;
    record.m_Id = 7;
    record.m_bFollowGround = 1;
    record.m_GroundPoint[0] = 1.5f;
    record.m_PrevGroundPoint[1] = 2.5f;
    record.m_ChosenPosition[2] = 3.5f;
    record.m_fSmoothing = 7.0f;
    record.m_Offset[0] = 300.0f;
    record.m_fOrbitAngle = 0.25f;
    record.m_bReset = 1;
    record.m_bMoving = 1;
    record.m_fDuration = 2.0f;
    record.m_CurrentEye[0] = 4.0f;
    record.m_TargetEye[1] = 5.0f;
    record.m_CurrentLook[2] = 6.0f;
    record.m_TargetLook[0] = 8.0f;
    record.m_fBlendOutDuration = 9.0f;
    record.m_fTargetFov = 0.5f;
    record.m_fInitialFov = 0.75f;
    record.m_fCurrentFov = 0.625f;
    uint8_t bytes[GECameraSave::kFixedSize];
    std::memset(bytes, 0xee, sizeof(bytes));
    record.WriteFixed(bytes);
    const struct
    {
        size_t offset;
        float value;
    } floats[] = {{12, 1.5f},  {28, 2.5f},  {44, 3.5f},  {48, 7.0f},   {52, 300.0f},
                  {64, 0.25f}, {72, 2.0f},  {76, 4.0f},  {92, 5.0f},   {108, 6.0f},
                  {112, 8.0f}, {124, 9.0f}, {128, 0.5f}, {132, 0.75f}, {136, 0.625f}};
    for (const auto& f : floats)
        EXPECT_EQ(GEGetFloat(bytes + f.offset), f.value) << f.offset;
    EXPECT_EQ(GEGetInt32(bytes), 7);
    EXPECT_EQ(GEGetInt32(bytes + 4), 0);
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[9] | bytes[10] | bytes[11], 0);
    EXPECT_EQ(bytes[68], 1);
    EXPECT_EQ(bytes[69], 1);
    EXPECT_EQ(bytes[70] | bytes[71], 0);

    GECameraSave back;
    back.ReadFixed(bytes);
    uint8_t again[GECameraSave::kFixedSize];
    back.WriteFixed(again);
    EXPECT_EQ(std::memcmp(bytes, again, sizeof(bytes)), 0);
}

TEST_F(GECameraTest, SaveAndRestoreRoundTripByteForByte)
{
    test::TempFolder folder;
    GEDummy target(true);
    ASSERT_EQ(target.SetName("Hero"), 0);
    GECamera camera("SaveCam", scene.get(), false);
    camera.SetType(GE_CAMERA_ORBIT);
    camera.SetTarget(&target);
    camera.m_bFollowGround = 1;
    camera.m_GroundPoint.Set(1, 2, 3);
    camera.m_PrevGroundPoint.Set(4, 5, 6);
    camera.m_ChosenPosition.Set(7, 8, 9);
    camera.SetSmoothing(7.0f);
    camera.m_Offset.Set(250, 10, 180);
    camera.m_fOrbitAngle = kCameraPi / 8;
    camera.m_bMoving = 1;
    camera.m_fDuration = 1.5f;
    camera.m_CurrentEye.Set(10, 11, 12);
    camera.m_TargetEye.Set(13, 14, 15);
    camera.m_CurrentLook.Set(16, 17, 18);
    camera.m_TargetLook.Set(19, 20, 21);
    camera.m_fBlendOutDuration = 2.5f;
    camera.m_fTargetFov = 0.6f;
    camera.m_fCurrentFov = 0.7f;
    camera.m_Position[2] = 444;
    ForgetLighting(camera);

    const std::string first = folder / "camera.sav", second = folder / "again.sav";
    const std::vector<char> bytes = Save(camera, first);
    ASSERT_EQ(bytes.size(), kActorPart + 140 + 4 + 5);
    EXPECT_EQ(GEGetInt32(reinterpret_cast<const uint8_t*>(bytes.data()) + kActorPart + 140), 5);
    EXPECT_EQ(std::string(bytes.data() + kActorPart + 144), "Hero");

    // The restore keeps the entity's name while the level stays loaded: the same name, for the same bytes.
    GECamera other("SaveCam", scene.get(), false);
    ASSERT_EQ(LoadAndRestore(other, first), 0);
    EXPECT_EQ(other.GetTarget(), &target);
    EXPECT_EQ(other.GetType(), GE_CAMERA_FREE); // the type is not saved
    EXPECT_EQ(other.m_Position[2], 444.0f);
    EXPECT_EQ(other.m_fOrbitAngle, kCameraPi / 8);
    EXPECT_VEC_NEAR(other.m_TargetLook, 19.0f, 20.0f, 21.0f, 0.0f);
    other.SetType(GE_CAMERA_ORBIT);
    EXPECT_EQ(Save(other, second), bytes);

    // No target: a name of length 0, restored as none.
    GECamera loose("Free", scene.get(), false);
    ForgetLighting(loose);
    const std::vector<char> untargeted = Save(loose, first);
    ASSERT_EQ(untargeted.size(), kActorPart - 3 + 144); // "Free" is three bytes shorter than "SaveCam"
    EXPECT_EQ(GEGetInt32(reinterpret_cast<const uint8_t*>(untargeted.data()) + untargeted.size() - 4), 0);
    GECamera again("Free", scene.get(), false);
    again.SetTarget(&target);
    EXPECT_EQ(LoadAndRestore(again, first), 0);
    EXPECT_EQ(again.GetTarget(), nullptr);
    EXPECT_EQ(Save(again, second), untargeted);
}

TEST_F(GECameraTest, DamagedRecordsAreRefusedAndLeaveTheCameraAsItWas)
{
    test::TempFolder folder;
    GEDummy target(true);
    ASSERT_EQ(target.SetName("Hero"), 0);
    GECamera camera("SaveCam", scene.get(), false);
    camera.SetTarget(&target);
    camera.m_fOrbitAngle = 1.0f;
    const std::string path = folder / "camera.sav";
    const std::vector<char> bytes = Save(camera, path);

    GECamera other("Other", scene.get(), false);
    other.m_fOrbitAngle = 2.0f;
    struct Case
    {
        const char* name;
        std::vector<char> file;
        int expected;
    };
    std::vector<char> shortName = bytes;
    shortName.resize(shortName.size() - 2);
    std::vector<char> hugeName = bytes;
    GEPutInt32(reinterpret_cast<uint8_t*>(hugeName.data()) + kActorPart + 140, 1 << 30);
    std::vector<char> negativeName = bytes;
    GEPutInt32(reinterpret_cast<uint8_t*>(negativeName.data()) + kActorPart + 140, -5);
    std::vector<char> unknownTarget = bytes;
    unknownTarget[kActorPart + 144] = 'Z'; // "Zero": no such entity
    const Case cases[] = {
        {"record cut short", std::vector<char>(bytes.begin(), bytes.begin() + kActorPart + 70), 1},
        {"no name length", std::vector<char>(bytes.begin(), bytes.begin() + kActorPart + 142), 1},
        {"name cut short", shortName, 1},
        {"name longer than the file", hugeName, 1},
        {"negative name length", negativeName, 1},
        {"target not found", unknownTarget, GE_PATH_ENTITY_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteAll(path, c.file);
        EXPECT_EQ(LoadAndRestore(other, path), c.expected);
        EXPECT_EQ(other.m_fOrbitAngle, 2.0f);
        EXPECT_EQ(other.GetTarget(), nullptr);
    }

    // A name that belongs to an entity that is not an actor is no target either.
    GEEntity plain(true);
    ASSERT_EQ(plain.SetName("Zero"), 0);
    WriteAll(path, unknownTarget);
    EXPECT_EQ(LoadAndRestore(other, path), GE_PATH_ENTITY_NOT_FOUND);
    EXPECT_EQ(other.GetTarget(), nullptr);
}
