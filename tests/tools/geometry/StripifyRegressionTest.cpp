// The strip output pinned down: every strip, entry, coordinate bit and face number of the strip function on a set of
// meshes made here (with their own integer random source, no library distributions or trigonometry, so that the
// meshes are the same on every machine) is hashed and compared with the hash the code gave when the values were
// recorded. A faster strip search must give exactly the same strips in the same order, not merely a valid cover.
#include "StripTestMeshes.h"
#include "geometry/StripifyParts.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace zpx_geometry;
using namespace strip_test;

struct RANDOM
{
    uint64_t State;
    uint64_t Next()
    {
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    float Unit() { return float(Next() >> 40) * (1.0f / 16777216.0f); } // [0, 1)
    uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
};

// A rough surface: jittered points over a bumpy height, quads cut along random diagonals, some quads missing.
MESH Scanned(int columns, int rows, uint64_t seed, float hole_rate)
{
    RANDOM random{seed};
    MESH mesh;
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= columns; ++x)
        {
            const float px = float(x) + 0.7f * (random.Unit() - 0.5f);
            const float py = float(y) + 0.7f * (random.Unit() - 0.5f);
            const float fx = float(x % 17) / 17.0f, fy = float(y % 13) / 13.0f;
            const float pz = 2.0f * fx * (1.0f - fx) * fy + 0.2f * (random.Unit() - 0.5f);
            mesh.Positions.insert(mesh.Positions.end(), {px, py, pz});
            mesh.Uv.insert(mesh.Uv.end(), {px / 16.0f, py / 16.0f});
        }
    auto at = [&](int x, int y) { return uint32_t(y * (columns + 1) + x); };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
        {
            const uint32_t a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            if (random.Unit() < hole_rate)
                continue;
            if (random.Unit() < 0.5f)
                mesh.Indices.insert(mesh.Indices.end(), {a, b, d, b, c, d});
            else
                mesh.Indices.insert(mesh.Indices.end(), {a, b, c, a, c, d});
        }
    mesh.Uv_Indices = mesh.Indices;
    return mesh;
}

// A square tube of 4 x side quads around and rows quads high; u runs 0..1 around and wraps at the seam through a
// separate coordinate column on the shared seam vertices.
MESH Tube(int side, int rows)
{
    MESH mesh;
    const int around = 4 * side;
    for (int y = 0; y <= rows; ++y)
        for (int s = 0; s < around; ++s)
        {
            const int edge = s / side, step = s % side;
            const float along = float(step) / float(side);
            const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            const float* p = corner[edge];
            const float* q = corner[(edge + 1) % 4];
            mesh.Positions.insert(mesh.Positions.end(),
                                  {p[0] + (q[0] - p[0]) * along, p[1] + (q[1] - p[1]) * along, float(y) * 0.25f});
        }
    for (int y = 0; y <= rows; ++y)
        for (int s = 0; s <= around; ++s)
            mesh.Uv.insert(mesh.Uv.end(), {float(s) / float(around), float(y) / float(rows)});
    auto vertex = [&](int s, int y) { return uint32_t(y * around + s % around); };
    auto coord = [&](int s, int y) { return uint32_t(y * (around + 1) + s); };
    for (int y = 0; y < rows; ++y)
        for (int s = 0; s < around; ++s)
        {
            mesh.Indices.insert(mesh.Indices.end(), {vertex(s, y), vertex(s + 1, y), vertex(s + 1, y + 1), vertex(s, y),
                                                     vertex(s + 1, y + 1), vertex(s, y + 1)});
            mesh.Uv_Indices.insert(mesh.Uv_Indices.end(), {coord(s, y), coord(s + 1, y), coord(s + 1, y + 1),
                                                           coord(s, y), coord(s + 1, y + 1), coord(s, y + 1)});
        }
    return mesh;
}

