// Processors chained on the scenes our own makers write (the cellar's source scene, as zpx_make_level writes it):
// a processor run a second time changes no byte where its
// work is done once; a two-sided floor is doubled once by the level build, its flag taken off, and the built
// cellar draws as it does without the flag.
#include "ToolsTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
const fs::path kChains_Cellar = fs::path(SAMPLE_LEVEL_DATA) / "Datas/Decors/SampleCellar";

// zpxjob in folder on in_name with the arguments, writing out_name: its exit code (-1 when it did not end).
int Chains_Zpxjob(const fs::path& folder, const std::string& arguments, const std::string& in_name,
                  const std::string& out_name)
{
    const std::string run = "cd '" + folder.string() + "' && timeout 300 '" + platform::ExecutableFolder() +
                            "/zpxjob' -q " + arguments + " -o '" + out_name + "' -l job.log '" + in_name +
                            "' >/dev/null 2>&1";
    const int status = std::system(run.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ZPX_SCENE* Chains_Load(const fs::path& path)
{
    ZPX_REFERENCE* object = tools_test::Kernel()->Load_Object(path.c_str(), 0);
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::SCEN))
        return nullptr;
    object->Add_Ref();
    return static_cast<ZPX_SCENE*>(object);
}

// Calls visit on every node below node, sector members included.
void Chains_Walk(ZPX_NODE* node, const std::function<void(ZPX_NODE*)>& visit)
{
    visit(node);
    for (int i = 0; i < node->Child_Count(); ++i)
        Chains_Walk(node->Get_Child(i), visit);
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
            Chains_Walk(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), visit);
}

// The editable geometries of the scene and the materials their faces and the static geometries hold.
struct CHAINS_CONTENT
{
    std::set<ZPX_COMPLEX_GEOM*> Geometries;
    std::set<ZPX_MATERIAL*> Materials;
};

CHAINS_CONTENT Chains_Content(ZPX_SCENE* scene)
{
    CHAINS_CONTENT content;
    Chains_Walk(scene,
                [&](ZPX_NODE* node)
                {
                    if (!node->Is_Kind_Of(zpx_id::MESH))
                        return;
                    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
                    if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::CXGM))
                    {
                        auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
                        content.Geometries.insert(complex);
                        for (int f = 0; f < complex->Face_Count(); ++f)
                            if (complex->Get_Face(f)->Material != nullptr)
                                content.Materials.insert(complex->Get_Face(f)->Material);
                    }
                    else if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::STGM))
                    {
                        const ZPX_STATIC_TABLES* tables = static_cast<ZPX_STATIC_GEOM*>(geometry)->Get_Tables();
                        for (int32_t m = 0; m < tables->Materials.Count; ++m)
                            if (tables->Materials.Items[m] != nullptr)
                                content.Materials.insert(tables->Materials.Items[m]);
                    }
                });
    for (int i = 0; i < scene->Material_Count(); ++i)
        content.Materials.insert(scene->Get_Material(i));
    return content;
}

// A copy of the cellar's source scene in folder as name, its material named material (none: no change) made
// two-sided: the number of faces that carry it.
int Chains_Flagged_Cellar(const fs::path& folder, const std::string& name, const char* material)
{
    ZPX_SCENE* scene = Chains_Load(kChains_Cellar / "samplecellar.qs3");
    EXPECT_NE(scene, nullptr);
    if (scene == nullptr)
        return 0;
    int faces = 0;
    if (material != nullptr)
        for (ZPX_COMPLEX_GEOM* geometry : Chains_Content(scene).Geometries)
            for (int f = 0; f < geometry->Face_Count(); ++f)
            {
                ZPX_MATERIAL* m = geometry->Get_Face(f)->Material;
                if (m != nullptr && m->Get_Name() != nullptr && std::string(m->Get_Name()) == material)
                {
                    ++faces;
                    EXPECT_EQ(m->Set_Flags(m->Get_Flags() | 0x20u), 0);
                }
            }
    EXPECT_EQ(tools_test::Kernel()->Save_Object(scene, (folder / name).c_str()), 0);
    scene->Release();
    return faces;
}

