// STATIC_BUILDER ('STBD'): a sectorised scene built into static meshes whose records a decoder walks through
// their skip links, the embedded strip builder kept through a file and a clone, the static collision against
// its source, and the limits and faults the builder guards against.
#include "geometry/StaticBuilder.h"

#include "GeometryTestSupport.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "geometry/StaticCollisionBuild.h"
#include "geometry/StaticTree.h"
#include "geometry/StripBuilder.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/collision.h"
#include "zpx/light.h"
#include "zpx/scene.h"
#include "zpx/sector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>
#include <tuple>

using namespace geometry_test;

namespace
{
ZPX_MATERIAL* Make_Material(float r, float g, float b, uint32_t flags)
{
    auto* material = Create<ZPX_MATERIAL>(zpx_id::MATL);
    material->Get_Parameters()->Diffuse = ZPX_COLOR(r, g, b, 1);
    material->Get_Parameters()->Flags = flags;
    return material;
}

// A held grid of n x n quads (two triangles each) at height z with a little relief, one material.
ZPX_COMPLEX_GEOM* Static_Grid(int n, float size, float z, ZPX_MATERIAL* material, float x0 = 0.0f)
{
    std::vector<ZPX_VECTOR> positions;
    std::vector<TRIANGLE> faces;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            positions.emplace_back(x0 + size * float(i) / float(n), size * float(j) / float(n),
                                   z + 0.3f * std::sin(float(i)) * std::cos(float(j)), 1.0f);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            faces.push_back({a, b, d, material});
            faces.push_back({a, d, c, material});
        }
    return Make_Complex(positions, faces);
}

// A held mesh node over the geometry (the caller's reference on the geometry is released), named, with a
// collision mesh of the same triangles when asked.
ZPX_MESH* Mesh(const char* name, ZPX_COMPLEX_GEOM* geometry, bool collision)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    EXPECT_EQ(mesh->Set_Name(name), 0);
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    if (collision)
    {
        auto* shape = Create<ZPX_COLLISION_MESH>(zpx_id::CLMH);
        EXPECT_EQ(shape->Set_Geometry(geometry), 0);
        EXPECT_EQ(mesh->Set_Collision(shape), 0);
        shape->Release();
    }
    geometry->Release();
    return mesh;
}

struct WORLD_TRIANGLE
{
    std::array<std::tuple<long, long, long>, 3> Corners;
    uint32_t Colour;
    bool operator<(const WORLD_TRIANGLE& o) const { return std::tie(Corners, Colour) < std::tie(o.Corners, o.Colour); }
    bool operator==(const WORLD_TRIANGLE& o) const { return Corners == o.Corners && Colour == o.Colour; }
};

std::tuple<long, long, long> Corner_Key(const ZPX_VECTOR& p)
{
    return {std::lround(p.x * 1000), std::lround(p.y * 1000), std::lround(p.z * 1000)};
}

// The triangles of a source geometry in world space, with the colour the build bakes for their material.
void Source_Triangles(ZPX_COMPLEX_GEOM* geometry, const ZPX_MATRIX& world, uint32_t colour,
                      std::multiset<WORLD_TRIANGLE>& out)
{
    for (int f = 0; f < geometry->Face_Count(); ++f)
    {
        WORLD_TRIANGLE t;
        for (int k = 0; k < 3; ++k)
            t.Corners[size_t(k)] =
                Corner_Key(geometry->Get_Vertex_Data()->Positions[Corners(geometry, f)[size_t(k)]] * world);
        std::rotate(t.Corners.begin(), std::min_element(t.Corners.begin(), t.Corners.end()), t.Corners.end());
        t.Colour = colour;
        out.insert(t);
    }
}

uint32_t Word(const std::vector<uint8_t>& bytes, uint32_t at)
{
    uint32_t word;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

// Walks one element tree through its skip links: an inner record's first child follows it, its second child
// is where the first child's skip leads. Every sphere must hold the vertices below it.
void Decode_Tree(const ZPX_STATIC_ITEM& item, uint32_t at, std::vector<ZPX_VECTOR>& below,
                 std::multiset<WORLD_TRIANGLE>& out, int& records)
{
    std::vector<uint8_t> bytes(item.Block, item.Block + item.Block_Size);
    ASSERT_LT(at, item.Block_Size);
    ++records;
    uint32_t head = Word(bytes, at);
    uint32_t kind = head & 7;
    uint32_t size = Zpx_Block_Record_Size(kind);
    ASSERT_NE(size, 0u);
    std::vector<ZPX_VECTOR> mine;
    const ZPX_VERTEX_DATA& data = *item.Geometry->Get_Vertex_Data();
    if (kind <= 3)
    {
        uint32_t range = Word(bytes, at + 4);
        uint32_t first = range & 0xffff, n = range >> 16;
        ASSERT_LE(first + n, uint32_t(data.Position_Count));
        for (uint32_t k = 0; k < n; ++k)
            mine.push_back(data.Positions[first + k]);
        auto add = [&](uint32_t a, uint32_t b, uint32_t c)
        {
            WORLD_TRIANGLE t;
            t.Corners = {Corner_Key(data.Positions[a]), Corner_Key(data.Positions[b]), Corner_Key(data.Positions[c])};
            std::rotate(t.Corners.begin(), std::min_element(t.Corners.begin(), t.Corners.end()), t.Corners.end());
            t.Colour = data.Colors[a].Color;
            EXPECT_EQ(data.Colors[a].Color, data.Colors[b].Color);
            EXPECT_EQ(data.Colors[a].Color, data.Colors[c].Color);
            out.insert(t);
        };
        if (kind == 0 || kind == 2)
            for (uint32_t i = 2; i < n; ++i)
                (i & 1) == 0 ? add(first + i - 2, first + i - 1, first + i)
                             : add(first + i - 1, first + i - 2, first + i);
        else
            for (uint32_t i = 0; i + 2 < n; i += 3)
                add(first + i, first + i + 1, first + i + 2);
    }
    else
    {
        uint32_t first = at + size;
        Decode_Tree(item, first, mine, out, records);
        uint32_t skip = Zpx_Block_Skip_Words(Word(bytes, first));
        ASSERT_NE(skip, 0u) << "a first child always has a skip";
        Decode_Tree(item, first + 4 * skip, mine, out, records);
    }
    const ZPX_STATIC_SPHERE& sphere = item.Spheres.Items[Zpx_Block_Sphere(head)];
    for (const ZPX_VECTOR& p : mine)
    {
        float dx = p.x - sphere.x, dy = p.y - sphere.y, dz = p.z - sphere.z;
        EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), sphere.radius * 1.0001f + 1e-4f);
    }
    below.insert(below.end(), mine.begin(), mine.end());
}

// Decodes a static geometry: group records from record 1 (their skip links checked against the pre-order
// of the records), every item's tree.
void Decode_Static(ZPX_STATIC_GEOM* statics, std::multiset<WORLD_TRIANGLE>& out)
{
    const ZPX_STATIC_TABLES* tables = statics->Get_Tables();
    ASSERT_GE(tables->Draw_Records.Count, 1);
    // A group's skip leads past its subtree: to a record of a level at most its own (decreasing depth), which
    // the walk below checks through the kinds (material 0 < texture 1 < blend 2 < tree 3).
    for (int32_t r = 1; r < tables->Draw_Records.Count; ++r)
    {
        const ZPX_STATIC_DRAW_RECORD& record = tables->Draw_Records.Items[r];
        uint32_t skip = Zpx_Static_Record_Skip(record.Command);
        if (skip != 0)
        {
            ASSERT_EQ(skip % 20, 0u);
            int32_t next = r + int32_t(skip / 20);
            ASSERT_LT(next, tables->Draw_Records.Count);
            EXPECT_LE(tables->Draw_Records.Items[next].Op(), record.Op() == 3 ? 3u : record.Op());
            for (int32_t k = r + 1; k < next; ++k)
                EXPECT_GT(tables->Draw_Records.Items[k].Op(), record.Op()) << "inside the subtree of record " << r;
        }
        if (record.Op() == ZPX_STATIC_OP_ITEM)
        {
            ASSERT_LT(int32_t(record.Index()), tables->Items.Count);
            const ZPX_STATIC_ITEM& item = *tables->Items.Items[record.Index()];
            std::vector<ZPX_VECTOR> all;
            int records = 0;
            Decode_Tree(item, 0, all, out, records);
            EXPECT_EQ(records, item.Spheres.Count);
        }
    }
}

