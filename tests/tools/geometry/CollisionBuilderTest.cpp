// COLLISION_BUILDER ('COLB'): the kind from tags or the field, the objects made, the warnings, multi
// geometries, geometry it refuses, skin collisions of skinned meshes, and the settings page.
#include "geometry/CollisionBuilder.h"

#include "SkinTestMeshes.h"
#include "UserTextSupport.h"
#include "frame/ToolIds.h"
#include "platform/temp_folder.h"
#include "zpx/collision.h"
#include "zpx/scene.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace geometry_test;

namespace
{
// Drives the collision builder in process and inspects the collision object left on the node. The
// kind comes from a field on the builder unless a tag in the node's text overrides it;
// Process_Node handles one node and Process a whole scene. Several cases start from an old
// collision object, so that replacement and removal can be told from doing nothing. Objects from
// Create carry a reference that the test gives back by hand.
ZPX_COMPLEX_GEOM* Square(float x = 0.0f)
{
    // The two faces share the diagonal from vertex 1 to vertex 2 and are wound the same way,
    // counter-clockwise seen from +z.
    return Make_Complex({{x, 0, 0, 1}, {x + 1, 0, 0, 1}, {x, 1, 0, 1}, {x + 1, 1, 0, 1}}, {{0, 1, 2}, {1, 3, 2}});
}

// A held mesh node of the geometry (the node holds it; the caller's reference is released).
ZPX_MESH* Mesh_Of(ZPX_GEOMETRY* geometry)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    EXPECT_EQ(mesh->Set_Name("m"), 0);
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    geometry->Release();
    return mesh;
}

// Gives 0 for no object, so a removed collision and a made one are checked by the same comparison
// against the case's Made value.
ZPX_ID Class_Of(ZPX_REFERENCE* object)
{
    return object != nullptr ? object->Get_Class_Info()->Id : 0;
}
} // namespace

TEST(CollisionBuilder, TheKindComesFromTheTagsOrTheFieldAndOnlyTagLinesGo)
{
    struct CASE
    {
        const char* Name;
        std::vector<const char*> Lines; // none: no text plug
        int Field;
        ZPX_ID Made;      // 0: no collision object
        // In the form Text_Of returns, as the expected strings show, "/" marks a line break and
        // "|" stands between plugs. Removing the tag line below "Type = Decor" leaves that line's
        // break behind.
        const char* Text; // the text left
    };
    // The order of rule is last tag, earlier tag, field. "Collision_Scale" with field 1 gives CLSC
    // although the field alone would give CLMO, and "Type = Static" is no tag, so there the field
    // decides and the text stays whole.
    const CASE cases[] = {
        {"untagged, standard field", {}, 0, zpx_id::CLST, ""},
        {"untagged, morph field", {"Type = Static"}, 1, zpx_id::CLMO, "Type = Static"},
        {"lower-case morph tag, only line", {"collision_morph"}, 0, zpx_id::CLMO, ""},
        {"morph scale tag beside other text",
         {"Type = Decor", "COLLISION_MORPH_SCALE"},
         0,
         zpx_id::CLMS,
         "Type = Decor/"},
        {"scale tag over the field", {"Collision_Scale"}, 1, zpx_id::CLSC, ""},
        {"a later line overrides", {"COLLISION_MORPH", "COLLISION_STANDARD"}, 0, zpx_id::CLST, ""},
        {"none removes", {"COLLISION_NONE"}, 0, 0, ""},
        {"skin on an editable mesh removes", {"COLLISION_SKIN"}, 0, 0, ""},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.Name);
        auto* builder = Create<COLLISION_BUILDER>(zpx_tools_id::COLB);
        ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Collision_Type, &c.Field), 0);
        ZPX_MESH* mesh = Mesh_Of(Square());
        // CLMH is a class no case expects, so an object the builder left in place fails the check,
        // in the removal cases too.
        auto* old = Create<ZPX_COLLISION_MESH>(zpx_id::CLMH);
        ASSERT_EQ(mesh->Set_Collision(old), 0);
        old->Release();
        if (!c.Lines.empty())
            Add_Text(mesh, c.Lines);
        EXPECT_EQ(builder->Process_Node(mesh), 0);
        EXPECT_EQ(Class_Of(mesh->Get_Collision()), c.Made);
        if (c.Made != 0)
        {
            // Both faces of the square must be in the object, whichever kind was made.
            EXPECT_EQ(static_cast<ZPX_COLLISION_MESH*>(mesh->Get_Collision())->Face_Count(), 2);
        }
        EXPECT_EQ(Text_Of(mesh), c.Text);
        mesh->Release();
        builder->Release();
    }

    // "COLLISION_NONE" also clears a node that is not a mesh; the first tagged plug is the only one read.
    auto* builder = Create<COLLISION_BUILDER>(zpx_tools_id::COLB);
    ZPX_NODE* node = tools_test::Make_Node(zpx_id::NODE, "n");
    // Pairs with the Release at the end, so the node stays valid while it is processed and
    // examined.
    node->Add_Ref();
    auto* old = Create<ZPX_COLLISION_MESH>(zpx_id::CLMH);
    ASSERT_EQ(node->Set_Collision(old), 0);
    old->Release();
    // The first plug has no tag and is passed over. The second is the one read, and it disappears
    // because no text is left in it. The third keeps its tag, which shows that reading stopped
    // after the second.
    Add_Text(node, {"nothing here"});
    Add_Text(node, {"COLLISION_NONE"});
    Add_Text(node, {"COLLISION_STANDARD"});
    EXPECT_EQ(builder->Process_Node(node), 0);
    EXPECT_EQ(node->Get_Collision(), nullptr);
    EXPECT_EQ(Text_Of(node), "nothing here|COLLISION_STANDARD");
    node->Release();
    builder->Release();
}

