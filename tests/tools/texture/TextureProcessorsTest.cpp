// The image converter, texture export and texture import on scenes made in code, and zpxjob running the
// converter on a scene file.
#include "ProgressRecorder.h"
#include "TextureJobSupport.h"
#include "ToolsTestSupport.h"
#include "frame/FileBrowser.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "texture/ImageConverter.h"
#include "texture/TextureFiles.h"
#include "texture/TexturePages.h"
#include "texture/Twiddle.h"
#include "tools/geometry/UserTextSupport.h"
#include "zpx/endian.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <vector>

namespace
{
using namespace texture_job_test;
using namespace tools_test;

// The alpha contents Make_Picture can give a picture. The expected tables depend on this choice:
// with the PC target smooth alpha gives DXT5 while the other two give DXT1, and with several
// targets it gives GNRA instead of GNRC.
enum class ALPHA
{
    // Alpha is 255 in each pixel.
    Opaque,
    // Alpha is 0 or 255 in a chequerboard of 4 x 4 pixel squares, starting with 0 at pixel (0, 0),
    // so a 4 x 4 block on that grid holds a single alpha value.
    One_Bit,
    // Alpha climbs with the column from 0 at the left edge to 255 at the right, so values between
    // the two ends occur.
    Smooth
};

// A new held 'RGBA' image with a colour pattern and the alpha kind.
ZPX_IMAGE* Make_Picture(int width, int height, ALPHA alpha, int levels = 1)
{
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, width, height, levels, 0};
    EXPECT_EQ(image->Set_Format(&header), 0);
    // Size 0 leaves the storage size to the image, which has to hold the whole chain from the
    // header just set, because the loop below writes each level. Chain_Image, by contrast, passes
    // an explicit byte count.
    EXPECT_EQ(image->Allocate(0), 0);
    for (int l = 0; l < levels; ++l)
    {
        int pitch = 0;
        auto* p = static_cast<uint8_t*>(image->Lock(l, ZPX_LOCK_WRITE, &pitch));
        // A level's sides halve separately and stop at 1. For 32 x 16, level 5 would be 1 x 0 by
        // shifting alone, and the clamp makes it 1 x 1.
        int w = std::max(width >> l, 1), h = std::max(height >> l, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // Rows are stepped by the pitch that Lock returned, not by the width, and a pixel
                // takes four bytes, with alpha last.
                uint8_t* q = p + y * pitch + x * 4;
                // Dividing by w - 1 makes the last column exactly 255: for w = 64, column 63 gives
                // 63 * 255 / 63. The clamp avoids a division by zero on a level one pixel wide.
                q[0] = uint8_t(x * 255 / std::max(w - 1, 1));
                q[1] = uint8_t(y * 255 / std::max(h - 1, 1));
                // The level number is mixed in so that levels differ: pixel (0, 0) holds 0, 40 and
                // 80 on levels 0, 1 and 2. A chain read back with its levels swapped would
                // therefore not compare equal. The cast wraps the sum at 256.
                q[2] = uint8_t((x ^ y) * 16 + l * 40);
                q[3] = alpha == ALPHA::Opaque    ? 255
                       : alpha == ALPHA::One_Bit ? ((x / 4 + y / 4) % 2 ? 255 : 0)
                                                 : uint8_t(x * 255 / std::max(w - 1, 1));
            }
        image->Unlock(l);
    }
    return image;
}

// A held texture unit named name holding the image.
ZPX_TEXTURE_UNIT* Make_Texture(const char* name, ZPX_IMAGE* image)
{
    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    texture->Set_Name(name);
    // The caller keeps its own reference on the image, so tests release the texture and the image
    // separately. Chain_Texture in the chain tests differs: it releases the image for its caller.
    texture->Set_Image(image);
    return texture;
}

// A held scene whose device lists the textures.
ZPX_SCENE* Scene_With(const std::vector<ZPX_TEXTURE_UNIT*>& textures)
{
    // The textures are listed with the device directly, with no mesh drawing them. That is enough
    // for a processor run on the scene in memory; the tests that save a scene file use
    // Scene_With_Meshes instead.
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    for (ZPX_TEXTURE_UNIT* texture : textures)
        EXPECT_EQ(scene->Get_Gfx()->Add_Texture(texture), 0);
    return scene;
}

// Creates a held processor and attaches the log its messages are read from. The id and T must name
// the same class, since T decides which methods the tests call. The caller releases the processor
// and the log separately.
template <class T> T* Make_Processor(ZPX_ID id, PROGRESS_LOG* log)
{
    auto* processor = Create<T>(id);
    processor->Set_Log(log);
    return processor;
}

// Sets an integer field through its address. The assertion sits in a helper, so a failure is
// recorded and ends only this helper; the calling test runs on with the field unset.
void Set_Int(ZPXC_DYNAMIC* object, ZPX_ID field, int32_t value)
{
    ASSERT_EQ(object->Set_Field_Value(field, &value), 0);
}

// Sets a text field. The field's value is itself a character pointer, so the call is given the
// address of that pointer and not the text; the page test reads the same field back as a char**.
void Set_Text(ZPXC_DYNAMIC* object, ZPX_ID field, const std::string& text)
{
    const char* value = text.c_str();
    ASSERT_EQ(object->Set_Field_Value(field, &value), 0);
}

// Turns a bit set into the three target switches: 1 is PC, 2 is Dreamcast, 4 is PS2, so 5 asks for
// PC and PS2. It writes the zeros too, because the PC target is on by default and would otherwise
// stay on in sets such as 2 or 4.
void Set_Targets(IMAGE_CONVERTER* converter, int targets)
{
    Set_Int(converter, zpx_tools_field::Converter_PC, targets & 1 ? 1 : 0);
    Set_Int(converter, zpx_tools_field::Converter_DC, targets & 2 ? 1 : 0);
    Set_Int(converter, zpx_tools_field::Converter_PS2, targets & 4 ? 1 : 0);
}

// The four characters of an id, taken from its bytes in memory order. The length is given, so no
// terminator is needed and a trailing space stays, as in "RGB ".
std::string Four(ZPX_ID id)
{
    return std::string(reinterpret_cast<const char*>(&id), 4);
}

// The log's text so far, or an empty string when it has no window. The text builds up over the
// life of the log, so a test that reuses one log must cut off what earlier runs wrote, as the
// memory limit test does.
std::string Log_Text(PROGRESS_LOG* log)
{
    return log->Get_Window() != nullptr ? log->Get_Window()->Get_Text() : std::string();
}

// The whole file as bytes. A file that cannot be opened gives an empty vector and not an error,
// which is why the tests assert the size before they index into the result.
std::vector<uint8_t> Read_Bytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// One row of the format table: a set of targets and the format expected for each alpha content.
struct TARGET_CASE
{
    // Target bits in the form Set_Targets takes.
    int Targets;
    const char* Opaque;  // format of an opaque 64 x 64 image
    const char* One_Bit; // of a one-bit alpha one
    const char* Smooth;  // of a smooth alpha one
};

// Runs the converter once for each of the seven non-empty target sets on four textures: one per
// alpha content and a second opaque one that refuses mipmaps. It checks the format, name and level
// count of the results, then the extra records that PS2 and Dreamcast need.
TEST(ImageConverterTest, EachTargetSetGivesItsFormatByAlphaWithMipmapsUnlessTheTextureRefusesThem)
{
    // A single target gets its own format, and only PC tells smooth alpha apart there. Two or more
    // targets share one generic image, GNRC, or GNRA when the alpha is smooth: set 3 (PC and
    // Dreamcast) gives GNRC, GNRC, GNRA.
    const TARGET_CASE cases[] = {
        {1, "DXT1", "DXT1", "DXT5"}, {2, "DCVQ", "DCVQ", "DCVQ"}, {4, "PAL8", "PAL8", "PAL8"},
        {3, "GNRC", "GNRC", "GNRA"}, {5, "GNRC", "GNRC", "GNRA"}, {6, "GNRC", "GNRC", "GNRA"},
        {7, "GNRC", "GNRC", "GNRA"},
    };
    PROGRESS_LOG* log = Make_Open_Log();
    for (const TARGET_CASE& test : cases)
    {
        SCOPED_TRACE(test.Targets);
        ZPX_IMAGE* images[4] = {Make_Picture(64, 64, ALPHA::Opaque), Make_Picture(64, 64, ALPHA::One_Bit),
                                Make_Picture(64, 64, ALPHA::Smooth), Make_Picture(64, 64, ALPHA::Opaque)};
        ZPX_TEXTURE_UNIT* textures[4] = {Make_Texture("opaque.tga", images[0]), Make_Texture("bit.tga", images[1]),
                                         Make_Texture("smooth.tga", images[2]), Make_Texture("flat.tga", images[3])};
        // The refusal is set on the texture and not on the converter, so within the same run this
        // texture must end with 1 level while the other opaque one gets its chain.
        Set_Int(textures[3], zpx_tools_field::Texture_No_Mipmap, 1);
        ZPX_SCENE* scene = Scene_With({textures[0], textures[1], textures[2], textures[3]});
        auto* converter = Make_Processor<IMAGE_CONVERTER>(zpx_tools_id::IMGC, log);
        Set_Targets(converter, test.Targets);
        EXPECT_EQ(converter->Process(scene), scene);
        const char* expected[4] = {test.Opaque, test.One_Bit, test.Smooth, test.Opaque};
        for (int i = 0; i < 4; ++i)
        {
            // The converted image replaces the texture's own. The test still holds the source in
            // images[i], so the address cannot have been reused and a different pointer really
            // means a different image.
            ZPX_IMAGE* result = textures[i]->Get_Image();
            ASSERT_NE(result, images[i]) << i;
            EXPECT_EQ(Four(result->Get_Header()->Format), expected[i]) << i;
            EXPECT_STREQ(result->Get_Name(), textures[i]->Get_Name());
            // A mipmapped VQ image counts its levels down to 2 x 2 (6 for 64); the others go down to 1 x 1.
            EXPECT_EQ(result->Get_Header()->Levels, i == 3 ? 1 : std::string(expected[i]) == "DCVQ" ? 6 : 7) << i;
        }
        ZPX_IMAGE* generic = textures[0]->Get_Image();
        // Sets 4 to 7 contain PS2: whether the image is PAL8 itself or a generic one, it must
        // carry the palette as a conversion record.
        if (test.Targets & 4)
        {
            ZPX_IMAGE* carrier = test.Targets == 4 ? generic : generic;
            EXPECT_NE(carrier->Get_Conversion(zpx_format::PAL8), nullptr) << "the PS2 palette";
        }
        // Only sets 3, 6 and 7 pass here, where Dreamcast shares a generic image and its codebook
        // has to travel as a record beside the pixels. Set 2 alone yields a DCVQ image and is left
        // out.
        if (test.Targets != 2 && (test.Targets & 2))
        {
            ZPX_IMAGE_CONVERSION* codebook = generic->Get_Conversion(zpx_format::DCVQ);
            ASSERT_NE(codebook, nullptr);
            // 8 bytes for the two 32-bit words plus 256 entries of 8 bytes, which are four 16-bit
            // texels each, make 2056 bytes.
            EXPECT_EQ(codebook->Get_Size(), 8u + 256u * 8u) << "type and size words, then 256 entries";
        }
        for (int i = 0; i < 4; ++i)
        {
            textures[i]->Release();
            images[i]->Release();
        }
        converter->Release();
        scene->Release();
    }
    log->Release();
}

