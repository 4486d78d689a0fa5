// Counts read from data text: the number as atoi reads it, bounded, overflow only out of bounds, and the
// refusal's line naming the key, the value as written and the bound.
#include "Foundation/GEReadCount.h"

#include "LogCapture.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

TEST(GEReadCount, ReadsAsAtoiWithinTheBoundAndRefusesTheRestWithOneLine)
{
    struct READ_COUNT_CASE
    {
        const char* Text;
        bool Read;
        int Value;          // when read
        const char* Stops;  // what follows the number
        const char* Logged; // the value the line names, when refused
    };
    const READ_COUNT_CASE cases[] = {
        {"0", true, 0, "", nullptr},
        {"48_32_32", true, 48, "_32_32", nullptr},
        {"  +7x", true, 7, "x", nullptr},
        {"", true, 0, "", nullptr}, // no digit reads 0, as atoi
        {"_64", true, 0, "_64", nullptr},
        {"4096", true, 4096, "", nullptr},
        {"4097", false, 0, "", "4097"},
        {"-1", false, 0, "", "-1"},
        {"2147483647", false, 0, "", "2147483647"},
        {"99999999999", false, 0, "", "99999999999"},
        {"-99999999999999999999999999_5", false, 0, "_5", "-99999999999999999999999999"},
    };
    for (const READ_COUNT_CASE& c : cases)
    {
        SCOPED_TRACE(c.Text);
        LogCapture capture;
        int value = -12345;
        const char* end = nullptr;
        EXPECT_EQ(GEReadCount("[EFFECT_NAME] feu", "particle count", c.Text, 0, 4096, &value, &end), c.Read);
        EXPECT_STREQ(end, c.Stops);
        if (c.Read)
        {
            EXPECT_EQ(value, c.Value);
            EXPECT_TRUE(capture.lines.empty());
            continue;
        }
        EXPECT_EQ(value, -12345) << "a refused count is not stored";
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_EQ(capture.lines[0].text, std::string("[EFFECT_NAME] feu: particle count ") + c.Logged +
                                             " is out of bounds, it must be from 0 to 4096");
    }
}

TEST(GEReadCount, ACountAlreadyReadIsCheckedWithTheSameLine)
{
    LogCapture capture;
    EXPECT_TRUE(GECheckCount("[NB_OBJECT]", "count", 12, 0, 4096));
    EXPECT_TRUE(GECheckCount("[NB_OBJECT]", "count", 4096, 0, 4096));
    EXPECT_TRUE(capture.lines.empty());
    EXPECT_FALSE(GECheckCount("[NB_OBJECT]", "count", INT_MAX, 0, 4096));
    EXPECT_FALSE(GECheckCount("[NB_OBJECT]", "count", -1, 0, 4096));
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0].text, "[NB_OBJECT]: count 2147483647 is out of bounds, it must be from 0 to 4096");
    EXPECT_EQ(capture.lines[1].text, "[NB_OBJECT]: count -1 is out of bounds, it must be from 0 to 4096");
}

// Numbers that size nothing read as %d or atoi reads them, but a value past the int limits stops there.
TEST(GEReadCount, AClampedIntReadsAsStrtolAndStopsAtTheIntLimits)
{
    struct CLAMPED_CASE
    {
        const char* Text;
        bool Read;
        int Value;
        const char* Stops;
    };
    const CLAMPED_CASE cases[] = {
        {"12_3", true, 12, "_3"},
        {"  -7, 4", true, -7, ", 4"},
        {"+0", true, 0, ""},
        {"2147483647", true, INT_MAX, ""},
        {"99999999999#", true, INT_MAX, "#"},
        {"-99999999999999999999999", true, INT_MIN, ""},
        {"", false, 0, ""},
        {"_5", false, 0, "_5"},
        {"-", false, 0, "-"},
    };
    for (const CLAMPED_CASE& c : cases)
    {
        SCOPED_TRACE(c.Text);
        int value = -12345;
        const char* end = nullptr;
        EXPECT_EQ(GEReadClampedInt(c.Text, &value, &end), c.Read);
        EXPECT_EQ(value, c.Read ? c.Value : -12345);
        EXPECT_STREQ(end, c.Stops);
    }
}
