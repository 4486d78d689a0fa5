// Key tracks and interpolators: user text and morph keys on a node survive a scene file, a morph reshapes
// its mesh through the interpolator, a collision mesh follows a morphing geometry, and stored keys whose
// counts, sizes or values do not hold are refused with 5 and leave the track as it was.
#include "engine-core/CoreTestSupport.h"
#include "engine-core/OneChunkStorage.h"
#include "engine-core/scene/SceneFixture.h"
#include "platform/temp_folder.h"
#include "zpx/collision.h"
#include "zpx/keys.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace scene_test;

namespace
{
// Builds key tracks in memory and compares what saving, loading, morphing and collision make of
// them with numbers worked out by hand. The scene test lets the kernel write and read the bytes,
// while the refusal test writes chunk bodies itself with KeyTrackBytes and hands them to
// Load_Chunk through One_Chunk. In the morph test control runs from the interpolator's time
// through the mesh's update into the geometry's vertices, which are then read directly. Tests
// release what Make gave them, and a loaded object gets an Add_Ref before it is used and a Release
// at the end.
struct KeyTrackBytes
{
    std::vector<uint8_t> Data;
    // Appends the lowest byte first, so 50 becomes the bytes 50, 0, 0, 0. It returns the builder
    // itself so that a chunk can be written as one chain in field order; a chain begun on a
    // temporary must be copied in the same statement, because the reference dies with it.
    KeyTrackBytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    KeyTrackBytes& F32(float f)
    {
        uint32_t v;
        // Copies the bit pattern instead of converting the value, so a NaN reaches the chunk
        // unchanged.
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    KeyTrackBytes& Text(const char* text)
    {
        // Writes neither length nor terminator. The caller puts the length in front with U32,
        // which lets a case claim 50 bytes and supply only the 5 of "short".
        Data.insert(Data.end(), text, text + std::strlen(text));
        return *this;
    }
    KeyTrackBytes& Version() { return U32(1); } // u16 version 1, u16 0
};

// A geometry of positions (x, 0, 0) for each x, normals (0, 0, 1).
ZPX_GEOMETRY* Make_Vertices(ZPX_ID id, std::vector<float> xs)
{
    auto* g = Make<ZPX_GEOMETRY>(id);
    EXPECT_EQ(g->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, int(xs.size())), 0);
    for (size_t i = 0; i < xs.size(); ++i)
    {
        // The fourth component is 1 for a position and 0 for a normal, the usual marks of a point
        // and a direction.
        g->Get_Vertex_Data()->Positions[i] = ZPX_VECTOR(xs[i], 0, 0, 1);
        g->Get_Vertex_Data()->Normals[i] = ZPX_VECTOR(0, 0, 1, 0);
    }
    return g;
}

// Wraps the lines in an interpolator and plugs it into the host as user text. Both local
// references are dropped before returning, so the returned pointer carries none of its own and is
// good only while the host's plug holds the interpolator.
ZPX_INTERPOLATOR* Text_Plug(ZPXC_DYNAMIC* host, std::vector<const char*> lines)
{
    auto* text = Make<ZPX_TEXT_KEYS>(zpx_id::TXTK);
    for (const char* line : lines)
        EXPECT_EQ(text->Add_Line(line), 0);
    auto* interpolator = Make<ZPX_INTERPOLATOR>(zpx_id::IERP);
    EXPECT_EQ(interpolator->Set_Keys(text), 0);
    EXPECT_EQ(host->Add_Control(interpolator, zpx_plug::UserText), 0);
    text->Release();
    interpolator->Release();
    return interpolator;
}

// Morph keys over two targets of three vertices: target 0 at time 0, target 1 at time 10.
ZPX_MORPH_KEYS* Two_Target_Morph()
{
    auto* morph = Make<ZPX_MORPH_KEYS>(zpx_id::MORK);
    ZPX_GEOMETRY* a = Make_Vertices(zpx_id::VRTX, {0, 1, 2});
    ZPX_GEOMETRY* b = Make_Vertices(zpx_id::VRTX, {10, 11, 12});
    EXPECT_EQ(morph->Add_Target(a), 0);
    EXPECT_EQ(morph->Add_Target(b), 0);
    a->Release();
    b->Release();
    // Each key is a time and a target number. The key at time 10 is added first, yet the scene
    // test expects it at index 1, so keys come out in time order and not in the order of adding.
    for (ZPX_MORPH_KEY key : {ZPX_MORPH_KEY{10.0f, 1.0f}, ZPX_MORPH_KEY{0.0f, 0.0f}})
        EXPECT_EQ(morph->Add_Key(&key), 0);
    return morph;
}

using core_test::File_Bytes;
} // namespace

