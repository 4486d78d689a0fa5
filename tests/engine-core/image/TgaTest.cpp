// TGA pictures read through ZPX_IMAGE::Load_File: the kinds read, the row order, and malformed files.
#include "engine-core/scene/SceneFixture.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <string>

using namespace scene_test;

namespace
{
// Describes one TGA header, and is the start of the path each picture takes: Header turns it into
// bytes, Tga_Bytes adds the pixel data, Load writes the result to a file and reads it back, and
// Level0 copies out the stored pixels. The tests fill it by position, so {10, 3, 2, 24, 0, ""} is
// type 10, 3 wide, 2 high, 24 bits, descriptor 0 and no id. Reordering the fields would change
// those calls without a compile error.
struct Tga_Spec
{
    uint8_t Type = 2;
    int Width = 2;
    int Height = 2;
    uint8_t Depth = 24;
    uint8_t Descriptor = 0;
    std::string Id;
};

// Starts from 18 zero bytes, so the colour map and origin fields stay zero unless a test patches
// them. Width and height go low byte first: 20000 is 0x4E20 and becomes 0x20, 0x4E. The id length
// has a single byte, so an id must not exceed 255 characters.
std::string Header(const Tga_Spec& s)
{
    std::string h(18, '\0');
    h[0] = char(s.Id.size());
    h[2] = char(s.Type);
    h[12] = char(s.Width & 255), h[13] = char(s.Width >> 8);
    h[14] = char(s.Height & 255), h[15] = char(s.Height >> 8);
    h[16] = char(s.Depth);
    h[17] = char(s.Descriptor);
    return h + s.Id;
}

// Takes ints so that values above 127, such as 0x83, can be written in braces without a narrowing
// error where char is signed. Zero bytes are kept, since the string carries its own length.
std::string Tga_Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

// Loads a picture from bytes through a file in a data root of its own.
class TgaFiles : public ::testing::Test
{
protected:
    void SetUp() override { platform::SetDataRoot(m_Folder.Path()); }
    // Runs before m_Folder is destroyed, so the data root stops naming the folder while it still
    // exists.
    void TearDown() override { platform::SetDataRoot(""); }

    // Returns the code of Load_File: 0 for a picture that was read, 5 for malformed content. With
    // out given, the caller gets the image and must release it even when the load failed; without
    // it, the image is released here. Successive calls overwrite the same file.
    int Load(const std::string& bytes, ZPX_IMAGE** out = nullptr)
    {
        m_Folder.WriteFile("Datas/Pic.tga", bytes);
        auto* image = Make<ZPX_IMAGE>(zpx_id::IMAG);
        int result = image->Load_File("datas\\PIC.TGA"); // data paths: any case, backslashes
        if (out != nullptr)
            *out = image;
        else
            image->Release();
        return result;
    }

    // Copies Get_Data_Size() bytes from the start of level 0 and ignores the pitch, so the
    // comparison covers the size of the stored data as well as its values.
    std::vector<uint8_t> Level0(ZPX_IMAGE* image)
    {
        int pitch = 0;
        auto* p = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch));
        return std::vector<uint8_t>(p, p + image->Get_Data_Size());
    }

    // googletest builds a new fixture for each test, so files left by one test are not seen by the
    // next.
    test::TempFolder m_Folder;
};
} // namespace

