// The deterministic annealing palette as a user meets it: its progress lines count the temperature steps up to
// 100%, an image of fewer colours than entries leaves the spare codes at (0, 0, 0, 0), and zpxjob's PS2
// conversion (fast flag off: every palette method tried) runs it on a scene file's texture.
#include "EncoderTestImages.h"
#include "ToolsTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "texture/PaletteDeterministicAnnealing.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/wait.h>

using namespace zpx_tools;
using namespace encoder_test;

namespace
{
// The training points of an image, and the state after Annealing_Init.
ANNEALING_STATE Annealing_State_Of(const TEST_IMAGE& image, int codes)
{
    ANNEALING_STATE state{};
    EXPECT_EQ(Collect_Palette_Colours(image.m_Image.m_pLevels[0], &state), 0);
    EXPECT_EQ(Annealing_Init(&state, codes, kAnnealingCacheBytes), 0);
    return state;
}
} // namespace

TEST(PaletteAnnealingRun, ProgressLinesCountTheTemperatureStepsUpTo100Percent)
{
    auto image = Make_Image(PATTERN::Gradient, 32, 16);
    ANNEALING_STATE state = Annealing_State_Of(*image, 16);
    ASSERT_GT(state.m_T0, 100.0);
    const int steps =
        1 - static_cast<int>(std::trunc(std::log(0.01 * state.m_T0) / std::log(static_cast<double>(0.9f))));
    RECORDING_LOG log;
    EXPECT_EQ(Annealing_Run(&state, &log.m_Log, "Deterministic Annealing palette...test"), 0);
    ASSERT_EQ(log.m_Prints.size(), static_cast<size_t>(steps));
    for (int k = 1; k <= steps; ++k)
    {
        char expected[128];
        std::snprintf(expected, sizeof expected, "Deterministic Annealing palette...test (%i%%)", 100 * k / steps);
        EXPECT_EQ(log.m_Prints[static_cast<size_t>(k - 1)], expected) << k;
    }
    EXPECT_EQ(log.m_Prints.back(), "Deterministic Annealing palette...test (100%)");
    // The last step is the first whose temperature is at most 100.
    EXPECT_LE(state.m_T, 100.0);
    EXPECT_GT(state.m_T / static_cast<double>(0.9f), 100.0);

    // Cancel: the annealing stops at the start of the step whose line was just shown.
    ANNEALING_STATE cancelled = Annealing_State_Of(*image, 16);
    RECORDING_LOG breaking;
    breaking.m_BreakAfter = 3;
    EXPECT_NE(Annealing_Run(&cancelled, &breaking.m_Log, "t"), 0);
    EXPECT_EQ(breaking.m_Prints.size(), 3u);
}

TEST(PaletteAnnealingRun, FewerColoursThanEntriesLeaveTheSpareCodesAtZero)
{
    // Three colours far apart, none of them black, for 16 codes.
    std::vector<uint8_t> pixels(32 * 16 * 4);
    const std::array<std::array<uint8_t, 4>, 3> colours = {
        {{{32, 64, 208, 255}}, {{208, 32, 64, 255}}, {{64, 208, 32, 128}}}};
    for (size_t i = 0; i < 32 * 16; ++i)
        std::memcpy(&pixels[i * 4], colours[(i / 7) % 3].data(), 4);
    auto image = Make_Image_From(pixels, 32, 16);
    ANNEALING_STATE state = Annealing_State_Of(*image, 16);
    ASSERT_EQ(state.m_PointCount, 3);
    (void)Annealing_Run(&state, nullptr, "t");
    Annealing_Finish(&state);
    std::set<std::array<double, 4>> points;
    for (int j = 0; j < 3; ++j)
        points.insert({state.m_Points[size_t(j) * 4], state.m_Points[size_t(j) * 4 + 1],
                       state.m_Points[size_t(j) * 4 + 2], state.m_Points[size_t(j) * 4 + 3]});
    int zero = 0;
    std::set<std::array<double, 4>> used;
    for (int c = 0; c < 16; ++c)
    {
        const std::array<double, 4> code = {state.m_Codes[size_t(c) * 4], state.m_Codes[size_t(c) * 4 + 1],
                                            state.m_Codes[size_t(c) * 4 + 2], state.m_Codes[size_t(c) * 4 + 3]};
        if (code == std::array<double, 4>{0, 0, 0, 0})
            ++zero;
        else
            used.insert(code);
    }
    EXPECT_EQ(used, points) << "each colour is the mean of its own code";
    EXPECT_EQ(zero, 13);
}

