// Scene complexify: faces from draw commands and item blocks, damaged draw data, the processor on a scene.
#include "geometry/Complexify.h"

#include "GeometryTestSupport.h"
#include "frame/ToolIds.h"
#include "geometry/SceneComplexify.h"
#include "zpx/light.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"

#include <cstring>

using namespace geometry_test;
using namespace zpx_geometry;

namespace
{
// Index stream values of drawn vertices (vertex v, coordinate 100 + v).
std::vector<uint16_t> Drawn(std::initializer_list<uint16_t> vertices)
{
    // The values alternate, vertex then coordinate: vertices 10 and 11 become 10, 110, 11, 111.
    // The offset of 100 shows at once when one is read in place of the other.
    std::vector<uint16_t> stream;
    for (uint16_t v : vertices)
    {
        stream.push_back(v);
        stream.push_back(uint16_t(100 + v));
    }
    return stream;
}

// Reduces the faces to their vertex numbers so a whole list can be compared in one step;
// coordinates and states are checked separately.
std::vector<std::array<uint16_t, 3>> Vertices_Of(const std::vector<NEW_FACE>& faces)
{
    std::vector<std::array<uint16_t, 3>> out;
    for (const NEW_FACE& face : faces)
        out.push_back({face.Vertices[0], face.Vertices[1], face.Vertices[2]});
    return out;
}

using TRIPLES = std::vector<std::array<uint16_t, 3>>;

// A held primitive with n vertices (unit steps along x) and one UV per vertex.
ZPX_PRIMITIVE* Make_Primitive(int n)
{
    auto* primitive = Create<ZPX_PRIMITIVE>(zpx_id::PRIM);
    primitive->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, n);
    // Coordinates are numbered apart from vertices, and the tests use 100 + v for them. With 200
    // entries those numbers stay in range even though there are far fewer vertices.
    primitive->Set_Vertex_Components(0x100, 200);
    for (int i = 0; i < n; ++i)
    {
        // The y of 0 or 1 in turn keeps three neighbouring vertices off a straight line, so the
        // triangles have an area.
        primitive->Get_Vertex_Data()->Positions[i] = ZPX_VECTOR(float(i), float(i % 2), 0);
        primitive->Get_Vertex_Data()->Normals[i] = ZPX_VECTOR(0, 0, 1, 0);
    }
    return primitive;
}
} // namespace

