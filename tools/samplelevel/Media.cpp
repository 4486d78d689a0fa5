// The game's effect pictures ("Datas/Fx/*.qst", stored images the particle effects draw) and the pictures and
// sound of the sample level's intro movie (made into Datas/Movies/intro.qsm by geqsmenc in the build).
#include "LevelParts.h"
#include "SceneKit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace sample_level
{
namespace
{
/// How an effect draws its picture: over the view by the picture's alpha, or added to it (one-and-one), which
/// reads the colour alone.
enum class BlobDrawn
{
    kByAlpha,
    kAdded,
};

/// A round soft sprite: colour (r, g, b) whose alpha falls from the centre to the edge with the power. A sprite
/// that is added to the view has its colour weighted by that alpha as well, falling to black at the edge: with
/// one colour in every pixel and the round shape in alpha only, the effects drawn one-and-one (blood, sparks,
/// the hearth's flames) showed as flat squares of the full colour.
PICTURE Blob(int size, uint8_t r, uint8_t g, uint8_t b, double power, BlobDrawn drawn = BlobDrawn::kByAlpha)
{
    PICTURE picture;
    picture.Width = picture.Height = size;
    picture.Rgba.resize(size_t(size) * size_t(size) * 4);
    const double half = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const double dx = (x + 0.5 - half) / half, dy = (y + 0.5 - half) / half;
            const double d = std::min(1.0, std::sqrt(dx * dx + dy * dy));
            const double alpha = std::pow(1.0 - d, power);
            uint8_t* p = &picture.Rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
            const double weight = drawn == BlobDrawn::kAdded ? alpha : 1.0;
            p[0] = uint8_t(std::lround(b * weight)), p[1] = uint8_t(std::lround(g * weight)),
            p[2] = uint8_t(std::lround(r * weight)); // blue, green, red, alpha
            p[3] = uint8_t(std::lround(alpha * 255));
        }
    return picture;
}

/// A 24-bit uncompressed TGA of width x height pixels (blue, green, red; rows from the bottom).
std::string Tga(int width, int height, const std::vector<uint8_t>& bgr)
{
    std::string out(18, '\0');
    out[2] = 2; // uncompressed true colour
    out[12] = char(width & 0xff), out[13] = char(width >> 8);
    out[14] = char(height & 0xff), out[15] = char(height >> 8);
    out[16] = 24;
    out.append(reinterpret_cast<const char*>(bgr.data()), bgr.size());
    return out;
}

/// A 16-bit mono PCM wave at 22050 Hz.
std::string Wave16(const std::vector<int16_t>& samples)
{
    auto put = [](std::string& out, uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xff);
    };
    std::string out = "RIFF";
    put(out, uint32_t(36 + samples.size() * 2), 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, 22050, 4);
    put(out, 44100, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out += "data";
    put(out, uint32_t(samples.size() * 2), 4);
    for (int16_t s : samples)
        put(out, uint16_t(s), 2);
    return out;
}
} // namespace

void Make_Effects(const std::string& root)
{
    const std::string fx = root + "/Datas/Fx/";
    Save_Image(Blob(32, 255, 150, 40, 1.5, BlobDrawn::kAdded), fx + "fire_00.qst");
    Save_Image(Blob(32, 110, 110, 110, 1.0), fx + "smoke_00.qst");
    Save_Image(Blob(8, 255, 255, 255, 0.0), fx + "white.qst");
    Save_Image(Blob(8, 20, 20, 20, 0.5), fx + "mouche.qst");
    Save_Image(Blob(32, 120, 160, 60, 1.2), fx + "peste_bob.qst");
    Save_Image(Blob(16, 150, 10, 10, 0.8, BlobDrawn::kAdded), fx + "blood.qst");
    Save_Image(Blob(16, 200, 220, 255, 3.0), fx + "bulle.qst");
    Save_Image(Blob(8, 255, 230, 140, 2.0, BlobDrawn::kAdded), fx + "spark.qst");
    for (int i = 0; i < 4; ++i)
        Save_Image(Blob(16 << (i % 2), uint8_t(140 + 10 * i), uint8_t(120 + 8 * i), 90, 1.0 + 0.5 * i),
                   fx + "poussieres" + std::to_string(i) + ".qst");
}

