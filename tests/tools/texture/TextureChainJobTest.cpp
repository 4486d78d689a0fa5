// The texture processors chained through zpxjob as a level builder chains them, each taking what the one before
// left in the scene file: converted (block-compressed) images exported as pictures and made progressive, exported
// pictures edited and imported back, a progressive image whose file cannot be made, and a texture the converter
// is told to leave alone.
#include "SceneFileTestSupport.h"
#include "TextureJobSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/endian.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace texture_job_test;
using tools_test::Kernel;

// 0xAARRGGBB pixels, memory row order (bottom row first), and their size.
struct CHAIN_PICTURE
{
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
};

// Two DXT1 blocks side by side (8 x 4): endpoints red and blue in the four-colour order, then blue and red in the
// three-colour order (index 3 transparent black); every row takes the indices 0, 1, 2, 3 in turn.
const uint8_t kChain_Dxt1_Blocks[16] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4,
                                        0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};

// What those blocks decode to, worked out by hand from the block layout.
CHAIN_PICTURE Chain_Dxt1_Decoded()
{
    const uint32_t row[8] = {0xffff0000u, 0xff0000ffu, 0xffaa0055u, 0xff5500aau,
                             0xff0000ffu, 0xffff0000u, 0xff7f007fu, 0x00000000u};
    CHAIN_PICTURE picture{8, 4, {}};
    for (int y = 0; y < 4; ++y)
        picture.Pixels.insert(picture.Pixels.end(), row, row + 8);
    return picture;
}

// A new held image in the format holding the bytes as its storage.
ZPX_IMAGE* Chain_Image(ZPX_ID format, int width, int height, int levels, const std::vector<uint8_t>& bytes)
{
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {format, width, height, levels, 0};
    EXPECT_EQ(image->Set_Format(&header), 0);
    EXPECT_EQ(image->Allocate(uint32_t(bytes.size())), 0);
    EXPECT_EQ(image->Get_Data_Size(), bytes.size());
    int pitch = 0;
    std::memcpy(image->Lock(0, ZPX_LOCK_WRITE, &pitch), bytes.data(), bytes.size());
    image->Unlock(0);
    return image;
}

// An 'RGBA' picture of 4 x 4 tiles in colours a DXT block holds exactly (every channel 0 or 255), opaque.
CHAIN_PICTURE Chain_Tiles(int side)
{
    const uint32_t colours[4] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu};
    CHAIN_PICTURE picture{side, side, {}};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.Pixels.push_back(colours[(x / 4 + y / 4 * 2) % 4]);
    return picture;
}

std::vector<uint8_t> Chain_Bgra(const CHAIN_PICTURE& picture)
{
    std::vector<uint8_t> bytes(picture.Pixels.size() * 4);
    for (size_t i = 0; i < picture.Pixels.size(); ++i)
        zpx_le::Put_U32(bytes.data() + i * 4, picture.Pixels[i]);
    return bytes;
}

ZPX_TEXTURE_UNIT* Chain_Texture(const char* name, ZPX_IMAGE* image)
{
    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    EXPECT_EQ(texture->Set_Name(name), 0);
    EXPECT_EQ(texture->Set_Image(image), 0);
    image->Release();
    return texture;
}

// Saves in.qs3 of the folder: one mesh per texture; the textures are released.
void Chain_Save_Scene(const test::TempFolder& folder, const std::vector<ZPX_TEXTURE_UNIT*>& textures)
{
    ZPX_SCENE* scene = Scene_With_Meshes(textures);
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    for (ZPX_TEXTURE_UNIT* texture : textures)
        texture->Release();
}

// The pixels of a 32-bit Targa file as the export writes it (18-byte header, rows bottom first).
CHAIN_PICTURE Chain_Read_Tga(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CHAIN_PICTURE picture;
    if (bytes.size() < 18 || bytes[16] != 32)
        return picture;
    picture.Width = zpx_le::Get_U16(bytes.data() + 12);
    picture.Height = zpx_le::Get_U16(bytes.data() + 14);
    if (bytes.size() != 18 + size_t(picture.Width) * size_t(picture.Height) * 4)
        return CHAIN_PICTURE{};
    for (size_t i = 18; i < bytes.size(); i += 4)
        picture.Pixels.push_back(zpx_le::Get_U32(bytes.data() + i));
    return picture;
}

// Every pixel of a Targa file the export wrote set to one colour, as an artist's edit.
void Chain_Paint_Tga(const std::filesystem::path& path, uint32_t colour)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    ASSERT_GT(size, 18);
    std::vector<uint8_t> pixels(size_t(size - 18));
    for (size_t i = 0; i < pixels.size(); i += 4)
        zpx_le::Put_U32(pixels.data() + i, colour);
    file.seekp(18);
    file.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
}