// Strips swap corners 0 and 1 on odd faces, quads make (a, b, c) and (b, d, c), triangle lists take three
// drawn vertices a face; state commands set what the faces get; unknown ops read nothing.
TEST(Complexify, DrawCommandsMakeFacesInOrder)
{
    // Only the addresses of these two are used, as recognisable pointers. They are not real
    // objects, so collecting faces must do no more than copy the pointers.
    int texture_dummy = 0, material_dummy = 0;
    std::vector<ZPX_PRIMITIVE_COMMAND> commands(7);
    commands[0].Op = ZPX_PRIM_MATERIAL;
    commands[0].Object = reinterpret_cast<ZPX_REFERENCE*>(&material_dummy);
    commands[1].Op = ZPX_PRIM_STRIPS;
    // The number of strips, not of vertices; each strip's length stands in the index stream.
    commands[1].Value = 1;
    commands[2].Op = 0x777; // unknown: skipped, the stream does not move
    // Taken as a count of vertices, 99 would run far past the stream, so moving it for an unknown
    // op would show as a refusal or as wrong faces.
    commands[2].Value = 99;
    // The texture stage is in the upper 16 bits, so this sets stage 1.
    commands[3].Op = ZPX_PRIM_TEXTURE | (1 << 16);
    commands[3].Object = reinterpret_cast<ZPX_REFERENCE*>(&texture_dummy);
    commands[4].Op = ZPX_PRIM_QUADS;
    // A count of vertices: four make one quad and so two faces.
    commands[4].Value = 4;
    commands[5].Op = ZPX_PRIM_BLEND;
    // Comes after the quads, so only the triangle that follows gets this blend.
    commands[5].Value = 0x00070003;
    commands[6].Op = ZPX_PRIM_TRIANGLES;
    commands[6].Value = 4; // 4 / 3 = one face; the fourth vertex is consumed without a face
    // The strip's header, a length of 5 and a 0, ahead of its five vertices. Quads and triangles
    // have no header because their count is in the command.
    std::vector<uint16_t> stream = {5, 0};
    for (uint16_t v : Drawn({10, 11, 12, 13, 14}))
        stream.push_back(v);
    for (uint16_t v : Drawn({20, 21, 22, 23, 30, 31, 32, 33}))
        stream.push_back(v);
    std::vector<NEW_FACE> faces;
    std::vector<ADDRESS_CHANGE> addresses;
    ASSERT_EQ(
        Collect_Primitive_Faces(commands.data(), int(commands.size()), stream.data(), stream.size(), faces, addresses),
        GEOMETRY_OK);
    // The strip's second face would run 11, 12, 13 and becomes (12, 11, 13), which keeps its
    // winding like the others. The quad 20 to 23 gives (20, 21, 22) and (21, 23, 22).
    EXPECT_EQ(Vertices_Of(faces),
              (TRIPLES{{10, 11, 12}, {12, 11, 13}, {12, 13, 14}, {20, 21, 22}, {21, 23, 22}, {30, 31, 32}}));
    // Coordinates change places together with their vertices: corner 0 of the swapped face is
    // vertex 12, so its coordinate is 112.
    EXPECT_EQ(faces[1].Uvs[0], 112);
    EXPECT_EQ(faces[0].State.Material, reinterpret_cast<ZPX_MATERIAL*>(&material_dummy));
    // A state holds from its command onwards. The strip was drawn before the texture command and
    // has none, while the first quad face has it.
    EXPECT_EQ(faces[0].State.Texture, nullptr);
    EXPECT_EQ(faces[3].State.Texture, reinterpret_cast<ZPX_TEXTURE_UNIT*>(&texture_dummy));
    EXPECT_EQ(faces[4].State.Blend, 0u);
    EXPECT_EQ(faces[5].State.Blend, 0x00070003u);
    // Read for the progressive skin's intake, stage 1's texture is not the faces' own.
    std::vector<NEW_FACE> stage0;
    // In this mode only the number of faces and their states are compared, not the corner order.
    ASSERT_EQ(Collect_Primitive_Faces(commands.data(), int(commands.size()), stream.data(), stream.size(), stage0,
                                      addresses, /*last_corner_first=*/true, /*stage0_only=*/true),
              GEOMETRY_OK);
    ASSERT_EQ(stage0.size(), faces.size());
    // The one texture command is for stage 1, so with stage0_only the face stays without a
    // texture, while the blend still arrives.
    EXPECT_EQ(stage0[3].State.Texture, nullptr);
    EXPECT_EQ(stage0[5].State.Blend, 0x00070003u);

    // Commands that draw past the stream are refused.
    for (size_t cut : {size_t(1), size_t(5), stream.size() - 1})
    {
        std::vector<NEW_FACE> partial;
        EXPECT_EQ(
            Collect_Primitive_Faces(commands.data(), int(commands.size()), stream.data(), cut, partial, addresses),
            GEOMETRY_BAD_INDEX)
            << cut;
    }
    commands[1].Value = -1;
    // Only the first two commands are passed, so the refusal can come from nothing but the
    // negative strip count.
    EXPECT_EQ(Collect_Primitive_Faces(commands.data(), 2, stream.data(), stream.size(), faces, addresses),
              GEOMETRY_BAD_INDEX);
}