TEST(KeyTracks, UserTextAndMorphKeysComeBackFromASceneFileAndSaveTheSameBytes)
{
    test::TempFolder folder;
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Scene");
    auto* mesh = Make<ZPX_MESH>(zpx_id::MESH, "Blob");
    ZPX_GEOMETRY* geometry = Make_Vertices(zpx_id::CXGM, {0, 1, 2, 3});
    ASSERT_EQ(mesh->Set_Geometry(geometry), 0);
    // The empty middle line checks that a line of length zero survives the file and still counts
    // as a line.
    Text_Plug(mesh, {"Type = Static", "", "COLLISION_MORPH"});
    ZPX_MORPH_KEYS* morph = Two_Target_Morph();
    // Starting at vertex 1, the three target vertices cover vertices 1 to 3 and end exactly at the
    // last of the mesh's four.
    ASSERT_EQ(morph->Set_First_Vertex(1), 0);
    auto* controller = Make<ZPX_INTERPOLATOR>(zpx_id::IERP);
    ASSERT_EQ(controller->Set_Keys(morph), 0);
    ASSERT_EQ(mesh->Set_Control(zpx_plug::Morph, controller), 0);
    ASSERT_EQ(mesh->Set_Parent(scene), 0);
    std::string first = folder / "first.qs3", second = folder / "second.qs3";
    ASSERT_EQ(Kernel()->Save_Object(scene, first.c_str()), 0);

    ZPX_REFERENCE* object = Kernel()->Load_Object(first.c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    ZPX_NODE* blob = loaded->Find_Child("Blob");
    ASSERT_NE(blob, nullptr);
    ZPX_PLUG* text_plug = blob->Find_Plug(zpx_plug::UserText);
    ASSERT_NE(text_plug, nullptr);
    // The plug holds the interpolator, not the keys, so the helper has to reach through it to the
    // text track.
    ZPX_TEXT_KEYS* text = Zpx_Text_Keys_Of(text_plug->Object);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->Line_Count(), 3);
    EXPECT_STREQ(text->Get_Line(0)->Line, "Type = Static");
    EXPECT_STREQ(text->Get_Line(1)->Line, "");
    EXPECT_STREQ(text->Get_Line(2)->Line, "COLLISION_MORPH");
    ZPX_PLUG* morph_plug = blob->Find_Plug(zpx_plug::Morph);
    ASSERT_NE(morph_plug, nullptr);
    ZPX_MORPH_KEYS* back = Zpx_Morph_Keys_Of(morph_plug->Object);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Get_First_Vertex(), 1);
    ASSERT_EQ(back->Key_Count(), 2);
    EXPECT_EQ(static_cast<ZPX_MORPH_KEY*>(back->Get_Key(1))->Time, 10.0f);
    ASSERT_EQ(back->Target_Count(), 2);
    EXPECT_EQ(back->Get_Target(1)->Get_Vertex_Data()->Position_Count, 3);
    // The last vertex of target 1, built from {10, 11, 12}; both the number and the order of the
    // vertices must have survived.
    EXPECT_EQ(back->Get_Target(1)->Get_Vertex_Data()->Positions[2].x, 12.0f);
    // Saving the loaded scene again and comparing bytes also catches losses in fields that the
    // checks above do not read.
    ASSERT_EQ(Kernel()->Save_Object(loaded, second.c_str()), 0);
    EXPECT_EQ(File_Bytes(first), File_Bytes(second));

    loaded->Release();
    controller->Release();
    morph->Release();
    geometry->Release();
    mesh->Release();
    scene->Release();
}

