// Runs a fuzz target over every file of a corpus folder (or over single files), so that the committed
// corpus is a regression test in every build, GCC included.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A fresh heap block of the exact size, so a sanitizer build catches any over-read.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    return 0;
}

static int RunProgram(int argc, char** argv)
{
    int files = 0;
    int failures = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::filesystem::path arg(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(arg, error))
        {
            for (std::filesystem::recursive_directory_iterator it(arg, error), end; !error && it != end;
                 it.increment(error))
                if (it->is_regular_file(error))
                {
                    failures += RunFile(it->path());
                    ++files;
                }
            if (error)
            {
                std::fprintf(stderr, "cannot read the folder %s: %s\n", arg.c_str(), error.message().c_str());
                ++failures;
            }
        }
        else
        {
            failures += RunFile(arg);
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    return failures == 0 ? 0 : 1;
}

// The last guard: anything thrown out of the program (memory run out, a library's exception) is said on the error
// stream and ends it with an exit code, never with an abort.
int main(int argc, char** argv)
{
    try
    {
        return RunProgram(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "replay: ended by an unexpected error: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "replay: ended by an unexpected error\n");
    }
    return 1;
}