struct LEVEL
{
    ZPX_SCENE* Scene = nullptr;
    ZPX_SECTOR* A = nullptr;
    ZPX_SECTOR* B = nullptr;
    ZPX_MATERIAL* Plain = nullptr;    // untextured, unlit: its colour is baked
    ZPX_MATERIAL* Textured = nullptr; // textured, unlit: white is baked
    std::multiset<WORLD_TRIANGLE> Expected;
    std::vector<ZPX_COLLISION_MESH*> Sources; // held

    LEVEL()
    {
        Scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        A = Create<ZPX_SECTOR>(zpx_id::SECT);
        B = Create<ZPX_SECTOR>(zpx_id::SECT);
        EXPECT_EQ(A->Set_Name("RoomA"), 0);
        EXPECT_EQ(B->Set_Name("RoomB"), 0);
        EXPECT_EQ(A->Set_Parent(Scene), 0);
        EXPECT_EQ(B->Set_Parent(Scene), 0);
        Plain = Make_Material(0.5f, 0.25f, 1.0f, 0);
        Textured = Make_Material(0.8f, 0.8f, 0.8f, 0x100);

        auto* light = Create<ZPX_NODE>(zpx_id::LOMN);
        EXPECT_EQ(light->Set_Parent(A), 0);
        auto* lights = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
        EXPECT_EQ(lights->Add_Light(light), 0);

        ZPX_MATRIX up;
        up.Set_Translation(ZPX_VECTOR(0, 0, 5));
        // Room A: a lit floor of the textured material and a wall of the plain one, both colliding.
        ZPX_MESH* floor = Mesh("FloorA", Static_Grid(6, 10, 0, Textured), true);
        EXPECT_EQ(floor->Set_Light_Set(lights), 0);
        ZPX_MESH* wall = Mesh("WallA", Static_Grid(3, 10, 0, Plain), true);
        EXPECT_EQ(wall->Set_Local_Matrix(&up), 0);
        // Room B: a mesh of the plain material with a child node, moved aside.
        ZPX_MATRIX aside;
        aside.Set_Translation(ZPX_VECTOR(20, 0, 0));
        ZPX_MESH* other = Mesh("WallB", Static_Grid(4, 8, 1, Plain), true);
        EXPECT_EQ(other->Set_Local_Matrix(&aside), 0);
        auto* lamp = Create<ZPX_NODE>(zpx_id::NODE);
        EXPECT_EQ(lamp->Set_Name("Lamp"), 0);
        EXPECT_EQ(lamp->Set_Parent(other), 0);
        EXPECT_EQ(floor->Set_Parent(A), 0);
        EXPECT_EQ(wall->Set_Parent(A), 0);
        EXPECT_EQ(other->Set_Parent(B), 0);
        for (ZPX_MESH* mesh : {floor, wall, other})
        {
            // a, r, g, b: the plain material's colour is baked (0.5 -> 127, 0.25 -> 63, 1 -> 255), then multiplied
            // by the same colour again when its records are written (127 -> 63, 63 -> 15, 255 -> 255).
            uint32_t colour = mesh == floor ? 0xffffffffu : 0xff3f0fffu;
            Source_Triangles(static_cast<ZPX_COMPLEX_GEOM*>(mesh->Get_Geometry()), *mesh->Get_World_Matrix(), colour,
                             Expected);
            Sources.push_back(static_cast<ZPX_COLLISION_MESH*>(mesh->Get_Collision()));
            Sources.back()->Add_Ref();
        }

        // A portal from A to B.
        auto* link = Create<ZPX_SECTOR_LINK>(zpx_id::SCLK);
        auto* portal = Create<ZPX_PORTAL>(zpx_id::PORT);
        const ZPX_VECTOR outline[4] = {{10, 0, 0, 1}, {10, 10, 0, 1}, {10, 10, 5, 1}, {10, 0, 5, 1}};
        EXPECT_EQ(portal->Set_Outline(4, outline), 0);
        EXPECT_EQ(link->Set_Target(B), 0);
        EXPECT_EQ(link->Add_Portal(portal), 0);
        EXPECT_EQ(A->Add_Link(link), 0);
        for (ZPXC_REFERENCE* object :
             std::initializer_list<ZPXC_REFERENCE*>{floor, wall, other, lamp, light, lights, link, portal})
            object->Release();
    }
    ~LEVEL()
    {
        for (ZPX_COLLISION_MESH* source : Sources)
            source->Release();
        for (ZPXC_REFERENCE* object : std::initializer_list<ZPXC_REFERENCE*>{A, B, Scene, Plain, Textured})
            object->Release();
    }
};

STATIC_BUILDER* Make_Static_Builder()
{
    return Create<STATIC_BUILDER>(zpx_tools_id::STBD);
}

std::vector<ZPX_MESH*> Meshes_Under(ZPX_NODE* node)
{
    std::vector<ZPX_MESH*> meshes;
    for (int i = 0; i < node->Child_Count(); ++i)
        if (node->Get_Child(i)->Is_Kind_Of(zpx_id::MESH))
            meshes.push_back(static_cast<ZPX_MESH*>(node->Get_Child(i)));
    return meshes;
}
} // namespace

TEST(StaticBuilder, SectorisedSceneGivesOneStaticMeshPerSectorThatDecodesToItsSource)
{
    LEVEL level;
    STATIC_BUILDER* builder = Make_Static_Builder();
    ASSERT_NE(builder, nullptr);
    std::string pattern = "static_%s";
    const char* text = pattern.c_str();
    ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Static_Nodes_Name, &text), 0);
    // The strip builder may flip the diagonal of a flat enough quad; the decoded triangles are compared with
    // the source's, so it keeps them.
    int32_t no_flip = 1;
    ASSERT_EQ(builder->Get_Strip_Builder()->Set_Field_Value(zpx_tools_field::Strip_No_Edge_Flip, &no_flip), 0);
    CAPTURE_LOG* log = Make_Capture_Log();
    builder->Set_Log(log);
    ASSERT_EQ(builder->Process(level.Scene), level.Scene);

    EXPECT_TRUE(Meshes_Under(level.Scene).empty()) << "the scene holds no mesh of its own";
    std::multiset<WORLD_TRIANGLE> decoded;
    for (ZPX_SECTOR* sector : {level.A, level.B})
    {
        std::vector<ZPX_MESH*> meshes = Meshes_Under(sector);
        ASSERT_EQ(meshes.size(), 1u) << "one static mesh, the converted meshes gone";
        ZPX_MESH* mesh = meshes[0];
        EXPECT_STREQ(mesh->Get_Name(), sector == level.A ? "static_RoomA" : "static_RoomB");
        ASSERT_NE(mesh->Get_Geometry(), nullptr);
        ASSERT_TRUE(mesh->Get_Geometry()->Is_Kind_Of(zpx_id::STGM));
        Decode_Static(static_cast<ZPX_STATIC_GEOM*>(mesh->Get_Geometry()), decoded);
        ASSERT_NE(mesh->Get_Collision(), nullptr);
        EXPECT_TRUE(mesh->Get_Collision()->Is_Kind_Of(zpx_id::CSTC));
    }
    EXPECT_TRUE(decoded == level.Expected)
        << decoded.size() << " triangles decoded, " << level.Expected.size() << " in the source";
    std::vector<WORLD_TRIANGLE> missing;
    std::set_difference(level.Expected.begin(), level.Expected.end(), decoded.begin(), decoded.end(),
                        std::back_inserter(missing));
    for (size_t i = 0; i < missing.size() && i < 3; ++i)
        ADD_FAILURE() << "missing: " << std::get<0>(missing[i].Corners[0]) << "," << std::get<1>(missing[i].Corners[0])
                      << "," << std::get<2>(missing[i].Corners[0]) << " colour " << std::hex << missing[i].Colour;
    std::vector<WORLD_TRIANGLE> extra;
    std::set_difference(decoded.begin(), decoded.end(), level.Expected.begin(), level.Expected.end(),
                        std::back_inserter(extra));
    for (size_t i = 0; i < extra.size() && i < 3; ++i)
        ADD_FAILURE() << "extra: " << std::get<0>(extra[i].Corners[0]) << "," << std::get<1>(extra[i].Corners[0]) << ","
                      << std::get<2>(extra[i].Corners[0]) << " colour " << std::hex << extra[i].Colour;

    // Room A's static geometry lists the floor's light set with its light; room B's converted mesh left a
    // plain node with its matrix and child.
    auto* statics_a = static_cast<ZPX_STATIC_GEOM*>(Meshes_Under(level.A)[0]->Get_Geometry());
    bool lit = false;
    for (int i = 0; i < statics_a->Light_Set_Count(); ++i)
        lit = lit || statics_a->Get_Light_Set(i)->Light_Count() == 1;
    EXPECT_TRUE(lit);
    // The plain node stands in for the mesh under the same parent and takes no name of its own.
    EXPECT_EQ(level.B->Find_Child("WallB"), nullptr);
    ZPX_NODE* plain = nullptr;
    for (int i = 0; i < level.B->Child_Count(); ++i)
        if (level.B->Get_Child(i)->Is_Class(zpx_id::NODE))
            plain = level.B->Get_Child(i);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Get_Name(), nullptr);
    EXPECT_FLOAT_EQ(plain->Get_Local_Matrix()->m[12], 20.0f);
    ASSERT_EQ(plain->Child_Count(), 1);
    EXPECT_STREQ(plain->Get_Child(0)->Get_Name(), "Lamp");

    // Saved and read back: the same triangles, spheres and collision faces.
    test::TempFolder folder;
    const std::string path = folder / "level.qs3";
    ASSERT_EQ(Kernel()->Save_Object(level.Scene, path.c_str()), 0);
    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    std::multiset<WORLD_TRIANGLE> reread;
    int collision_faces = 0;
    auto* scene = static_cast<ZPX_SCENE*>(loaded);
    for (int s = 0; s < scene->Sector_Count(); ++s)
        for (ZPX_MESH* mesh : Meshes_Under(scene->Get_Sector(s)))
        {
            ASSERT_TRUE(mesh->Get_Geometry()->Is_Kind_Of(zpx_id::STGM));
            auto* statics = static_cast<ZPX_STATIC_GEOM*>(mesh->Get_Geometry());
            EXPECT_GT(statics->Get_Max_Element_Vertices(), 0);
            Decode_Static(statics, reread);
            ASSERT_NE(mesh->Get_Collision(), nullptr);
            ASSERT_TRUE(mesh->Get_Collision()->Is_Kind_Of(zpx_id::CSTC));
            collision_faces += static_cast<ZPX_STATIC_COLLISION*>(mesh->Get_Collision())->Get_Static().Face_Count;
        }
    EXPECT_TRUE(reread == level.Expected);
    EXPECT_EQ(collision_faces, int(level.Expected.size()));
    loaded->Release();
    builder->Release();
    log->Release();
}

