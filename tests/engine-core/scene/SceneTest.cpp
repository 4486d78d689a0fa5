// Scenes: merging, cloning with shared parts, and rendering into the recording device.
#include "engine-core/scene/SceneFixture.h"
#include "zpx/collision.h"
#include "zpx/progressive.h"
#include "zpx/testing.h"

#include <string>

using namespace scene_test;

namespace
{
ZPX_GFX* Make_Recording_Device()
{
    EXPECT_EQ(Kernel()->Load_Library("zpx_dx8"), 0);
    return Make<ZPX_GFX>(zpx_id::DX8G);
}

std::vector<const ZPX_FRAME_EVENT*> Draws(ZPX_GFX* device)
{
    std::vector<const ZPX_FRAME_EVENT*> draws;
    const ZPX_FRAME_LOG* log = Get_Frame_Log(device);
    for (int i = 0; log != nullptr && i < log->Count; ++i)
        if (log->Events[i].Kind == ZPX_EVENT_DRAW)
            draws.push_back(&log->Events[i]);
    return draws;
}

int Count_Call(void* user)
{
    ++*static_cast<int*>(user);
    return 0;
}
} // namespace

TEST(Scene, MergeAppendsChildrenSectorsMaterialsAndTextures)
{
    Census census;
    Test_Scene t;
    t.Build();
    auto* other = Make<ZPX_SCENE>(zpx_id::SCEN, "other");
    auto* lamp = Make<ZPX_NODE>(zpx_id::NODE, "Lamp");
    auto* hall = Make<ZPX_SECTOR>(zpx_id::SECT, "Hall");
    auto* gold = Make<ZPX_MATERIAL>(zpx_id::MATL, "Gold");
    auto* marble = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "marble");
    auto* other_camera = Make<ZPX_CAMERA>(zpx_id::CAME, "Other camera");
    lamp->Set_Parent(other);
    hall->Set_Parent(other);
    other_camera->Set_Parent(other);
    other->Set_Camera(other_camera);
    other->Add_Material(gold);
    other->Add_Material(t.Red); // already in the scene: not listed twice
    other->Get_Gfx()->Add_Texture(marble);
    census.Watch_Tree(t.Scene);
    census.Watch_Tree(other);
    census.Watch(marble);

    ASSERT_EQ(t.Scene->Merge(other), 0);
    ASSERT_EQ(t.Scene->Child_Count(), 5);
    EXPECT_EQ(t.Scene->Get_Child(3), lamp);
    EXPECT_EQ(t.Scene->Get_Child(4), other_camera);
    EXPECT_EQ(t.Scene->Member_Count(), 2);
    EXPECT_EQ(t.Scene->Get_Member(1), hall);
    EXPECT_EQ(lamp->Get_Scene(), t.Scene);
    EXPECT_EQ(t.Scene->Material_Count(), 3);
    EXPECT_EQ(t.Scene->Get_Material(2), gold);
    EXPECT_EQ(t.Scene->Get_Gfx()->Texture_Count(), 2);
    EXPECT_EQ(t.Scene->Get_Gfx()->Get_Texture(1), marble);
    EXPECT_EQ(t.Scene->Get_Camera(), t.Camera); // the camera stays
    EXPECT_EQ(other->Child_Count(), 0);
    EXPECT_EQ(other->Member_Count(), 0);
    EXPECT_EQ(t.Scene->Merge(t.Scene), 1);
    EXPECT_EQ(t.Scene->Merge(static_cast<ZPX_SCENE*>(nullptr)), 1);

    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{other, lamp, hall, gold, marble, other_camera})
        object->Release();
    t.Release();
    EXPECT_EQ(census.Alive(), 0);
}

