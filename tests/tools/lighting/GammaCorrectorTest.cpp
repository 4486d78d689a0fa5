// The gamma corrector: curve tables, the half-scale remap, partial curves, files it refuses, the warning for a file
// that cannot be opened, and a shared geometry corrected once.
#include "lighting/GammaCorrector.h"

#include "LightingTestSupport.h"
#include "platform/temp_folder.h"
#include "zpx/errors.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
using namespace lighting_test;
using zpx_lighting::GAMMA_POINT;

std::string Write_Words(test::TempFolder& folder, const std::vector<uint32_t>& words, const char* name = "gamma.cfg")
{
    const std::string path = folder.Path() + "/" + name;
    std::ofstream out(path, std::ios::binary);
    for (uint32_t w : words)
    {
        const char bytes[4] = {char(w & 255), char((w >> 8) & 255), char((w >> 16) & 255), char(w >> 24)};
        out.write(bytes, 4);
    }
    return path;
}

// A file of three curves, each given as its (x, y) points.
std::vector<uint32_t> Curves(const std::vector<std::vector<GAMMA_POINT>>& curves)
{
    std::vector<uint32_t> words{7};
    for (const auto& curve : curves)
    {
        words.push_back(uint32_t(curve.size()));
        for (const GAMMA_POINT& p : curve)
            words.insert(words.end(), {0u, p.X, p.Y});
    }
    return words;
}

const std::vector<GAMMA_POINT> kIdentity{{0, 0}, {255, 255}};

TEST(GammaCorrector, TablesInterpolateBetweenPointsAndSkipDecreasingPairs)
{
    std::array<uint8_t, 256> table{};
    ASSERT_TRUE(zpx_lighting::Build_Gamma_Table(kIdentity, table, nullptr));
    EXPECT_EQ(table[150], 150);
    EXPECT_EQ(table[255], 255);
    // (0, 0) - (100, 200) - (50, 0) [decreasing, nothing] - (255, 51): the last pair starts at 50.
    ASSERT_TRUE(zpx_lighting::Build_Gamma_Table({{0, 0}, {100, 200}, {50, 0}, {255, 51}}, table, nullptr));
    EXPECT_EQ(table[25], 50);
    EXPECT_EQ(table[49], 98);
    EXPECT_EQ(table[50], 0);   // the third pair overwrote
    EXPECT_EQ(table[254], 50); // trunc(204 x 51 / 205)
    EXPECT_EQ(table[255], 51);
    // An empty curve sets no entry: its channel keeps its bytes.
    zpx_lighting::GAMMA_COVERAGE covered;
    covered.fill(true);
    ASSERT_TRUE(zpx_lighting::Build_Gamma_Table({}, table, nullptr, &covered));
    EXPECT_EQ(table[77], 77);
    for (bool set : covered)
        EXPECT_FALSE(set);
}

TEST(GammaCorrector, ChannelsAreRemappedAtHalfScaleAndWrittenBackDoubled)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_COMPLEX_GEOM* grid = Make_Grid({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, 1);
    ASSERT_EQ(grid->Set_Vertex_Components(ZPX_VERTEX_COLORS, 4), 0);
    ZPX_VERTEX_COLOR* c = grid->Get_Vertex_Data()->Colors;
    c[0] = {0x11c80000u | 0x0000ff00u | 0x10u, 0x22640000u | 0x00002000u}; // red 200 + 100, green 255 + 32
    c[1] = {0x333c0000u, 0x44000000u};                                     // red 60
    c[2] = {0x553d0000u, 0x66000000u};                                     // red 61
    c[3] = {0x00000000u, 0x00000000u};
    ZPX_MESH* mesh = Hang_Mesh(scene, "Tile", grid);
    // Red identity, green inverted, blue a constant 10.
    zpx_lighting::GAMMA_TABLES tables;
    ASSERT_TRUE(zpx_lighting::Build_Gamma_Table(kIdentity, tables.Tables[0], nullptr));
    ASSERT_TRUE(zpx_lighting::Build_Gamma_Table({{0, 255}, {255, 0}}, tables.Tables[1], nullptr));
    ASSERT_TRUE(zpx_lighting::Build_Gamma_Table({{0, 10}, {255, 10}}, tables.Tables[2], nullptr));
    EXPECT_EQ(zpx_lighting::Apply_Gamma(scene, tables), 1);
    EXPECT_EQ((c[0].Color >> 16) & 255, 255u); // h = 150, w = 300
    EXPECT_EQ((c[0].Second >> 16) & 255, 45u);
    EXPECT_EQ(Channel(mesh, 0, 8), 2 * (255 - 143)); // h = 143, inverted 112 (trunc of 112.0)
    EXPECT_EQ(Channel(mesh, 0, 0), 20);
    EXPECT_EQ(Channel(mesh, 1, 16), 60);
    EXPECT_EQ(Channel(mesh, 2, 16), 60); // the odd sum loses its lowest bit
    EXPECT_EQ(c[1].Color >> 24, 0x33u);  // alpha bytes untouched
    EXPECT_EQ(c[1].Second >> 24, 0x44u);
    EXPECT_EQ(Channel(mesh, 3, 8), 510); // black inverted: 2 x 255 over both bytes
    // An empty red curve: the odd sum keeps its lowest bit and both bytes stay as they are.
    c[2] = {0x553d0000u, 0x66010000u}; // red 61 + 1
    ASSERT_TRUE(zpx_lighting::Build_Gamma_Table({}, tables.Tables[0], nullptr, &tables.Covered[0]));
    EXPECT_EQ(zpx_lighting::Apply_Gamma(scene, tables), 1);
    EXPECT_EQ((c[2].Color >> 16) & 255, 0x3du);
    EXPECT_EQ((c[2].Second >> 16) & 255, 0x01u);
    scene->Release();
}