// Degenerate faces, duplicates in the same and in the other cyclic order, and fins on existing edges, spread over
// a surface.
MESH Dirty(uint64_t seed)
{
    MESH mesh = Scanned(20, 14, seed, 0.0f);
    RANDOM random{seed + 7};
    const size_t faces = mesh.Face_Count();
    const uint32_t vertices = uint32_t(mesh.Vertex_Count());
    for (int i = 0; i < 120; ++i)
    {
        const uint32_t f = random.Below(uint32_t(faces));
        const uint32_t* c = &mesh.Indices[3 * f];
        uint32_t face[3];
        switch (random.Below(5))
        {
        case 0: // degenerate
            face[0] = c[0];
            face[1] = c[0];
            face[2] = c[1];
            break;
        case 1: // duplicate, rotated
            face[0] = c[1];
            face[1] = c[2];
            face[2] = c[0];
            break;
        case 2: // the same corners wound the other way
            face[0] = c[0];
            face[1] = c[2];
            face[2] = c[1];
            break;
        case 3: // a fin on an edge, running it the same way as the face
            face[0] = c[0];
            face[1] = c[1];
            face[2] = random.Below(vertices);
            break;
        default: // a fin running the edge the other way
            face[0] = c[1];
            face[1] = c[0];
            face[2] = random.Below(vertices);
            break;
        }
        mesh.Indices.insert(mesh.Indices.end(), face, face + 3);
        mesh.Uv_Indices.insert(mesh.Uv_Indices.end(), face, face + 3);
    }
    return mesh;
}

// Random triangles over a small pool of vertices: many edges shared by three faces or more, both windings.
MESH Soup(uint64_t seed, int vertices, int faces)
{
    RANDOM random{seed};
    MESH mesh;
    for (int v = 0; v < vertices; ++v)
    {
        mesh.Positions.insert(mesh.Positions.end(), {float(random.Below(4)), float(random.Below(4)), 0.0f});
        // Coordinates on a coarse lattice with whole-number jumps, so that seams and near-seams occur.
        mesh.Uv.insert(mesh.Uv.end(), {float(random.Below(9)) * 0.25f, float(random.Below(9)) * 0.25f});
    }
    for (int f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t v = random.Below(uint32_t(vertices));
            mesh.Indices.push_back(v);
            mesh.Uv_Indices.push_back(random.Below(4) == 0 ? random.Below(uint32_t(vertices)) : v);
        }
    return mesh;
}

struct STRIPIFY_HASH
{
    uint64_t Value = 1469598103934665603ull;
    void Add(const void* data, size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
        {
            Value ^= bytes[i];
            Value *= 1099511628211ull;
        }
    }
    void Add(uint64_t v) { Add(&v, sizeof v); }
    void Add(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        Add(uint64_t(bits));
    }
};

uint64_t Hash_Output(int code, const STRIP_OUTPUT& output)
{
    STRIPIFY_HASH h;
    h.Add(uint64_t(code));
    h.Add(uint64_t(output.Removed_Faces));
    h.Add(uint64_t(output.Groups.size()));
    for (const STRIP_GROUP_RANGE& g : output.Groups)
    {
        h.Add(uint64_t(g.First_Strip));
        h.Add(uint64_t(g.Strip_Count));
        h.Add(uint64_t(g.First_Source_Face));
    }
    h.Add(uint64_t(output.Strips.size()));
    for (const STRIP_RANGE& s : output.Strips)
    {
        h.Add(uint64_t(s.First_Entry));
        h.Add(uint64_t(s.Entry_Count));
        h.Add(uint64_t(s.First_Face));
    }
    h.Add(uint64_t(output.Entries.size()));
    for (const STRIP_ENTRY& e : output.Entries)
    {
        h.Add(uint64_t(e.Vertex));
        h.Add(e.U);
        h.Add(e.V);
    }
    h.Add(uint64_t(output.Faces.size()));
    for (uint32_t f : output.Faces)
        h.Add(uint64_t(f));
    return h.Value;
}

struct REGRESSION_CASE
{
    const char* Name;
    MESH Mesh;
    bool Two_Channels;
    bool No_Positions;
    bool Fast_Only; // the full search is quadratic in a group's faces: only the one-pass settings run
};

