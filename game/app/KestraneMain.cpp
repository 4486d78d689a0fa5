// KestraneStatic: the program entry. Reads the command line, runs the one game application and returns its
// exit code. `KestraneStatic -help` lists the switches.
//
// The game's own switches ("-noconfig", "-menu", "-loadfileorder", "-level N") are compared without regard
// to case; later switches override earlier ones. The others are this program's additions for running the
// game without a player: a data root, starting straight into a level, a frame count, scripted key presses,
// pictures of chosen frames and a log file.
#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GEErrors.h"
#include "Foundation/GELog.h"
#include "Foundation/GEMemory.h"
#include "Media/GESound.h"
#include "app/KGameDump.h"
#include "app/KGameTrace.h"
#include "app/KGameTraceWorld.h"
#include "app/KGameWiring.h"
#include "app/KStaleTemporaries.h"
#include "app/KestraneApp.h"
#include "menus/KFxLoadScreen.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/dialog.h"
#include "platform/filerecord.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/paths.h"
#include "platform/readfile.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "zpx/gfx.h"
#include "zpx/sound.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <png.h>
#include <sstream>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
struct ScriptedKey
{
    enum Kind
    {
        kKey,         // code: a key code
        kMouseButton, // code: the mouse button (0 left, 1 right)
        kMouseMove,   // the cursor moved by (dx, dy) pixels, y downwards
        kClose,       // the player closes the main window (its close button)
        kPadButton,   // code: the scripted pad's button 0..31
        kPadAxis,     // code: the scripted pad's axis 0..5 (x, y, z, rx, ry, rz), dx: its value 0..65535
    };
    int code;
    bool down;
    Kind kind = kKey;
    int dx = 0, dy = 0;
};

struct Options
{
    bool help = false;
    bool launchDialog = true;
    int frames = 0; // 0: until the program ends by itself
    int stepMs = 0; // 0: the real clock; else the fixed time of every frame
    std::string dataRoot;
    std::string levelName;
    std::string language;
    std::string logFile;
    std::string traceFile;
    std::string soundFile;                            // the record driver's capture, written at the end
    std::map<int, std::vector<ScriptedKey>> input;    // frame -> keys
    std::vector<std::string> inputFiles;              // the -input files read
    bool scriptedPad = false;                         // a game controller is attached from the start
    std::map<int, std::vector<std::string>> pictures; // frame -> files
    std::string loadingPicture;                       // the loading screen's picture (-screenshot loading FILE)
    std::map<int, std::vector<std::string>> dumps;    // frame -> files (-dump)
    bool skipDraws = false;                           // only the frames pictures are asked of are drawn
};

Options gOptions;
int gScriptedPadId = 0; // the scripted game controller's id (0: none)
int gUndrawnFrame = 0;  // the last frame whose drawing -skipdraws left out (0: none)
FILE* gLogFile = nullptr;
int gLogWriteError = 0; // the first failed write's cause
// The last log lines, told on the error output when the game ends with a failure: they name the file or the
// name at fault, which the code's message alone does not.
constexpr size_t kKeptLogLines = 20;
std::deque<std::string> gLogTail;

constexpr const char* kUsage =
    "usage: KestraneStatic [switches]\n"
    "\n"
    "The game's switches:\n"
    "  -noconfig          no launch dialog: the window opens with the registry's settings\n"
    "  -menu              start in the menus (the default)\n"
    "  -loadfileorder     start in the game at once, load every level of the scenario for one frame in\n"
    "                     order, log every data file opened into fileorder.txt, then end\n"
    "  -level N           the level index (0 = the scenario's first) where -loadfileorder starts, or the\n"
    "                     level -game plays\n"
    "\n"
    "Switches for running without a player:\n"
    "  -data DIR          the data root holding Datas\\... (default: the folder data beside the program,\n"
    "                     or beside its folder, else the working folder)\n"
    "  -game              start in the game at once, without the launch dialog, on the scenario's start\n"
    "                     level (or -level N, or -levelname NAME)\n"
    "  -levelname NAME    the level -game plays, by its scenario name\n"
    "  -frames N          end the program with the quit code (0) after N frames\n"
    "  -input FILE        scripted keys: lines \"FRAME KEY down|up|click\", KEY a DirectInput code or a name\n"
    "                     (ESCAPE, ENTER, SPACE, UP, DOWN, LEFT, RIGHT, F1..F10) or a mouse button\n"
    "                     (MOUSELEFT, MOUSERIGHT); \"FRAME MOUSE DX DY\" moves the cursor by DX, DY pixels\n"
    "                     (DY downwards); \"FRAME CLOSE\" closes the window as its close button does;\n"
    "                     \"FRAME PAD BUTTON down|up|click\" presses a button 0..31 of a game controller\n"
    "                     and \"FRAME PADAXIS AXIS VALUE\" moves its axis 0..5 (x, y, z, rx, ry, rz) to\n"
    "                     0..65535 (32768 at rest): a file with such lines plays with a controller\n"
    "                     attached from the start;\n"
    "                     the real keyboard and mouse are ignored\n"
    "  -screenshot N FILE write the picture of frame N as a PNG file (may be repeated)\n"
    "  -dump N FILE       write the state a restart refills (characters, objects, triggers, cameras, scripts,\n"
    "                     effects, sounds, display, counts) as text at the start of frame N (may be repeated;\n"
    "                     a test aid)\n"
    "  -screenshot loading FILE\n"
    "                     write the picture of the loading screen as it last showed before its level\n"
    "                     started (its progress full), at the level's first frame: the last level's\n"
    "                     when several load\n"
    "  -nologos           do not show the logos nor play movies (the level's intro, documents): a\n"
    "                     scripted run goes straight on with the play\n"
    "  -headless          no window on the screen, draw off-screen (also without a display)\n"
    "  -log FILE          write the game's log lines to FILE (never a file inside the data folder)\n"
    "  -trace FILE        write a trace of the play to FILE: every 15 frames \"trace FRAME hero X Y Z\n"
    "                     sector=NAME state=NAME\", and the game's events \"trace FRAME event TEXT\"\n"
    "                     (never a file inside the data folder, nor are the pictures and the sound)\n"
    "  -soundcapture FILE write what the sound device mixed into FILE (a 16-bit stereo WAV) at the end;\n"
    "                     only the silent \"record\" driver keeps it (SDL_AUDIODRIVER=dummy)\n"
    "  -step MS           every frame lasts MS milliseconds of the game's clock, whatever the real time\n"
    "                     (1 to 120): a scripted run plays the same way on every machine\n"
    "  -skipdraws         paint only the frames the pictures need (those -screenshot asks of and the\n"
    "                     few before, a movie's, the last of -frames N when a picture is asked of it or\n"
    "                     later): the game plays the same, every frame walked through the renderer, but\n"
    "                     the others are not painted, a scripted run's quick way to its pictures, trace\n"
    "                     and sound\n"
    "  -help              this text\n"
    "\n"
    "Without a display the program runs headless (off-screen drawing); set SDL_AUDIODRIVER=dummy for silent\n"
    "sound. The exit code is the quit message's code, or the code of the failure that ended the game.\n";

