// zpxjob running the image converter on a scene file: level counts of textures that bring a chain of their
// own, the PS2 sizes, and the palette method's winner in the log.
#include "EncoderTestImages.h"
#include "TextureJobSupport.h"
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "texture/ImageConverter.h"
#include "texture/TextureAdapters.h"
#include "tools/geometry/UserTextSupport.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
using namespace texture_job_test;
using namespace tools_test;

enum class ALPHA
{
    Opaque,
    Smooth,
    Cutout, // the left half transparent
    Bands   // opaque, eight flat colours in horizontal bands
};

// A new held 'RGBA' image of a colour ramp with levels levels (its own chain), and the alpha kind.
ZPX_IMAGE* Make_Ramp(int width, int height, int levels, ALPHA alpha)
{
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, width, height, levels, 0};
    EXPECT_EQ(image->Set_Format(&header), 0);
    EXPECT_EQ(image->Allocate(0), 0);
    for (int l = 0; l < levels; ++l)
    {
        int pitch = 0;
        auto* p = static_cast<uint8_t*>(image->Lock(l, ZPX_LOCK_WRITE, &pitch));
        const int w = std::max(width >> l, 1), h = std::max(height >> l, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                uint8_t* q = p + y * pitch + x * 4;
                q[0] = uint8_t(x * 255 / std::max(w - 1, 1));
                q[1] = uint8_t(y * 255 / std::max(h - 1, 1));
                q[2] = uint8_t((x ^ y) * 8);
                if (alpha == ALPHA::Bands)
                {
                    const int band = y * 8 / h;
                    q[0] = uint8_t(band * 32), q[1] = uint8_t(255 - band * 32), q[2] = uint8_t((band % 3) * 100);
                }
                q[3] = alpha == ALPHA::Smooth   ? uint8_t(x * 255 / std::max(w - 1, 1))
                       : alpha == ALPHA::Cutout ? (x < w / 2 ? 0 : 255)
                                                : 255;
            }
        image->Unlock(l);
    }
    return image;
}

std::string Four(ZPX_ID id)
{
    return std::string(reinterpret_cast<const char*>(&id), 4);
}

struct SHAPE
{
    std::string Format;
    int Width, Height, Levels;
    // 'PAL8' images: palette entry 255 as stored, and the indices of the top level's first row at both ends.
    std::vector<int> Last_Entry = {};
    int First_Index = -1, Last_Index = -1;
    std::string Text = {}; // the texture's user text, lines joined by '/'

    bool operator==(const SHAPE& other) const
    {
        return Format == other.Format && Width == other.Width && Height == other.Height && Levels == other.Levels;
    }
};

std::ostream& operator<<(std::ostream& out, const SHAPE& shape)
{
    return out << shape.Format << " " << shape.Width << " x " << shape.Height << " (" << shape.Levels << ")";
}

// zpxjob runs the converter with the settings on the input scene of the folder; the textures of its output by name.
std::map<std::string, SHAPE> Run_Converter(test::TempFolder& folder, const std::string& settings,
                                           const std::string& input = "in.qs3")
{
    std::map<std::string, SHAPE> shapes;
    const std::string run = platform::ExecutableFolder() + "/zpxjob -q --proc IMGC " + settings + " -o '" +
                            (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / input) +
                            "' 2>/dev/null";
    const int status = std::system(run.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("job.log");
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    if (loaded == nullptr || !loaded->Is_Kind_Of(zpx_id::SCEN))
    {
        ADD_FAILURE() << "no scene written";
        return shapes;
    }
    loaded->Add_Ref();
    ZPX_GFX* gfx = static_cast<ZPX_SCENE*>(loaded)->Get_Gfx();
    for (int i = 0; i < gfx->Texture_Count(); ++i)
    {
        ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
        ZPX_IMAGE* image = texture->Get_Image();
        if (texture->Get_Name() == nullptr || image == nullptr)
            continue;
        const ZPX_IMAGE_HEADER* h = image->Get_Header();
        SHAPE& shape = shapes[texture->Get_Name()];
        shape = {Four(h->Format), h->Width, h->Height, h->Levels};
        shape.Text = geometry_test::Text_Of(texture);
        ZPX_IMAGE_CONVERSION* palette = h->Format == zpx_format::PAL8 ? image->Get_Conversion(h->Format) : nullptr;
        if (palette != nullptr && palette->Get_Size() == 1024)
        {
            const auto* entries = static_cast<const uint8_t*>(palette->Lock());
            shape.Last_Entry.assign(entries + 1020, entries + 1024);
            palette->Unlock();
            int pitch = 0;
            const auto* indices = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch));
            shape.First_Index = indices[0];
            shape.Last_Index = indices[h->Width - 1];
            image->Unlock(0);
        }
    }
    loaded->Release();
    return shapes;
}