TEST(Complexify, ItemBlocksMakeStripAndListFaces)
{
    // The sizes of the four records in order: 32 for the strip, 8 for a skip, 36 for the lit list
    // and 4 for a skip, 80 bytes together. The copies below go to the offsets 0, 32, 40 and 76
    // that follow from this.
    std::vector<uint8_t> block(32 + 8 + 36 + 4, 0);
    // The second word has the first vertex in its low half and the vertex count in its high half:
    // vertices 2 to 6, which make three faces.
    uint32_t strip[2] = {ZPX_BLOCK_STRIP, 2u | (5u << 16)};
    uint32_t skip = ZPX_BLOCK_SKIP_8;
    // Seven vertices from 10 on give 7 / 3 = two faces, and vertex 16 is left over. The third word
    // is the light number that comes back in the lit list.
    uint32_t list[3] = {ZPX_BLOCK_LIST_LIT, 10u | (7u << 16), 3};
    uint32_t tail = ZPX_BLOCK_SKIP_4;
    std::memcpy(block.data(), strip, sizeof strip);
    std::memcpy(block.data() + 32, &skip, 4);
    std::memcpy(block.data() + 40, list, sizeof list);
    std::memcpy(block.data() + 76, &tail, 4);
    // A block has no state of its own; the caller's state is copied to the faces, as the blend on
    // the last one shows.
    FACE_STATE state;
    state.Blend = 9;
    std::vector<NEW_FACE> faces;
    std::vector<uint32_t> lit;
    ASSERT_EQ(Collect_Block_Faces(block.data(), uint32_t(block.size()), state, faces, lit), GEOMETRY_OK);
    EXPECT_EQ(Vertices_Of(faces), (TRIPLES{{2, 3, 4}, {4, 3, 5}, {4, 5, 6}, {10, 11, 12}, {13, 14, 15}}));
    // A block has no separate coordinate numbers, so the coordinate equals the vertex: corner 0 of
    // the swapped face is 4 in both.
    EXPECT_EQ(faces[1].Uvs[0], 4);
    EXPECT_EQ(faces[4].State.Blend, 9u);
    EXPECT_EQ(lit, (std::vector<uint32_t>{3}));
    // A record past the block's end, and kinds no builder writes, are refused.
    faces.clear();
    // The list record begins at byte 40 and is 36 long, so it ends at 76 and a limit of 60 cuts
    // through it.
    EXPECT_EQ(Collect_Block_Faces(block.data(), 60, state, faces, lit), GEOMETRY_BAD_INDEX);
    uint32_t kind6 = 6;
    // Replaces the first skip record while the full size is passed, so here the unknown kind is
    // what gets refused, not the length.
    std::memcpy(block.data() + 32, &kind6, 4);
    EXPECT_EQ(Collect_Block_Faces(block.data(), uint32_t(block.size()), state, faces, lit), GEOMETRY_BAD_INDEX);
}