TEST(CollisionBuilder, ScaleAndMorphWarningsOnlyWithoutTheMatchingKind)
{
    struct CASE
    {
        // As the cases show, kind 2 covers scale, kind 1 covers morph, kind 3 covers both and kind
        // 0 neither.
        int Kind;
        bool Scaled, Morphed;
        bool Scale_Warning, Morph_Warning;
    };
    // Every warning is expected from a property the chosen kind does not cover: a scaled mesh with
    // kind 1 warns, with kind 2 it does not.
    const CASE cases[] = {
        {0, true, false, true, false},  {1, true, false, true, false},   {2, true, false, false, false},
        {3, true, true, false, false},  {0, false, true, false, true},   {2, false, true, false, true},
        {1, false, true, false, false}, {0, false, false, false, false},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " scaled " << c.Scaled << " morphed " << c.Morphed);
        auto* builder = Create<COLLISION_BUILDER>(zpx_tools_id::COLB);
        CAPTURE_LOG* log = Make_Capture_Log();
        builder->Set_Log(log);
        ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Collision_Type, &c.Kind), 0);
        ZPX_MESH* mesh = Mesh_Of(Square());
        if (c.Scaled)
        {
            ZPX_MATRIX scale = ZPX_MATRIX_IDENTITY;
            scale.m[0] = scale.m[5] = scale.m[10] = 2.0f;
            ASSERT_EQ(mesh->Set_Local_Matrix(&scale), 0);
        }
        if (c.Morphed)
        {
            auto* controller = Create<ZPX_INTERPOLATOR>(zpx_id::IERP);
            // An interpolator without keys on the morph plug is enough for the mesh to count as
            // morphed.
            ASSERT_EQ(mesh->Set_Control(zpx_plug::Morph, controller), 0);
            controller->Release();
        }
        EXPECT_EQ(builder->Process_Node(mesh), 0);
        // Compared with the expected flag in both directions, so a warning too many fails like a
        // missing one. The line is matched with its CR LF ending.
        EXPECT_EQ(log->Text.find("Warning : Mesh m has scale and not scale collisions.\r\n") != std::string::npos,
                  c.Scale_Warning)
            << log->Text;
        EXPECT_EQ(log->Text.find("Warning : Mesh m has morph and not morph collisions.\r\n") != std::string::npos,
                  c.Morph_Warning)
            << log->Text;
        // A warning does not stop the work: the collision object is made all the same.
        EXPECT_NE(mesh->Get_Collision(), nullptr);
        mesh->Release();
        builder->Set_Log(nullptr);
        log->Release();
        builder->Release();
    }
}