TEST(StaticBuilder, StaticCollisionAnswersTheQueriesOfItsSource)
{
    LEVEL level;
    STATIC_BUILDER* builder = Make_Static_Builder();
    ZPX_REFERENCE* built = builder->Build_Collision(level.A, level.A);
    ASSERT_NE(built, nullptr);
    built->Add_Ref();
    ASSERT_TRUE(built->Is_Kind_Of(zpx_id::CSTC));
    auto* statics = static_cast<ZPX_STATIC_COLLISION*>(built);
    EXPECT_EQ(level.A->Find_Child("FloorA")->Get_Collision(), nullptr) << "the sources left their nodes";
    ZPX_STATIC_COLLISION_DATA data = statics->Get_Static();
    EXPECT_EQ(data.Face_Count, level.Sources[0]->Face_Count() + level.Sources[1]->Face_Count());
    // Every face is in exactly one leaf or several (a face straddling a split), none is missing.
    std::set<uint32_t> listed(data.Node_Faces, data.Node_Faces + data.Node_Face_Count);
    EXPECT_EQ(int(listed.size()), data.Face_Count);

    const ZPX_MATRIX* up = level.A->Find_Child("WallA")->Get_World_Matrix();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> along(-1.0f, 11.0f), height(-2.0f, 8.0f);
    const float tolerance = 4.0f * builder->m_Weld_Threshold;
    int hits = 0;
    for (int i = 0; i < 300; ++i)
    {
        ZPX_COLLISION_QUERY a, b;
        a.Mode = b.Mode = ZPX_COLLIDE_RESPOND;
        if (i % 2 == 0)
        {
            a.Shape = b.Shape = ZPX_COLLIDE_SEGMENT;
            a.Segment_Start = b.Segment_Start = ZPX_VECTOR(along(random), along(random), height(random), 1);
            a.Segment_End = b.Segment_End = ZPX_VECTOR(along(random), along(random), height(random), 1);
        }
        else
        {
            a.Shape = b.Shape = ZPX_COLLIDE_SPHERE;
            a.Sphere_Centre = b.Sphere_Centre = ZPX_VECTOR(along(random), along(random), height(random), 1);
            a.Sphere_Radius = b.Sphere_Radius = 0.7f;
        }
        int source = level.Sources[0]->Collide(&a, level.A->Find_Child("FloorA")->Get_World_Matrix());
        ZPX_COLLISION_QUERY a2 = a;
        source += level.Sources[1]->Collide(&a2, up);
        int welded = statics->Collide(&b, nullptr);
        EXPECT_EQ(source > 0, welded > 0) << "query " << i;
        hits += welded > 0;
        if (i % 2 == 0)
        {
            // The nearer end of the two sources against the end the static collision pulled back.
            const ZPX_VECTOR& end =
                Zpx_Dot(a.Segment_End - a.Segment_Start, a.Segment_End - a.Segment_Start) <
                        Zpx_Dot(a2.Segment_End - a2.Segment_Start, a2.Segment_End - a2.Segment_Start)
                    ? a.Segment_End
                    : a2.Segment_End;
            Expect_Near(b.Segment_End, end, tolerance);
        }
    }
    EXPECT_GT(hits, 20);
    built->Release();
    builder->Release();
}

// A static collision is not taken for triangles: a sector that carries one keeps it through a second build,
// which finds no triangle below it and gives that same object back; a full build hangs it on the static mesh too.
TEST(StaticBuilder, ANodeKeepsTheStaticCollisionItAlreadyCarries)
{
    LEVEL level;
    const int32_t on = 1;
    STATIC_BUILDER* first = Make_Static_Builder();
    ASSERT_EQ(first->Set_Field_Value(zpx_tools_field::Static_Collision_Only, &on), 0);
    ASSERT_EQ(first->Process(level.Scene), level.Scene);
    ZPX_REFERENCE* own[2] = {level.A->Get_Collision(), level.B->Get_Collision()};
    int faces[2] = {};
    for (int s = 0; s < 2; ++s)
    {
        ASSERT_NE(own[s], nullptr);
        ASSERT_TRUE(own[s]->Is_Kind_Of(zpx_id::CSTC));
        faces[s] = static_cast<ZPX_STATIC_COLLISION*>(own[s])->Get_Static().Face_Count;
        EXPECT_GT(faces[s], 0);
    }
    EXPECT_EQ(level.A->Find_Child("FloorA")->Get_Collision(), nullptr) << "the sources left their nodes";

    STATIC_BUILDER* again = Make_Static_Builder();
    ASSERT_EQ(again->Set_Field_Value(zpx_tools_field::Static_Collision_Only, &on), 0);
    EXPECT_EQ(again->Build_Collision(level.A, level.A), own[0]);
    EXPECT_EQ(level.A->Get_Collision(), own[0]);
    ASSERT_EQ(again->Process(level.Scene), level.Scene);
    EXPECT_EQ(level.A->Get_Collision(), own[0]);
    EXPECT_EQ(level.B->Get_Collision(), own[1]);
    EXPECT_EQ(static_cast<ZPX_STATIC_COLLISION*>(own[0])->Get_Static().Face_Count, faces[0]);

    STATIC_BUILDER* full = Make_Static_Builder();
    ASSERT_EQ(full->Process(level.Scene), level.Scene);
    for (ZPX_SECTOR* sector : {level.A, level.B})
    {
        ZPX_REFERENCE* kept = own[sector == level.A ? 0 : 1];
        EXPECT_EQ(sector->Get_Collision(), kept);
        std::vector<ZPX_MESH*> meshes = Meshes_Under(sector);
        ASSERT_EQ(meshes.size(), 1u);
        ASSERT_TRUE(meshes[0]->Get_Geometry()->Is_Kind_Of(zpx_id::STGM));
        EXPECT_EQ(meshes[0]->Get_Collision(), kept);
    }
    for (STATIC_BUILDER* builder : {first, again, full})
        builder->Release();
}

