// The menus' key pages after a setting is changed, as a player sees them: a scripted run of the game program
// rebinds the jump (Left Alt) to J on the keyboard page and switches the pad on or off on the pad page. Each
// changed text must look as the same text does when the page is opened afresh: its drop shadow changed with it,
// with no shadow of the old text ("Left Alt" under "J", "Off" under "On") left on the page.
#include "common/PngTestSupport.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
using game_run_test::Area;
using game_run_test::GameRun;
using game_run_test::Join;
using png_test::Picture;

class SampleLevelKeyPages : public game_run_test::PicturedRunTest
{
};

/// The pixels of an area that differ between two pictures by more than a faint change in some channel.
size_t KeyPages_Differing(const Picture& a, const Picture& b, const Area& area)
{
    const std::vector<const uint8_t*> pa = game_run_test::Pixels(a, area), pb = game_run_test::Pixels(b, area);
    size_t count = 0;
    for (size_t i = 0; i < pa.size() && i < pb.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(pa[i][c]) - int(pb[i][c])) > 30)
            {
                ++count;
                break;
            }
    return count;
}

/// The black pixels of an area: the texts' drop shadows (the page's panel behind them is dark, not black).
size_t KeyPages_Black(const Picture& picture, const Area& area)
{
    return game_run_test::CountPixels(picture, area,
                                      [](const uint8_t* p) { return p[0] <= 8 && p[1] <= 8 && p[2] <= 8; });
}
/// The pixels of the whole picture in the gold of the main page's title (the key pages' texts are white, grey
/// and green).
size_t KeyPages_Gold(const Picture& picture)
{
    size_t count = 0;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
        if (picture.rgba[i] > 150 && picture.rgba[i + 1] > 90 && picture.rgba[i + 2] < 90)
            ++count;
    return count;
}
/// The black pixels of an area left and right of the text shown in it (its coloured or white letters): the
/// shadow of a longer text that is no longer there. A text's own shadow lies under its letters, one pixel
/// lower.
size_t KeyPages_ShadowBeyondText(const Picture& picture, const Area& area)
{
    const int x0 = std::clamp(int((area.left + 1) / 2 * picture.width), 0, picture.width);
    const int x1 = std::clamp(int((area.right + 1) / 2 * picture.width), 0, picture.width);
    const int y0 = std::clamp(int((1 - area.top) / 2 * picture.height), 0, picture.height);
    const int y1 = std::clamp(int((1 - area.bottom) / 2 * picture.height), 0, picture.height);
    auto at = [&](int x, int y) { return &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4]; };
    int first = x1, last = x0 - 1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (const uint8_t* p = at(x, y); std::max({p[0], p[1], p[2]}) >= 90)
                first = std::min(first, x), last = std::max(last, x);
    size_t count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (const uint8_t* p = at(x, y); (x < first - 3 || x > last + 3) && p[0] <= 8 && p[1] <= 8 && p[2] <= 8)
                ++count;
    return count;
}
/// The black pixels of an area that are no text's shadow: a shadow pixel lies a few pixels under a pixel of its
/// text's letters (coloured or white), so a black pixel with no letter just above it is the shadow of a text
/// that is not shown (the hidden "Off" under "On").
size_t KeyPages_StrayShadow(const Picture& picture, const Area& area)
{
    const int x0 = std::clamp(int((area.left + 1) / 2 * picture.width), 1, picture.width - 1);
    const int x1 = std::clamp(int((area.right + 1) / 2 * picture.width), 1, picture.width - 1);
    const int y0 = std::clamp(int((1 - area.top) / 2 * picture.height), 0, picture.height);
    const int y1 = std::clamp(int((1 - area.bottom) / 2 * picture.height), 0, picture.height);
    auto at = [&](int x, int y) { return &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4]; };
    auto black = [](const uint8_t* p) { return p[0] <= 8 && p[1] <= 8 && p[2] <= 8; };
    auto letter = [](const uint8_t* p) { return std::max({p[0], p[1], p[2]}) >= 60; };
    size_t count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            if (!black(at(x, y)))
                continue;
            bool under = false;
            for (int above = std::max(0, y - 5); above < y && !under; ++above)
                under = letter(at(x - 1, above)) || letter(at(x, above)) || letter(at(x + 1, above));
            count += under ? 0 : 1;
        }
    return count;
}
} // namespace

