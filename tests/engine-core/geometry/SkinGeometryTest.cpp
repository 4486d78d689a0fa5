// Skinned primitives ('SKIM'), skinned mesh nodes ('MESK') and progressive skin mesh nodes ('PMSK'): their
// segments, bone records and bone nodes through scene files and clones, and the damage their readers refuse.
#include "engine-core/OneChunkStorage.h"
#include "engine-core/scene/SceneFixture.h"
#include "platform/temp_folder.h"
#include "zpx/skin.h"

#include <cstring>

using namespace scene_test;

namespace
{
// Builds skins by hand, sends them through a scene file and a clone, and feeds damaged chunks and
// ranges to the same classes to see them refused. Make_Skin supplies one known primitive with two
// segments and two bone records, and Skin_Chunk turns words into chunk bytes. Load_Skin_Chunk
// passes those bytes straight to the object's Load_Chunk, so a damage case needs no scene file;
// its storage lives only for that call.
int Load_Skin_Chunk(ZPX_REFERENCE* object, ZPX_ID id, const std::vector<uint8_t>& data)
{
    One_Chunk storage(data);
    return object->Load_Chunk(id, &storage);
}

// A data chunk: version 1, 0, then the words.
std::vector<uint8_t> Skin_Chunk(std::initializer_list<uint32_t> words, size_t cut = 0)
{
    std::vector<uint8_t> bytes = {1, 0, 0, 0};
    // Words go out lowest byte first whatever the host's byte order: 0x7fffffff becomes ff ff ff
    // 7f.
    for (uint32_t word : words)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(uint8_t(word >> (8 * k)));
    // The cut comes off the end and must not exceed the bytes built, or the unsigned subtraction
    // wraps. Skin_Chunk({1}, 2) builds 8 bytes and keeps 6: the header and half of the count.
    bytes.resize(bytes.size() - cut);
    return bytes;
}

// The caller owns the reference returned here and has to release it. Tests rely on the exact
// numbers: six vertices, two segments, two bone records.
ZPX_SKINNED_PRIMITIVE* Make_Skin()
{
    auto* skin = Make<ZPX_SKINNED_PRIMITIVE>(zpx_id::SKIM);
    EXPECT_EQ(skin->Set_Vertex_Components(0x22, 6), 0);
    for (int i = 0; i < 6; ++i)
        skin->Get_Vertex_Data()->Positions[i] = ZPX_VECTOR(float(i), 0, 0, 1);
    // The last two numbers are first vertex and vertex count. 0 + 4 and 4 + 2 cover the six
    // vertices without gap or overlap, so changing the vertex count above means changing these
    // too.
    ZPX_SKIN_SEGMENT segments[2] = {{ZPX_SPHERE({1, 0, 0, 1}, 1.5f), 0, 4}, {ZPX_SPHERE({4.5f, 0, 0, 1}, 0.5f), 4, 2}};
    EXPECT_EQ(skin->Set_Segments(segments, 2), 0);
    // Five data words, then first and count. The data words all differ, so a reader that shifts or
    // swaps them is noticed: the last word of the second record must come back as 16.
    ZPX_BONE_RECORD bones[2] = {{{7, 8, 9, 10, 11}, 0, 4}, {{12, 13, 14, 15, 16}, 4, 2}};
    EXPECT_EQ(skin->Add_Bones(bones, 2), 0);
    return skin;
}
} // namespace