namespace
{
/// A 256 x 256 page picture: the brick wall, darkened toward the edges and tinted (r, g, b in 0..1), with
/// a lit doorway in the middle when doorway is set.
PICTURE Page(double r, double g, double b, bool doorway)
{
    const PICTURE bricks = Brick_Wall();
    PICTURE picture;
    picture.Width = picture.Height = 256;
    picture.Rgba.resize(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const uint8_t* brick =
                &bricks.Rgba[(size_t(y % bricks.Height) * size_t(bricks.Width) + size_t(x % bricks.Width)) * 4];
            const double dx = (x - 127.5) / 128, dy = (y - 127.5) / 128;
            const double vignette = std::max(0.15, 1.0 - 0.8 * (dx * dx + dy * dy));
            const bool light = doorway && x >= 104 && x < 152 && y >= 40 && y < 150;
            uint8_t* p = &picture.Rgba[(size_t(y) * 256 + size_t(x)) * 4];
            const double tint[3] = {b, g, r};
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::min(255.0, light ? 230.0 * tint[c] + 25 : brick[c] * vignette * tint[c]));
            p[3] = 255;
        }
    return picture;
}
} // namespace

namespace
{
/// A menu page's picture: the tinted brick wall of Page in a band along the top, over a dark panel that
/// holds the page's texts. The menus colour their rows from grey (120) to white and their key names green
/// or red, each with a black shadow: only a dark, quiet ground keeps them readable, so the panel is nearly
/// black (tinted a little after the page) with a thin lit frame. panelTop is the panel's upper edge in
/// screen units (-1 bottom, 1 top): the page texts stand from the bottom line up to about 0.6.
PICTURE Menu_Page(double r, double g, double b, bool doorway, double panelTop)
{
    PICTURE picture = Page(r, g, b, false);
    const double tint[3] = {b, g, r}; // blue, green, red as stored
    // Picture row 0 is the bottom of the screen; column 0 its left.
    const int top = std::clamp(int(std::lround((panelTop + 1.0) * 128.0)), 2, 256);
    constexpr int left = 4, right = 251, bottom = 1;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            uint8_t* p = &picture.Rgba[(size_t(y) * 256 + size_t(x)) * 4];
            const bool inside = x >= left && x <= right && y >= bottom && y < top;
            const bool frame = inside && (x < left + 2 || x > right - 2 || y < bottom + 2 || y >= top - 2);
            const bool lit = doorway && !inside && x >= 104 && x < 152 && y >= top + 6 && y < 250;
            for (int c = 0; c < 3; ++c)
            {
                if (frame)
                    p[c] = uint8_t(std::lround(60.0 + 110.0 * tint[c]));
                else if (inside)
                    p[c] = uint8_t(std::lround(6.0 + 12.0 * tint[c] + (p[c] % 8) * 0.25));
                else if (lit)
                    p[c] = uint8_t(std::min(255.0, 230.0 * tint[c] + 25));
            }
        }
    return picture;
}
} // namespace