// Under "DontConvertDynamic" the material decides: an 'ATMO' material may become static, another stays dynamic,
// and a material list is dynamic exactly when one of its sub-materials is.
TEST(StaticBuilder, AMaterialListIsDynamicWhenOneOfItsSubMaterialsIs)
{
    auto* atmo = Create<ZPX_MATERIAL>(zpx_id::ATMO);
    auto* plain = Create<ZPX_MATERIAL>(zpx_id::MATL);
    auto* other = Create<ZPX_MATERIAL>(zpx_id::REFM);
    auto list = [](std::initializer_list<ZPX_MATERIAL*> subs)
    {
        auto* made = Create<ZPX_MATERIAL_LIST>(zpx_id::MSTL);
        for (ZPX_MATERIAL* sub : subs)
            EXPECT_EQ(made->Add_Sub(sub), 0);
        return made;
    };
    const struct
    {
        const char* Name;
        ZPX_MATERIAL* Material; // held by the case until the end
        bool Dynamic;
    } cases[] = {
        {"no material", nullptr, false},
        {"an 'ATMO' material", atmo, false},
        {"a plain material", plain, true},
        {"another kind", other, true},
        {"a list of 'ATMO' materials", list({atmo, atmo}), false},
        {"a list with a plain material last", list({atmo, plain}), true},
        {"a list with another kind first", list({other, atmo}), true},
        {"an empty list", list({}), false},
    };
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    std::vector<ZPX_MESH*> meshes;
    for (const auto& c : cases)
    {
        ZPX_MESH* mesh = Mesh(c.Name, Static_Grid(1, 2, 0, nullptr), false);
        if (c.Material != nullptr)
        {
            EXPECT_EQ(mesh->Set_Material(c.Material), 0);
        }
        EXPECT_EQ(mesh->Set_Parent(scene), 0);
        meshes.push_back(mesh);
    }
    STATIC_BUILDER* builder = Make_Static_Builder();
    for (int32_t dont_convert : {0, 1})
    {
        ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Static_Dont_Convert_Dynamic, &dont_convert), 0);
        builder->Collect_Static_Objects(scene);
        for (size_t i = 0; i < meshes.size(); ++i)
        {
            auto found = std::find_if(builder->Candidates().begin(), builder->Candidates().end(),
                                      [&](const STATIC_BUILDER::CANDIDATE& c) { return c.Node == meshes[i]; });
            ASSERT_NE(found, builder->Candidates().end()) << cases[i].Name;
            EXPECT_EQ(found->Excluded, dont_convert != 0 && cases[i].Dynamic) << cases[i].Name;
        }
    }
    // A material list is stored and copied with its sub-materials.
    auto* copy = static_cast<ZPX_MATERIAL_LIST*>(Kernel()->Clone(cases[5].Material));
    ASSERT_NE(copy, nullptr);
    copy->Add_Ref();
    ASSERT_EQ(copy->Sub_Count(), 2);
    EXPECT_TRUE(copy->Get_Sub(0)->Is_Class(zpx_id::ATMO));
    EXPECT_TRUE(copy->Get_Sub(1)->Is_Class(zpx_id::MATL));
    copy->Release();
    test::TempFolder folder;
    const std::string path = folder / "materials.qs3";
    ASSERT_EQ(Kernel()->Save_Object(scene, path.c_str()), 0);
    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    ZPX_NODE* reread = static_cast<ZPX_SCENE*>(loaded)->Find_Child(cases[6].Name);
    ASSERT_NE(reread, nullptr);
    ZPX_MATERIAL* reread_list = static_cast<ZPX_MESH*>(reread)->Get_Material();
    ASSERT_NE(reread_list, nullptr);
    ASSERT_TRUE(reread_list->Is_Class(zpx_id::MSTL));
    ASSERT_EQ(static_cast<ZPX_MATERIAL_LIST*>(reread_list)->Sub_Count(), 2);
    EXPECT_TRUE(static_cast<ZPX_MATERIAL_LIST*>(reread_list)->Get_Sub(0)->Is_Class(zpx_id::REFM));
    EXPECT_TRUE(static_cast<ZPX_MATERIAL_LIST*>(reread_list)->Get_Sub(1)->Is_Class(zpx_id::ATMO));
    loaded->Release();

    builder->Release();
    for (ZPX_MESH* mesh : meshes)
        mesh->Release();
    scene->Release();
    for (size_t i = 4; i < std::size(cases); ++i)
        cases[i].Material->Release();
    for (ZPX_MATERIAL* material : {atmo, plain, other})
        material->Release();
}

TEST(StaticBuilder, StoredAndClonedBuilderKeepsItsStripBuilder)
{
    STATIC_BUILDER* builder = Make_Static_Builder();
    ASSERT_NE(builder->Get_Strip_Builder(), nullptr);
    int32_t entries = 40, fast = 0, only = 1;
    ASSERT_EQ(builder->Get_Strip_Builder()->Set_Field_Value(zpx_tools_field::Strip_Max_Ps2_Entries, &entries), 0);
    ASSERT_EQ(builder->Get_Strip_Builder()->Set_Field_Value(zpx_tools_field::Strip_Fast, &fast), 0);
    ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Static_Collision_Only, &only), 0);
    const char* name = "lvl_%s";
    ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Static_Nodes_Name, &name), 0);

    test::TempFolder folder;
    const std::string path = folder / "builder.qs3";
    ASSERT_EQ(Kernel()->Save_Object(builder, path.c_str()), 0);
    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    ZPX_REFERENCE* cloned = Kernel()->Clone(builder);
    for (ZPX_REFERENCE* copy : {loaded, cloned})
    {
        ASSERT_NE(copy, nullptr);
        copy->Add_Ref();
        ASSERT_TRUE(copy->Is_Kind_Of(zpx_tools_id::STBD));
        auto* other = static_cast<STATIC_BUILDER*>(copy);
        ASSERT_NE(other->Get_Strip_Builder(), nullptr);
        EXPECT_NE(other->Get_Strip_Builder(), builder->Get_Strip_Builder());
        EXPECT_EQ(other->Get_Strip_Builder()->m_Max_Ps2_Entries, 40);
        EXPECT_EQ(other->Get_Strip_Builder()->m_Fast, 0);
        EXPECT_EQ(other->m_Collision_Only, 1);
        EXPECT_STREQ(other->m_Nodes_Name, "lvl_%s");
        copy->Release();
    }
    builder->Release();
}

TEST(StaticBuilder, NodesNameIsSubstitutedAsText)
{
    STATIC_BUILDER* builder = Make_Static_Builder();
    const struct
    {
        const char* Pattern;
        const char* Name;
        const char* Expected;
    } cases[] = {
        {"static", "Room", "static"}, {"static_%s", "Room", "static_Room"},
        {"%s%s", "Room", "Room%s"},   {"%n%d_%s", "Room", "%n%d_Room"},
        {"x_%s", nullptr, "x_"},      {"100%%_%s", "Room", "100%_Room"},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(builder->Set_Field_Value(zpx_tools_field::Static_Nodes_Name, &c.Pattern), 0);
        EXPECT_EQ(builder->Static_Name(c.Name), c.Expected) << c.Pattern;
    }
    builder->Release();
}

