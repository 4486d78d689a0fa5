// The sample level's scenario ("Datas/Scenario/scenario.scn", a chunk file): two levels. The first,
// "SampleLevel" (the start level), has one chapter that gives scripts to five entities:
// - the guard "Guard1" watches whether he is down (a test every quarter second); once he is, he sends the
//   gate the event "OpenGate" and sets the flag "GuardDown"; his "SeeHero" script, armed at the start, has him
//   attack the hero the first time he sees him (and keep watching); his "HearStone" script, armed at the start
//   too, turns him where he stands toward where a thrown stone (or a whistle) was heard, arms itself again for
//   the next one and goes back to his watch; once he fights, SeeHero disarms it (a noise no longer turns him
//   from the hero);
// - the gate "VaultGate", on "OpenGate", takes the standing order OUVRIR_PORTE (its automate's open state);
// - the trapdoor "Trapdoor" waits for its open state; once the hero has opened it, its "Opened" script
//   switches on the level's end (the trigger "T_LevelEnd", which leads into the second level);
// - the hero "Tivaud" starts the hall's hearth fire (its ambient sound, which loops) and plays the level's
//   intro movie ("Datas\Movies\intro.qsm") as the chapter starts;
// - the servant "Servant" waits to be talked to: his "Talk" script, armed at the start, shows the level's
//   dialogue 0 (Datas\Dialogs\<language>\samplelevel.dlg) and gives the hero the crossbow (with its bolts)
//   and the disguise (the nun's habit, object tool 34); later talks show the dialogue again.
// The second, "SampleCellar", gives the hero one script: his "Exit", armed at the start, ends the game when he
// enters the trigger before the crypt's far door.
// Each entity's INIT script begins with a THROWEVENT (the scenario reader refuses an INIT script whose first
// action is any other): an event to itself whose named script does the start's work when that must wait, or
// runs the rest of the INIT chain on the same frame.
#include "LevelParts.h"
#include "SceneKit.h"
#include "platform/readfile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

