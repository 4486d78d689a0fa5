// What the player sees of the game's interface over the sample level, played by the game program headless with
// scripted keys and checked in its pictures: the inventory screen, the in-game display on Page Down, its life
// bar in a fight, the lock-picking padlocks, the intro movie's subtitle and the servant's dialogue lines.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::IsLifeBar;
using game_run_test::IsPadlockBody;
using game_run_test::LifeBarRightEnd;

// The colours the interface's objects show in (the sample level's own textures, as drawn).
/// The inventory's wooden panel.
bool ScreenIsPanelWood(const uint8_t* p)
{
    return p[0] >= 110 && p[0] <= 175 && p[1] >= 70 && p[1] <= 125 && p[2] >= 25 && p[2] <= 70 && p[0] - p[1] >= 30 &&
           p[1] - p[2] >= 30;
}
/// A letter of the contextual help's lines at the screen's top left: light in every channel (the key's name pale
/// blue), over the level or the inventory's panel.
bool ScreenIsHelpLetter(const uint8_t* p)
{
    return std::min({p[0], p[1], p[2]}) >= 150;
}
/// The white of a subtitle's letters.
bool ScreenIsWhite(const uint8_t* p)
{
    return p[0] >= 235 && p[1] >= 235 && p[2] >= 235;
}

/// The keys of the walk-through's start: run through the hall to the locked door, pick its lock (the skill key
/// with the lock pick at frame 171, the hero kneels and the padlocks fly in; then the lock's three moves), go
/// through into the guard room, where the guard comes to fight, and raise the fists; then stand and take his
/// blows.
constexpr const char* kScreenFightKeys = "10 DOWN down\n10 RIGHT down\n62 DOWN up\n100 RIGHT up\n171 201 click\n"
                                         "261 LEFT click\n281 UP click\n301 RIGHT click\n341 SPACE click\n"
                                         "358 DOWN down\n358 RIGHT down\n420 DOWN up\n478 RIGHT up\n488 199 click\n";

class SampleLevelScreen : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Temp = std::make_unique<test::TempFolder>();
        ASSERT_FALSE(s_Temp->Path().empty());
        s_Folder = s_Temp->Path();
    }
    static void TearDownTestSuite() { s_Temp.reset(); }

    /// Plays the level headless (33 ms a frame) for frames frames with the keys given (none: no input file) and
    /// the switches added, writing into the folder named run; the trace.
    static std::string Play(const std::string& run, int frames, const std::string& keys,
                            const std::vector<std::string>& switches, const fs::path& data = SAMPLE_LEVEL_DATA)
    {
        const fs::path folder = s_Folder / run;
        fs::create_directories(folder);
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, folder, frames);
        if (!keys.empty())
        {
            std::ofstream(folder / "keys.input") << keys;
            command.arguments.insert(command.arguments.end(), {"-input", (folder / "keys.input").string()});
        }
        command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
        const game_run_test::GameRun played = game_run_test::RunGame(command);
        EXPECT_EQ(played.exitCode, 0) << played.output;
        return game_run_test::ReadText(folder / "trace.txt");
    }

    static fs::path Picture(const std::string& run, const std::string& name) { return s_Folder / run / name; }

    /// A copy of the data (made once for the suite) whose hall hearth fire is silent: the hero stands by the
    /// hearth, whose ambient sound plays from the level's start, while the servant's voice is listened for.
    static fs::path DataWithoutTheFire()
    {
        const fs::path data = s_Folder / "nofire";
        if (!fs::exists(data))
        {
            EXPECT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
            std::ofstream(data / "Datas/Sounds/SampleLevel/fire.wav", std::ios::binary | std::ios::trunc)
                << game_run_test::ToneWave(0, 0);
        }
        return data;
    }

    static std::unique_ptr<test::TempFolder> s_Temp;
    static fs::path s_Folder;
};

std::unique_ptr<test::TempFolder> SampleLevelScreen::s_Temp;
fs::path SampleLevelScreen::s_Folder;
} // namespace

// Tab opens the inventory: the level's view gives way to its wooden panel (a picture of its own, not black),
// and Tab's frame before it shows none of it.
TEST_F(SampleLevelScreen, InventoryShowsItsPanel)
{
    Play("inventory", 160, "130 15 click\n",
         {"-nologos", "-screenshot", "120", Picture("inventory", "level.png").string(), "-screenshot", "150",
          Picture("inventory", "open.png").string()});
    const png_test::Picture level = png_test::ReadPng(Picture("inventory", "level.png"));
    const png_test::Picture open = png_test::ReadPng(Picture("inventory", "open.png"));
    ASSERT_FALSE(level.Empty());
    ASSERT_FALSE(open.Empty());
    const double pixels = double(open.width) * double(open.height);
    const int dark = open.CountAll([](const uint8_t* p) { return p[0] < 16 && p[1] < 16 && p[2] < 16; });
    EXPECT_LT(dark / pixels, 0.5) << "the open inventory is black";
    EXPECT_GT(open.CountAll(ScreenIsPanelWood) / pixels, 0.4) << "no panel in the open inventory";
    EXPECT_LT(level.CountAll(ScreenIsPanelWood) / pixels, 0.05) << "the panel shows over the level";
}