// "NO_MIPMAP" in a texture's user text, in any case, stops its mipmaps: that line is emptied and the other
// lines stay; a texture whose text does not hold it keeps its mipmaps and its text.
TEST(ImageConverterTest, NoMipmapInTheUserTextGivesOneLevel)
{
    PROGRESS_LOG* log = Make_Open_Log();
    ZPX_IMAGE* images[2] = {Make_Picture(64, 64, ALPHA::Opaque), Make_Picture(64, 64, ALPHA::Opaque)};
    ZPX_TEXTURE_UNIT* textures[2] = {Make_Texture("tagged.tga", images[0]), Make_Texture("plain.tga", images[1])};
    // The tag stands inside a longer line and in mixed case, so the search must ignore case and
    // accept surrounding words. The second texture holds "mipmap" without the "NO_" part and must
    // not match.
    geometry_test::Add_Text(textures[0], {"keep me", "please No_Mipmap here"});
    geometry_test::Add_Text(textures[1], {"KEEP", "mipmap"});
    ZPX_SCENE* scene = Scene_With({textures[0], textures[1]});
    auto* converter = Make_Processor<IMAGE_CONVERTER>(zpx_tools_id::IMGC, log);
    Set_Targets(converter, 1);
    EXPECT_EQ(converter->Process(scene), scene);
    EXPECT_EQ(textures[0]->Get_Image()->Get_Header()->Levels, 1);
    EXPECT_EQ(textures[1]->Get_Image()->Get_Header()->Levels, 7);
    // The tagged line becomes empty but keeps its place, which leaves the separator after "keep
    // me" with nothing behind it.
    EXPECT_EQ(geometry_test::Text_Of(textures[0]), "keep me/");
    EXPECT_EQ(geometry_test::Text_Of(textures[1]), "KEEP/mipmap");
    for (int i = 0; i < 2; ++i)
    {
        textures[i]->Release();
        images[i]->Release();
    }
    converter->Release();
    scene->Release();
    log->Release();
}

// Sizes at the edges of what each target's format takes, then the level chain of a small PS2
// image, then a second run over a result that is already converted.
TEST(ImageConverterTest, SmallAndAlreadyConvertedImages)
{
    PROGRESS_LOG* log = Make_Open_Log();
    // The PS2 rows cover small images becoming PS16, sizes raised (8 x 4 to 16 x 8, 33 x 8 to 33 x
    // 16) and a size cut down from 1024 to 512. The Dreamcast row is twiddled instead of getting a
    // codebook, and the 2 x 2 PC image stays RGBA.
    struct SMALL_CASE
    {
        int Targets;
        int Width, Height;
        const char* Format;
        int Width_Out, Height_Out;
    } cases[] = {
        {4, 32, 32, "PS16", 32, 32},       {4, 8, 4, "PS16", 16, 8}, {4, 33, 8, "PAL8", 33, 16},
        {4, 1024, 1024, "PAL8", 512, 512}, {2, 8, 8, "DCTW", 8, 8},  {1, 2, 2, "RGBA", 2, 2}, // too small for blocks
    };
    for (const SMALL_CASE& test : cases)
    {
        SCOPED_TRACE(std::to_string(test.Targets) + " " + test.Format);
        ZPX_IMAGE* image = Make_Picture(test.Width, test.Height, ALPHA::Opaque);
        ZPX_TEXTURE_UNIT* texture = Make_Texture("t.tga", image);
        ZPX_SCENE* scene = Scene_With({texture});
        auto* converter = Make_Processor<IMAGE_CONVERTER>(zpx_tools_id::IMGC, log);
        Set_Targets(converter, test.Targets);
        // Here mipmaps are switched off on the converter itself, for the whole run, unlike the
        // per-texture field and the user text used in the tests above.
        Set_Int(converter, zpx_tools_field::Converter_Mipmap, 0);
        EXPECT_EQ(converter->Process(scene), scene);
        const ZPX_IMAGE_HEADER* header = texture->Get_Image()->Get_Header();
        EXPECT_EQ(Four(header->Format), test.Format);
        EXPECT_EQ(header->Width, test.Width_Out);
        EXPECT_EQ(header->Height, test.Height_Out);
        EXPECT_EQ(header->Levels, 1) << "mipmaps off";
        converter->Release();
        scene->Release();
        texture->Release();
        image->Release();
    }
    // With mipmaps a 'PS16' image has the whole chain too.
    {
        ZPX_IMAGE* small = Make_Picture(32, 16, ALPHA::One_Bit);
        ZPX_TEXTURE_UNIT* unit = Make_Texture("s.tga", small);
        ZPX_SCENE* holder = Scene_With({unit});
        auto* ps2 = Make_Processor<IMAGE_CONVERTER>(zpx_tools_id::IMGC, log);
        Set_Targets(ps2, 4);
        EXPECT_EQ(ps2->Process(holder), holder);
        EXPECT_EQ(Four(unit->Get_Image()->Get_Header()->Format), "PS16");
        // 32 x 16, 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1 are six levels: the longer side sets the
        // count.
        EXPECT_EQ(unit->Get_Image()->Get_Header()->Levels, 6);
        EXPECT_EQ(unit->Get_Image()->Get_Alpha_Type(), ZPX_ALPHA_BINARY) << "the alpha bit is kept";
        for (ZPX_REFERENCE* object : {static_cast<ZPX_REFERENCE*>(ps2), static_cast<ZPX_REFERENCE*>(holder),
                                      static_cast<ZPX_REFERENCE*>(unit), static_cast<ZPX_REFERENCE*>(small)})
            object->Release();
    }
    // A 'DXT1' image with only the PC target is left as it is.
    ZPX_IMAGE* image = Make_Picture(16, 16, ALPHA::Opaque);
    ZPX_TEXTURE_UNIT* texture = Make_Texture("t.tga", image);
    ZPX_SCENE* scene = Scene_With({texture});
    auto* converter = Make_Processor<IMAGE_CONVERTER>(zpx_tools_id::IMGC, log);
    // No targets are set on this converter, so it runs with its default, PC only. This first pass
    // makes the DXT1 image that the second pass must leave alone.
    ASSERT_EQ(converter->Process(scene), scene);
    ZPX_IMAGE* dxt = texture->Get_Image();
    // Holding the image keeps its address from being reused. Without this reference, a second
    // conversion could free it and put a new image at the same place, and the pointer comparison
    // below would pass wrongly.
    dxt->Add_Ref();
    ASSERT_EQ(Four(dxt->Get_Header()->Format), "DXT1");
    ASSERT_EQ(converter->Process(scene), scene);
    EXPECT_EQ(texture->Get_Image(), dxt);
    for (ZPX_REFERENCE* object :
         {static_cast<ZPX_REFERENCE*>(dxt), static_cast<ZPX_REFERENCE*>(converter), static_cast<ZPX_REFERENCE*>(scene),
          static_cast<ZPX_REFERENCE*>(texture), static_cast<ZPX_REFERENCE*>(image)})
        object->Release();
    log->Release();
}

// Converts one picture to each PS2 palette format, turns the result back to RGBA through the core
// and measures how far it lies from the source. A palette or index order that the core read
// differently from how the converter wrote it would show up as a large difference.
TEST(ImageConverterTest, PalettesDecodeBackCloseToTheSource)
{
    // The PS2 palette layout is read back through the core: the converted image looks like its source.
    ZPX_IMAGE* image = Make_Picture(64, 64, ALPHA::Opaque);
    auto* converter = Create<IMAGE_CONVERTER>(zpx_tools_id::IMGC);
    for (uint32_t format : {zpx_tools::kFormatPAL8, zpx_tools::kFormatPAL4})
    {
        // The numbers after the format are width, height and levels; 1 asks for a single level,
        // while the mipmap tests further down pass 0 to get a chain.
        zpx_tools::IMAGE_FORMAT_REQUEST request = {format, 64, 64, 1, 0, 0, 0};
        ZPX_IMAGE* palette = converter->Convert_Image(image, &request);
        ASSERT_NE(palette, nullptr);
        // A conversion result does not arrive as a reference of the caller's own. The tests add
        // one at once and release it when done, before making other calls that might drop it.
        palette->Add_Ref();
        ZPX_IMAGE_HEADER rgba = {zpx_format::RGBA, 64, 64, 1, 0};
        ZPX_IMAGE* back = palette->Convert(&rgba);
        // The source goes through the same conversion call as the palette image, so both sides of
        // the comparison are plain RGBA images of one level.
        ZPX_IMAGE* source = image->Convert(&rgba);
        ASSERT_TRUE(back != nullptr && source != nullptr);
        back->Add_Ref();
        source->Add_Ref();
        float difference = IMAGE_CONVERTER::Image_Difference_95(source, back);
        // The smaller palette has fewer colours for the same 64 x 64 gradients, so it is allowed
        // the wider limit, 40 against 12.
        EXPECT_LT(difference, format == zpx_tools::kFormatPAL8 ? 12.0f : 40.0f);
        back->Release();
        source->Release();
        palette->Release();
    }
    converter->Release();
    image->Release();
}

