// The allocation tracker: two hash tables of 37 buckets (allocation nodes and leaks) keyed by a 32-bit
// value, and their reports through the log hook.
//
// The program entry enables it with GEMemoryInit(1) at start and dumps the leaks at exit. Nothing in the
// game inserts into the tables, so the dumps report a count of 0 and no lines. The GEMemoryTrack*
// operations exist so that tests and tools can fill the tables and see the report lines.
#pragma once

#include <cstdint>

/// Number of buckets of each table (bucket = key mod 37).
constexpr int GE_MEMORY_BUCKET_COUNT = 37;

/// Sets the enable flag to enable, empties both tables and zeroes the counters (node count, leak count,
/// allocation number).
void GEMemoryInit(int enable);
/// Logs "Dumping all allocation nodes ....", "Memory node count : %d\n", then one line
/// "%s(%d) : allocation #%d, %d bytes" (file, line, allocation number, size) per node, bucket by bucket.
void GEMemoryDumpNodes();
/// Logs "Dumping all memory leaks....", "Memory leaks count : %d\n", then one line
/// "%s(%d) : MEMORY LEAK for allocation n\xb0(%d), %d bytes" per leak (the degree sign is the
/// Windows-1252 byte 0xB0).
void GEMemoryDumpLeaks();
/// Frees both tables (also done when the program ends).
void GEMemoryShutdown();

/// While enabled: records an allocation under key with the next allocation number (1, 2 ...). A key
/// already present is replaced. file must outlive the record (a __FILE__ literal).
void GEMemoryTrackAllocation(uint32_t key, const char* file, int line, int size);
/// While enabled: forgets the allocation of key (a key not present is ignored).
void GEMemoryTrackFree(uint32_t key);
/// Moves every allocation still recorded to the leak table (what an exit check does before dumping).
void GEMemoryCollectLeaks();
/// Current counts of the two tables.
int GEMemoryNodeCount();
int GEMemoryLeakCount();