// Several materials leave the list in one call: the others keep their order, the removed ones are released,
// and indices out of range or out of order remove nothing.
// A built level carries its static collision on its scene node. Merged into a scene without collision it
// becomes that scene's own; merged into a scene that has one, it rides on a new child named after the merged
// scene. Either way a segment dropped through the merged scene hits the floor, and nothing is left behind.
TEST(Scene, MergeCarriesTheMergedScenesOwnCollision)
{
    struct Case
    {
        const char* what;
        bool targetHasCollision;
    } cases[] = {{"into a scene without collision", false}, {"into a scene with a collision", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Census census;
        auto* target = Make<ZPX_SCENE>(zpx_id::SCEN, "MainScene");
        auto* level = Make<ZPX_SCENE>(zpx_id::SCEN, "Level");
        auto* floor = Make<ZPX_COLLISION_MESH>(zpx_id::CSTC);
        ASSERT_EQ(floor->Add_Triangle(ZPX_VECTOR(-10, -10, 0), ZPX_VECTOR(10, -10, 0), ZPX_VECTOR(0, 10, 0)), 0);
        ASSERT_EQ(level->Set_Collision(floor), 0);
        auto* own = Make<ZPX_COLLISION_MESH>(zpx_id::CLMH);
        ASSERT_EQ(own->Add_Triangle(ZPX_VECTOR(100, 0, 0), ZPX_VECTOR(101, 0, 0), ZPX_VECTOR(100, 1, 0)), 0);
        if (c.targetHasCollision)
        {
            ASSERT_EQ(target->Set_Collision(own), 0);
        }
        for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{target, level, floor, own})
            census.Watch(object);

        ASSERT_EQ(target->Merge(level), 0);
        target->Update();
        EXPECT_EQ(level->Get_Collision(), nullptr);
        if (c.targetHasCollision)
        {
            EXPECT_EQ(target->Get_Collision(), own);
            ZPX_NODE* holder = target->Find_Child("Level", ZPX_FIND_NO_CASE);
            ASSERT_NE(holder, nullptr);
            EXPECT_EQ(holder->Get_Collision(), floor);
        }
        else
            EXPECT_EQ(target->Get_Collision(), floor);
        EXPECT_STREQ(target->Get_Name(), "MainScene"); // a scene with a name keeps it
        ZPX_COLLISION_QUERY query;
        query.Shape = ZPX_COLLIDE_SEGMENT;
        query.Segment_Start = ZPX_VECTOR(0, 0, 5);
        query.Segment_End = ZPX_VECTOR(0, 0, -5);
        EXPECT_EQ(target->Collide(&query), 1);
        EXPECT_NEAR(query.Hit_Point.z, 0.0f, 1e-5);

        for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{target, level, floor, own})
            object->Release();
        EXPECT_EQ(census.Alive(), 0);
    }
}

// Collision queries skip nameless nodes: a nameless scene taking a merged collision takes a name with it.
TEST(Scene, ANamelessSceneTakingACollisionIsNamed)
{
    struct Case
    {
        const char* merged;
        const char* expected;
    } cases[] = {{"samplelevel", "samplelevel"}, {nullptr, "Static collision"}};
    for (const Case& c : cases)
    {
        auto* target = Make<ZPX_SCENE>(zpx_id::SCEN);
        auto* level = Make<ZPX_SCENE>(zpx_id::SCEN, c.merged);
        auto* floor = Make<ZPX_COLLISION_MESH>(zpx_id::CSTC);
        ASSERT_EQ(level->Set_Collision(floor), 0);
        ASSERT_EQ(target->Merge(level), 0);
        EXPECT_STREQ(target->Get_Name(), c.expected);
        for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{target, level, floor})
            object->Release();
    }
}

TEST(Scene, RemovingSeveralMaterialsKeepsTheRestInOrder)
{
    Census census;
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Root");
    std::vector<ZPX_MATERIAL*> materials;
    for (int i = 0; i < 6; ++i)
    {
        materials.push_back(Make<ZPX_MATERIAL>(zpx_id::MATL, ("m" + std::to_string(i)).c_str()));
        census.Watch(materials.back());
        ASSERT_EQ(scene->Add_Material(materials.back()), 0);
        materials.back()->Release();
    }
    const int bad[][2] = {{1, 1}, {3, 2}, {-1, 2}, {2, 6}};
    for (const auto& indices : bad)
    {
        EXPECT_EQ(scene->Remove_Materials_At(indices, 2), ZPX_ERROR_NOT_FOUND);
        EXPECT_EQ(scene->Material_Count(), 6);
    }
    EXPECT_EQ(scene->Remove_Materials_At(nullptr, 0), 0);
    const int indices[] = {0, 2, 3, 5};
    ASSERT_EQ(scene->Remove_Materials_At(indices, 4), 0);
    ASSERT_EQ(scene->Material_Count(), 2);
    EXPECT_EQ(scene->Get_Material(0), materials[1]);
    EXPECT_EQ(scene->Get_Material(1), materials[4]);
    EXPECT_EQ(census.Alive(), 2);
    scene->Release();
    EXPECT_EQ(census.Alive(), 0);
}