// Gives four 256 x 256 images a budget and checks the size they end at, the log line, the memory
// really used and the number of conversions. The converter has to choose the size by calculation,
// since converting at each trial size would raise the count above four.
TEST(ImageConverterTest, MemoryLimitShrinksTheImagesAndConvertsEachOnce)
{
    PROGRESS_LOG* log = Make_Open_Log();
    struct LIMIT_CASE
    {
        int Targets;
        // The budget in units of 1024 bytes, as the check of the total below applies it.
        int Limit_Kb;
        // Every case expects the four images to end at the same width, because the reduction
        // applies to the scene and not to single textures. With 40 kB for PC, a chain starting at
        // 128 takes about 10,900 bytes, so four need over 43,000 against 40,960; at 64 they need
        // about 11,000 and fit.
        int Width_Out; // of the 256 x 256 images
        // True when no size can meet the budget. The run then reports the error and the textures
        // keep their full width.
        bool Too_Low;
    } cases[] = {
        {1, 4096, 256, false},                    // fits at once
        {1, 40, 64, false},                       // 4 x 32 kB + chains at 256; 4 x (2 kB + chain) at 64
        {2, 100, 128, false},  {1, 0, 256, true}, // every pass is skipped by the estimate: nothing converted
        {1, 1, 16, false},                        // the passes up to divisor 256 (16 x 16 images of 170 bytes) fit
    };
    for (const LIMIT_CASE& test : cases)
    {
        SCOPED_TRACE(test.Limit_Kb);
        std::vector<ZPX_IMAGE*> images;
        std::vector<ZPX_TEXTURE_UNIT*> textures;
        for (int i = 0; i < 4; ++i)
        {
            images.push_back(Make_Picture(256, 256, ALPHA::Opaque));
            textures.push_back(Make_Texture(("t" + std::to_string(i) + ".tga").c_str(), images.back()));
        }
        ZPX_SCENE* scene = Scene_With(textures);
        auto* converter = Make_Processor<IMAGE_CONVERTER>(zpx_tools_id::IMGC, log);
        Set_Targets(converter, test.Targets);
        Set_Int(converter, zpx_tools_field::Converter_Limit_Flag, 1);
        Set_Int(converter, zpx_tools_field::Converter_Limit, test.Limit_Kb);
        // One log serves all the cases, so its length is noted first and only the text this run
        // adds is searched. Otherwise the message of an earlier case would satisfy a later one.
        size_t before = Log_Text(log).size();
        EXPECT_EQ(converter->Process(scene), scene);
        std::string text = Log_Text(log).substr(before);
        EXPECT_EQ(text.find("Image Converter Error : too low memory limit") != std::string::npos, test.Too_Low);
        // The message names the divisor of each side: 256 / 64 gives "1/4" for the 40 kB case. It
        // must be absent both when the images fit at full size and when the limit is too low.
        EXPECT_EQ(text.find("Image Converter : the images are reduced to 1/" + std::to_string(256 / test.Width_Out) +
                            " of their size to fit the memory limit") != std::string::npos,
                  !test.Too_Low && test.Width_Out < 256)
            << text;
        // The total is taken from the images the textures hold after the run, so it checks the
        // converter's estimate against the real result.
        uint64_t total = 0;
        for (ZPX_TEXTURE_UNIT* texture : textures)
        {
            EXPECT_EQ(texture->Get_Image()->Get_Header()->Width, test.Width_Out);
            total += IMAGE_CONVERTER::Image_Memory_Size(texture->Get_Image());
        }
        // With a limit of 0 nothing was converted and the full-size sources remain, so their total
        // cannot be held against the budget.
        if (!test.Too_Low)
        {
            EXPECT_LE(total, uint64_t(test.Limit_Kb) * 1024u);
        }
        // The sizes are worked out first: every texture is converted once.
        EXPECT_EQ(converter->Get_Conversion_Count(), test.Limit_Kb == 0 ? 0 : 4);
        for (int i = 0; i < 4; ++i)
        {
            textures[i]->Release();
            images[i]->Release();
        }
        converter->Release();
        scene->Release();
    }
    log->Release();
}

// A run of the converter on 4 threads over 24 textures of 128 x 128 under a recording log (convert all, or the
// memory fit's kept conversions), answering Cancel from the cancel_at-th move of the bar (0 never). Each image's
// block compression shows its percentage on the second status line from the thread that converts it: those lines
// tell when each conversion ran.
struct CONVERTER_WATCH
{
    // The recorded calls in the order they were made, from the walk and the converting threads
    // alike. The tests reason with positions in this list and not with times.
    std::vector<PROGRESS_RECORDER::EVENT> Events;
    int Cancel_Index = -1; // the events from this one on came after the cancel (-1: never asked)
    bool Untouched = true; // every texture still holds its own image
};

// Builds the scene, runs the converter once and returns what the tests need by value: the events,
// the place of the cancel and whether the textures still hold their sources. The log, scene and
// images are gone when it returns.
CONVERTER_WATCH Watch_Converter(bool fit, int cancel_at)
{
    PROGRESS_RECORDER* log = Make_Progress_Recorder();
    log->Cancel_At = cancel_at;
    std::vector<ZPX_IMAGE*> images;
    std::vector<ZPX_TEXTURE_UNIT*> textures;
    // 24 textures are well above what four threads may have in hand. In the latest cancel case 7
    // images are past and 8 may run ahead, 15 in all, so a run that ignored the cancel would be
    // noticed.
    for (int i = 0; i < 24; ++i)
    {
        images.push_back(Make_Picture(128, 128, ALPHA::Opaque));
        textures.push_back(Make_Texture(("t" + std::to_string(i) + ".tga").c_str(), images.back()));
    }
    ZPX_SCENE* scene = Scene_With(textures);
    auto* converter = Make_Processor<IMAGE_CONVERTER>(zpx_tools_id::IMGC, log);
    converter->Set_Thread_Count(4);
    if (fit)
        Set_Int(converter, zpx_tools_field::Converter_Limit_Flag, 1); // 4096 kB: the first pass fits
    EXPECT_EQ(converter->Process(scene), scene);
    CONVERTER_WATCH watch;
    // Events and cancel position are copied out before the log is released below.
    watch.Events = log->Events();
    watch.Cancel_Index = log->Cancel_Index();
    for (size_t i = 0; i < textures.size(); ++i)
    {
        // Once one texture holds another image the flag stays false. The sources are released only
        // after their own comparison, so the pointers compared are still valid.
        watch.Untouched = watch.Untouched && textures[i]->Get_Image() == images[i];
        textures[i]->Release();
        images[i]->Release();
    }
    converter->Release();
    scene->Release();
    log->Release();
    return watch;
}

// A block compression line ("DXT1 compression...t3.tga (40%)"); finished: its "(100%)", once a conversion.
bool Compression_Line(const PROGRESS_RECORDER::EVENT& event, bool finished = false)
{
    return event.Kind == PROGRESS_RECORDER::CALL::Caption && event.Text.find(" compression...") != std::string::npos &&
           (!finished || event.Text.find("(100%)") != std::string::npos);
}

// On several threads the bar moves while images are still being converted, and never stands at its end before
// the last one is (it stood at 0 until every image was converted, then ran through its values at once).
TEST(ImageConverterThreadsTest, TheBarMovesAsTheImagesAreConverted)
{
    for (bool fit : {false, true})
    {
        SCOPED_TRACE(fit ? "memory fit" : "convert all");
        const CONVERTER_WATCH watch = Watch_Converter(fit, 0);
        // Without a cancel the run must have changed at least one texture; otherwise the checks on
        // the bar would say nothing about conversions.
        ASSERT_TRUE(!watch.Untouched);
        // The calls' order tells what came when: the lines of the conversions, from any thread, and the walk's
        // moves of the bar are recorded in the order they were made.
        size_t first_work = watch.Events.size(), last_work = 0;
        // Finds the positions of the first and last compression lines. first_work starts at the
        // list's size, which serves as "none found" and is what the assertion after the loop
        // tests.
        for (size_t e = 0; e < watch.Events.size(); ++e)
            if (Compression_Line(watch.Events[e]))
            {
                first_work = std::min(first_work, e);
                last_work = std::max(last_work, e);
            }
        ASSERT_LT(first_work, watch.Events.size()) << "no conversion named its image";
        // Between the first conversion and the last (the memory fit's sizing pass moves the bar before any).
        std::set<float> moving;
        // Only moves strictly between those two positions count. A bar at its end after the last
        // compression line is correct and must not fail the check.
        for (size_t e = first_work + 1; e < last_work; ++e)
            if (const auto& event = watch.Events[e]; event.Kind == PROGRESS_RECORDER::CALL::Progress)
            {
                EXPECT_LT(event.Fraction, 1.0f) << "the bar is at its end while images are converted";
                // Zero is left out since it only says that the bar was reset, and the set keeps
                // distinct values, so a position repeated many times counts once.
                if (event.Fraction > 0.0f)
                    moving.insert(event.Fraction);
            }
        EXPECT_GE(moving.size(), 3u) << "the bar does not move while the images are converted";
    }
}

// A cancel answered at the k-th move of the bar over the conversions: no image is converted past the few the
// threads may run ahead of the walk (two an image a thread), only the ones under way end after it, and no texture
// takes a converted image.
TEST(ImageConverterThreadsTest, ACancelStopsTheConversionsAfterThoseUnderWay)
{
    // The limit on work in hand: two images per thread, 8 for four threads. The two bounds at the
    // end of the test rest on these numbers.
    const size_t threads = 4, ahead = 2 * threads;
    for (bool fit : {false, true})
        for (int k : {1, 3, 8})
        {
            SCOPED_TRACE(std::string(fit ? "memory fit" : "convert all") + ", cancel at move " + std::to_string(k));
            // The memory fit's sizing pass moves the bar once a texture first (24 moves), converting none.
            const CONVERTER_WATCH watch = Watch_Converter(fit, fit ? 24 + k : k);
            EXPECT_TRUE(watch.Untouched) << "a texture took its converted image after the cancel";
            // An index of -1 means the run ended before the bar reached the chosen move, in which
            // case the counts below would prove nothing.
            ASSERT_GE(watch.Cancel_Index, 0) << "Cancel was never asked";
            size_t converted = 0, after = 0;
            for (size_t e = 0; e < watch.Events.size(); ++e)
                if (Compression_Line(watch.Events[e], true))
                {
                    ++converted;
                    // Lines at or after the cancel's position belong to conversions that were
                    // still running when the cancel was answered.
                    after += int(e) >= watch.Cancel_Index ? 1 : 0;
                }
            // At move k the walk has finished k - 1 images, and up to 8 more may have been started
            // ahead of it: a cancel at move 3 allows 10 converted images out of 24.
            EXPECT_LE(converted, size_t(k - 1) + ahead) << converted << " images converted";
            // A thread may finish the image it is on but must not begin another, so at most one
            // conversion per thread can end after the cancel.
            EXPECT_LE(after, threads) << after << " conversions ended after the cancel";
        }
}

