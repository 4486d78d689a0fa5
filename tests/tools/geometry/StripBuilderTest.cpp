// The strip builder on scenes made here: meshes stripped into primitives that draw exactly their faces, materials
// kept apart or shared, morphs, highlight, PlayStation 2 batches, the settings page, hostile geometry, and zpxjob
// running it on a scene file.
#include "geometry/StripBuilder.h"

#include "PrimitiveCheck.h"
#include "StripTestMeshes.h"
#include "ToolsTestSupport.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "geometry/StripBuilderPage.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/material.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace
{
using namespace tools_test;
using namespace strip_test;
// The skin tests' meshes (of the progressive tests) can share this file's unity batch: this file's meshes are the
// strip tests' own.
using strip_test::MESH;

template <class T> T* Held(ZPX_ID id)
{
    return Create<T>(id);
}

// The red channel is the one colour value a caller can vary, which lets two materials with equal
// flags still differ: the sharing test sets 1 against 0.5. The pointer comes back without a
// reference added, so a test wraps it in Keep or hangs it on a face, which adds one.
ZPX_MATERIAL* Material(const char* name, uint32_t flags, float red = 1.0f)
{
    auto* material = static_cast<ZPX_MATERIAL*>(Kernel()->Create_Object(zpx_id::MATL));
    material->Set_Name(name);
    material->Set_Flags(flags);
    material->Get_Parameters()->Diffuse.r = red;
    return material; // unheld
}

// Makes a square texture named "checker" with one address mode for U; V is left as created, so a
// test that wants both directions set must call Set_Address_V itself. The header goes in before
// Allocate, which is passed no size of its own.
ZPX_TEXTURE_UNIT* Texture(int size, int address_u = 1)
{
    auto* image = static_cast<ZPX_IMAGE*>(Kernel()->Create_Object(zpx_id::IMAG));
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, size, size, 1, 0};
    image->Set_Header(&header);
    image->Allocate(0);
    auto* unit = static_cast<ZPX_TEXTURE_UNIT*>(Kernel()->Create_Object(zpx_id::TEXU));
    unit->Set_Name("checker");
    unit->Set_Image(image);
    unit->Set_Address_U(address_u);
    return unit; // unheld
}

// An editable geometry of the mesh; face f takes materials[f % count] and, when given, the texture on layer 0.
ZPX_COMPLEX_GEOM* Editable(const MESH& mesh, std::vector<ZPX_MATERIAL*> materials, ZPX_TEXTURE_UNIT* texture)
{
    // The geometry is returned without a reference, but its faces already hold theirs on the
    // materials and the texture. Callers that compare a result with this source later must keep
    // it, since Process may replace it on the node.
    auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(Kernel()->Create_Object(zpx_id::CXGM));
    EXPECT_EQ(geometry->Set_Vertex_Format(ZPX_VERTEX_POSITIONS, int(mesh.Vertex_Count())), ZPX_OK);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    // Positions are packed three floats to a vertex, so vertex 2 reads floats 6, 7 and 8; w is set
    // to 1.
    for (size_t v = 0; v < mesh.Vertex_Count(); ++v)
        data->Positions[v] = {mesh.Positions[3 * v], mesh.Positions[3 * v + 1], mesh.Positions[3 * v + 2], 1.0f};
    // Texture coordinates have a count of their own, two floats to an item, which need not match
    // the vertex count: faces index them separately through Uv_Indices, so one vertex can carry
    // different coordinates on different faces. The data pointer taken above is used again after
    // this second Set_Vertex_Format and must still be good then.
    if (!mesh.Uv.empty())
    {
        EXPECT_EQ(geometry->Set_Vertex_Format(0x100, int(mesh.Uv.size() / 2)), ZPX_OK);
        for (size_t c = 0; c < mesh.Uv.size() / 2; ++c)
            data->Uv[0].Items[c] = {mesh.Uv[2 * c], mesh.Uv[2 * c + 1]};
    }
    geometry->Add_Faces(int(mesh.Face_Count()));
    for (size_t f = 0; f < mesh.Face_Count(); ++f)
    {
        ZPX_FACE& face = geometry->Get_Faces()[f];
        // With materials {a, b}, faces 0, 2 and 4 take a and faces 1, 3 and 5 take b. The empty
        // list is tested first because the remainder by a size of zero is undefined; such faces
        // get no material.
        face.Material = materials.empty() ? nullptr : materials[f % materials.size()];
        // Every face owns one reference on its material. Code that swaps a face's material must
        // therefore release the old one and add a reference to the new one, as the tests below do.
        if (face.Material != nullptr)
            face.Material->Add_Ref();
        // A texture is put on a face only if the mesh has coordinates to map it with; otherwise
        // the argument is ignored.
        if (texture != nullptr && !mesh.Uv.empty())
        {
            face.Textures[0] = texture;
            texture->Add_Ref();
        }
        for (int k = 0; k < 3; ++k)
        {
            // Corner indices are 16 bits wide and the cast drops higher bits without a word, so a
            // mesh given here must have at most 65536 vertices.
            face.Corners[k] = uint16_t(mesh.Indices[3 * f + size_t(k)]);
            // Without Uv_Indices the coordinate indices of the face stay as Add_Faces made them.
            if (!mesh.Uv_Indices.empty())
                face.Uv[0][k] = uint16_t(mesh.Uv_Indices[3 * f + size_t(k)]);
        }
    }
    return geometry; // unheld
}