// Saves the scene, loads it back and clones the loaded body. Bones are compared by node address
// within the tree they belong to, since a matching count alone would not show that the links were
// resolved to the right nodes.
TEST(SkinGeometry, SkinsAndBonesRoundTripThroughSceneFilesAndClones)
{
    test::TempFolder folder;
    Census census;
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Level");
    auto* body = Make<ZPX_SKIN_MESH>(zpx_id::MESK, "Body");
    body->Set_Parent(scene);
    auto* arm = Make<ZPX_NODE>(zpx_id::NODE, "arm");
    arm->Set_Parent(body);
    auto* piece = Make<ZPX_PROGRESSIVE_SKIN_MESH>(zpx_id::PMSK, "Piece");
    piece->Set_Parent(scene);
    EXPECT_TRUE(piece->Is_Kind_Of(zpx_id::MESK));
    const float error = 0.25f;
    EXPECT_EQ(piece->Set_Field_Value(zpx_field::Visual_Error_Square, &error), 0);
    // The body is its own second bone; the piece follows the body's arm.
    ZPX_NODE* bones[2] = {arm, body};
    EXPECT_EQ(body->Set_Bones(bones, 2), 0);
    EXPECT_EQ(piece->Add_Bones(&arm, 1), 0);
    // A null node in the list is refused with 5, and the count stays at the one bone added before.
    ZPX_NODE* none = nullptr;
    EXPECT_EQ(piece->Add_Bones(&none, 1), 5);
    EXPECT_EQ(piece->Bone_Count(), 1);
    ZPX_SKINNED_PRIMITIVE* skin = Make_Skin();
    EXPECT_EQ(skin->Check_Ranges(), 0);
    EXPECT_EQ(body->Set_Geometry(skin), 0);
    // Bones have to be set before this call: the skin has two segments and the body offers two
    // bone nodes. With no bone node the same skin is refused, as the last test shows.
    EXPECT_EQ(skin->Bind(body, body->Get_Bones()), 0);
    ASSERT_NE(skin->Get_Bind_Matrix(1), nullptr);
    census.Watch_Tree(scene);
    // These drop only the test's own references. The nodes stay alive through their parents and
    // the skin through the body's geometry, so the save below still sees all of them.
    skin->Release();
    arm->Release();
    piece->Release();
    body->Release();

    const std::string path = folder / "skin.qs3";
    ASSERT_EQ(Kernel()->Save_Object(scene, path.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(object, nullptr);
    // The test takes its own reference on the loaded scene; loaded->Release() further down gives
    // it back.
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    ZPX_NODE* read_body = loaded->Find_Child("Body");
    // The class is checked before the static_cast, which does no check of its own.
    ASSERT_TRUE(read_body != nullptr && read_body->Is_Class(zpx_id::MESK));
    auto* skin_body = static_cast<ZPX_SKIN_MESH*>(read_body);
    ASSERT_EQ(skin_body->Bone_Count(), 2);
    EXPECT_EQ(skin_body->Get_Bone(0), skin_body->Find_Child("arm"));
    EXPECT_EQ(skin_body->Get_Bone(1), skin_body);
    auto* read_piece = static_cast<ZPX_SKIN_MESH*>(loaded->Find_Child("Piece"));
    ASSERT_TRUE(read_piece != nullptr && read_piece->Is_Class(zpx_id::PMSK));
    ASSERT_EQ(read_piece->Bone_Count(), 1);
    // The arm is a bone of two different meshes. Both must end up at the same loaded node, not at
    // one copy each.
    EXPECT_EQ(read_piece->Get_Bone(0), skin_body->Get_Bone(0));
    EXPECT_FLOAT_EQ(*static_cast<const float*>(read_piece->Get_Field_Value(zpx_field::Visual_Error_Square)), error);
    ASSERT_TRUE(skin_body->Get_Geometry()->Is_Class(zpx_id::SKIM));
    auto* read_skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(skin_body->Get_Geometry());
    ASSERT_EQ(read_skin->Segment_Count(), 2);
    EXPECT_EQ(read_skin->Get_Segment(1)->First_Vertex, 4);
    EXPECT_EQ(read_skin->Get_Segment(1)->Vertex_Count, 2);
    EXPECT_FLOAT_EQ(read_skin->Get_Segment(0)->Sphere.radius, 1.5f);
    ASSERT_EQ(read_skin->Bone_Count(), 2);
    EXPECT_EQ(read_skin->Get_Bone(1)->Data[4], 16u);
    EXPECT_EQ(read_skin->Get_Bone(1)->First, 4);
    // An index equal to the count and a negative index both give null.
    EXPECT_EQ(read_skin->Get_Segment(2), nullptr);
    EXPECT_EQ(read_skin->Get_Bone(-1), nullptr);

    // A clone of the body: its bones become the clone's own arm and the clone itself.
    ZPX_REFERENCE* cloned = Kernel()->Clone(skin_body);
    ASSERT_NE(cloned, nullptr);
    cloned->Add_Ref();
    auto* clone = static_cast<ZPX_SKIN_MESH*>(cloned);
    ASSERT_EQ(clone->Bone_Count(), 2);
    EXPECT_EQ(clone->Get_Bone(1), clone);
    EXPECT_EQ(clone->Get_Bone(0), clone->Find_Child("arm"));
    // If the clone kept the source's pointers, its bone count would still be right but it would
    // follow the source's arm.
    EXPECT_NE(clone->Get_Bone(0), skin_body->Get_Bone(0));
    auto* clone_skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(clone->Get_Geometry());
    EXPECT_EQ(clone_skin->Bone_Count(), 2);
    clone->Release();
    loaded->Release();

    // A body that is its own bone holds no reference on itself: everything goes with the scene.
    scene->Release();
    EXPECT_EQ(census.Alive(), 0);
}

struct DAMAGE_CASE
{
    // Becomes the last part of the generated test name, so it must be unique and hold only
    // letters, digits or underscores.
    const char* Name;
    ZPX_ID Class;
    ZPX_ID Chunk;
    std::vector<uint8_t> Data;
};

class SkinChunkDamage : public ::testing::TestWithParam<DAMAGE_CASE>
{
};

TEST_P(SkinChunkDamage, IsRefusedWithCodeFiveAndTheObjectKeepsWhatItHad)
{
    const DAMAGE_CASE& c = GetParam();
    ZPX_REFERENCE* object = Make<ZPX_REFERENCE>(c.Class);
    // A skinned primitive starts out filled, so a reader that clears or overwrites before it has
    // checked the whole chunk is caught by the counts below. The mesh nodes start without bones
    // and must stay so.
    if (c.Class == zpx_id::SKIM)
    {
        ZPX_SKINNED_PRIMITIVE* skin = Make_Skin();
        ASSERT_EQ(object->Copy(skin, nullptr), 0);
        skin->Release();
    }
    EXPECT_EQ(Load_Skin_Chunk(object, c.Chunk, c.Data), 5);
    if (c.Class == zpx_id::SKIM)
    {
        auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(object);
        EXPECT_EQ(skin->Segment_Count(), 2);
        EXPECT_EQ(skin->Bone_Count(), 2);
    }
    else
        EXPECT_EQ(static_cast<ZPX_SKIN_MESH*>(object)->Bone_Count(), 0);
    object->Release();
}

// 'segm' and 'bone' are sent to skinned primitives, 'bons' to both kinds of skin mesh node.
const ZPX_ID kSegm = ZPX_ID_OF("segm"), kBone = ZPX_ID_OF("bone"), kBons = ZPX_ID_OF("bons");

// The two huge counts differ on purpose: 0xffffffff is -1 when read as signed, while 0x7fffffff
// stays positive and passes a test for negative counts. BoneNodeThatIsNone has the right length
// and fails only because its single reference is null.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkinChunkDamage,
    ::testing::Values(DAMAGE_CASE{"SegmentsShortOfTheirCount", zpx_id::SKIM, kSegm,
                                  Skin_Chunk({2, 0, 0, 0, 0, 0, 0, 4})},
                      DAMAGE_CASE{"SegmentCountPastAnyChunk", zpx_id::SKIM, kSegm, Skin_Chunk({0xffffffffu})},
                      DAMAGE_CASE{"BonesWithTrailingBytes", zpx_id::SKIM, kBone, Skin_Chunk({0, 1})},
                      DAMAGE_CASE{"BonesCutInTheCount", zpx_id::SKIM, kBone, Skin_Chunk({1}, 2)},
                      DAMAGE_CASE{"NoVersionHeader", zpx_id::SKIM, kBone, std::vector<uint8_t>{1}},
                      DAMAGE_CASE{"BoneNodesShortOfTheirCount", zpx_id::MESK, kBons, Skin_Chunk({3, 0})},
                      DAMAGE_CASE{"BoneNodeCountPastAnyChunk", zpx_id::PMSK, kBons, Skin_Chunk({0x7fffffffu})},
                      DAMAGE_CASE{"BoneNodeThatIsNone", zpx_id::MESK, kBons, Skin_Chunk({1, 0})},
                      DAMAGE_CASE{"BoneNodesCutInTheCount", zpx_id::MESK, kBons, Skin_Chunk({1}, 3)}),
    [](const ::testing::TestParamInfo<DAMAGE_CASE>& info) { return std::string(info.param.Name); });

TEST(SkinGeometry, RangesOutsideTheVerticesAndMissingBoneNodesAreRefusedBeforeUse)
{
    struct RANGE_CASE
    {
        int32_t First, Count;
        int Expected;
    };
    // Ranges are measured against six vertices. {6, 0} is empty and ends exactly at 6, so it
    // passes; {5, 2} would end at 7. In {0x7fffffff, 1} the 32-bit sum overflows, so a plain first
    // + count comparison cannot be relied on.
    const RANGE_CASE cases[] = {{0, 6, 0}, {4, 2, 0}, {6, 0, 0}, {5, 2, 5}, {-1, 1, 5}, {2, -1, 5}, {0x7fffffff, 1, 5}};
    for (const RANGE_CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.First << "+" << c.Count);
        ZPX_SKINNED_PRIMITIVE* skin = Make_Skin();
        skin->Get_Bone(1)->First = c.First;
        skin->Get_Bone(1)->Count = c.Count;
        EXPECT_EQ(skin->Check_Ranges(), c.Expected);
        // Puts the bone record back to its valid range, so that the second result depends on the
        // segment alone.
        skin->Get_Bone(1)->First = 4;
        skin->Get_Bone(1)->Count = 2;
        skin->Get_Segment(0)->First_Vertex = c.First;
        skin->Get_Segment(0)->Vertex_Count = c.Count;
        EXPECT_EQ(skin->Check_Ranges(), c.Expected);
        skin->Release();
    }
    ZPX_SKINNED_PRIMITIVE* skin = Make_Skin();
    auto* body = Make<ZPX_SKIN_MESH>(zpx_id::MESK, "Body");
    EXPECT_EQ(skin->Bind(body, body->Get_Bones()), 5) << "two segments, no bone node";
    EXPECT_EQ(skin->Bind(nullptr, nullptr, 0), 1);
    // Neither refused Bind left a matrix behind.
    EXPECT_EQ(skin->Get_Bind_Matrix(0), nullptr);
    // A null array with a count above zero is refused, and the two segments already there are
    // kept.
    EXPECT_EQ(skin->Set_Segments(nullptr, 3), 5);
    EXPECT_EQ(skin->Add_Bones(nullptr, 1), 5);
    EXPECT_EQ(skin->Segment_Count(), 2);
    body->Release();
    skin->Release();
}