std::vector<REGRESSION_CASE> Regression_Cases()
{
    std::vector<REGRESSION_CASE> cases;
    cases.push_back({"grid", Grid(24, 16, 8.0f), false, false, false});
    cases.push_back({"scanned", Scanned(16, 14, 11, 0.01f), false, false, false});
    cases.push_back({"scanned, large", Scanned(120, 90, 12, 0.01f), false, false, true});
    cases.push_back({"seam", Tube(6, 8), false, false, false});
    MESH clamped = Tube(5, 4);
    clamped.Face_Flags.assign(clamped.Face_Count(), STRIP_FACE_CLAMP_U);
    cases.push_back({"clamped seam", clamped, false, false, false});
    MESH classes = Scanned(24, 20, 23, 0.02f);
    for (size_t f = 0; f < classes.Face_Count(); ++f)
        classes.Face_Class.push_back(uint32_t((f / 7) % 3 == 0 ? 4 : 9));
    classes.Face_Flags.assign(classes.Face_Count(), 0);
    for (size_t f = 0; f < classes.Face_Count(); f += 97)
        classes.Face_Flags[f] = STRIP_FACE_FORCE_TRIANGLES;
    cases.push_back({"two classes", classes, false, false, false});
    cases.push_back({"dirty", Dirty(5), false, false, false});
    cases.push_back({"soup", Soup(3, 40, 400), false, false, false});
    cases.push_back({"soup, two channels", Soup(4, 30, 300), true, false, false});
    cases.push_back({"soup, no positions", Soup(6, 25, 200), false, true, false});
    cases.push_back({"cube", Cube(), false, false, false});
    // Few vertices, many faces: every vertex is on long face lists.
    cases.push_back({"dense soup", Soup(8, 12, 500), false, false, false});
    // Large enough for the full search to repeat many covers with strips that wind across the surface.
    cases.push_back({"scanned, medium", Scanned(36, 30, 14, 0.01f), false, false, false});
    return cases;
}

// Recorded from the strip function before its working storage was rewritten (the last row from the cover search
// that walked every free start for every strip), one row per case, one column per setting (0: not run).
const uint64_t kStripifyExpected[][5] = {
    {0x00921b7533167daaull, 0x9b9d0ce8a5b42401ull, 0xa8a7df31a34ca709ull, 0xa8a7df31a34ca709ull,
     0x8fe4e0746c5cb895ull}, // grid
    {0x6e70f4098521d479ull, 0x3026623d524500d0ull, 0xeefd3a0d36d6cf9eull, 0x457feab3bcf2853eull,
     0xfc1478d6bb856890ull},                                                     // scanned
    {0xf22175aa6fdcffdeull, 0, 0x38172bdabec5f886ull, 0, 0xd166236106e2e8f0ull}, // scanned, large
    {0x4ce3d3d93022495bull, 0x3b3864c2808d1e47ull, 0x736dbb91a761df8full, 0x736dbb91a761df8full,
     0x70e62dc515339f0cull}, // seam
    {0xb56753fe3f4ee550ull, 0xccd5f12b1e1374cbull, 0x8d35d311c0a166a3ull, 0x8d35d311c0a166a3ull,
     0x63180c0583da8845ull}, // clamped seam
    {0x0263c44ce0178b3bull, 0xfefa528fd97dd241ull, 0xe036134dae4e6a59ull, 0x5ff3cab4144609fcull,
     0x4402194fc384e3fcull}, // two classes
    {0x9c225895ef823dffull, 0xe7f7f58fd18d6184ull, 0x38df1c5e3636a077ull, 0x37b3864ca00ab6ddull,
     0x41a777bede568aefull}, // dirty
    {0x3dce81369c521877ull, 0x868e5b27b12fff96ull, 0x3dce81369c521877ull, 0x868e5b27b12fff96ull,
     0x16204c1d186892aeull}, // soup
    {0x8a523978cab710a2ull, 0xf222cd079958a9beull, 0x8a523978cab710a2ull, 0xf222cd079958a9beull,
     0x99868eba6ca3910eull}, // soup, two channels
    {0x49cf94d8fc9fe1ffull, 0xc533606633089532ull, 0x49cf94d8fc9fe1ffull, 0xc533606633089532ull,
     0xb548f9ee6bea0ee6ull}, // soup, no positions
    {0x4ccedfedc291a4a6ull, 0x4ccedfedc291a4a6ull, 0xccbe45e984f90787ull, 0x706f1f4d81a4fd22ull,
     0xd0e48e25d281a28cull}, // cube
    {0x814e8e5a430229b8ull, 0x81ea5b6b4d14a16full, 0x814e8e5a430229b8ull, 0x81ea5b6b4d14a16full,
     0xa542105f210865b2ull}, // dense soup
    {0x7b721a3854ad0710ull, 0xe561b08efd7ace53ull, 0xb14eb5869cf62dd4ull, 0xbc948bdd9103918dull,
     0x9ba0038a41f68594ull}, // scanned, medium
};