// Level l of an image as 0xAARRGGBB pixels through the core's conversion to 'RGBA'.
CHAIN_PICTURE Chain_Level(ZPX_IMAGE* image, int level)
{
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    ZPX_IMAGE* source = image;
    if (header->Format != zpx_format::RGBA)
    {
        ZPX_IMAGE_HEADER rgba = {zpx_format::RGBA, header->Width, header->Height, 1, 0};
        source = image->Convert(&rgba);
        if (source == nullptr)
            return CHAIN_PICTURE{};
        source->Add_Ref();
    }
    CHAIN_PICTURE picture{std::max(header->Width >> level, 1), std::max(header->Height >> level, 1), {}};
    int pitch = 0;
    if (const auto* data = static_cast<const uint8_t*>(source->Lock(level, ZPX_LOCK_READ, &pitch)))
    {
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x)
                picture.Pixels.push_back(zpx_le::Get_U32(data + size_t(y) * size_t(pitch) + size_t(x) * 4));
        source->Unlock(level);
    }
    if (source != image)
        source->Release();
    return picture;
}

// A scene file read back, held, with its textures by name.
struct CHAIN_LOADED
{
    explicit CHAIN_LOADED(const std::filesystem::path& path)
    {
        ZPX_REFERENCE* object = Kernel()->Load_Object(path.c_str(), 0);
        EXPECT_TRUE(object != nullptr && object->Is_Kind_Of(zpx_id::SCEN)) << path;
        if (object != nullptr && object->Is_Kind_Of(zpx_id::SCEN))
        {
            Scene = static_cast<ZPX_SCENE*>(object);
            Scene->Add_Ref();
        }
    }
    ~CHAIN_LOADED()
    {
        if (Scene != nullptr)
            Scene->Release();
    }
    ZPX_TEXTURE_UNIT* Texture(const char* name) const
    {
        ZPX_GFX* gfx = Scene != nullptr ? Scene->Get_Gfx() : nullptr;
        for (int i = 0; gfx != nullptr && i < gfx->Texture_Count(); ++i)
            if (gfx->Get_Texture(i)->Get_Name() != nullptr && std::strcmp(gfx->Get_Texture(i)->Get_Name(), name) == 0)
                return gfx->Get_Texture(i);
        ADD_FAILURE() << "no texture " << name;
        return nullptr;
    }
    ZPX_IMAGE* Image(const char* name) const
    {
        ZPX_TEXTURE_UNIT* texture = Texture(name);
        return texture != nullptr ? texture->Get_Image() : nullptr;
    }
    ZPX_SCENE* Scene = nullptr;
};

void Expect_Same_Picture(const CHAIN_PICTURE& got, const CHAIN_PICTURE& expected, const std::string& what)
{
    EXPECT_EQ(got.Width, expected.Width) << what;
    EXPECT_EQ(got.Height, expected.Height) << what;
    EXPECT_EQ(got.Pixels, expected.Pixels) << what;
}
} // namespace

// A texture already converted for the PC, and one the converter compresses (alone, or as the generic image of
// several targets), are written as Targa pictures of their decoded blocks (once, such images wrote nothing: the
// core could not turn blocks into pixels).
TEST(TextureChainJobTest, ConvertedImagesExportAsTheirDecodedBlocks)
{
    test::TempFolder folder;
    const CHAIN_PICTURE tiles = Chain_Tiles(8);
    Chain_Save_Scene(
        folder, {Chain_Texture("plain", Chain_Image(zpx_format::DXT1, 8, 4, 1,
                                                    std::vector<uint8_t>(kChain_Dxt1_Blocks, kChain_Dxt1_Blocks + 16))),
                 Chain_Texture("wall.png", Chain_Image(zpx_format::RGBA, 8, 8, 1, Chain_Bgra(tiles)))});
    std::filesystem::create_directory(folder / "pc");
    std::filesystem::create_directory(folder / "generic");
    Run_Zpxjob_On_Scene(folder, "--proc IMGC --proc TEXE --set path=pc/ --set \"Standard picture format=1\"", "pc.qs3");
    Run_Zpxjob_On_Scene(folder,
                        "--proc IMGC --set \"enable PS2 output format=1\" --proc TEXE --set path=generic/ --set "
                        "\"Standard picture format=1\"",
                        "generic.qs3");
    {
        CHAIN_LOADED pc(folder / "pc.qs3");
        ASSERT_NE(pc.Image("wall.png"), nullptr);
        EXPECT_EQ(pc.Image("wall.png")->Get_Header()->Format, zpx_format::DXT1);
        CHAIN_LOADED generic(folder / "generic.qs3");
        ASSERT_NE(generic.Image("wall.png"), nullptr);
        EXPECT_EQ(generic.Image("wall.png")->Get_Header()->Format, zpx_format::GNRC);
    }
    Expect_Same_Picture(Chain_Read_Tga(folder / "pc/plain.tga"), Chain_Dxt1_Decoded(), "pc/plain.tga");
    Expect_Same_Picture(Chain_Read_Tga(folder / "pc/wall.tga"), tiles, "pc/wall.tga");
    Expect_Same_Picture(Chain_Read_Tga(folder / "generic/wall.tga"), tiles, "generic/wall.tga");
    EXPECT_EQ(folder.ReadFile("job.log").find("cannot be converted"), std::string::npos) << folder.ReadFile("job.log");
}

