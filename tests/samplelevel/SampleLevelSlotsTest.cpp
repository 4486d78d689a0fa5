// The save and load pages of the game program on a copy of the built sample level, as a player sees them:
// scripted runs write pictures that are checked by their pixels. The chosen slot is white on a dark ground,
// the other slots read, a slot holding a game is grey and an empty one dark on the load page, the pages'
// titles stand on a quiet ground, the save pages darken the paused game as the in-game page does, and the
// overwrite question shows only while a game is being replaced.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::Area;
using game_run_test::BrightestLuminance;
using game_run_test::Contrast;
using game_run_test::CountPixels;
using game_run_test::GameRun;
using game_run_test::Join;
using game_run_test::Line;
using game_run_test::MedianLuminance;
using game_run_test::WhitePixels;
using png_test::Picture;

/// The heights the five slots' rows are placed at.
constexpr double kSlotY[5] = {0.1, -0.05, -0.2, -0.35, -0.5};

/// A slot's row: its label ("Slot 2 :") and its name ("The vault", "Empty").
Area SlotRow(int slot)
{
    return Line(kSlotY[slot], -0.85, 0.3);
}

/// The band of the overwrite question under the slots.
const Area kQuestion = Line(-0.85);

/// An empty band between the slots and the question, as wide.
const Area kBelowSlots = Line(-0.72);

/// The question's red letters.
size_t RedPixels(const Picture& picture, const Area& area)
{
    return CountPixels(picture, area, [](const uint8_t* p) { return p[0] > 150 && p[1] < 80 && p[2] < 80; });
}

/// The black pixels of an area: a text's shadow, where the ground under it is not black.
size_t BlackPixels(const Picture& picture, const Area& area)
{
    return CountPixels(picture, area, [](const uint8_t* p) { return p[0] + p[1] + p[2] <= 3; });
}

/// Every slot's row reads: the chosen one white on a dark ground (7 or more), the others 4 or more and not
/// white; on a load page (occupied names the slot that holds a game) the rows of the empty slots are dark.
void ExpectSlotsRead(const Picture& picture, int chosen, int occupied = -1)
{
    for (int slot = 0; slot < 5; ++slot)
    {
        SCOPED_TRACE("slot " + std::to_string(slot + 1));
        if (slot == chosen)
        {
            EXPECT_GT(WhitePixels(picture, SlotRow(slot)), 20u);
            EXPECT_GE(Contrast(picture, SlotRow(slot)), 7.0);
        }
        else if (occupied >= 0 && slot != occupied)
        {
            EXPECT_EQ(WhitePixels(picture, SlotRow(slot)), 0u);
            EXPECT_LT(BrightestLuminance(picture, SlotRow(slot)), 0.05);
        }
        else
        {
            EXPECT_EQ(WhitePixels(picture, SlotRow(slot)), 0u);
            EXPECT_GE(Contrast(picture, SlotRow(slot)), 4.0);
        }
    }
}

/// A page's title reads on a quiet, dark ground (no bricks nor lit game behind it).
void ExpectTitleReads(const Picture& picture, double y)
{
    SCOPED_TRACE("title at " + std::to_string(y));
    EXPECT_GT(WhitePixels(picture, Line(y)), 20u);
    EXPECT_LT(MedianLuminance(picture, Line(y)), 0.02);
    EXPECT_GE(Contrast(picture, Line(y)), 7.0);
}

class SampleLevelSlots : public game_run_test::PicturedRunTest
{
protected:
    void SetUp() override
    {
        game_run_test::PicturedRunTest::SetUp();
        // The game plays a copy whose second slot (number 1 in file names) holds a game of the level.
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, Data()), "");
        fs::create_directories(Data() / "Datas/Saves");
        std::ofstream(Data() / "Datas/Saves/slot1_The vault.sav") << "a game";
    }

    fs::path Data() const { return m_Folder / "data"; }

    GameRun Play(const std::string& input, const std::vector<std::string>& switches)
    {
        return game_run_test::PlayScripted(Data(), m_Folder, input, switches);
    }
};