// The inventory's counters read their counts from the screen's first frame: Tab at frame 130 and the panel first
// shows at 132 (131 still shows the level). Each counter's letters (light grey over the panel's wood) on that first
// frame are those of a later frame, where the screen has run and written the counts; a placeholder text before the
// first count ("AAA") would show three letters where one stands later.
TEST_F(SampleLevelScreen, InventoryCountersShowTheCountsOnTheFirstFrame)
{
    Play("counters", 142, "130 15 click\n",
         {"-nologos", "-screenshot", "131", Picture("counters", "before.png").string(), "-screenshot", "132",
          Picture("counters", "first.png").string(), "-screenshot", "140", Picture("counters", "later.png").string()});
    const png_test::Picture before = png_test::ReadPng(Picture("counters", "before.png"));
    const png_test::Picture first = png_test::ReadPng(Picture("counters", "first.png"));
    const png_test::Picture later = png_test::ReadPng(Picture("counters", "later.png"));
    ASSERT_FALSE(before.Empty());
    ASSERT_FALSE(first.Empty());
    ASSERT_FALSE(later.Empty());
    const int pixels = first.width * first.height;
    ASSERT_LT(before.CountAll(ScreenIsPanelWood), pixels / 20) << "the panel shows before its first frame";
    ASSERT_GT(first.CountAll(ScreenIsPanelWood), pixels * 2 / 5) << "the panel's first frame is not 132";
    // The counters' places on the 640 x 480 picture (left, top): the two draughts, the purse, the herbs, the
    // crossbow's bolts, the caltrops (below the lock picks, chosen: their marker clear of the count) and the
    // stones. The cursor rests on the healing draught: its hover frame leaves the count whole.
    struct SCREEN_COUNTER
    {
        const char* name;
        int x, y;
    };
    const SCREEN_COUNTER counters[] = {{"draught", 330, 28}, {"great draught", 383, 28}, {"purse", 172, 74},
                                       {"herbs", 225, 74},   {"bolts", 94, 211},         {"caltrops", 553, 236},
                                       {"stones", 604, 236}};
    auto letter = [](const uint8_t* p) { return std::min({p[0], p[1], p[2]}) >= 160; };
    for (const SCREEN_COUNTER& counter : counters)
    {
        SCOPED_TRACE(counter.name);
        const int x1 = counter.x + 32, y1 = counter.y + 16;
        const int shown = later.Count(counter.x, counter.y, x1, y1, letter);
        EXPECT_GT(shown, 5) << "no count";
        EXPECT_LT(shown, 40) << "something light drawn over the one-digit count";
        int differing = 0;
        for (int y = counter.y; y < y1; ++y)
            for (int x = counter.x; x < x1; ++x)
                differing += letter(first.At(x, y)) != letter(later.At(x, y)) ? 1 : 0;
        EXPECT_LE(differing, 2) << first.Count(counter.x, counter.y, x1, y1, letter) << " letter pixels on the first "
                                << "frame, " << shown << " later";
    }
}

// The inventory's items as the player tells them apart, and their descriptions. The hero talks to the servant, who
// gives him the crossbow and the nun's habit, and opens the inventory (Tab): the cursor is on the first place, the
// healing draught, with its description. The cursor then rests on each item he holds long enough for it to fly to
// the zoom point: the herbs, the purse, the habit, the crossbow, the lock picks (the two healing draughts, the
// caltrops and the stones, which the screen shows whether he holds them or not, are seen at their places); then Tab
// closes the screen, and no description stays. The same keys on a copy of the data whose items file lists no item
// give the screen without items: what differs from it is the item. Each item, at its place and zoomed, is a model of
// several colours, and no two look alike (their colours or their outlines differ); each zoomed item brings its
// description (white lines at the screen's point (-0.3, -0.5)), different from the others', in English and in
// French.
namespace
{
constexpr const char* kScreenInventoryKeys =
    "10 RIGHT down\n22 UP down\n40 UP up\n40 RIGHT up\n50 SPACE click\n170 15 click\n"
    "200 DOWN click\n205 LEFT click\n210 LEFT click\n" // herbs
    "255 LEFT click\n"                                 // purse
    "300 DOWN click\n305 DOWN click\n310 DOWN click\n315 DOWN click\n320 RIGHT click\n325 RIGHT click\n"
    "330 RIGHT click\n335 RIGHT click\n"                                                             // habit
    "380 LEFT click\n385 LEFT click\n390 LEFT click\n395 LEFT click\n400 LEFT click\n405 UP click\n" // crossbow
    "450 RIGHT click\n455 UP click\n460 RIGHT click\n465 RIGHT click\n470 RIGHT click\n475 RIGHT click\n"
    "480 RIGHT click\n485 RIGHT click\n490 RIGHT click\n" // lock picks
    "540 15 click\n";                                     // closed

/// An item of the run: its name, the frame its zoom is pictured at and its place on the screen (pixels of the
/// 640 x 480 picture: the places of the sample's inventory picture seen by the interface camera).
struct SCREEN_ITEM
{
    const char* name;
    int zoomedAt; // 0: not zoomed in the run
    int x, y;
};
constexpr SCREEN_ITEM kScreenItems[] = {
    {"herbs", 250, 213, 108},   {"purse", 295, 159, 108},     {"habit", 375, 374, 296},
    {"crossbow", 445, 80, 249}, {"lockpicks", 530, 549, 213}, {"caltrops", 0, 549, 271},
    {"stones", 0, 600, 271},    {"draught", 0, 320, 62},      {"great draught", 0, 374, 62},
};
/// Where the zoom point shows a zoomed item, and where the description is written.
constexpr int kScreenZoomX = 122, kScreenZoomY = 363, kScreenZoomHalf = 52;
constexpr int kScreenTextLeft = 215, kScreenTextTop = 330, kScreenTextBottom = 420;

/// What an item shows: the pixels that differ from the screen without items, in a square around a point.
struct SCREEN_ITEM_LOOK
{
    std::vector<bool> mask;   // the square's pixels, row after row: the item's
    std::vector<int> colours; // the item's pixels by colour (4 levels a channel: 64 bins)
    int pixels = 0;
};

SCREEN_ITEM_LOOK ScreenItemLook(const png_test::Picture& with, const png_test::Picture& without, int cx, int cy,
                                int half)
{
    SCREEN_ITEM_LOOK look;
    look.colours.assign(64, 0);
    for (int y = cy - half; y < cy + half; ++y)
        for (int x = cx - half; x < cx + half; ++x)
        {
            bool item = false;
            if (x >= 0 && y >= 0 && x < with.width && y < with.height)
            {
                const uint8_t *p = with.At(x, y), *q = without.At(x, y);
                item = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60;
                if (item)
                {
                    ++look.pixels;
                    ++look.colours[(p[0] / 64) * 16 + (p[1] / 64) * 4 + p[2] / 64];
                }
            }
            look.mask.push_back(item);
        }
    return look;
}

/// The colours that hold at least a tenth of an item's pixels.
int ScreenMainColours(const SCREEN_ITEM_LOOK& look)
{
    return int(std::count_if(look.colours.begin(), look.colours.end(),
                             [&look](int n) { return n * 10 >= look.pixels && n > 0; }));
}

/// How far apart two items look: the share of their pixels' colours that differ (0 to 1), and how much their
/// outlines overlap (the shared pixels over the pixels of either, 0 to 1).
std::pair<double, double> ScreenItemsApart(const SCREEN_ITEM_LOOK& a, const SCREEN_ITEM_LOOK& b)
{
    double colours = 0.0;
    for (size_t i = 0; i < a.colours.size(); ++i)
        colours +=
            std::abs(double(a.colours[i]) / std::max(a.pixels, 1) - double(b.colours[i]) / std::max(b.pixels, 1));
    int both = 0, either = 0;
    for (size_t i = 0; i < a.mask.size() && i < b.mask.size(); ++i)
    {
        both += a.mask[i] && b.mask[i] ? 1 : 0;
        either += a.mask[i] || b.mask[i] ? 1 : 0;
    }
    return {colours / 2.0, either > 0 ? double(both) / double(either) : 1.0};
}

/// The white letters of the description's area, one flag a pixel.
std::vector<bool> ScreenDescriptionLetters(const png_test::Picture& picture)
{
    std::vector<bool> letters;
    for (int y = kScreenTextTop; y < kScreenTextBottom; ++y)
        for (int x = kScreenTextLeft; x < picture.width; ++x)
            letters.push_back(ScreenIsWhite(picture.At(x, y)));
    return letters;
}

int ScreenDifferentPixels(const std::vector<bool>& a, const std::vector<bool>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}
} // namespace