// The processor on a scene of a primitive mesh, a multi-geometry mesh, a static mesh with a light set and a
// complex mesh: each gets complex geometry as the conversions tell; the complex mesh is untouched.
TEST(ComplexifyProcessor, ConvertsPrimitiveMultiAndStaticMeshes)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* material = Make_Material(0, "paint");
    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    // The scene keeps the mesh alive after the Release. The test keeps its own reference to the
    // geometry, so the original can still be compared after the mesh has moved on to its
    // replacement.
    auto add_mesh = [&](const char* name, ZPX_GEOMETRY* geometry)
    {
        auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
        mesh->Set_Name(name);
        mesh->Set_Geometry(geometry);
        mesh->Set_Parent(scene);
        mesh->Release();
        return mesh;
    };

    ZPX_PRIMITIVE* primitive = Make_Primitive(6);
    primitive->Set_Material(material);
    primitive->Set_Texture(texture, 0);
    uint32_t* entries = primitive->Alloc_Indices(6);
    for (uint32_t i = 0; i < 6; ++i)
        entries[i] = i | ((100 + i) << 16);
    ZPX_MESH* primitive_mesh = add_mesh("prim", primitive);

    auto* multi = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    auto* p1 = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    auto* p2 = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1}});
    multi->Add_Part(p1);
    // The same primitive as in the first mesh, placed between two complex parts, so it has to be
    // converted at both of its uses.
    multi->Add_Part(primitive);
    multi->Add_Part(p2);
    ZPX_MESH* multi_mesh = add_mesh("multi", multi);

    auto* statics = Create<ZPX_STATIC_GEOM>(zpx_id::STGM);
    auto* vertices = Create<ZPX_VERTEX_GEOM>(zpx_id::VRTX);
    vertices->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 5);
    std::vector<uint8_t> block(36, 0);
    // A lit strip over all five vertices; the last word selects light set 0, the one added below.
    uint32_t record[3] = {ZPX_BLOCK_STRIP_LIT, 0u | (5u << 16), 0};
    std::memcpy(block.data(), record, sizeof record);
    auto* lights = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
    auto* lamp = Create<ZPX_NODE>(zpx_id::NODE);
    lamp->Set_Name("lamp");
    lamp->Set_Parent(scene);
    lights->Add_Light(lamp);
    statics->Add_Light_Set(lights);
    statics->Add_Material(material);
    statics->Add_Item(vertices, block.data(), uint32_t(block.size()));
    // Draw records take effect in order: the material first, then the same item twice, which must
    // give two parts with that material.
    statics->Add_Draw_Record(ZPX_STATIC_OP_MATERIAL, 0);
    statics->Add_Draw_Record(ZPX_STATIC_OP_ITEM, 0);
    statics->Add_Draw_Record(ZPX_STATIC_OP_ITEM, 0);
    ZPX_MESH* static_mesh = add_mesh("static", statics);

    auto* complex = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    ZPX_MESH* complex_mesh = add_mesh("complex", complex);

    auto* processor = Create<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY);
    ASSERT_NE(processor, nullptr);
    const int32_t on = 1;
    // Switched on so that the flag and the colour checked on the faces below have something to
    // show.
    ASSERT_EQ(processor->Set_Field_Value(zpx_tools_field::Show_Wireframe, &on), 0);
    CAPTURE_LOG* log = Make_Capture_Log();
    processor->Set_Log(log);
    // The processor works on the scene in place and returns the same object.
    EXPECT_EQ(processor->Process(scene), scene);

    ZPX_GEOMETRY* converted = primitive_mesh->Get_Geometry();
    ASSERT_TRUE(converted->Is_Class(zpx_id::CXGM));
    auto* faces = static_cast<ZPX_COMPLEX_GEOM*>(converted);
    ASSERT_EQ(faces->Face_Count(), 2);
    EXPECT_EQ(Corners(faces, 1), (std::array<uint16_t, 3>{3, 4, 5}));
    // Corner 2 of the second face is entry 5, so it carries coordinate 105.
    EXPECT_EQ(faces->Get_Face(1)->Uv[0][2], 105);
    EXPECT_EQ(faces->Get_Face(0)->Material, material);
    EXPECT_EQ(faces->Get_Face(0)->Textures[0], texture);
    EXPECT_EQ(faces->Get_Face(0)->Wire_Flag, 1);
    EXPECT_FLOAT_EQ(faces->Get_Face(0)->Wire_Color[2], 1.0f);
    EXPECT_EQ(faces->Get_Vertex_Data()->Position_Count, 6);
    // The full set of 200 coordinates is carried over, not just the six in use, so the coordinate
    // numbers on the faces stay right.
    EXPECT_EQ(faces->Get_Vertex_Data()->Uv[0].Count, 200);

    // The multi-geometry comes back reversed, its primitive part converted.
    ASSERT_TRUE(multi_mesh->Get_Geometry()->Is_Class(zpx_id::MTGM));
    auto* rebuilt = static_cast<ZPX_MULTI_GEOM*>(multi_mesh->Get_Geometry());
    ASSERT_EQ(rebuilt->Part_Count(), 3);
    // Parts that are already complex go into the new multi geometry as the same objects, which
    // pointer equality proves; only the primitive is replaced.
    EXPECT_EQ(rebuilt->Get_Part(0), p2);
    EXPECT_TRUE(rebuilt->Get_Part(1)->Is_Class(zpx_id::CXGM));
    EXPECT_EQ(rebuilt->Get_Part(2), p1);

    // The static geometry becomes one complex part per drawn item; its lights move to the mesh.
    ASSERT_TRUE(static_mesh->Get_Geometry()->Is_Class(zpx_id::MTGM));
    auto* parts = static_cast<ZPX_MULTI_GEOM*>(static_mesh->Get_Geometry());
    ASSERT_EQ(parts->Part_Count(), 2);
    auto* strip = static_cast<ZPX_COMPLEX_GEOM*>(parts->Get_Part(0));
    ASSERT_EQ(strip->Face_Count(), 3);
    // Face 1 of the strip 0 to 4 would be 1, 2, 3 and has its first two corners swapped.
    EXPECT_EQ(Corners(strip, 1), (std::array<uint16_t, 3>{2, 1, 3}));
    EXPECT_EQ(strip->Get_Face(1)->Material, material);
    ASSERT_NE(static_mesh->Get_Light_Set(), nullptr);
    // The item is drawn twice but its lamp is listed once. The source set ends up empty, so the
    // light has moved and was not copied.
    EXPECT_EQ(static_mesh->Get_Light_Set()->Light_Count(), 1);
    EXPECT_EQ(lights->Light_Count(), 0);

    EXPECT_EQ(complex_mesh->Get_Geometry(), complex);
    // The headings come in this fixed order, once each, and even for kinds the scene does not
    // contain, such as progressive meshes.
    std::vector<std::string> expected = {"complexify mesh",
                                         "complexify primitive mesh",
                                         "complexify static mesh",
                                         "complexify progressive mesh",
                                         "complexify multi geom",
                                         "complexify primitive skin geom",
                                         "complexify progressive skin mesh"};
    std::vector<std::string> sections;
    for (const std::string& caption : log->Captions)
        if (caption.rfind("complexify", 0) == 0)
            sections.push_back(caption);
    EXPECT_EQ(sections, expected);

    // These are the references the test itself got from Create and the helpers. The converted
    // geometries are missing here because the meshes hold them.
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{
             processor, log, primitive, multi, p1, p2, statics, vertices, lights, lamp, complex, material, texture})
        object->Release();
    scene->Release();
}