// Two ways a run ends early. Without a scene the processor returns null and logs that it found no
// device; with one texture that cannot be loaded it returns the scene, logs the name and changes
// no texture.
TEST(ImageConverterTest, NoRendererStopsAndAnUnloadableTextureLeavesTheSceneUnconverted)
{
    PROGRESS_LOG* log = Make_Open_Log();
    auto* converter = Make_Processor<IMAGE_CONVERTER>(zpx_tools_id::IMGC, log);
    EXPECT_EQ(converter->Process(nullptr), nullptr);
    EXPECT_NE(Log_Text(log).find("Couldn't find any GFX"), std::string::npos);

    ZPX_IMAGE* image = Make_Picture(64, 64, ALPHA::Opaque);
    ZPX_TEXTURE_UNIT* good = Make_Texture("good.tga", image);
    // This unit has a name but no image, so the converter must try to load the file and fail.
    ZPX_TEXTURE_UNIT* missing = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    missing->Set_Name("no/such/file.tga");
    ZPX_SCENE* scene = Scene_With({good, missing});
    EXPECT_EQ(converter->Process(scene), scene);
    EXPECT_NE(Log_Text(log).find("Image Converter error : can't load no/such/file.tga"), std::string::npos);
    // The loadable texture comes first in the list, yet it keeps its source image: one failed load
    // leaves the whole scene unconverted, not just the texture at fault.
    EXPECT_EQ(good->Get_Image(), image);
    for (ZPX_REFERENCE* object :
         {static_cast<ZPX_REFERENCE*>(converter), static_cast<ZPX_REFERENCE*>(scene), static_cast<ZPX_REFERENCE*>(good),
          static_cast<ZPX_REFERENCE*>(missing), static_cast<ZPX_REFERENCE*>(image)})
        object->Release();
    log->Release();
}

// ---------------------------------------------------------------------------------------------------------
// Export and import

struct FOLDER_ROOT
{
    // The core reads pictures under its data root: the test folder for the time of a test.
    explicit FOLDER_ROOT(const std::string& root) : Old(platform::GetDataRoot()) { platform::SetDataRoot(root); }
    // Puts the old root back on each way out of a test, including an assertion that returns early.
    // Tests declare this object after the temporary folder, so the root is restored before that
    // folder's own destructor runs.
    ~FOLDER_ROOT() { platform::SetDataRoot(Old); }
    // Filled in the initialiser list, before the constructor's body sets the new root; read any
    // later, it would hold the test folder.
    std::string Old;
};