bool Equal(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

// A whole decimal integer in [0, INT_MAX]; false for anything else.
bool ParseIndex(const char* text, int& out)
{
    if (text == nullptr || *text == '\0')
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > INT_MAX || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    out = static_cast<int>(value);
    return true;
}

int KeyCode(const std::string& name)
{
    static const std::map<std::string, int> names = {
        {"ESCAPE", 1}, {"ENTER", 28},  {"RETURN", 28}, {"SPACE", 57}, {"UP", 200}, {"DOWN", 208},
        {"LEFT", 203}, {"RIGHT", 205}, {"F1", 59},     {"F2", 60},    {"F3", 61},  {"F4", 62},
        {"F5", 63},    {"F6", 64},     {"F7", 65},     {"F8", 66},    {"F9", 67},  {"F10", 68},
    };
    std::string upper;
    for (char c : name)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (auto it = names.find(upper); it != names.end())
        return it->second;
    int code = 0;
    if (ParseIndex(name.c_str(), code) && code > 0 && code < 256)
        return code;
    return -1;
}

bool ReadInputFile(const std::string& file, Options& options)
{
    // Only a regular file: a folder would read as empty and a FIFO would block the start.
    constexpr size_t kMaxInputBytes = 64u << 20;
    std::string text;
    switch (const platform::ReadFileResult read = platform::ReadRegularFile(file, kMaxInputBytes, text); read)
    {
    case platform::ReadFileResult::Ok:
        break;
    case platform::ReadFileResult::Folder:
    case platform::ReadFileResult::Fifo:
    case platform::ReadFileResult::Device:
    case platform::ReadFileResult::Socket:
        std::fprintf(stderr, "KestraneStatic: the input file %s is not a regular file (it %s)\n", file.c_str(),
                     platform::DescribeReadFileResult(read, kMaxInputBytes).c_str());
        return false;
    default:
        std::fprintf(stderr, "KestraneStatic: cannot read the input file %s (it %s)\n", file.c_str(),
                     platform::DescribeReadFileResult(read, kMaxInputBytes).c_str());
        return false;
    }
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
    {
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string frameText, key, action;
        if (!(words >> frameText))
            continue;
        int frame = 0;
        int code = -1;
        if (words >> key && Equal(key.c_str(), "MOUSE"))
        {
            ScriptedKey move{0, false, ScriptedKey::kMouseMove};
            std::string extra;
            if (!ParseIndex(frameText.c_str(), frame) || frame < 1 || !(words >> move.dx >> move.dy) ||
                (words >> extra))
            {
                std::fprintf(stderr, "KestraneStatic: %s line %d: expected \"FRAME MOUSE DX DY\"\n", file.c_str(),
                             number);
                return false;
            }
            options.input[frame].push_back(move);
            continue;
        }
        if (Equal(key.c_str(), "PADAXIS"))
        {
            ScriptedKey move{0, false, ScriptedKey::kPadAxis};
            std::string extra;
            if (!ParseIndex(frameText.c_str(), frame) || frame < 1 || !(words >> move.code >> move.dx) ||
                move.code < 0 || move.code > 5 || move.dx < 0 || move.dx > 65535 || (words >> extra))
            {
                std::fprintf(stderr, "KestraneStatic: %s line %d: expected \"FRAME PADAXIS AXIS VALUE\"\n",
                             file.c_str(), number);
                return false;
            }
            options.input[frame].push_back(move);
            options.scriptedPad = true;
            continue;
        }
        if (Equal(key.c_str(), "PAD"))
        {
            std::string buttonText, extra;
            int button = -1;
            if (!ParseIndex(frameText.c_str(), frame) || frame < 1 || !(words >> buttonText >> action) ||
                !ParseIndex(buttonText.c_str(), button) || button > 31 || (words >> extra) ||
                (action != "down" && action != "up" && action != "click") || (action == "click" && frame == INT_MAX))
            {
                std::fprintf(stderr, "KestraneStatic: %s line %d: expected \"FRAME PAD BUTTON down|up|click\"\n",
                             file.c_str(), number);
                return false;
            }
            options.input[frame].push_back({button, action != "up", ScriptedKey::kPadButton});
            if (action == "click")
                options.input[frame + 1].push_back({button, false, ScriptedKey::kPadButton});
            options.scriptedPad = true;
            continue;
        }
        if (Equal(key.c_str(), "CLOSE"))
        {
            std::string extra;
            if (!ParseIndex(frameText.c_str(), frame) || frame < 1 || (words >> extra))
            {
                std::fprintf(stderr, "KestraneStatic: %s line %d: expected \"FRAME CLOSE\"\n", file.c_str(), number);
                return false;
            }
            options.input[frame].push_back({0, false, ScriptedKey::kClose});
            continue;
        }
        ScriptedKey::Kind kind = ScriptedKey::kKey;
        if (Equal(key.c_str(), "MOUSELEFT") || Equal(key.c_str(), "MOUSERIGHT"))
        {
            kind = ScriptedKey::kMouseButton;
            code = Equal(key.c_str(), "MOUSELEFT") ? platform::input::kMouseLeft : platform::input::kMouseRight;
        }
        // A click lets the key go on the next frame, so its frame must have one after it.
        if (!(words >> action) || !ParseIndex(frameText.c_str(), frame) || frame < 1 ||
            (action == "click" && frame == INT_MAX) || (kind == ScriptedKey::kKey && (code = KeyCode(key)) < 0) ||
            (action != "down" && action != "up" && action != "click"))
        {
            std::fprintf(stderr, "KestraneStatic: %s line %d: expected \"FRAME KEY down|up|click\"\n", file.c_str(),
                         number);
            return false;
        }
        if (action == "click")
        {
            options.input[frame].push_back({code, true, kind});
            options.input[frame + 1].push_back({code, false, kind});
        }
        else
            options.input[frame].push_back({code, action == "down", kind});
    }
    return true;
}

std::string DefaultDataRoot()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        for (const std::filesystem::path& candidate :
             {program.parent_path() / "data", program.parent_path().parent_path() / "data"})
            if (std::filesystem::is_directory(candidate / "Datas", error))
                return candidate.string();
    return std::filesystem::current_path(error).string();
}