TEST(ImageConverterRunTest, LevelCountsPs2SizesAndThePaletteWinnerThroughZpxjob)
{
    test::TempFolder folder;
    // "chain" and "alpha" bring three levels of their own; the others one.
    const std::vector<std::pair<std::string, ZPX_IMAGE*>> pictures = {
        {"chain.tga", Make_Ramp(64, 64, 3, ALPHA::Opaque)}, {"alpha.tga", Make_Ramp(64, 64, 3, ALPHA::Smooth)},
        {"flat.tga", Make_Ramp(64, 64, 1, ALPHA::Opaque)},  {"small.tga", Make_Ramp(32, 32, 1, ALPHA::Opaque)},
        {"wide.tga", Make_Ramp(33, 8, 1, ALPHA::Opaque)},   {"big.tga", Make_Ramp(1024, 1024, 1, ALPHA::Opaque)},
        {"thin.tga", Make_Ramp(33, 4, 1, ALPHA::Opaque)},   {"cutout.tga", Make_Ramp(64, 64, 1, ALPHA::Cutout)}};
    std::vector<ZPX_TEXTURE_UNIT*> textures;
    for (const auto& [name, image] : pictures)
    {
        auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        texture->Set_Name(name.c_str());
        texture->Set_Image(image);
        textures.push_back(texture);
    }
    // "flat" asks for no mipmaps in its user text, in letters of both cases.
    geometry_test::Add_Text(textures[2], {"keep me", "please No_MipMap here"});
    ZPX_SCENE* scene = Scene_With_Meshes(textures);
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);

    // PC: a texture with a chain of its own keeps its level count; one of a single level gets the whole chain.
    {
        auto shapes = Run_Converter(folder, "");
        EXPECT_EQ(shapes["chain.tga"], (SHAPE{"DXT1", 64, 64, 3}));
        EXPECT_EQ(shapes["alpha.tga"], (SHAPE{"DXT5", 64, 64, 3}));
        EXPECT_EQ(shapes["flat.tga"], (SHAPE{"DXT1", 64, 64, 1}));
        EXPECT_EQ(shapes["flat.tga"].Text, "keep me/");
        EXPECT_EQ(shapes["wide.tga"], (SHAPE{"DXT1", 33, 8, 6}));
    }
    // PS2 in fast mode: up to 32 x 32 a 16-bit image, raised to 16 x 8 at least; above, 'PAL8' within 16 to 512
    // on each side; the chain of its own kept.
    {
        auto shapes = Run_Converter(folder, "--set \"enable PC output format=0\" --set \"enable PS2 output format=1\"");
        EXPECT_EQ(shapes["small.tga"], (SHAPE{"PS16", 32, 32, 6}));
        EXPECT_EQ(shapes["wide.tga"], (SHAPE{"PAL8", 33, 16, 6}));
        EXPECT_EQ(shapes["big.tga"], (SHAPE{"PAL8", 512, 512, 10}));
        EXPECT_EQ(shapes["chain.tga"], (SHAPE{"PAL8", 64, 64, 3}));
        // The median cut alone, without optimising or dithering, for a one-bit alpha image: 255 colours and the
        // last entry transparent black, which the transparent pixels take.
        EXPECT_EQ(shapes["cutout.tga"], (SHAPE{"PAL8", 64, 64, 7}));
        EXPECT_EQ(shapes["cutout.tga"].Last_Entry, (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(shapes["cutout.tga"].First_Index, 255);
        EXPECT_NE(shapes["cutout.tga"].Last_Index, 255);
        const std::string log = folder.ReadFile("job.log");
        EXPECT_EQ(log.find("MC-"), std::string::npos) << "the fast mode runs the median cut alone, untagged";
        EXPECT_NE(log.find("Tuning mipmaps coefficients for Playstation 2 target"), std::string::npos) << log;
    }
    // PS2 without the fast flag, on a scene of three of the textures: all three methods for each palette image,
    // the winner's tag written with no line end, so the tags run on into the mipmap tuning's first line.
    {
        ZPX_SCENE* three = Scene_With_Meshes({textures[2], textures[4], textures[6]});
        ASSERT_EQ(Kernel()->Save_Object(three, (folder / "three.qs3").c_str()), 0);
        three->Release();
        auto shapes = Run_Converter(folder,
                                    "--set \"enable PC output format=0\" --set \"enable PS2 output format=1\" "
                                    "--set \"Fast flag=0\"",
                                    "three.qs3");
        EXPECT_EQ(shapes["flat.tga"], (SHAPE{"PAL8", 64, 64, 1}));
        EXPECT_EQ(shapes["wide.tga"], (SHAPE{"PAL8", 33, 16, 6}));
        EXPECT_EQ(shapes["thin.tga"], (SHAPE{"PAL8", 33, 16, 6}));
        const std::string log = folder.ReadFile("job.log");
        EXPECT_TRUE(
            std::regex_search(log, std::regex("((MC|NQ|DA)-){3}Tuning mipmaps coefficients for Playstation 2 target")))
            << log;
    }

    for (ZPX_TEXTURE_UNIT* texture : textures)
        texture->Release();
    for (const auto& picture : pictures)
        picture.second->Release();
    scene->Release();
}
// A 4-bit palette image of a width that halves to 1 before its height does (32 x 64: its levels 1 x 2 and 1 x 1)
// or of an odd width (33 x 16) is laid out as the core reads the format, each row from a byte of its own: every
// level locks and decodes to the bands of the source.
TEST(ImageConverterRunTest, FourBitPaletteLevelsOfOddWidthsAreReadBackByTheCore)
{
    test::TempFolder folder;
    ZPX_IMAGE* images[2] = {Make_Ramp(32, 64, 1, ALPHA::Bands), Make_Ramp(33, 16, 1, ALPHA::Bands)};
    ZPX_TEXTURE_UNIT* textures[2] = {Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU), Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU)};
    textures[0]->Set_Name("tall.tga");
    textures[1]->Set_Name("odd.tga");
    for (int i = 0; i < 2; ++i)
        textures[i]->Set_Image(images[i]);
    ZPX_SCENE* scene = Scene_With_Meshes({textures[0], textures[1]});
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    // With the memory limit and without the fast flag the 4-bit trial runs; eight colours fit it exactly.
    const std::string run = platform::ExecutableFolder() +
                            "/zpxjob -q --proc IMGC --set \"enable PC output format=0\" --set \"enable PS2 output "
                            "format=1\" --set \"Fast flag=0\" --set \"memory limit flag=1\" --set \"memory "
                            "limit=4096\" -o '" +
                            (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                            "' 2>/dev/null";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("job.log");
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN));
    loaded->Add_Ref();
    ZPX_GFX* gfx = static_cast<ZPX_SCENE*>(loaded)->Get_Gfx();
    int checked = 0;
    for (int t = 0; t < gfx->Texture_Count(); ++t)
    {
        ZPX_IMAGE* image = gfx->Get_Texture(t)->Get_Image();
        ASSERT_NE(image, nullptr);
        const ZPX_IMAGE_HEADER header = *image->Get_Header();
        SCOPED_TRACE(gfx->Get_Texture(t)->Get_Name());
        ASSERT_EQ(Four(header.Format), "PAL4");
        EXPECT_EQ(header.Levels, header.Width == 32 ? 7 : 6);
        for (int l = 0; l < header.Levels; ++l)
        {
            SCOPED_TRACE(l);
            int pitch = 0;
            const void* data = image->Lock(l, ZPX_LOCK_READ, &pitch);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(pitch, (std::max(header.Width >> l, 1) + 1) / 2);
            image->Unlock(l);
        }
        // The top level decodes to the source's bands: the first pixel of every row and the last one.
        ZPX_IMAGE_HEADER rgba = {zpx_format::RGBA, header.Width, header.Height, 1, 0};
        ZPX_IMAGE* decoded = image->Convert(&rgba);
        ASSERT_NE(decoded, nullptr);
        decoded->Add_Ref();
        int pitch = 0;
        const auto* pixels = static_cast<const uint8_t*>(decoded->Lock(0, ZPX_LOCK_READ, &pitch));
        ASSERT_NE(pixels, nullptr);
        for (int y = 0; y < header.Height; ++y)
            for (int x : {0, header.Width - 1})
            {
                const int band = y * 8 / header.Height;
                const uint8_t* q = pixels + y * pitch + x * 4;
                EXPECT_NEAR(q[0], band * 32, 2) << y << "," << x;
                EXPECT_NEAR(q[1], 255 - band * 32, 2) << y << "," << x;
            }
        decoded->Unlock(0);
        decoded->Release();
        ++checked;
    }
    EXPECT_EQ(checked, 2);
    loaded->Release();

    // A limit no reduction meets: the error line once, and the PS2 mipmap tuning still runs after it.
    const std::string tight = platform::ExecutableFolder() +
                              "/zpxjob -q --proc IMGC --set \"enable PC output format=0\" --set \"enable PS2 "
                              "output format=1\" --set \"memory limit flag=1\" --set \"memory limit=0\" -o '" +
                              (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                              "' 2>/dev/null";
    const int tight_status = std::system(tight.c_str());
    ASSERT_TRUE(WIFEXITED(tight_status) && WEXITSTATUS(tight_status) == 0);
    const std::string log = folder.ReadFile("job.log");
    const size_t error = log.find("Image Converter Error : too low memory limit\r\n");
    ASSERT_NE(error, std::string::npos) << log;
    EXPECT_EQ(log.find("too low memory limit", error + 30), std::string::npos) << log;
    EXPECT_NE(log.find("Tuning mipmaps coefficients for Playstation 2 target", error), std::string::npos) << log;
    for (int i = 0; i < 2; ++i)
    {
        textures[i]->Release();
        images[i]->Release();
    }
}

