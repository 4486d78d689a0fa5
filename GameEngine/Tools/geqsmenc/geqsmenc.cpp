// geqsmenc: makes a movie file (".qsm") from a folder of TGA pictures (24 or 32 bits, plain or run-length
// coded, taken in name order) and an optional 16-bit PCM WAV sound track.
#include "MovieEncoder.h"
#include "platform/files.h"
#include "platform/readfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: geqsmenc [--rate FPS] [--intra N] [--fragments N] [--sound pcm|adpcm4|adpcm2]\n"
                         "                [--wav FILE] PICTURE_FOLDER OUTPUT.qsm\n"
                         "  --rate: above 0, at most 1000; --intra: 0 (the first picture only) to 1000000;\n"
                         "  --fragments: 1 (whole pictures) to 1024\n");
    return 2;
}

// True when the whole text is written in plain decimal digits, with one '.' among them when fraction allows
// it: no sign, no spaces, no hexadecimal ("0x10"), no exponent ("1e3"), no "inf" or "nan".
bool Plain_Decimal(const char* text, bool fraction)
{
    bool digit = false, point = false;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c >= '0' && *c <= '9')
            digit = true;
        else if (*c == '.' && fraction && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

// A whole number of the text, all of it, within [low, high]; false (with a line saying why) otherwise.
bool Whole_Number(const char* option, const char* text, long low, long high, int& out)
{
    errno = 0;
    char* end = nullptr;
    const long value = Plain_Decimal(text, false) ? std::strtol(text, &end, 10) : 0;
    if (end == nullptr || *end != '\0' || errno == ERANGE || value < low || value > high)
    {
        std::fprintf(stderr, "geqsmenc: %s \"%s\" is not a whole number from %ld to %ld\n", option, text, low, high);
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// The frame rate: the whole text a decimal number above 0 and at most the highest rate the player takes.
bool Frame_Rate(const char* text, float& out)
{
    errno = 0;
    char* end = nullptr;
    const double value = Plain_Decimal(text, true) ? std::strtod(text, &end) : 0.0;
    if (end == nullptr || *end != '\0' || errno == ERANGE || !std::isfinite(value) || !(value > 0) ||
        value > double(movieenc::kMaxFrameRate) || !(float(value) > 0))
    {
        std::fprintf(stderr, "geqsmenc: --rate \"%s\" is not a number above 0 and at most %g\n", text,
                     double(movieenc::kMaxFrameRate));
        return false;
    }
    out = float(value);
    return true;
}

} // namespace

static int RunProgram(int argc, char** argv)
{
    movieenc::Options options;
    std::string wav, folder, output;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* value = nullptr;
        if (arg == "--rate" && (value = next()))
        {
            if (!Frame_Rate(value, options.FrameRate))
                return 2;
        }
        else if (arg == "--intra" && (value = next()))
        {
            if (!Whole_Number("--intra", value, 0, 1000000, options.IntraInterval))
                return 2;
        }
        else if (arg == "--fragments" && (value = next()))
        {
            if (!Whole_Number("--fragments", value, 1, 1024, options.FragmentParts))
                return 2;
        }
        else if (arg == "--sound" && (value = next()))
        {
            const std::string coding = value;
            options.SoundCoding = coding == "pcm" ? 0 : coding == "adpcm2" ? 2 : coding == "adpcm4" ? 1 : -1;
            if (options.SoundCoding < 0)
                return Usage();
        }
        else if (arg == "--wav" && (value = next()))
            wav = value;
        else if (!arg.empty() && arg[0] != '-' && folder.empty())
            folder = arg;
        else if (!arg.empty() && arg[0] != '-' && output.empty())
            output = arg;
        else
            return Usage();
    }
    if (folder.empty() || output.empty())
        return Usage();
    // Every file found as the engine's tools find theirs ('\' a separator, letter case matched only when no entry
    // has the exact name), to read, to write and to compare alike: the output was compared with the pictures by
    // that rule but written as typed, so "out\m.qsm" became a file of that name in the working folder.
    const std::string typedOutput = output;
    folder = platform::ResolveNamedFile(folder);
    output = platform::ResolveNamedFile(output, platform::NamedFileUse::Write); // its own name as given
    if (!wav.empty())
        wav = platform::ResolveNamedFile(wav);
    std::vector<std::string> names;
    std::error_code error;
    // Stepped with the error form: a folder that fails half-way is said, never thrown out of the program.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::filesystem::directory_entry& entry = *it;
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (extension != ".tga")
            continue;
        // A picture's name that holds no regular file (a folder, a FIFO, a device, a link to nothing) is a
        // mistake in the folder: said and refused, never skipped in silence.
        std::error_code kind;
        if (!entry.is_regular_file(kind))
        {
            const char* what = platform::DescribeFileKind(entry.path().string());
            std::fprintf(stderr, "geqsmenc: %s is %s, not a picture file\n", entry.path().c_str(),
                         std::strcmp(what, "nothing") == 0 ? "a link to nothing" : what);
            return 1;
        }
        names.push_back(entry.path().string());
    }
    if (error)
    {
        std::fprintf(stderr, "geqsmenc: cannot read the folder %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    if (names.empty())
    {
        std::fprintf(stderr, "geqsmenc: no TGA pictures in %s\n", folder.c_str());
        return 1;
    }
    std::sort(names.begin(), names.end());
    // The movie replaces its file: never one of the pictures or the sound it is made from.
    std::vector<std::string> inputs = names;
    if (!wav.empty())
        inputs.push_back(wav);
    for (const std::string& input : inputs)
        if (platform::SameFileOrPath(output, input, platform::NamedFileUse::Write))
        {
            std::fprintf(stderr, "geqsmenc: the movie %s would replace its own input %s; nothing is written\n",
                         output.c_str(), input.c_str());
            return 2;
        }
    std::vector<movieenc::Image> frames(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        if (const std::string message = movieenc::ReadTga(names[i], frames[i]); !message.empty())
        {
            std::fprintf(stderr, "geqsmenc: %s\n", message.c_str());
            return 1;
        }
    movieenc::Sound sound;
    if (!wav.empty())
        if (const std::string message = movieenc::ReadWav(wav, sound); !message.empty())
        {
            std::fprintf(stderr, "geqsmenc: %s\n", message.c_str());
            return 1;
        }
    // The movie's name is the title the user typed ('\' a separator), in his letter case.
    std::string title = typedOutput;
    std::replace(title.begin(), title.end(), '\\', '/');
    options.Name = std::filesystem::path(title).stem().string();
    std::vector<uint8_t> file;
    if (const std::string message = movieenc::EncodeMovie(frames, wav.empty() ? nullptr : &sound, options, file);
        !message.empty())
    {
        std::fprintf(stderr, "geqsmenc: %s\n", message.c_str());
        return 1;
    }
    // Written beside the destination and put in place whole: a failed write leaves an older file as it was.
    if (!platform::WriteFileAtomically(output, file.data(), file.size()))
    {
        std::fprintf(stderr, "geqsmenc: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("geqsmenc: %zu frames, %zu bytes written to %s\n", frames.size(), file.size(), output.c_str());
    return 0;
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
        std::fprintf(stderr, "geqsmenc: ended by an unexpected error: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "geqsmenc: ended by an unexpected error\n");
    }
    // The temporary files of a replacement under way are removed, as an interrupt removes them.
    platform::RemoveTemporaries();
    return 1;
}
