// Skins drawn by the scene, posed by the bones of the skinned mesh node showing them (the recording device's
// vertices times the draw's world matrix): a skinned primitive's ranges by their bone nodes' object matrices, a
// progressive skin's vertices by its weights from the pose its bones had when the node was given them (kept
// through a scene file), its detail chosen from the camera, and the damage the drawing refuses.
#include "engine-core/OneChunkStorage.h"
#include "engine-core/scene/SceneFixture.h"
#include "platform/temp_folder.h"
#include "zpx/progressive.h"
#include "zpx/skin.h"
#include "zpx/testing.h"

#include <cmath>
#include <string>

using namespace scene_test;

namespace
{
// A turn of a quarter about z (x goes to y) then a move: row vectors, as the core's matrices.
ZPX_MATRIX Skin_Render_Place(float x, float y, float z, bool quarter_turn = false)
{
    ZPX_MATRIX m;
    if (quarter_turn)
    {
        m.m[0] = 0, m.m[1] = 1;
        m.m[4] = -1, m.m[5] = 0;
    }
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
}

int Skin_Render_Move(ZPX_NODE* node, const ZPX_MATRIX& local)
{
    return node->Set_Local_Matrix(&local);
}

ZPX_NODE* Skin_Render_Node(ZPX_NODE* parent, const char* name, const ZPX_MATRIX& local)
{
    auto* node = Make<ZPX_NODE>(zpx_id::NODE, name);
    EXPECT_EQ(node->Set_Local_Matrix(&local), 0);
    EXPECT_EQ(node->Set_Parent(parent), 0);
    node->Release(); // the parent holds it
    return node;
}

// A scene with a camera drawn into the recording device.
struct Skin_Render_Scene
{
    Skin_Render_Scene()
    {
        Scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Root");
        Camera = Make<ZPX_CAMERA>(zpx_id::CAME, "Camera");
        EXPECT_EQ(Camera->Set_Parent(Scene), 0);
        EXPECT_EQ(Kernel()->Load_Library("zpx_dx8"), 0);
        Device = Make<ZPX_GFX>(zpx_id::DX8G);
        Use(Scene);
    }
    ~Skin_Render_Scene()
    {
        Device->Release();
        Camera->Release();
        Scene->Release();
    }
    void Use(ZPX_SCENE* scene)
    {
        EXPECT_EQ(scene->Set_Gfx(Device), 0);
        EXPECT_EQ(scene->Set_Camera(scene == Scene ? Camera : scene->Find_Child("Camera")), 0);
    }
    // Renders the scene: its code, and the world positions of what the node named drew (one per index entry).
    int Render(ZPX_SCENE* scene, const char* node, std::vector<ZPX_VECTOR>& drawn)
    {
        drawn.clear();
        EXPECT_EQ(Device->Begin_Frame(), 0);
        const int result = scene->Render();
        EXPECT_EQ(Device->End_Frame(), 0);
        const ZPX_FRAME_LOG* log = Get_Frame_Log(Device);
        for (int i = 0; log != nullptr && i < log->Count; ++i)
        {
            const ZPX_FRAME_EVENT& event = log->Events[i];
            if (event.Kind != ZPX_EVENT_DRAW || std::string(event.Node_Name) != node)
                continue;
            for (int v = 0; v < event.Recorded_Vertex_Count; ++v)
                drawn.push_back(log->Vertices[event.First_Vertex + v].Position * event.World);
        }
        return result;
    }