TEST(StaticBuilder, BakeClampsColoursAndOpacity)
{
    STATIC_BUILDER* builder = Make_Static_Builder();
    struct CASE
    {
        float R, G, B, Opacity;
        uint32_t Flags;
        uint32_t Expected; // 0xAARRGGBB
    } cases[] = {
        {1.2f, -0.5f, 0.5f, 1.0f, 0, 0xffff007fu},      // above 1 is 255 (not the low byte of 306), below 0 is 0
        {0.5f, 0.5f, 0.5f, 0.5f, 0, 0x7f7f7f7fu},       // opacity 0.5 gives alpha 127
        {0.5f, 0.5f, 0.5f, 2.0f, 0x8, 0xff7f7f7fu},     // flag 3 forces alpha 255 after the opacity
        {0.1f, 0.1f, 0.1f, 1.0f, 0x100, 0xffffffffu},   // textured: white
        {0.1f, 0.1f, 0.1f, 1.0f, ZPX_MATERIAL_LIT, 0u}, // lit: the colours are left alone (none made)
    };
    for (const CASE& c : cases)
    {
        ZPX_MATERIAL* material = Make_Material(c.R, c.G, c.B, c.Flags);
        material->Get_Parameters()->Opacity = c.Opacity;
        ZPX_COMPLEX_GEOM* geometry = Make_Complex({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2, material}});
        ZPX_MATRIX move;
        move.Set_Translation(ZPX_VECTOR(1, 2, 3));
        builder->Flatten_Geometry(geometry, &move);
        const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        Expect_Near(data->Positions[1], ZPX_VECTOR(2, 2, 3));
        if (c.Expected == 0)
            EXPECT_EQ(data->Color_Count, 0);
        else
        {
            ASSERT_EQ(data->Color_Count, 3);
            EXPECT_EQ(data->Colors[0].Color, c.Expected) << std::hex << c.Expected;
            EXPECT_EQ(data->Colors[0].Second, 0u);
        }
        geometry->Release();
        material->Release();
    }
    builder->Release();
}

TEST(StaticBuilder, ModulateAndMergeCountsFollowTheirTables)
{
    ASSERT_NE(Kernel(), nullptr); // the vertex buffers come from the core's kernel
    ZPX_VERTEX_GEOM* buffer = zpx_static::New_Vertex_Buffer(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_COLORS, 1);
    ASSERT_NE(buffer, nullptr);
    const struct
    {
        float Factor;
        uint32_t First, Second, Expect_First, Expect_Second;
    } colours[] = {
        {0.5f, 200, 100, 150, 0},
        {2.0f, 200, 0, 255, 145},
        {-1.0f, 200, 50, 0, 0},
        {3.0f, 255, 255, 255, 255},
    };
    for (const auto& c : colours)
    {
        ZPX_VERTEX_DATA* data = buffer->Get_Vertex_Data();
        data->Colors[0] = {0x80000000u | c.First << 16 | c.First << 8 | c.First,
                           c.Second << 16 | c.Second << 8 | c.Second};
        zpx_static::Modulate_Colours(data, c.Factor, c.Factor, c.Factor);
        EXPECT_EQ(data->Colors[0].Color, 0x80000000u | c.Expect_First << 16 | c.Expect_First << 8 | c.Expect_First);
        EXPECT_EQ(data->Colors[0].Second, c.Expect_Second << 16 | c.Expect_Second << 8 | c.Expect_Second);
    }
    buffer->Release();

    using zpx_static::NODE_INNER, zpx_static::NODE_LIST, zpx_static::NODE_STRIP;
    const struct
    {
        uint32_t Kind_A;
        int A;
        uint32_t Kind_B;
        int B, Expected;
    } merges[] = {
        {NODE_LIST, 51, NODE_LIST, 3, 54}, {NODE_LIST, 54, NODE_LIST, 3, 0},   {NODE_STRIP, 8, NODE_LIST, 3, 0},
        {NODE_STRIP, 7, NODE_LIST, 3, 18}, {NODE_STRIP, 4, NODE_STRIP, 4, 12}, {NODE_INNER, 3, NODE_LIST, 3, 0},
    };
    for (const auto& m : merges)
        EXPECT_EQ(zpx_static::Merged_Vertex_Count(m.Kind_A, m.A, m.Kind_B, m.B), m.Expected) << m.A << " + " << m.B;
}

namespace
{
// A held element group of a strip (or a triangle for 3) of n vertices along x from x0.
zpx_static::GROUP* Element(int n, float x0, ZPX_LIGHT_SET* light_set = nullptr)
{
    auto* element = new zpx_static::GROUP();
    element->Kind = zpx_static::GROUP_ELEMENT;
    element->Key = uintptr_t(n);
    element->Light_Set = light_set;
    element->Vertices = zpx_static::New_Vertex_Buffer(ZPX_VERTEX_POSITIONS, n);
    for (int k = 0; k < n; ++k)
        element->Vertices->Get_Vertex_Data()->Positions[k] = ZPX_VECTOR(x0 + float(k / 2), float(k % 2), 0, 1);
    return element;
}

zpx_static::GROUP* Format_Group(zpx_static::GROUP* parent)
{
    auto* format = new zpx_static::GROUP();
    format->Parent = parent;
    format->Kind = zpx_static::GROUP_FORMAT;
    format->Key = ZPX_VERTEX_POSITIONS;
    parent->Children.push_back(format);
    return format;
}
} // namespace

TEST(StaticBuilder, LargeTreesAreCutAndTreesThatCannotBeCutAreRefused)
{
    ASSERT_NE(Kernel(), nullptr); // the vertex buffers come from the core's kernel
    std::vector<std::string> lines;
    zpx_static::CONTEXT context;
    context.Log = [&lines](const std::string& line) { lines.push_back(line); };

    // 2500 strips of 8 vertices (never merged): more record words than a skip can span.
    zpx_static::GROUP texture;
    texture.Kind = zpx_static::GROUP_TEXTURE;
    zpx_static::GROUP* format = Format_Group(&texture);
    for (int i = 0; i < 2500; ++i)
    {
        format->Children.push_back(Element(8, float(i) * 5.0f));
        format->Children.back()->Parent = format;
    }
    zpx_static::Build_Group_Spheres(&texture, context);
    ASSERT_GE(texture.Children.size(), 2u);
    int leaves = 0;
    for (zpx_static::GROUP* piece : texture.Children)
    {
        ASSERT_NE(piece->Tree, nullptr);
        EXPECT_EQ(piece->Key, uintptr_t(ZPX_VERTEX_POSITIONS));
        EXPECT_LE(zpx_static::Count_Tree_Words(piece->Tree), zpx_static::kMax_Tree_Words);
        EXPECT_LE(zpx_static::Count_Tree_Nodes(piece->Tree), zpx_static::kMax_Tree_Nodes);
        leaves += (zpx_static::Count_Tree_Nodes(piece->Tree) + 1) / 2;
    }
    EXPECT_EQ(leaves, 2500);
    EXPECT_TRUE(lines.empty());

    // One strip of 70000 vertices fits no tree: refused with a line, and the loop ends.
    zpx_static::GROUP holder;
    zpx_static::GROUP* big = Format_Group(&holder);
    big->Children.push_back(Element(70000, 0.0f));
    zpx_static::Build_Group_Spheres(&holder, context);
    EXPECT_EQ(big->Tree, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("70000"), std::string::npos);
    EXPECT_TRUE(context.Refused);
}

TEST(StaticBuilder, GroupLinksThatOverflowAreRefused)
{
    // One material with 3400 blend groups (two records each) followed by another material: the first
    // material's skip would pass 65532 bytes.
    ZPX_MATERIAL* first = Make_Material(1, 1, 1, ZPX_MATERIAL_FACE_BLEND);
    ZPX_MATERIAL* second = Make_Material(1, 1, 1, 0);
    zpx_static::GROUP root;
    auto add = [](zpx_static::GROUP* parent, uint32_t kind, uintptr_t key)
    {
        auto* group = new zpx_static::GROUP();
        group->Parent = parent;
        group->Kind = kind;
        group->Key = key;
        parent->Children.push_back(group);
        return group;
    };
    zpx_static::GROUP* material = add(&root, zpx_static::GROUP_MATERIAL, uintptr_t(first));
    zpx_static::GROUP* texture = add(material, zpx_static::GROUP_TEXTURE, 0);
    for (uint32_t b = 0; b < 3400; ++b)
    {
        zpx_static::GROUP* format = Format_Group(add(texture, zpx_static::GROUP_BLEND, b));
        format->Children.push_back(Element(3, 0.0f));
        format->Children.back()->Parent = format;
    }
    zpx_static::GROUP* other = add(&root, zpx_static::GROUP_MATERIAL, uintptr_t(second));
    zpx_static::GROUP* format = Format_Group(add(other, zpx_static::GROUP_TEXTURE, 0));
    format->Children.push_back(Element(3, 0.0f));
    format->Children.back()->Parent = format;

    std::vector<std::string> lines;
    zpx_static::CONTEXT context;
    context.Log = [&lines](const std::string& line) { lines.push_back(line); };
    zpx_static::Build_Group_Spheres(&root, context);
    zpx_static::STATIC_RECORDS records;
    EXPECT_FALSE(zpx_static::Write_Static_Records(&root, records, context));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("does not fit"), std::string::npos);
    first->Release();
    second->Release();
}