// Textures converted for the PC become progressive images: their JPEG streams are stored and read back.
TEST(TextureChainJobTest, ConvertedImagesBecomeProgressiveImages)
{
    test::TempFolder folder;
    Chain_Save_Scene(
        folder, {Chain_Texture("wall.png", Chain_Image(zpx_format::RGBA, 8, 8, 1, Chain_Bgra(Chain_Tiles(8)))),
                 Chain_Texture("floor.png", Chain_Image(zpx_format::RGBA, 16, 8, 1, Chain_Bgra(Chain_Tiles(16))))});
    Run_Zpxjob_On_Scene(folder, "--proc IMGC --proc PIML", "out.qs3");
    std::vector<scene_file_test::WALKED> walk;
    ASSERT_TRUE(scene_file_test::Walk_File(scene_file_test::Read_File(folder / "out.qs3"), walk));
    int headers = 0;
    for (const scene_file_test::WALKED& chunk : walk)
        headers += chunk.Name == ZPX_ID_OF("jhea");
    EXPECT_EQ(headers, 2);
    CHAIN_LOADED loaded(folder / "out.qs3");
    for (const char* name : {"wall.png", "floor.png"})
    {
        ZPX_IMAGE* image = loaded.Image(name);
        ASSERT_TRUE(image != nullptr && image->Is_Kind_Of(zpx_id::PROI)) << name;
        EXPECT_EQ(image->Get_Header()->Format, zpx_format::RGB) << name;
        EXPECT_EQ(image->Get_Header()->Height, 8) << name;
    }
}

// In external mode, an image whose JPEG file cannot be made (a folder holds its name) is stored without its stream
// and the log names the file; the other images and the scene are saved. The failure of that one file once failed
// the whole save, with no output and nothing in the job's log.
TEST(TextureChainJobTest, AJpegFileThatCannotBeMadeCostsItsImageOnly)
{
    test::TempFolder folder;
    Chain_Save_Scene(
        folder,
        {Chain_Texture("wall.png", Chain_Image(zpx_format::RGBA, 8, 8, 1, Chain_Bgra(Chain_Tiles(8)))),
         Chain_Texture("plain", Chain_Image(zpx_format::DXT1, 8, 4, 1,
                                            std::vector<uint8_t>(kChain_Dxt1_Blocks, kChain_Dxt1_Blocks + 16)))});
    std::filesystem::create_directory(folder / "wall.jpg");
    Run_Zpxjob_On_Scene(folder, "--proc PIML --set external=1", "out.qs3");
    EXPECT_NE(folder.ReadFile("job.log").find("Warning: can't create the JPEG file wall.jpg; nothing stored for that "
                                              "image"),
              std::string::npos)
        << folder.ReadFile("job.log");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "wall.jpg"));
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "plain.jpg"));
    const std::string old_root = platform::GetDataRoot();
    platform::SetDataRoot(folder.Path());
    {
        CHAIN_LOADED loaded(folder / "out.qs3");
        ZPX_IMAGE* plain = loaded.Image("plain");
        ASSERT_TRUE(plain != nullptr && plain->Is_Kind_Of(zpx_id::PREI));
        EXPECT_EQ(plain->Get_Header()->Width, 8);
        EXPECT_EQ(plain->Get_Header()->Height, 4);
    }
    platform::SetDataRoot(old_root);
}