namespace sample_level
{
namespace
{
class CHUNK_WRITER
{
public:
    CHUNK_WRITER()
    {
        m_Bytes = "CHNKFILE";
        Put32(257);
        m_Bytes.resize(32, '\0');
    }
    CHUNK_WRITER& Int(int32_t value)
    {
        m_Bytes += 'I';
        Put32(uint32_t(value));
        return *this;
    }
    CHUNK_WRITER& Str(const std::string& text)
    {
        m_Bytes += 'S';
        Put32(uint32_t(text.size()));
        m_Bytes += text;
        return *this;
    }
    CHUNK_WRITER& Raw(const std::string& data)
    {
        m_Bytes += 'R';
        Put32(uint32_t(data.size()));
        m_Bytes += data;
        return *this;
    }
    CHUNK_WRITER& Begin(const char* id)
    {
        m_Bytes += 'K';
        m_Open.push_back(m_Bytes.size());
        m_Bytes.append(id, 4);
        Put32(0);
        return *this;
    }
    /// Closes the innermost chunk: its length counts its id, the length field and its contents.
    CHUNK_WRITER& End()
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

constexpr int32_t kKindAction = 1;
constexpr int32_t kKindInit = 14;
constexpr int32_t kKindNamed = 16;
constexpr int32_t kKindTest = 17;

/// A data block of size bytes with texts and integers at their offsets (byte 0 is never read).
struct BLOCK
{
    std::string Bytes;
    explicit BLOCK(size_t size) : Bytes(size, '\0') {}
    BLOCK& Text(size_t offset, const std::string& text)
    {
        Bytes.replace(offset, text.size(), text);
        return *this;
    }
    BLOCK& Int(size_t offset, int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            Bytes[offset + size_t(i)] = char((uint32_t(value) >> (8 * i)) & 0xff);
        return *this;
    }
    BLOCK& Flag(size_t offset, uint8_t value)
    {
        Bytes[offset] = char(value);
        return *this;
    }
};

struct SCRIPT
{
    int32_t Kind;
    int32_t Subtype;
    int32_t Id;
    int32_t BranchA; // tests: 1 or 2, the link taken when the test holds
    int32_t BranchB; // the link taken when it does not
    std::string Name;
    std::vector<int32_t> Links;
    bool HasData;
    std::string Data;
};

SCRIPT Init(int32_t id, int32_t first)
{
    return {kKindInit, -1, id, 0, 0, "INIT", {first}, false, {}};
}

SCRIPT Named(int32_t id, const char* name, int32_t event, std::vector<int32_t> links)
{
    return {kKindNamed, event, id, 0, 0, name, std::move(links), false, {}};
}

SCRIPT Action(int32_t id, int32_t code, const BLOCK& data, std::vector<int32_t> links)
{
    return {kKindAction, code, id, 0, 0, "", std::move(links), true, data.Bytes};
}

SCRIPT Throw_Event(int32_t id, const char* script, const char* target, std::vector<int32_t> links)
{
    return Action(id, 0x1000E, BLOCK(257).Text(1, script).Text(129, target), std::move(links));
}

/// One chapter item: an entity's scripts.
void Item(CHUNK_WRITER& w, const char* entity, const std::vector<SCRIPT>& scripts)
{
    w.Str(entity).Int(0).Int(0).Int(0); // the chapter finds its entity by this name
    w.Begin("NPCH").Str(entity);
    w.Begin("SCRT").Int(int32_t(scripts.size()));
    for (const SCRIPT& s : scripts)
    {
        w.Begin("SITM").Int(s.Kind).Int(s.Subtype).Int(s.Id).Int(s.BranchA).Int(s.BranchB).Int(s.HasData ? 1 : 0);
        if (s.HasData)
            w.Raw(s.Data);
        w.End();
        w.Str(s.Name).Int(0).Str("").Raw("");
    }
    for (const SCRIPT& s : scripts)
    {
        w.Begin("CLNK").Int(int32_t(s.Links.size()));
        for (int32_t link : s.Links)
            w.Int(link);
        w.End();
    }
    w.End(); // SCRT
    w.End(); // NPCH
}
} // namespace

void Make_Scenario(const std::string& root)
{
    CHUNK_WRITER w;
    w.Begin("KSTS").Int(1); // the reader skips this first item
    w.Begin("SCNF");
    w.Begin("HDER").Int(1).Int(2).Int(0).End(); // two levels

    w.Str("SampleLevel").Int(0).Int(0).Int(0);
    w.Begin("DECO").Str("Datas\\Levels\\SampleLevel\\samplelevel.lvl").Int(1).Int(1);
    w.Str("Chapter1").Int(0).Int(0).Int(0);
    w.Begin("CHAP").Int(1).Int(5);

    SCRIPT test = {kKindTest, 0x30007, 40, 1, 2, "", {50, 70}, true, BLOCK(1).Bytes};
    Item(w, "Guard1",
         {Init(10, 20), Throw_Event(20, "Watch", "Guard1", {15}),
          Action(15, 0x10011, BLOCK(130).Text(1, "SeeHero").Flag(129, 1), {16}),
          Action(16, 0x10011, BLOCK(130).Text(1, "HearStone").Flag(129, 1), {}), Named(30, "Watch", 0x20000, {40}),
          test, Throw_Event(50, "OpenGate", "VaultGate", {60}),
          Action(60, 0x10010, BLOCK(40).Text(1, "GuardDown").Int(36, 1), {}),
          Action(70, 0x10012, BLOCK(8).Int(4, 250), {40}), Named(80, "SeeHero", 0x20001, {90}),
          Action(90, 0x1000B, BLOCK(2).Flag(1, 1), {95}),
          Action(95, 0x10011, BLOCK(130).Text(1, "HearStone").Flag(129, 0), {40}),
          Named(100, "HearStone", 0x2000E, {110}), Action(110, 0x10029, BLOCK(33).Text(1, "Guard1"), {120}),
          Action(120, 0x10011, BLOCK(130).Text(1, "HearStone").Flag(129, 1), {40})});
    Item(w, "VaultGate",
         {Init(10, 20), Throw_Event(20, "Shut", "VaultGate", {}), Named(30, "Shut", 0x20000, {}),
          Named(40, "OpenGate", 0x20000, {50}), Action(50, 0x10005, BLOCK(129).Text(1, "OUVRIR_PORTE"), {})});
    // The hero's opening of the trapdoor raises no script event of its own: the trapdoor waits for its open
    // state ("Wait", which its start sends it), then sends itself "Opened".
    Item(w, "Trapdoor",
         {Init(10, 20), Throw_Event(20, "Wait", "Trapdoor", {}), Named(25, "Wait", 0x20000, {26}),
          Action(26, 0x10016, BLOCK(129).Text(1, "OUVERT"), {30}), Throw_Event(30, "Opened", "Trapdoor", {}),
          Named(50, "Opened", 0x20000, {60}), Action(60, 0x1000D, BLOCK(130).Text(1, "T_LevelEnd").Flag(129, 1), {})});

    // The hall's hearth fire (the level's sound Snd_Hall_Fire, period 0 and weight 100: it loops) plays from
    // the start to the end of the level: the level's sound list only loads it. Started here, by a script
    // action, it draws nothing from the one random sequence the characters' choices take theirs from (a random
    // sound group would). The intro movie pauses it and it goes on when the movie ends.
    Item(w, "Tivaud",
         {Init(10, 20), Throw_Event(20, "Intro", "Tivaud", {25}),
          Action(25, 0x10021, BLOCK(33).Text(1, "Snd_Hall_Fire"), {}), Named(30, "Intro", 0x20000, {40}),
          Action(40, 0x1001B, BLOCK(65).Text(1, "intro.qsm"), {})});

    // The talk event (0x2000D) fires an armed named script once. The first talk also gives the hero the
    // crossbow and the habit (the level's hidden objects 39 and 34) and arms "TalkAgain", which only repeats
    // the dialogue.
    const BLOCK dialogue = BLOCK(16).Int(4, 0).Int(8, 0);
    Item(w, "Servant",
         {Init(10, 20), Throw_Event(20, "Idle", "Servant", {25}),
          Action(25, 0x10011, BLOCK(130).Text(1, "Talk").Flag(129, 1), {}), Named(30, "Idle", 0x20000, {}),
          Named(40, "Talk", 0x2000D, {50}), Action(50, 0x10007, dialogue, {55}),
          Action(55, 0x1001F, BLOCK(44).Text(1, "Tivaud").Int(36, 39).Int(40, 1), {57}),
          Action(57, 0x1001F, BLOCK(44).Text(1, "Tivaud").Int(36, 34).Int(40, 1), {60}),
          Action(60, 0x10011, BLOCK(130).Text(1, "TalkAgain").Flag(129, 1), {}), Named(70, "TalkAgain", 0x2000D, {80}),
          Action(80, 0x10007, dialogue, {90}), Action(90, 0x10011, BLOCK(130).Text(1, "TalkAgain").Flag(129, 1), {})});

    w.End(); // CHAP
    w.End(); // DECO

    // The second level, the cellar the trapdoor leads into (not a start level): its chapter arms the hero's
    // "Exit" script, which the trigger before the crypt's far door ("Script_Exit", switched on by the floor
    // tile) fires as he enters it (event 0x2000B); the script ends the game (ENDGAME): the end page, then the
    // menus.
    w.Str("SampleCellar").Int(0).Int(0).Int(0);
    w.Begin("DECO").Str("Datas\\Levels\\SampleCellar\\samplecellar.lvl").Int(0).Int(1);
    w.Str("Chapter1").Int(0).Int(0).Int(0);
    w.Begin("CHAP").Int(1).Int(1);
    Item(w, "Tivaud",
         {Init(10, 20), Throw_Event(20, "Arrive", "Tivaud", {25}),
          Action(25, 0x10011, BLOCK(130).Text(1, "Exit").Flag(129, 1), {}), Named(30, "Arrive", 0x20000, {}),
          Named(40, "Exit", 0x2000B, {50}), Action(50, 0x10037, BLOCK(1), {})});
    w.End(); // CHAP
    w.End(); // DECO

    w.Int(1);
    w.Int(1).Int(0).Str("GuardDown");
    w.End(); // SCNF
    w.End(); // KSTS
    Write_File(root + "/Datas/Scenario/scenario.scn", w.Bytes());
}

// --- a level of one's own in the scenario ------------------------------------------------------------------

namespace
{
/// Reads the items of a chunk file held in memory, the way the game's chunk reader walks them.
struct SCENARIO_READER
{
    const std::string& Bytes;
    size_t At;