TEST(CollisionBuilder, AMultiGeometryGetsOneStandardObjectOverItsPartsAndBadGeometryGetsNone)
{
    auto* builder = Create<COLLISION_BUILDER>(zpx_tools_id::COLB);
    auto* multi = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    ZPX_COMPLEX_GEOM* left = Square(0.0f);
    ZPX_COMPLEX_GEOM* right = Make_Complex({{10, 0, 0, 1}, {11, 0, 0, 1}, {10, 1, 0, 1}}, {{0, 1, 2}});
    multi->Add_Part(left);
    multi->Add_Part(right);
    left->Release();
    right->Release();
    // Mesh_Of gives away the test's reference, so releasing the mesh later is enough for the multi
    // geometry too.
    ZPX_MESH* mesh = Mesh_Of(multi);
    EXPECT_EQ(builder->Process_Node(mesh), 0);
    ASSERT_EQ(Class_Of(mesh->Get_Collision()), zpx_id::CLST);
    auto* collision = static_cast<ZPX_COLLISION_MESH*>(mesh->Get_Collision());
    // The counts are plain sums, 1 + 2 faces and 3 + 4 vertices; vertices are not merged across
    // the parts.
    ASSERT_EQ(collision->Face_Count(), 3);
    ASSERT_EQ(collision->Vertex_Count(), 7);
    // Parts from the last: the triangle first, then the square's faces from its last.
    ZPX_VECTOR corners[3];
    ASSERT_EQ(collision->Get_Triangle(0, corners), 0);
    Expect_Near(corners[2], ZPX_VECTOR(10, 1, 0));
    // The square's last face is (1, 3, 2), so its first two corners are vertex 1 at (1, 0) and
    // vertex 3 at (1, 1).
    ASSERT_EQ(collision->Get_Triangle(1, corners), 0);
    Expect_Near(corners[0], ZPX_VECTOR(1, 0, 0));
    Expect_Near(corners[1], ZPX_VECTOR(1, 1, 0));
    mesh->Release();

    // Hostile geometry: a corner past the vertices, parts beyond 16-bit vertex numbers.
    ZPX_COMPLEX_GEOM* broken = Make_Complex({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 7}});
    EXPECT_EQ(builder->Create_Standard(broken), nullptr);
    EXPECT_EQ(builder->Create_Morph(broken), nullptr);
    broken->Release();
    auto* huge = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    for (int i = 0; i < 2; ++i)
    {
        ZPX_COMPLEX_GEOM* part = Square();
        // Each part's 40000 vertices can be numbered in 16 bits, but together they make 80000,
        // beyond the 65536 values available. The parts still have only two faces each, so it is
        // the vertex count that is refused.
        ASSERT_EQ(part->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 40000), 0);
        huge->Add_Part(part);
        part->Release();
    }
    EXPECT_EQ(builder->Create_Standard_Multi(huge), nullptr);
    huge->Release();
    builder->Release();
}

