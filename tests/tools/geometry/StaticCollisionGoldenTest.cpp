// The static collision tables pinned down: every welded vertex and plane, every face, octree record and leaf face
// number of the collision build on meshes made here is hashed and compared with the hash the build gave when
// the values were recorded. A faster build must give exactly the same tables, not merely equivalent ones.
#include "GoldenMeshes.h"
#include "geometry/StaticCollisionBuild.h"

#include <cinttypes>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace
{
using namespace golden_test;
using namespace zpx_static;

std::vector<COLLECTED_FACE> Collision_Faces_Of(const TRIANGLES& mesh, float jitter, uint64_t seed)
{
    RANDOM random{seed};
    auto moved = [&](const ZPX_VECTOR& p)
    {
        if (jitter == 0.0f)
            return p;
        return ZPX_VECTOR(p.x + jitter * (random.Unit() - 0.5f), p.y + jitter * (random.Unit() - 0.5f),
                          p.z + jitter * (random.Unit() - 0.5f), 1.0f);
    };
    std::vector<COLLECTED_FACE> faces;
    for (size_t t = 0; t + 2 < mesh.Corners.size(); t += 3)
        faces.push_back(Make_Face(moved(mesh.Positions[mesh.Corners[t]]), moved(mesh.Positions[mesh.Corners[t + 1]]),
                                  moved(mesh.Positions[mesh.Corners[t + 2]])));
    return faces;
}

uint64_t Hash_Tables(const COLLISION_TABLES& out, const COLLISION_SETTINGS& settings)
{
    HASH h;
    h.Add(uint64_t(out.Vertices.size()));
    for (const ZPX_VECTOR& v : out.Vertices)
        for (float f : {v.x, v.y, v.z, v.w})
            h.Add(f);
    h.Add(uint64_t(out.Planes.size()));
    for (const ZPX_PLANE& p : out.Planes)
        for (float f : {p.a, p.b, p.c, p.d})
            h.Add(f);
    h.Add(uint64_t(out.Faces.size()));
    for (const ZPX_STATIC_COLLISION_FACE& f : out.Faces)
        for (uint32_t w : {f.Vertex[0], f.Vertex[1], f.Vertex[2], f.Plane})
            h.Add(uint64_t(w));
    h.Add(uint64_t(out.Nodes.size()));
    for (const ZPX_STATIC_OCTREE_NODE& n : out.Nodes)
        for (uint32_t w : n.Words)
            h.Add(uint64_t(w));
    h.Add(uint64_t(out.Node_Faces.size()));
    for (uint32_t f : out.Node_Faces)
        h.Add(uint64_t(f));
    for (const ZPX_VECTOR& v : out.Box)
        for (float f : {v.x, v.y, v.z, v.w})
            h.Add(f);
    h.Add(uint64_t(uint32_t(out.Estimate_Kb)));
    h.Add(uint64_t(out.Size));
    h.Add(uint64_t(uint32_t(settings.Collision_Size)));
    return h.Value;
}

struct COLLISION_GOLDEN_CASE
{
    const char* Name;
    std::vector<COLLECTED_FACE> Faces;
    COLLISION_SETTINGS Settings;
};

COLLISION_SETTINGS Limited(int32_t kb, bool force)
{
    COLLISION_SETTINGS s;
    s.Use_Memory_Limit = true;
    s.Force_Memory_Limit = force;
    s.Collision_Size = kb;
    return s;
}

std::vector<COLLISION_GOLDEN_CASE> Collision_Golden_Cases()
{
    std::vector<COLLISION_GOLDEN_CASE> cases;
    const TRIANGLES field = Rough_Field(60, 50, 21, 1.0f);
    const TRIANGLES large = Rough_Field(120, 100, 22, 0.5f);
    const TRIANGLES soup = Soup(2500, 23, 40.0f);
    const TRIANGLES box = Cut_Box(12, 10.0f);
    cases.push_back({"field", Collision_Faces_Of(field, 0.0f, 0), COLLISION_SETTINGS{}});
    cases.push_back({"field, corners apart", Collision_Faces_Of(field, 0.004f, 5), COLLISION_SETTINGS{}});
    cases.push_back({"field, limit below the estimate", Collision_Faces_Of(field, 0.0f, 0), Limited(1, false)});
    cases.push_back({"field, limit above the estimate", Collision_Faces_Of(field, 0.0f, 0), Limited(2000, false)});
    cases.push_back({"field, forced limit", Collision_Faces_Of(field, 0.0f, 0), Limited(600, true)});
    cases.push_back({"field, no limit size", Collision_Faces_Of(field, 0.0f, 0), Limited(0, false)});
    cases.push_back({"large field", Collision_Faces_Of(large, 0.0f, 0), COLLISION_SETTINGS{}});
    cases.push_back({"large field, forced limit", Collision_Faces_Of(large, 0.0f, 0), Limited(4000, true)});
    cases.push_back({"soup", Collision_Faces_Of(soup, 0.0f, 0), COLLISION_SETTINGS{}});
    cases.push_back({"soup, forced limit", Collision_Faces_Of(soup, 0.0f, 0), Limited(100000, true)});
    cases.push_back({"cut box", Collision_Faces_Of(box, 0.0f, 0), COLLISION_SETTINGS{}});
    COLLISION_SETTINGS loose;
    loose.Weld_Threshold = 0.2f;
    cases.push_back({"cut box, loose weld", Collision_Faces_Of(box, 0.05f, 9), loose});
    cases.push_back({"no face", {}, COLLISION_SETTINGS{}});
    return cases;
}

// Recorded from the collision build before its octree growth was rewritten, one per case.
const uint64_t kCollisionExpected[] = {
    0x88f94d45fa839fe8ull, // field
    0x85bb9c20e8c963b2ull, // field, corners apart
    0x519b7fa37e4ad945ull, // field, limit below the estimate
    0x9ae6913424afde96ull, // field, limit above the estimate
    0x21a699842af8d2d5ull, // field, forced limit
    0x519b7fa37e4ad945ull, // field, no limit size
    0xd65448edc83ad5e8ull, // large field
    0xb2b59706247bc0d9ull, // large field, forced limit
    0xa60608ebd4f25320ull, // soup
    0xa5cfd1dbe3de5b40ull, // soup, forced limit
    0x0a91c5594e52527dull, // cut box
    0x605bf168c47efdeaull, // cut box, loose weld
    0x1bda3b9315aede91ull, // no face
};

TEST(StaticCollisionGoldenTest, TablesAreExactlyTheRecordedOnes)
{
    const std::vector<COLLISION_GOLDEN_CASE> cases = Collision_Golden_Cases();
    const size_t recorded = sizeof kCollisionExpected / sizeof kCollisionExpected[0];
    EXPECT_EQ(cases.size(), recorded);
    std::string table;
    for (size_t c = 0; c < cases.size(); ++c)
    {
        COLLISION_GOLDEN_CASE test = cases[c];
        COLLISION_TABLES out;
        CONTEXT context;
        Build_Collision_Tables(test.Faces, test.Settings, out, context);
        const uint64_t hash = Hash_Tables(out, test.Settings);
        EXPECT_EQ(hash, c < recorded ? kCollisionExpected[c] : 0) << test.Name;
        char row[120];
        std::snprintf(row, sizeof row, "    0x%016" PRIx64 "ull, // %s\n", hash, test.Name);
        table += row;
    }
    if (HasFailure())
        std::printf("Hashes of this run:\n%s", table.c_str());
}
} // namespace
