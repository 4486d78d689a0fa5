// The allocation tracker's tables and report lines.
#include "Foundation/GEErrors.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

// Drives the allocation tracker, whose tables are shared by the whole process, and compares its
// counts and its dumps as delivered to the log. Tracked allocations become nodes, a free removes
// its node, and collecting turns the remaining nodes into leaks. Each test therefore begins with
// GEMemoryInit and ends with GEMemoryShutdown, so that no entries carry over.
TEST(GEMemory, DumpsOfTheEmptyTrackerReportCountZeroAndNoLines)
{
    GEMemoryInit(1);
    LogCapture capture;
    GEMemoryDumpNodes();
    GEMemoryDumpLeaks();
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"Dumping all allocation nodes ....", "Memory node count : 0\n",
                                                         "Dumping all memory leaks....", "Memory leaks count : 0\n"}));
    GEMemoryShutdown();
}

TEST(GEMemory, TrackedAllocationsAndLeaksGiveTheirReportLines)
{
    GEMemoryInit(1);
    // 5 and 42 share bucket 5 (42 mod 37); equality is by value.
    GEMemoryTrackAllocation(5, "a.cpp", 10, 100);
    GEMemoryTrackAllocation(42, "b.cpp", 20, 200);
    // Third call, so it is numbered 3 and keeps that number after 42 is freed: the dumps below
    // show 1 and 3.
    GEMemoryTrackAllocation(7, "c.cpp", 30, 300);
    EXPECT_EQ(GEMemoryNodeCount(), 3);
    GEMemoryTrackFree(42);
    GEMemoryTrackFree(1234); // absent: ignored
    EXPECT_EQ(GEMemoryNodeCount(), 2);
    {
        LogCapture capture;
        GEMemoryDumpNodes();
        EXPECT_EQ(
            capture.Texts(),
            (std::vector<std::string>{"Dumping all allocation nodes ....", "Memory node count : 2\n",
                                      "a.cpp(10) : allocation #1, 100 bytes", "c.cpp(30) : allocation #3, 300 bytes"}));
    }
    GEMemoryCollectLeaks();
    // Collecting empties the node table; the two survivors, 5 and 7, are now counted as leaks.
    EXPECT_EQ(GEMemoryNodeCount(), 0);
    EXPECT_EQ(GEMemoryLeakCount(), 2);
    {
        LogCapture capture;
        GEMemoryDumpLeaks();
        // The degree sign is the Windows-1252 byte 0xB0.
        EXPECT_EQ(capture.Texts(),
                  (std::vector<std::string>{"Dumping all memory leaks....", "Memory leaks count : 2\n",
                                            "a.cpp(10) : MEMORY LEAK for allocation n\xb0(1), 100 bytes",
                                            "c.cpp(30) : MEMORY LEAK for allocation n\xb0(3), 300 bytes"}));
    }
    // Initialising again without a shutdown must also drop the two leaks still held.
    GEMemoryInit(1);
    EXPECT_EQ(GEMemoryNodeCount(), 0);
    EXPECT_EQ(GEMemoryLeakCount(), 0);
    GEMemoryShutdown();
}

TEST(GEMemory, NothingIsRecordedWhileDisabled)
{
    GEMemoryInit(0);
    GEMemoryTrackAllocation(1, "a.cpp", 1, 1);
    // The argument 0 turned recording off, so the call above left no node.
    EXPECT_EQ(GEMemoryNodeCount(), 0);
    GEMemoryInit(1);
    GEMemoryTrackAllocation(1, "a.cpp", 1, 1);
    GEMemoryTrackAllocation(1, "a.cpp", 2, 8); // same key: replaced
    // Two calls with key 1 leave one node, not two.
    EXPECT_EQ(GEMemoryNodeCount(), 1);
    GEMemoryShutdown();
    EXPECT_EQ(GEMemoryNodeCount(), 0);
}