TEST_F(TgaFiles, UncompressedPicturesOfEachDepth)
{
    ZPX_IMAGE* image = nullptr;
    // 24 bits, bottom-left origin: stored as is, alpha 255.
    ASSERT_EQ(Load(Header({2, 2, 2, 24, 0, "id!"}) + Tga_Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), &image), 0);
    EXPECT_EQ(image->Get_Header()->Format, zpx_format::RGB);
    EXPECT_EQ(image->Get_Header()->Width, 2);
    // The three id bytes are skipped, and each 3-byte pixel grows to 4: 1, 2, 3 becomes 1, 2, 3,
    // 255. The format is still reported as RGB.
    EXPECT_EQ(Level0(image), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
    image->Release();
    // 32 bits, top-left origin (descriptor 0x28): rows are turned to bottom first.
    ASSERT_EQ(Load(Header({2, 1, 2, 32, 0x28, ""}) + Tga_Bytes({1, 2, 3, 4, 5, 6, 7, 8}), &image), 0);
    EXPECT_EQ(image->Get_Header()->Format, zpx_format::RGBA);
    // The picture is 1 wide and 2 high, so each row is one pixel. The file's first row, 1 to 4, is
    // the top one and ends up last.
    EXPECT_EQ(Level0(image), (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
    image->Release();
    // 16 bits without attribute bits: opaque '1555'; with one attribute bit: the bit is kept.
    ASSERT_EQ(Load(Header({2, 2, 1, 16, 0, ""}) + Tga_Bytes({0x1f, 0x00, 0xe0, 0x03}), &image), 0);
    EXPECT_EQ(image->Get_Header()->Format, zpx_format::A1555);
    // Pixels are little-endian 16-bit words: 0x001f becomes 0x801f and 0x03e0 becomes 0x83e0, as
    // the top bit is set to make them opaque.
    EXPECT_EQ(Level0(image), (std::vector<uint8_t>{0x1f, 0x80, 0xe0, 0x83}));
    image->Release();
    ASSERT_EQ(Load(Header({2, 2, 1, 16, 1, ""}) + Tga_Bytes({0x1f, 0x00, 0xe0, 0x83}), &image), 0);
    // With descriptor 1 the top bit is taken as alpha, so 0x001f stays transparent and 0x83e0
    // stays opaque.
    EXPECT_EQ(Level0(image), (std::vector<uint8_t>{0x1f, 0x00, 0xe0, 0x83}));
    EXPECT_EQ(image->Get_Alpha_Type(), ZPX_ALPHA_BINARY);
    image->Release();
    // Right-to-left pixels (descriptor 0x10) are mirrored.
    ASSERT_EQ(Load(Header({2, 2, 1, 24, 0x10, ""}) + Tga_Bytes({1, 1, 1, 2, 2, 2}), &image), 0);
    EXPECT_EQ(Level0(image), (std::vector<uint8_t>{2, 2, 2, 255, 1, 1, 1, 255}));
    image->Release();
}

TEST_F(TgaFiles, RunLengthPacketsMayCrossRows)
{
    ZPX_IMAGE* image = nullptr;
    // 3x2: a run of 4 (crossing into the second row), then a raw packet of 2.
    std::string body = Tga_Bytes({0x83, 9, 8, 7, 0x01, 1, 2, 3, 4, 5, 6});
    ASSERT_EQ(Load(Header({10, 3, 2, 24, 0, ""}) + body, &image), 0);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), {9, 8, 7, 255});
    expected.insert(expected.end(), {1, 2, 3, 255, 4, 5, 6, 255});
    EXPECT_EQ(Level0(image), expected);
    image->Release();
}