TEST(StripifyRegressionTest, StripsAreExactlyTheRecordedOnes)
{
    const STRIP_SETTINGS settings[5] = {
        {0.01f, true, false, false},  // defaults
        {0.01f, false, false, false}, // full search
        {0.01f, true, true, false},   // no quads
        {0.05f, false, true, false},  // full search, no quads, looser threshold
        {0.01f, true, false, true},   // one face (or quad) per strip
    };
    const std::vector<REGRESSION_CASE> cases = Regression_Cases();
    ASSERT_EQ(cases.size(), sizeof kStripifyExpected / sizeof kStripifyExpected[0]);
    STRIP_WORKSPACE workspace; // shared by every run: nothing of one mesh may leak into the next
    std::string table;
    for (size_t c = 0; c < cases.size(); ++c)
    {
        const REGRESSION_CASE& test = cases[c];
        STRIP_UV_CHANNEL channels[2];
        STRIP_SOURCE source = test.Mesh.Source(channels[0]);
        if (test.Two_Channels)
        {
            // A second channel: the same coordinates indexed through the corners' vertices.
            channels[1].Uv = test.Mesh.Uv.data();
            channels[1].Count = test.Mesh.Uv.size() / 2;
            channels[1].Corner_Index = test.Mesh.Indices.data();
            source.Channels = channels;
            source.Channel_Count = 2;
        }
        if (test.No_Positions)
            source.Positions = nullptr;
        char row[200];
        int used = std::snprintf(row, sizeof row, "    {");
        for (int s = 0; s < 5; ++s)
        {
            if (test.Fast_Only && !settings[s].Fast)
            {
                used += std::snprintf(row + used, sizeof row - size_t(used), "0, ");
                continue;
            }
            STRIP_OUTPUT output;
            const int code = Stripify(source, settings[s], workspace, output);
            EXPECT_EQ(code, STRIP_OK) << test.Name;
            if (code == STRIP_OK)
            {
                EXPECT_EQ(Check_Cover(test.Mesh, output), "") << test.Name << " setting " << s;
            }
            const uint64_t hash = Hash_Output(code, output);
            EXPECT_EQ(hash, kStripifyExpected[c][s]) << test.Name << " setting " << s;
            used +=
                std::snprintf(row + used, sizeof row - size_t(used), "0x%016" PRIx64 "ull%s", hash, s < 4 ? ", " : "");
        }
        table += std::string(row) + "}, // " + test.Name + "\n";
    }
    if (HasFailure())
        std::printf("Hashes of this run:\n%s", table.c_str());
}
} // namespace