TEST_F(SampleLevelKeyPages, AChangedKeyOrPadSettingLeavesNoShadowOfTheOldText)
{
    // The language page (English), the main page, Options, its keyboard page: the jump's row (the first) is
    // chosen; Enter waits for a key, J binds it. Back to Options and into the keyboard page again: the page
    // made afresh with J. Then the pad page: up to its last row, the pad's switch, Enter turns it over; back
    // and into the pad page again.
    const std::string input = "10 ENTER click\n"
                              "30 DOWN click\n34 DOWN click\n38 ENTER click\n"
                              "50 ENTER click\n"
                              "62 ENTER click\n"
                              "72 36 click\n"
                              "84 ESCAPE click\n"
                              "96 ENTER click\n"
                              "110 ESCAPE click\n"
                              "120 DOWN click\n124 ENTER click\n"
                              "138 UP click\n142 ENTER click\n"
                              "154 ESCAPE click\n"
                              "164 ENTER click\n";
    const GameRun run = game_run_test::PlayScripted(SAMPLE_LEVEL_DATA, m_Folder, input,
                                                    Join({{"-menu", "-step", "33", "-frames", "180"},
                                                          ShotSwitch(20, "main"),
                                                          ShotSwitch(45, "options"),
                                                          ShotSwitch(58, "before"),
                                                          ShotSwitch(68, "waiting"),
                                                          ShotSwitch(80, "bound"),
                                                          ShotSwitch(106, "reopened"),
                                                          ShotSwitch(134, "pad"),
                                                          ShotSwitch(150, "toggled"),
                                                          ShotSwitch(174, "padagain")}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Picture main = Shot("main"), options = Shot("options"), before = Shot("before"), waiting = Shot("waiting"),
                  bound = Shot("bound"), reopened = Shot("reopened"), pad = Shot("pad"), toggled = Shot("toggled"),
                  padAgain = Shot("padagain");
    for (const Picture* picture : {&main, &options, &before, &waiting, &bound, &reopened, &pad, &toggled, &padAgain})
        ASSERT_FALSE(picture->rgba.empty()) << run.output;

    // Each page shows its own picture: the main page's gold title is on the main page and on no page opened
    // after it (a page's background unit made where the main page's was freed once drew the main page's picture).
    ASSERT_GT(KeyPages_Gold(main), 1000u) << "the main page's title is not where it is looked for";
    const std::pair<const char*, const Picture*> later[] = {
        {"options", &options},   {"before", &before}, {"waiting", &waiting}, {"bound", &bound},
        {"reopened", &reopened}, {"pad", &pad},       {"toggled", &toggled}, {"padagain", &padAgain}};
    for (const auto& [name, picture] : later)
        EXPECT_LE(KeyPages_Gold(*picture), 20u) << name << ": the main page's title over the page";

    // The jump's key name, at x -0.3 on the first row (y 0.3), shadow and all.
    const Area jumpKey{-0.32, 0.1, 0.27, 0.39};
    ASSERT_GT(KeyPages_Differing(before, bound, jumpKey), 20u) << "the key name did not change";
    EXPECT_GT(KeyPages_Black(before, jumpKey), KeyPages_Black(bound, jumpKey)) << "J casts less shadow than Left Alt";
    EXPECT_GT(KeyPages_Black(before, jumpKey), KeyPages_Black(waiting, jumpKey))
        << "\"???\" casts less shadow than Left Alt";
    EXPECT_LE(KeyPages_Differing(bound, reopened, jumpKey), 4u) << "J looks otherwise than on the page made afresh";
    EXPECT_EQ(KeyPages_Black(bound, jumpKey), KeyPages_Black(reopened, jumpKey));
    for (const auto& [name, picture] : {std::pair<const char*, const Picture*>{"before", &before},
                                        {"waiting", &waiting},
                                        {"bound", &bound},
                                        {"reopened", &reopened}})
        EXPECT_LE(KeyPages_ShadowBeyondText(*picture, jumpKey), 2u) << name << ": a shadow beside the key's name";

    // The pad's switch ("On" or "Off", centred at y -0.65): only the shown one casts a shadow.
    const Area padSwitch{-0.4, 0.4, -0.67, -0.58};
    ASSERT_GT(KeyPages_Differing(pad, toggled, padSwitch), 20u) << "the pad's switch did not turn over";
    EXPECT_LE(KeyPages_Differing(toggled, padAgain, padSwitch), 4u)
        << "the switch looks otherwise than on the page made afresh";
    EXPECT_EQ(KeyPages_Black(toggled, padSwitch), KeyPages_Black(padAgain, padSwitch));
    for (const char* name : {"pad", "toggled", "padagain"})
    {
        EXPECT_LE(KeyPages_ShadowBeyondText(Shot(name), padSwitch), 2u) << name << ": a shadow beside the switch";
        EXPECT_LE(KeyPages_StrayShadow(Shot(name), padSwitch), 2u) << name << ": the hidden switch's shadow";
    }
}