// Every processor whose work is done once, run a second time on what its first run wrote from the cellar's
// source scene (a two-sided floor among it): the second run writes the same bytes.
TEST(SampleCellarChains, ASecondRunChangesNothing)
{
    ASSERT_TRUE(fs::exists(kChains_Cellar / "samplecellar.qs3"));
    test::TempFolder folder;
    ASSERT_GT(Chains_Flagged_Cellar(folder.Path(), "cellar.qs3", "sc_floor"), 0);
    // Progressive Textures keeps the JPEG streams its first run stored rather than code their pixels again.
    const char* processors[] = {"TWSD", "OBWL", "SNAP", "MTLM", "TEXM", "SCCY", "RXFR", "STPB", "SKIB",
                                "PROB", "COLB", "SEBD", "STBD", "KOPT", "PSMT", "IMGC", "LTSC", "SHLP",
                                "MTCL", "BSPB", "PSTL", "IMTX", "TEXE", "SBLP", "PIML"};
    for (const char* processor : processors)
    {
        SCOPED_TRACE(processor);
        const std::string arguments = std::string("--proc ") + processor;
        EXPECT_EQ(Chains_Zpxjob(folder.Path(), arguments, "cellar.qs3", "once.qs3"), 0) << folder.ReadFile("job.log");
        EXPECT_EQ(Chains_Zpxjob(folder.Path(), arguments, "once.qs3", "twice.qs3"), 0) << folder.ReadFile("job.log");
        const std::string once = folder.ReadFile("once.qs3"), twice = folder.ReadFile("twice.qs3");
        EXPECT_FALSE(once.empty());
        EXPECT_TRUE(once == twice) << "the second run changed the scene (" << once.size() << " bytes, then "
                                   << twice.size() << ")";
    }
}

// The lines of a job's log that tell of an error, each once.
std::set<std::string> Chains_Errors(const std::string& log)
{
    std::set<std::string> lines;
    size_t at = 0;
    while (at < log.size())
    {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.find("rror") != std::string::npos)
            lines.insert(line);
        at = end + 1;
    }
    return lines;
}

// The pairs of processors a level builder chains, the first feeding the second, on the cellar's source scene
// (a two-sided floor among it): in one job the second takes what the first made as it takes it from the first's
// saved file (the same bytes), and the chain logs no error that the two runs apart do not.
TEST(SampleCellarChains, EachProcessorTakesWhatTheOneBeforeItMade)
{
    ASSERT_TRUE(fs::exists(kChains_Cellar / "samplecellar.qs3"));
    test::TempFolder folder;
    ASSERT_GT(Chains_Flagged_Cellar(folder.Path(), "cellar.qs3", "sc_floor"), 0);
    const std::pair<const char*, const char*> pairs[] = {
        {"OBWL", "TWSD"}, {"TWSD", "SNAP"}, {"SNAP", "SEBD"}, {"SEBD", "MTLM"}, {"MTLM", "TEXM"},
        {"TEXM", "STBD"}, {"STBD", "LTSC"}, {"LTSC", "STBD"}, {"STBD", "PSMT"}, {"SKIB", "PROB"},
        {"SCCY", "PROB"}, {"PROB", "PSMT"}, {"STPB", "COLB"}, {"COLB", "STBD"}};
    for (const auto& [first, second] : pairs)
    {
        SCOPED_TRACE(std::string(first) + " then " + second);
        const std::string a = std::string("--proc ") + first, b = std::string("--proc ") + second;
        ASSERT_EQ(Chains_Zpxjob(folder.Path(), a, "cellar.qs3", "first.qs3"), 0) << folder.ReadFile("job.log");
        std::set<std::string> apart = Chains_Errors(folder.ReadFile("job.log"));
        ASSERT_EQ(Chains_Zpxjob(folder.Path(), b, "first.qs3", "apart.qs3"), 0) << folder.ReadFile("job.log");
        apart.merge(Chains_Errors(folder.ReadFile("job.log")));
        ASSERT_EQ(Chains_Zpxjob(folder.Path(), a + " " + b, "cellar.qs3", "chained.qs3"), 0)
            << folder.ReadFile("job.log");
        for (const std::string& line : Chains_Errors(folder.ReadFile("job.log")))
            EXPECT_TRUE(apart.count(line) != 0) << "only the chain logs: " << line;
        EXPECT_TRUE(folder.ReadFile("chained.qs3") == folder.ReadFile("apart.qs3"))
            << "the chain's scene differs from the two runs apart";
    }
}

