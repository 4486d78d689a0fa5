// The solved room drawn off-screen with its vertex colours; the picture is kept in the build folder
// (artifacts/radiosity_room.png) for a person to look at.
#include "PictureTestSupport.h"
#include "RadiosityTestSupport.h"
#include "lighting/RadiosityStage.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace
{
using namespace radiosity_test;

// Solves the room first and draws it second, so the colours on screen are the ones the solver
// wrote into the meshes. The draw checks are loose, since exact pixels depend on the graphics
// driver.
TEST(RadiosityPicture, TheSolvedRoomIsDrawnWithItsVertexColours)
{
    RadiosityConfig config = Plain_Config();
    config.Maximum_Steps = 60;
    config.Gamma = 2.2f;
    ZPX_SCENE* scene = Make_Room(8);
    CAPTURE_LOG* log = Make_Capture_Log();
    std::string path = Write_Config(config);
    ASSERT_TRUE(Radiosity_Calculate(scene, path.c_str(), log)) << log->Text;
    log->Release();

    ASSERT_EQ(tools_test::Kernel()->Load_Library("zpx_dx8"), 0);
    constexpr int32_t kWidth = 320, kHeight = 240, kOffscreen = 2;
    auto* device = Create<ZPX_GFX>(zpx_id::DX8G);
    ASSERT_NE(device, nullptr);
    (void)device->Set_Field_Value(ZPX_MAKE_ID('!', 'b', 'k', 'd'), &kOffscreen);
    (void)device->Set_Field_Value(ZPX_MAKE_ID('!', 'w', 'i', 'd'), &kWidth);
    (void)device->Set_Field_Value(ZPX_MAKE_ID('!', 'h', 'e', 'i'), &kHeight);
    ASSERT_EQ(device->Initialize(), 0);
    // A machine without a usable context is no failure of the code under test. Both references are
    // released first because GTEST_SKIP returns from the test body at once.
    if (device->Open(device->Get_Adapter(0), nullptr, nullptr, 0) != ZPX_OK)
    {
        device->Release();
        scene->Release();
        GTEST_SKIP() << "no OpenGL 3.3 context off-screen";
    }
    ASSERT_EQ(scene->Set_Gfx(device), 0);
    auto* camera = static_cast<ZPX_CAMERA*>(tools_test::Make_Node(zpx_id::CAME, "Camera"));
    const float fov = 1.7f, aspect = float(kWidth) / float(kHeight);
    (void)camera->Set_Field_Value(zpx_field::Camera_Fov, &fov);
    (void)camera->Set_Field_Value(zpx_field::Camera_Aspect, &aspect);
    ZPX_MATRIX place;
    place.Set_Translation(ZPX_VECTOR(0.0f, 5.0f, 4.9f)); // inside, by the near wall, looking down -z
    (void)camera->Set_Local_Matrix(&place);
    tools_test::Add_Child(scene, camera);
    ASSERT_EQ(scene->Set_Camera(camera), 0);
    for (int frame = 0; frame < 2; ++frame)
    {
        EXPECT_EQ(device->Begin_Frame(), 0);
        EXPECT_EQ(scene->Render(), 0);
        EXPECT_EQ(device->End_Frame(), 0);
        EXPECT_EQ(device->Present(), 0);
    }
    // Four bytes a pixel: 320 x 240 x 4 = 307,200. The read-back follows the last Present.
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    int width = 0, height = 0;
    ASSERT_EQ(device->Read_Pixels(rgba.data(), rgba.size(), &width, &height), 0);
    ASSERT_EQ(width, kWidth);
    // The path is relative, so the picture lands beside the folder the test is started in. An
    // existing folder is not an error.
    std::filesystem::create_directories("../artifacts");
    EXPECT_TRUE(picture_test::Write_Png("../artifacts/radiosity_room.png", rgba, width, height));
    // Shades, not one flat colour: the far wall's middle is lighter than the floor's far corners.
    std::set<uint32_t> shades;
    // Alpha is left out of the key, so pixels that differ only in alpha count as one shade.
    for (size_t i = 0; i < rgba.size(); i += 4)
        shades.insert(uint32_t(rgba[i]) | uint32_t(rgba[i + 1]) << 8 | uint32_t(rgba[i + 2]) << 16);
    EXPECT_GT(shades.size(), 20u);
    // Reads the red byte only. The centre pixel (160, 120) starts at byte (120 x 320 + 160) x 4 =
    // 154,240.
    auto at = [&](int x, int y) { return int(rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]); };
    // The camera stands at half the room's height looking straight along -z, so the centre pixel
    // shows the middle of the wall at z = -5.
    EXPECT_GT(at(width / 2, height / 2), at(2, height - 3));
    device->Release();
    scene->Release();
}
} // namespace