TEST(Scene, MergeTakesTheOtherScenesClockWhenItHasOne)
{
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "scene");
    auto* mine = Make<ZPX_NODE>(zpx_id::NODE, "mine");
    auto* theirs = Make<ZPX_NODE>(zpx_id::NODE, "theirs");
    ASSERT_EQ(scene->Set_Animation(mine), 0);
    auto* without = Make<ZPX_SCENE>(zpx_id::SCEN, "without");
    ASSERT_EQ(scene->Merge(without), 0);
    EXPECT_EQ(scene->Get_Animation(), mine); // a scene without a clock leaves the clock
    auto* with = Make<ZPX_SCENE>(zpx_id::SCEN, "with");
    ASSERT_EQ(with->Set_Animation(theirs), 0);
    ASSERT_EQ(scene->Merge(with), 0);
    EXPECT_EQ(scene->Get_Animation(), theirs);
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{scene, mine, theirs, without, with})
        object->Release();
}

TEST(Scene, CloneCopiesTheTreeAndSharesGeometryMaterialsTexturesAndLightSets)
{
    Census census;
    Test_Scene t;
    t.Build();
    auto* look = Make<ZPX_LOOK_CONTROL>(zpx_id::LOOK);
    look->Set_Target(t.Box);
    t.Camera->Set_Control(zpx_plug::Transform, look);
    look->Release();
    census.Watch_Tree(t.Scene);
    int originals = census.Alive();
    ASSERT_EQ(size_t(originals), census.Size());

    ZPX_REFERENCE* object = Kernel()->Clone(t.Scene);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Count(object), 0); // unheld, like a new object
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Class(zpx_id::SCEN));
    auto* copy = static_cast<ZPX_SCENE*>(object);

    EXPECT_STREQ(copy->Get_Name(), "Root");
    ASSERT_EQ(copy->Child_Count(), 3);
    ASSERT_EQ(copy->Member_Count(), 1);
    auto* box = static_cast<ZPX_MESH*>(copy->Find_Child("Box"));
    auto* strip = static_cast<ZPX_MESH*>(copy->Find_Child("Strip"));
    auto* parts = static_cast<ZPX_MESH*>(copy->Find_Child("Parts"));
    ASSERT_TRUE(box && strip && parts);
    // Nodes are copies...
    EXPECT_NE(box, t.Box);
    EXPECT_NE(copy->Get_Member(0), t.Sector);
    EXPECT_NE(copy->Find_Child("Inner"), nullptr);
    EXPECT_TRUE(copy->Find_Child("Prune")->Is_Class(zpx_id::PRUN));
    EXPECT_FLOAT_EQ(copy->Find_Child("Group")->Get_World_Position().x, 10);
    // ...the parts they show are shared.
    EXPECT_EQ(box->Get_Geometry(), t.Box->Get_Geometry());
    EXPECT_EQ(parts->Get_Geometry(), t.Parts->Get_Geometry());
    EXPECT_EQ(strip->Get_Material(), t.Blue);
    EXPECT_EQ(box->Get_Light_Set(), t.Lights);
    EXPECT_EQ(copy->Get_Material(0), t.Red);
    // References between copies follow the copy: camera and look-at target.
    auto* camera = copy->Find_Child("Camera");
    EXPECT_NE(camera, t.Camera);
    EXPECT_EQ(copy->Get_Camera(), camera);
    ZPX_PLUG* plug = camera->Find_Plug(zpx_plug::Transform);
    ASSERT_NE(plug, nullptr);
    ASSERT_TRUE(plug->Object->Is_Class(zpx_id::LOOK));
    EXPECT_NE(plug->Object, look);
    EXPECT_EQ(static_cast<ZPX_LOOK_CONTROL*>(plug->Object)->Get_Target(), box);
    EXPECT_EQ(static_cast<ZPX_LOOK_CONTROL*>(plug->Object)->Get_Host(), camera);
    // New objects: the nine nodes and the control; nothing shared was copied.
    EXPECT_EQ(census.Alive() - originals, 10);

    copy->Release();
    t.Release();
    EXPECT_EQ(census.Alive(), 0);
}

