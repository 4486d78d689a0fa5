// Keyword parser on a generated level-sized file (one pass of repeated blocks from the cursor, and many
// single keys each searched from the start), and big-file lookups.
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GEParser.h"
#include "Foundation/GEVector3.h"
#include "platform/paths.h"
#include "zpx/storage.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Measures keyword searches in a level text and path lookups in a big file, both generated here.
// The first call of Root() writes level.txt and bigfile.geb into a temporary folder and makes it
// the data root. Benchmarks that read files call it before their timed loop, so the writing is not
// measured and the relative names resolve. They share those files and the global gBigFileManager,
// which each user closes when done. The memchr scan reads the same level text to give the parser's
// time a baseline.
constexpr int kBlocks = 7500; // about 1 MiB of level text (the size is printed as the bytes processed)

struct DataRoot
{
    DataRoot()
    {
        std::error_code temp_error; // no usable temporary folder: the pattern is then relative
        std::string pattern = (std::filesystem::temp_directory_path(temp_error) / "ge_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr || ZpxLoadCore() != 0)
            std::abort();
        path = pattern;
        platform::SetDataRoot(path.string());

        // A level: a header of settings, then kBlocks object blocks.
        std::string level = "[LEVEL] Abbey\r\n[NB_OBJECTS] " + std::to_string(kBlocks) + "\r\n";
        // The keys of a block stand in the order BM_ParserLevelPass asks for them, because it
        // searches onward from the cursor. Block 40, for example, has crate_3, position 60 -10
        // 12.5 and life 40.
        for (int i = 0; i < kBlocks; ++i)
            level += "[OBJECT] obj_" + std::to_string(i) + "\r\n[FILE] Datas\\Objects\\crate_" +
                     std::to_string(i % 37) + ".obj\r\n[POSITION] " + std::to_string(i * 1.5) + " " +
                     std::to_string(-i * 0.25) + " 12.5\r\n[LIFE] " + std::to_string(i % 100) +
                     "\r\n[VISIBLE] TRUE\r\n// comment line\r\n";
        // These keys come after all the object blocks, so a search from the start must walk the
        // whole block text to reach even the first of them.
        for (int i = 0; i < 500; ++i)
            level += "[SETTING_" + std::to_string(i) + "] " + std::to_string(i) + "\r\n";
        std::ofstream(path / "level.txt", std::ios::binary) << level;
        levelBytes = level.size();

        // A big file of 20000 small stored entries.
        std::vector<unsigned char> big;
        // Writes the low byte first whatever the machine's own byte order: 16 becomes the bytes
        // 16, 0, 0, 0.
        auto put = [&big](uint32_t v)
        {
            for (int b = 0; b < 4; ++b)
                big.push_back(static_cast<unsigned char>(v >> (8 * b)));
        };
        const uint32_t entries = 20000;
        put(entries);
        // The data follows the count word and six 4-byte words per entry: 4 + 20000 * 24 = 480004.
        const uint32_t dataStart = 4 + entries * 24;
        for (uint32_t i = 0; i < entries; ++i)
        {
            // The 64-bit key is stored as two words, low half first. BM_BigFileOpenAndRead asks
            // for these paths in capitals, so its lookups need HashPath to give the same key for
            // either letter case.
            uint64_t key = GEBigFileManager::HashPath(("Datas\\Textures\\tex_" + std::to_string(i) + ".qst").c_str());
            put(uint32_t(key));
            put(uint32_t(key >> 32));
            put(1);
            put(16);
            put(0);
            // Entries lie 16 bytes apart with no gaps, so entry 2 starts at 480036.
            put(dataStart + i * 16);
        }
        // Fills up to the end of the last entry, 800004 bytes in all, so that each offset in the
        // index points at real content.
        big.resize(dataStart + entries * 16, 'x');
        std::ofstream(path / "bigfile.geb", std::ios::binary)
            .write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
    }
    ~DataRoot()
    {
        // The error form of remove_all does not throw, which matters in a destructor that runs at
        // program exit.
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }

    std::filesystem::path path;
    size_t levelBytes = 0;
};

DataRoot& Root()
{
    // Built on the first call and kept until the program ends, so the files are written once
    // however many benchmarks run.
    static DataRoot root;
    return root;
}

void BM_ParserLevelPass(benchmark::State& state)
{
    Root();
    for (auto _ : state)
    {
        GEParser parser;
        if (parser.Load("level.txt") != 0)
            std::abort();
        int count = 0;
        // The last argument true searches from the start of the text; the searches in the loop
        // pass false and go on from where the one before stopped.
        parser.GetInt("[NB_OBJECTS]", &count, true);
        for (int i = 0; i < count; ++i)
        {
            char* name = nullptr;
            GEVector3 position;
            int life = 0;
            uint8_t visible = 0;
            parser.GetString("[OBJECT]", &name, false, false);
            parser.GetString("[FILE]", false, false);
            parser.GetVector("[POSITION]", &position, false);
            parser.GetInt("[LIFE]", &life, false);
            parser.GetBool("[VISIBLE]", &visible, false);
            // The string handed out by GetString belongs to this loop and is freed for each block;
            // name starts as null, which delete[] accepts.
            delete[] name;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Root().levelBytes));
}
BENCHMARK(BM_ParserLevelPass)->Unit(benchmark::kMillisecond);

// The floor the parser is measured against: the same file read whole and its lines found with memchr.
void BM_MemchrLineScan(benchmark::State& state)
{
    Root();
    const std::string path = (Root().path / "level.txt").string();
    std::vector<char> bytes;
    for (auto _ : state)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            std::abort();
        // The swap at the end of each pass gave the memory back, so this allocates anew and its
        // cost is part of the time.
        bytes.resize(Root().levelBytes);
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            std::abort();
        std::fclose(file);
        size_t lines = 0;
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        // After a final newline p equals end, the length is 0 and memchr returns null, which ends
        // the loop.
        while (const void* hit = std::memchr(p, '\n', size_t(end - p)))
        {
            ++lines;
            p = static_cast<const char*>(hit) + 1;
        }
        benchmark::DoNotOptimize(lines);
        std::vector<char>().swap(bytes); // a fresh buffer per file, as the parser gets
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Root().levelBytes));
}
BENCHMARK(BM_MemchrLineScan)->Unit(benchmark::kMillisecond);

