// CHANGECOLLIDEFLAG as a player meets it: a scripted run of KestraneStatic (headless, fixed frame time) on a copy of
// the sample level whose chapter gives the guard one script: he waits 1.5 s, then "CHANGECOLLIDEFLAG 1" (collide
// with moving actors too), then stops. The flag chooses what his sweep collides with; he keeps colliding and keeps
// his feet on the floor: his traced poses stand where they stood before the action, at the same height.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

/// A chunk file of the game's scenario format, written item by item.
class ScenarioWriter
{
public:
    ScenarioWriter()
    {
        m_Bytes = "CHNKFILE";
        Put32(257);
        m_Bytes.resize(32, '\0');
    }
    ScenarioWriter& Int(int32_t value)
    {
        m_Bytes += 'I';
        Put32(uint32_t(value));
        return *this;
    }
    ScenarioWriter& Str(const std::string& text)
    {
        m_Bytes += 'S';
        Put32(uint32_t(text.size()));
        m_Bytes += text;
        return *this;
    }
    ScenarioWriter& Raw(const std::string& data)
    {
        m_Bytes += 'R';
        Put32(uint32_t(data.size()));
        m_Bytes += data;
        return *this;
    }
    ScenarioWriter& Begin(const char* id)
    {
        m_Bytes += 'K';
        m_Open.push_back(m_Bytes.size());
        m_Bytes.append(id, 4);
        Put32(0);
        return *this;
    }
    ScenarioWriter& End()
    {
        const size_t start = m_Open.back();
        m_Open.pop_back();
        const uint32_t length = uint32_t(m_Bytes.size() - start);
        for (int i = 0; i < 4; ++i)
            m_Bytes[start + 4 + size_t(i)] = char((length >> (8 * i)) & 0xff);
        return *this;
    }
    const std::string& Bytes() const { return m_Bytes; }

private:
    void Put32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes += char((value >> (8 * i)) & 0xff);
    }
    std::string m_Bytes;
    std::vector<size_t> m_Open;
};

/// A script item's data block: texts and integers at their offsets.
struct Block
{
    std::string bytes;
    explicit Block(size_t size) : bytes(size, '\0') {}
    Block& Text(size_t offset, const std::string& text)
    {
        bytes.replace(offset, text.size(), text);
        return *this;
    }
    Block& Int(size_t offset, int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + size_t(i)] = char((uint32_t(value) >> (8 * i)) & 0xff);
        return *this;
    }
    Block& Flag(size_t offset, uint8_t value)
    {
        bytes[offset] = char(value);
        return *this;
    }
};

struct Script
{
    int32_t kind;    // 14 INIT, 16 named, 1 action
    int32_t subtype; // the named script's event, the action's code
    int32_t id;
    std::string name;
    std::vector<int32_t> links;
    bool hasData;
    std::string data;
};

Script Init(int32_t id, int32_t first)
{
    return {14, -1, id, "INIT", {first}, false, {}};
}
Script Action(int32_t id, int32_t code, const Block& data, std::vector<int32_t> links)
{
    return {1, code, id, "", std::move(links), true, data.bytes};
}
void Item(ScenarioWriter& w, const char* entity, const std::vector<Script>& scripts)
{
    w.Str(entity).Int(0).Int(0).Int(0);
    w.Begin("NPCH").Str(entity);
    w.Begin("SCRT").Int(int32_t(scripts.size()));
    for (const Script& s : scripts)
    {
        w.Begin("SITM").Int(s.kind).Int(s.subtype).Int(s.id).Int(0).Int(0).Int(s.hasData ? 1 : 0);
        if (s.hasData)
            w.Raw(s.data);
        w.End();
        w.Str(s.name).Int(0).Str("").Raw("");
    }
    for (const Script& s : scripts)
    {
        w.Begin("CLNK").Int(int32_t(s.links.size()));
        for (int32_t link : s.links)
            w.Int(link);
        w.End();
    }
    w.End();
    w.End();
}

/// The scenario of the copy: the sample level alone, one chapter that binds the guard only.
std::string CollideScenario()
{
    ScenarioWriter w;
    w.Begin("KSTS").Int(1);
    w.Begin("SCNF");
    w.Begin("HDER").Int(1).Int(1).Int(0).End();
    w.Str("SampleLevel").Int(0).Int(0).Int(0);
    w.Begin("DECO").Str("Datas\\Levels\\SampleLevel\\samplelevel.lvl").Int(1).Int(1);
    w.Str("Chapter1").Int(0).Int(0).Int(0);
    w.Begin("CHAP").Int(1).Int(1);
    Item(w, "Guard1",
         {Init(10, 20), Action(20, 0x10012, Block(8).Int(4, 1500), {30}),
          Action(30, 0x10023, Block(2).Flag(1, 1), {40}), Action(40, 0x1000F, Block(1), {})});
    w.End(); // CHAP
    w.End(); // DECO
    w.Int(0);
    w.End(); // SCNF
    w.End(); // KSTS
    return w.Bytes();
}

struct Pose
{
    int frame = 0;
    double x = 0, y = 0, z = 0, hips = 0;
};

std::vector<Pose> GuardPoses(const std::string& trace)
{
    std::vector<Pose> poses;
    const std::regex line(R"(trace (\d+) event pose Guard1 (\S+) (\S+) (\S+) state=\S+ hips=(\S+))");
    for (std::sregex_iterator it(trace.begin(), trace.end(), line), end; it != end; ++it)
        poses.push_back(
            {std::stoi((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), std::stod((*it)[5])});
    return poses;
}

class SampleLevelCollideFlag : public game_run_test::PicturedRunTest
{
};
} // namespace

TEST_F(SampleLevelCollideFlag, TheGuardKeepsCollidingAndStandingOnTheFloor)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    std::ofstream(data / "Datas/Scenario/scenario.scn", std::ios::binary | std::ios::trunc) << CollideScenario();
    game_run_test::GameCommand command;
    command.folder = m_Folder;
    command.arguments = game_run_test::HeadlessPlayArguments(data, m_Folder, 120);
    command.arguments.push_back("-nologos");
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string trace = ReadText(m_Folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << game_run_test::TextTail(ReadText(m_Folder / "game.log"), 3000);

    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);
    const TraceEvent* changed = FindTraceEvent(events, "script CHANGECOLLIDEFLAG Guard1");
    ASSERT_NE(changed, nullptr) << trace;
    const std::vector<Pose> poses = GuardPoses(trace);
    const Pose* before = nullptr;
    const Pose* after = nullptr;
    for (const Pose& pose : poses)
    {
        if (pose.frame < changed->frame)
            before = &pose;
        else if (pose.frame > changed->frame + 20 && after == nullptr)
            after = &pose;
    }
    ASSERT_NE(before, nullptr) << trace;
    ASSERT_NE(after, nullptr) << trace;
    // He stands where he stood, his body drawn at the same height over his feet: a guard whose collision went
    // off would be drawn his collision radius higher (no longer stood on his sphere's base).
    EXPECT_NEAR(after->x, before->x, 1.0);
    EXPECT_NEAR(after->y, before->y, 1.0);
    EXPECT_NEAR(after->z, before->z, 1.0);
    EXPECT_NEAR(after->hips, before->hips, 3.0);
}