    bool Fits(size_t count) const { return At <= Bytes.size() && count <= Bytes.size() - At; }
    bool Int32(uint32_t& value)
    {
        if (!Fits(4))
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(uint8_t(Bytes[At + size_t(i)])) << (8 * i);
        At += 4;
        return true;
    }
    bool Tag(char tag)
    {
        if (!Fits(1) || Bytes[At] != tag)
            return false;
        ++At;
        return true;
    }
    bool Int()
    {
        uint32_t ignored = 0;
        return Tag('I') && Int32(ignored);
    }
    bool Str(std::string& out)
    {
        uint32_t size = 0;
        if (!Tag('S') || !Int32(size) || !Fits(size))
            return false;
        out = Bytes.substr(At, size);
        At += size;
        return true;
    }
    /// A chunk's start: where its length field lies (the length counts the id, the field and the contents).
    bool Chunk(const char* id, size_t& length_at, uint32_t& length)
    {
        if (!Tag('K') || !Fits(8) || Bytes.compare(At, 4, id, 4) != 0)
            return false;
        At += 4;
        length_at = At;
        return Int32(length) && length >= 8 && At - 8 + length <= Bytes.size();
    }
};

void Put_Int32_At(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xff);
}
} // namespace

int Add_Scenario_Level(const std::string& root, const std::string& name, const std::string& level_file)
{
    const std::string path = root + "/Datas/Scenario/scenario.scn";
    std::string bytes;
    if (platform::ReadRegularFile(path, size_t(64) << 20, bytes) != platform::ReadFileResult::Ok)
    {
        std::fprintf(stderr, "zpx_make_level: the scenario %s cannot be read (make the sample's first)\n",
                     path.c_str());
        return 2;
    }
    // The file: its header, then KSTS (an item the game skips, then SCNF: HDER with the level count, the
    // levels, the flags).
    SCENARIO_READER r{bytes, 32};
    size_t ksts_at = 0, scnf_at = 0, hder_at = 0;
    uint32_t ksts = 0, scnf = 0, hder = 0, version = 0, levels = 0;
    bool good = bytes.compare(0, 8, "CHNKFILE") == 0 && r.Chunk("KSTS", ksts_at, ksts) && r.Int() &&
                r.Chunk("SCNF", scnf_at, scnf) && r.Chunk("HDER", hder_at, hder) && r.Tag('I') && r.Int32(version);
    const size_t count_at = r.At + 1;
    good = good && r.Tag('I') && r.Int32(levels) && r.Int();
    // Each level: its name, three integers, its DECO chunk (skipped whole).
    for (uint32_t i = 0; good && i < levels; ++i)
    {
        std::string level;
        size_t deco_at = 0;
        uint32_t deco = 0;
        good = r.Str(level) && r.Int() && r.Int() && r.Int() && r.Chunk("DECO", deco_at, deco);
        if (good && strcasecmp(level.c_str(), name.c_str()) == 0)
        {
            std::printf("zpx_make_level: the scenario already has the level %s\n", name.c_str());
            return 0;
        }
        r.At = deco_at - 4 + deco;
    }
    if (!good)
    {
        std::fprintf(stderr, "zpx_make_level: the scenario %s is not one the scenario part wrote\n", path.c_str());
        return 2;
    }
    // The new level goes behind the last one, before the flags: not the start level; one chapter, the start
    // chapter, without scripts.
    CHUNK_WRITER w;
    w.Str(name).Int(0).Int(0).Int(0);
    w.Begin("DECO").Str(level_file).Int(0).Int(1);
    w.Str("Chapter1").Int(0).Int(0).Int(0);
    w.Begin("CHAP").Int(1).Int(0).End();
    w.End();
    const std::string entry = w.Bytes().substr(32);
    bytes.insert(r.At, entry);
    Put_Int32_At(bytes, count_at, levels + 1);
    Put_Int32_At(bytes, scnf_at, scnf + uint32_t(entry.size()));
    Put_Int32_At(bytes, ksts_at, ksts + uint32_t(entry.size()));
    Write_File(path, bytes);
    std::printf("zpx_make_level: the level %s (%s) added to the scenario\n", name.c_str(), level_file.c_str());
    return 0;
}
} // namespace sample_level
