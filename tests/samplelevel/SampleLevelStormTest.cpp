// The storm and the level's fire as a player meets them, in scripted runs of KestraneStatic on copies of the
// built data whose scenario names the sample level after one of the two levels that have a storm. Under
// "QuartierRiche" the rain's sound plays from the start, the first lightning strikes 10 to 20 seconds into the
// level, its thunder is heard from then on, and its flash brightens the whole picture, the decor as much as the
// characters. Under "Chatelet1" the rain is switched off as the level starts: the rain is not heard. The hall's
// hearth fire stands beside the hero's start: the picture with it differs from the same level without it only
// around the hearth, in the fire's yellows and the smoke's greys.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr double kRainPitch = 1320.0;
constexpr double kThunderPitch = 440.0;
constexpr double kStormFrameSeconds = 0.033;

/// The copy's scenario with the level "SampleLevel" renamed: its length-prefixed name replaced, and the two chunks
/// that hold it (the scenario and its level list) grown or shrunk to match. "" when done, else why not.
std::string RenameScenarioLevel(const fs::path& data, const std::string& name)
{
    const fs::path file = data / "Datas/Scenario/scenario.scn";
    std::string bytes = game_run_test::ReadText(file);
    auto le32 = [](uint32_t value)
    {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[size_t(i)] = char((value >> (8 * i)) & 0xff);
        return out;
    };
    const std::string from = "S" + le32(11) + "SampleLevel";
    const size_t at = bytes.find(from);
    if (at == std::string::npos)
        return "no level SampleLevel in the scenario";
    const auto growth = int32_t(name.size()) - 11;
    for (const char* id : {"KKSTS", "KSCNF"})
    {
        const size_t chunk = bytes.find(id);
        if (chunk == std::string::npos || chunk > at)
            return std::string("no chunk ") + id + " before the level's name";
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + chunk + 5, 4);
        if (chunk + 1 + length <= at)
            return std::string("the chunk ") + id + " ends before the level's name";
        bytes.replace(chunk + 5, 4, le32(uint32_t(int32_t(length) + growth)));
    }
    bytes.replace(at, from.size(), "S" + le32(uint32_t(name.size())) + name);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    // The loading screen shows the level's own picture.
    std::error_code error;
    fs::copy_file(data / "Datas/Loadings/fond_SampleLevel.qst", data / ("Datas/Loadings/fond_" + name + ".qst"), error);
    return error ? "loading picture: " + error.message() : "";
}

/// The frames of the trace's events that start with prefix.
std::vector<int> EventFrames(const std::string& trace, const std::string& prefix)
{
    std::vector<int> frames;
    for (const game_run_test::TraceEvent& event : game_run_test::TraceEvents(trace))
        if (event.text.compare(0, prefix.size(), prefix) == 0)
            frames.push_back(event.frame);
    return frames;
}

int Brightness(const uint8_t* p)
{
    return (int(p[0]) + int(p[1]) + int(p[2])) / 3;
}

class SampleLevelStorm : public game_run_test::PicturedRunTest
{
protected:
    /// A copy of the data whose level carries the name given, every wave silent but the rain's and the thunder's
    /// tones.
    fs::path StormData(const std::string& folder, const std::string& level)
    {
        const fs::path data = m_Folder / folder;
        EXPECT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
        EXPECT_EQ(RenameScenarioLevel(data, level), "");
        game_run_test::SilenceWaves(data);
        const fs::path sounds = data / "Datas/Sounds/InGame";
        std::ofstream(sounds / "Rain2.wav", std::ios::binary | std::ios::trunc)
            << game_run_test::ToneWave(kRainPitch, 1.0);
        std::ofstream(sounds / "Thunder.wav", std::ios::binary | std::ios::trunc)
            << game_run_test::ToneWave(kThunderPitch, 2.0);
        return data;
    }

    /// A headless play of frames frames from the level's start with the switches added; its trace.
    std::string Play(const fs::path& data, int frames, const std::vector<std::string>& switches)
    {
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, frames);
        command.arguments.push_back("-nologos");
        command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        EXPECT_EQ(run.exitCode, 0) << run.output
                                   << game_run_test::TextTail(game_run_test::ReadText(m_Folder / "game.log"), 3000);
        return game_run_test::ReadText(m_Folder / "trace.txt");
    }
};
} // namespace