namespace
{
// The first call of a job meets a new workspace, and a reused one may hold a larger mesh's records: in both the
// strips are the recorded ones (every record is written before it is read, whatever the workspace held).
TEST(StripifyRegressionTest, NewAndLargerWorkspacesGiveTheRecordedStrips)
{
    const STRIP_SETTINGS settings[2] = {
        {0.01f, true, false, false},  // defaults
        {0.01f, false, false, false}, // full search
    };
    const std::vector<REGRESSION_CASE> cases = Regression_Cases();
    STRIP_WORKSPACE used;
    {
        // Fill the reused workspace with the largest mesh first, so that every later mesh is smaller than it.
        STRIP_UV_CHANNEL channel;
        STRIP_OUTPUT output;
        EXPECT_EQ(Stripify(cases[2].Mesh.Source(channel), settings[0], used, output), STRIP_OK);
    }
    for (size_t c = cases.size(); c-- > 0;)
    {
        const REGRESSION_CASE& test = cases[c];
        if (test.Two_Channels)
            continue; // the second channel changes only which faces link; covered above
        for (int s = 0; s < 2; ++s)
        {
            if (test.Fast_Only && !settings[s].Fast)
                continue;
            STRIP_UV_CHANNEL channel;
            STRIP_SOURCE source = test.Mesh.Source(channel);
            if (test.No_Positions)
                source.Positions = nullptr;
            STRIP_WORKSPACE fresh;
            STRIP_OUTPUT first, again;
            EXPECT_EQ(Hash_Output(Stripify(source, settings[s], fresh, first), first), kStripifyExpected[c][s])
                << test.Name << " setting " << s << ", new workspace";
            EXPECT_EQ(Hash_Output(Stripify(source, settings[s], used, again), again), kStripifyExpected[c][s])
                << test.Name << " setting " << s << ", reused workspace";
        }
    }
}
} // namespace

namespace
{
// The full search measures each start's exits on chains of walk states laid out once per group; the plain walks,
// stepping record by record, are the reference. Both must pick the same strips on every kind of mesh: holes,
// loops around a tube (laid out twice), seams, quads and no quads, edges shared by three faces or more, faces left
// alone, several classes.
TEST(StripifyRegressionTest, ChainedMeasuresPickTheSameStripsAsPlainWalks)
{
    std::vector<std::pair<std::string, MESH>> meshes;
    for (uint64_t seed = 1; seed <= 6; ++seed)
    {
        meshes.emplace_back("scanned " + std::to_string(seed),
                            Scanned(6 + int(seed) * 3, 5 + int(seed) * 2, seed, 0.02f * float(seed)));
        meshes.emplace_back("soup " + std::to_string(seed), Soup(seed + 40, 10 + int(seed) * 6, 60 * int(seed)));
        meshes.emplace_back("dirty " + std::to_string(seed), Dirty(seed + 90));
    }
    meshes.emplace_back("grid", Grid(19, 11, 4.0f));
    meshes.emplace_back("tube", Tube(4, 6));
    meshes.emplace_back("long tube", Tube(7, 3));
    meshes.emplace_back("cylinder", Cylinder(9, 5));
    meshes.emplace_back("irregular", Irregular(17, 13, 77));
    MESH classes = Scanned(18, 12, 31, 0.03f);
    for (size_t f = 0; f < classes.Face_Count(); ++f)
        classes.Face_Class.push_back(uint32_t((f / 5) % 4 == 0 ? 2 : 7));
    meshes.emplace_back("two classes", classes);
    // Holes on every other row: many short chains that end at a missing face.
    MESH holes = Scanned(20, 10, 55, 0.3f);
    meshes.emplace_back("holes", holes);

    const STRIP_SETTINGS settings[3] = {
        {0.01f, false, false, false}, // full search
        {0.01f, false, true, false},  // full search, no quads
        {0.05f, false, false, false}, // full search, looser threshold (more quads)
    };
    STRIP_WORKSPACE chained, plain;
    plain.State->Plain_Walks = true;
    for (const auto& [name, mesh] : meshes)
        for (int s = 0; s < 3; ++s)
        {
            STRIP_UV_CHANNEL channel_a, channel_b;
            STRIP_OUTPUT a, b;
            const int code_a = Stripify(mesh.Source(channel_a), settings[s], chained, a);
            const int code_b = Stripify(mesh.Source(channel_b), settings[s], plain, b);
            ASSERT_EQ(code_a, STRIP_OK) << name;
            ASSERT_EQ(code_b, STRIP_OK) << name;
            EXPECT_EQ(Check_Cover(mesh, a), "") << name << " setting " << s;
            EXPECT_EQ(a.Strips.size(), b.Strips.size()) << name << " setting " << s;
            EXPECT_EQ(Hash_Output(code_a, a), Hash_Output(code_b, b)) << name << " setting " << s;
        }
}
} // namespace
