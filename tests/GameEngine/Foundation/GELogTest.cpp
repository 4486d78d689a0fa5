// The log hook: formatting, the sink, the file form.
#include "Foundation/GELog.h"

#include "LogCapture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

// Checks what a log call hands to its sink: the formatted text and, for the file form, the file
// name beside it. Tests that hold a LogCapture read the delivered lines back from it. The last one
// installs a raw sink through GESetLogSink, so it must clear that sink itself before it ends.
TEST(GELog, SinkReceivesFormattedLinesWithoutAFile)
{
    LogCapture capture;
    GELog("%08.2f : %s", 1.5, "GEPad init");
    GELog("GEPerso::PushContext failed for entity %s\n", "Tivaud");
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0].file, "");
    // The width of eight in %08.2f counts the point and both decimals, so 1.5 gets four padding
    // zeros.
    EXPECT_EQ(capture.lines[0].text, "00001.50 : GEPad init");
    EXPECT_EQ(capture.lines[1].text, "GEPerso::PushContext failed for entity Tivaud\n");
}

TEST(GELog, FileFormHandsTheFileNameToTheSinkOnly)
{
    LogCapture capture;
    GELogFile("c:\\profile.log", "%08.2f : %s", 12.25, "Level");
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].file, "c:\\profile.log");
    EXPECT_EQ(capture.lines[0].text, "00012.25 : Level");
}

TEST(GELog, LongLinesAreNotCut)
{
    LogCapture capture;
    std::string big(5000, 'x');
    GELog("<%s>", big.c_str());
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].text, "<" + big + ">");
}

TEST(GELog, NothingIsDeliveredAfterTheSinkIsRemoved)
{
    std::vector<LogLine> seen;
    {
        LogCapture capture;
        GELog("one");
        // Copied out because capture and its lines end with this block.
        seen = capture.lines;
    }
    EXPECT_EQ(seen.size(), 1u);
    // With the sink gone, logging counts as enabled only if ZPX_LOG is exactly "stderr". The null
    // test must come first, as a std::string cannot be built from a null pointer.
    EXPECT_EQ(GELogEnabled(), std::getenv("ZPX_LOG") != nullptr && std::string(std::getenv("ZPX_LOG")) == "stderr");
    GELog("goes nowhere"); // must not crash with no sink
}

namespace
{
int g_depth = 0;
std::vector<std::string> g_reentrant;
void ReentrantSink(void*, const char*, const char* line)
{
    g_reentrant.push_back(line);
    // The outer call sees depth 0 and logs once more; the nested call sees 1 and stops, which ends
    // the recursion.
    if (g_depth++ == 0)
        GELog("inner");
}
} // namespace

TEST(GELog, ASinkMayLogItself)
{
    g_depth = 0;
    g_reentrant.clear();
    GESetLogSink(&ReentrantSink, nullptr);
    GELog("outer");
    GESetLogSink(nullptr, nullptr);
    EXPECT_EQ(g_reentrant, (std::vector<std::string>{"outer", "inner"}));
}
