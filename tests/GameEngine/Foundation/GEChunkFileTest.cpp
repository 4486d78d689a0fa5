// Chunk files and the scenario read from them.
#include "Foundation/GEChunkFile.h"

#include "Foundation/GEFile.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GESaveLoad.h"
#include "ScenarioFixture.h"

#include <cstring>

using namespace ge_test;

namespace
{
// Opens a scenario image the way the game does: 'KSTS', skip its first item, then the scenario.
int LoadScenario(const Bytes& bytes, GEGameScenario& scenario)
{
    GEChunkFile file;
    // The codes 4 and 85 are this helper's own, for a bad file header and a bad outer chunk; any
    // other result in the tests below comes from GEGameScenario::Load.
    if (!file.OpenFromMemory(bytes.data(), bytes.size()))
        return 4;
    if (!file.OpenChunk("KSTS"))
        return 85;
    if (!file.SkipItem())
        return 85;
    return scenario.Load(file);
}
} // namespace

TEST(GEChunkFile, ItemsAreReadOnlyWhollyInsideTheInnermostChunk)
{
    ChunkWriter w;
    // OUTR holds 1, the chunk INNR and then 3; INNR holds 2, "hi" and a raw block of three bytes.
    // The reads below walk this order.
    w.Begin("OUTR").Int(1).Begin("INNR").Int(2).Str("hi").Raw(Bytes{1, 2, 3}).End().Int(3).End();
    GEChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(w.Get().data(), w.Get().size()));
    int32_t value = 0;
    EXPECT_FALSE(file.ReadInt(&value)); // no chunk open
    // OpenChunk takes only the chunk at the cursor and does not search: OUTR stands here, and INNR
    // lies inside it.
    EXPECT_FALSE(file.OpenChunk("INNR"));
    ASSERT_TRUE(file.OpenChunk("OUTR"));
    ASSERT_TRUE(file.ReadInt(&value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(file.OpenChunk("INNR"));
    ASSERT_TRUE(file.ReadInt(&value));
    EXPECT_EQ(value, 2);
    // A refused read must not move the cursor, or the string could not be read next.
    EXPECT_FALSE(file.ReadInt(&value)); // a string stands here
    char* text = nullptr;
    ASSERT_TRUE(file.ReadString(&text));
    EXPECT_STREQ(text, "hi");
    // The string comes back as an array the caller owns and frees with delete[].
    delete[] text;
    unsigned char raw[4] = {};
    const size_t before = file.GetCursor();
    EXPECT_FALSE(file.ReadRaw(raw, 4)); // wrong length: refused, the cursor stays
    EXPECT_EQ(file.GetCursor(), before);
    ASSERT_TRUE(file.ReadRaw(raw, 3));
    EXPECT_EQ(raw[2], 3);
    EXPECT_FALSE(file.ReadInt(&value)); // the next integer lies outside the inner chunk
    EXPECT_TRUE(file.CloseChunk());
    ASSERT_TRUE(file.ReadInt(&value));
    EXPECT_EQ(value, 3);
}

TEST(GEChunkFile, AChunkLeftHalfReadKeepsTheCursorInside)
{
    ChunkWriter w;
    w.Begin("ROOT").Begin("AAAA").Int(1).Int(2).End().Begin("BBBB").Int(3).End().End();
    GEChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(w.Get().data(), w.Get().size()));
    ASSERT_TRUE(file.OpenChunk("ROOT"));
    ASSERT_TRUE(file.OpenChunk("AAAA"));
    int32_t value = 0;
    ASSERT_TRUE(file.ReadInt(&value));
    // The 2 in AAAA is still unread. Closing the chunk does not jump to its end, so BBBB opens
    // only after SkipItem has stepped over that integer.
    file.CloseChunk();
    EXPECT_FALSE(file.OpenChunk("BBBB"));
    ASSERT_TRUE(file.SkipItem());
    EXPECT_TRUE(file.OpenChunk("BBBB"));
}