// zpxjob with the PS2 target and the fast flag off tries every palette method, the annealing among them, and
// the texture becomes a 'PAL8' image.
TEST(PaletteAnnealingRun, ZpxjobsPs2ConversionRunsTheAnnealing)
{
    using namespace tools_test;
    test::TempFolder folder;
    {
        auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
        ZPX_IMAGE_HEADER header = {zpx_format::RGBA, 64, 64, 1, 0};
        ASSERT_EQ(image->Set_Format(&header), 0);
        ASSERT_EQ(image->Allocate(0), 0);
        int pitch = 0;
        auto* p = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                uint8_t* q = p + y * pitch + x * 4;
                q[0] = uint8_t(x * 4), q[1] = uint8_t(y * 4), q[2] = uint8_t((x ^ y) * 4), q[3] = 255;
            }
        image->Unlock(0);
        auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        ASSERT_EQ(texture->Set_Name("stone.tga"), 0);
        ASSERT_EQ(texture->Set_Image(image), 0);
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ASSERT_EQ(scene->Get_Gfx()->Add_Texture(texture), 0);
        // A mesh drawing the texture, so the loaded scene's renderer lists it.
        auto* material = Create<ZPX_MATERIAL>(zpx_id::MATL);
        auto* geometry = Create<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
        geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 3);
        geometry->Set_Vertex_Components(0x100, 3);
        ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        for (int i = 0; i < 3; ++i)
        {
            data->Positions[i] = ZPX_VECTOR(float(i), float(i % 2), 0);
            data->Uv[0].Items[i] = {float(i % 2), float(i / 2)};
        }
        geometry->Add_Faces(1);
        ZPX_FACE* face = geometry->Get_Face(0);
        face->Material = material;
        face->Textures[0] = texture;
        texture->Add_Ref();
        for (int c = 0; c < 3; ++c)
            face->Corners[c] = face->Uv[0][c] = uint16_t(c);
        geometry->Refresh();
        auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
        mesh->Set_Name("floor");
        mesh->Set_Geometry(geometry);
        mesh->Set_Material(material);
        mesh->Set_Parent(scene);
        mesh->Release();
        geometry->Release();
        ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
        scene->Release();
        texture->Release();
        image->Release();
    }
    const std::string line = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                             "/zpxjob' --proc IMGC --set \"enable PC output format=0\" --set \"enable PS2 output "
                             "format=1\" --set \"Fast flag=0\" -o out.qs3 --log job.log in.qs3 >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");
    // The winner's tag in the log says the front end tried every method (the annealing runs for any image of
    // more than 256 pixels).
    const std::string log = folder.ReadFile("job.log");
    EXPECT_TRUE(log.find("MC-") != std::string::npos || log.find("NQ-") != std::string::npos ||
                log.find("DA-") != std::string::npos)
        << log;
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN));
    loaded->Add_Ref();
    ZPX_GFX* gfx = static_cast<ZPX_SCENE*>(loaded)->Get_Gfx();
    ASSERT_EQ(gfx->Texture_Count(), 1);
    ZPX_IMAGE* converted = gfx->Get_Texture(0)->Get_Image();
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->Get_Header()->Format, zpx_format::PAL8);
    loaded->Release();
}