TEST(StaticBuilder, PrimitivesWithBadIndicesAreLeftOut)
{
    ZPX_MATERIAL* material = Make_Material(1, 1, 1, 0);
    struct CASE
    {
        int Op;
        std::vector<uint32_t> Entries; // for strips: the length words included
        int32_t Value;
        bool Good;
    } cases[] = {
        {ZPX_PRIM_TRIANGLES, {0, 1, 2}, 3, true},
        {ZPX_PRIM_TRIANGLES, {0, 1, 7}, 3, false},             // vertex 7 of 4
        {ZPX_PRIM_TRIANGLES, {0, 1, 2}, 6, false},             // more entries than the stream holds
        {ZPX_PRIM_STRIPS, {4, 0, 1, 2, 3}, 1, true},           // one strip of 4
        {ZPX_PRIM_STRIPS, {9, 0, 1, 2, 3}, 1, false},          // a strip longer than the stream
        {ZPX_PRIM_STRIPS, {4, 0, 1, 2, 3}, 2, false},          // a second strip past the end
        {ZPX_PRIM_QUADS, {0, 1, 2, 3 | (5u << 16)}, 4, false}, // texture entry 5 of 4
    };
    for (const CASE& c : cases)
    {
        auto* primitive = Create<ZPX_PRIMITIVE>(zpx_id::PRIM);
        ASSERT_EQ(primitive->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | 0x100, 4), 0);
        ASSERT_EQ(primitive->Set_Material(material), 0);
        ASSERT_EQ(primitive->Begin_Command(c.Op), 0);
        uint32_t* entries = primitive->Add_Indices(int(c.Entries.size()));
        ASSERT_NE(entries, nullptr);
        std::copy(c.Entries.begin(), c.Entries.end(), entries);
        // The command's count as the case gives it (a damaged primitive).
        primitive->Get_Commands()[primitive->Command_Count() - 1].Value = c.Value;
        if (c.Op == ZPX_PRIM_STRIPS)
            std::copy(c.Entries.begin(), c.Entries.end(), primitive->Get_Indices());
        zpx_static::GROUP root;
        std::vector<std::string> lines;
        zpx_static::CONTEXT context;
        context.Log = [&lines](const std::string& line) { lines.push_back(line); };
        EXPECT_EQ(zpx_static::Add_Primitive(&root, primitive, nullptr, context), c.Good) << c.Entries.size();
        EXPECT_EQ(lines.empty(), c.Good);
        EXPECT_EQ(root.Children.empty(), !c.Good);
        primitive->Release();
    }
    material->Release();
}

TEST(StaticBuilder, NothingToBuildKeepsTheCollisionsAndCancelDoesNotStopTheBuild)
{
    // A sector whose only collision hangs on a plain node: no static mesh, and the collision stays.
    {
        LEVEL level;
        ZPX_NODE* holder = Create<ZPX_NODE>(zpx_id::NODE);
        auto* shape = Create<ZPX_COLLISION_MESH>(zpx_id::CLMH);
        ZPX_COMPLEX_GEOM* grid = Static_Grid(2, 4, 0, nullptr);
        ASSERT_EQ(shape->Set_Geometry(grid), 0);
        ASSERT_EQ(holder->Set_Collision(shape), 0);
        auto* empty = Create<ZPX_SECTOR>(zpx_id::SECT);
        ASSERT_EQ(empty->Set_Parent(level.Scene), 0);
        ASSERT_EQ(holder->Set_Parent(empty), 0);
        STATIC_BUILDER* builder = Make_Static_Builder();
        EXPECT_EQ(builder->Build(empty, empty), nullptr);
        EXPECT_EQ(holder->Get_Collision(), shape);
        for (ZPXC_REFERENCE* object : std::initializer_list<ZPXC_REFERENCE*>{builder, empty, grid, shape, holder})
            object->Release();
    }
    // A cancel request in the log does not stop the build: the static mesh is made, carrying the collision.
    LEVEL level;
    STATIC_BUILDER* builder = Make_Static_Builder();
    CAPTURE_LOG* log = Make_Capture_Log();
    int32_t broken = 9;
    ASSERT_EQ(log->Set_Field_Value(zpx_tools_field::Broken, &broken), 0);
    builder->Set_Log(log);
    ZPX_NODE* floor = level.A->Find_Child("FloorA");
    ZPX_REFERENCE* built = builder->Build(level.A, level.A);
    ASSERT_NE(built, nullptr);
    built->Add_Ref();
    ASSERT_TRUE(built->Is_Kind_Of(zpx_id::MESH));
    ZPX_REFERENCE* collision = static_cast<ZPX_NODE*>(built)->Get_Collision();
    ASSERT_NE(collision, nullptr);
    EXPECT_TRUE(collision->Is_Kind_Of(zpx_id::CSTC));
    EXPECT_EQ(floor->Get_Collision(), nullptr) << "the source went into the static collision";
    built->Release();
    builder->Release();
    log->Release();
}