TEST_F(SampleLevelScreen, InventoryItemsAreToldApartAndDescribed)
{
    const fs::path bare = s_Folder / "bareitems";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, bare), "");
    std::ofstream(bare / "Datas/Interfaces/InGame/fond_inventaire/LoadInventaire.ini", std::ios::trunc)
        << "[STEAL_TOOLS] 0\r\n[WEAPON] 0\r\n[OBJECT_TOOLS] 0\r\n";
    auto shots = [](const std::string& run)
    {
        std::vector<std::string> switches = {"-nologos",
                                             "-screenshot",
                                             "190",
                                             Picture(run, "open.png").string(),
                                             "-screenshot",
                                             "555",
                                             Picture(run, "closed.png").string()};
        for (const SCREEN_ITEM& item : kScreenItems)
            if (item.zoomedAt > 0)
                switches.insert(switches.end(), {"-screenshot", std::to_string(item.zoomedAt),
                                                 Picture(run, std::string(item.name) + ".png").string()});
        return switches;
    };
    const int frames = 560;
    const std::string trace = Play("items", frames, kScreenInventoryKeys, shots("items"));
    ASSERT_NE(trace.find("event script ADDREMOBJINVENT Servant"), std::string::npos) << trace;
    Play("bare", frames, kScreenInventoryKeys, shots("bare"), bare);
    std::vector<std::string> french = shots("french");
    french.insert(french.end(), {"-language", "French"});
    Play("french", frames, kScreenInventoryKeys, french);

    // At their places, on the opened screen.
    const png_test::Picture open = png_test::ReadPng(Picture("items", "open.png"));
    const png_test::Picture openBare = png_test::ReadPng(Picture("bare", "open.png"));
    ASSERT_FALSE(open.Empty());
    ASSERT_EQ(openBare.width, open.width);
    std::vector<SCREEN_ITEM_LOOK> placed;
    for (const SCREEN_ITEM& item : kScreenItems)
    {
        SCOPED_TRACE(item.name);
        placed.push_back(ScreenItemLook(open, openBare, item.x, item.y, 24));
        EXPECT_GT(placed.back().pixels, 80) << "no item at its place";
        EXPECT_GE(ScreenMainColours(placed.back()), 2) << "a plain patch of one colour";
    }
    // The screen opens with the cursor on the first place, the healing draught, and its description; closed, it
    // leaves none behind.
    const png_test::Picture closed = png_test::ReadPng(Picture("items", "closed.png"));
    ASSERT_FALSE(closed.Empty());
    EXPECT_GT(open.Count(kScreenTextLeft, kScreenTextTop, open.width, kScreenTextBottom, ScreenIsWhite), 150)
        << "no description of the first place";
    EXPECT_EQ(closed.Count(kScreenTextLeft, kScreenTextTop, closed.width, kScreenTextBottom, ScreenIsWhite), 0)
        << "a description after the screen closed";
    EXPECT_LT(closed.CountAll(ScreenIsPanelWood), closed.width * closed.height / 20) << "the screen did not close";
    // Zoomed, with their descriptions.
    std::vector<SCREEN_ITEM_LOOK> zoomed;
    std::vector<std::vector<bool>> english, inFrench;
    for (const SCREEN_ITEM& item : kScreenItems)
    {
        if (item.zoomedAt == 0)
            continue;
        SCOPED_TRACE(item.name);
        const png_test::Picture with = png_test::ReadPng(Picture("items", std::string(item.name) + ".png"));
        const png_test::Picture without = png_test::ReadPng(Picture("bare", std::string(item.name) + ".png"));
        const png_test::Picture other = png_test::ReadPng(Picture("french", std::string(item.name) + ".png"));
        ASSERT_FALSE(with.Empty());
        ASSERT_FALSE(without.Empty());
        ASSERT_FALSE(other.Empty());
        zoomed.push_back(ScreenItemLook(with, without, kScreenZoomX, kScreenZoomY, kScreenZoomHalf));
        EXPECT_GT(zoomed.back().pixels, 800) << "no item at the zoom point";
        EXPECT_GE(ScreenMainColours(zoomed.back()), 2) << "a plain patch of one colour";
        english.push_back(ScreenDescriptionLetters(with));
        inFrench.push_back(ScreenDescriptionLetters(other));
        EXPECT_GT(std::count(english.back().begin(), english.back().end(), true), 150) << "no description";
        EXPECT_GT(std::count(inFrench.back().begin(), inFrench.back().end(), true), 150) << "no French description";
        EXPECT_EQ(without.Count(kScreenTextLeft, kScreenTextTop, without.width, kScreenTextBottom, ScreenIsWhite), 0)
            << "a description without an item";
        EXPECT_GT(ScreenDifferentPixels(english.back(), inFrench.back()), 150) << "the same text in both languages";
    }
    // No two alike: their colours differ by a third, or their outlines overlap by less than two thirds.
    for (const std::vector<SCREEN_ITEM_LOOK>* looks : {&placed, &zoomed})
        for (size_t i = 0; i < looks->size(); ++i)
            for (size_t j = i + 1; j < looks->size(); ++j)
            {
                const auto [colours, overlap] = ScreenItemsApart((*looks)[i], (*looks)[j]);
                EXPECT_TRUE(colours > 0.34 || overlap < 0.67)
                    << kScreenItems[i].name << " and " << kScreenItems[j].name << ": colours " << colours
                    << " apart, outlines overlapping " << overlap;
            }
    for (size_t i = 0; i < english.size(); ++i)
        for (size_t j = i + 1; j < english.size(); ++j)
            EXPECT_GT(ScreenDifferentPixels(english[i], english[j]), 150)
                << kScreenItems[i].name << " and " << kScreenItems[j].name << " have the same description";
}

