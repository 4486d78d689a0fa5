// The registry manager and the engine preferences, on a temporary registry file.
#include "Foundation/GERegistryManager.h"

#include "Foundation/GEEnginePrefs.h"
#include "LogCapture.h"
#include "TempRegistry.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{
// Checks typed registry access and the engine preferences on top of it. Each test creates a
// TempRegistry before touching the registry, then goes through the manager or the preference
// functions, while the platform calls on this same key plant or inspect the raw values behind
// them. The preference tests share the global gEnginePrefs, which outlives a test, so those that
// depend on its starting values set them first.
const std::string kPrefs = GE_ENGINE_PREFS_KEY;

TEST(GERegistryManager, WritesEverythingAsDecimalStringsAndReadsItBack)
{
    TempRegistry temp;
    GERegistryManager registry;
    ASSERT_EQ(registry.SetDirectory(GE_ENGINE_PREFS_KEY), 0);
    ASSERT_EQ(registry.SetInt("[WIDTH]", -800), 0);
    ASSERT_EQ(registry.SetBool("[SHADOW_ALLNPC]", true), 0);
    ASSERT_EQ(registry.SetString("Install_Language", "english"), 0);

    std::string text;
    // Reading back through the manager could not tell a string from a number, so the stored type
    // is checked directly.
    EXPECT_EQ(platform::RegistryGetType(kPrefs, "[WIDTH]"), platform::RegistryType::String);
    ASSERT_TRUE(platform::RegistryGetString(kPrefs, "[WIDTH]", text));
    EXPECT_EQ(text, "-800");
    ASSERT_TRUE(platform::RegistryGetString(kPrefs, "[SHADOW_ALLNPC]", text));
    EXPECT_EQ(text, "1");

    int width = 0;
    bool all = false;
    // GetString is given no size, so the caller's buffer has to be kValueSize bytes long.
    char buffer[GERegistryManager::kValueSize];
    EXPECT_EQ(registry.GetInt("[WIDTH]", &width), 0);
    EXPECT_EQ(width, -800);
    EXPECT_EQ(registry.GetBool("[SHADOW_ALLNPC]", &all), 0);
    EXPECT_TRUE(all);
    EXPECT_EQ(registry.GetString("Install_Language", buffer), 0);
    EXPECT_STREQ(buffer, "english");

    // A value stored as a number reads as its decimal text.
    ASSERT_TRUE(platform::RegistrySetDword(kPrefs, "[HEIGHT]", 600));
    int height = 0;
    EXPECT_EQ(registry.GetInt("[HEIGHT]", &height), 0);
    EXPECT_EQ(height, 600);

    // Numbers past the int limits stop at them; their truncation could have read as any value, a valid one too.
    for (const auto& [stored, read] : {std::pair{"4294967896", INT32_MAX}, std::pair{"99999999999999999999", INT32_MAX},
                                       std::pair{"-4294967296", INT32_MIN}})
    {
        ASSERT_TRUE(platform::RegistrySetString(kPrefs, "[HEIGHT]", stored));
        EXPECT_EQ(registry.GetInt("[HEIGHT]", &height), 0);
        EXPECT_EQ(height, read) << stored;
    }
}

TEST(GERegistryManager, FailedReadsAndWritesGive177ALogLineAndLeaveTheOutput)
{
    TempRegistry temp;
    LogCapture log;
    GERegistryManager registry;
    int value = 42;
    bool flag = true;
    char buffer[GERegistryManager::kValueSize] = "untouched";
    EXPECT_EQ(registry.GetInt("[WIDTH]", &value), 177); // no key open
    EXPECT_EQ(registry.SetInt("[WIDTH]", 1), 177);

    ASSERT_EQ(registry.SetDirectory(GE_ENGINE_PREFS_KEY), 0);
    EXPECT_EQ(registry.GetInt("[MISSING]", &value), 177);
    EXPECT_EQ(registry.GetBool("[MISSING]", &flag), 177);
    EXPECT_EQ(registry.GetString("[MISSING]", buffer), 177);
    // kValueSize characters leave no room for the terminating zero, so this value is one character
    // too long.
    ASSERT_TRUE(platform::RegistrySetString(kPrefs, "[LONG]", std::string(GERegistryManager::kValueSize, 'x')));
    EXPECT_EQ(registry.GetString("[LONG]", buffer), 177); // does not fit the engine's buffer
    // The starting values 42, true and "untouched" must survive the failed reads, which lets a
    // caller preset a default and ignore the return code.
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(flag);
    EXPECT_STREQ(buffer, "untouched");

    EXPECT_EQ(registry.SetDirectory(""), 177);
    // A path of kPathSize characters also lacks room for its terminator.
    EXPECT_EQ(registry.SetDirectory(std::string(GERegistryManager::kPathSize, 'k').c_str()), 177);
    // The preferences key was open before these two calls, so a failed SetDirectory does not fall
    // back to the previous key.
    EXPECT_FALSE(registry.IsOpen());

    // One line for each of the eight failures above, in call order; the successful calls add none.
    // The texts are compared exactly, including the doubled "Get" in GetGetString.
    std::vector<std::string> expected = {
        "GERegistryManager::GetInt() cannot read key [WIDTH]",
        "GERegistryManager::SetInt() cannot write key [WIDTH]",
        "GERegistryManager::GetInt() cannot read key [MISSING]",
        "GERegistryManager::GetBool() cannot read key [MISSING]",
        "GERegistryManager::GetGetString() cannot read key [MISSING]",
        "GERegistryManager::GetGetString() cannot read key [LONG]",
        "GERegistryManager::SetDirectory() cannot create registry entry",
        "GERegistryManager::SetDirectory() cannot create registry entry",
    };
    EXPECT_EQ(log.Texts(), expected);
}