// The two-sided floor through zpxjob's two-sided processor: every face of the floor gains one twin, once; the
// flag is off every material; a second run changes no byte (tested above).
TEST(SampleCellarChains, TwoSidedDoublesTheFacesOfOurOwnSceneOnceAndClearsTheFlag)
{
    ASSERT_TRUE(fs::exists(kChains_Cellar / "samplecellar.qs3"));
    test::TempFolder folder;
    const int flagged = Chains_Flagged_Cellar(folder.Path(), "cellar.qs3", "sc_floor");
    ASSERT_GT(flagged, 0);
    ASSERT_EQ(Chains_Zpxjob(folder.Path(), "--proc TWSD", "cellar.qs3", "out.qs3"), 0) << folder.ReadFile("job.log");
    ZPX_SCENE* before = Chains_Load(folder / "cellar.qs3");
    ZPX_SCENE* after = Chains_Load(folder / "out.qs3");
    ASSERT_TRUE(before != nullptr && after != nullptr);
    EXPECT_GT(before->Material_Count(), 0) << "the maker lists its materials as the exporter does";
    auto faces = [](ZPX_SCENE* scene)
    {
        int count = 0;
        for (ZPX_COMPLEX_GEOM* geometry : Chains_Content(scene).Geometries)
            count += geometry->Face_Count();
        return count;
    };
    EXPECT_EQ(faces(after), faces(before) + flagged);
    for (ZPX_MATERIAL* material : Chains_Content(after).Materials)
        EXPECT_EQ(material->Get_Flags() & 0x20u, 0u) << (material->Get_Name() ? material->Get_Name() : "?");
    before->Release();
    after->Release();
}

// The cellar's level build, as the build runs it, of the source scene with the material named material made
// two-sided (none: as it is): the built decor's file, in folder.
fs::path Chains_Build_Cellar(const test::TempFolder& folder, const char* material)
{
    const fs::path source = folder / "Datas/Decors/SampleCellar";
    fs::create_directories(source);
    fs::create_directories(folder / "Datas/Levels/SampleCellar");
    fs::copy_file(kChains_Cellar / "markers.qs3", source / "markers.qs3");
    EXPECT_GE(Chains_Flagged_Cellar(source, "samplecellar.qs3", material), material != nullptr ? 1 : 0);
    const int code = Chains_Zpxjob(source,
                                   "--proc Kestrane --set 'object reference path=../../../' --set 'octree output "
                                   "file=../../../Datas/Levels/SampleCellar/decor.oct' --set 'sky to merge "
                                   "scene=markers.qs3'",
                                   "samplecellar.qs3", "../../../Datas/Levels/SampleCellar/decor.qs3");
    EXPECT_EQ(code, 0) << folder.ReadFile("Datas/Decors/SampleCellar/job.log");
    return folder / "Datas/Levels/SampleCellar/decor.qs3";
}