// All three palette methods run the neural quantizer only for an image of more than 256 pixels as it is asked
// for: a 33 x 4 image is worked on at the palette sizes' 33 x 16 but stays an image of 132 pixels.
TEST(ImageConverterRunTest, TheNeuralQuantizerRunsByTheSizeOfTheImageAskedFor)
{
    const struct
    {
        int Height;
        bool Neural;
    } rows[] = {{4, false}, {8, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.Height);
        ZPX_IMAGE* image = Make_Ramp(33, row.Height, 1, ALPHA::Opaque);
        image->Set_Name("ramp");
        encoder_test::RECORDING_LOG log;
        const zpx_tools::IMAGE_FORMAT_REQUEST request = {zpx_tools::kFormatPAL8, 33, row.Height, 1, 3, 1, 1};
        float error = -1.0f;
        ZPX_IMAGE* made = zpx_tools::Encode_Palette(image, request, &error, &log.m_Log, nullptr);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->Get_Header()->Height, 16);
        bool median = false, neural = false;
        for (const std::string& line : log.m_Prints)
        {
            median = median || line.rfind("MedianCut palette...ramp", 0) == 0;
            neural = neural || line.rfind("Neural Quantizer palette...ramp", 0) == 0;
        }
        EXPECT_TRUE(median);
        EXPECT_EQ(neural, row.Neural);
        EXPECT_GE(error, 0.0f);
        made->Add_Ref();
        made->Release();
        image->Release();
    }
}
} // namespace