TEST(GEChunkFile, HeadersAreChecked)
{
    GEChunkFile file;
    // 257 is the highest file version accepted here; 258 is refused below.
    Bytes good = ChunkWriter(257).Int(1).Get();
    EXPECT_TRUE(file.OpenFromMemory(good.data(), good.size()));
    EXPECT_EQ(file.GetVersion(), 257u);
    Bytes newer = ChunkWriter(258).Get();
    EXPECT_FALSE(file.OpenFromMemory(newer.data(), newer.size()));
    Bytes magic = good;
    magic[0] = 'X';
    EXPECT_FALSE(file.OpenFromMemory(magic.data(), magic.size()));
    // The file header takes 32 bytes, so no shorter prefix opens.
    for (size_t n = 0; n < 32; ++n)
        EXPECT_FALSE(file.OpenFromMemory(good.data(), n));
    // A chunk whose length is smaller than its own head, or passes its parent, is refused.
    for (uint32_t length : {0u, 7u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    {
        // The chunk starts at byte 32 and its length sits five bytes in, at bytes 37 to 40, low
        // byte first.
        Bytes bad = ChunkWriter().Begin("ROOT").Int(1).End().Get();
        for (int i = 0; i < 4; ++i)
            bad[32 + 5 + i] = static_cast<unsigned char>(length >> (8 * i));
        // The file header is intact, so opening succeeds; the bad length shows only when the chunk
        // is reached. SkipItem must refuse it too, since it needs the length to find the next
        // item.
        ASSERT_TRUE(file.OpenFromMemory(bad.data(), bad.size()));
        EXPECT_FALSE(file.OpenChunk("ROOT")) << length;
        EXPECT_FALSE(file.SkipItem()) << length;
    }
}

TEST(GEGameScenario, ReadsLevelsChaptersItemsAndFlagsExactly)
{
    GEGameScenario scenario;
    ASSERT_EQ(LoadScenario(BuildScenario(), scenario), 0);

    ASSERT_EQ(scenario.GetLevelCount(), 2);
    // An index equal to the count is already out of range and gives null.
    EXPECT_EQ(scenario.GetLevel(2), nullptr);
    EXPECT_EQ(scenario.FindLevel("CELLAR"), 1);
    EXPECT_EQ(scenario.FindLevel("nowhere"), -1);
    EXPECT_EQ(scenario.GetDefaultLevelIndex(), 1);

    GEScenarioLevel* abbey = scenario.GetLevel(0);
    EXPECT_STREQ(abbey->m_Header.m_pName, "Abbey");
    EXPECT_EQ(abbey->m_Header.m_Values[2], 3);
    EXPECT_STREQ(abbey->m_pDecorName, "abbey.dcr");
    ASSERT_EQ(abbey->m_ChapterCount, 1);
    EXPECT_EQ(abbey->GetStartChapterIndex(), 0);
    EXPECT_EQ(scenario.GetLevel(1)->GetStartChapterIndex(), 1);

    GEScenarioChapter& intro = abbey->m_pChapters[0];
    EXPECT_STREQ(intro.m_Header.m_pName, "Intro");
    // The parent link is the address of the level's own header, not of a copy, so it holds only
    // while the level stays where it is in memory.
    EXPECT_EQ(intro.m_Header.m_pParent, &abbey->m_Header);
    ASSERT_EQ(intro.m_ItemCount, 1);
    GEScenarioChapterItem& item = intro.m_pItems[0];
    EXPECT_STREQ(item.m_pObjectName, "Monk");
    EXPECT_EQ(item.m_Header.m_pParent, &intro.m_Header);

    GEScenarioScriptSet& set = item.m_Scripts;
    ASSERT_EQ(set.m_ScriptCount, 3);
    GEScenarioScript* init = set.FindById(10);
    GEScenarioScript* onSee = set.FindById(20);
    GEScenarioScript* step = set.FindById(30);
    EXPECT_EQ(set.m_pInit, init);
    ASSERT_EQ(set.m_NamedCount, 1);
    EXPECT_EQ(set.FindScript("OnSee"), onSee);
    EXPECT_EQ(set.FindScript("onsee"), nullptr); // script names compare case-sensitively
    EXPECT_EQ(set.FindScript("INIT"), nullptr);  // only kind 16 is named
    // 257 does not fit in one byte: a size cut to 8 bits would come out as 1, and the last byte,
    // at index 256, would be lost.
    EXPECT_EQ(onSee->m_DataSize, 257);
    EXPECT_EQ(onSee->m_pData[256], 7);
    EXPECT_EQ(step->m_pData, nullptr);
    ASSERT_EQ(init->m_LinkCount, 2);
    // Links are resolved from script ids to pointers and keep their stored order: 30 then 20 gives
    // step, then onSee.
    EXPECT_EQ(init->m_ppLinks[0], step);
    EXPECT_EQ(init->m_ppLinks[1], onSee);
    EXPECT_EQ(init->m_pBranchA, step);  // branch 1: the first link
    EXPECT_EQ(onSee->m_pBranchA, init); // branch 2: the second link of OnSee (30, 10)
    EXPECT_EQ(onSee->m_pBackLink, init);
    EXPECT_EQ(step->m_pBackLink, onSee); // the last script naming it
    EXPECT_EQ(step->m_LinkCount, 0);

    ASSERT_EQ(scenario.GetFlagCount(), 2);
    GEScenarioFlag* flag = nullptr;
    ASSERT_EQ(scenario.GetFlag("GUARDS_ALERT", &flag), 0);
    EXPECT_EQ(flag->m_Id, 8);
    EXPECT_EQ(flag->m_Value, -5);
    // GetFlag returns 0 when it finds the name and 129 when it does not.
    EXPECT_EQ(scenario.GetFlag("none", &flag), 129);

    // ResetFlags must bring back the loaded -5, so the starting value has to be kept apart from
    // m_Value, which running code changes.
    flag->m_Value = 4;
    onSee->m_Enabled = 1;
    scenario.ResetFlags();
    scenario.ResetScripts();
    EXPECT_EQ(flag->m_Value, -5);
    EXPECT_EQ(onSee->m_Enabled, 0);
}

TEST(GEGameScenario, RulesAndMalformedFiles)
{
    struct Case
    {
        const char* name;
        ScenarioOptions options;
        int expected;
    };
    ScenarioOptions badInit;
    badInit.initFirstSubtype = 0x10001; // an INIT script must start with a custom event
    ScenarioOptions newer;
    newer.version = 257;
    ScenarioOptions badLink;
    badLink.badLinkId = 99;
    ScenarioOptions longFlag;
    // The limit is 33 characters: 34 makes the whole load fail with 130.
    longFlag.flagName = std::string(34, 'f');
    ScenarioOptions fitFlag;
    fitFlag.flagName = std::string(33, 'f');
    const Case cases[] = {
        {"init rule: logged, loading goes on", badInit, 0},
        {"version above 256", newer, 128},
        {"link to a missing id", badLink, 130},
        {"flag name of 34 characters", longFlag, 130},
        {"flag name of 33 characters", fitFlag, 0},
    };
    for (const Case& c : cases)
    {
        // Each case gets a new scenario, so nothing loaded by an earlier one can affect its
        // result.
        GEGameScenario scenario;
        EXPECT_EQ(LoadScenario(BuildScenario(c.options), scenario), c.expected) << c.name;
    }

    // A branch naming a second link that does not exist.
    ChunkWriter w;
    // A minimal image built by hand: one level, one chapter, one item and one script. The script
    // asks for branch 2 while its CLNK lists a single link, so the load must fail rather than read
    // past the links.
    w.Begin("KSTS").Int(0).Begin("SCNF").Begin("HDER").Int(1).Int(1).Int(0).End();
    Header(w, "L");
    w.Begin("DECO").Str("d").Int(1).Int(1);
    Header(w, "C");
    w.Begin("CHAP").Int(1).Int(1);
    Header(w, "I");
    w.Begin("NPCH").Str("N").Begin("SCRT").Int(1);
    Script(w, 1, 0x10001, 5, 2, 0, nullptr, "s");
    w.Begin("CLNK").Int(1).Int(5).End().End().End().End().End();
    w.Int(0).End().End();
    GEGameScenario scenario;
    EXPECT_EQ(LoadScenario(w.Get(), scenario), 130);
}

TEST(GEGameScenario, AFailedLoadKeepsThePreviousScenario)
{
    GEGameScenario scenario;
    ASSERT_EQ(LoadScenario(BuildScenario(), scenario), 0);
    ScenarioOptions bad;
    bad.badLinkId = 99;
    // The same object is loaded again. The bad link must not leave it half replaced: both old
    // levels are still there, and "abbey" finds "Abbey" because level names ignore case.
    EXPECT_EQ(LoadScenario(BuildScenario(bad), scenario), 130);
    EXPECT_EQ(scenario.GetLevelCount(), 2);
    EXPECT_EQ(scenario.FindLevel("abbey"), 0);
}

TEST(GEGameScenario, EveryTruncatedPrefixIsRefusedWithoutHarm)
{
    const Bytes full = BuildScenario();
    for (size_t n = 0; n < full.size(); ++n)
    {
        Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        GEGameScenario scenario;
        // The refusal may come from the helper or from Load, depending on where the cut falls;
        // either way no level may remain.
        EXPECT_NE(LoadScenario(prefix, scenario), 0) << n;
        EXPECT_EQ(scenario.GetLevelCount(), 0);
    }
    // Damaged counts: every 4-byte word set to a huge value, one at a time.
    for (size_t at = 32; at + 4 <= full.size(); ++at)
    {
        Bytes bad = full;
        bad[at] = 0xFF;
        bad[at + 1] = 0xFF;
        bad[at + 2] = 0xFF;
        bad[at + 3] = 0x7F;
        // The result is ignored, as a patch may also land in plain data and still load. The test
        // is that loading returns at all, without a crash.
        GEGameScenario scenario;
        (void)LoadScenario(bad, scenario);
    }
}

// The data root is needed because these tests write and read save files under m_Root.
class GEGameScenarioContexts : public DataRootTest
{
};

TEST_F(GEGameScenarioContexts, FlagValuesArePushedRestoredSavedAndLoaded)
{
    GEGameScenario scenario;
    ASSERT_EQ(LoadScenario(BuildScenario(), scenario), 0);
    GEScenarioFlag* door = scenario.GetFlagAt(0);
    GEScenarioFlag* alert = scenario.GetFlagAt(1);
    door->m_Value = 11;
    alert->m_Value = -12;

    GEMultiList records;
    ASSERT_EQ(scenario.PushContext(records), 0);
    door->m_Value = 0;
    ASSERT_EQ(scenario.RestoreContext(records), 0);
    EXPECT_EQ(door->m_Value, 11);
    // Each restore moves on through the list, so the second one finds no record and returns 115.
    EXPECT_EQ(scenario.RestoreContext(records), 115); // one record only

    GEFile out;
    ASSERT_EQ(out.Open("flags.sav", 1), 1);
    // The restores above left the list past its record; it is rewound so that SaveContext finds
    // it.
    GERewindList(records);
    ASSERT_EQ(scenario.SaveContext(records, out), 0);
    ASSERT_EQ(out.Close(), 1);
    // 12 bytes {id, count, 0}, then the byte count and the values, little-endian.
    Bytes bytes = ReadFile(m_Root / "flags.sav");
    // Two flags of 4 bytes each make the 8 bytes of values, 24 bytes in all.
    ASSERT_EQ(bytes.size(), 12u + 4u + 8u);
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes[8] | bytes[9] | bytes[10] | bytes[11], 0);
    EXPECT_EQ(bytes[12], 8);
    EXPECT_EQ(bytes[16], 11);
    // -12 is 0xFFFFFFF4, so its low byte, stored first, is 0xF4.
    EXPECT_EQ(bytes[20], 0xF4); // -12

    GEMultiList loaded;
    GEFile in;
    ASSERT_EQ(in.Open("flags.sav", 0), 1);
    ASSERT_EQ(scenario.LoadContext(loaded, in), 0);
    // Both flags are overwritten first, so 11 and -12 can only come from the loaded record.
    door->m_Value = 1;
    alert->m_Value = 1;
    ASSERT_EQ(scenario.RestoreContext(loaded), 0);
    EXPECT_EQ(door->m_Value, 11);
    EXPECT_EQ(alert->m_Value, -12);

    // A count that disagrees with the array, and every truncated prefix, are refused.
    Bytes bad = bytes;
    // The count now says 3 while the byte count still says 8, which is room for two values.
    bad[4] = 3;
    WriteFile("bad.sav", bad);
    // The loop runs one step past the last cut: at n equal to the full size, bad.sav is opened
    // instead of cut.sav, which then holds the whole valid file.
    for (size_t n = 0; n <= bytes.size(); ++n)
    {
        Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        WriteFile("cut.sav", prefix);
        GEMultiList list;
        GEFile file;
        ASSERT_EQ(file.Open(n == bytes.size() ? "bad.sav" : "cut.sav", 0), 1);
        EXPECT_EQ(scenario.LoadContext(list, file), 1) << n;
    }
    // The list stores plain void pointers, so the test frees the records itself, cast back to
    // their type because deleting through void* is undefined. Each list is rewound first, or
    // GetNext would miss records already passed.
    for (GEMultiList* list : {&records, &loaded})
    {
        GERewindList(*list);
        while (void* record = list->GetNext())
            delete static_cast<GESaveRecord*>(record);
    }
}
