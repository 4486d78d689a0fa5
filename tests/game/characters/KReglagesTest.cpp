// The tuning file: every key read into its value, switches on only for "true", any key missing fails with
// the parser's code and a line naming the key, a missing file fails the start.
#include "characters/KReglages.h"

#include "Foundation/GEParser.h"
#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/World/AutomateFixture.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
/// A complete file: floats 1.5 + row, switches "true", damages 10 + row; in reverse order with other
/// text between the keys, which the loader must not mind.
std::string FullFile(int skip = -1, const char* vision = "true")
{
    std::string text;
    // Rows are written from last to first, so a loader that relied on file order would fail.
    for (int row = kReglageKeyCount - 1; row >= 0; --row)
    {
        // The default skip of -1 matches no row, so the file is then complete.
        if (row == skip)
            continue;
        text += "; a comment line\n";
        text += KReglageKeyName(row);
        switch (KReglageKeyKind(row))
        {
        case KReglageKind::Float:
            text += " " + std::to_string(1.5 + row) + "\n";
            break;
        case KReglageKind::Switch:
            // Row 11 is the m_bShowVision key; only it takes the vision argument, and the other
            // switches stay "true".
            text += std::string(" ") + (row == 11 ? vision : "true") + "\n";
            break;
        case KReglageKind::Int:
            text += " " + std::to_string(10 + row) + "\n";
            break;
        }
    }
    return text;
}

int LoadText(const std::string& text)
{
    GEParser parser;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // int cannot do.
    EXPECT_EQ(parser.LoadFromMemory(text.data(), text.size()), 0);
    return KLoadReglages(parser);
}

// The loader writes into the global gReglages, so it is put back to its defaults before and after
// each test and no values leak into the next.
class ReglagesTest : public ::testing::Test
{
protected:
    void SetUp() override { gReglages = KReglages(); }
    void TearDown() override { gReglages = KReglages(); }
};
} // namespace

TEST_F(ReglagesTest, TheValuesStartAtZeroWithTheShadowSwitchOn)
{
    const KReglages fresh;
    EXPECT_EQ(fresh.m_fWalkSpeedLanterne, 0.0f);
    EXPECT_EQ(fresh.m_bShowVision, 0);
    EXPECT_EQ(fresh.m_bShowShadow, 1);
    EXPECT_EQ(fresh.m_nDamageKickFist, 0);
}

TEST_F(ReglagesTest, EveryKeyInAnyOrderFillsItsValue)
{
    ASSERT_EQ(LoadText(FullFile()), 0);
    // The table's rows in reading order: first, a few in the middle, last.
    EXPECT_STREQ(KReglageKeyName(0), "[WALK_SPEED]");
    EXPECT_STREQ(KReglageKeyName(33), "[DAMAGE_FIGHT_KICK_FIST]");
    EXPECT_EQ(KReglageKeyName(34), nullptr);
    // Each expected number follows from the key's row: floats are 1.5 + row, so row 4 gives 5.5,
    // and damages are 10 + row, so row 18 gives 28.
    EXPECT_FLOAT_EQ(gReglages.m_fWalkSpeed, 1.5f);
    EXPECT_FLOAT_EQ(gReglages.m_fWalkSpeedLanterne, 2.5f);
    EXPECT_FLOAT_EQ(gReglages.m_fAnalogWalkStrengthLimit, 5.5f);
    EXPECT_FLOAT_EQ(gReglages.m_fAnalogForcePushPullMinimum, 8.5f);
    EXPECT_FLOAT_EQ(gReglages.m_fMovePlaquerSpeed, 9.5f);
    EXPECT_FLOAT_EQ(gReglages.m_fDistanceAuMur, 10.5f);
    EXPECT_FLOAT_EQ(gReglages.m_fDistanceDialog, 11.5f);
    EXPECT_EQ(gReglages.m_bShowVision, 1);
    EXPECT_EQ(gReglages.m_bShowHearRange, 1);
    EXPECT_EQ(gReglages.m_bShowShadow, 1);
    EXPECT_FLOAT_EQ(gReglages.m_fFightMoveForwardSpeed, 15.5f);
    EXPECT_FLOAT_EQ(gReglages.m_fFightLeftStraffSpeed, 18.5f);
    EXPECT_EQ(gReglages.m_nDamageStrongDagger, 28);
    EXPECT_EQ(gReglages.m_nDamageStrongSword, 30);
    EXPECT_EQ(gReglages.m_nDamageCombo2Axe, 40);
    EXPECT_EQ(gReglages.m_nDamageKickFist, 43);
}

TEST_F(ReglagesTest, OnlyTheExactTextTrueSwitchesOn)
{
    for (const char* value : {"True", "TRUE", "oui", "1", "yes"})
    {
        // Set to 1 before each load, so the 0 checked below can only come from the loader writing
        // it.
        gReglages.m_bShowVision = 1;
        ASSERT_EQ(LoadText(FullFile(-1, value)), 0);
        EXPECT_EQ(gReglages.m_bShowVision, 0) << value;
    }
}

TEST_F(ReglagesTest, AnyMissingKeyFailsWithItsCodeAndALineNamingIt)
{
    for (int row = 0; row < kReglageKeyCount; ++row)
    {
        // The previous pass filled most values; without this reset the zero checked for row 0
        // would be a leftover from it.
        gReglages = KReglages();
        LogCapture log;
        EXPECT_EQ(LoadText(FullFile(row)), 13) << KReglageKeyName(row);
        // The log line names the parser method that failed, which depends on the kind of the
        // missing key.
        const char* reader = KReglageKeyKind(row) == KReglageKind::Float    ? "GetFloat"
                             : KReglageKind::Switch == KReglageKeyKind(row) ? "GetString"
                                                                            : "GetInt";
        const std::string line = std::string("GEParser::") + reader + " failed with key " + KReglageKeyName(row);
        // Exactly one line means that loading stops at the first missing key; it must also hold
        // before Texts()[0] is read.
        ASSERT_EQ(log.Texts().size(), 1u) << line;
        EXPECT_EQ(log.Texts()[0], line);
        // What came before the missing key was read; the keys after it were not.
        if (row == 33)
        {
            // This damage is row 31 (10 + 31 = 41), two rows before the missing one.
            EXPECT_EQ(gReglages.m_nDamageStrongFist, 41);
        }
        if (row == 0)
        {
            // Row 1's text is in the file, even ahead of row 0's place, yet its value stays 0:
            // keys are read in table order and not in file order.
            EXPECT_EQ(gReglages.m_fWalkSpeedLanterne, 0.0f);
        }
    }
}

// This fixture supplies the data folder but not the resets of ReglagesTest, so the test resets
// gReglages itself at both ends.
class ReglagesFileTest : public automate_test::AutomateTest
{
};

TEST_F(ReglagesFileTest, TheFileIsReadFromThePrefsFolderAndAMissingOneFailsTheStart)
{
    gReglages = KReglages();
    {
        // The load runs before the file is written; the block ends the log capture before the load
        // that succeeds.
        LogCapture log;
        EXPECT_EQ(KLoadReglages(), 4);
        EXPECT_EQ(log.Texts().back(), "GEParser::Load failed with file Datas\\Prefs\\Reglages.ini");
    }
    m_Folder.WriteFile("Datas/Prefs/Reglages.ini", FullFile());
    EXPECT_EQ(KLoadReglages(), 0);
    EXPECT_EQ(gReglages.m_nDamageKickFist, 43);
    gReglages = KReglages();
}