// Exports a picture of three levels as one Targa file per level, imports them and compares the
// pixels, then imports twice more: with a level file of the wrong size, and with the main file
// gone.
TEST(TextureFilesTest, ATgaMipChainSurvivesExportThenImport)
{
    test::TempFolder folder;
    FOLDER_ROOT root(folder.Path());
    std::filesystem::create_directory(folder / "out");
    PROGRESS_LOG* log = Make_Open_Log();
    ZPX_IMAGE* image = Make_Picture(64, 64, ALPHA::Smooth, 3);
    // The name carries a folder, but the export uses only its last part: the files expected below
    // are "wall.tga" and its level files directly in the output folder.
    ZPX_TEXTURE_UNIT* texture = Make_Texture("maps/wall.tga", image);
    ZPX_SCENE* scene = Scene_With({texture});

    auto* exporter = Make_Processor<TEXTURE_EXPORT>(zpx_tools_id::TEXE, log);
    std::string out = std::string(folder.Path()) + "/out/";
    Set_Text(exporter, zpx_tools_field::Texture_Folder, out);
    Set_Int(exporter, zpx_tools_field::Export_Standard, 1);
    Set_Int(exporter, zpx_tools_field::Export_Tga_Levels, 1);
    // With this switch the export takes the image out of the texture once it is saved. The later
    // import must then really fill an empty texture and cannot pass on a leftover image.
    Set_Int(exporter, zpx_tools_field::Export_Extract, 1);
    EXPECT_EQ(exporter->Process(scene), scene);
    EXPECT_EQ(texture->Get_Image(), nullptr) << "extracted once saved";
    const char* files[3] = {"wall.tga", "wall.mip1.tga", "wall.mip2.tga"};
    for (int l = 0; l < 3; ++l)
    {
        std::vector<uint8_t> bytes = Read_Bytes(std::filesystem::path(folder / "out") / files[l]);
        // An 18-byte header and four bytes per pixel: 16402 bytes at 64 x 64, 4114 at 32 x 32 and
        // 1042 at 16 x 16.
        ASSERT_EQ(bytes.size(), 18u + size_t(64 >> l) * (64 >> l) * 4) << files[l];
        // Image type 2 is uncompressed true colour. Byte 16 is the pixel depth, and a descriptor
        // of 0 in byte 17 means that rows start at the bottom.
        EXPECT_EQ(bytes[2], 2);
        EXPECT_EQ(zpx_le::Get_U16(bytes.data() + 12), 64 >> l);
        EXPECT_EQ(bytes[16], 32);
        EXPECT_EQ(bytes[17], 0);
    }
    // The source has three levels and not a full chain, so the export must stop at level 2 and
    // make up no further files.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder / "out") / "wall.mip3.tga"));

    // Read back with the level files: the same pixels at every level.
    auto* importer = Make_Processor<IMPORT_TEXTURE>(zpx_tools_id::IMTX, log);
    // The import's folder is given relative to the data root, while the export above got an
    // absolute path. This is why the test needs FOLDER_ROOT.
    Set_Text(importer, zpx_tools_field::Texture_Folder, "out/");
    Set_Int(importer, zpx_tools_field::Import_Mipmaps, 1);
    EXPECT_EQ(importer->Process(scene), scene);
    ZPX_IMAGE* back = texture->Get_Image();
    ASSERT_NE(back, nullptr) << Log_Text(log);
    ASSERT_EQ(back->Get_Header()->Levels, 3);
    for (int l = 0; l < 3; ++l)
    {
        int pa = 0, pb = 0;
        const auto* a = static_cast<const uint8_t*>(image->Lock(l, ZPX_LOCK_READ, &pa));
        const auto* b = static_cast<const uint8_t*>(back->Lock(l, ZPX_LOCK_READ, &pb));
        ASSERT_TRUE(a != nullptr && b != nullptr);
        EXPECT_EQ(std::memcmp(a, b, size_t(64 >> l) * (64 >> l) * 4), 0) << l;
    }

    // A level of the wrong size ends the chain before it; a missing level-0 file keeps the image.
    std::filesystem::copy_file(std::filesystem::path(folder / "out") / "wall.mip2.tga",
                               std::filesystem::path(folder / "out") / "wall.mip1.tga",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(importer->Process(scene), scene);
    // The 16 x 16 file now stands where a 32 x 32 level is expected, so the chain is cut to level
    // 0, although a valid level 2 file still exists.
    EXPECT_EQ(texture->Get_Image()->Get_Header()->Levels, 1);
    EXPECT_NE(Log_Text(log).find("incorrect mip: out/wall.mip1.tga"), std::string::npos);
    // The image of the shortened import is remembered to show that the next run, whose main file
    // is missing, leaves this very image in the texture and not an empty one.
    ZPX_IMAGE* kept = texture->Get_Image();
    std::filesystem::remove(std::filesystem::path(folder / "out") / "wall.tga");
    EXPECT_EQ(importer->Process(scene), scene);
    EXPECT_EQ(texture->Get_Image(), kept);
    EXPECT_NE(Log_Text(log).find("Warning: can't load texture file out/wall.tga"), std::string::npos);

    for (ZPX_REFERENCE* object :
         {static_cast<ZPX_REFERENCE*>(exporter), static_cast<ZPX_REFERENCE*>(importer),
          static_cast<ZPX_REFERENCE*>(scene), static_cast<ZPX_REFERENCE*>(texture), static_cast<ZPX_REFERENCE*>(image)})
        object->Release();
    log->Release();
}

// Writes a codebook image with mipmaps and a plain twiddled image as ".pvr" files and checks the
// header words, then that the data behind the first header equals the image's own storage byte for
// byte.
TEST(TextureFilesTest, PvrFilesHoldTheHeaderThenTheCodebookAndIndices)
{
    test::TempFolder folder;
    PROGRESS_LOG* log = Make_Open_Log();
    auto* converter = Create<IMAGE_CONVERTER>(zpx_tools_id::IMGC);
    ZPX_IMAGE* image = Make_Picture(256, 256, ALPHA::Opaque);
    zpx_tools::IMAGE_FORMAT_REQUEST request = {zpx_tools::kFormatDCVQ, 256, 256, 0, 1, 0, 0};
    ZPX_IMAGE* vq = converter->Convert_Image(image, &request);
    ASSERT_NE(vq, nullptr);
    vq->Add_Ref();
    request = {zpx_tools::kFormatDCTW, 64, 64, 1, 0, 0, 0};
    ZPX_IMAGE* small = Make_Picture(64, 64, ALPHA::Opaque);
    ZPX_IMAGE* twiddled = converter->Convert_Image(small, &request);
    ASSERT_NE(twiddled, nullptr);
    twiddled->Add_Ref();
    ZPX_TEXTURE_UNIT* a = Make_Texture("a.tga", vq);
    ZPX_TEXTURE_UNIT* b = Make_Texture("b.tga", twiddled);
    ZPX_SCENE* scene = Scene_With({a, b});
    auto* exporter = Make_Processor<TEXTURE_EXPORT>(zpx_tools_id::TEXE, log);
    std::string out = std::string(folder.Path()) + "/";
    Set_Text(exporter, zpx_tools_field::Texture_Folder, out);
    Set_Int(exporter, zpx_tools_field::Export_Standard, 1);
    EXPECT_EQ(exporter->Process(scene), scene);

    std::vector<uint8_t> file = Read_Bytes(folder / "a.pvr");
    // 16 header bytes, 2048 for a codebook of 256 entries of 8 bytes, then the indices, one byte
    // for each 2 x 2 texels. The levels from 256 down to 2 give 16384 + 4096 + 1024 + 256 + 64 +
    // 16 + 4 + 1 = 21845, and the expected 21846 has one byte more.
    ASSERT_EQ(file.size(), 16u + 2048u + 21846u);
    EXPECT_EQ(std::memcmp(file.data(), "PVRT", 4), 0);
    // The length word counts what follows the 16-byte header, not the whole file.
    EXPECT_EQ(zpx_le::Get_U32(file.data() + 4), 2048u + 21846u);
    EXPECT_EQ((zpx_le::Get_U32(file.data() + 8) >> 8) & 0xff, 0x04u) << "VQ with mipmaps";
    EXPECT_EQ(zpx_le::Get_U16(file.data() + 12), 256);
    EXPECT_EQ(zpx_le::Get_U16(file.data() + 14), 256);
    int pitch = 0;
    // The image stores its codebook and indices as one run, so locking level 0 gives the start of
    // the codebook and the whole run can be compared at once.
    EXPECT_EQ(std::memcmp(file.data() + 16, vq->Lock(0, ZPX_LOCK_READ, &pitch), 2048u + 21846u), 0);

    file = Read_Bytes(folder / "b.pvr");
    // 64 x 64 texels of two bytes are 8192, with no codebook.
    ASSERT_EQ(file.size(), 16u + 8192u);
    EXPECT_EQ(zpx_le::Get_U32(file.data() + 4), 8192u);
    EXPECT_EQ(zpx_le::Get_U32(file.data() + 8), 0x102u) << "an 'RGBA' image twiddles as ARGB4444, opaque or not";

    for (ZPX_REFERENCE* object :
         {static_cast<ZPX_REFERENCE*>(exporter), static_cast<ZPX_REFERENCE*>(scene), static_cast<ZPX_REFERENCE*>(a),
          static_cast<ZPX_REFERENCE*>(b), static_cast<ZPX_REFERENCE*>(vq), static_cast<ZPX_REFERENCE*>(twiddled),
          static_cast<ZPX_REFERENCE*>(small), static_cast<ZPX_REFERENCE*>(image),
          static_cast<ZPX_REFERENCE*>(converter)})
        object->Release();
    log->Release();
}

TEST(TextureFilesTest, MipmappedVqImagesCountTheirLevelsDownToTwoByTwo)
{
    // A mipmapped VQ image of side s has floor(log2 s) levels (256 -> 8, down to 2 x 2); one level when
    // mipmaps are not asked for.
    auto* converter = Create<IMAGE_CONVERTER>(zpx_tools_id::IMGC);
    struct ROW
    {
        int Side;
        // The level count put in the request: 0 asks for the full chain and 1 for a single level,
        // which is how the 64 row appears with 6 levels and again with 1.
        int32_t Asked;
        int32_t Levels;
    };
    for (ROW row : {ROW{16, 0, 4}, ROW{64, 0, 6}, ROW{256, 0, 8}, ROW{64, 1, 1}})
    {
        ZPX_IMAGE* image = Make_Picture(row.Side, row.Side, ALPHA::Opaque);
        zpx_tools::IMAGE_FORMAT_REQUEST request = {zpx_tools::kFormatDCVQ, row.Side, row.Side, row.Asked, 1, 0, 0};
        ZPX_IMAGE* vq = converter->Convert_Image(image, &request);
        ASSERT_NE(vq, nullptr) << row.Side;
        vq->Add_Ref();
        EXPECT_EQ(vq->Get_Header()->Format, zpx_format::DCVQ) << row.Side;
        EXPECT_EQ(vq->Get_Header()->Levels, row.Levels) << row.Side << " asked " << row.Asked;
        vq->Release();
        image->Release();
    }
    converter->Release();
}

// Exports textures whose names hold parent folders, an absolute path, a drive letter or nothing at
// all, and lists what was written. It then gives the converter sizes it has to refuse.
TEST(TextureFilesTest, HostileNamesAndSizesWriteNothingOutsideTheFolder)
{
    test::TempFolder folder;
    std::filesystem::create_directory(folder / "out");
    PROGRESS_LOG* log = Make_Open_Log();
    ZPX_IMAGE* image = Make_Picture(16, 16, ALPHA::Opaque);
    // Only the part after the last separator or drive colon is used: "c:drive.tga" becomes
    // "drive.tga" and the last name "c.tga". The names "..", "dir/.." and the empty one leave no
    // file name, so seven names yield four files.
    const char* names[] = {"../../escape.tga", "/tmp/absolute.tga", "..", "dir/..", "c:drive.tga", "",
                           "a\\b\\..\\c.tga"};
    std::vector<ZPX_TEXTURE_UNIT*> textures;
    for (const char* name : names)
        textures.push_back(Make_Texture(name, image));
    ZPX_SCENE* scene = Scene_With(textures);
    auto* exporter = Make_Processor<TEXTURE_EXPORT>(zpx_tools_id::TEXE, log);
    std::string out = std::string(folder.Path()) + "/out/";
    Set_Text(exporter, zpx_tools_field::Texture_Folder, out);
    Set_Int(exporter, zpx_tools_field::Export_Standard, 1);
    EXPECT_EQ(exporter->Process(scene), scene);
    std::vector<std::string> written;
    // The walk covers the whole temporary folder and not just "out", so a file placed one level
    // too high would appear in the list.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
        written.push_back(std::filesystem::relative(entry.path(), folder.Path()).string());
    // Directory order is not specified, so the list is sorted before it is compared.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written,
              (std::vector<std::string>{"out", "out/absolute.tga", "out/c.tga", "out/drive.tga", "out/escape.tga"}));
    EXPECT_NE(Log_Text(log).find("\"..\" gives no file name"), std::string::npos);

    // Sizes: a zero-sized image converts to nothing and a non-power-of-two one is refused by the Dreamcast
    // layouts, each with a code and a line, the texture keeping its image.
    auto* converter = Make_Processor<IMAGE_CONVERTER>(zpx_tools_id::IMGC, log);
    // The format is set to 0 x 0 and no storage is allocated, so the converter has to reject the
    // size without touching pixels.
    auto* empty = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER zero = {zpx_format::RGBA, 0, 0, 1, 0};
    ASSERT_EQ(empty->Set_Format(&zero), 0);
    zpx_tools::IMAGE_FORMAT_REQUEST request = {zpx_tools::kFormatDXT1, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(converter->Convert_Image(empty, &request), nullptr);
    ZPX_IMAGE* odd = Make_Picture(48, 48, ALPHA::Opaque);
    request = {zpx_tools::kFormatDCVQ, 48, 48, 1, 0, 0, 0};
    EXPECT_EQ(converter->Convert_Image(odd, &request), nullptr);
    request = {zpx_tools::kFormatDCTW, 48, 48, 1, 0, 0, 0};
    EXPECT_EQ(converter->Convert_Image(odd, &request), nullptr);
    EXPECT_NE(Log_Text(log).find("48 x 48 is not a power-of-two size"), std::string::npos);
    EXPECT_NE(Log_Text(log).find("48 x 48 is not a square power-of-two size"), std::string::npos);
    // A huge size is refused before anything is allocated.
    request = {zpx_tools::kFormatDXT5, 1 << 20, 1 << 20, 1, 0, 0, 0};
    // At one byte per pixel, DXT5 would need 2^40 bytes here, far more than a 32-bit size can
    // hold.
    EXPECT_EQ(converter->Convert_Image(odd, &request), nullptr);

    for (ZPX_TEXTURE_UNIT* texture : textures)
        texture->Release();
    for (ZPX_REFERENCE* object :
         {static_cast<ZPX_REFERENCE*>(exporter), static_cast<ZPX_REFERENCE*>(scene), static_cast<ZPX_REFERENCE*>(image),
          static_cast<ZPX_REFERENCE*>(converter), static_cast<ZPX_REFERENCE*>(empty), static_cast<ZPX_REFERENCE*>(odd)})
        object->Release();
    log->Release();
}

// ---------------------------------------------------------------------------------------------------------
// zpxjob

TEST(ImageConverterJobTest, ZpxjobConvertsTheTexturesOfASceneFileForEachTargetSet)
{
    test::TempFolder folder;
    ZPX_IMAGE* images[3] = {Make_Picture(64, 64, ALPHA::Opaque), Make_Picture(64, 64, ALPHA::Smooth),
                            Make_Picture(64, 64, ALPHA::One_Bit)};
    ZPX_TEXTURE_UNIT* textures[3] = {Make_Texture("opaque.tga", images[0]), Make_Texture("smooth.tga", images[1]),
                                     Make_Texture("bit.tga", images[2])};
    // The refusal of mipmaps is set before saving, so it must pass through the scene file to reach
    // the converter in the separate zpxjob process.
    Set_Int(textures[2], zpx_tools_field::Texture_No_Mipmap, 1);
    ZPX_SCENE* scene = Scene_With_Meshes({textures[0], textures[1], textures[2]});
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    // The row index is the target bit set, so row 0 is an empty filler. The columns are opaque,
    // smooth and one-bit, matching the images above and not the column order of TARGET_CASE.
    const char* expected[8][3] = {{},
                                  {"DXT1", "DXT5", "DXT1"},
                                  {"DCVQ", "DCVQ", "DCVQ"},
                                  {"GNRC", "GNRA", "GNRC"},
                                  {"PAL8", "PAL8", "PAL8"},
                                  {"GNRC", "GNRA", "GNRC"},
                                  {"GNRC", "GNRA", "GNRC"},
                                  {"GNRC", "GNRA", "GNRC"}};
    for (int targets = 1; targets <= 7; ++targets)
    {
        SCOPED_TRACE(targets);
        // The number is split into its three bits for the three settings, so 6 gives PC 0, DC 1
        // and PS2 1. All three are passed each time, since leaving one out would fall back to its
        // default.
        std::string run = platform::ExecutableFolder() +
                          "/zpxjob -q --proc IMGC --set \"enable PC output format=" + std::to_string(targets & 1) +
                          "\" --set \"enable DC output format=" + std::to_string((targets >> 1) & 1) +
                          "\" --set \"enable PS2 output format=" + std::to_string((targets >> 2) & 1) + "\" -o '" +
                          (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                          "' 2>/dev/null";
        int status = std::system(run.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");
        ZPX_REFERENCE* loaded = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
        ASSERT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN));
        loaded->Add_Ref();
        ZPX_GFX* gfx = static_cast<ZPX_SCENE*>(loaded)->Get_Gfx();
        ASSERT_EQ(gfx->Texture_Count(), 3);
        for (int i = 0; i < 3; ++i)
        {
            ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
            ASSERT_NE(texture->Get_Image(), nullptr);
            // The textures are identified by name because their order in the loaded scene is not
            // relied on.
            int index = std::string(texture->Get_Name()) == "opaque.tga"   ? 0
                        : std::string(texture->Get_Name()) == "smooth.tga" ? 1
                                                                           : 2;
            EXPECT_EQ(Four(texture->Get_Image()->Get_Header()->Format), expected[targets][index]) << index;
            EXPECT_EQ(texture->Get_Image()->Get_Header()->Levels, index == 2                                        ? 1
                                                                  : std::string(expected[targets][index]) == "DCVQ" ? 6
                                                                                                                    : 7)
                << index;
        }
        loaded->Release();
    }
    // The memory limit: 3 kB takes the three images down to half their size (32 x 32: a DXT1 chain, a DXT5
    // chain and one DXT1 level, 682 + 1365 + 512 bytes), which the log says; a budget of 0 cannot be met.
    {
        // At full size the three images need about 2730 + 5461 + 2048 = 10239 bytes against the
        // 3072 allowed; at half size they need 2559, so one halving is enough.
        std::string fit = platform::ExecutableFolder() +
                          "/zpxjob -q --proc IMGC --set \"memory limit flag=1\" --set \"memory limit=3\" -o '" +
                          (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                          "' 2>/dev/null";
        int fit_status = std::system(fit.c_str());
        ASSERT_TRUE(WIFEXITED(fit_status));
        EXPECT_NE(folder.ReadFile("job.log").find("Image Converter : the images are reduced to 1/2 of their size"),
                  std::string::npos)
            << folder.ReadFile("job.log");
    }
    std::string run = platform::ExecutableFolder() +
                      "/zpxjob -q --proc IMGC --set \"memory limit flag=1\" --set \"memory limit=0\" -o '" +
                      (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                      "' 2>/dev/null";
    int status = std::system(run.c_str());
    // Only a normal end of the process is required here, with no demand on the exit code; the log
    // line is what shows that the limit was refused.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(folder.ReadFile("job.log").find("Image Converter Error : too low memory limit"), std::string::npos);
    for (int i = 0; i < 3; ++i)
    {
        textures[i]->Release();
        images[i]->Release();
    }
    scene->Release();
}

// ---------------------------------------------------------------------------------------------------------
// Dreamcast twiddled textures and folders named with a trailing "\"

// A held image of format made from a picture of the alpha kind (the core's conversion).
ZPX_IMAGE* Picture_In(ZPX_ID format, int side, ALPHA alpha)
{
    // An RGBA request returns this picture itself, already held. For another format it is only the
    // source of the conversion and is released before returning, with the result held first. A
    // failed conversion returns null, which the caller checks.
    ZPX_IMAGE* picture = Make_Picture(side, side, alpha);
    if (format == zpx_format::RGBA)
        return picture;
    ZPX_IMAGE_HEADER header = {format, side, side, 1, 0};
    ZPX_IMAGE* converted = picture->Convert(&header);
    EXPECT_NE(converted, nullptr) << Four(format);
    if (converted != nullptr)
        converted->Add_Ref();
    picture->Release();
    return converted;
}

// Texel (row, column) of a 16-bit image's level 0.
uint16_t Texel_At(ZPX_IMAGE* image, int row, int column)
{
    // Rows are found through the pitch and a texel takes two bytes. An image that cannot be locked
    // reads as 0.
    int pitch = 0;
    const auto* p = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch));
    uint16_t texel = p != nullptr ? zpx_le::Get_U16(p + size_t(row) * size_t(pitch) + size_t(column) * 2) : 0;
    image->Unlock(0);
    return texel;
}

// For each source pixel format, checks the type word, the size word and every texel of the
// twiddled result against the core's own conversion to 16 bits, read in twiddled order.
TEST(DcTwiddleTest, TypeWordsFollowThePixelFormatAndTheTexelsAreTheCoresConversion)
{
    struct TWIDDLE_ROW
    {
        ZPX_ID Format; // the source's pixel format
        ALPHA Alpha;   // its alpha content
        uint32_t Type_Word;
        ZPX_ID Texels; // the 16-bit format of the texels
    };
    // The type word's low byte follows the source's pixel format and not its alpha content: the
    // RGBA rows have 0x102 whether opaque, one-bit or smooth, and an opaque 1555 source stays
    // 0x100.
    const TWIDDLE_ROW rows[] = {
        {ZPX_ID_OF("RGB "), ALPHA::Opaque, 0x101, ZPX_ID_OF("565 ")},
        {ZPX_ID_OF("RGBP"), ALPHA::One_Bit, 0x100, ZPX_ID_OF("1555")},
        {ZPX_ID_OF("RGBA"), ALPHA::Opaque, 0x102, ZPX_ID_OF("4444")},
        {ZPX_ID_OF("RGBA"), ALPHA::One_Bit, 0x102, ZPX_ID_OF("4444")},
        {ZPX_ID_OF("RGBA"), ALPHA::Smooth, 0x102, ZPX_ID_OF("4444")},
        {ZPX_ID_OF("RGBU"), ALPHA::Opaque, 0x102, ZPX_ID_OF("4444")},
        {ZPX_ID_OF("565 "), ALPHA::Opaque, 0x101, ZPX_ID_OF("565 ")},
        {ZPX_ID_OF("555 "), ALPHA::Opaque, 0x105, ZPX_ID_OF("555 ")},
        {ZPX_ID_OF("1555"), ALPHA::Opaque, 0x100, ZPX_ID_OF("1555")},
        {ZPX_ID_OF("1555"), ALPHA::One_Bit, 0x100, ZPX_ID_OF("1555")},
        {ZPX_ID_OF("4444"), ALPHA::Opaque, 0x102, ZPX_ID_OF("4444")},
        {ZPX_ID_OF("4444"), ALPHA::Smooth, 0x102, ZPX_ID_OF("4444")},
    };
    auto* converter = Create<IMAGE_CONVERTER>(zpx_tools_id::IMGC);
    for (const TWIDDLE_ROW& row : rows)
        // 'DCTW' asked for, and 'DCVQ' at a size too small for a codebook: both twiddle the image.
        for (uint32_t asked : {zpx_tools::kFormatDCTW, zpx_tools::kFormatDCVQ})
        {
            // 32 is used for the direct request, while 8 is small enough that a codebook request
            // falls back to twiddling, so both paths must give the same kind of image.
            const int side = asked == zpx_tools::kFormatDCTW ? 32 : 8;
            SCOPED_TRACE(Four(row.Format) + " alpha " + std::to_string(int(row.Alpha)) + " as " + Four(asked) + " " +
                         std::to_string(side));
            ZPX_IMAGE* source = Picture_In(row.Format, side, row.Alpha);
            ASSERT_NE(source, nullptr);
            zpx_tools::IMAGE_FORMAT_REQUEST request = {asked, side, side, 1, 0, 0, 0};
            ZPX_IMAGE* twiddled = converter->Convert_Image(source, &request);
            ASSERT_NE(twiddled, nullptr);
            twiddled->Add_Ref();
            EXPECT_EQ(twiddled->Get_Header()->Format, zpx_format::DCTW);
            ZPX_IMAGE_CONVERSION* record = twiddled->Get_Conversion(zpx_format::DCTW);
            ASSERT_NE(record, nullptr);
            const auto* words = static_cast<const uint32_t*>(record->Lock());
            EXPECT_EQ(words[0], row.Type_Word);
            // The second word is the byte size of the texels: 2048 for side 32 and 128 for side 8.
            EXPECT_EQ(words[1], uint32_t(side * side * 2));
            record->Unlock();
            // Texel i is the core's conversion of the pixel at (even bits of i, odd bits of i): rounded to the
            // nearest step, and a 16-bit source's own texels as they are.
            ZPX_IMAGE_HEADER header = {row.Texels, side, side, 1, 0};
            ZPX_IMAGE* reference = source->Get_Header()->Format == header.Format ? source : source->Convert(&header);
            ASSERT_NE(reference, nullptr);
            // When the source already has the texel format, reference and source are the same
            // image. Taking a reference in both cases lets the release below be unconditional.
            reference->Add_Ref();
            int pitch = 0;
            const auto* data = static_cast<const uint8_t*>(twiddled->Lock(0, ZPX_LOCK_READ, &pitch));
            ASSERT_NE(data, nullptr);
            int wrong = 0;
            for (uint32_t i = 0; i < uint32_t(side * side); ++i)
            {
                uint32_t r = 0, c = 0;
                // For example i = 6 is binary 110: its even bits give row 2 and its odd bit gives
                // column 1.
                zpx_tools::Untwiddle_Index(i, &r, &c);
                // Mismatches are counted and checked once, so a wrong texel order gives one
                // failure with a number instead of up to 1024 of them.
                wrong += zpx_le::Get_U16(data + i * 2) != Texel_At(reference, int(r), int(c));
            }
            twiddled->Unlock(0);
            EXPECT_EQ(wrong, 0);
            reference->Release();
            twiddled->Release();
            source->Release();
        }

    // Rounded, not truncated: blue 7, green 3 and red 250 give the RGB565 texel (30, 1, 1).
    auto* uniform = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::RGB, 8, 8, 1, 0};
    ASSERT_EQ(uniform->Set_Format(&header), 0);
    ASSERT_EQ(uniform->Allocate(0), 0);
    int pitch = 0;
    auto* pixels = static_cast<uint8_t*>(uniform->Lock(0, ZPX_LOCK_WRITE, &pitch));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            uint8_t* p = pixels + y * pitch + x * 4;
            // The bytes are in the order blue, green, red, alpha.
            p[0] = 7, p[1] = 3, p[2] = 250, p[3] = 255;
        }
    uniform->Unlock(0);
    zpx_tools::IMAGE_FORMAT_REQUEST request = {zpx_tools::kFormatDCTW, 8, 8, 1, 0, 0, 0};
    ZPX_IMAGE* twiddled = converter->Convert_Image(uniform, &request);
    ASSERT_NE(twiddled, nullptr);
    twiddled->Add_Ref();
    // Scaled and rounded, 250 * 31 / 255 is 30.4, so 30; 3 * 63 / 255 is 0.7, so 1; 7 * 31 / 255
    // is 0.85, so 1. Dropping the low bits instead would give 31, 0 and 0, so the colour tells the
    // two methods apart in each channel.
    EXPECT_EQ(Texel_At(twiddled, 0, 0), (30u << 11) | (1u << 5) | 1u);
    twiddled->Release();
    uniform->Release();
    converter->Release();
}