TEST_F(SampleLevelSlots, TheLoadPageReadsAndShowsWhichSlotsHoldAGame)
{
    // The language page (English), the main page's "Load game"; Enter on the first slot, which is empty,
    // keeps the page; then down to the second slot, which holds a game.
    const std::string input = "10 ENTER click\n30 DOWN click\n38 ENTER click\n"
                              "46 ENTER click\n"
                              "56 DOWN click\n";
    const GameRun run =
        Play(input, Join({{"-menu", "-frames", "66"}, ShotSwitch(52, "first"), ShotSwitch(64, "second")}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Picture first = Shot("first"), second = Shot("second");
    ASSERT_FALSE(first.rgba.empty()) << run.output;
    ASSERT_FALSE(second.rgba.empty()) << run.output;

    for (const auto& [picture, chosen] : {std::pair<const Picture&, int>{first, 0}, {second, 1}})
    {
        SCOPED_TRACE("slot " + std::to_string(chosen + 1) + " chosen");
        ExpectSlotsRead(picture, chosen, 1);
        ExpectTitleReads(picture, 0.4); // "Choose a game to load"
    }
    // The slot holding a game (grey) stands out from the empty ones below it (dark).
    for (int empty = 2; empty < 5; ++empty)
        EXPECT_GT(BrightestLuminance(first, SlotRow(1)), 4.0 * BrightestLuminance(first, SlotRow(empty))) << empty;
}

TEST_F(SampleLevelSlots, TheSavePageDarkensTheGameAndAsksOnlyBeforeReplacingAGame)
{
    // Escape in the hall once the level's fade from black has ended, the pause page's "Save"; the first slot
    // (empty), then the second (it holds a game): Enter asks, Escape withdraws the question, Enter asks again
    // and a second Enter replaces the game.
    const std::string input = "140 ESCAPE click\n150 DOWN click\n154 DOWN click\n158 ENTER click\n"
                              "170 DOWN click\n"
                              "180 ENTER click\n"
                              "190 ESCAPE click\n"
                              "200 ENTER click\n206 ENTER click\n";
    const GameRun run = Play(input, Join({{"-game", "-language", "English", "-step", "33", "-frames", "216"},
                                          ShotSwitch(138, "playing"),
                                          ShotSwitch(166, "slots"),
                                          ShotSwitch(176, "occupied"),
                                          ShotSwitch(186, "question"),
                                          ShotSwitch(196, "withdrawn"),
                                          ShotSwitch(214, "replaced")}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Picture playing = Shot("playing"), slots = Shot("slots"), occupied = Shot("occupied"),
                  question = Shot("question"), withdrawn = Shot("withdrawn"), replaced = Shot("replaced");
    for (const Picture* picture : {&playing, &slots, &occupied, &question, &withdrawn, &replaced})
        ASSERT_FALSE(picture->rgba.empty()) << run.output;

    struct Step
    {
        const char* name;
        const Picture& picture;
        int chosen;
    } const steps[] = {
        {"slots", slots, 0}, {"occupied", occupied, 1}, {"question", question, 1}, {"withdrawn", withdrawn, 1}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        ExpectSlotsRead(step.picture, step.chosen);
        ExpectTitleReads(step.picture, 0.8); // "Save the game", where the page's picture had its bricks
        // The game is still seen at the sides, darkened as under the in-game page.
        for (const Area& side : {Area{-1.0, -0.92, -1.0, 1.0}, Area{0.92, 1.0, -1.0, 1.0}})
        {
            const double before = MedianLuminance(playing, side), after = MedianLuminance(step.picture, side);
            ASSERT_GT(before, 0.005);
            EXPECT_LT(after, before * 0.7) << "before " << before << " after " << after;
            EXPECT_GT(after, before * 0.1) << "the game is still seen beside the page";
        }
    }

    // The question, red, only between the Enter on the slot holding a game and the Escape; neither it nor its
    // shadow is left before or after: its band is as dark as the empty band above it, with no black letters.
    EXPECT_GT(RedPixels(question, kQuestion), 20u);
    EXPECT_GE(Contrast(question, kQuestion), 4.0);
    for (const auto& [name, picture] :
         {std::pair<const char*, const Picture&>{"slots", slots}, {"occupied", occupied}, {"withdrawn", withdrawn}})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(RedPixels(picture, kQuestion), 0u);
        EXPECT_LE(BlackPixels(picture, kQuestion), BlackPixels(picture, kBelowSlots) + 10);
    }

    // The second Enter replaced the game: "Game replaced", white on the same dark ground over the game.
    EXPECT_GT(WhitePixels(replaced, Line(0.0)), 20u);
    EXPECT_LT(MedianLuminance(replaced, Line(0.0)), 0.02);
    EXPECT_GE(Contrast(replaced, Line(0.0)), 7.0);
    EXPECT_EQ(RedPixels(replaced, kQuestion), 0u);
}
} // namespace