// Returns a plain pointer with no reference added for the caller. The tests hold the scene for as
// long as they use the node.
ZPX_MESH* Mesh_Node(ZPX_NODE* parent, const char* name, ZPX_GEOMETRY* geometry)
{
    auto* mesh = static_cast<ZPX_MESH*>(Kernel()->Create_Object(zpx_id::MESH));
    mesh->Set_Name(name);
    mesh->Set_Geometry(geometry);
    Add_Child(parent, mesh);
    return mesh;
}

// Gives each test a new builder writing to a log of its own, and a list of held objects that are
// released at the end. A test can thus stop at a failed ASSERT without cleaning up what it passed
// through Keep.
class StripBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Kernel(); // binds this program's copy of the library code to the kernel
        // Made by the kernel, as a job makes it: its code is the loaded library's, whose diagnostics reach the
        // sink this program installs all the same.
        m_Builder = Create<STRIP_BUILDER>(zpx_tools_id::STPB);
        ASSERT_NE(m_Builder, nullptr);
        m_Log = Make_Open_Log();
        // The log must be attached before a test builds anything, because the tests read the
        // warnings and errors back from it.
        m_Builder->Set_Log(m_Log);
    }
    // GoogleTest runs this even after a fatal failure in SetUp. If the builder could not be made,
    // SetUp returned before the log existed, so both pointers are tested for null here.
    void TearDown() override
    {
        for (ZPX_REFERENCE* object : m_Held)
            object->Release();
        if (m_Builder != nullptr)
            m_Builder->Release();
        if (m_Log != nullptr)
            m_Log->Release();
    }
    // Adds one reference and one list entry per call, so keeping the same object twice stays
    // balanced. The object must not be null, as it is used at once: a Build_Strips call that is
    // expected to refuse its input is therefore not wrapped in Keep.
    template <class T> T* Keep(T* object)
    {
        object->Add_Ref();
        m_Held.push_back(object);
        return object;
    }
    // Returns what was logged since the last Mark_Log, or the whole text if there was none. The
    // mark is a character offset, so the log must not have become shorter than it: substr throws
    // when the start lies past the end.
    std::string Log_Text() { return m_Log->Get_Window()->Get_Text().substr(m_Mark); }
    void Mark_Log() { m_Mark = m_Log->Get_Window()->Get_Text().size(); }
    size_t m_Mark = 0;

    STRIP_BUILDER* m_Builder = nullptr;
    PROGRESS_LOG* m_Log = nullptr;
    std::vector<ZPX_REFERENCE*> m_Held;
};

// The name serves as node name and as trace label. The job test also finds its nodes again by it
// after loading, so names must differ within a scene.
struct Scene_Mesh
{
    const char* Name;
    MESH Mesh;
};

// The grid has to stay first, because the scene test hangs its twin node on the geometry of entry
// 0.
std::vector<Scene_Mesh> Scene_Meshes()
{
    return {
        {"grid", Grid(20, 14, 4.0f)}, {"cube", Cube()}, {"seam", Cylinder(12, 5)}, {"irregular", Irregular(16, 12, 3)}};
}

TEST_F(StripBuilderTest, EveryMeshOfASceneBecomesPrimitivesThatDrawExactlyItsFaces)
{
    ZPX_TEXTURE_UNIT* texture = Keep(Texture(256));
    ZPX_MATERIAL* material = Keep(Material("stone", 0x100));
    ZPX_NODE* scene = Make_Node(zpx_id::SCEN, "scene");
    scene->Add_Ref();
    m_Held.push_back(scene);
    std::vector<std::pair<ZPX_MESH*, ZPX_COMPLEX_GEOM*>> meshes;
    for (const Scene_Mesh& item : Scene_Meshes())
    {
        // The source is kept because Process puts a result in its place on the node, while the
        // check still compares against it and the second round sets it back.
        ZPX_COMPLEX_GEOM* source = Keep(Editable(item.Mesh, {material}, texture));
        meshes.emplace_back(Mesh_Node(scene, item.Name, source), source);
    }
    // A second node on the grid's geometry.
    ZPX_MESH* twin = Mesh_Node(scene, "grid twin", meshes[0].second);
    for (bool flip : {false, true})
    {
        // The round before left stripped results on the nodes, so the editable sources are put
        // back before stripping again.
        for (auto& [mesh, source] : meshes)
            mesh->Set_Geometry(source);
        twin->Set_Geometry(meshes[0].second);
        // The setting is the negation of the loop value: flip false gives 1, flip true gives 0.
        m_Builder->m_No_Edge_Flip = flip ? 0 : 1;
        // The builder hands one result to every node that shares a source, as the twin check below
        // expects. The mappings are cleared so that this round strips the sources anew with the
        // changed setting.
        m_Builder->Clear_Mappings();
        ASSERT_EQ(m_Builder->Process(static_cast<ZPX_SCENE*>(scene)), scene);
        for (auto& [mesh, source] : meshes)
        {
            SCOPED_TRACE(std::string(mesh->Get_Name()) + (flip ? " with quads" : " without quads"));
            ZPX_GEOMETRY* result = mesh->Get_Geometry();
            ASSERT_TRUE(result->Is_Kind_Of(zpx_id::PRIM)) << "one material: one primitive";
            // The first number is the limit on entries in a batch, the same quantity the batch
            // test sets through m_Max_Ps2_Entries and passes here as m.
            EXPECT_EQ(Check_Result(source, result, {56, 2048.0f}), "");
            const ZPX_PRIMITIVE_COMMAND* first = static_cast<ZPX_PRIMITIVE*>(result)->Get_Commands();
            // The material command has to come first, so that the primitive's material is set
            // before anything in it is drawn.
            EXPECT_EQ(first[0].Op, ZPX_PRIM_MATERIAL);
        }
        EXPECT_EQ(twin->Get_Geometry(), meshes[0].first->Get_Geometry()) << "a shared geometry is stripped once";
    }
}