// Page Down (the next steal tool) brings the in-game display in: the life bar across the top of the screen and
// the chosen tool's icon at the bottom, where the frame before showed the level alone.
TEST_F(SampleLevelScreen, PageDownBringsTheDisplayIn)
{
    Play("itembar", 145, "130 209 click\n",
         {"-nologos", "-screenshot", "128", Picture("itembar", "level.png").string(), "-screenshot", "145",
          Picture("itembar", "display.png").string()});
    const png_test::Picture level = png_test::ReadPng(Picture("itembar", "level.png"));
    const png_test::Picture display = png_test::ReadPng(Picture("itembar", "display.png"));
    ASSERT_FALSE(level.Empty());
    ASSERT_FALSE(display.Empty());
    EXPECT_EQ(LifeBarRightEnd(level), -1) << "a life bar before Page Down";
    EXPECT_GE(LifeBarRightEnd(display), 0) << "no life bar after Page Down";
    // The icon, the outline of the chosen tool in pale ivory: the bottom band gains it.
    const auto pale = game_run_test::IsToolIconPale;
    const int y = level.height * 17 / 20;
    EXPECT_GT(display.Count(0, y, display.width, display.height, pale),
              level.Count(0, y, level.width, level.height, pale) + 80)
        << "no icon at the bottom after Page Down";
}

// Page Down asks for the display for two seconds: then it slides out. A restart of the level in place (pause,
// Restart) starts with the display out of view, and the next Page Down brings it in whole, life bar included.
TEST_F(SampleLevelScreen, TheDisplayLeavesTwoSecondsLaterAndComesBackWholeAfterARestart)
{
    const std::string trace = Play(
        "restart", 420, "130 209 click\n200 ESCAPE click\n230 DOWN click\n245 ENTER click\n400 209 click\n",
        {"-nologos", "-screenshot", "145", Picture("restart", "in.png").string(), "-screenshot", "215",
         Picture("restart", "out.png").string(), "-screenshot", "390", Picture("restart", "restarted.png").string(),
         "-screenshot", "415", Picture("restart", "again.png").string()});
    ASSERT_NE(trace.find("event level-restart SampleLevel"), std::string::npos) << trace;
    struct SCREEN_DISPLAY_SHOT
    {
        const char* file;
        bool lifeBar;
    };
    for (const SCREEN_DISPLAY_SHOT& shot :
         {SCREEN_DISPLAY_SHOT{"in.png", true}, {"out.png", false}, {"restarted.png", false}, {"again.png", true}})
    {
        SCOPED_TRACE(shot.file);
        const png_test::Picture picture = png_test::ReadPng(Picture("restart", shot.file));
        ASSERT_FALSE(picture.Empty());
        EXPECT_EQ(LifeBarRightEnd(picture) >= 0, shot.lifeBar);
    }
}

// The in-game display in the fight: its life bar across the top of the screen, full once the hero has raised his
// fists (the fight brings the display in, a quarter of a second's slide), shorter (its right end gone) once the
// guard's blows have taken some of his life.
TEST_F(SampleLevelScreen, LifeBarShowsTheHerosLifeInTheFight)
{
    const std::string trace = Play("fight", 730, kScreenFightKeys,
                                   {"-nologos", "-screenshot", "510", Picture("fight", "fists.png").string(),
                                    "-screenshot", "730", Picture("fight", "hit.png").string()});
    ASSERT_NE(trace.find("event fight Guard1 Tivaud"), std::string::npos) << trace;
    ASSERT_NE(trace.find("state=STA_PAF_"), std::string::npos) << "the guard never hit the hero\n" << trace;
    const png_test::Picture fists = png_test::ReadPng(Picture("fight", "fists.png"));
    const png_test::Picture hit = png_test::ReadPng(Picture("fight", "hit.png"));
    ASSERT_FALSE(fists.Empty());
    ASSERT_FALSE(hit.Empty());
    const int full = LifeBarRightEnd(fists), after = LifeBarRightEnd(hit);
    ASSERT_GE(full, 0) << "no life bar as the fight starts";
    ASSERT_GE(after, 0) << "no life bar after the guard's blows";
    EXPECT_GE(full - after, 15) << "the life bar did not follow the hero's life: right end at " << full << ", then "
                                << after;
    // The region the bar left now shows the room behind it.
    EXPECT_EQ(hit.Count(after + 4, 0, full - 2, 80, IsLifeBar), 0);
}