TEST_F(SampleLevelStorm, LightningThunderAndRainOfTheStormLevelsAndTheHearthFire)
{
    // The rainy level: the first lightning 10 to 20 s in, its thunder heard after it, the rain from the start.
    const fs::path rainy = StormData("rainy", "QuartierRiche");
    const fs::path sound = m_Folder / "rainy.wav";
    const std::string trace = Play(rainy, 660, {"-soundcapture", sound.string()});
    ASSERT_EQ(EventFrames(trace, "storm rain on").size(), 1u) << trace;
    const std::vector<int> lightnings = EventFrames(trace, "storm lightning");
    ASSERT_FALSE(lightnings.empty()) << "no lightning in 21 s";
    const int strike = lightnings.front();
    EXPECT_GE(strike * kStormFrameSeconds, 10.0 - kStormFrameSeconds);
    EXPECT_LE(strike * kStormFrameSeconds, 20.0 + kStormFrameSeconds);
    const std::vector<double> capture = game_run_test::ReadSoundCapture(sound);
    const double struck = strike * kStormFrameSeconds;
    ASSERT_GT(capture.size(), size_t((struck + 1.5) * game_run_test::kCaptureRate));
    const double rain = game_run_test::PitchAmplitude(capture, kRainPitch, 1.0, 3.0);
    const double thunderBefore = game_run_test::PitchAmplitude(capture, kThunderPitch, struck - 2.0, struck - 0.2);
    const double thunderAfter = game_run_test::PitchAmplitude(capture, kThunderPitch, struck + 0.2, struck + 1.4);
    EXPECT_GT(rain, 20.0) << "the rain is not heard";
    EXPECT_GT(thunderAfter, 100.0) << "the thunder is not heard after the lightning";
    EXPECT_LT(thunderBefore, thunderAfter * 0.05) << "thunder before the lightning";

    // The same play up to the strike, pictured before it and on it: every part of the picture is brighter on it,
    // the decor's walls and floor as much as the hero.
    const std::string pictured = Play(rainy, strike + 1,
                                      {"-screenshot", std::to_string(strike - 1), (m_Folder / "before.png").string(),
                                       "-screenshot", std::to_string(strike), (m_Folder / "flash.png").string()});
    ASSERT_EQ(EventFrames(pictured, "storm lightning"), std::vector<int>{strike}) << "the play did not repeat itself";
    const png_test::Picture before = png_test::ReadPng(m_Folder / "before.png");
    const png_test::Picture flash = png_test::ReadPng(m_Folder / "flash.png");
    ASSERT_FALSE(before.Empty());
    ASSERT_FALSE(flash.Empty());
    int brighter = 0, pixels = 0;
    for (int y = 0; y < before.height; y += 8)
        for (int x = 0; x < before.width; x += 8)
        {
            ++pixels;
            brighter += Brightness(flash.At(x, y)) >= Brightness(before.At(x, y)) + 20 ? 1 : 0;
        }
    EXPECT_GT(brighter, pixels * 95 / 100) << brighter << " of " << pixels << " sampled pixels brighter";

    // The dry level: the rain switched off as it starts, and not heard.
    const fs::path dry = StormData("dry", "Chatelet1");
    const fs::path drySound = m_Folder / "dry.wav";
    const std::string dryTrace =
        Play(dry, 110, {"-soundcapture", drySound.string(), "-screenshot", "100", (m_Folder / "hearth.png").string()});
    const std::vector<int> on = EventFrames(dryTrace, "storm rain on"), off = EventFrames(dryTrace, "storm rain off");
    ASSERT_EQ(on.size(), 1u) << dryTrace;
    ASSERT_EQ(off.size(), 1u) << dryTrace;
    EXPECT_LE(on.front(), off.front());
    const std::vector<double> dryCapture = game_run_test::ReadSoundCapture(drySound);
    EXPECT_LT(game_run_test::PitchAmplitude(dryCapture, kRainPitch, 1.0, 3.0), rain * 0.05)
        << "rain heard with the rain off";

    // The hearth: the same level with its fire dummy naming no effect is the picture without the fire.
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(dry, "[EFFECT_NAME] feu_cheminee", "[EFFECT_NAME] aucun"));
    Play(dry, 110, {"-screenshot", "100", (m_Folder / "cold.png").string()});
    const png_test::Picture hearth = png_test::ReadPng(m_Folder / "hearth.png");
    const png_test::Picture cold = png_test::ReadPng(m_Folder / "cold.png");
    ASSERT_FALSE(hearth.Empty());
    ASSERT_FALSE(cold.Empty());
    int changed = 0, yellow = 0, left = hearth.width, right = 0;
    for (int y = 0; y < hearth.height; ++y)
        for (int x = 0; x < hearth.width; ++x)
        {
            const uint8_t* with = hearth.At(x, y);
            const uint8_t* without = cold.At(x, y);
            if (std::abs(Brightness(with) - Brightness(without)) < 8)
                continue;
            ++changed;
            left = std::min(left, x), right = std::max(right, x);
            yellow += with[0] > 180 && with[1] > 150 && with[2] < with[1] ? 1 : 0;
        }
    EXPECT_GT(changed, 300) << "the fire is not seen";
    EXPECT_GT(yellow, 20) << "no flame in the fire";
    EXPECT_LT(right - left, hearth.width / 3) << "the picture changed far from the hearth";
}