TEST(KeyTracks, TheInterpolatorReshapesItsMeshBetweenTargetsAndClampsOutsideTheKeys)
{
    auto* mesh = Make<ZPX_MESH>(zpx_id::MESH, "Blob");
    // No target or blend of targets gives -1, so a vertex still at -1 was not written by the
    // morph.
    ZPX_GEOMETRY* geometry = Make_Vertices(zpx_id::CXGM, {-1, -1, -1, -1, -1});
    ASSERT_EQ(mesh->Set_Geometry(geometry), 0);
    ZPX_MORPH_KEYS* morph = Two_Target_Morph();
    ASSERT_EQ(morph->Set_First_Vertex(3), 0); // the last target vertex lies past the mesh: left out
    auto* controller = Make<ZPX_INTERPOLATOR>(zpx_id::IERP);
    ASSERT_EQ(controller->Set_Keys(morph), 0);
    ASSERT_EQ(mesh->Set_Control(zpx_plug::Morph, controller), 0);
    struct CASE
    {
        float Time, X3, X4;
    };
    // At time 2.5 the blend is a quarter of the way from target 0 to target 1: vertex 3 gets 0 +
    // 0.25 * 10 = 2.5 and vertex 4 gets 1 + 0.25 * 10 = 3.5. Times -5 and 99 hold the first and
    // the last key.
    for (CASE c : {CASE{-5, 0, 1}, CASE{0, 0, 1}, CASE{2.5f, 2.5f, 3.5f}, CASE{10, 10, 11}, CASE{99, 10, 11}})
    {
        SCOPED_TRACE(c.Time);
        controller->Set_Time(c.Time);
        // The new time has to be set before this update, and the geometry is read only after it.
        mesh->Update();
        const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        // Vertex 2 lies just below the first morphed vertex and must keep its starting value.
        EXPECT_FLOAT_EQ(data->Positions[2].x, -1.0f);
        EXPECT_FLOAT_EQ(data->Positions[3].x, c.X3);
        EXPECT_FLOAT_EQ(data->Positions[4].x, c.X4);
        // Both targets have the normal (0, 0, 1), so any blend of them must still have z = 1.
        EXPECT_FLOAT_EQ(data->Normals[3].z, 1.0f);
    }
    // A copy through a cloning context takes the targets mapped there.
    ZPX_REFERENCE* made = Kernel()->Create_Object(ZPX_ID_OF("CLON"));
    ASSERT_NE(made, nullptr);
    made->Add_Ref();
    auto* clonage = static_cast<ZPX_CLONAGE*>(made);
    ZPX_GEOMETRY* other = Make_Vertices(zpx_id::VRTX, {7, 7, 7});
    // The mapping must be in place before Clone runs; it makes the copy refer to the other
    // geometry where the original refers to target 0.
    ASSERT_EQ(clonage->Add_Mapping(morph->Get_Target(0), other), 0);
    ZPX_REFERENCE* copy = clonage->Clone(morph);
    ASSERT_NE(copy, nullptr);
    copy->Add_Ref();
    EXPECT_EQ(static_cast<ZPX_MORPH_KEYS*>(copy)->Get_Target(0), other);
    EXPECT_EQ(static_cast<ZPX_MORPH_KEYS*>(copy)->Get_First_Vertex(), 3);
    copy->Release();
    other->Release();
    clonage->Release();
    controller->Release();
    morph->Release();
    geometry->Release();
    mesh->Release();
}

TEST(KeyTracks, AMorphCollisionFollowsItsGeometryAndRefusesOneOfAnotherSize)
{
    ZPX_GEOMETRY* geometry = Make_Vertices(zpx_id::CXGM, {0, 1, 0});
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    // Make_Vertices puts its points on the x axis, where three of them span no area. Moving the
    // last one to (0, 1, 0) gives a real triangle.
    data->Positions[2] = ZPX_VECTOR(0, 1, 0, 1);
    for (ZPX_ID id : {zpx_id::CLMO, zpx_id::CLMS})
    {
        auto* collision = Make<ZPX_MORPH_COLLISION>(id);
        ASSERT_TRUE(collision->Is_Kind_Of(zpx_id::CLMO));
        ASSERT_EQ(collision->Set_Geometry(geometry), 0);
        // Corners are indices into the geometry's vertices, so the geometry is set before the face
        // is added.
        const uint16_t corners[3] = {0, 1, 2};
        ASSERT_EQ(collision->Add_Face(corners), 0);
        ZPX_COLLISION_QUERY query;
        // The point (0.2, 0.2) lies inside the triangle because 0.2 + 0.2 is below 1, so the
        // vertical segment meets the face at z = 0.
        query.Segment_Start = ZPX_VECTOR(0.2f, 0.2f, 5, 1);
        query.Segment_End = ZPX_VECTOR(0.2f, 0.2f, -5, 1);
        EXPECT_EQ(collision->Collide(&query, nullptr), 1);
        EXPECT_NEAR(query.Hit_Point.z, 0.0f, 1e-6f);
        // The vertices are changed directly and the collision mesh is not told, so the next query
        // has to work from the geometry's present positions.
        for (int i = 0; i < 3; ++i)
            data->Positions[i].z = 2.0f; // the morph lifts the triangle
        ZPX_COLLISION_QUERY lifted;
        lifted.Segment_Start = query.Segment_Start;
        lifted.Segment_End = query.Segment_End;
        EXPECT_EQ(collision->Collide(&lifted, nullptr), 1);
        EXPECT_NEAR(lifted.Hit_Point.z, 2.0f, 1e-6f);
        ZPX_GEOMETRY* bigger = Make_Vertices(zpx_id::VRTX, {0, 1, 2, 3});
        // Four vertices cannot replace three: the call answers 5 and the geometry set before stays
        // in place.
        EXPECT_EQ(collision->Set_Geometry(bigger), 5);
        EXPECT_EQ(collision->Get_Geometry(), geometry);
        bigger->Release();
        // Both classes share this geometry, and the first query of the next pass expects the
        // triangle at z = 0 again.
        for (int i = 0; i < 3; ++i)
            data->Positions[i].z = 0.0f;
        collision->Release();
    }
    geometry->Release();
}