// A mesh whose stripping fails (a face naming a missing vertex, in an editable geometry or in one part of a
// multi geometry) stays in the scene as it was, with its own geometry and collision, also in the saved file;
// the line naming it goes to the log, the strip builder's own to the diagnostics, and the build goes on: the
// scene comes back, the other meshes of its room are converted as ever, and the static collision leaves its
// faces out.
TEST(StaticBuilder, AMeshThatCannotBeStrippedStaysAsItWasAndTheBuildGoesOn)
{
    const struct
    {
        const char* Name;
        bool Multi;
        int Threads;
    } cases[] = {
        {"editable, one thread", false, 1},
        {"editable, four threads", false, 4},
        {"part of a multi geometry, one thread", true, 1},
        {"part of a multi geometry, four threads", true, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        LEVEL level;
        ZPX_COMPLEX_GEOM* bad = Static_Grid(2, 4, 3, level.Plain);
        bad->Get_Faces()[5].Corners[1] = 999;
        const std::vector<ZPX_VECTOR> bad_positions(bad->Get_Vertex_Data()->Positions,
                                                    bad->Get_Vertex_Data()->Positions + 9);
        ZPX_GEOMETRY* original = bad;
        if (c.Multi)
        {
            auto* multi = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
            ZPX_COMPLEX_GEOM* good = Static_Grid(2, 4, 6, level.Plain);
            ASSERT_EQ(multi->Add_Part(good), 0);
            ASSERT_EQ(multi->Add_Part(bad), 0);
            ASSERT_EQ(multi->Finish(), 0);
            good->Release();
            bad->Release();
            original = multi;
        }
        auto* broken = Create<ZPX_MESH>(zpx_id::MESH);
        ASSERT_EQ(broken->Set_Name("BrokenA"), 0);
        ASSERT_EQ(broken->Set_Geometry(original), 0);
        auto* shape = Create<ZPX_COLLISION_MESH>(zpx_id::CLMH);
        ZPX_COMPLEX_GEOM* clean = Static_Grid(2, 4, 3, level.Plain);
        ASSERT_EQ(shape->Set_Geometry(clean), 0);
        ASSERT_EQ(broken->Set_Collision(shape), 0);
        ASSERT_EQ(broken->Set_Parent(level.A), 0);

        std::string diagnostics;
        zpx_tools::Set_Debug_Output_Sink([](const char* text, size_t length, void* context)
                                         { static_cast<std::string*>(context)->append(text, length); },
                                         &diagnostics);
        STATIC_BUILDER* builder = Make_Static_Builder();
        builder->Set_Thread_Count(c.Threads);
        int32_t no_flip = 1;
        ASSERT_EQ(builder->Get_Strip_Builder()->Set_Field_Value(zpx_tools_field::Strip_No_Edge_Flip, &no_flip), 0);
        CAPTURE_LOG* log = Make_Capture_Log();
        builder->Set_Log(log);
        EXPECT_EQ(builder->Process(level.Scene), level.Scene);
        zpx_tools::Set_Debug_Output_Sink(nullptr, nullptr);
        EXPECT_EQ(builder->Get_Stop_Code(), 0);
        EXPECT_EQ(builder->Get_Failed_Meshes(), 1);
        EXPECT_EQ(builder->Get_Failure_Code(), ZPX_ERROR_BAD_DATA);
        EXPECT_NE(log->Text.find("Error : BrokenA could not be stripped (code 5)"), std::string::npos) << log->Text;
        EXPECT_NE(log->Text.find("1 mesh(es) could not be converted"), std::string::npos) << log->Text;
        EXPECT_NE(diagnostics.find("face 5 has a vertex or texture-coordinate index out of range"), std::string::npos)
            << diagnostics;

        // The broken mesh as it was: its geometry (not a flattened copy), its collision.
        EXPECT_EQ(level.A->Find_Child("BrokenA"), broken);
        EXPECT_EQ(broken->Get_Geometry(), original);
        EXPECT_EQ(bad->Face_Count(), 8);
        for (size_t v = 0; v < bad_positions.size(); ++v)
            Expect_Near(bad->Get_Vertex_Data()->Positions[v], bad_positions[v]);
        EXPECT_EQ(broken->Get_Collision(), shape);
        // The other meshes converted: the static geometry and collision hold exactly theirs.
        EXPECT_EQ(level.A->Find_Child("FloorA"), nullptr);
        EXPECT_EQ(level.A->Find_Child("WallA"), nullptr);
        std::multiset<WORLD_TRIANGLE> decoded;
        int collision_faces = 0;
        for (ZPX_SECTOR* sector : {level.A, level.B})
            for (ZPX_MESH* mesh : Meshes_Under(sector))
            {
                if (mesh == broken)
                    continue;
                ASSERT_TRUE(mesh->Get_Geometry()->Is_Kind_Of(zpx_id::STGM));
                Decode_Static(static_cast<ZPX_STATIC_GEOM*>(mesh->Get_Geometry()), decoded);
                ASSERT_NE(mesh->Get_Collision(), nullptr);
                ASSERT_TRUE(mesh->Get_Collision()->Is_Kind_Of(zpx_id::CSTC));
                collision_faces += static_cast<ZPX_STATIC_COLLISION*>(mesh->Get_Collision())->Get_Static().Face_Count;
            }
        EXPECT_TRUE(decoded == level.Expected) << decoded.size() << " triangles, " << level.Expected.size();
        EXPECT_EQ(collision_faces, int(level.Expected.size()));

        // Saved and read back, the broken mesh is there with its faces and collision.
        test::TempFolder folder;
        const std::string path = folder / "kept.qs3";
        ASSERT_EQ(Kernel()->Save_Object(level.Scene, path.c_str()), 0);
        ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
        ASSERT_NE(loaded, nullptr);
        loaded->Add_Ref();
        auto* scene = static_cast<ZPX_SCENE*>(loaded);
        ZPX_NODE* reread = nullptr;
        for (int s = 0; s < scene->Sector_Count() && reread == nullptr; ++s)
            reread = scene->Get_Sector(s)->Find_Child("BrokenA");
        ASSERT_NE(reread, nullptr);
        ASSERT_TRUE(reread->Is_Kind_Of(zpx_id::MESH));
        ZPX_GEOMETRY* kept = static_cast<ZPX_MESH*>(reread)->Get_Geometry();
        ASSERT_NE(kept, nullptr);
        if (c.Multi)
        {
            ASSERT_TRUE(kept->Is_Kind_Of(zpx_id::MTGM));
            ASSERT_EQ(static_cast<ZPX_MULTI_GEOM*>(kept)->Part_Count(), 2);
            kept = static_cast<ZPX_MULTI_GEOM*>(kept)->Get_Part(1);
        }
        ASSERT_TRUE(kept->Is_Kind_Of(zpx_id::CXGM));
        EXPECT_EQ(static_cast<ZPX_COMPLEX_GEOM*>(kept)->Face_Count(), 8);
        ASSERT_NE(reread->Get_Collision(), nullptr);
        EXPECT_TRUE(reread->Get_Collision()->Is_Kind_Of(zpx_id::CLMH));
        loaded->Release();
        for (ZPXC_REFERENCE* object : std::initializer_list<ZPXC_REFERENCE*>{builder, log, broken, shape, clean})
            object->Release();
        if (c.Multi)
            original->Release();
        else
            bad->Release();
    }
}

// zpxjob runs the static builder and then the next processor on a scene file holding a mesh that cannot be
// stripped: the job goes on past it and saves, the mesh there as it was beside the static mesh of the others.
TEST(StaticBuilder, AJobGoesOnPastAMeshThatCannotBeStripped)
{
    test::TempFolder folder;
    {
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_COMPLEX_GEOM* bad = Static_Grid(2, 4, 3, nullptr);
        bad->Get_Faces()[5].Corners[1] = 999;
        ZPX_MESH* broken = Mesh("Broken", bad, false);
        auto* shape = Create<ZPX_COLLISION_MESH>(zpx_id::CLMH);
        ZPX_COMPLEX_GEOM* clean = Static_Grid(2, 4, 3, nullptr);
        EXPECT_EQ(shape->Set_Geometry(clean), 0);
        EXPECT_EQ(broken->Set_Collision(shape), 0);
        shape->Release();
        clean->Release();
        for (ZPX_MESH* mesh : {broken, Mesh("Floor", Static_Grid(3, 6, 0, nullptr), true)})
        {
            EXPECT_EQ(mesh->Set_Parent(scene), 0);
            mesh->Release();
        }
        ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
        scene->Release();
    }
    const std::string run = platform::ExecutableFolder() + "/zpxjob -q --proc STBD --proc BSPB -o '" +
                            (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                            "' 2>/dev/null";
    const int status = std::system(run.c_str());
    const std::string log = folder.ReadFile("job.log");
    // The job goes on past the mesh and saves, and its exit code says a processor met a failure.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << log;
    EXPECT_NE(log.find("Error : Broken could not be stripped"), std::string::npos) << log;
    EXPECT_NE(log.find("zpxjob: done with failures, saved"), std::string::npos) << log;
    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    auto* scene = static_cast<ZPX_SCENE*>(object);
    ZPX_NODE* broken = scene->Find_Child("Broken");
    ASSERT_NE(broken, nullptr);
    ASSERT_TRUE(broken->Is_Kind_Of(zpx_id::MESH));
    ASSERT_NE(static_cast<ZPX_MESH*>(broken)->Get_Geometry(), nullptr);
    EXPECT_TRUE(static_cast<ZPX_MESH*>(broken)->Get_Geometry()->Is_Kind_Of(zpx_id::CXGM));
    ASSERT_NE(broken->Get_Collision(), nullptr);
    EXPECT_FALSE(broken->Get_Collision()->Is_Kind_Of(zpx_id::CSTC)) << "it keeps its own collision";
    EXPECT_EQ(scene->Find_Child("Floor"), nullptr) << "the other mesh was converted";
    ZPX_NODE* built = scene->Find_Child("static");
    ASSERT_NE(built, nullptr);
    ASSERT_TRUE(built->Is_Kind_Of(zpx_id::MESH));
    EXPECT_TRUE(static_cast<ZPX_MESH*>(built)->Get_Geometry()->Is_Kind_Of(zpx_id::STGM));
    ASSERT_NE(built->Get_Collision(), nullptr);
    EXPECT_TRUE(built->Get_Collision()->Is_Kind_Of(zpx_id::CSTC));
    object->Release();
}

namespace
{
// The collision triangles of a node tree: those of its 'CLMH' objects, and those
// of its static collisions, counted apart (children, then sector members).
void Count_Collision_Faces(ZPX_NODE* node, int64_t& sources, int64_t& statics)
{
    if (ZPX_REFERENCE* collision = node->Get_Collision(); collision != nullptr)
    {
        if (collision->Is_Kind_Of(zpx_id::CSTC))
            statics += static_cast<ZPX_STATIC_COLLISION*>(collision)->Get_Static().Face_Count;
        else if (collision->Is_Kind_Of(zpx_id::CLMH))
            sources += static_cast<ZPX_COLLISION_MESH*>(collision)->Face_Count();
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        Count_Collision_Faces(node->Get_Child(i), sources, statics);
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
            Count_Collision_Faces(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), sources, statics);
}

void Count_Collision_Faces_In(const std::string& path, int64_t& sources, int64_t& statics)
{
    sources = statics = 0;
    ZPX_REFERENCE* object = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(object, nullptr) << path;
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Kind_Of(zpx_id::NODE));
    Count_Collision_Faces(static_cast<ZPX_NODE*>(object), sources, statics);
    object->Release();
}
} // namespace

// Generated levels of flat grids through zpxjob: every collision triangle of the source is in the saved static
// collision, and no mesh keeps a collision of its own. The largest holds 98,856 triangles, whose octree lists
// more than 2^24 face numbers.
TEST(StaticBuilder, ZpxjobSavesTheStaticCollisionOfGridsOfEverySize)
{
    const struct
    {
        int Meshes, Grid;
    } cases[] = {{1, 8}, {3, 40}, {8, 96}};
    test::TempFolder folder;
    const std::string bin = platform::ExecutableFolder();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.Meshes) + " x " + std::to_string(c.Grid));
        const std::string make = bin + "/zpx_make_sample --generated --lit " + std::to_string(c.Meshes) + " 2 16 " +
                                 std::to_string(c.Grid) + " '" + (folder / "in.qs3") + "' >/dev/null";
        int status = std::system(make.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << make;
        int64_t sources = 0, statics = 0;
        Count_Collision_Faces_In(folder / "in.qs3", sources, statics);
        ASSERT_GT(sources, 0);
        const std::string run = "cd '" + folder.Path() + "' && " + bin +
                                "/zpxjob -q --proc STBD -o out.qs3 --log job.log in.qs3 2>/dev/null";
        status = std::system(run.c_str());
        const std::string log = folder.ReadFile("job.log");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        EXPECT_EQ(log.find("Error"), std::string::npos) << log;
        int64_t kept = 0, built = 0;
        Count_Collision_Faces_In(folder / "out.qs3", kept, built);
        EXPECT_EQ(built, sources);
        EXPECT_EQ(kept, 0);
    }
}

