// Animations: a small hierarchy posed, blended and applied by a multi-animation built in code; end modes;
// animation files found by root name; clones; the track chunk saved, loaded and refused when damaged.
#include "engine-core/CoreTestSupport.h"
#include "engine-core/scene/SceneFixture.h"
#include "platform/temp_folder.h"
#include "zpx/anim.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

using namespace scene_test;

namespace
{
constexpr float kAnimationPi = 3.14159265f;

void Expect_Matrix(const ZPX_MATRIX& actual, const ZPX_MATRIX& expected, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-4f) << what << " element " << i;
}

ZPX_MATRIX Anim_Translation(float x, float y, float z)
{
    ZPX_MATRIX m;
    m.Set_Translation(ZPX_VECTOR(x, y, z));
    return m;
}

ZPX_MATRIX Rotation_Z(float angle, float x = 0, float y = 0, float z = 0)
{
    ZPX_MATRIX m;
    m.Set_Rotation_Z(angle);
    m.Set_Translation(ZPX_VECTOR(x, y, z));
    return m;
}

void Quaternion_Z(float angle, float* q)
{
    q[0] = q[1] = 0.0f;
    q[2] = std::sin(angle / 2);
    q[3] = std::cos(angle / 2);
}

// "Root" with the child "Arm", which has the child "Hand" (at rest one unit along x from its parent).
struct Hierarchy
{
    Hierarchy()
    {
        Root = Make<ZPX_NODE>(zpx_id::NODE, "Root");
        Arm = Make<ZPX_NODE>(zpx_id::NODE, "Arm");
        Hand = Make<ZPX_NODE>(zpx_id::NODE, "Hand");
        Arm->Set_Parent(Root);
        Hand->Set_Parent(Arm);
        ZPX_MATRIX rest = Anim_Translation(1, 0, 0);
        Hand->Set_Local_Matrix(&rest);
    }
    ~Hierarchy()
    {
        Hand->Release();
        Arm->Release();
        Root->Release();
    }
    ZPX_NODE* Root;
    ZPX_NODE* Arm;
    ZPX_NODE* Hand;
};

// Frames 0 to 10: the root moves from (0, 0, 0) to (10, 0, 0); the arm turns from 0 to 90 degrees about z.
ZPX_NODE_ANIMATION* Walk_Animation()
{
    auto* a = Make<ZPX_NODE_ANIMATION>(zpx_id::HANM, "walk");
    EXPECT_EQ(a->Set_Range(0, 10), 0);
    int root = a->Add_Track("Root");
    int arm = a->Add_Track("Arm");
    float p0[3] = {0, 0, 0}, p1[3] = {10, 0, 0};
    EXPECT_EQ(a->Add_Key(root, ZPX_TRACK_POSITION, 0, p0), 0);
    EXPECT_EQ(a->Add_Key(root, ZPX_TRACK_POSITION, 10, p1), 0);
    float q0[4], q1[4];
    Quaternion_Z(0, q0);
    Quaternion_Z(kAnimationPi / 2, q1);
    EXPECT_EQ(a->Add_Key(arm, ZPX_TRACK_ROTATION, 0, q0), 0);
    EXPECT_EQ(a->Add_Key(arm, ZPX_TRACK_ROTATION, 10, q1), 0);
    return a;
}

// Frames 0 to 4: the root stands at (0, 0, 4).
ZPX_NODE_ANIMATION* Stand()
{
    auto* a = Make<ZPX_NODE_ANIMATION>(zpx_id::HANM, "stand");
    EXPECT_EQ(a->Set_Range(0, 4), 0);
    int root = a->Add_Track("Root");
    float p[3] = {0, 0, 4};
    EXPECT_EQ(a->Add_Key(root, ZPX_TRACK_POSITION, 0, p), 0);
    return a;
}

using core_test::File_Bytes;
} // namespace