TEST(Scene, RenderDrawsEveryVisibleMeshThroughTheDevice)
{
    Test_Scene t;
    t.Build();
    ZPX_GFX* device = Make_Recording_Device();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(t.Scene->Set_Gfx(device), 0);
    EXPECT_EQ(device->Get_Texture(0), t.Brick); // the textures moved from the scene's own device
    int calls = 0;
    t.Prune->Set_Draw_Callback(Count_Call, &calls);

    ASSERT_EQ(device->Begin_Frame(), 0);
    ASSERT_EQ(t.Scene->Render(), 0);
    ASSERT_EQ(device->End_Frame(), 0);
    const ZPX_FRAME_LOG* log = Get_Frame_Log(device);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->Events[0].Kind, ZPX_EVENT_BEGIN_FRAME);
    EXPECT_EQ(log->Events[1].Kind, ZPX_EVENT_CLEAR);
    EXPECT_EQ(log->Events[1].Value[0], 3u);
    EXPECT_EQ(log->Events[log->Count - 1].Kind, ZPX_EVENT_END_FRAME);
    EXPECT_EQ(calls, 1);

    struct Expected
    {
        const char* Node;
        ZPX_ID Geometry;
        int Type, Vertices, Indices;
        uint32_t Material_Flags;
        const char* Texture;
        uint32_t Blend_A, Blend_B;
    };
    // The scene has a sector: the blended strip waits until everything opaque is drawn.
    const Expected expected[] = {
        {"Box", zpx_id::CXGM, ZPX_PRIM_TRIANGLES, 4, 3, 0x101, "brick", 0, 0},
        {"Box", zpx_id::CXGM, ZPX_PRIM_TRIANGLES, 4, 3, 0x008, "brick", 0, 0},
        {"Parts", zpx_id::PRIM, ZPX_PRIM_QUADS, 4, 4, 0x101, "", 0, 0},
        {"Parts", zpx_id::CXGM, ZPX_PRIM_TRIANGLES, 3, 3, 0x101, "", 0, 0},
        {"Strip", zpx_id::PRIM, ZPX_PRIM_STRIPS, 4, 4, 0x101, "brick", 5, 6},
        {"Strip", zpx_id::PRIM, ZPX_PRIM_TRIANGLES, 4, 3, 0x008, "brick", 5, 6},
    };
    std::vector<const ZPX_FRAME_EVENT*> draws = Draws(device);
    ASSERT_EQ(draws.size(), std::size(expected));
    for (size_t i = 0; i < draws.size(); ++i)
    {
        SCOPED_TRACE(i);
        const ZPX_FRAME_EVENT& draw = *draws[i];
        EXPECT_STREQ(draw.Node_Name, expected[i].Node);
        EXPECT_EQ(draw.Geometry_Class, expected[i].Geometry);
        EXPECT_EQ(draw.Primitive_Type, expected[i].Type);
        EXPECT_EQ(draw.Vertex_Count, expected[i].Vertices);
        EXPECT_EQ(draw.Index_Count, expected[i].Indices);
        EXPECT_EQ(draw.Material_Flags, expected[i].Material_Flags);
        EXPECT_STREQ(draw.Texture_Name, expected[i].Texture);
        EXPECT_EQ(draw.Blend_A, expected[i].Blend_A);
        EXPECT_EQ(draw.Blend_B, expected[i].Blend_B);
        EXPECT_EQ(draw.Scene, t.Scene);
        EXPECT_EQ(draw.Camera, t.Camera);
    }
    EXPECT_FLOAT_EQ(draws[0]->World.m[12], 10); // under "Group"
    EXPECT_FLOAT_EQ(draws[2]->World.m[12], 0);

    // A hidden node hides its subtree; a prune that is hidden is not called.
    t.Group->Hide();
    t.Prune->Hide();
    device->Begin_Frame();
    EXPECT_EQ(t.Scene->Render(), 0);
    EXPECT_EQ(Draws(device).size(), 0u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Get_Frame_Log(device)->Frame, 2);

    // No camera: 4; no device: 11.
    t.Scene->Set_Camera(nullptr);
    EXPECT_EQ(t.Scene->Render(), 4);
    auto* bare = Make<ZPX_SCENE>(zpx_id::SCEN);
    EXPECT_EQ(bare->Render(), 11);
    EXPECT_EQ(t.Scene->Set_Camera(t.Group), 1); // not a camera
    bare->Release();
    device->Release();
    t.Release();
}