// Runs two materials through Build_Strips with differing degrees of likeness. Parts counts the
// resulting primitives, Materials the material changes inside the first of them, so the two
// numbers tell a split geometry from a switch within one primitive.
TEST_F(StripBuilderTest, MaterialsShareAPrimitiveOnlyWhenTheirFlagBitsAgree)
{
    ZPX_TEXTURE_UNIT* texture = Keep(Texture(64));
    MESH grid = Grid(8, 8, 8.0f);
    struct Case
    {
        const char* Name;
        uint32_t Flags[2];
        float Red[2];
        bool Same_Object;
        int Parts;      // 1: a single primitive
        int Materials;  // material commands in the first primitive
        bool Redundant; // the redundant-materials warning is written
    };
    // Flags 0 and 0x10 give two primitives with one material command each. Red 1 and 0.5 under
    // equal flags stay in one primitive with two commands. Two equal but separate objects need one
    // command, and that case alone expects the warning.
    const Case cases[] = {
        {"one material", {0, 0}, {1, 1}, true, 1, 1, false},
        {"diffuse differs without layers", {0, 0}, {1, 0.5f}, false, 1, 2, false},
        {"flag bits differ", {0x0, 0x10}, {1, 1}, false, 2, 1, false},
        {"equal but not merged", {0, 0}, {1, 1}, false, 1, 1, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        ZPX_MATERIAL* a = Keep(Material("a", test.Flags[0], test.Red[0]));
        // With Same_Object set, b is a itself, so the swapping of faces below leaves a geometry of
        // one material.
        ZPX_MATERIAL* b = test.Same_Object ? a : Keep(Material("b", test.Flags[1], test.Red[1]));
        // Rows of faces alternate between the two materials: each row is its own group.
        ZPX_COMPLEX_GEOM* source = Keep(Editable(grid, {a}, test.Flags[0] & 0x100 ? texture : nullptr));
        // A row of the 8 by 8 grid has 8 squares of two triangles, hence 16 faces: faces 0 to 15
        // keep a, 16 to 31 take b, 32 to 47 keep a again.
        for (int f = 0; f < source->Face_Count(); ++f)
            if ((f / 16) % 2 == 1)
            {
                ZPX_FACE& face = source->Get_Faces()[f];
                // The face's reference on the old material is given back before the pointer is
                // overwritten. This also works when b is a, because Keep still holds the material
                // between the release and the new reference.
                face.Material->Release();
                face.Material = b;
                b->Add_Ref();
            }
        // The log grows over all cases; marking it here limits the search for the warning to what
        // this case writes.
        Mark_Log();
        ZPX_GEOMETRY* result = Keep(m_Builder->Build_Strips(source));
        // Equal materials that were not merged are drawn with the first of them.
        EXPECT_EQ(Check_Result(source, result, {56, 2048.0f, !test.Redundant}), "");
        ZPX_PRIMITIVE* first = nullptr;
        // The kind is asserted before each cast, since static_cast would not notice a result of
        // the other kind.
        if (test.Parts == 1)
        {
            ASSERT_TRUE(result->Is_Kind_Of(zpx_id::PRIM));
            first = static_cast<ZPX_PRIMITIVE*>(result);
        }
        else
        {
            ASSERT_TRUE(result->Is_Kind_Of(zpx_id::MTGM));
            ASSERT_EQ(static_cast<ZPX_MULTI_GEOM*>(result)->Part_Count(), test.Parts);
            first = static_cast<ZPX_PRIMITIVE*>(static_cast<ZPX_MULTI_GEOM*>(result)->Get_Part(0));
        }
        int materials = 0;
        // The comparison counts as 0 or 1, so the sum is the number of material commands.
        for (int i = 0; i < first->Command_Count(); ++i)
            materials += first->Get_Commands()[i].Op == ZPX_PRIM_MATERIAL;
        EXPECT_EQ(materials, test.Materials);
        // The comparison with Redundant checks both directions: the warning must appear in the
        // last case and must be absent in the other three.
        EXPECT_EQ(Log_Text().find("STRIP_BUILDER Warning : redundant materials (a,b) : you should use "
                                  "MERGE_MATERIALS") != std::string::npos,
                  test.Redundant)
            << Log_Text();
    }
}

TEST_F(StripBuilderTest, AMorphStaysOnItsPrimitiveAndStopsTheWalkOnSeveralPrimitives)
{
    ZPX_NODE* scene = Make_Node(zpx_id::SCEN, "scene");
    m_Held.push_back(scene);
    scene->Add_Ref();
    ZPX_MATERIAL* a = Keep(Material("a", 0));
    ZPX_MATERIAL* b = Keep(Material("b", 0x10));
    ZPX_COMPLEX_GEOM* one = Keep(Editable(Grid(3, 3), {a}, nullptr));
    ZPX_MESH* mesh = Mesh_Node(scene, "morphed", one);
    // The pointer is remembered to check below that the node ends up with this very object, not
    // with a copy or a new one.
    auto* key = static_cast<ZPX_REFERENCE*>(Kernel()->Create_Object(zpx_id::VRTX));
    ASSERT_EQ(mesh->Set_Control(zpx_plug::Morph, key), 0);
    ASSERT_EQ(m_Builder->Process(static_cast<ZPX_SCENE*>(scene)), scene);
    EXPECT_TRUE(mesh->Get_Geometry()->Is_Kind_Of(zpx_id::PRIM));
    ASSERT_NE(mesh->Find_Plug(zpx_plug::Morph), nullptr);
    EXPECT_EQ(mesh->Find_Plug(zpx_plug::Morph)->Object, key) << "the morph is attached again";

    // Flags 0 and 0x10 disagree, so these materials cannot share a primitive and the result would
    // be a multi geometry, which a morph cannot follow.
    ZPX_COMPLEX_GEOM* two = Keep(Editable(Grid(3, 3), {a, b}, nullptr));
    mesh->Set_Geometry(two);
    m_Builder->Clear_Mappings();
    // Unlike a refused geometry, which leaves the scene as the return value, a morph over several
    // primitives ends the walk with null and stop code 8.
    EXPECT_EQ(m_Builder->Process(static_cast<ZPX_SCENE*>(scene)), nullptr);
    EXPECT_EQ(m_Builder->Get_Stop_Code(), 8);
    EXPECT_EQ(mesh->Get_Geometry(), two) << "the node keeps its geometry";
    EXPECT_NE(Log_Text().find("Error: Morph is not supported on multi geom.\nMaterials on morphed could'nt be merged."),
              std::string::npos)
        << Log_Text();
}

// A geometry the strips refuse is a failure of the walk: the scene is handed on with the first such code kept as
// the stop code, so that a job reports it. Geometry that is drawn as it is (no longer editable) has nothing to
// strip: the node keeps it with a warning, no failure; a part of a multi geometry drawn as it is stays in the
// result beside the stripped parts (it was once left out, its faces lost).
TEST_F(StripBuilderTest, ARefusedGeometryIsTheWalksFailureAndDrawnGeometryStaysWithAWarning)
{
    ZPX_NODE* scene = Make_Node(zpx_id::SCEN, "scene");
    m_Held.push_back(scene);
    scene->Add_Ref();
    ZPX_MATERIAL* material = Keep(Material("stone", 0));
    // Building this directly gives a finished primitive, used twice below: alone on a node and as
    // one part of a multi geometry.
    ZPX_GEOMETRY* drawn = Keep(m_Builder->Build_Strips(Keep(Editable(Grid(3, 3), {material}, nullptr))));
    ASSERT_TRUE(drawn->Is_Kind_Of(zpx_id::PRIM));
    ZPX_MESH* plain = Mesh_Node(scene, "plain", Keep(Editable(Grid(2, 2), {material}, nullptr)));
    ZPX_MESH* stripped = Mesh_Node(scene, "stripped", drawn);
    // One part is already drawn and one still editable, so the walk has to treat the parts one by
    // one and keep their order.
    auto* parts = Keep(static_cast<ZPX_MULTI_GEOM*>(Kernel()->Create_Object(zpx_id::MTGM)));
    ASSERT_EQ(parts->Add_Part(drawn), 0);
    ASSERT_EQ(parts->Add_Part(Keep(Editable(Grid(2, 3), {material}, nullptr))), 0);
    parts->Finish();
    ZPX_MESH* mixed = Mesh_Node(scene, "mixed", parts);

    ASSERT_EQ(m_Builder->Process(static_cast<ZPX_SCENE*>(scene)), scene);
    EXPECT_EQ(m_Builder->Get_Stop_Code(), 0);
    EXPECT_TRUE(plain->Get_Geometry()->Is_Kind_Of(zpx_id::PRIM));
    EXPECT_EQ(stripped->Get_Geometry(), drawn);
    ASSERT_TRUE(mixed->Get_Geometry()->Is_Kind_Of(zpx_id::MTGM));
    auto* result = static_cast<ZPX_MULTI_GEOM*>(mixed->Get_Geometry());
    ASSERT_EQ(result->Part_Count(), 2);
    // The same pointer is expected: the drawn part is passed on, not rebuilt, and remains part 0.
    EXPECT_EQ(result->Get_Part(0), drawn);
    EXPECT_TRUE(result->Get_Part(1)->Is_Kind_Of(zpx_id::PRIM));
    EXPECT_NE(Log_Text().find("STRIP_BUILDER Warning : stripped : not an editable geometry; it is left as it is"),
              std::string::npos)
        << Log_Text();
    // This must be checked before the broken geometry is added. The log is not marked in this
    // test, so later errors would be found as well.
    EXPECT_EQ(Log_Text().find("Error"), std::string::npos) << Log_Text();

    ZPX_COMPLEX_GEOM* broken = Keep(Editable(Grid(2, 2), {material}, nullptr));
    broken->Get_Faces()[3].Corners[1] = 9; // 9 vertices: 0 to 8
    ZPX_MESH* refused = Mesh_Node(scene, "refused", broken);
    m_Builder->Clear_Mappings();
    // The scene is still returned although one geometry fails; the failure shows only in the stop
    // code, which a caller must therefore read.
    ASSERT_EQ(m_Builder->Process(static_cast<ZPX_SCENE*>(scene)), scene);
    EXPECT_EQ(m_Builder->Get_Stop_Code(), ZPX_ERROR_BAD_DATA);
    EXPECT_EQ(refused->Get_Geometry(), broken) << "the node keeps its geometry";

    // A refused part of a multi geometry stays in the result beside the stripped parts: none of its faces go.
    auto* halves = Keep(static_cast<ZPX_MULTI_GEOM*>(Kernel()->Create_Object(zpx_id::MTGM)));
    ASSERT_EQ(halves->Add_Part(Keep(Editable(Grid(3, 2), {material}, nullptr))), 0);
    // Reuses the geometry refused above, so the result must hold a new primitive as part 0 and
    // this same object as part 1.
    ASSERT_EQ(halves->Add_Part(broken), 0);
    halves->Finish();
    ZPX_MESH* half_refused = Mesh_Node(scene, "half refused", halves);
    m_Builder->Clear_Mappings();
    ASSERT_EQ(m_Builder->Process(static_cast<ZPX_SCENE*>(scene)), scene);
    EXPECT_EQ(m_Builder->Get_Stop_Code(), ZPX_ERROR_BAD_DATA);
    ASSERT_TRUE(half_refused->Get_Geometry()->Is_Kind_Of(zpx_id::MTGM));
    auto* kept = static_cast<ZPX_MULTI_GEOM*>(half_refused->Get_Geometry());
    ASSERT_EQ(kept->Part_Count(), 2);
    EXPECT_TRUE(kept->Get_Part(0)->Is_Kind_Of(zpx_id::PRIM));
    EXPECT_EQ(kept->Get_Part(1), broken);
}

// Both nodes share one source. Highlighting must leave them on it and change the faces instead:
// texture gone, and a material with flags 2 in place of the original with 0x100.
TEST_F(StripBuilderTest, HighlightRecoloursTheSourceFacesAndKeepsThem)
{
    ZPX_NODE* scene = Make_Node(zpx_id::SCEN, "scene");
    m_Held.push_back(scene);
    scene->Add_Ref();
    ZPX_TEXTURE_UNIT* texture = Keep(Texture(64));
    ZPX_MATERIAL* material = Keep(Material("m", 0x100));
    ZPX_COMPLEX_GEOM* source = Keep(Editable(Grid(6, 6), {material}, texture));
    ZPX_MESH* first = Mesh_Node(scene, "first", source);
    ZPX_MESH* second = Mesh_Node(scene, "second", source); // the same geometry: no released result handed out
    // The faces are not restored between the rounds, so value 2 works on faces that value 1 has
    // already recoloured.
    for (int highlight : {1, 2})
    {
        m_Builder->m_Highlight = highlight;
        ASSERT_EQ(m_Builder->Process(static_cast<ZPX_SCENE*>(scene)), scene);
        EXPECT_EQ(first->Get_Geometry(), source);
        EXPECT_EQ(second->Get_Geometry(), source);
        for (int f = 0; f < source->Face_Count(); ++f)
        {
            const ZPX_FACE& face = source->Get_Faces()[f];
            EXPECT_EQ(face.Textures[0], nullptr);
            ASSERT_NE(face.Material, nullptr);
            EXPECT_EQ(face.Material->Get_Flags(), 2u);
        }
    }
}

TEST_F(StripBuilderTest, AHighlightValueWithNeitherBitLeavesTheSourceFacesAsTheyAre)
{
    ZPX_NODE* scene = Make_Node(zpx_id::SCEN, "scene");
    m_Held.push_back(scene);
    scene->Add_Ref();
    ZPX_TEXTURE_UNIT* texture = Keep(Texture(64));
    ZPX_MATERIAL* material = Keep(Material("m", 0x100));
    ZPX_COMPLEX_GEOM* source = Keep(Editable(Grid(4, 4), {material}, texture));
    Mesh_Node(scene, "only", source);
    // The values used above are 1 and 2; 4 has neither of these bits, as 4 & 3 is 0. The faces
    // must then keep the same texture and material pointers.
    m_Builder->m_Highlight = 4;
    ASSERT_EQ(m_Builder->Process(static_cast<ZPX_SCENE*>(scene)), scene);
    for (int f = 0; f < source->Face_Count(); ++f)
    {
        const ZPX_FACE& face = source->Get_Faces()[f];
        EXPECT_EQ(face.Textures[0], texture) << f;
        EXPECT_EQ(face.Material, material) << f;
    }
}

// Each entry pairs one defect with the build code and the text expected for it. The same text must
// reach both the debug output and the job's log.
TEST_F(StripBuilderTest, HostileGeometryGivesNoResultACodeAndALine)
{
    ZPX_MATERIAL* material = Keep(Material("m", 0));
    std::string diagnostics;
    // The lambda captures nothing, so it can be passed as a plain function; the string travels
    // through the context pointer. The sink must be removed before that string goes out of scope,
    // which is why the checks up to the end are EXPECT: a failed ASSERT would return with the sink
    // still set.
    zpx_tools::Set_Debug_Output_Sink([](const char* text, size_t length, void* context)
                                     { static_cast<std::string*>(context)->append(text, length); },
                                     &diagnostics);
    struct Case
    {
        const char* Name;
        ZPX_GEOMETRY* Geometry;
        int Code;
        const char* Line;
    };
    ZPX_COMPLEX_GEOM* out_of_range = Keep(Editable(Grid(2, 2), {material}, nullptr));
    out_of_range->Get_Faces()[3].Corners[1] = 9; // 9 vertices: 0 to 8
    ZPX_COMPLEX_GEOM* bad_uv = Keep(Editable(Grid(2, 2), {material}, nullptr));
    // The faces carry no texture, yet a coordinate index out of range must still be refused.
    bad_uv->Get_Faces()[2].Uv[0][0] = 400;
    ZPX_COMPLEX_GEOM* no_material = Keep(Editable(Grid(2, 2), {material}, nullptr));
    // The face's own reference is given back before the pointer is cleared, so the count on the
    // material stays right.
    no_material->Get_Faces()[1].Material->Release();
    no_material->Get_Faces()[1].Material = nullptr;
    ZPX_COMPLEX_GEOM* empty = Keep(static_cast<ZPX_COMPLEX_GEOM*>(Kernel()->Create_Object(zpx_id::CXGM)));
    ZPX_GEOMETRY* primitive = Keep(static_cast<ZPX_GEOMETRY*>(Kernel()->Create_Object(zpx_id::PRIM)));
    // Four normals are set against nine positions, so vertices 4 to 8 have none.
    ZPX_COMPLEX_GEOM* short_normals = Keep(Editable(Grid(2, 2), {material}, nullptr));
    EXPECT_EQ(short_normals->Set_Vertex_Format(ZPX_VERTEX_NORMALS, 4), ZPX_OK);
    const Case cases[] = {
        {"corner out of range", out_of_range, ZPX_ERROR_BAD_DATA, "face 3 has a vertex or texture-coordinate index"},
        {"coordinate out of range", bad_uv, ZPX_ERROR_BAD_DATA, "face 2 has a vertex or texture-coordinate index"},
        {"no material", no_material, ZPX_ERROR_BAD_DATA, "face 1 has no material"},
        {"no faces", empty, 0, nullptr},
        {"not editable", primitive, ZPX_ERROR_BAD_FIELD, "not an editable geometry"},
        {"normals shorter than positions", short_normals, ZPX_ERROR_BAD_DATA, "4 normals"},
        {"null", nullptr, ZPX_ERROR_BAD_FIELD, "not an editable geometry"},
    };
    // A geometry without faces also gives null, but with code 0 and no line: there is nothing to
    // strip, which is not an error. Null alone therefore does not mean failure; Get_Build_Code
    // tells the two apart.
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        diagnostics.clear();
        Mark_Log();
        EXPECT_EQ(m_Builder->Build_Strips(test.Geometry), nullptr);
        EXPECT_EQ(m_Builder->Get_Build_Code(), test.Code);
        // The null test is needed because searching a std::string for a null pointer is undefined.
        if (test.Line != nullptr)
        {
            EXPECT_NE(diagnostics.find(test.Line), std::string::npos) << diagnostics;
            // The job's log says it too, not only the debug channel.
            EXPECT_NE(Log_Text().find(std::string("STRIP_BUILDER Error : ")), std::string::npos) << Log_Text();
            EXPECT_NE(Log_Text().find(test.Line), std::string::npos) << Log_Text();
        }
    }
    // Batch settings out of range: the primitives stay whole, with a line, and nothing loops.
    m_Builder->m_Max_Ps2_Entries = 3;
    diagnostics.clear();
    Mark_Log();
    ZPX_COMPLEX_GEOM* fine = Keep(Editable(Grid(4, 4), {material}, nullptr));
    ZPX_GEOMETRY* result = Keep(m_Builder->Build_Strips(fine));
    // No batch limits are passed, unlike in the batch test, because the primitives are expected to
    // stay uncut here.
    EXPECT_EQ(Check_Result(fine, result), "");
    EXPECT_NE(diagnostics.find("\"max PS2 vertex-count\" 3"), std::string::npos) << diagnostics;
    EXPECT_NE(Log_Text().find("STRIP_BUILDER Warning : "), std::string::npos) << Log_Text();
    EXPECT_NE(Log_Text().find("\"max PS2 vertex-count\" 3"), std::string::npos) << Log_Text();
    // The entry limit goes back to a usable value, so that the zero coordinate range is the only
    // bad setting in the next build.
    m_Builder->m_Max_Ps2_Entries = 56;
    m_Builder->m_Max_Ps2_Uv = 0.0f;
    result = Keep(m_Builder->Build_Strips(fine));
    EXPECT_EQ(Check_Result(fine, result), "");
    zpx_tools::Set_Debug_Output_Sink(nullptr, nullptr);
}