// With complexify_primitive off a primitive mesh keeps its primitive, and a primitive part stays in the
// rebuilt multi-geometry as it was (left out, its faces would be lost); damaged primitives keep their geometry
// with an error line.
TEST(ComplexifyProcessor, KeepsSwitchedOffPartsAndDamagedGeometry)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_PRIMITIVE* primitive = Make_Primitive(3);
    uint32_t* entries = primitive->Alloc_Indices(3);
    // The coordinate half of each entry stays 0, since coordinates play no part in this test.
    for (uint32_t i = 0; i < 3; ++i)
        entries[i] = i;
    auto* multi = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    multi->Add_Part(primitive);
    ZPX_PRIMITIVE* damaged = Make_Primitive(3);
    entries = damaged->Alloc_Indices(3);
    entries[2] = 40; // vertex 40 of 3
    ZPX_MESH* meshes[3];
    ZPX_GEOMETRY* geometries[3] = {primitive, multi, damaged};
    const char* names[3] = {"prim", "multi", "damaged"};
    for (int i = 0; i < 3; ++i)
    {
        meshes[i] = Create<ZPX_MESH>(zpx_id::MESH);
        meshes[i]->Set_Name(names[i]);
        meshes[i]->Set_Geometry(geometries[i]);
        meshes[i]->Set_Parent(scene);
        meshes[i]->Release();
    }
    // Both passes run on the same scene, so the order matters: with the switch off first, the
    // primitives are still there for the second pass to convert.
    for (int pass = 0; pass < 2; ++pass)
    {
        auto* processor = Create<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY);
        const int32_t off = 0;
        // The second pass leaves the field at its default, so it also shows that primitives are
        // converted unless told otherwise.
        if (pass == 0)
            processor->Set_Field_Value(zpx_tools_field::Complexify_Primitive, &off);
        CAPTURE_LOG* log = Make_Capture_Log();
        processor->Set_Log(log);
        EXPECT_EQ(processor->Process(scene), scene);
        if (pass == 0)
        {
            EXPECT_EQ(meshes[0]->Get_Geometry(), primitive);
            // The multi geometry is replaced by a new one even though its only part is carried
            // over unchanged.
            auto* rebuilt = static_cast<ZPX_MULTI_GEOM*>(meshes[1]->Get_Geometry());
            ASSERT_EQ(rebuilt->Part_Count(), 1);
            EXPECT_EQ(rebuilt->Get_Part(0), primitive);
        }
        else
        {
            EXPECT_TRUE(meshes[0]->Get_Geometry()->Is_Class(zpx_id::CXGM));
            // The mesh keeps the very same geometry object; faces collected before the bad vertex
            // must not replace it.
            EXPECT_EQ(meshes[2]->Get_Geometry(), damaged);
            EXPECT_NE(log->Text.find("Error : the mesh \"damaged\" keeps its geometry"), std::string::npos)
                << log->Text;
        }
        processor->Release();
        log->Release();
    }
    primitive->Release();
    multi->Release();
    damaged->Release();
    scene->Release();
}