TEST(Scene, RenderStopsAtCommandsThatOverrunTheIndexStream)
{
    Test_Scene t;
    t.Build();
    ZPX_GFX* device = Make_Recording_Device();
    t.Scene->Set_Gfx(device);
    auto* primitive = static_cast<ZPX_PRIMITIVE*>(t.Strip->Get_Geometry());
    // A strip length beyond the stream (as a damaged file could give) must not be followed.
    primitive->Get_Indices()[0] = 1000;
    device->Begin_Frame();
    EXPECT_EQ(t.Scene->Render(), 5);
    // Commands whose stream was cleared draw nothing either.
    primitive->Get_Indices()[0] = 4;
    primitive->Clear_Indices();
    EXPECT_EQ(t.Scene->Render(), 5);
    device->Release();
    t.Release();
}

TEST(Scene, LoadFileOfAMissingFileGivesNotFound)
{
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN);
    EXPECT_EQ(scene->Load_File("no such scene.qs3"), 4);
    EXPECT_EQ(scene->Load_File(nullptr), 4);
    EXPECT_EQ(scene->Find_Sector(nullptr), scene);
    scene->Release();
}

TEST(Scene, MergeRegistersTheTexturesTheMergedMeshesDrawWith)
{
    Test_Scene t;
    t.Build();
    auto* target = Make<ZPX_SCENE>(zpx_id::SCEN, "target");
    auto* other_texture = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "other");
    static_cast<ZPX_PRIMITIVE*>(t.Strip->Get_Geometry())->Set_Texture(other_texture, 1);
    t.Scene->Get_Gfx()->Remove_Texture(t.Brick); // known to no device, drawn by Box and Strip
    ASSERT_EQ(target->Merge(t.Scene), 0);
    ZPX_GFX* device = target->Get_Gfx();
    ASSERT_EQ(device->Texture_Count(), 2);
    EXPECT_EQ(device->Get_Texture(0), t.Brick);
    EXPECT_EQ(device->Get_Texture(1), other_texture);
    other_texture->Release();
    target->Release();
    t.Release();
}

// A scene's device made when it is first asked for knows the textures its geometry draws with, whatever kind
// of geometry draws them: editable, progressive (its one texture unit) and static (its texture table), so a
// processor that walks the device's textures after the meshes were made progressive still finds them.
TEST(Scene, ANewDeviceKnowsTheTexturesOfEditableProgressiveAndStaticGeometry)
{
    Census census;
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Root");
    auto* stone = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "stone");
    auto* brick = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "brick");
    auto* marble = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "marble");
    census.Watch(stone);
    census.Watch(brick);
    census.Watch(marble);

    auto* editable = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM, "editable");
    ASSERT_EQ(editable->Add_Faces(1), 0);
    editable->Get_Face(0)->Textures[0] = stone;
    stone->Add_Ref(); // the face holds it
    auto* progressive = Make<ZPX_PROGRESSIVE_GEOM>(zpx_id::PRGM, "progressive");
    ASSERT_EQ(progressive->Set_Texture(brick), 0);
    auto* fixed = Make<ZPX_STATIC_GEOM>(zpx_id::STGM, "static");
    ASSERT_GE(fixed->Add_Texture(nullptr), 0); // an entry without a texture is passed over
    ASSERT_GE(fixed->Add_Texture(marble), 0);
    ASSERT_GE(fixed->Add_Texture(stone), 0); // listed once on the device
    for (ZPX_GEOMETRY* geometry : std::initializer_list<ZPX_GEOMETRY*>{editable, progressive, fixed})
    {
        auto* mesh = Make<ZPX_MESH>(zpx_id::MESH, geometry->Get_Name());
        mesh->Set_Geometry(geometry);
        mesh->Set_Parent(scene);
        mesh->Release();
        geometry->Release();
    }

    ZPX_GFX* device = scene->Get_Gfx();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Texture_Count(), 3);
    EXPECT_EQ(device->Get_Texture(0), stone);
    EXPECT_EQ(device->Get_Texture(1), brick);
    EXPECT_EQ(device->Get_Texture(2), marble);

    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{stone, brick, marble, scene})
        object->Release();
    EXPECT_EQ(census.Alive(), 0);
}