TEST(DcTwiddleTest, AVqSourceWithItsOwnMipmapLevelsKeepsThem)
{
    // A 16 x 16 'RGBA' image whose level 0 is black and whose smaller levels are white: with exactly the
    // levels the compression takes (16 down to 2 x 2) its own white levels reach the codebook; with one level
    // more it is converted, and the levels made from the black level 0 are black.
    auto* converter = Create<IMAGE_CONVERTER>(zpx_tools_id::IMGC);
    // 16, 8, 4 and 2 are the four levels the compression takes; the fifth, 1 x 1, is the one that
    // makes the count differ.
    for (int levels : {4, 5})
    {
        SCOPED_TRACE(levels);
        auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
        ZPX_IMAGE_HEADER header = {zpx_format::RGBA, 16, 16, levels, 0};
        ASSERT_EQ(image->Set_Format(&header), 0);
        ASSERT_EQ(image->Allocate(0), 0);
        for (int l = 0; l < levels; ++l)
        {
            int pitch = 0;
            auto* p = static_cast<uint8_t*>(image->Lock(l, ZPX_LOCK_WRITE, &pitch));
            for (int y = 0; y < std::max(16 >> l, 1); ++y)
                for (int x = 0; x < std::max(16 >> l, 1); ++x)
                    std::memset(p + y * pitch + x * 4, l == 0 ? 0 : 255, 3), p[y * pitch + x * 4 + 3] = 255;
            image->Unlock(l);
        }
        zpx_tools::IMAGE_FORMAT_REQUEST request = {zpx_tools::kFormatDCVQ, 16, 16, 0, 1, 0, 0};
        ZPX_IMAGE* vq = converter->Convert_Image(image, &request);
        ASSERT_NE(vq, nullptr);
        vq->Add_Ref();
        ZPX_IMAGE_CONVERSION* record = vq->Get_Conversion(zpx_format::DCVQ);
        ASSERT_NE(record, nullptr);
        const uint32_t type_word = static_cast<const uint32_t*>(record->Lock())[0];
        record->Unlock();
        EXPECT_EQ(type_word, 0x1101u) << "RGB565, small VQ with mipmaps";
        int pitch = 0;
        const auto* codebook = static_cast<const uint8_t*>(vq->Lock(0, ZPX_LOCK_READ, &pitch));
        ASSERT_NE(codebook, nullptr);
        bool white = false;
        // The small codebook searched here has 16 entries of four texels, 64 in all. A white texel
        // is 0xFFFF in RGB565 and can only come from the source's own smaller levels, since level
        // 0 is black.
        for (int t = 0; t < 16 * 4; ++t)
            white = white || zpx_le::Get_U16(codebook + t * 2) == 0xFFFF;
        vq->Unlock(0);
        EXPECT_EQ(white, levels == 4);
        vq->Release();
        image->Release();
    }
    converter->Release();
}