// The display is lit as the hero is: its stone gargoyle takes the colour of the world where he stands, warm and
// bright by the hall's fire where he starts, dark in the hall's far corner. The inventory greys it, in both
// places alike.
TEST_F(SampleLevelScreen, TheGargoyleTakesTheHerosLightAndTheInventoryGreysIt)
{
    struct Place
    {
        const char* run;
        std::string keys; // Page Down brings the display in, Tab opens the inventory (and closes it)
        int display, inventory, again;
    };
    // From his start, up to the hall's left wall and along it to its corner, away from the fire. By the fire the
    // inventory is closed again and Page Down brings the display back.
    const Place places[] = {
        {"lit", "130 209 click\n200 15 click\n240 15 click\n250 209 click\n", 145, 220, 265},
        {"dark", "10 UP down\n100 UP up\n100 LEFT down\n200 LEFT up\n210 209 click\n280 15 click\n", 225, 300, 0},
    };
    // The body of the gargoyle at the bottom left of the screen: its mean red, green and blue.
    const game_run_test::Area body{-0.8125, -0.7125, -0.895, -0.8};
    auto mean = [&](const png_test::Picture& picture)
    {
        std::vector<double> sum(3, 0.0);
        const std::vector<const uint8_t*> pixels = game_run_test::Pixels(picture, body);
        for (const uint8_t* p : pixels)
            for (int k = 0; k < 3; ++k)
                sum[size_t(k)] += p[k] / double(pixels.size());
        return sum;
    };
    std::vector<double> display[2], inventory[2], again;
    for (int i = 0; i < 2; ++i)
    {
        const Place& place = places[i];
        SCOPED_TRACE(place.run);
        std::vector<std::string> shots = {"-nologos",
                                          "-screenshot",
                                          std::to_string(place.display),
                                          Picture(place.run, "display.png").string(),
                                          "-screenshot",
                                          std::to_string(place.inventory),
                                          Picture(place.run, "inventory.png").string()};
        if (place.again > 0)
            shots.insert(shots.end(),
                         {"-screenshot", std::to_string(place.again), Picture(place.run, "again.png").string()});
        Play(place.run, std::max(place.inventory, place.again) + 5, place.keys, shots);
        const png_test::Picture shown = png_test::ReadPng(Picture(place.run, "display.png"));
        const png_test::Picture open = png_test::ReadPng(Picture(place.run, "inventory.png"));
        ASSERT_FALSE(shown.Empty());
        ASSERT_FALSE(open.Empty());
        display[i] = mean(shown);
        inventory[i] = mean(open);
        if (place.again > 0)
        {
            const png_test::Picture back = png_test::ReadPng(Picture(place.run, "again.png"));
            ASSERT_FALSE(back.Empty());
            again = mean(back);
        }
    }
    auto level = [](const std::vector<double>& c) { return (c[0] + c[1] + c[2]) / 3.0; };
    auto text = [](const std::vector<double>& c)
    { return std::to_string(int(c[0])) + " " + std::to_string(int(c[1])) + " " + std::to_string(int(c[2])); };
    // By the fire: bright and warm. In the corner: less than half as bright.
    EXPECT_GT(display[0][0] - display[0][2], 30.0) << text(display[0]);
    EXPECT_GT(level(display[0]), 2.0 * level(display[1])) << text(display[0]) << " / " << text(display[1]);
    // The inventory's grey: the same neutral shade wherever the hero stands, unlike either light.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(inventory[0][size_t(k)], inventory[1][size_t(k)], 3.0)
            << text(inventory[0]) << " / " << text(inventory[1]);
    EXPECT_LT(std::abs(inventory[0][0] - inventory[0][2]), 6.0) << text(inventory[0]);
    EXPECT_GT(std::abs(level(inventory[0]) - level(display[0])), 15.0);
    EXPECT_GT(std::abs(level(inventory[1]) - level(display[1])), 10.0);
    // Closed, the inventory takes its grey with it: the fire's light again.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(again[size_t(k)], display[0][size_t(k)], 3.0) << text(again) << " / " << text(display[0]);
}

// The life bar shows only the life left: the display's frame hides the part of the bar that slides away to the
// left as life ebbs. A hero starting with full, half and no life (of 100) brings the display in with Page Down;
// the bar's visible length is all of it, half of it and nothing.
TEST_F(SampleLevelScreen, LifeBarShowsOnlyTheLifeLeft)
{
    const fs::path data = s_Folder / "lifedata";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const fs::path hero = data / "Datas/Persos/SampleLevel/tivaud.prs";
    const std::string text = game_run_test::ReadText(hero);
    const size_t at = text.find("[LIFE] 100");
    ASSERT_NE(at, std::string::npos);
    // The bar's visible length: its pixels on the row of the top of the screen where most of it shows.
    const auto visible = game_run_test::LifeBarVisibleLength;
    const struct
    {
        int life;
        double fraction;
    } cases[] = {{100, 1.0}, {50, 0.5}, {0, 0.0}};
    int full = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.life);
        std::string changed = text;
        changed.replace(at, 10, "[LIFE] " + std::to_string(c.life));
        std::ofstream(hero, std::ios::trunc) << changed;
        const std::string run = "life" + std::to_string(c.life);
        Play(run, 150, "130 209 click\n", {"-nologos", "-screenshot", "150", Picture(run, "bar.png").string()}, data);
        const png_test::Picture picture = png_test::ReadPng(Picture(run, "bar.png"));
        ASSERT_FALSE(picture.Empty());
        const int length = visible(picture);
        if (c.life == 100)
        {
            full = length;
            // The bar is 200 of the about 560 units across the screen at its distance.
            EXPECT_GT(full, picture.width / 4) << "the full bar is not seen whole";
            continue;
        }
        EXPECT_NEAR(length, c.fraction * full, 0.05 * full) << "full " << full << ", seen " << length;
    }
}