// The static meshes the builder writes, pinned by a hash of the saved level: the grouping, the trees and their
// records must come out byte for byte the same whatever the code's layout, and whatever the number of threads
// the meshes are stripped on (with the same log).
TEST(StaticBuilder, SavedLevelMatchesItsGoldenHash)
{
    std::string first_log;
    for (int threads : {1, 4})
    {
        LEVEL level;
        STATIC_BUILDER* builder = Make_Static_Builder();
        ASSERT_NE(builder, nullptr);
        builder->Set_Thread_Count(threads);
        CAPTURE_LOG* log = Make_Capture_Log();
        builder->Set_Log(log);
        ASSERT_EQ(builder->Process(level.Scene), level.Scene);
        test::TempFolder folder;
        const std::string path = folder / "golden.qs3";
        ASSERT_EQ(Kernel()->Save_Object(level.Scene, path.c_str()), 0);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        uint64_t hash = 1469598103934665603ull;
        size_t size = 0;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file), ++size)
            hash = (hash ^ uint64_t(c)) * 1099511628211ull;
        std::fclose(file);
        EXPECT_EQ(hash, 0xe32eb1e32858d9c5ull)
            << threads << " threads: " << size << " bytes, hash 0x" << std::hex << hash;
        std::string text = log->Text;
        for (const std::string& caption : log->Captions)
            text += caption + "\n";
        if (threads == 1)
            first_log = text;
        else
            EXPECT_EQ(text, first_log) << threads << " threads";
        builder->Release();
        log->Release();
    }
}

// A scene big enough for the meshes to be stripped, and the sphere trees of its two vertex-format groups
// built, on several threads: sixteen converted meshes of 3,200 triangles and two materials, one of them with a face
// naming a missing vertex (its stripping fails on a thread, in its turn: the strip builder's line goes to the
// diagnostics, the mesh stays as it was and the build goes on), and two dynamic meshes sharing one geometry
// (stripped in place, the second taking the first's result). The saved scene, the log and the diagnostics are the
// same on 1, 2 and 4 threads.
TEST(StaticBuilder, StrippingOnThreadsSavesTheSameBytesAndLogsTheSameLines)
{
    auto build = [](int threads, bool broken, std::string& log_text)
    {
        ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_MATERIAL* plain = Make_Material(0.5f, 0.25f, 1.0f, 0);
        ZPX_MATERIAL* textured = Make_Material(0.8f, 0.8f, 0.8f, 0x100);
        for (int m = 0; m < 16; ++m)
        {
            const std::string name = "Piece" + std::to_string(m);
            ZPX_COMPLEX_GEOM* geometry =
                Static_Grid(40, 10, float(m % 4), m % 3 == 0 ? textured : plain, 12.0f * float(m / 4));
            if (broken && m == 7)
                geometry->Get_Faces()[40].Corners[2] = 9999; // a missing vertex (no collision made of it)
            ZPX_MESH* mesh = Mesh(name.c_str(), geometry, m % 4 == 0);
            EXPECT_EQ(mesh->Set_Parent(scene), 0);
            mesh->Release();
        }
        ZPX_COMPLEX_GEOM* shared = Static_Grid(12, 6, 9, plain, 60);
        shared->Add_Ref();
        for (const char* name : {"Dynamic1", "Dynamic2"})
        {
            ZPX_MESH* mesh = Mesh(name, shared, false);
            EXPECT_EQ(mesh->Set_Material(plain), 0); // not a material that may become static
            EXPECT_EQ(mesh->Set_Parent(scene), 0);
            mesh->Release();
        }
        STATIC_BUILDER* builder = Make_Static_Builder();
        const int32_t dynamic = 1;
        EXPECT_EQ(builder->Set_Field_Value(zpx_tools_field::Static_Dont_Convert_Dynamic, &dynamic), 0);
        builder->Set_Thread_Count(threads);
        CAPTURE_LOG* log = Make_Capture_Log();
        builder->Set_Log(log);
        std::string diagnostics;
        zpx_tools::Set_Debug_Output_Sink([](const char* text, size_t length, void* context)
                                         { static_cast<std::string*>(context)->append(text, length); },
                                         &diagnostics);
        EXPECT_EQ(builder->Process(scene), scene);
        zpx_tools::Set_Debug_Output_Sink(nullptr, nullptr);
        EXPECT_EQ(builder->Get_Stop_Code(), 0);
        EXPECT_EQ(builder->Get_Failure_Code(), broken ? ZPX_ERROR_BAD_DATA : ZPX_OK);
        EXPECT_EQ(diagnostics.find("Piece7: face 40 has a vertex or texture-coordinate index out of range") !=
                      std::string::npos,
                  broken)
            << diagnostics;
        ZPX_NODE* kept = scene->Find_Child("Piece7");
        EXPECT_EQ(kept != nullptr, broken) << "only the broken mesh stays";
        if (kept != nullptr)
        {
            EXPECT_TRUE(kept->Is_Kind_Of(zpx_id::MESH));
            ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(kept)->Get_Geometry();
            EXPECT_TRUE(geometry != nullptr && geometry->Is_Kind_Of(zpx_id::CXGM));
        }
        log_text = log->Text;
        for (const std::string& caption : log->Captions)
            log_text += caption + "\n";
        log_text += diagnostics;
        test::TempFolder folder;
        const std::string path = folder / "threads.qs3";
        EXPECT_EQ(Kernel()->Save_Object(scene, path.c_str()), 0);
        std::string bytes = folder.ReadFile("threads.qs3");
        builder->Release();
        log->Release();
        for (ZPXC_REFERENCE* object : std::initializer_list<ZPXC_REFERENCE*>{scene, plain, textured})
            object->Release();
        return bytes;
    };
    std::string one_log, whole_log;
    const std::string one = build(1, true, one_log);
    ASSERT_FALSE(one.empty());
    EXPECT_NE(one_log.find("Building static object with Dynamic2"), std::string::npos) << one_log;
    EXPECT_TRUE(build(1, false, whole_log) != one) << "the broken mesh changed nothing";
    for (int threads : {2, 4})
    {
        std::string log;
        const std::string many = build(threads, true, log);
        EXPECT_TRUE(many == one) << threads << " threads save other bytes";
        EXPECT_EQ(log, one_log) << threads << " threads";
    }
}