TEST(GEEnginePrefs, AnEmptyRegistryGivesTheDefaultsAndShadowValuesKeepTheirs)
{
    TempRegistry temp;
    gEnginePrefs = GEEnginePrefs();
    // These three values differ from what a fresh read would give, so the checks can tell a field
    // that was reset from one left alone: the width goes from 1 to 640, while the shadow precision
    // stays 2.
    gEnginePrefs.m_nWidth = 1;
    gEnginePrefs.m_nShadowPrecision = 2;
    gEnginePrefs.m_bShadowAllNpc = true;
    GEReadEnginePrefs();
    EXPECT_EQ(gEnginePrefs.m_nPeripheralIndex, 0);
    EXPECT_EQ(gEnginePrefs.m_nWidth, 640);
    EXPECT_EQ(gEnginePrefs.m_nHeight, 480);
    EXPECT_EQ(gEnginePrefs.m_nQuality, 16);
    EXPECT_EQ(gEnginePrefs.m_nZBuffer, 16);
    EXPECT_EQ(gEnginePrefs.m_nFrequency, 75);
    EXPECT_EQ(gEnginePrefs.m_nShadowPrecision, 2);
    EXPECT_TRUE(gEnginePrefs.m_bShadowAllNpc);
}

TEST(GEEnginePrefs, ShadowPrecisionOutsideZeroToTwoReadsAsZero)
{
    TempRegistry temp;
    struct Case
    {
        const char* stored;
        int expected;
    };
    // Values outside the range become 0 rather than the nearest limit: 5 and 3 do not turn into 2.
    const Case cases[] = {{"5", 0}, {"-1", 0}, {"2", 2}, {"1", 1}, {"3", 0}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(platform::RegistrySetString(kPrefs, "[SHADOW_PRECISION]", c.stored));
        GEReadEnginePrefs();
        EXPECT_EQ(gEnginePrefs.m_nShadowPrecision, c.expected) << c.stored;
    }
}

TEST(GEEnginePrefs, WrittenValuesReadBackAndAnUnreadableOneKeepsItsDefault)
{
    TempRegistry temp;
    // The values are positional: peripheral index, width, height, quality, Z-buffer, frequency,
    // shadow precision, shadows for all NPCs.
    gEnginePrefs = GEEnginePrefs{3, 1024, 768, 32, 24, 85, 1, true};
    GEWriteEnginePrefs();
    std::string text;
    ASSERT_TRUE(platform::RegistryGetString(kPrefs, "[QUALITY]", text));
    EXPECT_EQ(text, "32");

    // Clearing the global first ensures that the values checked below come from the registry and
    // not from memory.
    gEnginePrefs = GEEnginePrefs();
    // With only the height removed, it must read as its default 480 instead of the written 768,
    // without disturbing the fields read after it.
    ASSERT_TRUE(platform::RegistryDeleteValue(kPrefs, "[HEIGHT]"));
    GEReadEnginePrefs();
    EXPECT_EQ(gEnginePrefs.m_nPeripheralIndex, 3);
    EXPECT_EQ(gEnginePrefs.m_nWidth, 1024);
    EXPECT_EQ(gEnginePrefs.m_nHeight, 480);
    EXPECT_EQ(gEnginePrefs.m_nQuality, 32);
    EXPECT_EQ(gEnginePrefs.m_nZBuffer, 24);
    EXPECT_EQ(gEnginePrefs.m_nFrequency, 85);
    EXPECT_EQ(gEnginePrefs.m_nShadowPrecision, 1);
    EXPECT_TRUE(gEnginePrefs.m_bShadowAllNpc);
    // Puts the shared global back to its initial state for whichever test runs next.
    gEnginePrefs = GEEnginePrefs();
}
} // namespace