TEST_F(TgaFiles, MalformedFilesAreRefusedAndLeaveTheImageAsItWas)
{
    // 36 bytes: 18 of header, 2 of id and 2 x 2 x 4 of pixels. The loop below cuts it at 0 to 35
    // bytes, hence inside the header, the id and the pixels.
    std::string good = Header({2, 2, 2, 32, 0, "xy"}) + std::string(16, '\x40');
    ASSERT_EQ(Load(good), 0);
    // Every truncation of a valid file is refused.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(Load(good.substr(0, n)), 5) << "prefix of " << n << " bytes";
    // One raw packet of 4 pixels, 31 bytes in all. Its cuts start at 18, just after the header,
    // because the loop above already covers shorter headers.
    std::string rle = Header({10, 4, 1, 24, 0, ""}) + Tga_Bytes({0x03, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3});
    ASSERT_EQ(Load(rle), 0);
    for (size_t n = 18; n < rle.size(); ++n)
        EXPECT_EQ(Load(rle.substr(0, n)), 5) << "run-length prefix of " << n << " bytes";
    struct Bad
    {
        const char* What;
        std::string Bytes;
    } cases[] = {
        {"colour-mapped", Header({1, 2, 2, 8, 0, ""}) + std::string(4, '\0')},
        {"grey", Header({3, 2, 2, 8, 0, ""}) + std::string(4, '\0')},
        {"depth 8 true colour", Header({2, 2, 2, 8, 0, ""}) + std::string(4, '\0')},
        {"zero width", Header({2, 0, 2, 24, 0, ""})},
        {"too wide", Header({2, 20000, 1, 24, 0, ""}) + std::string(60000, '\0')},
        // 16384 x 8193 at 4 bytes a pixel, one row above the image storage budget, in full run-length packets
        // (128 pixels each): refused before the picture is allocated.
        {"larger than the image storage budget",
         []
         {
             std::string packets;
             // 16384 x 8193 / 128 gives 1048704 packets of 5 bytes, about 5 MB, which is a
             // complete body; the refusal therefore can't come from missing data. At 8192 rows the
             // pixels would take 16384 x 8192 x 4 = 536870912 bytes. The explicit length 5 is
             // needed because the literal holds zero bytes.
             for (size_t i = 0; i < size_t(16384) * 8193 / 128; ++i)
                 packets.append("\xff\0\0\0\0", 5);
             return Header({10, 16384, 8193, 32, 0, ""}) + packets;
         }()},
        {"run past the last pixel", Header({10, 2, 1, 24, 0, ""}) + Tga_Bytes({0x85, 1, 2, 3})},
        {"raw packet past the last pixel", Header({10, 1, 1, 24, 0, ""}) + Tga_Bytes({0x01, 1, 2, 3, 4, 5, 6})},
        {"colour map larger than the file",
         []
         {
             std::string h = Header({2, 1, 1, 24, 0, ""});
             // Declares a colour map of 0xffff entries of 24 bits, 196605 bytes, in a file of 21
             // bytes. Skipping the map by its declared size would lead far past the end.
             h[1] = 1, h[5] = char(0xff), h[6] = char(0xff), h[7] = 24;
             return h + Tga_Bytes({1, 2, 3});
         }()},
    };
    for (const Bad& bad : cases)
    {
        ZPX_IMAGE* image = nullptr;
        EXPECT_EQ(Load(bad.Bytes, &image), 5) << bad.What;
        // A refused picture must not leave storage or a partly decoded level in a fresh image.
        EXPECT_EQ(image->Get_Data_Size(), 0u) << bad.What;
        image->Release();
    }
    // A failed load keeps the image it had.
    ZPX_IMAGE* image = nullptr;
    ASSERT_EQ(Load(good, &image), 0);
    // Twenty bytes are the header and the id with no pixels, so the header can be parsed before
    // the load fails. The image must still show the old format and its 16 bytes afterwards.
    m_Folder.WriteFile("Datas/Pic.tga", good.substr(0, 20));
    EXPECT_EQ(image->Load_File("Datas/Pic.tga"), 5);
    EXPECT_EQ(image->Get_Header()->Format, zpx_format::RGBA);
    EXPECT_EQ(image->Get_Data_Size(), 16u);
    EXPECT_EQ(image->Load_File("Datas/None.tga"), 4);
    // A path that climbs out of the data root gives the same code as a file that doesn't exist.
    EXPECT_EQ(image->Load_File("../outside.tga"), 4);
    image->Release();
}

TEST_F(TgaFiles, TextureUnitsLoadTheirImage)
{
    m_Folder.WriteFile("Datas/wall.tga", Header({2, 1, 1, 24, 0, ""}) + Tga_Bytes({1, 2, 3}));
    auto* unit = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "Datas/wall.tga");
    EXPECT_FLOAT_EQ(unit->Get_Mipmap_Coefficient(), -4294967296.0f);
    EXPECT_EQ(unit->Get_Address_U(), 1);
    // No path is passed here: the unit finds the file through the name it was made with, and the
    // width of 1 checked below shows that this picture arrived.
    EXPECT_EQ(unit->Load_Image(0), 0);
    ASSERT_NE(unit->Get_Image(), nullptr);
    EXPECT_EQ(unit->Get_Image()->Get_Header()->Width, 1);
    EXPECT_EQ(unit->Load("Datas/missing.tga"), 4);
    EXPECT_NE(unit->Get_Image(), nullptr); // a failed load keeps the image
    unit->Set_Image(nullptr);
    EXPECT_EQ(unit->Get_Image(), nullptr);
    unit->Release();
}