// The built decor drawn off-screen from inside the stair room, looking down at its floor: RGBA pixels (empty when
// no off-screen context can be made).
std::vector<uint8_t> Chains_Draw_Floor(const fs::path& decor, int width, int height)
{
    ZPX_SCENE* scene = Chains_Load(decor);
    EXPECT_NE(scene, nullptr);
    if (scene == nullptr)
        return {};
    std::vector<uint8_t> rgba;
    const int32_t offscreen = 2;
    auto* device = tools_test::Create<ZPX_GFX>(zpx_id::DX8G);
    EXPECT_NE(device, nullptr);
    (void)device->Set_Field_Value(ZPX_MAKE_ID('!', 'b', 'k', 'd'), &offscreen);
    (void)device->Set_Field_Value(ZPX_MAKE_ID('!', 'w', 'i', 'd'), &width);
    (void)device->Set_Field_Value(ZPX_MAKE_ID('!', 'h', 'e', 'i'), &height);
    if (device->Initialize() == ZPX_OK && device->Open(device->Get_Adapter(0), nullptr, nullptr, 0) == ZPX_OK &&
        scene->Set_Gfx(device) == ZPX_OK)
    {
        auto* camera = static_cast<ZPX_CAMERA*>(tools_test::Make_Node(zpx_id::CAME, "ChainsCamera"));
        const float fov = 1.2f, aspect = float(width) / float(height);
        (void)camera->Set_Field_Value(zpx_field::Camera_Fov, &fov);
        (void)camera->Set_Field_Value(zpx_field::Camera_Aspect, &aspect);
        ZPX_MATRIX place;
        place.Set_Translation(ZPX_VECTOR(300.0f, 400.0f, 250.0f)); // the stair room's middle, looking down
        (void)camera->Set_Local_Matrix(&place);
        tools_test::Add_Child(scene, camera);
        EXPECT_EQ(scene->Set_Camera(camera), 0);
        for (int frame = 0; frame < 2; ++frame)
        {
            EXPECT_EQ(device->Begin_Frame(), 0);
            EXPECT_EQ(scene->Render(), 0);
            EXPECT_EQ(device->End_Frame(), 0);
            EXPECT_EQ(device->Present(), 0);
        }
        rgba.assign(size_t(width) * size_t(height) * 4, 0);
        int w = 0, h = 0;
        EXPECT_EQ(device->Read_Pixels(rgba.data(), rgba.size(), &w, &h), 0);
        EXPECT_EQ(w, width);
    }
    device->Release();
    scene->Release();
    return rgba;
}

// A two-sided floor in the cellar's source scene: after the level build no material of the decor keeps the flag,
// and the floor draws as the floor of the cellar built without it (flagged, both its faces were drawn with culling
// off, the twin lit from below fighting the floor over its pixels).
TEST(SampleCellarChains, TheLevelBuildOfATwoSidedFloorDrawsAsWithoutTheFlag)
{
    ASSERT_TRUE(fs::exists(kChains_Cellar / "samplecellar.qs3"));
    ASSERT_EQ(tools_test::Kernel()->Load_Library("zpx_dx8"), 0);
    test::TempFolder plain_folder, flagged_folder;
    const fs::path plain = Chains_Build_Cellar(plain_folder, nullptr);
    const fs::path flagged = Chains_Build_Cellar(flagged_folder, "sc_floor");
    ZPX_SCENE* built = Chains_Load(flagged);
    ASSERT_NE(built, nullptr);
    const CHAINS_CONTENT content = Chains_Content(built);
    EXPECT_FALSE(content.Materials.empty());
    for (ZPX_MATERIAL* material : content.Materials)
        EXPECT_EQ(material->Get_Flags() & 0x20u, 0u) << (material->Get_Name() ? material->Get_Name() : "?");
    built->Release();

    const int width = 160, height = 120;
    const std::vector<uint8_t> a = Chains_Draw_Floor(plain, width, height);
    if (a.empty())
        GTEST_SKIP() << "no OpenGL 3.3 context off-screen";
    const std::vector<uint8_t> b = Chains_Draw_Floor(flagged, width, height);
    ASSERT_EQ(a.size(), b.size());
    int differ = 0;
    std::set<uint32_t> shades;
    for (size_t i = 0; i < a.size(); i += 4)
    {
        shades.insert(uint32_t(a[i]) | uint32_t(a[i + 1]) << 8 | uint32_t(a[i + 2]) << 16);
        // The light baked for the floor moves a little with its twin's vertices (a few levels); a twin drawn
        // over it, lit from below, is another colour.
        for (size_t k = 0; k < 3; ++k)
            if (std::abs(int(a[i + k]) - int(b[i + k])) > 32)
            {
                ++differ;
                break;
            }
    }
    EXPECT_GT(shades.size(), 20u) << "the floor is not in the picture";
    EXPECT_LE(differ, width * height / 100) << differ << " of " << width * height << " pixels differ";
}
} // namespace