// The guard's life bar: once the fight starts it glows over his head, facing the camera, a green bar wider than
// high. The same run with the guard's bar switched off in his file ([NO_LIFE_BAR] oui) gives the same picture
// but for the bar: what the bar adds is green and shaped like it.
TEST_F(SampleLevelScreen, GuardsLifeBarShowsOverHimInTheFight)
{
    const fs::path data = s_Folder / "nobardata";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const fs::path guard = data / "Datas/Persos/SampleLevel/guard.prs";
    std::string text = game_run_test::ReadText(guard);
    const size_t at = text.find("[NO_LIFE_BAR] non");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 17, "[NO_LIFE_BAR] oui");
    std::ofstream(guard, std::ios::trunc) << text;
    const std::string trace = Play("guardbar", 560, kScreenFightKeys,
                                   {"-nologos", "-screenshot", "560", Picture("guardbar", "bar.png").string()});
    ASSERT_NE(trace.find("event fight Guard1 Tivaud"), std::string::npos) << trace;
    Play("guardnobar", 560, kScreenFightKeys,
         {"-nologos", "-screenshot", "560", Picture("guardnobar", "bar.png").string()}, data);
    const png_test::Picture bar = png_test::ReadPng(Picture("guardbar", "bar.png"));
    const png_test::Picture none = png_test::ReadPng(Picture("guardnobar", "bar.png"));
    ASSERT_FALSE(bar.Empty());
    ASSERT_EQ(bar.width, none.width);
    ASSERT_EQ(bar.height, none.height);
    // The bar adds its colours to what lies beneath: a green inner bar in a darker green frame.
    int changed = 0, green = 0, bright = 0, left = bar.width, right = -1, top = bar.height, bottom = -1;
    for (int y = 0; y < bar.height; ++y)
        for (int x = 0; x < bar.width; ++x)
        {
            const uint8_t *p = bar.At(x, y), *q = none.At(x, y);
            const int dr = int(p[0]) - int(q[0]), dg = int(p[1]) - int(q[1]), db = int(p[2]) - int(q[2]);
            if (std::max({std::abs(dr), std::abs(dg), std::abs(db)}) <= 2)
                continue;
            ++changed;
            if (dg > 0 && dg >= dr && dg >= db)
            {
                ++green;
                bright += dg >= 12 ? 1 : 0;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    ASSERT_GT(bright, 60) << "no bar over the guard (" << changed << " pixels changed)";
    EXPECT_GE(green, changed * 9 / 10) << "the bar is not all that changed";
    EXPECT_GE(right - left + 1, 4 * (bottom - top + 1))
        << "not a bar: columns " << left << "-" << right << ", rows " << top << "-" << bottom;
    EXPECT_LT(bottom, bar.height / 2) << "the bar is not high over the floor";
}

// The lock picking flies one padlock per move of the lock (three for the hall's door) onto the screen, below its
// middle, at x -0.5, 0 and 0.5; before the picking none shows, and the contextual help line at the top left
// tells what the keys do (white letters, the key's name in light blue).
TEST_F(SampleLevelScreen, PadlocksShowDuringThePicking)
{
    const std::string trace = Play("picking", 255, kScreenFightKeys,
                                   {"-nologos", "-screenshot", "110", Picture("picking", "door.png").string(),
                                    "-screenshot", "250", Picture("picking", "picking.png").string()});
    ASSERT_NE(trace.find("sector=Sector_Hall state=PICK"), std::string::npos) << trace;
    const png_test::Picture door = png_test::ReadPng(Picture("picking", "door.png"));
    const png_test::Picture picking = png_test::ReadPng(Picture("picking", "picking.png"));
    ASSERT_FALSE(door.Empty());
    ASSERT_FALSE(picking.Empty());
    const int y = int(double(picking.height) * (1.0 + 0.2) / 2.0);
    for (const double screenX : {-0.5, 0.0, 0.5})
    {
        const int x = int(double(picking.width) * (1.0 + screenX) / 2.0);
        EXPECT_GT(picking.Count(x - 30, y - 30, x + 30, y + 30, IsPadlockBody), 400)
            << "no padlock at screen x " << screenX;
        EXPECT_LT(door.Count(x - 30, y - 30, x + 30, y + 30, IsPadlockBody), 40)
            << "a padlock before the picking at screen x " << screenX;
    }
    auto letter = [](const uint8_t* p) { return std::min({p[0], p[1], p[2]}) >= 200; };
    EXPECT_GT(door.Count(0, 0, door.width / 2, door.height / 8, letter), 40) << "no contextual help at the door";
    // The key's name ("Page Up to pick the lock") in light blue, which reads on the dark rooms as on the lit
    // ones; none of the dark blue that sank into the walls.
    auto lightBlue = [](const uint8_t* p) { return p[2] >= 220 && p[1] >= 160 && p[1] <= 230 && p[0] >= 110; };
    auto darkBlue = [](const uint8_t* p) { return p[2] >= 200 && p[1] < 130 && p[0] < 130; };
    EXPECT_GT(door.Count(0, 0, door.width / 2, door.height / 8, lightBlue), 20) << "no key name in light blue";
    EXPECT_LT(door.Count(0, 0, door.width / 2, door.height / 8, darkBlue), 5) << "a key name in dark blue";
}

// The intro's subtitle ("Behind this door lies the vault.", from 00:00 to 00:02) is drawn over the movie at
// 00:01, in white letters near the bottom of the screen, and gone by 00:02.3.
TEST_F(SampleLevelScreen, IntroSubtitleShowsAtItsTime)
{
    const std::string trace = Play("intro", 72, "",
                                   {"-screenshot", "30", Picture("intro", "second1.png").string(), "-screenshot", "70",
                                    Picture("intro", "second2.png").string()});
    ASSERT_NE(trace.find("event movie-start Datas\\Movies\\intro.qsm code=0"), std::string::npos) << trace;
    const png_test::Picture during = png_test::ReadPng(Picture("intro", "second1.png"));
    const png_test::Picture after = png_test::ReadPng(Picture("intro", "second2.png"));
    ASSERT_FALSE(during.Empty());
    ASSERT_FALSE(after.Empty());
    const int band = during.height * 4 / 5;
    EXPECT_GT(during.Count(0, band, during.width, during.height, ScreenIsWhite), 100) << "no subtitle at 00:01";
    EXPECT_EQ(during.Count(0, 0, during.width, band, ScreenIsWhite), 0) << "white above the subtitle's line";
    EXPECT_EQ(after.CountAll(ScreenIsWhite), 0) << "the subtitle outlived its end";
}

// The servant's dialogue: the action key before him starts it, and its lines are drawn near the bottom of the
// screen in white letters (its subtitle place, y -0.9) over the level, where the frame before the talk shows
// none. They last while his recorded voice plays (3.5 s), past the 2.5 s of the first phrase's time, and are
// gone once it has ended. The sound device's capture holds the voice from the talk on, and nothing before.
namespace
{
constexpr const char* kScreenTalkKeys = "10 RIGHT down\n22 UP down\n40 UP up\n40 RIGHT up\n50 SPACE click\n";

/// The root mean square of the capture's samples (both channels) over seconds [from, to).
double ScreenCaptureLevel(const std::vector<int16_t>& samples, double from, double to)
{
    const size_t first = std::min(samples.size(), size_t(from * 44100) * 2);
    const size_t last = std::min(samples.size(), size_t(to * 44100) * 2);
    double sum = 0;
    for (size_t i = first; i < last; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return last > first ? std::sqrt(sum / double(last - first)) : 0.0;
}

/// The samples of a capture the program wrote (16-bit stereo PCM after a 44-byte header).
std::vector<int16_t> ScreenReadCapture(const fs::path& file)
{
    const std::string bytes = game_run_test::ReadText(file);
    std::vector<int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}
} // namespace

TEST_F(SampleLevelScreen, ServantsDialogueLinesShowWhileHisVoicePlays)
{
    const std::string trace =
        Play("dialogue", 175, kScreenTalkKeys,
             {"-nologos", "-screenshot", "48", Picture("dialogue", "before.png").string(), "-screenshot", "65",
              Picture("dialogue", "talk.png").string(), "-screenshot", "140", Picture("dialogue", "late.png").string(),
              "-screenshot", "175", Picture("dialogue", "after.png").string(), "-soundcapture",
              Picture("dialogue", "voice.wav").string()},
             DataWithoutTheFire());
    const size_t talk = trace.find("event script DIALOG Servant");
    ASSERT_NE(talk, std::string::npos) << trace;
    const png_test::Picture before = png_test::ReadPng(Picture("dialogue", "before.png"));
    const png_test::Picture during = png_test::ReadPng(Picture("dialogue", "talk.png"));
    const png_test::Picture late = png_test::ReadPng(Picture("dialogue", "late.png"));
    const png_test::Picture after = png_test::ReadPng(Picture("dialogue", "after.png"));
    ASSERT_FALSE(before.Empty());
    ASSERT_FALSE(during.Empty());
    ASSERT_FALSE(late.Empty());
    ASSERT_FALSE(after.Empty());
    // The two lines, one under the other: the rows holding white letters in the bottom band span more than one
    // line's height.
    const int band = during.height * 4 / 5;
    EXPECT_EQ(before.Count(0, band, before.width, before.height, ScreenIsWhite), 0) << "a line before the talk";
    EXPECT_GT(during.Count(0, band, during.width, during.height, ScreenIsWhite), 200) << "no line during the talk";
    int top = -1, bottom = -1;
    for (int y = band; y < during.height; ++y)
        if (during.Count(0, y, during.width, y + 1, ScreenIsWhite) > 0)
        {
            top = top < 0 ? y : top;
            bottom = y;
        }
    EXPECT_GE(bottom - top, 22) << "one line only: rows " << top << " to " << bottom;
    EXPECT_GT(late.Count(0, band, late.width, late.height, ScreenIsWhite), 200)
        << "the lines ended with the phrase time";
    EXPECT_EQ(after.Count(0, band, after.width, after.height, ScreenIsWhite), 0) << "the lines outlived the voice";
    // The contextual help's "Space to talk" (light letters at the top left) stands by the servant before the talk
    // and is gone while his lines show.
    // The help line's rows, below the band at the screen's top where the display's life bar and its frame lie.
    EXPECT_GT(before.Count(0, before.height / 24, before.width / 2, before.height / 8, ScreenIsHelpLetter), 30)
        << "no help by the servant";
    EXPECT_EQ(during.Count(0, during.height / 24, during.width / 2, during.height / 8, ScreenIsHelpLetter), 0)
        << "the help to talk shows over the dialogue";

    // The hall's watch camera finds the floor straight below the hero, who has stood still since frame 40: at
    // frame 60 its ground point lies under his centre, on the floor (z 0) where he stands 30 above it.
    std::smatch hero, camera;
    ASSERT_TRUE(std::regex_search(trace, hero, std::regex(R"(trace 60 hero (\S+) (\S+) (\S+) )"))) << trace;
    ASSERT_TRUE(std::regex_search(trace, camera,
                                  std::regex(R"(trace 60 event camera CamHall type=3 .* ground=(\S+) (\S+) (\S+))")))
        << trace;
    EXPECT_NEAR(std::stof(camera[1]), std::stof(hero[1]), 2.0f);
    EXPECT_NEAR(std::stof(camera[2]), std::stof(hero[2]), 2.0f);
    EXPECT_NEAR(std::stof(camera[3]), 0.0f, 0.5f);
    EXPECT_NEAR(std::stof(hero[3]), 30.0f, 0.5f);

    // The talk comes at frame 52 or so (1.7 s): silence before, the voice for its 3.5 s, silence after.
    const std::vector<int16_t> voice = ScreenReadCapture(Picture("dialogue", "voice.wav"));
    ASSERT_GT(voice.size(), size_t(5.5 * 44100) * 2);
    EXPECT_EQ(ScreenCaptureLevel(voice, 0.0, 1.6), 0.0) << "sound before the talk";
    for (double second = 1.8; second < 5.0; second += 0.5)
        EXPECT_GT(ScreenCaptureLevel(voice, second, second + 0.5), 500.0) << "no voice at " << second << " s";
    EXPECT_EQ(ScreenCaptureLevel(voice, 5.4, 5.7), 0.0) << "the voice outlived itself";
}

// The voice follows the dialogue volume option (0: silent) and is muted while the game is paused.
TEST_F(SampleLevelScreen, ServantsVoiceFollowsTheDialogueVolumeAndThePause)
{
    fs::create_directories(s_Folder / "mute");
    std::ofstream(s_Folder / "mute" / "registry.ini")
        << "[Software\\Belmora Edition\\Kestrane]\nSOUND_FX_DIALOG=sz:0\n";
    Play("mute", 120, kScreenTalkKeys, {"-nologos", "-soundcapture", Picture("mute", "voice.wav").string()},
         DataWithoutTheFire());
    const std::vector<int16_t> mute = ScreenReadCapture(Picture("mute", "voice.wav"));
    ASSERT_GT(mute.size(), size_t(3.5 * 44100) * 2);
    EXPECT_EQ(ScreenCaptureLevel(mute, 0.0, 3.9), 0.0) << "the voice at a dialogue volume of 0";

    // Escape at frame 80 (2.6 s) opens the pause page: the voice is heard before, not after.
    Play("pause", 140, std::string(kScreenTalkKeys) + "80 ESCAPE click\n",
         {"-nologos", "-soundcapture", Picture("pause", "voice.wav").string()}, DataWithoutTheFire());
    const std::vector<int16_t> paused = ScreenReadCapture(Picture("pause", "voice.wav"));
    ASSERT_GT(paused.size(), size_t(4.5 * 44100) * 2);
    EXPECT_GT(ScreenCaptureLevel(paused, 1.8, 2.5), 500.0) << "no voice before the pause";
    EXPECT_EQ(ScreenCaptureLevel(paused, 2.9, 4.5), 0.0) << "the voice during the pause";
}

// A document read in the inventory plays its movie full screen and stays on its last picture until the player
// leaves it with the action key (Space); the movie's own End key does not. The hero of a data copy carries the
// first document (object tool 24), whose movie is the intro's (2.4 s). Such a document once shut itself when its
// movie ended, back on the inventory before it could be read.
TEST_F(SampleLevelScreen, ADocumentReadInTheInventoryStaysUntilTheActionKeyLeavesIt)
{
    const fs::path data = s_Folder / "documentdata";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    ASSERT_TRUE(game_run_test::GiveHeroObjectTool(data, "Letter", 24));
    fs::create_directories(data / "Datas/Movies/Inter");
    fs::copy_file(data / "Datas/Movies/intro.qsm", data / "Datas/Movies/Inter/doc1.qsm");
    // End leaves the intro; Tab opens the inventory on object tool 0, four times down and twice left bring the
    // cursor to place 24 (0, 5, 12, 19, 26, 25, 24), and Space reads the letter there (frame 100). End a few
    // frames later, then Space long after the movie's own 2.4 s (73 frames) have run out.
    const std::string keys = "5 207 click\n40 15 click\n50 DOWN click\n55 DOWN click\n60 DOWN click\n"
                             "65 DOWN click\n70 LEFT click\n75 LEFT click\n100 SPACE click\n110 207 click\n"
                             "200 SPACE click\n";
    const std::string trace =
        Play("document", 210, keys, {"-screenshot", "190", Picture("document", "held.png").string()}, data);
    fs::remove_all(data);
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(trace);
    const game_run_test::TraceEvent* start =
        game_run_test::FindTraceEvent(events, "movie-start Datas\\Movies\\Inter\\doc1.qsm code=0");
    ASSERT_NE(start, nullptr) << trace;
    EXPECT_GE(start->frame, 100);
    EXPECT_LE(start->frame, 102);
    const game_run_test::TraceEvent* end = game_run_test::FindTraceEvent(events, "movie-end", start->frame);
    ASSERT_NE(end, nullptr) << trace;
    // Not on End at frame 110, nor when the movie ran out: on Space at frame 200.
    EXPECT_GE(end->frame, 200) << trace;
    EXPECT_LE(end->frame, 202) << trace;
    // At frame 190 the document's last picture fills the screen, not the inventory's panel.
    const png_test::Picture held = png_test::ReadPng(Picture("document", "held.png"));
    ASSERT_FALSE(held.Empty());
    EXPECT_LT(held.CountAll(ScreenIsPanelWood) / double(held.width * held.height), 0.05)
        << "the inventory shows instead of the document";
}

// The contextual help stays off the inventory's screen: by the servant "Space to talk" shows at the top left;
// Tab opens the inventory there, whose first pictures show no line of it (it was left fading out over the panel),
// nor later ones; closed again, the line is back by the servant.
TEST_F(SampleLevelScreen, TheHelpToTalkIsOffTheOpenInventoryAndBackOnceItCloses)
{
    // To the servant as in the dialogue's run, without the talk; Tab at frame 60 (open from frame 62) and at 120.
    const std::string keys = "10 RIGHT down\n22 UP down\n40 UP up\n40 RIGHT up\n60 15 click\n120 15 click\n";
    const std::vector<std::pair<int, const char*>> frames = {
        {55, "before.png"}, {62, "opened.png"}, {64, "opened2.png"}, {100, "open.png"}, {145, "closed.png"}};
    std::vector<std::string> shots = {"-nologos"};
    for (const auto& [frame, name] : frames)
        shots.insert(shots.end(), {"-screenshot", std::to_string(frame), Picture("helpinventory", name).string()});
    Play("helpinventory", 150, keys, shots);
    const auto helpLetters = [&](const char* name)
    {
        const png_test::Picture picture = png_test::ReadPng(Picture("helpinventory", name));
        EXPECT_FALSE(picture.Empty()) << name;
        // The line's place, left of the inventory's first item and its white frame.
        return picture.Count(0, picture.height / 24, picture.width / 3, picture.height / 8, ScreenIsHelpLetter);
    };
    EXPECT_GT(helpLetters("before.png"), 30) << "no help by the servant";
    for (const char* open : {"opened.png", "opened2.png", "open.png"})
    {
        const png_test::Picture picture = png_test::ReadPng(Picture("helpinventory", open));
        EXPECT_GT(picture.CountAll(ScreenIsPanelWood), picture.width * picture.height / 3) << open << ": not open";
        EXPECT_EQ(helpLetters(open), 0) << open << ": the help to talk over the inventory";
    }
    EXPECT_GT(helpLetters("closed.png"), 30) << "the help to talk not back by the servant";
}