TEST(GammaCorrector, ASharedGeometryIsCorrectedOnce)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_COMPLEX_GEOM* grid = Make_Grid({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, 1);
    ASSERT_EQ(grid->Set_Vertex_Components(ZPX_VERTEX_COLORS, 4), 0);
    for (int i = 0; i < 4; ++i)
        grid->Get_Vertex_Data()->Colors[i] = {0xff640000u, 0xff000000u}; // red 100
    grid->Add_Ref();
    ZPX_MESH* first = Hang_Mesh(scene, "First", grid);
    Hang_Mesh(scene, "Second", grid);
    test::TempFolder folder;
    // Red: double up to 127, then full.
    const std::string path = Write_Words(folder, Curves({{{0, 0}, {127, 254}, {255, 255}}, kIdentity, kIdentity}));
    ASSERT_EQ(zpx_lighting::Gamma_Correct(scene, path.c_str(), nullptr), 0);
    EXPECT_EQ(Channel(first, 0, 16), 200); // once: h 50 -> 100, doubled 200 (twice would give 2 x 200 = 400)
    scene->Release();
}

TEST(GammaCorrector, BadFilesAreRefusedWithACodeAndChangeNothing)
{
    test::TempFolder folder;
    struct CASE
    {
        const char* What;
        std::vector<uint32_t> Words;
        const char* Reason;
    } cases[] = {
        {"x above 255", Curves({{{0, 0}, {300, 255}}, kIdentity, kIdentity}), "outside 0..255"},
        {"y above 255", Curves({kIdentity, {{0, 0}, {255, 256}}, kIdentity}), "outside 0..255"},
        {"count too large", {7, 100000, 0, 0, 0}, "announces 100000 points"},
        {"short file", {7, 2, 0, 0, 0, 0, 255}, "shorter than its count"},
        {"missing curve", Curves({kIdentity, kIdentity}), "blue curve is missing"},
        {"empty file", {}, "empty"},
    };
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_COMPLEX_GEOM* grid = Make_Grid({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, 1);
    ASSERT_EQ(grid->Set_Vertex_Components(ZPX_VERTEX_COLORS, 4), 0);
    grid->Get_Vertex_Data()->Colors[0] = {0xff102030u, 0xff000000u};
    ZPX_MESH* mesh = Hang_Mesh(scene, "Tile", grid);
    for (const CASE& c : cases)
    {
        const std::string path = Write_Words(folder, c.Words, c.What);
        zpx_lighting::GAMMA_TABLES tables;
        std::string error;
        EXPECT_EQ(zpx_lighting::Read_Gamma_File(path, tables, &error), ZPX_ERROR_BAD_DATA) << c.What;
        EXPECT_NE(error.find(c.Reason), std::string::npos) << c.What << ": " << error;
        std::ostringstream log;
        EXPECT_EQ(zpx_lighting::Gamma_Correct(scene, path.c_str(), &log), ZPX_ERROR_BAD_DATA);
        EXPECT_EQ(log.str().rfind("Error : the GammaCorrector configuration file ", 0), 0u) << log.str();
        EXPECT_EQ(mesh->Get_Geometry()->Get_Vertex_Data()->Colors[0].Color, 0xff102030u);
    }
    scene->Release();
}

// A curve longer than its table (its pairs go back and forth) is read whole: the file bounds a count, not a fixed
// figure. The red curve sweeps 0 to 255 three hundred times and ends on a pair that halves; green is identity.
TEST(GammaCorrector, ACurveOfMorePointsThanEntriesIsRead)
{
    std::vector<GAMMA_POINT> sweep;
    for (int i = 0; i < 300; ++i)
        sweep.insert(sweep.end(), {{0, 0}, {255, 255}});
    sweep.insert(sweep.end(), {{0, 0}, {255, 127}});
    test::TempFolder folder;
    const std::string path = Write_Words(folder, Curves({sweep, kIdentity, kIdentity}));
    zpx_lighting::GAMMA_TABLES tables;
    std::string error;
    ASSERT_EQ(zpx_lighting::Read_Gamma_File(path, tables, &error), 0) << error;
    EXPECT_EQ(tables.Tables[0][200], 99); // trunc(200 x 127 / 255), the last pair's
    EXPECT_EQ(tables.Tables[1][200], 200);
}

// Curves that do not span 0 to 255: every entry they reach grades as they say, a value they do not reach keeps
// its bytes, and a warning names what each curve leaves out.
TEST(GammaCorrector, APartialCurveGradesWhatItCoversAndLeavesTheRest)
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_COMPLEX_GEOM* grid = Make_Grid({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, 1);
    ASSERT_EQ(grid->Set_Vertex_Components(ZPX_VERTEX_COLORS, 4), 0);
    ZPX_VERTEX_COLOR* c = grid->Get_Vertex_Data()->Colors;
    c[0] = {0xff64a00bu, 0xff000000u}; // red 100, green 160, blue 11
    c[1] = {0xffc83cc8u, 0xff640000u}; // red 200 + 100, green 60, blue 200
    c[2] = {0xff000000u, 0xff000000u};
    c[3] = {0xff000000u, 0xff000000u};
    ZPX_MESH* mesh = Hang_Mesh(scene, "Tile", grid);
    test::TempFolder folder;
    // Red stops at x 128 (its own point sets 128); green goes back between its pairs, leaving 51 to 99 and
    // everything past 150; blue starts at x 10.
    const std::string path = Write_Words(
        folder, Curves({{{0, 0}, {128, 254}}, {{100, 100}, {150, 150}, {0, 0}, {50, 50}}, {{10, 0}, {255, 255}}}));
    std::ostringstream log;
    ASSERT_EQ(zpx_lighting::Gamma_Correct(scene, path.c_str(), &log), 0) << log.str();
    const std::string file = " curve of the GammaCorrector configuration file " + path + " sets no entry ";
    EXPECT_EQ(log.str(), "Warning : the red" + file + "129 to 255: those colours are left as they are\r\n" +
                             "Warning : the green" + file +
                             "51 to 99, 151 to 255: those colours are left as they are\r\n" + "Warning : the blue" +
                             file + "0 to 9: those colours are left as they are\r\n");
    const struct
    {
        const char* What;
        int Vertex, Shift, Expected;
    } channels[] = {
        {"red 100: h 50 -> trunc(50 x 254 / 128) = 99", 0, 16, 198},
        {"red 300: h 150 is past the curve", 1, 16, 300},
        {"green 160: h 80 lies in the gap", 0, 8, 160},
        {"green 60: h 30 on the last pair", 1, 8, 60},
        {"blue 11: h 5 is below the curve, the odd value kept whole", 0, 0, 11},
        {"blue 200: h 100 -> trunc(90 x 255 / 245) = 93", 1, 0, 186},
    };
    for (const auto& channel : channels)
        EXPECT_EQ(Channel(mesh, channel.Vertex, channel.Shift), channel.Expected) << channel.What;
    EXPECT_EQ((c[1].Second >> 16) & 255, 100u) << "an untouched channel keeps its own two bytes";
    scene->Release();
}

TEST(GammaCorrector, AFileThatCannotBeOpenedOnlyWarns)
{
    std::ostringstream log;
    EXPECT_EQ(zpx_lighting::Gamma_Correct(nullptr, "/nonexistent/gamma.cfg", &log), 0);
    EXPECT_EQ(log.str(), "Warning : Can't open GammaCorrector configuration file /nonexistent/gamma.cfg...\r\n");
    std::ostringstream quiet;
    EXPECT_EQ(zpx_lighting::Gamma_Correct(nullptr, "", &quiet), 0);
    EXPECT_EQ(quiet.str(), "");
}
} // namespace