// The processors with their folder as the settings page gives it, "<folder>\": absolute (the folder browser's
// choice) and relative to the data root. The files land in the folder, and come back from it.
TEST(TextureFilesTest, AFolderEndingWithABackslashHoldsTheFilesWrittenAndReadBack)
{
    test::TempFolder folder;
    FOLDER_ROOT root(folder.Path());
    std::filesystem::create_directory(folder / "Out");
    PROGRESS_LOG* log = Make_Open_Log();
    auto* converter = Create<IMAGE_CONVERTER>(zpx_tools_id::IMGC);
    // The folder on disk is "Out" while the relative path says "out\", so the second round also
    // requires the folder to be found without regard to case, and no second folder to be made.
    for (const std::string& path : {std::string(folder.Path()) + "/Out\\", std::string("out\\")})
    {
        SCOPED_TRACE(path);
        ZPX_IMAGE* picture = Make_Picture(32, 32, ALPHA::Smooth, 3);
        ZPX_IMAGE* small = Make_Picture(16, 16, ALPHA::Opaque);
        zpx_tools::IMAGE_FORMAT_REQUEST request = {zpx_tools::kFormatDCTW, 16, 16, 1, 0, 0, 0};
        ZPX_IMAGE* twiddled = converter->Convert_Image(small, &request);
        ASSERT_NE(twiddled, nullptr);
        twiddled->Add_Ref();
        ZPX_TEXTURE_UNIT* wall = Make_Texture("maps\\wall.tga", picture);
        ZPX_TEXTURE_UNIT* floor = Make_Texture("floor.tga", twiddled);
        ZPX_SCENE* scene = Scene_With({wall, floor});
        // An earlier export left a read-only file: it is replaced.
        {
            std::ofstream old(folder / "Out/wall.tga");
            old << "old";
        }
        std::filesystem::permissions(folder / "Out/wall.tga", std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::replace);

        auto* exporter = Make_Processor<TEXTURE_EXPORT>(zpx_tools_id::TEXE, log);
        Set_Text(exporter, zpx_tools_field::Texture_Folder, path);
        Set_Int(exporter, zpx_tools_field::Export_Standard, 1);
        Set_Int(exporter, zpx_tools_field::Export_Tga_Levels, 1);
        EXPECT_EQ(exporter->Process(scene), scene);
        std::vector<std::string> written;
        // Only the top level is listed. If the backslash were taken as part of a file name, a file
        // such as "Out\wall.tga" would appear here beside the folder.
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            written.push_back(entry.path().filename().string());
        EXPECT_EQ(written, std::vector<std::string>{"Out"}) << "nothing beside the folder";
        EXPECT_EQ(Read_Bytes(folder / "Out/wall.tga").size(), 18u + 32u * 32u * 4u);
        EXPECT_EQ(Read_Bytes(folder / "Out/wall.mip2.tga").size(), 18u + 8u * 8u * 4u);
        std::vector<uint8_t> pvr = Read_Bytes(folder / "Out/floor.pvr");
        ASSERT_EQ(pvr.size(), 16u + 16u * 16u * 2u);
        EXPECT_EQ(zpx_le::Get_U32(pvr.data() + 8), 0x102u);

        // The engine's own files go there too, and the import finds the level files.
        Set_Int(exporter, zpx_tools_field::Export_Standard, 0);
        EXPECT_EQ(exporter->Process(scene), scene);
        EXPECT_TRUE(std::filesystem::exists(folder / "Out/wall.qst"));
        auto* importer = Make_Processor<IMPORT_TEXTURE>(zpx_tools_id::IMTX, log);
        Set_Text(importer, zpx_tools_field::Texture_Folder, path);
        Set_Int(importer, zpx_tools_field::Import_Mipmaps, 1);
        std::filesystem::remove(folder / "Out/wall.qst"); // so the import reads the level files
        EXPECT_EQ(importer->Process(scene), scene);
        ZPX_IMAGE* back = wall->Get_Image();
        // The import has to have put a new image in the texture. Comparing with the original
        // picture matters because a failed import leaves it in place, and its pixels would
        // trivially match.
        ASSERT_TRUE(back != nullptr && back != picture) << Log_Text(log);
        EXPECT_EQ(back->Get_Header()->Levels, 3);
        int pa = 0, pb = 0;
        // The smallest level is compared, since it can only come from "wall.mip2.tga" and so
        // proves that the level files were read.
        const auto* a = static_cast<const uint8_t*>(picture->Lock(2, ZPX_LOCK_READ, &pa));
        const auto* b = static_cast<const uint8_t*>(back->Lock(2, ZPX_LOCK_READ, &pb));
        ASSERT_TRUE(a != nullptr && b != nullptr);
        EXPECT_EQ(std::memcmp(a, b, 8 * 8 * 4), 0);
        picture->Unlock(2);
        back->Unlock(2);

        for (ZPX_REFERENCE* object : {static_cast<ZPX_REFERENCE*>(exporter), static_cast<ZPX_REFERENCE*>(importer),
                                      static_cast<ZPX_REFERENCE*>(scene), static_cast<ZPX_REFERENCE*>(wall),
                                      static_cast<ZPX_REFERENCE*>(floor), static_cast<ZPX_REFERENCE*>(twiddled),
                                      static_cast<ZPX_REFERENCE*>(small), static_cast<ZPX_REFERENCE*>(picture)})
            object->Release();
        // The folder is emptied so that the second path starts afresh and cannot pass on files
        // written by the first.
        for (const auto& entry : std::filesystem::directory_iterator(folder / "Out"))
            std::filesystem::remove(entry.path());
    }
    converter->Release();
    log->Release();
}

// zpxjob as a user runs it: the texture export into "out\" (as the page's folder browser leaves it) in
// standard picture formats, after the Dreamcast conversion for the ".pvr", then the import from that folder.
TEST(TextureFilesTest, ZpxjobExportsIntoAFolderEndingWithABackslashAndImportsBack)
{
    test::TempFolder folder;
    std::filesystem::create_directory(folder / "out");
    ZPX_IMAGE* images[2] = {Make_Picture(32, 32, ALPHA::Smooth, 6), Make_Picture(32, 32, ALPHA::Opaque, 6)};
    ZPX_TEXTURE_UNIT* textures[2] = {Make_Texture("wall.tga", images[0]), Make_Texture("floor.tga", images[1])};
    ZPX_SCENE* scene = Scene_With_Meshes({textures[0], textures[1]});
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    auto run = [&](const std::string& job)
    {
        // The job runs with the test folder as its current folder, so "out\", the input, the
        // outputs and the log are all relative to it. Paths are in single quotes, which keeps the
        // shell from splitting them.
        std::string line = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() + "/zpxjob' -q " + job +
                           " --log job.log in.qs3 2>/dev/null";
        int status = std::system(line.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << job << "\n" << folder.ReadFile("job.log");
    };
    // Two backslashes reach the shell inside double quotes, where they stand for one, so the
    // processor receives the folder as "out\".
    run("--proc TEXE --set \"path=out\\\\\" --set \"Standard picture format=1\" "
        "--set \"Save 1 TGA by mip in RGB(A)=1\" -o tga.qs3");
    // The PC target is switched off so that the images take a Dreamcast format, which the export
    // writes as ".pvr". Both processors run in one job, the export on the converter's result, and
    // this time the folder is absolute.
    run("--proc IMGC --set \"enable PC output format=0\" --set \"enable DC output format=1\" --proc TEXE --set "
        "\"path=" +
        folder.Path() + "/out\\\\\" --set \"Standard picture format=1\" -o dc.qs3");
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "out"))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    const std::vector<std::string> expected = {"floor.mip1.tga", "floor.mip2.tga", "floor.mip3.tga", "floor.mip4.tga",
                                               "floor.mip5.tga", "floor.pvr",      "floor.tga",      "wall.mip1.tga",
                                               "wall.mip2.tga",  "wall.mip3.tga",  "wall.mip4.tga",  "wall.mip5.tga",
                                               "wall.pvr",       "wall.tga"};
    EXPECT_EQ(written, expected);
    // A backslash in a name at this level would mean that the folder and the file had been joined
    // into a single file name.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();
    std::vector<uint8_t> pvr = Read_Bytes(folder / "out/wall.pvr");
    ASSERT_GE(pvr.size(), 16u);
    EXPECT_EQ(std::memcmp(pvr.data(), "PVRT", 4), 0);

    // The pictures edited before they come back: every pixel of level 0 and of level 1 painted over, so an import
    // that read nothing (and left the textures their old images) cannot pass for one that read the files.
    const uint32_t painted[2] = {0x80123456u, 0xff654321u};
    for (const char* title : {"wall", "floor"})
        for (int level = 0; level < 2; ++level)
        {
            const std::string path = folder / ("out/" + std::string(title) + (level > 0 ? ".mip1" : "") + ".tga");
            std::vector<uint8_t> bytes = Read_Bytes(path);
            ASSERT_EQ(bytes.size(), 18u + (32u >> level) * (32u >> level) * 4u) << path;
            // The loop starts behind the 18-byte header, so size and format stay as exported and
            // only the pixels change.
            for (size_t i = 18; i < bytes.size(); i += 4)
                zpx_le::Put_U32(bytes.data() + i, painted[level]);
            // The stream is a temporary that closes at the end of the statement, so the bytes are
            // on file before the next job reads them.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }

    // Back from the folder with its level files.
    run("--proc IMTX --set \"path=out\\\\\" --set \"includemip=1\" -o back.qs3");
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((folder / "back.qs3").c_str(), 0);
    ASSERT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN));
    loaded->Add_Ref();
    ZPX_GFX* gfx = static_cast<ZPX_SCENE*>(loaded)->Get_Gfx();
    ASSERT_EQ(gfx->Texture_Count(), 2);
    for (int i = 0; i < 2; ++i)
    {
        ZPX_IMAGE* image = gfx->Get_Texture(i)->Get_Image();
        ASSERT_NE(image, nullptr) << folder.ReadFile("job.log");
        EXPECT_EQ(image->Get_Header()->Format, zpx_format::RGBA);
        // The count of 6 includes the four smaller level files that were not painted, so the
        // import must have taken the whole chain and not only the edited files.
        EXPECT_EQ(image->Get_Header()->Levels, 6) << gfx->Get_Texture(i)->Get_Name();
        for (int level = 0; level < 2; ++level)
        {
            int pitch = 0;
            const auto* pixels = static_cast<const uint8_t*>(image->Lock(level, ZPX_LOCK_READ, &pitch));
            ASSERT_NE(pixels, nullptr);
            for (int y = 0; y < (32 >> level); ++y)
                for (int x = 0; x < (32 >> level); ++x)
                    ASSERT_EQ(zpx_le::Get_U32(pixels + y * pitch + x * 4), painted[level])
                        << gfx->Get_Texture(i)->Get_Name() << " level " << level << " at " << x << ", " << y;
            image->Unlock(level);
        }
    }
    loaded->Release();
    for (int i = 0; i < 2; ++i)
    {
        textures[i]->Release();
        images[i]->Release();
    }
    scene->Release();
}
} // namespace