TEST(Animation, PosesAndBlendsASmallHierarchyToTheExpectedMatrices)
{
    Hierarchy h;
    auto* multi = Make<ZPX_MULTI_ANIMATION>(zpx_id::MANI);
    ZPX_NODE_ANIMATION* walk = Walk_Animation();
    ZPX_NODE_ANIMATION* stand = Stand();
    EXPECT_EQ(multi->Pose(0, 0, 0, 0), ZPX_ERROR_NOT_FOUND); // nothing to pose yet
    ASSERT_EQ(multi->Add_Animation(walk), 0);
    EXPECT_EQ(multi->Pose(0, 0, 0, 0), ZPX_ERROR_FAILED); // no hierarchy
    ASSERT_EQ(multi->Init_Node_Hierarchy(h.Root), 0);
    ASSERT_EQ(multi->Add_Animation(stand), 0);
    EXPECT_EQ(multi->Animation_Count(), 2);
    EXPECT_EQ(multi->Node_Count(), 3);
    EXPECT_EQ(multi->Get_Animation(1), stand);

    // Half way: root at (5, 0, 0), arm turned 45 degrees, the hand keeps its rest matrix.
    ASSERT_EQ(multi->Pose(0, 5, 0, 0), 0);
    ASSERT_EQ(multi->Apply(), 0);
    Expect_Matrix(*h.Root->Get_Local_Matrix(), Anim_Translation(5, 0, 0), "root at frame 5");
    Expect_Matrix(*h.Arm->Get_Local_Matrix(), Rotation_Z(kAnimationPi / 4), "arm at frame 5");
    Expect_Matrix(*h.Hand->Get_Local_Matrix(), Anim_Translation(1, 0, 0), "hand at rest");
    ZPX_VECTOR hand = h.Hand->Get_World_Position();
    EXPECT_NEAR(hand.x, 5 + std::cos(kAnimationPi / 4), 1e-4f);
    EXPECT_NEAR(hand.y, std::sin(kAnimationPi / 4), 1e-4f);

    // Blend: a quarter of the way from walk at frame 10 to stand. The arm has no track in "stand", so it
    // blends towards its rest matrix.
    ASSERT_EQ(multi->Blend(0, 10, 1, 0, 0.25f, 0, 0), 0);
    ASSERT_EQ(multi->Apply(), 0);
    Expect_Matrix(*h.Root->Get_Local_Matrix(), Anim_Translation(7.5f, 0, 1), "blended root");
    Expect_Matrix(*h.Arm->Get_Local_Matrix(), Rotation_Z(kAnimationPi / 2 * 0.75f), "blended arm");
    // Factor 0 is the first pose, 1 the second.
    ASSERT_EQ(multi->Blend(0, 10, 1, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(multi->Apply(), 0);
    Expect_Matrix(*h.Root->Get_Local_Matrix(), Anim_Translation(0, 0, 4), "factor 1");
    EXPECT_EQ(multi->Blend(0, 0, 2, 0, 0.5f, 0, 0), ZPX_ERROR_NOT_FOUND);

    multi->Release();
    walk->Release();
    stand->Release();
}

// A character's animations name his top node without keying it: the game places him there every frame, and
// posing him must not put him back at the origin. A node no animation keys (a hand the program moves) keeps
// its matrix too; the keyed arm is posed.
TEST(Animation, NodesNoAnimationKeysKeepTheMatricesTheyWereGiven)
{
    Hierarchy h;
    auto* multi = Make<ZPX_MULTI_ANIMATION>(zpx_id::MANI);
    auto* swing = Make<ZPX_NODE_ANIMATION>(zpx_id::HANM, "swing");
    ASSERT_EQ(swing->Set_Range(0, 10), 0);
    ASSERT_EQ(swing->Add_Track("Root"), 0); // the root's track, without keys
    const int arm = swing->Add_Track("Arm");
    float q0[4], q1[4];
    Quaternion_Z(0, q0);
    Quaternion_Z(kAnimationPi / 2, q1);
    ASSERT_EQ(swing->Add_Key(arm, ZPX_TRACK_ROTATION, 0, q0), 0);
    ASSERT_EQ(swing->Add_Key(arm, ZPX_TRACK_ROTATION, 10, q1), 0);
    ASSERT_EQ(multi->Add_Animation(swing), 0);
    ASSERT_EQ(multi->Init_Node_Hierarchy(h.Root), 0);

    const ZPX_MATRIX placed = Anim_Translation(250, 40, 0);
    const ZPX_MATRIX held = Anim_Translation(3, 0, 1);
    for (float frame : {0.0f, 5.0f, 10.0f})
    {
        ASSERT_EQ(h.Root->Set_Local_Matrix(&placed), 0);
        ASSERT_EQ(h.Hand->Set_Local_Matrix(&held), 0);
        ASSERT_EQ(multi->Pose(0, frame, 0, 0), 0);
        ASSERT_EQ(multi->Apply(), 0);
        Expect_Matrix(*h.Root->Get_Local_Matrix(), placed, "the placed root");
        Expect_Matrix(*h.Hand->Get_Local_Matrix(), held, "the hand the program holds");
        Expect_Matrix(*h.Arm->Get_Local_Matrix(), Rotation_Z(kAnimationPi / 2 * frame / 10), "the arm");
    }
    EXPECT_NEAR(h.Hand->Get_World_Position().x, 250 + 3 * std::cos(kAnimationPi / 2), 1e-3f);
    multi->Release();
    swing->Release();
}

TEST(Animation, AHierarchyWithoutTheAnimatedNodesIsRefused)
{
    Hierarchy h;
    auto* multi = Make<ZPX_MULTI_ANIMATION>(zpx_id::MANI);
    ZPX_NODE_ANIMATION* walk = Walk_Animation();
    ASSERT_EQ(multi->Add_Animation(walk), 0);
    // Bound to the arm alone, "Root" is missing.
    EXPECT_EQ(multi->Init_Node_Hierarchy(h.Arm), ZPX_ERROR_NOT_FOUND);
    EXPECT_EQ(multi->Node_Count(), 0);
    EXPECT_EQ(multi->Init_Node_Hierarchy(nullptr), ZPX_ERROR_FAILED);
    // Bound to the arm with another animation only, adding walk is refused and nothing is added.
    auto* other = Make<ZPX_MULTI_ANIMATION>(zpx_id::MANI);
    ASSERT_EQ(other->Init_Node_Hierarchy(h.Arm), 0);
    EXPECT_EQ(other->Add_Animation(walk), ZPX_ERROR_NOT_FOUND);
    EXPECT_EQ(other->Animation_Count(), 0);
    EXPECT_EQ(other->Add_Animation(h.Root), ZPX_ERROR_FAILED); // not an animation
    other->Release();
    multi->Release();
    walk->Release();
}

TEST(Animation, EndModesMapTimesOutsideTheRange)
{
    ZPX_NODE_ANIMATION* a = Walk_Animation(); // frames 0 to 10
    struct Case
    {
        int before, after;
        float time, mapped;
    } cases[] = {
        {ZPX_END_CLAMP, ZPX_END_CLAMP, 13, 10},    {ZPX_END_CLAMP, ZPX_END_CLAMP, -2, 0},
        {ZPX_END_CLAMP, ZPX_END_LOOP, 13, 3},      {ZPX_END_LOOP, ZPX_END_CLAMP, -2, 8},
        {ZPX_END_CLAMP, ZPX_END_PING_PONG, 13, 7}, {ZPX_END_PING_PONG, ZPX_END_CLAMP, -2, 2},
        {ZPX_END_CLAMP, ZPX_END_PING_PONG, 23, 3}, {ZPX_END_LOOP, ZPX_END_LOOP, 6, 6},
        {ZPX_END_LOOP, ZPX_END_LOOP, NAN, 0},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(a->Set_End_Mode(ZPX_END_BEFORE, c.before), 0);
        ASSERT_EQ(a->Set_End_Mode(ZPX_END_AFTER, c.after), 0);
        EXPECT_NEAR(a->Map_Time(c.time), c.mapped, 1e-5f) << c.before << "/" << c.after << " at " << c.time;
    }
    EXPECT_EQ(a->Get_End_Mode(ZPX_END_AFTER), ZPX_END_LOOP);
    EXPECT_NE(a->Set_End_Mode(0, ZPX_END_LOOP), 0);
    EXPECT_NE(a->Set_End_Mode(ZPX_END_AFTER, 3), 0);
    EXPECT_EQ(*static_cast<float*>(a->Get_Field_Value(zpx_field::Anim_Fps)), 25.0f);
    float first = -1, last = -1;
    a->Get_Range(&first, &last);
    EXPECT_EQ(first, 0.0f);
    EXPECT_EQ(last, 10.0f);
    EXPECT_NE(a->Set_Range(5, 1), 0);
    a->Release();
}

TEST(Animation, AFileAnswersTheAnimationOfARootNameAndClonesShareAnimations)
{
    auto* file = Make<ZPX_ANIMATION_FILE>(zpx_id::ANFL);
    ZPX_NODE_ANIMATION* walk = Walk_Animation();
    ASSERT_EQ(file->Add_Animation(walk), 0);
    EXPECT_EQ(file->Find_Animation("ROOT"), walk);
    EXPECT_EQ(file->Find_Animation("Arm"), nullptr); // only the first track is the root
    EXPECT_EQ(file->Find_Animation(nullptr), nullptr);

    Hierarchy h, other;
    auto* multi = Make<ZPX_MULTI_ANIMATION>(zpx_id::MANI);
    ASSERT_EQ(multi->Add_Animation(walk), 0);
    ASSERT_EQ(multi->Init_Node_Hierarchy(h.Root), 0);
    ZPX_REFERENCE* object = Kernel()->Clone(multi);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Class(zpx_id::MANI));
    auto* clone = static_cast<ZPX_MULTI_ANIMATION*>(object);
    EXPECT_EQ(clone->Get_Animation(0), walk);
    EXPECT_EQ(clone->Node_Count(), 0);
    ASSERT_EQ(clone->Init_Node_Hierarchy(other.Root), 0);
    ASSERT_EQ(clone->Pose(0, 10, 0, 0), 0);
    ASSERT_EQ(clone->Apply(), 0);
    Expect_Matrix(*other.Root->Get_Local_Matrix(), Anim_Translation(10, 0, 0), "clone's hierarchy");
    Expect_Matrix(*h.Root->Get_Local_Matrix(), ZPX_MATRIX(), "the first hierarchy is left alone");
    clone->Release();
    multi->Release();
    file->Release();
    walk->Release();
}

TEST(Animation, SavedAnimationsLoadBackAndSaveToTheSameBytes)
{
    test::TempFolder folder;
    auto* file = Make<ZPX_ANIMATION_FILE>(zpx_id::ANFL, "clips");
    ZPX_NODE_ANIMATION* walk = Walk_Animation();
    ZPX_NODE_ANIMATION* stand = Stand();
    EXPECT_EQ(walk->Set_End_Mode(ZPX_END_AFTER, ZPX_END_LOOP), 0);
    float fps = 30.0f;
    walk->Set_Field_Value(zpx_field::Anim_Fps, &fps);
    float scale[3] = {2, 2, 2};
    EXPECT_EQ(walk->Add_Key(1, ZPX_TRACK_SCALE, 3, scale), 0);
    EXPECT_EQ(file->Add_Animation(walk), 0);
    EXPECT_EQ(file->Add_Animation(stand), 0);
    std::string first = folder / "clips.qsa", second = folder / "again.qsa";
    ASSERT_EQ(Kernel()->Save_Object(file, first.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(first.c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Class(zpx_id::ANFL));
    auto* loaded = static_cast<ZPX_ANIMATION_FILE*>(object);
    ASSERT_EQ(loaded->Animation_Count(), 2);
    ZPX_NODE_ANIMATION* back = loaded->Get_Animation(0);
    EXPECT_STREQ(back->Get_Name(), "walk");
    EXPECT_EQ(back->Get_Fps(), 30.0f);
    EXPECT_EQ(back->Get_End_Mode(ZPX_END_AFTER), ZPX_END_LOOP);
    ASSERT_EQ(back->Track_Count(), 2);
    EXPECT_STREQ(back->Get_Track_Name(1), "Arm");
    for (int track = 0; track < 2; ++track)
        for (int kind = 0; kind < ZPX_TRACK_KINDS; ++kind)
        {
            ASSERT_EQ(back->Key_Count(track, kind), walk->Key_Count(track, kind));
            for (int k = 0; k < walk->Key_Count(track, kind); ++k)
                EXPECT_EQ(
                    std::memcmp(back->Get_Key(track, kind, k), walk->Get_Key(track, kind, k), sizeof(ZPX_ANIM_KEY)), 0);
        }
    ASSERT_EQ(Kernel()->Save_Object(loaded, second.c_str()), 0);
    EXPECT_TRUE(File_Bytes(first) == File_Bytes(second));

    // A damaged track chunk (a key count larger than the chunk) is refused: the file does not load.
    std::vector<char> bytes = File_Bytes(first);
    std::string tag = "ntrk";
    auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(at, bytes.end());
    size_t offset = size_t(at - bytes.begin()) + 8 + 4 + 4 + 4 + 4; // header, version, count, name length
    offset += 4;                                                    // "Root"
    bytes[offset + 3] = 0x7f;                                       // position key count
    std::string damaged = folder / "damaged.qsa";
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    ZPX_REFERENCE* refused = Kernel()->Load_Object(damaged.c_str(), 0);
    if (refused != nullptr)
    {
        refused->Add_Ref();
        ASSERT_TRUE(refused->Is_Class(zpx_id::ANFL));
        auto* partial = static_cast<ZPX_ANIMATION_FILE*>(refused);
        EXPECT_EQ(partial->Animation_Count(), 0) << "a damaged animation must not be read";
        refused->Release();
    }

    loaded->Release();
    file->Release();
    walk->Release();
    stand->Release();
}

// A scene's clock ('ATIM') keeps its time and range through a saved scene, also a range that runs backwards.
TEST(Animation, ASceneClockKeepsItsTimeAndRangeThroughAFile)
{
    test::TempFolder folder;
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "clocked");
    auto* clock = Make<ZPX_ANIMATION>(zpx_id::ATIM, "clock");
    clock->Set_Time(12.5f);
    ASSERT_EQ(clock->Set_Range(40.0f, 3.0f), 0);
    ASSERT_EQ(scene->Set_Animation(clock), 0);
    const std::string path = folder / "clock.qs3";
    ASSERT_EQ(Kernel()->Save_Object(scene, path.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Class(zpx_id::SCEN));
    ZPX_REFERENCE* back = static_cast<ZPX_SCENE*>(object)->Get_Animation();
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->Is_Class(zpx_id::ATIM));
    auto* loaded = static_cast<ZPX_ANIMATION*>(back);
    EXPECT_EQ(loaded->Get_Time(), 12.5f);
    float first = 0.0f, last = 0.0f;
    loaded->Get_Range(&first, &last);
    EXPECT_EQ(first, 40.0f);
    EXPECT_EQ(last, 3.0f);
    object->Release();
    clock->Release();
    scene->Release();
}