// True when path, its links followed (the last one too), names something inside folder (or folder itself).
bool InsideFolder(const std::string& path, const std::string& folder)
{
    std::error_code error;
    std::filesystem::path target = std::filesystem::absolute(path, error);
    if (error)
        return false;
    for (int depth = 0; depth < 40 && std::filesystem::is_symlink(target, error); ++depth)
    {
        const std::filesystem::path link = std::filesystem::read_symlink(target, error);
        if (error)
            break;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    const std::filesystem::path real = std::filesystem::weakly_canonical(target, error);
    if (error)
        return false;
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    auto mismatch = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    return mismatch.first == base.end();
}

// The PNG's bytes gathered in memory, then written as every output of the game is.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void FlushPngBytes(png_structp) {}

// The picture, coded in memory and written through the platform's replace: a temporary file of a unique name
// beside the file (a link followed to its target, a hard-linked file rewritten so that every name sees the
// picture). A fixed "<file>.tmp" overwrote and then removed a user's file of that name, and renaming over a
// hard-linked file left its other names with the old picture.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height)
{
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    volatile bool ok = png != nullptr && info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) == 0)
    {
        png_set_write_fn(png, &bytes, AppendPngBytes, FlushPngBytes);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, &rgba[size_t(y) * size_t(width) * 4]);
        png_write_end(png, nullptr);
    }
    else
        ok = false;
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    if (!ok)
    {
        errno = ENOMEM;
        return false;
    }
    return platform::WriteFileAtomically(path, bytes.data(), bytes.size());
}

// A picture read from the render device.
struct FramePicture
{
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
};

// The frame drawn last, read from the render device; false when none was drawn.
bool ReadFramePicture(FramePicture& picture)
{
    picture.width = picture.height = 0;
    picture.rgba.clear();
    bool drawn = false;
    if (GERenderDevice != nullptr && GERenderDevice->Read_Pixels(nullptr, 0, &picture.width, &picture.height) != 3 &&
        picture.width > 0 && picture.height > 0)
    {
        picture.rgba.resize(size_t(picture.width) * size_t(picture.height) * 4);
        drawn =
            GERenderDevice->Read_Pixels(picture.rgba.data(), picture.rgba.size(), &picture.width, &picture.height) == 0;
        // The screen shows no alpha: what blended draws left in the frame's alpha is not part of the picture.
        for (size_t i = 3; drawn && i < picture.rgba.size(); i += 4)
            picture.rgba[i] = 255;
    }
    return drawn;
}

// A picture written as a PNG file, said on the output.
void WriteFramePicture(const std::string& file, const FramePicture& picture, bool drawn)
{
    if (!drawn)
        std::printf("screenshot: %s not written (no picture was drawn)\n", file.c_str());
    else if (!WritePng(file, picture.rgba, picture.width, picture.height))
    {
        const int cause = errno;
        std::printf("screenshot: %s not written (cannot write it: %s)\n", file.c_str(),
                    platform::DescribeReplaceFailure(file, cause).c_str());
    }
    else
        std::printf("screenshot: %s written\n", file.c_str());
}

// The picture of the frame drawn last.
void TakePicture(const std::string& file)
{
    FramePicture picture;
    const bool drawn = ReadFramePicture(picture);
    WriteFramePicture(file, picture, drawn);
}

// The loading screen's picture as it was presented last (-screenshot loading FILE): read at each of its
// presents, which come between two frames of the game (during a level's load), and written at the next frame's
// start, once its level has started, so that a load writes it once, with its last progress.
FramePicture gLoadingPicture;
bool gLoadingPictureDrawn = false;
bool gLoadingPicturePending = false;

void LoadingScreenPresented(const KFxLoadScreen&)
{
    gLoadingPictureDrawn = ReadFramePicture(gLoadingPicture);
    gLoadingPicturePending = true;
    // A window's frames are read as they are presented, from the next present on (the last one is the one kept).
    if (GERenderDevice != nullptr)
        (void)GERenderDevice->Keep_Presented_Frames(1);
}

void WritePendingLoadingPicture()
{
    if (!gLoadingPicturePending)
        return;
    gLoadingPicturePending = false;
    WriteFramePicture(gOptions.loadingPicture, gLoadingPicture, gLoadingPictureDrawn);
}

// The sound mixed so far (interleaved stereo at the device's output rate), taken from the record driver's
// capture every frame: the capture is emptied each time, so it never drops what a long run mixed, and a
// device made again for another level adds to the same sound.
std::vector<int16_t> gSoundCapture;
// At most ten minutes are kept: a longer run keeps its first ten.
constexpr size_t kMaxSoundCaptureSamples = size_t(ZPX_SOUND_OUTPUT_RATE) * 2 * 600;