TEST_F(StripBuilderTest, PlayStation2BatchesAndTheirWarnings)
{
    ZPX_MATERIAL* material = Keep(Material("m", 0x100));
    ZPX_TEXTURE_UNIT* mirrored = Keep(Texture(128, 2));
    mirrored->Set_Address_V(2);
    // One row of 60 squares is 120 triangles. Drawn as a single strip these need 122 vertices,
    // more than twice the largest limit below, so the strip is long enough to need cutting at
    // every M.
    ZPX_COMPLEX_GEOM* long_strip = Keep(Editable(Grid(60, 1, 2.0f), {material}, mirrored));
    // The limits cover small and large values, odd as well as even. The check receives the same m
    // that the builder was given.
    for (int m : {4, 5, 8, 56, 57})
    {
        SCOPED_TRACE("M = " + std::to_string(m));
        m_Builder->m_Max_Ps2_Entries = m;
        Mark_Log();
        ZPX_GEOMETRY* result = Keep(m_Builder->Build_Strips(long_strip));
        EXPECT_EQ(Check_Result(long_strip, result, {m, 2048.0f}), "");
        // The texture is mirrored in U and in V, so the warning is expected twice in a row.
        EXPECT_NE(Log_Text().find("Warning : PS2 doesn't handle mirror ! (object :  )\nWarning : PS2 doesn't "
                                  "handle mirror ! (object :  )"),
                  std::string::npos)
            << Log_Text();
    }
    // An image that cannot be loaded: the primitive stays as it was, with the error line.
    ZPX_TEXTURE_UNIT* missing = Keep(static_cast<ZPX_TEXTURE_UNIT*>(Kernel()->Create_Object(zpx_id::TEXU)));
    // The unit gets a name but no image, so the builder has to load one by that name and fails;
    // the error line repeats it.
    missing->Set_Name("no-such-image.tga");
    ZPX_COMPLEX_GEOM* unloadable = Keep(Editable(Grid(30, 2), {material}, missing));
    m_Builder->m_Max_Ps2_Entries = 8;
    Mark_Log();
    ZPX_GEOMETRY* result = Keep(m_Builder->Build_Strips(unloadable));
    // Checked without batch limits: with no image the primitive is not cut, but it must still draw
    // all its faces.
    EXPECT_EQ(Check_Result(unloadable, result), "");
    EXPECT_NE(Log_Text().find("Strip Builder error : can't load no-such-image.tga"), std::string::npos) << Log_Text();
}