// Single keys asked from the start: each search walks the text up to its key.
void BM_ParserKeysFromStart(benchmark::State& state)
{
    Root();
    GEParser parser;
    if (parser.Load("level.txt") != 0)
        std::abort();
    const int keys = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    // Spreads the keys evenly over the 500 settings: 10 keys take 0, 50, 100 up to 450, and 100
    // keys take every fifth. Above 500 keys names would repeat.
    for (int i = 0; i < keys; ++i)
        names.push_back("[SETTING_" + std::to_string(i * 500 / keys) + "]");
    for (auto _ : state)
        for (const std::string& key : names)
        {
            int value = 0;
            parser.GetInt(key.c_str(), &value, true);
            benchmark::DoNotOptimize(value);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * keys);
}
BENCHMARK(BM_ParserKeysFromStart)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_BigFileOpenAndRead(benchmark::State& state)
{
    Root();
    if (gBigFileManager.OpenBigFile("bigfile.geb", false) != 0)
        std::abort();
    std::vector<std::string> paths;
    // 7919 shares no factor with 20000, so the 1000 paths are all different and jump about the
    // index: i = 3 gives 23757 % 20000 = 3757.
    for (int i = 0; i < 1000; ++i)
        paths.push_back("DATAS\\TEXTURES\\TEX_" + std::to_string((i * 7919) % 20000) + ".QST");
    unsigned char buffer[16];
    for (auto _ : state)
        for (const std::string& path : paths)
        {
            // Each path must be in the index, as the stream is used at once; the modulo above
            // keeps the numbers within the entries written.
            ZPX_STREAM* stream = gBigFileManager.Open(path.c_str());
            benchmark::DoNotOptimize(stream->Read(buffer, sizeof(buffer)));
            gBigFileManager.Close(stream);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
    gBigFileManager.CloseBigFile();
}
BENCHMARK(BM_BigFileOpenAndRead)->Unit(benchmark::kMicrosecond);

void BM_BigFileIndexLoad(benchmark::State& state)
{
    Root();
    for (auto _ : state)
    {
        // From the second pass on, the index of the pass before is still open here, so whatever
        // OpenBigFile does with it is timed too.
        if (gBigFileManager.OpenBigFile("bigfile.geb", false) != 0)
            std::abort();
        benchmark::DoNotOptimize(gBigFileManager.GetEntryCount());
    }
    gBigFileManager.CloseBigFile();
}
BENCHMARK(BM_BigFileIndexLoad)->Unit(benchmark::kMillisecond);

void BM_HashPath(benchmark::State& state)
{
    const char* path = "Datas\\Levels\\Abbey\\Textures\\stone_wall_03.qst";
    // DoNotOptimize keeps the compiler from dropping a hash whose result nobody reads.
    for (auto _ : state)
        benchmark::DoNotOptimize(GEBigFileManager::HashPath(path));
}
BENCHMARK(BM_HashPath);
} // namespace

BENCHMARK_MAIN();