void CollectSound()
{
    ZPX_SND* device = GESoundManager != nullptr ? GESoundManager->GetDevice() : nullptr;
    if (device == nullptr)
        return;
    int frames = 0;
    const int16_t* samples = device->Get_Capture(&frames);
    if (samples == nullptr || frames <= 0)
        return;
    const size_t count = std::min(size_t(frames) * 2, kMaxSoundCaptureSamples - gSoundCapture.size());
    gSoundCapture.insert(gSoundCapture.end(), samples, samples + count);
    device->Clear_Capture();
}

void PutLittleEndian(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// The sound collected, as a 16-bit stereo RIFF WAVE file written through a temporary file.
bool WriteSoundCapture(const std::string& path)
{
    const uint32_t data = uint32_t(gSoundCapture.size() * 2);
    std::string header = "RIFF";
    PutLittleEndian(header, 36 + data, 4);
    header += "WAVEfmt ";
    PutLittleEndian(header, 16, 4);
    PutLittleEndian(header, 1, 2); // PCM
    PutLittleEndian(header, 2, 2); // stereo
    PutLittleEndian(header, ZPX_SOUND_OUTPUT_RATE, 4);
    PutLittleEndian(header, ZPX_SOUND_OUTPUT_RATE * 4, 4);
    PutLittleEndian(header, 4, 2);
    PutLittleEndian(header, 16, 2);
    header += "data";
    PutLittleEndian(header, data, 4);
    std::string body(gSoundCapture.size() * 2, '\0');
    for (size_t i = 0; i < gSoundCapture.size(); ++i)
    {
        const auto v = uint16_t(gSoundCapture[i]);
        body[2 * i] = char(v & 0xff);
        body[2 * i + 1] = char(v >> 8);
    }
    // As a picture is written (WritePng): a unique temporary file, links written through.
    const std::string whole = header + body;
    return platform::WriteFileAtomically(path, whole.data(), whole.size());
}

// Whether a frame is painted: always, but with -skipdraws only the frames pictures are asked of and the few
// before them, the frames of a movie, and the last frame of -frames N when a picture is asked of it or of a
// frame after it (taken at the end). A picture shows what was presented last, and not every frame presents: a
// movie's frame draws and presents only when the movie's next picture is due (every few frames, its first in
// the frame that starts it), so a picture taken between two shows the frame that drew the one before. Those
// are painted: every frame while a movie plays, and the kMarginFrames before each picture (for a movie started
// within the frame before, which the hook cannot know of: longer than such a movie's frame).
constexpr int kMarginFrames = 8;

bool FramePainted(const KestraneApp& app, int frame)
{
    if (!gOptions.skipDraws || app.IsCinematicPlaying())
        return true;
    if (auto next = gOptions.pictures.lower_bound(frame);
        next != gOptions.pictures.end() && next->first <= frame + kMarginFrames)
        return true;
    return frame == gOptions.frames && !gOptions.pictures.empty() && gOptions.pictures.rbegin()->first >= frame;
}

// -skipdraws: the renderer is told whether to paint this frame. Everything the frame does besides goes as in
// any other frame (the scenes are walked and handed to the renderer, whose drawing backend alone leaves its
// work out until the frame's present), so the game plays the same: nothing of the game reads the painted
// pixels but the pictures. The loading screens, presented after the frame's present, are always painted.
void DecidePainting(const KestraneApp& app, int frame)
{
    if (!gOptions.skipDraws || GERenderDevice == nullptr)
        return;
    const bool painted = FramePainted(app, frame);
    const int32_t skip = painted ? 0 : 1;
    (void)GERenderDevice->Set_Field_Value(ZPX_MAKE_ID('!', 's', 'k', 'p'), &skip); // a device without it paints
    gUndrawnFrame = painted ? gUndrawnFrame : frame;
}

// At the start of every frame: the pictures of the frame before, the scripted keys, the frame count.
void FrameHook(KestraneApp& app, int frame)
{
    if (!gOptions.soundFile.empty())
        CollectSound();
    if (gOptions.stepMs > 0 && frame > 1)
        platform::AdvanceManualClock(uint32_t(gOptions.stepMs));
    KGameTrace::Frame(frame, app.m_pHero);
    KTraceWorld(frame);
    WritePendingLoadingPicture();
    if (auto it = gOptions.pictures.find(frame - 1); it != gOptions.pictures.end())
        for (const std::string& file : it->second)
            TakePicture(file);
    if (auto it = gOptions.dumps.find(frame); it != gOptions.dumps.end())
        for (const std::string& file : it->second)
        {
            // Written as a picture is (WritePng): opened in place, a failed write left a cut file.
            const std::string text = KDumpRestartState();
            if (!platform::WriteFileAtomically(file, text.data(), text.size()))
            {
                const int cause = errno;
                std::fprintf(stderr, "KestraneStatic: -dump cannot write %s (%s)\n", file.c_str(),
                             platform::DescribeReplaceFailure(file, cause).c_str());
            }
        }
    DecidePainting(app, frame);
    // A window's frame is copied as it is presented while pictures of this frame or later are still asked.
    if (GERenderDevice != nullptr)
        (void)GERenderDevice->Keep_Presented_Frames(
            (!gOptions.pictures.empty() && gOptions.pictures.rbegin()->first >= frame) ||
                    !gOptions.loadingPicture.empty()
                ? 1
                : 0);
    if (auto it = gOptions.input.find(frame); it != gOptions.input.end())
        for (const ScriptedKey& key : it->second)
            switch (key.kind)
            {
            case ScriptedKey::kKey:
                platform::input::InjectKey(key.code, key.down);
                break;
            case ScriptedKey::kMouseButton:
                platform::input::InjectMouseButton(key.code, key.down);
                break;
            case ScriptedKey::kMouseMove:
            {
                platform::Point cursor;
                if (platform::GetCursorPos(cursor))
                    (void)platform::SetCursorPos(cursor.x + key.dx, cursor.y + key.dy);
                break;
            }
            case ScriptedKey::kPadButton:
                platform::input::InjectPadButton(gScriptedPadId, key.code, key.down);
                break;
            case ScriptedKey::kPadAxis:
                platform::input::InjectPadAxis(gScriptedPadId, key.code, key.dx);
                break;
            case ScriptedKey::kClose:
                if (GEMainWindow != nullptr)
                    (void)platform::PostMessage(GEMainWindow, platform::kWmClose, 0, 0);
                break;
            }
    if (gOptions.frames > 0 && frame >= gOptions.frames)
    {
        // The last frame asked for runs now: the loop ends on the quit message after it, as when the window
        // closes.
        platform::PostQuitMessage(0);
        app.m_pFrameHook = nullptr;
    }
}

void LogToFile(void*, const char* logName, const char* line)
{
    std::string kept = line;
    while (!kept.empty() && kept.back() == '\n')
        kept.pop_back();
    if (logName == nullptr && !kept.empty()) // not the timings sent to their own logs
    {
        gLogTail.push_back(std::move(kept));
        if (gLogTail.size() > kKeptLogLines)
            gLogTail.pop_front();
    }
    if (gLogFile == nullptr)
    {
        static const bool toStderr = getenv("ZPX_LOG") != nullptr && std::strcmp(getenv("ZPX_LOG"), "stderr") == 0;
        if (toStderr) // as the log hook does without a sink
        {
            const size_t length = std::strlen(line);
            std::fprintf(stderr, "%s%s%s%s", logName != nullptr ? "[" : "", logName != nullptr ? logName : "",
                         logName != nullptr ? "] " : "", line);
            if (length == 0 || line[length - 1] != '\n')
                std::fputc('\n', stderr);
        }
        return;
    }
    std::fputs(line, gLogFile);
    const size_t length = std::strlen(line);
    if (length == 0 || line[length - 1] != '\n')
        std::fputc('\n', gLogFile);
    if (std::fflush(gLogFile) != 0 && gLogWriteError == 0)
        gLogWriteError = errno; // said when the log is closed
}

// A file named on the command line (-log, -trace, -input, -screenshot, -soundcapture, -dump), found as the data
// folder (-data) and every tool's file are: '\' a separator, letter case matched only when no entry has the exact
// name. Taken as written, "-log 'out\game.log'" made a file of that name in the working folder while
// "-data 'g\data'" found g/data.
std::string NamedFile(const char* text)
{
    return platform::ResolveNamedFile(text);
}

// A file the game writes (-log, -trace, -screenshot, -soundcapture, -dump): its folders found so, its own name as
// given, never a file whose name differs by letter case.
std::string NamedOutputFile(const char* text)
{
    return platform::ResolveNamedFile(text, platform::NamedFileUse::Write);
}

// The switches; false (with a message) for a switch that is missing its value or has a bad one.
bool ParseArguments(int argc, char** argv, KestraneApp& app, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        auto value = [&](const char* what) -> const char*
        {
            if (i + 1 >= argc)
            {
                std::fprintf(stderr, "KestraneStatic: %s needs %s\n", arg, what);
                return nullptr;
            }
            return argv[++i];
        };
        if (Equal(arg, "-help") || Equal(arg, "--help") || Equal(arg, "-h") || Equal(arg, "/?"))
            options.help = true;
        else if (Equal(arg, "-noconfig"))
            options.launchDialog = false;
        else if (Equal(arg, "-menu"))
            app.m_runMode = KRUNMODE_MENU;
        else if (Equal(arg, "-loadfileorder"))
        {
            app.m_loadFileOrder = 1;
            app.m_runMode = KRUNMODE_GAME;
            options.launchDialog = false;
        }
        else if (Equal(arg, "-level"))
        {
            // The index is checked here and against the scenario's level list once it is read.
            const char* text = value("a level number");
            int index = 0;
            if (text == nullptr)
                return false;
            if (!ParseIndex(text, index))
            {
                std::fprintf(stderr, "KestraneStatic: -level needs a level number (0 or more), not \"%s\"\n", text);
                return false;
            }
            app.m_levelIndex = index;
        }
        else if (Equal(arg, "-game"))
        {
            app.m_runMode = KRUNMODE_GAME;
            options.launchDialog = false;
        }
        else if (Equal(arg, "-levelname"))
        {
            const char* text = value("a level name");
            if (text == nullptr)
                return false;
            if (*text == '\0')
            {
                std::fprintf(stderr, "KestraneStatic: -levelname needs a level name, not an empty text\n");
                return false;
            }
            options.levelName = text;
        }
        else if (Equal(arg, "-language"))
        {
            const char* text = value("a language name");
            if (text == nullptr)
                return false;
            options.language = text;
        }
        else if (Equal(arg, "-data"))
        {
            const char* text = value("a folder");
            if (text == nullptr)
                return false;
            options.dataRoot = text;
        }
        else if (Equal(arg, "-frames"))
        {
            const char* text = value("a frame count");
            if (text == nullptr)
                return false;
            if (!ParseIndex(text, options.frames) || options.frames < 1)
            {
                std::fprintf(stderr, "KestraneStatic: -frames needs a count of 1 or more, not \"%s\"\n", text);
                return false;
            }
        }
        else if (Equal(arg, "-input"))
        {
            const char* text = value("a file");
            if (text == nullptr || !ReadInputFile(NamedFile(text), options))
                return false;
            options.inputFiles.emplace_back(NamedFile(text));
        }
        else if (Equal(arg, "-screenshot"))
        {
            const char* frame = value("a frame number and a file");
            int number = 0;
            const bool loading = frame != nullptr && Equal(frame, "loading");
            if (frame == nullptr || (!loading && (!ParseIndex(frame, number) || number < 1)))
            {
                if (frame != nullptr)
                    std::fprintf(stderr,
                                 "KestraneStatic: -screenshot needs a frame number of 1 or more, or \"loading\"\n");
                return false;
            }
            const char* file = value("a file");
            if (file == nullptr)
                return false;
            std::error_code error;
            // The picture's folder must be there: a run is not played through to lose its pictures at the end.
            const std::filesystem::path picture = std::filesystem::absolute(NamedOutputFile(file), error);
            if (std::filesystem::is_directory(picture, error) ||
                !std::filesystem::is_directory(picture.parent_path(), error))
            {
                std::fprintf(stderr, "KestraneStatic: -screenshot cannot write %s (no such folder, or a folder)\n",
                             file);
                return false;
            }
            if (loading)
                options.loadingPicture = picture.string();
            else
                options.pictures[number].push_back(picture.string());
        }
        else if (Equal(arg, "-dump"))
        {
            const char* frame = value("a frame number and a file");
            int number = 0;
            if (frame == nullptr || !ParseIndex(frame, number) || number < 1)
            {
                if (frame != nullptr)
                    std::fprintf(stderr, "KestraneStatic: -dump needs a frame number of 1 or more\n");
                return false;
            }
            const char* file = value("a file");
            if (file == nullptr)
                return false;
            std::error_code error;
            // As a picture's: a run is not played through to lose its dump at the end.
            const std::filesystem::path dump = std::filesystem::absolute(NamedOutputFile(file), error);
            if (std::filesystem::is_directory(dump, error) || !std::filesystem::is_directory(dump.parent_path(), error))
            {
                std::fprintf(stderr, "KestraneStatic: -dump cannot write %s (no such folder, or a folder)\n", file);
                return false;
            }
            options.dumps[number].push_back(dump.string());
        }
        else if (Equal(arg, "-nologos"))
            gKSkipLogos = gKSkipMovies = true;
        else if (Equal(arg, "-headless"))
            setenv("SDL_VIDEODRIVER", "dummy", 1);
        else if (Equal(arg, "-skipdraws"))
            options.skipDraws = true;
        else if (Equal(arg, "-log"))
        {
            const char* text = value("a file");
            if (text == nullptr)
                return false;
            options.logFile = NamedOutputFile(text);
        }
        else if (Equal(arg, "-step"))
        {
            const char* text = value("a frame time in milliseconds");
            if (text == nullptr)
                return false;
            if (!ParseIndex(text, options.stepMs) || options.stepMs < 1 || options.stepMs > 120)
            {
                std::fprintf(stderr, "KestraneStatic: -step needs a frame time of 1 to 120 ms, not \"%s\"\n", text);
                return false;
            }
        }
        else if (Equal(arg, "-trace"))
        {
            const char* text = value("a file");
            if (text == nullptr)
                return false;
            options.traceFile = NamedOutputFile(text);
        }
        else if (Equal(arg, "-soundcapture"))
        {
            const char* text = value("a file");
            if (text == nullptr)
                return false;
            options.soundFile = NamedOutputFile(text);
            // As a picture's: a capture into a folder that is not there was played through, said "not written"
            // and ended with success, the sound lost.
            std::error_code error;
            const std::filesystem::path capture = std::filesystem::absolute(options.soundFile, error);
            if (std::filesystem::is_directory(capture, error) ||
                !std::filesystem::is_directory(capture.parent_path(), error))
            {
                std::fprintf(stderr, "KestraneStatic: -soundcapture cannot write %s (no such folder, or a folder)\n",
                             text);
                return false;
            }
        }
        // Anything else is ignored, as the game always did.
    }
    return true;
}
} // namespace