// Pictures exported from textures named without an extension, or with another than the export's, are edited and
// imported back, with and without their level files. The import once looked only for the texture's own
// extension, which the export never writes: every such picture was lost on the way back.
TEST(TextureChainJobTest, ExportedPicturesEditedAreImportedBack)
{
    test::TempFolder folder;
    std::vector<uint8_t> chain;
    for (int side = 8; side >= 1; side /= 2)
    {
        const std::vector<uint8_t> level = Chain_Bgra(Chain_Tiles(side));
        chain.insert(chain.end(), level.begin(), level.end());
    }
    Chain_Save_Scene(folder, {Chain_Texture("sl_plain", Chain_Image(zpx_format::RGBA, 8, 8, 4, chain)),
                              Chain_Texture("rock.png", Chain_Image(zpx_format::RGBA, 8, 8, 4, chain))});
    std::filesystem::create_directory(folder / "e6");
    Run_Zpxjob_On_Scene(folder,
                        "--proc TEXE --set path=e6/ --set \"Standard picture format=1\" --set \"Save 1 TGA by mip in "
                        "RGB(A)=1\"",
                        "exported.qs3");
    const uint32_t painted[2] = {0x80123456u, 0xff654321u};
    for (const char* title : {"sl_plain", "rock"})
    {
        Chain_Paint_Tga(folder / ("e6/" + std::string(title) + ".tga"), painted[0]);
        Chain_Paint_Tga(folder / ("e6/" + std::string(title) + ".mip1.tga"), painted[1]);
    }
    Run_Zpxjob_On_Scene(folder, "--proc IMTX --set path=e6/", "flat.qs3");
    Run_Zpxjob_On_Scene(folder, "--proc IMTX --set path=e6/ --set includemip=1", "mipmaps.qs3");
    EXPECT_EQ(folder.ReadFile("job.log").find("can't load"), std::string::npos) << folder.ReadFile("job.log");
    const CHAIN_PICTURE level0{8, 8, std::vector<uint32_t>(64, painted[0])};
    const CHAIN_PICTURE level1{4, 4, std::vector<uint32_t>(16, painted[1])};
    CHAIN_LOADED flat(folder / "flat.qs3");
    CHAIN_LOADED mipmaps(folder / "mipmaps.qs3");
    for (const char* name : {"sl_plain", "rock.png"})
    {
        SCOPED_TRACE(name);
        ZPX_IMAGE* single = flat.Image(name);
        ASSERT_NE(single, nullptr);
        EXPECT_EQ(single->Get_Header()->Levels, 1);
        Expect_Same_Picture(Chain_Level(single, 0), level0, "without levels");
        ZPX_IMAGE* levels = mipmaps.Image(name);
        ASSERT_NE(levels, nullptr);
        EXPECT_EQ(levels->Get_Header()->Levels, 4);
        Expect_Same_Picture(Chain_Level(levels, 0), level0, "level 0");
        Expect_Same_Picture(Chain_Level(levels, 1), level1, "level 1");
        Expect_Same_Picture(Chain_Level(levels, 2), Chain_Tiles(2), "level 2 as exported");
    }
}

// The mark that a texture's pixels are made while the program runs travels with the saved scene, and the
// converter leaves such a texture as it is.
TEST(TextureChainJobTest, ATextureMarkedRenderedIsLeftUnconverted)
{
    test::TempFolder folder;
    ZPX_TEXTURE_UNIT* kept =
        Chain_Texture("screen", Chain_Image(zpx_format::RGBA, 8, 8, 1, Chain_Bgra(Chain_Tiles(8))));
    const int32_t one = 1;
    ASSERT_EQ(kept->Set_Field_Value(zpx_field::Texture_Rendered, &one), 0);
    Chain_Save_Scene(folder,
                     {kept, Chain_Texture("wall", Chain_Image(zpx_format::RGBA, 8, 8, 1, Chain_Bgra(Chain_Tiles(8))))});
    Run_Zpxjob_On_Scene(folder, "--proc IMGC", "out.qs3");
    CHAIN_LOADED loaded(folder / "out.qs3");
    ZPX_TEXTURE_UNIT* screen = loaded.Texture("screen");
    ASSERT_NE(screen, nullptr);
    const auto* mark = static_cast<const int32_t*>(screen->Get_Field_Value(zpx_field::Texture_Rendered));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(*mark, 1);
    ASSERT_NE(screen->Get_Image(), nullptr);
    EXPECT_EQ(screen->Get_Image()->Get_Header()->Format, zpx_format::RGBA);
    ASSERT_NE(loaded.Image("wall"), nullptr);
    EXPECT_EQ(loaded.Image("wall")->Get_Header()->Format, zpx_format::DXT1);
}