TEST_F(StripBuilderTest, PrimitivesAreMadeAsTheClassPrimitivesAreRedirectedTo)
{
    ZPX_MATERIAL* a = Keep(Material("a", 0));
    ZPX_MATERIAL* b = Keep(Material("b", 0x10));
    ZPX_COMPLEX_GEOM* one = Keep(Editable(Grid(4, 4), {a}, nullptr));
    ZPX_COMPLEX_GEOM* two = Keep(Editable(Grid(4, 4), {a, b}, nullptr));
    // The redirection is set on the kernel, not on the builder, so it would outlast this test; it
    // is undone below by redirecting to 0.
    ASSERT_EQ(Kernel()->Redirect_Class(zpx_id::PRIM, zpx_id::SKIM), 0);
    // Runs with the PlayStation 2 pass off and on, because the finished primitive must be of the
    // redirected class either way.
    for (int ps2 : {0, 1})
    {
        m_Builder->m_Ps2 = ps2;
        ZPX_GEOMETRY* single = Keep(m_Builder->Build_Strips(one));
        EXPECT_TRUE(single->Is_Class(zpx_id::SKIM)) << "PlayStation 2 pass " << ps2;
        EXPECT_EQ(Check_Result(one, single), "");
        ZPX_GEOMETRY* multi = Keep(m_Builder->Build_Strips(two));
        ASSERT_TRUE(multi->Is_Kind_Of(zpx_id::MTGM));
        for (int i = 0; i < static_cast<ZPX_MULTI_GEOM*>(multi)->Part_Count(); ++i)
            EXPECT_TRUE(static_cast<ZPX_MULTI_GEOM*>(multi)->Get_Part(i)->Is_Class(zpx_id::SKIM));
    }
    ASSERT_EQ(Kernel()->Redirect_Class(zpx_id::PRIM, 0), 0);
    // Shows that the redirection is really gone: the same source now gives the plain class again.
    EXPECT_TRUE(Keep(m_Builder->Build_Strips(one))->Is_Class(zpx_id::PRIM));
}