    ZPX_SCENE* Scene;
    ZPX_CAMERA* Camera;
    ZPX_GFX* Device;
};

void Expect_Near(const ZPX_VECTOR& got, const ZPX_VECTOR& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// A progressive skin of four world-space vertices and two faces, vertices 0 and 1 on bone 0, 2 and 3 on bone 1.
ZPX_PROGRESSIVE_SKIN_GEOM* Skin_Render_Progressive(const ZPX_VECTOR (&positions)[4])
{
    auto* skin = Make<ZPX_PROGRESSIVE_SKIN_GEOM>(zpx_id::PSKM, "legs");
    EXPECT_EQ(skin->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 4), 0);
    for (int i = 0; i < 4; ++i)
        skin->Get_Vertex_Data()->Positions[i] = positions[i];
    uint16_t* faces = skin->Set_Corner_Count(6);
    EXPECT_NE(faces, nullptr);
    const uint16_t corners[6] = {0, 1, 2, 1, 3, 2};
    for (int c = 0; faces != nullptr && c < 6; ++c)
        faces[c * 2] = corners[c];
    const ZPX_BONE_RECORD bones[2] = {{{}, 0, 2}, {{}, 2, 2}};
    EXPECT_EQ(skin->Add_Bones(bones, 2), 0);
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_TRUE(Zpx_Record_Append(*skin->Get_Weights(), ZPX_SKIN_WEIGHT{v, 1.0f}));
    return skin;
}
} // namespace

// Each range of a skinned primitive (its segments) is drawn where its bone node's object matrix puts it, a face
// over two ranges included; a range without a bone node follows the skin node, and a plain mesh showing the
// skin draws it by its own matrix as before.
TEST(SkinRender, ASkinnedPrimitiveIsDrawnByItsBoneNodes)
{
    Skin_Render_Scene t;
    auto* body = Make<ZPX_SKIN_MESH>(zpx_id::MESK, "Body");
    EXPECT_EQ(Skin_Render_Move(body, Skin_Render_Place(100, 0, 0)), 0);
    EXPECT_EQ(body->Set_Parent(t.Scene), 0);
    ZPX_NODE* upper = Skin_Render_Node(body, "upper", Skin_Render_Place(0, 0, 10));
    ZPX_NODE* lower = Skin_Render_Node(body, "lower", Skin_Render_Place(0, 0, -10));
    const ZPX_MATRIX offset = Skin_Render_Place(0, 5, 0);
    EXPECT_EQ(upper->Set_Offset_Matrix(&offset), 0);

    auto* skin = Make<ZPX_SKINNED_PRIMITIVE>(zpx_id::SKIM, "body skin");
    EXPECT_EQ(skin->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, 6), 0);
    for (int i = 0; i < 6; ++i)
    {
        skin->Get_Vertex_Data()->Positions[i] = ZPX_VECTOR(float(i), 0, 0, 1);
        skin->Get_Vertex_Data()->Normals[i] = ZPX_VECTOR(1, 0, 0, 0);
    }
    const ZPX_SKIN_SEGMENT segments[2] = {{ZPX_SPHERE({1.5f, 0, 0, 1}, 2), 0, 4},
                                          {ZPX_SPHERE({4.5f, 0, 0, 1}, 1), 4, 2}};
    EXPECT_EQ(skin->Set_Segments(segments, 2), 0);
    EXPECT_EQ(skin->Begin_Command(ZPX_PRIM_TRIANGLES), 0);
    uint32_t* entries = skin->Add_Indices(6);
    ASSERT_NE(entries, nullptr);
    for (uint32_t i = 0; i < 6; ++i)
        entries[i] = i;
    EXPECT_EQ(skin->Finish(), 0);
    EXPECT_EQ(body->Set_Geometry(skin), 0);
    ZPX_NODE* bones[2] = {upper, lower};
    EXPECT_EQ(body->Set_Bones(bones, 2), 0);

    std::vector<ZPX_VECTOR> drawn;
    ASSERT_EQ(t.Render(t.Scene, "Body", drawn), 0);
    ASSERT_EQ(drawn.size(), 6u);
    // The upper range by its object matrix (its offset first), the lower by its world matrix.
    for (int i = 0; i < 4; ++i)
        Expect_Near(drawn[size_t(i)], ZPX_VECTOR(100.0f + float(i), 5, 10), "upper vertex " + std::to_string(i));
    for (int i = 4; i < 6; ++i)
        Expect_Near(drawn[size_t(i)], ZPX_VECTOR(100.0f + float(i), 0, -10), "lower vertex " + std::to_string(i));

    // The lower bone turns a quarter: its vertices turn with it, the others stay.
    EXPECT_EQ(Skin_Render_Move(lower, Skin_Render_Place(0, 0, -10, true)), 0);
    ASSERT_EQ(t.Render(t.Scene, "Body", drawn), 0);
    ASSERT_EQ(drawn.size(), 6u);
    Expect_Near(drawn[0], ZPX_VECTOR(100, 5, 10), "upper vertex 0 after the turn");
    Expect_Near(drawn[4], ZPX_VECTOR(100, 4, -10), "lower vertex 4 after the turn");
    Expect_Near(drawn[5], ZPX_VECTOR(100, 5, -10), "lower vertex 5 after the turn");

    // With one bone node only, the second range follows the skin node.
    EXPECT_EQ(body->Set_Bones(bones, 1), 0);
    ASSERT_EQ(t.Render(t.Scene, "Body", drawn), 0);
    ASSERT_EQ(drawn.size(), 6u);
    Expect_Near(drawn[4], ZPX_VECTOR(104, 0, 0), "vertex 4 of a range without a bone node");

    // A plain mesh showing the skin has no bones to pose it: its own matrix places every vertex.
    auto* plain = Make<ZPX_MESH>(zpx_id::MESH, "Plain");
    EXPECT_EQ(Skin_Render_Move(plain, Skin_Render_Place(0, 50, 0)), 0);
    EXPECT_EQ(plain->Set_Geometry(skin), 0);
    EXPECT_EQ(plain->Set_Parent(t.Scene), 0);
    ASSERT_EQ(t.Render(t.Scene, "Plain", drawn), 0);
    ASSERT_EQ(drawn.size(), 6u);
    Expect_Near(drawn[5], ZPX_VECTOR(5, 50, 0), "vertex 5 of the plain mesh");

    // A segment past the vertices stops the drawing with 5.
    const ZPX_SKIN_SEGMENT past[1] = {{ZPX_SPHERE(), 4, 3}};
    EXPECT_EQ(skin->Set_Segments(past, 1), 0);
    EXPECT_EQ(t.Render(t.Scene, "Body", drawn), 5);
    plain->Release();
    skin->Release();
    body->Release();
}