TEST(KeyTracks, StoredKeysThatDoNotHoldAreRefusedAndTheTrackStaysAsItWas)
{
    struct CASE
    {
        const char* Name;
        ZPX_ID Class;
        KeyTrackBytes Chunk;
    };
    const float nan = std::nanf("");
    // A text chunk holds the version, the line count, then time, length and bytes for each line. A
    // morph chunk holds the version, the first vertex, the key count, then time and target for
    // each key. Each case breaks one of these; 0xffffffff as first vertex, for instance, reads as
    // -1 when taken as signed.
    CASE cases[] = {
        {"text count above what the chunk holds", zpx_id::TXTK, KeyTrackBytes().Version().U32(1000000)},
        {"text line longer than the chunk", zpx_id::TXTK,
         KeyTrackBytes().Version().U32(1).F32(0).U32(50).Text("short")},
        {"text bytes left over", zpx_id::TXTK, KeyTrackBytes().Version().U32(1).F32(0).U32(2).Text("ab").Text("zz")},
        {"text chunk without its count", zpx_id::TXTK, KeyTrackBytes().Version()},
        {"text of a newer version", zpx_id::TXTK, KeyTrackBytes().U32(2).U32(0)},
        {"morph keys cut short", zpx_id::MORK, KeyTrackBytes().Version().U32(0).U32(2).F32(0).F32(0)},
        {"morph count far too large", zpx_id::MORK, KeyTrackBytes().Version().U32(0).U32(0xffffffffu)},
        {"morph first vertex negative", zpx_id::MORK, KeyTrackBytes().Version().U32(0xffffffffu).U32(0)},
        {"morph target not a number", zpx_id::MORK, KeyTrackBytes().Version().U32(0).U32(1).F32(0).F32(nan)},
        {"morph times out of order", zpx_id::MORK, KeyTrackBytes().Version().U32(0).U32(2).F32(5).F32(0).F32(5).F32(1)},
    };
    for (CASE& c : cases)
    {
        SCOPED_TRACE(c.Name);
        auto* track = Make<ZPX_KEY_TRACK>(c.Class);
        // Each track starts with one key of its own, so a load that fails halfway would show as a
        // changed count or a changed key.
        if (c.Class == zpx_id::TXTK)
            ASSERT_EQ(static_cast<ZPX_TEXT_KEYS*>(track)->Add_Line("kept"), 0);
        else
        {
            ZPX_MORPH_KEY key{1.0f, 0.0f};
            ASSERT_EQ(track->Add_Key(&key), 0);
        }
        One_Chunk chunk(c.Chunk.Data);
        EXPECT_EQ(track->Load_Chunk(ZPX_ID_OF("keys"), &chunk), 5);
        ASSERT_EQ(track->Key_Count(), 1);
        if (c.Class == zpx_id::TXTK)
            EXPECT_STREQ(static_cast<ZPX_TEXT_KEYS*>(track)->Get_Line(0)->Line, "kept");
        else
            EXPECT_EQ(static_cast<ZPX_MORPH_KEY*>(track->Get_Key(0))->Time, 1.0f);
        track->Release();
    }
    // A line with a zero byte inside ends there, and a good chunk replaces the keys.
    auto* text = Make<ZPX_TEXT_KEYS>(zpx_id::TXTK);
    ASSERT_EQ(text->Add_Line("old"), 0);
    KeyTrackBytes bytes = KeyTrackBytes().Version().U32(2).F32(1).U32(3).Text("a");
    // Text stops at a zero byte, so this one is pushed by hand. The stated length of 3 covers 'a',
    // the zero and 'b'; the second line then follows with time 2 and length 0.
    bytes.Data.push_back(0);
    bytes.Text("b").F32(2).U32(0);
    One_Chunk good(bytes.Data);
    EXPECT_EQ(text->Load_Chunk(ZPX_ID_OF("keys"), &good), 0);
    // Two lines and not three: a good load replaces "old" instead of adding to it.
    ASSERT_EQ(text->Line_Count(), 2);
    EXPECT_STREQ(text->Get_Line(0)->Line, "a");
    EXPECT_EQ(text->Get_Line(0)->Time, 1.0f);
    EXPECT_STREQ(text->Get_Line(1)->Line, "");
    text->Release();
}
