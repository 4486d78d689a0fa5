// zpx_make_font: renders a TrueType font through FreeType into the game's bitmap font: a picture of every
// character (a stored image, ".qst") and the font file that names it and lists each character's rectangle.
//
//     zpx_make_font FONT.ttf PIXELS FONT_FILE IMAGE_FILE IMAGE_DATA_PATH [ZOOM]
//
// Characters are the codes 32 to 255 of Windows-1252 (the game draws one byte a character), white with
// their coverage as alpha, on a 512 x 512 picture. IMAGE_DATA_PATH is the picture's data path as the font
// file names it (e.g. "Datas\Fonts\DejaVu\menu.qst"); ZOOM the font's zoom factor (1 when not given: the
// game's screen texts take it as is; the texts the game builds in a scene multiply their size by it). Exit code: 0, 1
// for a wrong command line, 2 when the font cannot be rendered or a file cannot be written.
#include "SceneKit.h"
#include "platform/filerecord.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/readfile.h"

#include <exception>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace sample_level;

namespace
{
/// The Unicode character of a Windows-1252 code (0 for the five codes it leaves unused).
uint32_t Unicode_Of(int code)
{
    static const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    return code >= 0x80 && code < 0xA0 ? kHigh[code - 0x80] : uint32_t(code);
}

/// The largest font file read (the game's fonts are a few hundred kilobytes).
constexpr size_t kMaxFontBytes = size_t(64) << 20;

int Fail(const char* what)
{
    std::fprintf(stderr, "zpx_make_font: %s\n", what);
    return 2;
}
} // namespace