static int RunProgram(int argc, char** argv)
{
    // The run's record of the files it reads, begun before anything is read (the scripted input below): no
    // output of the run (the log, the trace, a picture, the sound capture, a dump) is ever written over a file
    // the game read, its data or its preferences, and a file it rewrites on purpose (a save slot, the
    // preferences) says so where it writes it.
    platform::StartFileRecord();
    // 1.
    GEMemoryInit(1);
    GEInitErrorMessages();
    // Ended by a termination signal, the program removes the temporary file of a save or preferences write
    // under way (installed before the window's library, which then leaves the signals to it).
    platform::RemoveTemporariesOnTermination();
    // The engine's areas are wired before the application is made: its construction already reaches them
    // (the fades reset, the movie player made).
    const std::vector<std::string> unwired = KWireGame();
    // 4. The one application, made here and nowhere before: until now no code of the game layer has run.
    KestraneApp& app = KestraneApp::Create();
    // 2, 3, 5 (the switches are read in one pass; the launch dialog is the game's default).
    if (!ParseArguments(argc, argv, app, gOptions))
    {
        std::fputs("KestraneStatic -help lists the switches\n", stderr);
        return 2;
    }
    if (gOptions.help)
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::error_code error;
    // The folder named as every path of the game is taken ('\' a separator, letter case ignored).
    std::string named_root;
    if (!gOptions.dataRoot.empty() &&
        platform::CheckPathFrom(".", gOptions.dataRoot, named_root, false) != platform::DataPathResult::Ok)
        named_root = gOptions.dataRoot;
    const std::string root =
        gOptions.dataRoot.empty() ? DefaultDataRoot() : std::filesystem::absolute(named_root, error).string();
    if (!std::filesystem::is_directory(root, error))
    {
        std::fprintf(stderr, "KestraneStatic: no data folder %s\n", root.c_str());
        return 2;
    }
    // The log and the trace are written from their start, the pictures and the sound capture renamed over
    // their files at the end: inside the data root any of them would replace a file of the game's own data
    // ("-log Datas/Prefs/Text.ini"), so each is refused there before anything is written.
    std::vector<std::pair<const char*, std::string>> outputs = {
        {"log file", gOptions.logFile}, {"trace file", gOptions.traceFile}, {"sound capture", gOptions.soundFile}};
    for (const auto& [frame, files] : gOptions.pictures)
        for (const std::string& file : files)
            outputs.emplace_back("screenshot", file);
    outputs.emplace_back("screenshot", gOptions.loadingPicture);
    // The dumps too: left out of these checks, "-dump 2 <data>/Datas/Levels/SampleLevel/samplelevel.lvl"
    // replaced the level file with the dump's text, and the next start could not load the level.
    for (const auto& [frame, files] : gOptions.dumps)
        for (const std::string& file : files)
            outputs.emplace_back("dump", file);
    for (const auto& [what, file] : outputs)
        // Inside it as written, or a file or folder it reaches through its own links (a level folder kept on
        // another disk): compared by device and inode, "-log <that disk>/SampleCellar/samplecellar.lvl" was
        // taken for a file outside and replaced the level.
        if (!file.empty() && (InsideFolder(file, root) || platform::ReachedFromFolder(file, root)))
        {
            std::fprintf(stderr, "KestraneStatic: the %s %s is inside the data folder %s: not written\n", what,
                         file.c_str(), root.c_str());
            return 2;
        }
    // Two outputs on one file lose one of them: the log and the trace written into one file interleave into a
    // text neither reader takes, and a picture or the sound capture renamed over the file the other wrote
    // leaves only the last. Such a run is refused before anything is written.
    for (size_t i = 0; i < outputs.size(); ++i)
        for (size_t j = i + 1; j < outputs.size(); ++j)
        {
            const std::string& a = outputs[i].second;
            const std::string& b = outputs[j].second;
            if (a.empty() || b.empty())
                continue;
            // By device and inode once the file is there: compared as text, a hard link of the log given as
            // the trace passed as another file and both were written into one.
            if (platform::SameFileOrPath(a, b))
            {
                std::fprintf(stderr, "KestraneStatic: the %s and the %s are both %s: one would overwrite the other\n",
                             outputs[i].first, outputs[j].first, b.c_str());
                return 2;
            }
        }
    // The scripted input is read before any output is opened, but an output on its file would replace the
    // script the run was given (the log or the trace from their first line): the next run of that command
    // would read a log as its keys. Refused like the other clashes (by device and inode too: a hard link).
    for (const std::string& input : gOptions.inputFiles)
        for (const auto& [what, file] : outputs)
            if (!file.empty() && platform::SameFileOrPath(file, input))
            {
                std::fprintf(stderr, "KestraneStatic: the %s %s is the input file %s: it would be overwritten\n", what,
                             file.c_str(), input.c_str());
                return 2;
            }
    // The preferences file is read once the game starts and rewritten when a setting changes: an output on it
    // would have the log emptied over the player's settings from the first line (and a picture renamed over
    // them), or the settings written over the output. Refused like the input's clash, before anything is written.
    const std::string preferences = platform::RegistryFilePath();
    for (const auto& [what, file] : outputs)
        if (!file.empty() && platform::SameFileOrPath(file, preferences))
        {
            std::fprintf(stderr, "KestraneStatic: the %s %s is the preferences file %s: it would be overwritten\n",
                         what, file.c_str(), preferences.c_str());
            return 2;
        }
    // The preferences file named (ZPX_REGISTRY_FILE) as a data file or as the scripted input: it is rewritten on
    // purpose when the game ends, so the settings' text replaced that file (the level, Text.ini, the keys of the
    // run), through a hard link too. Refused like an output there, before anything is read or written.
    if (!preferences.empty())
    {
        // Among the game's data files (Datas); beside them in the data folder it is the player's own file.
        const std::string dataFiles = (std::filesystem::path(root) / "Datas").string();
        if (InsideFolder(preferences, dataFiles) || platform::ReachedFromFolder(preferences, dataFiles))
        {
            std::fprintf(stderr,
                         "KestraneStatic: the preferences file %s is among the game's data files in %s: "
                         "not written\n",
                         preferences.c_str(), dataFiles.c_str());
            return 2;
        }
        for (const std::string& input : gOptions.inputFiles)
            if (platform::SameFileOrPath(preferences, input))
            {
                std::fprintf(stderr,
                             "KestraneStatic: the preferences file %s is the input file %s: it would be overwritten\n",
                             preferences.c_str(), input.c_str());
                return 2;
            }
    }
    // And any other file the run has read so far, as the record knows it (by device and inode).
    for (const auto& [what, file] : outputs)
        if (!file.empty() && !platform::CheckFileWrite(file))
        {
            std::fprintf(stderr, "KestraneStatic: the %s is not written: %s\n", what,
                         platform::DescribeFileWriteRefusal(file).c_str());
            return 2;
        }
    if (!gOptions.logFile.empty())
    {
        // Written from its first line, never through a temporary file: the record is asked first. A FIFO that
        // no program reads is refused at once (a plain open hung the game before its first frame).
        gLogFile = platform::OpenOutputStream(gOptions.logFile);
        if (gLogFile == nullptr)
        {
            const int error = errno;
            std::fprintf(stderr, "KestraneStatic: cannot write the log file %s (%s)\n", gOptions.logFile.c_str(),
                         platform::DescribeReplaceFailure(gOptions.logFile, error).c_str());
            return 2;
        }
    }
    GESetLogSink(LogToFile, nullptr); // the file when asked for; the last lines in any case
    if (!gOptions.traceFile.empty() && !KGameTrace::Open(gOptions.traceFile.c_str()))
    {
        const int error = errno;
        std::fprintf(stderr, "KestraneStatic: cannot write the trace file %s (%s)\n", gOptions.traceFile.c_str(),
                     platform::DescribeReplaceFailure(gOptions.traceFile, error).c_str());
        return 2;
    }
    // Every hook the program needs holds its real function: said in the log and the trace.
    for (const std::string& name : unwired)
    {
        GELog("KWireGame : the hook %s holds no function of its own", name.c_str());
        KGameTrace::Event("hook-unset %s", name.c_str());
    }
    KGameTrace::Event("wired hooks=%d unset=%d", KGameHookCount(), int(unwired.size()));
    platform::SetDataRoot(root);
    // From here on every file the game's data names is read (and written) inside the data root: an absolute
    // path in a level or a character file is refused like any other path leading out.
    platform::ConfineToDataRoot(true);
    KSweepGameTemporaries(); // what a program killed in the middle of a write left
    if (!gOptions.levelName.empty())
        KReplaceString(app.m_levelName, gOptions.levelName.c_str());
    if (!gOptions.language.empty())
        KSetCurrentLanguage(gOptions.language.c_str());
    if (!gOptions.input.empty())
        platform::input::SetScriptedOnly(true);
    // Attached before the start-up looks for game controllers, as a controller plugged in before the game.
    if (gOptions.scriptedPad)
        gScriptedPadId = platform::input::InjectPadAttach("KestraneStatic scripted pad");
    if (gOptions.stepMs > 0)
        platform::SetManualClock(true, 1000); // the frame hook moves it on by the step
    if (app.m_runMode == KRUNMODE_GAME)
        GEFullReload = 1;

    GEStartupInfo info;
    info.m_hInstance = &app;
    info.m_nFlags = GE_STARTUP_INSTANCE | (gOptions.launchDialog ? uint32_t(GE_STARTUP_LAUNCH_DIALOG) : 0u);
    // On a display, the player sees the launch dialog and chooses in it; a scripted run (-input) and a run
    // without a display take its defaults as before.
    if (gOptions.launchDialog && gOptions.input.empty() && platform::GetWindowBackend() == platform::WindowBackend::Sdl)
        platform::ShowDialogsOnDisplay(true);
    app.m_pFrameHook = FrameHook;
    if (!gOptions.loadingPicture.empty())
        KFxLoadScreen::SetPresentedHook(LoadingScreenPresented);
    // 6.
    (void)setpriority(PRIO_PROCESS, 0, -5); // refused without the right: the game runs at the usual priority
    // 7.
    GELog("Start Kestrane");
    int kept = 0;
    const int started = app.Start(&info);
    if (started != 3)
        kept = started;
    const bool failed = started != 0 && started != 3;
    const std::deque<std::string> failureLines = gLogTail; // before the shutdown's lines
    GELog("%s", GEGetErrorMessage(started));
    // The pictures of the last frame drawn. A game that ended with a failure drew nothing after its last frame
    // (none at all when its start failed): the pictures of the frames it never played are not written.
    for (const auto& [frame, files] : gOptions.pictures)
        if (failed && frame > app.m_nFrames)
            for (const std::string& file : files)
                std::fprintf(stderr, "screenshot: %s not written (the game ended with a failure after %d frames)\n",
                             file.c_str(), app.m_nFrames);
        else if (frame >= app.m_nFrames && gUndrawnFrame == app.m_nFrames && app.m_nFrames > 0)
            for (const std::string& file : files) // the game ended by itself on a frame left unpainted
                std::printf("screenshot: %s not written (frame %d, the last, was not drawn: -skipdraws)\n",
                            file.c_str(), app.m_nFrames);
        else if (frame >= app.m_nFrames)
            for (const std::string& file : files)
                TakePicture(file);
    // The dumps of frames the run never began: said, as a picture not written is (a dump asked past the last frame
    // once left no file and no word).
    for (const auto& [frame, files] : gOptions.dumps)
        if (frame > app.m_nFrames)
            for (const std::string& file : files)
                std::fprintf(stderr,
                             "dump: %s not written (frame %d was never played: the game ended after %d frames)\n",
                             file.c_str(), frame, app.m_nFrames);
    KFxLoadScreen::SetPresentedHook(nullptr);
    WritePendingLoadingPicture(); // a load the run ended in
    if (!gOptions.soundFile.empty())
    {
        CollectSound();
        if (WriteSoundCapture(gOptions.soundFile))
            std::printf("sound: %s written (%zu frames)\n", gOptions.soundFile.c_str(), gSoundCapture.size() / 2);
        else
        {
            const int cause = errno;
            std::printf("sound: %s not written (%s)\n", gOptions.soundFile.c_str(),
                        platform::DescribeReplaceFailure(gOptions.soundFile, cause).c_str());
        }
    }
    std::printf("window: %s\n", platform::GetWindowBackend() == platform::WindowBackend::Sdl ? "SDL" : "headless");
    std::printf("frames: %d\n", app.m_nFrames);
    KGameTrace::Event("end frames=%d code=%d", app.m_nFrames, started);
    if (failed)
    {
        std::fprintf(stderr, "KestraneStatic: %d (%s)\n", started, GEGetErrorMessage(started));
        std::fputs("KestraneStatic: the game's last log lines:\n", stderr);
        for (const std::string& line : failureLines)
            std::fprintf(stderr, "  %s\n", line.c_str());
    }
    // 8.
    if (const int result = app.Shutdown(); result != 0)
    {
        GELog("GEApplication::Shutdown failed");
        std::fprintf(stderr, "KestraneStatic: shutdown %d (%s)\n", result, GEGetErrorMessage(result));
        return result;
    }
    // 9. The application and what it owns.
    KestraneApp::Destroy();
    GEFreeErrorMessages();
    GEMemoryDumpLeaks();
    GELog("Stop Kestrane");
    GESetLogSink(nullptr, nullptr);
    KGameTrace::Close();
    if (gLogFile != nullptr)
    {
        // A log whose lines could not all be written (a full disk, /dev/full) is said: it ended silently, as if
        // whole.
        const bool failed = std::ferror(gLogFile) != 0;
        if (std::fclose(gLogFile) != 0 && gLogWriteError == 0)
            gLogWriteError = errno;
        if (failed || gLogWriteError != 0)
            std::fprintf(stderr, "KestraneStatic: the log file %s was not written whole (%s)\n",
                         gOptions.logFile.c_str(),
                         gLogWriteError != 0 ? std::strerror(gLogWriteError) : "a write failed");
    }
    // 10.
    return kept != 0 ? kept : GEExitCode;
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
        std::fprintf(stderr, "KestraneStatic: ended by an unexpected error: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "KestraneStatic: ended by an unexpected error\n");
    }
    // The temporary files of a replacement under way are removed, as an interrupt removes them.
    platform::RemoveTemporaries();
    return 1;
}