// A progressive skin is of kind 'PRGM': inside a multi-geometry the progressive switch decides for it, with the
// progressive part. On, both become editable; off, both stay as they are. The skin line is never written.
TEST(ComplexifyProcessor, AProgressiveSkinPartFollowsTheProgressiveSwitch)
{
    auto make = [](ZPX_ID id)
    {
        auto* g = Create<ZPX_PROGRESSIVE_GEOM>(id);
        EXPECT_EQ(g->Set_Vertex_Format(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, 3), 0);
        // The comparisons turn into 0 or 1 and give the corners (0, 0), (1, 0) and (0, 1).
        for (int i = 0; i < 3; ++i)
            g->Get_Vertex_Data()->Positions[i] = ZPX_VECTOR(float(i == 1), float(i == 2), 0);
        uint16_t* corners = g->Set_Corner_Count(3);
        // The ASSERT macros return without a value and cannot be used in a lambda that returns
        // one, so the loop below tests the pointer itself.
        EXPECT_NE(corners, nullptr);
        for (uint16_t c = 0; corners != nullptr && c < 3; ++c)
            corners[2 * c] = c;
        // Without splits the single triangle is the whole mesh, which is why one face is expected
        // after the conversion.
        EXPECT_EQ(g->Set_Split_Count(0), 0);
        return g;
    };
    for (int32_t progressive : {1, 0})
    {
        SCOPED_TRACE(progressive);
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_PROGRESSIVE_GEOM* plain = make(zpx_id::PRGM);
        ZPX_PROGRESSIVE_GEOM* skin = make(zpx_id::PSKM);
        auto* multi = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
        multi->Add_Part(plain);
        multi->Add_Part(skin);
        auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
        mesh->Set_Name("multi");
        mesh->Set_Geometry(multi);
        mesh->Set_Parent(scene);
        mesh->Release();
        auto* processor = Create<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY);
        ASSERT_EQ(processor->Set_Field_Value(zpx_tools_field::Complexify_Progressive, &progressive), 0);
        CAPTURE_LOG* log = Make_Capture_Log();
        processor->Set_Log(log);
        EXPECT_EQ(processor->Process(scene), scene);
        auto* rebuilt = static_cast<ZPX_MULTI_GEOM*>(mesh->Get_Geometry());
        // A new multi geometry is made with the switch off as well; what stays the same then is
        // its parts.
        ASSERT_NE(rebuilt, multi);
        ASSERT_EQ(rebuilt->Part_Count(), 2);
        if (progressive != 0)
            for (int i = 0; i < 2; ++i)
            {
                ASSERT_TRUE(rebuilt->Get_Part(i)->Is_Class(zpx_id::CXGM)) << i;
                EXPECT_EQ(static_cast<ZPX_COMPLEX_GEOM*>(rebuilt->Get_Part(i))->Face_Count(), 1) << i;
            }
        else
        {
            // The rebuilt list runs backwards, so the skin that was added last comes first.
            EXPECT_EQ(rebuilt->Get_Part(0), skin);
            EXPECT_EQ(rebuilt->Get_Part(1), plain);
        }
        // Checked for both settings of the switch, so a skin that is left as it is must not be
        // reported as a kind that cannot be handled.
        EXPECT_EQ(log->Text.find("not supported"), std::string::npos) << log->Text;
        processor->Release();
        log->Release();
        plain->Release();
        skin->Release();
        multi->Release();
        scene->Release();
    }
}