static int RunProgram(int argc, char** argv)
{
    Set_Program("zpx_make_font");
    if (argc != 6 && argc != 7)
    {
        std::fprintf(stderr, "usage: zpx_make_font FONT.ttf PIXELS FONT_FILE IMAGE_FILE IMAGE_DATA_PATH [ZOOM]\n");
        return 1;
    }
    const std::string zoom = argc == 7 ? argv[6] : "1";
    if (!(std::atof(zoom.c_str()) > 0.0) || zoom.find_first_not_of("0123456789.") != std::string::npos)
        return Fail("the zoom must be a positive number");
    // Read as atoi reads it, but a number past the int limits stops there instead of overflowing.
    const int pixels = int(std::clamp<long long>(std::strtoll(argv[2], nullptr, 10), INT_MIN, INT_MAX));
    if (pixels < 6 || pixels > 64)
        return Fail("the size must lie between 6 and 64 pixels");
    // The outputs replace their files: never the font they are made from, nor each other.
    // Each output is its own name as given ("F4.FNT" beside f4.fnt is a file of its own), the font as it is read.
    constexpr platform::NamedFileUse kFont_Read = platform::NamedFileUse::Read;
    constexpr platform::NamedFileUse kFont_Write = platform::NamedFileUse::Write;
    if (platform::SameFileOrPath(argv[3], argv[1], kFont_Write, kFont_Read) ||
        platform::SameFileOrPath(argv[4], argv[1], kFont_Write, kFont_Read) ||
        platform::SameFileOrPath(argv[3], argv[4], kFont_Write, kFont_Write))
    {
        std::fprintf(stderr, "zpx_make_font: the font, the font file and the image file must be three files\n");
        return 1;
    }
    // The picture's data path is written as a line of the font file and read by the game inside its data
    // root: a line break would add lines of its own, ".." or a root would lead out.
    if (argv[5][0] == '\0' || !platform::IsSafeDataPath(argv[5]))
    {
        std::fprintf(stderr,
                     "zpx_make_font: the image data path \"%s\" must be a relative path inside the data "
                     "folder, on one line\n",
                     argv[5]);
        return 1;
    }
    // What is read from here on is never written over (the run's record, kept where files are opened).
    platform::StartFileRecord();
    // The font is read whole, and only from a regular file: FreeType opening a FIFO would wait for a writer.
    std::vector<uint8_t> font;
    // Found as the outputs are ('\' a separator, letter case ignored): ".\font.ttf" was no file.
    const platform::ReadFileResult read =
        platform::ReadRegularFile(platform::ResolveNamedFile(argv[1]), kMaxFontBytes, font);
    if (read != platform::ReadFileResult::Ok)
        return Fail(
            (std::string("the font ") + argv[1] + " " + platform::DescribeReadFileResult(read, kMaxFontBytes)).c_str());
    // Both outputs are checked, and their folders made, before anything is written.
    for (const char* output : {argv[3], argv[4]})
    {
        std::error_code error;
        const std::string real = platform::ResolveNamedFile(output, kFont_Write);
        if (std::filesystem::is_directory(real, error))
            return Fail((std::string(output) + " is a folder, not a file").c_str());
        Make_Folders_For(output);
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return Fail("FreeType does not start");
    if (FT_New_Memory_Face(library, font.data(), FT_Long(font.size()), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0)
    {
        FT_Done_FreeType(library);
        return Fail("the font cannot be opened at that size");
    }

    const int width = 512, height = 512;
    PICTURE picture;
    picture.Width = width;
    picture.Height = height;
    picture.Rgba.assign(size_t(width) * size_t(height) * 4, 0);
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int line = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6) + 1;
    std::string text = std::string("[IMAGE] ") + argv[5] + "\r\n[IMAGE_WIDTH] " + std::to_string(width) +
                       "\r\n[IMAGE_HEIGHT] " + std::to_string(height) + "\r\n[ZOOM_FACTOR] " + zoom +
                       "\r\n[SPACE_BETWEEN_CHAR] 0\r\n[CHARSET] ANSI_CHARSET\r\n";
    std::string chars;
    int count = 0, pen_x = 1, pen_y = 1;
    for (int code = 32; code < 256; ++code)
    {
        const uint32_t unicode = Unicode_Of(code);
        if (unicode == 0 || code == 0x7F)
            continue;
        if (FT_Load_Char(face, unicode, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot glyph = face->glyph;
        const int advance = int(glyph->advance.x >> 6);
        const int cell = std::max(advance, glyph->bitmap_left + int(glyph->bitmap.width)) + 1;
        if (pen_x + cell >= width)
        {
            pen_x = 1;
            pen_y += line + 1;
        }
        if (pen_y + line >= height)
        {
            FT_Done_Face(face);
            FT_Done_FreeType(library);
            return Fail("the characters do not fit the picture: choose a smaller size");
        }
        // The picture's rows are stored from the bottom; the font file counts them from the top.
        for (unsigned row = 0; row < glyph->bitmap.rows; ++row)
            for (unsigned column = 0; column < glyph->bitmap.width; ++column)
            {
                const int x = pen_x + glyph->bitmap_left + int(column);
                const int y = pen_y + ascender - glyph->bitmap_top + int(row);
                if (x < 0 || x >= width || y < 0 || y >= height)
                    continue;
                uint8_t* p = &picture.Rgba[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = glyph->bitmap.buffer[row * unsigned(glyph->bitmap.pitch) + column];
            }
        chars += "[CHAR] " + std::to_string(code) + " " + std::to_string(pen_x) + " " + std::to_string(pen_y) + " " +
                 std::to_string(pen_x + std::max(advance, 1)) + " " + std::to_string(pen_y + line) + "\r\n";
        ++count;
        pen_x += cell + 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    text += "[NB_CHAR] " + std::to_string(count) + "\r\n" + chars;

    Save_Image(picture, argv[4]);
    Write_File(argv[3], text);
    Kernel()->Release();
    return 0;
}

// The last guard: anything thrown out of the program (memory run out, a library's exception) is said on the error
// stream and ends it with an exit code, never with an abort.
int main(int argc, char** argv)
{
    try
    {
        return RunProgram(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zpx_make_font: ended by an unexpected error: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "zpx_make_font: ended by an unexpected error\n");
    }
    // The temporary files of a replacement under way are removed, as an interrupt removes them.
    platform::RemoveTemporaries();
    return 1;
}