TEST_F(StripBuilderTest, TheSettingsPageExchangesItsFields)
{
    ASSERT_EQ(m_Builder->Create_Dialog(nullptr), 0);
    STRIP_BUILDER_PAGE* page = m_Builder->Get_Page();
    ASSERT_NE(page, nullptr);
    platform::Dialog* dialog = page->Get_Dialog();
    // The page must open with the builder's current settings, here those of a new builder.
    EXPECT_EQ(dialog->GetItemText(STRIP_BUILDER_PAGE::kThreshold), "0.01");
    EXPECT_NE(dialog->IsButtonChecked(STRIP_BUILDER_PAGE::kFast), 0);
    EXPECT_NE(dialog->IsButtonChecked(STRIP_BUILDER_PAGE::kHighlight_None), 0);
    dialog->SetItemText(STRIP_BUILDER_PAGE::kThreshold, "0.25");
    // Selecting the last button of the group has to arrive in the builder as highlight value 2.
    dialog->CheckRadioButton(STRIP_BUILDER_PAGE::kHighlight_None, STRIP_BUILDER_PAGE::kHighlight_Groups,
                             STRIP_BUILDER_PAGE::kHighlight_Groups);
    dialog->CheckButton(STRIP_BUILDER_PAGE::kPs2, 0);
    dialog->CheckButton(STRIP_BUILDER_PAGE::kForce_Triangles, 1);
    // Closing with 1 accepts the page: the fields are copied to the builder, 0 reports success and
    // the page is gone. The values are therefore read from the builder afterwards.
    EXPECT_EQ(m_Builder->Close_Dialog(1), 0);
    EXPECT_EQ(m_Builder->Get_Page(), nullptr);
    EXPECT_FLOAT_EQ(m_Builder->m_Threshold, 0.25f);
    EXPECT_EQ(m_Builder->m_Highlight, 2);
    EXPECT_EQ(m_Builder->m_Ps2, 0);
    EXPECT_EQ(m_Builder->m_Force_Triangles, 1);

    ASSERT_EQ(m_Builder->Create_Dialog(nullptr), 0);
    // The bad text must leave the value accepted from the first dialog, 0.25, untouched.
    m_Builder->Get_Page()->Get_Dialog()->SetItemText(STRIP_BUILDER_PAGE::kThreshold, "abc");
    EXPECT_EQ(m_Builder->Close_Dialog(1), 1) << "a threshold that is not a number is refused";
    EXPECT_FLOAT_EQ(m_Builder->m_Threshold, 0.25f);
}