namespace
{
/// The letters of the game's name, 5 x 7 cells each, top row first.
struct NAME_LETTER
{
    char Letter;
    const char* Rows[7];
};
constexpr NAME_LETTER kNameLetters[] = {
    {'K', {"X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"}},
    {'E', {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"}},
    {'S', {".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."}},
    {'T', {"XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."}},
    {'R', {"XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"}},
    {'A', {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"}},
    {'N', {"X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"}},
};

/// Writes the game's name across a page picture, centred, its letters' middle at screen height y (-1 bottom,
/// 1 top): gold capitals of 4 x 4 texels a cell with a black shadow below and to the right, so that the
/// title and main pages show the game's name on their dark panel.
void Write_Game_Name(PICTURE& picture, double y)
{
    constexpr const char* kName = "KESTRANE";
    constexpr int cell = 4, width = 5 * cell, gap = cell, height = 7 * cell;
    const int count = int(std::strlen(kName));
    const int left = (picture.Width - (count * width + (count - 1) * gap)) / 2;
    const int top = int(std::lround((y + 1.0) * picture.Height / 2.0)) + height / 2; // row 0: the bottom
    for (int pass = 0; pass < 2; ++pass)                                             // the shadow, then the letters
        for (int i = 0; i < count; ++i)
        {
            const NAME_LETTER* letter = nullptr;
            for (const NAME_LETTER& candidate : kNameLetters)
                if (candidate.Letter == kName[i])
                    letter = &candidate;
            if (letter == nullptr)
                continue;
            for (int row = 0; row < 7; ++row)
                for (int column = 0; column < 5; ++column)
                {
                    if (letter->Rows[row][column] != 'X')
                        continue;
                    for (int dy = 0; dy < cell; ++dy)
                        for (int dx = 0; dx < cell; ++dx)
                        {
                            const int shift = pass == 0 ? 1 : 0;
                            const int x = left + i * (width + gap) + column * cell + dx + shift;
                            const int py = top - row * cell - dy - shift;
                            if (x < 0 || x >= picture.Width || py < 0 || py >= picture.Height)
                                continue;
                            uint8_t* p = &picture.Rgba[(size_t(py) * size_t(picture.Width) + size_t(x)) * 4];
                            // Blue, green, red as stored: a gold lighter at the top of each letter.
                            const double light = 1.0 - 0.25 * double(row * cell + dy) / double(height);
                            p[0] = pass == 0 ? 0 : uint8_t(std::lround(60 * light));
                            p[1] = pass == 0 ? 0 : uint8_t(std::lround(180 * light));
                            p[2] = pass == 0 ? 0 : uint8_t(std::lround(235 * light));
                        }
                }
        }
}
} // namespace

namespace
{
/// The launch dialog's band, the picture above its video options (350 x 164 dialog units, 525 x 266 pixels on
/// screen): 512 x 256 texels of a dark panel, lighter towards its top, in a lit frame, with the game's name
/// in gold across its middle.
PICTURE Config_Panel_Band()
{
    PICTURE picture;
    picture.Width = 512;
    picture.Height = 256;
    picture.Rgba.resize(size_t(picture.Width) * size_t(picture.Height) * 4);
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
        {
            uint8_t* p = &picture.Rgba[(size_t(y) * size_t(picture.Width) + size_t(x)) * 4];
            const bool frame = x < 6 || x >= picture.Width - 6 || y < 6 || y >= picture.Height - 6;
            const double shade = 0.5 + 0.5 * double(y) / double(picture.Height - 1); // row 0: the bottom
            // Blue, green, red as stored.
            p[0] = frame ? 70 : uint8_t(std::lround(12 + 14 * shade));
            p[1] = frame ? 110 : uint8_t(std::lround(14 + 18 * shade));
            p[2] = frame ? 150 : uint8_t(std::lround(22 + 40 * shade));
            p[3] = 255;
        }
    Write_Game_Name(picture, 0.0);
    return picture;
}
} // namespace

void Make_Menus(const std::string& root)
{
    Save_Image(Config_Panel_Band(), root + "/Datas/Prefs/ConfigPanel.qst");
    const std::string menu = root + "/Datas/Menu/";
    // The title page's and the main page's dark panels carry the game's name: in the middle of the title
    // page (its prompt stands near the bottom), above the main page's rows.
    PICTURE title = Menu_Page(0.6, 0.6, 0.7, false, 0.66);
    Write_Game_Name(title, 0.1);
    Save_Image(title, menu + "Demarage_01.qst");
    PICTURE main_page = Menu_Page(1.0, 0.85, 0.6, true, 0.66);
    Write_Game_Name(main_page, 0.2);
    Save_Image(main_page, menu + "Demarage_02.qst");
    Save_Image(Menu_Page(0.6, 0.9, 0.6, false, 0.66), menu + "Options.qst");
    Save_Image(Menu_Page(1.0, 0.7, 0.5, true, 0.66), menu + "New_game.qst");
    Save_Image(Menu_Page(0.7, 0.7, 1.0, false, 0.66), menu + "Load.qst");
    // The credits scroll over the whole screen.
    Save_Image(Menu_Page(0.8, 0.8, 0.8, false, 1.0), menu + "credits.qst");
    Save_Image(Page(0.9, 0.8, 0.6, true), root + "/Datas/Loadings/fond_SampleLevel.qst");
    // The cellar's loading picture, in the colder tint of its stone.
    Save_Image(Page(0.6, 0.7, 0.9, true), root + "/Datas/Loadings/fond_SampleCellar.qst");
}

void Make_Intro(const std::string& folder)
{
    // Twelve 512 x 512 pictures: a brick wall in the dark, a doorway whose light widens as the door swings.
    // The bricks are drawn soft (a third of their contrast): each coded picture must fit the cinematic
    // player's ring of 256 KiB, which sharp bricks over the whole picture overflow.
    const int size = 512, frames = 12;
    PICTURE bricks = Brick_Wall();
    {
        double mean[3] = {0, 0, 0};
        const size_t pixels = size_t(bricks.Width) * size_t(bricks.Height);
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < 3; ++c)
                mean[c] += bricks.Rgba[i * 4 + size_t(c)];
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < 3; ++c)
            {
                uint8_t& v = bricks.Rgba[i * 4 + size_t(c)];
                v = uint8_t(std::lround(mean[c] / double(pixels) * (2.0 / 3.0) + v / 3.0));
            }
    }
    for (int f = 0; f < frames; ++f)
    {
        std::vector<uint8_t> bgr(size_t(size) * size_t(size) * 3);
        const double open = double(f) / (frames - 1);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const uint8_t* brick =
                    &bricks.Rgba[(size_t(y % bricks.Height) * size_t(bricks.Width) + size_t(x % bricks.Width)) * 4];
                const bool doorway = x >= 196 && x < 316 && y >= 40 && y < 330;
                const bool lit = doorway && x < 196 + int(120 * open);
                const double shade = doorway ? (lit ? 1.0 : 0.05) : 0.25 + 0.15 * open;
                uint8_t* p = &bgr[(size_t(y) * size_t(size) + size_t(x)) * 3];
                for (int c = 0; c < 3; ++c)
                {
                    const double light = lit ? (c == 0 ? 120 : c == 1 ? 200 : 255) : brick[c] * shade;
                    p[c] = uint8_t(std::min(255.0, light));
                }
            }
        char name[32];
        std::snprintf(name, sizeof name, "intro%02d.tga", f);
        Write_File(folder + "/" + name, Tga(size, size, bgr));
    }
    // Its sound: a low drone and the door's creak rising to a thud at the end (2.4 s).
    std::vector<int16_t> samples(22050 * 12 / 5);
    double phase = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double t = double(i) / 22050;
        phase += 2 * 3.14159265358979 * (150 + 60 * t) / 22050;
        const double creak = std::fmod(phase, 6.2831853) < 0.7 ? 0.25 : -0.05;
        const double thud = t > 2.1 ? std::sin(2 * 3.14159265358979 * 55 * (t - 2.1)) * std::exp(-(t - 2.1) * 12) : 0;
        const double drone = 0.2 * std::sin(2 * 3.14159265358979 * 73.4 * t);
        samples[i] = int16_t(std::lround((creak * std::min(1.0, t) + thud + drone) * 14000));
    }
    Write_File(folder + "/intro.wav", Wave16(samples));
}
} // namespace sample_level