TEST(CollisionBuilder, ASkinnedMeshOfTheSkinKindFollowsItsPosedSkinAndComesBackFromAFile)
{
    ZPX_MATERIAL* material = progressive_test::Textured_Material();
    skin_test::SKIN_SCENE s = skin_test::Make_Skin_Scene(material);
    ASSERT_NE(s.Body->Get_Geometry(), nullptr);
    // The left arm turned a quarter round the vertical and raised: the pose differs from the stored skin.
    ZPX_MATRIX turned = skin_test::Translation(-4.5f, 0, 6);
    // Row by row this sends the x axis to +y and the y axis to -x; the z axis is left alone.
    turned.m[0] = 0, turned.m[1] = 1, turned.m[4] = -1, turned.m[5] = 0;
    ASSERT_EQ(s.Bones[1]->Set_Local_Matrix(&turned), 0);
    auto* old = Create<ZPX_COLLISION_MESH>(zpx_id::CLMH);
    ASSERT_EQ(s.Body->Set_Collision(old), 0);
    old->Release();

    auto* builder = Create<COLLISION_BUILDER>(zpx_tools_id::COLB);
    CAPTURE_LOG* log = Make_Capture_Log();
    builder->Set_Log(log);
    const int skin_kind = COLLISION_BUILDER::KIND_SKIN;
    ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Collision_Type, &skin_kind), 0);
    ASSERT_EQ(builder->Process(s.Scene), s.Scene);
    ZPX_REFERENCE* made = s.Body->Get_Collision();
    ASSERT_EQ(Class_Of(made), zpx_id::CLSK) << log->Text;
    auto* collision = static_cast<ZPX_SKIN_COLLISION*>(made);
    auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(s.Body->Get_Geometry());
    // Pointer equality: the collision object refers to the mesh's own skin and bone nodes, not to
    // copies of them.
    EXPECT_EQ(collision->Get_Geometry(), skin);
    ASSERT_EQ(collision->Bone_Count(), 4);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(collision->Get_Bone(b), s.Bones[b]);
    EXPECT_EQ(collision->Segment_Count(), skin->Segment_Count());
    // Compared byte for byte, so the matrix must be a plain copy of the mesh's object matrix, not
    // one worked out again with rounding.
    EXPECT_EQ(std::memcmp(collision->Get_Matrix()->m, s.Body->Get_Object_Matrix()->m, sizeof(ZPX_MATRIX)), 0);

    // Face for face the skin as complexify converts it in this pose.
    auto* complexify = Create<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY);
    ZPX_COMPLEX_GEOM* posed = complexify->Convert_Primitive_Skin(skin, s.Body);
    complexify->Release();
    ASSERT_NE(posed, nullptr);
    // The test takes its own reference for the comparison and gives it back after the loop.
    posed->Add_Ref();
    ASSERT_EQ(collision->Face_Count(), posed->Face_Count());
    // Without a lower bound, two empty meshes would pass the loop below unnoticed.
    ASSERT_GT(posed->Face_Count(), 100);
    const ZPX_VERTEX_DATA* data = posed->Get_Vertex_Data();
    for (int f = 0; f < posed->Face_Count(); ++f)
    {
        ZPX_VECTOR corners[3];
        // Corners are matched by position in the face, so the order of faces and the order of
        // corners within each must both agree.
        ASSERT_EQ(collision->Get_Triangle(f, corners), 0);
        for (int c = 0; c < 3; ++c)
            Expect_Near(corners[c], data->Positions[posed->Get_Face(f)->Corners[c]]);
    }
    posed->Release();

    // A segment dropped on the turned arm hits it where the pose put it, in world space.
    ZPX_VECTOR hand = skin_test::World_Of(s, 200); // a vertex of the left arm
    ZPX_COLLISION_QUERY query;
    query.Mode = ZPX_COLLIDE_RESPOND;
    // The segment runs 60 units straight down, with the posed vertex at its middle.
    query.Segment_Start = ZPX_VECTOR(hand.x, hand.y, hand.z + 30, 1);
    query.Segment_End = ZPX_VECTOR(hand.x, hand.y, hand.z - 30, 1);
    EXPECT_GE(s.Scene->Collide(&query), 1);
    EXPECT_EQ(query.Hit_Node, s.Body);
    // Another part of the surface may lie above the chosen vertex and be hit first, so only a
    // lower bound holds; 1e-3 allows for rounding.
    EXPECT_GE(query.Hit_Point.z, hand.z - 1e-3f);

    // Saved, read back and saved again: the same bytes.
    test::TempFolder folder;
    const std::string first = folder / "first.qs3", second = folder / "second.qs3";
    ASSERT_EQ(Kernel()->Save_Object(s.Scene, first.c_str()), 0);
    ZPX_REFERENCE* loaded = Kernel()->Load_Object(first.c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    // Holds the loaded scene through the second save and the checks on its body.
    loaded->Add_Ref();
    ASSERT_EQ(Kernel()->Save_Object(loaded, second.c_str()), 0);
    auto bytes = [](const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::vector<char> saved = bytes(first);
    // Two files that could not be read would both give empty vectors and compare equal; the size
    // check rules that out.
    EXPECT_GT(saved.size(), 1000u);
    EXPECT_TRUE(saved == bytes(second));
    auto* body = static_cast<ZPX_NODE*>(loaded)->Find_Child("body");
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(Class_Of(body->Get_Collision()), zpx_id::CLSK);
    // Uses the collision object made above, so it has to come before the next Process call, which
    // takes that object off the body.
    EXPECT_EQ(static_cast<ZPX_SKIN_COLLISION*>(body->Get_Collision())->Face_Count(), collision->Face_Count());
    loaded->Release();

    // A skinned mesh whose skin cannot be posed (a bone node missing) gets no collision object, with a line.
    ASSERT_EQ(s.Body->Set_Bones(s.Bones, 2), 0);
    ASSERT_EQ(builder->Process(s.Scene), s.Scene);
    // The object from the first run must go as well; left in place, it would describe a skin that
    // can no longer be posed.
    EXPECT_EQ(s.Body->Get_Collision(), nullptr);
    EXPECT_NE(log->Text.find("has no bone node 2"), std::string::npos) << log->Text;

    // Detaches the log before the test gives up its reference to it.
    builder->Set_Log(nullptr);
    log->Release();
    builder->Release();
    s.Scene->Release();
    material->Release();
}

TEST(CollisionBuilder, ThePageExchangesTheKindAsOneRadioGroup)
{
    auto* builder = Create<COLLISION_BUILDER>(zpx_tools_id::COLB);
    // The place in the array is the kind: kind 2 belongs to button 1082.
    const int buttons[] = {1080, 1081, 1082, 1083, 1084};
    // Reads the field afresh at each call, so it shows what closing the dialog wrote or left
    // alone.
    auto type = [&] { return *static_cast<int32_t*>(builder->Get_Field_Value(zpx_tools_field::Collision_Type)); };
    // Field to page: each kind checks its own button only; the skin kind and values out of range check none,
    // and OK with none checked keeps the field.
    for (int value : {0, 1, 2, 3, 4, 5, -1, 99})
    {
        SCOPED_TRACE(value);
        ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Collision_Type, &value), 0);
        // The buttons are set from the field when the dialog is created, so each value needs a
        // dialog of its own.
        ASSERT_EQ(builder->Create_Dialog(nullptr), 0);
        platform::Dialog* dialog = builder->Get_Page()->Get_Dialog();
        for (int b = 0; b < 5; ++b)
            EXPECT_EQ(dialog->IsButtonChecked(buttons[b]), b == value ? 1 : 0) << buttons[b];
        // Argument 1 closes as OK and 0 as Cancel. The page is gone afterwards, so the dialog
        // pointer taken above must not be used past this line.
        EXPECT_EQ(builder->Close_Dialog(1), 0);
        EXPECT_EQ(builder->Get_Page(), nullptr);
        EXPECT_EQ(type(), value);
    }
    // Page to field: a click on each button, then OK; Cancel keeps the field.
    for (int b = 0; b < 5; ++b)
    {
        // Differs from b for every button, b = 4 giving 1 for instance. A click therefore makes a
        // real change, and keeping the field can be told from storing the click.
        const int other = (b + 2) % 5;
        ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Collision_Type, &other), 0);
        ASSERT_EQ(builder->Create_Dialog(nullptr), 0);
        platform::Dialog* dialog = builder->Get_Page()->Get_Dialog();
        ASSERT_TRUE(dialog->Perform(platform::DialogAction::Click(buttons[b])));
        // The click must also clear the button that was checked from the field, or two would be on
        // at once.
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(dialog->IsButtonChecked(buttons[k]), k == b ? 1 : 0);
        EXPECT_EQ(builder->Close_Dialog(0), 0);
        EXPECT_EQ(type(), other);
        // Cancel dropped the first click along with its dialog, so the new one again starts from
        // the other kind and needs its own click.
        ASSERT_EQ(builder->Create_Dialog(nullptr), 0);
        ASSERT_TRUE(builder->Get_Page()->Get_Dialog()->Perform(platform::DialogAction::Click(buttons[b])));
        EXPECT_EQ(builder->Close_Dialog(1), 0);
        EXPECT_EQ(type(), b);
    }
    builder->Release();
}