// Saves a scene, lets the separate zpxjob program strip it and compares the loaded output with the
// sources. The job works on the file, so the sources in this process stay editable and unchanged
// for the comparison.
TEST(StripBuilderJobTest, ZpxjobStripsTheMeshesOfASceneFile)
{
    if (Kernel()->Find_Class_Info(zpx_id::STOR) == nullptr)
        GTEST_SKIP() << "the core has no scene-file reader";
    test::TempFolder folder;
    ZPX_NODE* scene = Make_Node(zpx_id::SCEN, "scene");
    scene->Add_Ref();
    ZPX_TEXTURE_UNIT* texture = Texture(256);
    ZPX_MATERIAL* material = Material("stone", 0x100);
    // 0x110 and 0x100 differ in bit 0x10, so the geometry using both must come out as a multi
    // geometry.
    ZPX_MATERIAL* other = Material("glass", 0x110);
    std::vector<std::pair<std::string, ZPX_COMPLEX_GEOM*>> sources;
    for (const Scene_Mesh& item : Scene_Meshes())
    {
        ZPX_COMPLEX_GEOM* geometry = Editable(item.Mesh, {material}, texture);
        // This reference is the test's own, given back at the end. There is no fixture here, so
        // nothing else releases it.
        geometry->Add_Ref();
        sources.emplace_back(item.Name, geometry);
        Mesh_Node(scene, item.Name, geometry);
    }
    ZPX_COMPLEX_GEOM* two = Editable(Grid(6, 6, 3.0f), {material, other}, texture);
    two->Add_Ref();
    sources.emplace_back("two materials", two);
    Mesh_Node(scene, "two materials", two);
    ZPX_COMPLEX_GEOM* morphed = Editable(Grid(5, 5), {material}, texture);
    morphed->Add_Ref();
    sources.emplace_back("morph", morphed);
    ZPX_MESH* morph_node = Mesh_Node(scene, "morph", morphed);
    morph_node->Set_Control(zpx_plug::Morph, Kernel()->Create_Object(zpx_id::VRTX));
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);

    // The program is expected in the same folder as this test's executable.
    std::string zpxjob = platform::ExecutableFolder() + "/zpxjob";
    // The paths are put in single quotes so that the shell keeps one with spaces together. Error
    // output is discarded; the job's log file is shown instead if the exit status is not 0.
    std::string run = zpxjob + " -q --proc STPB -o '" + (folder / "out.qs3") + "' --log '" + (folder / "job.log") +
                      "' '" + (folder / "in.qs3") + "' 2>/dev/null";
    int status = std::system(run.c_str());
    // WEXITSTATUS has a meaning only if the program ended normally, so this is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    // Confirms that the loaded object is a node before it is cast and searched for children.
    ASSERT_TRUE(loaded->Is_Kind_Of(zpx_id::BNOD));
    for (auto& [name, source] : sources)
    {
        SCOPED_TRACE(name);
        auto* node = static_cast<ZPX_NODE*>(loaded)->Find_Child(name.c_str());
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->Is_Kind_Of(zpx_id::MESH));
        ZPX_GEOMETRY* result = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        ASSERT_NE(result, nullptr);
        // Rules out a job that merely copied its input: no mesh may still have an editable
        // geometry.
        EXPECT_FALSE(result->Is_Kind_Of(zpx_id::CXGM));
        // Materials were stored and read back as copies: compare triangles and batches, not material objects.
        EXPECT_EQ(Check_Result(source, result, {56, 2048.0f, false}), "");
        if (name == "two materials")
        {
            EXPECT_TRUE(result->Is_Kind_Of(zpx_id::MTGM));
        }
        if (name == "morph")
        {
            EXPECT_TRUE(result->Is_Kind_Of(zpx_id::PRIM));
            // The morph has to survive saving, stripping and loading. The loaded plug holds
            // another object than the one set here, so only its presence is checked.
            EXPECT_NE(node->Find_Plug(zpx_plug::Morph), nullptr);
        }
    }
    for (auto& [name, source] : sources)
        source->Release();
    loaded->Release();
    scene->Release();
}
} // namespace