namespace
{
// Drives the converter's page as a user would: default values, the limit edit that follows its
// switch, the rule tying the three targets together, and the transfer of the page's values into
// the fields on closing. The export page's text field is checked the same way.
TEST(TexturePagesTest, TheConverterPageKeepsItsRulesAndExchangesTheFields)
{
    auto* converter = Create<IMAGE_CONVERTER>(zpx_tools_id::IMGC);
    ASSERT_EQ(converter->Create_Dialog(nullptr), 0);
    platform::Dialog* page = converter->Get_Page()->Get_Dialog();
    ASSERT_NE(page, nullptr);
    // Control 1132 is the PC target, 1133 and 1134 the other two, 1116 the memory limit's switch
    // and 1103 its edit.
    EXPECT_EQ(page->IsButtonChecked(1132), 1);
    EXPECT_EQ(page->IsButtonChecked(1087), 1);
    EXPECT_EQ(page->GetItemText(1103), "4096");
    EXPECT_FALSE(page->IsItemEnabled(1103)) << "the limit is off";
    ASSERT_TRUE(page->Perform(platform::DialogAction::Check(1116, true)));
    EXPECT_TRUE(page->IsItemEnabled(1103));
    // Dreamcast and PS2 together bring the PC back.
    ASSERT_TRUE(page->Perform(platform::DialogAction::Check(1132, false)));
    ASSERT_TRUE(page->Perform(platform::DialogAction::Check(1133, true)));
    // With one other target chosen PC may stay off; it is the second one that switches it back on.
    EXPECT_EQ(page->IsButtonChecked(1132), 0);
    ASSERT_TRUE(page->Perform(platform::DialogAction::Check(1134, true)));
    EXPECT_EQ(page->IsButtonChecked(1132), 1);
    ASSERT_TRUE(page->SetItemText(1103, "128"));
    // Closing with 1 stores the page's values in the fields and removes the page, so the dialog
    // pointer taken above must not be used after this call.
    EXPECT_EQ(converter->Close_Dialog(1), 0);
    EXPECT_EQ(converter->Get_Page(), nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(converter->Get_Field_Value(zpx_tools_field::Converter_Limit)), 128);
    EXPECT_EQ(*static_cast<int32_t*>(converter->Get_Field_Value(zpx_tools_field::Converter_Limit_Flag)), 1);
    EXPECT_EQ(*static_cast<int32_t*>(converter->Get_Field_Value(zpx_tools_field::Converter_PS2)), 1);
    converter->Release();

    // The export page exchanges its folder as a heap string.
    auto* exporter = Create<TEXTURE_EXPORT>(zpx_tools_id::TEXE);
    ASSERT_EQ(exporter->Create_Dialog(nullptr), 0);
    ASSERT_TRUE(exporter->Get_Page()->Get_Dialog()->SetItemText(1012, "out/"));
    ASSERT_TRUE(exporter->Get_Page()->Get_Dialog()->Perform(platform::DialogAction::Check(1027, true)));
    EXPECT_EQ(exporter->Close_Dialog(1), 0);
    // The field's value is a pointer to a character pointer, hence the char** and the extra
    // dereference.
    EXPECT_STREQ(*static_cast<char**>(exporter->Get_Field_Value(zpx_tools_field::Texture_Folder)), "out/");
    EXPECT_EQ(*static_cast<int32_t*>(exporter->Get_Field_Value(zpx_tools_field::Export_Standard)), 1);
    exporter->Release();
}
} // namespace

namespace
{
// The "Path" buttons of the texture pages: the folder browser titled with the edit's folder, the chosen
// folder written back with a "\" at its end, a cancelled browser changing nothing.
TEST(TexturePagesTest, ThePathButtonsOpenTheFolderBrowser)
{
    test::TempFolder folder;
    // A folder inside a folder gives the browser something to list and to step into.
    std::filesystem::create_directories(std::filesystem::path(folder / "maps") / "stone");
    struct PATH_BUTTON_CASE
    {
        ZPX_ID Id;
        int Edit;
        int Button;
    };
    // The export and import pages each have their own edit and button numbers but must behave
    // alike, so one body runs for both.
    for (const PATH_BUTTON_CASE& row : {PATH_BUTTON_CASE{zpx_tools_id::TEXE, TEXTURE_PROCESSOR_PAGE::kExport_Path,
                                                         TEXTURE_PROCESSOR_PAGE::kExport_Browse},
                                        PATH_BUTTON_CASE{zpx_tools_id::IMTX, TEXTURE_PROCESSOR_PAGE::kImport_Path,
                                                         TEXTURE_PROCESSOR_PAGE::kImport_Browse}})
    {
        auto* processor = Create<SCENE_PROCESSOR>(row.Id);
        ASSERT_NE(processor, nullptr);
        ASSERT_EQ(processor->Create_Dialog(nullptr), 0);
        // The processor was created through its base type, while the page is reached through the
        // derived one, so the id decides which cast is correct.
        platform::Dialog* page = row.Id == zpx_tools_id::TEXE
                                     ? static_cast<TEXTURE_EXPORT*>(processor)->Get_Page()->Get_Dialog()
                                     : static_cast<IMPORT_TEXTURE*>(processor)->Get_Page()->Get_Dialog();
        ASSERT_NE(page, nullptr);
        // Collects the title seen at each of the three openings; the lambda below refers to it, so
        // it has to outlive the clicks.
        std::vector<std::string> titles;
        auto title = [&](platform::Dialog& browser)
        { titles.push_back(browser.GetItemText(zpx_tools::kFolder_Title)); };
        // Empty edit: "<system>"; Cancel changes nothing.
        page->SetItemText(row.Edit, "");
        // The script is queued before the button is clicked, because the browser runs inside that
        // click and takes its actions from the queue.
        platform::QueueDialogScript({platform::DialogAction::Inspect(title),
                                     platform::DialogAction::SetText(zpx_tools::kFolder_Name, folder / "maps"),
                                     platform::DialogAction::Click(platform::kIdCancel)});
        ASSERT_TRUE(page->Perform(platform::DialogAction::Click(row.Button)));
        EXPECT_EQ(page->GetItemText(row.Edit), "");
        // The folder typed lists its folders; a double click goes into one; OK takes it, with a "\" added.
        platform::QueueDialogScript(
            {platform::DialogAction::Inspect(title),
             platform::DialogAction::SetText(zpx_tools::kFolder_Name, folder / "maps"),
             platform::DialogAction::Inspect(
                 [](platform::Dialog& browser) {
                     EXPECT_EQ(browser.ListTexts(zpx_tools::kFolder_List), (std::vector<std::string>{"..", "stone"}));
                 }),
             platform::DialogAction::DoubleClick(zpx_tools::kFolder_List, 1),
             platform::DialogAction::Click(platform::kIdOk)});
        ASSERT_TRUE(page->Perform(platform::DialogAction::Click(row.Button)));
        // Row 0 of the list is ".." and row 1 is "stone", so the double click on row 1 enters that
        // folder. The expected text keeps the forward slashes of the path and ends with the added
        // backslash.
        const std::string stone = std::string(folder / "maps") + "/stone\\";
        EXPECT_EQ(page->GetItemText(row.Edit), stone);
        // An empty choice changes nothing either; the title shows the edit's folder.
        platform::QueueDialogScript({platform::DialogAction::Inspect(title),
                                     platform::DialogAction::SetText(zpx_tools::kFolder_Name, ""),
                                     platform::DialogAction::Click(platform::kIdOk)});
        ASSERT_TRUE(page->Perform(platform::DialogAction::Click(row.Button)));
        EXPECT_EQ(page->GetItemText(row.Edit), stone);
        // The second title still says "<system>" since the first opening was cancelled and the
        // edit was empty. The third shows the folder chosen in the second.
        EXPECT_EQ(titles, (std::vector<std::string>{"Current path : <system>", "Current path : <system>",
                                                    "Current path : " + stone}));
        EXPECT_EQ(processor->Close_Dialog(1), 0);
        processor->Release();
    }
    // Clears any scripts still queued, so that dialogs opened by later tests do not pick them up.
    platform::ClearDialogScripts();
}
} // namespace