// A progressive skin's world positions are moved from the pose its bones had when the node was given them to the
// pose they have now; that pose is kept in the scene file with the node, so a loaded scene draws the skin where
// the saved one did, though its bones stood elsewhere when it was saved.
TEST(SkinRender, AProgressiveSkinFollowsItsBonesFromThePoseItWasMadeIn)
{
    test::TempFolder folder;
    Skin_Render_Scene t;
    ZPX_NODE* top = Skin_Render_Node(t.Scene, "Top", ZPX_MATRIX());
    auto* hips = Make<ZPX_PROGRESSIVE_SKIN_MESH>(zpx_id::PMSK, "Hips");
    EXPECT_EQ(Skin_Render_Move(hips, Skin_Render_Place(0, 0, 50)), 0);
    EXPECT_EQ(hips->Set_Parent(top), 0);
    ZPX_NODE* left = Skin_Render_Node(hips, "left", Skin_Render_Place(-10, 0, 0));
    ZPX_NODE* right = Skin_Render_Node(hips, "right", Skin_Render_Place(10, 0, 0));
    // The skin as made in that pose: world positions.
    const ZPX_VECTOR made[4] = {ZPX_VECTOR(-10, 0, 50), ZPX_VECTOR(-10, 0, 40), ZPX_VECTOR(10, 5, 50),
                                ZPX_VECTOR(10, 5, 40)};
    ZPX_PROGRESSIVE_SKIN_GEOM* skin = Skin_Render_Progressive(made);
    EXPECT_EQ(hips->Set_Geometry(skin), 0);
    EXPECT_EQ(hips->Add_Bones(&left, 1), 0);
    EXPECT_EQ(hips->Add_Bones(&right, 1), 0);

    std::vector<ZPX_VECTOR> drawn;
    ASSERT_EQ(t.Render(t.Scene, "Hips", drawn), 0);
    ASSERT_EQ(drawn.size(), 6u);
    const int corners[6] = {0, 1, 2, 1, 3, 2};
    for (int c = 0; c < 6; ++c)
        Expect_Near(drawn[size_t(c)], made[corners[c]], "corner " + std::to_string(c) + " in the pose made");

    // The character walks 200 along x and turns his right bone a quarter about z.
    EXPECT_EQ(Skin_Render_Move(top, Skin_Render_Place(200, 0, 0)), 0);
    EXPECT_EQ(Skin_Render_Move(right, Skin_Render_Place(10, 0, 0, true)), 0);
    const ZPX_VECTOR posed[4] = {ZPX_VECTOR(190, 0, 50), ZPX_VECTOR(190, 0, 40), ZPX_VECTOR(205, 0, 50),
                                 ZPX_VECTOR(205, 0, 40)};
    ASSERT_EQ(t.Render(t.Scene, "Hips", drawn), 0);
    ASSERT_EQ(drawn.size(), 6u);
    for (int c = 0; c < 6; ++c)
        Expect_Near(drawn[size_t(c)], posed[corners[c]], "corner " + std::to_string(c) + " posed");

    // Saved in that pose and loaded back: drawn the same.
    const std::string path = folder / "skin.qs3";
    ASSERT_EQ(Kernel()->Save_Object(t.Scene, path.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_TRUE(object != nullptr && object->Is_Kind_Of(zpx_id::SCEN));
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    t.Use(loaded);
    ASSERT_EQ(t.Render(loaded, "Hips", drawn), 0);
    ASSERT_EQ(drawn.size(), 6u);
    for (int c = 0; c < 6; ++c)
        Expect_Near(drawn[size_t(c)], posed[corners[c]], "corner " + std::to_string(c) + " loaded");
    EXPECT_EQ(loaded->Set_Gfx(nullptr), 0);
    loaded->Release();

    // A clone keeps the pose the skin was made in, though its bones are copied in another.
    ZPX_REFERENCE* copy = Kernel()->Clone(hips);
    ASSERT_TRUE(copy != nullptr && copy->Is_Kind_Of(zpx_id::PMSK));
    copy->Add_Ref();
    auto* twin = static_cast<ZPX_SKIN_MESH*>(copy);
    ASSERT_NE(twin->Get_Bind_Matrix(1), nullptr);
    EXPECT_FLOAT_EQ(twin->Get_Bind_Matrix(1)->m[12], 10.0f);
    EXPECT_FLOAT_EQ(twin->Get_Bind_Matrix(1)->m[0], 1.0f);
    copy->Release();

    // A weight range past the weight list stops the drawing with 5.
    skin->Get_Bone(1)->Count = 3;
    EXPECT_EQ(t.Render(t.Scene, "Hips", drawn), 5);
    skin->Get_Bone(1)->Count = 2;
    // A weight naming a vertex the skin does not have is passed over.
    skin->Get_Weights()->Items[3].Vertex = 99;
    ASSERT_EQ(t.Render(t.Scene, "Hips", drawn), 0);
    ASSERT_EQ(drawn.size(), 6u);
    Expect_Near(drawn[4], made[3], "a vertex no weight names stays where it was made");
    skin->Release();
    hips->Release();
}

// The detail value of a progressive skin node is chosen from the camera drawing it, as the game chooses a
// piece's: its threshold times tan(fov / 2) times its distance to the camera.
TEST(SkinRender, AProgressiveSkinNodeChoosesItsDetailFromTheCamera)
{
    Skin_Render_Scene t;
    auto* hips = Make<ZPX_PROGRESSIVE_SKIN_MESH>(zpx_id::PMSK, "Hips");
    EXPECT_EQ(hips->Set_Parent(t.Scene), 0);
    const ZPX_VECTOR made[4] = {ZPX_VECTOR(0, 0, 0), ZPX_VECTOR(0, 0, 10), ZPX_VECTOR(10, 0, 0), ZPX_VECTOR(10, 0, 10)};
    ZPX_PROGRESSIVE_SKIN_GEOM* skin = Skin_Render_Progressive(made);
    EXPECT_EQ(hips->Set_Geometry(skin), 0);
    skin->Get_Bounding_Sphere()->radius = 50.0f;
    ZPX_NODE* bones[2] = {hips, hips};
    EXPECT_EQ(hips->Set_Bones(bones, 2), 0);
    const float threshold = 0.5f, fov = 1.2f;
    EXPECT_EQ(hips->Set_Field_Value(zpx_field::Visual_Error_Square, &threshold), 0);
    EXPECT_EQ(t.Camera->Set_Field_Value(zpx_field::Camera_Fov, &fov), 0);
    for (const float distance : {300.0f, 600.0f})
    {
        EXPECT_EQ(Skin_Render_Move(t.Camera, Skin_Render_Place(0, -distance, 0)), 0);
        std::vector<ZPX_VECTOR> drawn;
        ASSERT_EQ(t.Render(t.Scene, "Hips", drawn), 0);
        const auto* value = static_cast<const float*>(hips->Get_Field_Value(zpx_field::Piece_Uve));
        ASSERT_NE(value, nullptr);
        EXPECT_NEAR(*value, threshold * std::tan(fov / 2) * distance, 1e-3f) << distance;
    }
    // Far enough that its sphere covers less than 5 % of the view, its distance grows by 5 % over that ratio.
    const float far = 2000.0f;
    EXPECT_EQ(Skin_Render_Move(t.Camera, Skin_Render_Place(0, -far, 0)), 0);
    std::vector<ZPX_VECTOR> drawn;
    ASSERT_EQ(t.Render(t.Scene, "Hips", drawn), 0);
    const float ratio = 50.0f / far / std::tan(fov / 2);
    EXPECT_NEAR(*static_cast<const float*>(hips->Get_Field_Value(zpx_field::Piece_Uve)),
                threshold * std::tan(fov / 2) * far * (0.05f / ratio), 1e-2f);
    skin->Release();
    hips->Release();
}

// The stored bind matrices must match the node's bones.
TEST(SkinRender, BindMatricesThatDoNotMatchTheBonesAreRefused)
{
    auto* hips = Make<ZPX_PROGRESSIVE_SKIN_MESH>(zpx_id::PMSK, "Hips");
    auto* bone = Make<ZPX_NODE>(zpx_id::NODE, "bone");
    ZPX_NODE* bones[2] = {bone, hips};
    EXPECT_EQ(hips->Set_Bones(bones, 2), 0);
    auto chunk = [](uint32_t count, size_t matrices)
    {
        std::vector<uint8_t> bytes = {1, 0, 0, 0};
        for (int k = 0; k < 4; ++k)
            bytes.push_back(uint8_t(count >> (8 * k)));
        const ZPX_MATRIX identity;
        for (size_t m = 0; m < matrices; ++m)
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(identity.m),
                         reinterpret_cast<const uint8_t*>(identity.m) + 64);
        return bytes;
    };
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
    } cases[] = {
        {"as many as the bones", chunk(2, 2), 0}, {"fewer than the bones", chunk(1, 1), 5},
        {"more than the bones", chunk(3, 3), 5},  {"a matrix cut short", chunk(2, 1), 5},
        {"no count", {1, 0, 0, 0, 2}, 5},
    };
    for (const auto& c : cases)
    {
        One_Chunk storage(c.bytes);
        EXPECT_EQ(hips->Load_Chunk(ZPX_ID_OF("bind"), &storage), c.code) << c.name;
    }
    bone->Release();
    hips->Release();
}
