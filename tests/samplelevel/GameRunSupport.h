// Scripted runs of the game program in the sample level's tests: KestraneStatic (built beside the test program)
// started with its arguments in a folder of the test's, with its own registry file and silent sound, its output,
// exit code and time; the text files it writes read back; the trace's event and hero lines; the pictures it
// writes read as a player sees them (lines of text and the ground they stand on).
#pragma once

#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace game_run_test
{
/// Appends the low bytes of value to out, least significant first.
inline void PutLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

/// A 16-bit mono wave file of the samples (each from -1 to 1, at 30000 for 1) at the rate, for copies of the data
/// whose sounds are tones.
inline std::string MonoWave16(const std::vector<double>& samples, uint32_t rate)
{
    std::string data;
    for (const double value : samples)
        PutLe(data, uint16_t(int16_t(std::lround(value * 30000))), 2);
    std::string out = "RIFF";
    PutLe(out, uint32_t(36 + data.size()), 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, 1, 2);
    PutLe(out, rate, 4);
    PutLe(out, rate * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out += "data";
    PutLe(out, uint32_t(data.size()), 4);
    return out + data;
}

/// The rate of the waves the tests write, and of the sound device's capture.
constexpr uint32_t kToneWaveRate = 22050;
constexpr double kCaptureRate = 44100.0;

/// A 16-bit mono wave at kToneWaveRate: a tone of the pitch for the seconds given, at least 64 samples (0 Hz: a
/// short silence).
inline std::string ToneWave(double pitch, double seconds)
{
    const size_t count = std::max<size_t>(size_t(seconds * kToneWaveRate), 64);
    std::vector<double> data(count, 0.0);
    for (size_t i = 0; pitch > 0 && i < count; ++i)
        data[i] = 0.8 * std::sin(2 * 3.14159265358979 * pitch * double(i) / kToneWaveRate);
    return MonoWave16(data, kToneWaveRate);
}

/// Every wave file of a data copy made a short silence, so that a run's capture holds only the tones a test gives.
inline void SilenceWaves(const std::filesystem::path& data)
{
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(data))
        if (entry.is_regular_file() && entry.path().extension() == ".wav")
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << ToneWave(0, 0);
}

/// The amplitude of the pitch in count samples of a capture from first on, weighed by a Hann window.
inline double BlockAmplitude(const std::vector<double>& capture, double pitch, size_t first, size_t count)
{
    constexpr double kPi = 3.14159265358979;
    double re = 0, im = 0;
    for (size_t i = 0; i < count && first + i < capture.size(); ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(count - 1));
        const double angle = 2 * kPi * pitch * double(i) / kCaptureRate;
        re += capture[first + i] * window * std::cos(angle);
        im += capture[first + i] * window * std::sin(angle);
    }
    return count > 1 ? 4.0 * std::sqrt(re * re + im * im) / double(count) : 0.0;
}

/// The amplitude of the pitch in the capture over seconds [from, to) (a Hann-weighted measure); -1 when the span
/// holds fewer than two samples.
inline double PitchAmplitude(const std::vector<double>& capture, double pitch, double from, double to)
{
    const size_t first = std::min(capture.size(), size_t(from * kCaptureRate));
    const size_t last = std::min(capture.size(), size_t(to * kCaptureRate));
    return last <= first + 1 ? -1.0 : BlockAmplitude(capture, pitch, first, last - first);
}

/// The moments (seconds into the capture) at which a pitch starts to sound: blocks of 1024 samples, half
/// overlapping, measured at the pitch; a start is a block above the level after one below it.
inline std::vector<double> Onsets(const std::vector<double>& capture, double pitch, double level = 1500.0)
{
    constexpr size_t kBlock = 1024;
    std::vector<double> onsets;
    bool above = false;
    for (size_t start = 0; start + kBlock <= capture.size(); start += kBlock / 2)
    {
        const double amplitude = BlockAmplitude(capture, pitch, start, kBlock);
        if (amplitude > level && !above)
            onsets.push_back(double(start) / kCaptureRate);
        above = amplitude > level;
    }
    return onsets;
}

/// A file's content as it is; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Every entry under folder: a link as its text, a regular file as its content and link count, anything else as
/// its kind. What a refused write must leave as it was.
inline std::map<std::string, std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> found;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        struct stat status = {};
        if (::lstat(it->path().c_str(), &status) != 0)
            continue;
        const std::string name = std::filesystem::relative(it->path(), folder).string();
        if (S_ISLNK(status.st_mode))
            found[name] = "link to " + std::filesystem::read_symlink(it->path()).string();
        else if (S_ISREG(status.st_mode))
            found[name] = ReadText(it->path()) + " links=" + std::to_string(status.st_nlink);
        else
            found[name] = S_ISDIR(status.st_mode) ? "folder" : S_ISFIFO(status.st_mode) ? "fifo" : "other";
    }
    return found;
}

/// The last count characters of a text (all of it when shorter).
/// The key lines of a text of scripted input whose frame comes before last.
inline std::string KeyLinesBefore(const std::string& text, int last)
{
    std::istringstream in(text);
    std::string keys;
    for (std::string line; std::getline(in, line);)
    {
        int frame = 0;
        if (std::sscanf(line.c_str(), "%d", &frame) == 1 && frame < last)
            keys += line + "\n";
    }
    return keys;
}

/// The lines of a scripted input file whose frame comes before last (the keys of a walk-through up to there).
inline std::string ScriptedKeysBefore(const std::filesystem::path& input, int last)
{
    return KeyLinesBefore(ReadText(input), last);
}

/// The lines of a scripted input file from frame first on, moved to start at frame start (the keys of a part of
/// a walk-through, played from another start).
inline std::string ScriptedKeysFrom(const std::filesystem::path& input, int first, int start)
{
    std::istringstream in(ReadText(input));
    std::string keys;
    for (std::string line; std::getline(in, line);)
    {
        int frame = 0, length = 0;
        if (std::sscanf(line.c_str(), "%d%n", &frame, &length) == 1 && frame >= first)
            keys += std::to_string(frame - first + start) + line.substr(size_t(length)) + "\n";
    }
    return keys;
}

/// The frame at which a scripted input file says a level starts (its line "#@ level-start LEVEL FRAME"); -1
/// when it has none.
inline int ScriptedLevelStart(const std::filesystem::path& input, const std::string& level)
{
    std::istringstream in(ReadText(input));
    const std::string head = "#@ level-start " + level + " ";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, head.size(), head) == 0)
            return std::atoi(line.c_str() + head.size());
    return -1;
}

/// The frames a scripted input file says the level's intro movie holds the play before its keys (its line
/// "#@ intro FRAMES"); 0 when it has none.
inline int ScriptedIntroFrames(const std::filesystem::path& input)
{
    std::istringstream in(ReadText(input));
    const std::string head = "#@ intro ";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, head.size(), head) == 0)
            return std::atoi(line.c_str() + head.size());
    return 0;
}

/// The frame of a picture a scripted input file names ("#@ shot FRAME NAME"); -1 when it names none so.
inline int ScriptedShotFrame(const std::filesystem::path& input, const std::string& name)
{
    std::istringstream in(ReadText(input));
    for (std::string line; std::getline(in, line);)
    {
        char shot[64] = {};
        int frame = 0;
        if (std::sscanf(line.c_str(), "#@ shot %d %63s", &frame, shot) == 2 && name == shot)
            return frame;
    }
    return -1;
}

/// The frame of a picture a scripted input file names, as a run that plays no movie ("-nologos") meets it: moved
/// the frames of the intro earlier; -1 when it names none so.
inline int ScriptedShotFrameWithoutIntro(const std::filesystem::path& input, const std::string& name)
{
    const int frame = ScriptedShotFrame(input, name);
    return frame < 0 ? -1 : frame - ScriptedIntroFrames(input);
}

/// The keys of a scripted input file as a run that plays no movie ("-nologos") meets them: moved the frames of
/// the intro earlier ("#@ intro FRAMES"), those before frame last of that run only.
inline std::string ScriptedKeysWithoutIntro(const std::filesystem::path& input, int last = 1 << 30)
{
    return KeyLinesBefore(ScriptedKeysFrom(input, ScriptedIntroFrames(input) + 1, 1), last);
}

/// The sound device's capture a run wrote (-soundcapture: a 16-bit stereo WAV file), its left and right
/// channels mixed to one, at the device's rate; empty when the file is not such a capture.
inline std::vector<double> ReadSoundCapture(const std::filesystem::path& file)
{
    const std::string bytes = ReadText(file);
    std::vector<double> mono;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0)
        return mono;
    for (size_t i = 44; i + 4 <= bytes.size(); i += 4)
    {
        const auto left = int16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
        const auto right = int16_t(uint8_t(bytes[i + 2]) | (uint8_t(bytes[i + 3]) << 8));
        mono.push_back((double(left) + double(right)) / 2.0);
    }
    return mono;
}

/// A file of a data copy with the first occurrence of one text replaced by another; false when the text is not
/// there.
inline bool ReplaceInFile(const std::filesystem::path& file, const std::string& from, const std::string& to)
{
    std::string text = ReadText(file);
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return true;
}

/// A copy's level file with the first occurrence of one text replaced by another; false when the text is not
/// there.
inline bool ReplaceInLevelFile(const std::filesystem::path& data, const std::string& from, const std::string& to)
{
    return ReplaceInFile(data / "Datas/Levels/SampleLevel/samplelevel.lvl", from, to);
}

/// Gives the hero of a data copy a weapon besides his lock pick: an object of the crossbow's looks named name, in
/// Datas/Objects/SampleLevel/<file>, listed first with the weapon identifier given. An error text when the
/// crossbow's or the hero's file is not as the sample level makes it.
inline std::string GiveHeroWeapon(const std::filesystem::path& data, const std::string& name, const std::string& file,
                                  int identifier)
{
    const std::filesystem::path objects = data / "Datas/Objects/SampleLevel";
    std::string weapon = ReadText(objects / "crossbow.obj");
    const size_t at_name = weapon.find("[NAME] Crossbow");
    if (at_name == std::string::npos)
        return "the crossbow's name";
    std::ofstream(objects / file, std::ios::binary) << weapon.replace(at_name, 15, "[NAME] " + name);
    if (!ReplaceInFile(data / "Datas/Persos/SampleLevel/tivaud.prs",
                       "[NB_OBJECTS] 1\n[OBJECT] Datas\\Objects\\SampleLevel\\lockpick.obj\n",
                       "[NB_OBJECTS] 2\n[OBJECT] Datas\\Objects\\SampleLevel\\" + file +
                           "\n[OBJECT_TYPE] WEAPON\n[OBJECT_IDENTIFIER] " + std::to_string(identifier) +
                           "\n[HIGH_LIGHTED] Non\n[OBJECT] Datas\\Objects\\SampleLevel\\lockpick.obj\n"))
        return "the hero's lock pick";
    return {};
}

/// Gives the hero of a data copy one more object tool from the level's start: an object file of its own,
/// Datas/Objects/SampleLevel/<name>.obj (the purse's shape, named name), carried with the type code given; false
/// when the hero's file is not as the sample level makes it.
inline bool GiveHeroObjectTool(const std::filesystem::path& data, const std::string& name, int code)
{
    std::ofstream(data / "Datas/Objects/SampleLevel" / (name + ".obj"), std::ios::binary | std::ios::trunc)
        << "[NAME] " << name << "\n[GEOM] Datas\\Objects\\SampleLevel\\purse.qs3\n[RECEIVE_OCTREE] oui\n";
    const std::filesystem::path hero = data / "Datas/Persos/SampleLevel/tivaud.prs";
    std::string text = ReadText(hero);
    // The lock pick's group ends with its highlight flag.
    const std::string count = "[NB_OBJECTS] 1\n", last = "[OBJECT_IDENTIFIER] 43\n[HIGH_LIGHTED] Non\n";
    const size_t at = text.find(count);
    if (at == std::string::npos || text.find(last, at) == std::string::npos)
        return false;
    text.replace(at, count.size(), "[NB_OBJECTS] 2\n");
    const size_t end = text.find(last, at) + last.size();
    text.insert(end, "[OBJECT] Datas\\Objects\\SampleLevel\\" + name + ".obj\n[OBJECT_TYPE] OBJECT_TOOLS\n" +
                         "[OBJECT_IDENTIFIER] " + std::to_string(code) + "\n[HIGH_LIGHTED] Non\n");
    std::ofstream(hero, std::ios::binary | std::ios::trunc) << text;
    return true;
}

inline std::string TextTail(const std::string& text, size_t count)
{
    return text.substr(text.size() > count ? text.size() - count : 0);
}

/// The game program, built in the test program's folder.
inline std::string GameProgram()
{
    std::error_code error;
    return (std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "KestraneStatic").string();
}

/// What one run of the game program is given.
struct GameCommand
{
    /// The run's folder: the registry file (registry.ini) and what the program prints (game.out) are there.
    std::filesystem::path folder;
    /// The program's arguments.
    std::vector<std::string> arguments;
    /// Variables set besides the registry file's and the silent sound driver's.
    std::vector<std::pair<std::string, std::string>> environment;
    /// In a window under a virtual X display (xvfb-run), the display libraries' leaks left unreported.
    bool windowed = false;
    /// Above 0: the run is stopped after that many seconds, and its exit code is 124.
    int timeoutSeconds = 0;
    /// Above 0: no file the run writes grows past that many bytes, as on a disk that is full there. The limit
    /// is set as "ulimit -f" in a shell sets it: its signal (SIGXFSZ) ends the program unless the program
    /// itself ignores it (the game does, so that a write beyond the limit fails with EFBIG).
    long fileSizeLimit = 0;
    /// Every frame painted, as a player's run paints them (otherwise an off-screen run paints only the frames of
    /// its pictures: DrawsOnlyPictures).
    bool everyFramePainted = false;
};

/// How a run ended.
struct GameRun
{
    int exitCode = -1000; ///< the exit code; -N when signal N ended it, -1000 when it did not start or end
    std::string output;   ///< what it printed (standard output and error)
    double seconds = 0.0; ///< its wall-clock time
};

/// Whether a run paints only the frames it takes pictures of (-skipdraws): every run off-screen, the game
/// playing as it would (its trace, sound and pictures the same) for a tenth of the processor time, most of which
/// painting frames no one looks at takes. Not in a window, whose frames are shown (and timed by some tests); nor
/// with ZPX_TEST_DRAW_EVERY_FRAME=1 in the environment, which paints every frame to compare with or to time.
inline bool DrawsOnlyPictures(const GameCommand& command)
{
    const char* every = std::getenv("ZPX_TEST_DRAW_EVERY_FRAME");
    return !command.windowed && !command.everyFramePainted && (every == nullptr || std::string(every) != "1");
}

/// Starts the game program as the command says, printing into the folder's game.out; its process id (0 or
/// less when it could not start).
inline pid_t StartGame(const GameCommand& command)
{
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> variables = {
        {"ZPX_REGISTRY_FILE", (command.folder / "registry.ini").string()}, {"SDL_AUDIODRIVER", "dummy"}};
    if (command.windowed)
    {
        // The display libraries keep allocations to the end of the process: not ours to report in the
        // sanitizer build.
        const std::filesystem::path suppressions = command.folder / "lsan.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX\nleak:libEGL\n"
                                       "leak:libgallium\nleak:swrast_dri.so\n";
        variables.emplace_back("SDL_VIDEODRIVER", "x11");
        variables.emplace_back("LSAN_OPTIONS", "suppressions=" + suppressions.string());
        // The X authority file in the run's folder (see x_event_test::VirtualDisplayRun): a run stopped by a signal
        // leaves no folder of xvfb-run's in the tests' temporary folder.
        words = {"xvfb-run", "-a", "-f", (command.folder / "xauthority").string()};
    }
    if (command.timeoutSeconds > 0)
        words.insert(words.end(), {"timeout", std::to_string(command.timeoutSeconds)});
    words.push_back(GameProgram());
    words.insert(words.end(), command.arguments.begin(), command.arguments.end());
    if (DrawsOnlyPictures(command))
        words.push_back("-skipdraws");
    // The command's own variables replace the defaults above (another preferences file).
    for (const auto& variable : command.environment)
    {
        std::erase_if(variables, [&](const auto& entry) { return entry.first == variable.first; });
        variables.push_back(variable);
    }

    // The environment is this program's with the run's variables in place of any of the same name; made before
    // the fork, so the child only opens, duplicates and executes.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : variables)
            replaced = replaced || text.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            environment.push_back(text);
    }
    for (const auto& [name, value] : variables)
        environment.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string output = (command.folder / "game.out").string();

    const pid_t pid = fork();
    if (pid == 0)
    {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0)
        {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (command.fileSizeLimit > 0)
        {
            // The signal as a shell leaves it: the program decides.
            ::signal(SIGXFSZ, SIG_DFL);
            const struct rlimit limit = {rlim_t(command.fileSizeLimit), rlim_t(command.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

/// Waits for a started run to end: its exit code, -N when signal N ended it, -1000 when there is none.
inline int WaitGame(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

/// Runs the game program to its end.
inline GameRun RunGame(const GameCommand& command)
{
    GameRun run;
    const auto start = std::chrono::steady_clock::now();
    run.exitCode = WaitGame(StartGame(command));
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.output = ReadText(command.folder / "game.out");
    return run;
}

/// The arguments of a headless play of the level from its start on the data folder given: no configuration
/// page, in English, a fixed 33 ms a frame for frames frames, the trace (trace.txt) and the log (game.log) in the
/// run's folder.
inline std::vector<std::string> HeadlessPlayArguments(const std::filesystem::path& data,
                                                      const std::filesystem::path& folder, int frames)
{
    return {"-data",
            data.string(),
            "-noconfig",
            "-game",
            "-headless",
            "-language",
            "English",
            "-step",
            "33",
            "-frames",
            std::to_string(frames),
            "-trace",
            (folder / "trace.txt").string(),
            "-log",
            (folder / "game.log").string()};
}

/// A headless play of the level from its start (HeadlessPlayArguments) in the run's folder, its sound recorded
/// rather than played.
inline GameCommand HeadlessPlay(const std::filesystem::path& data, const std::filesystem::path& folder, int frames)
{
    GameCommand command;
    command.folder = folder;
    command.environment = {{"ZPX_SOUND_DRIVER", "record"}};
    command.arguments = HeadlessPlayArguments(data, folder, frames);
    return command;
}

/// An event line of the trace: "trace FRAME event TEXT".
struct TraceEvent
{
    int frame = 0;
    std::string text;
};

/// The event lines of a trace, in order.
inline std::vector<TraceEvent> TraceEvents(const std::string& trace)
{
    std::vector<TraceEvent> events;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string word, kind;
        TraceEvent event;
        if (words >> word >> event.frame >> kind && word == "trace" && kind == "event")
        {
            std::getline(words >> std::ws, event.text);
            events.push_back(event);
        }
    }
    return events;
}

/// The first event whose text starts with prefix at or after frame from; null when none.
inline const TraceEvent* FindTraceEvent(const std::vector<TraceEvent>& events, const std::string& prefix, int from = 0)
{
    for (const TraceEvent& event : events)
        if (event.frame >= from && event.text.compare(0, prefix.size(), prefix) == 0)
            return &event;
    return nullptr;
}

/// The number of events whose text starts with prefix.
inline size_t CountTraceEvents(const std::vector<TraceEvent>& events, const std::string& prefix)
{
    size_t count = 0;
    for (const TraceEvent& event : events)
        count += event.text.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

/// A hero line of the trace: "trace FRAME hero X Y Z sector=NAME state=NAME".
struct TraceHero
{
    int frame = 0;
    float x = 0, y = 0, z = 0;
    std::string sector, state;
};

/// The hero lines of a trace, in order.
inline std::vector<TraceHero> TraceHeroLines(const std::string& trace)
{
    std::vector<TraceHero> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string word, kind;
        TraceHero hero;
        if (words >> word >> hero.frame >> kind && word == "trace" && kind == "hero" &&
            words >> hero.x >> hero.y >> hero.z >> hero.sector >> hero.state)
            lines.push_back(hero);
    }
    return lines;
}

/// A "camera" line of the trace: "trace FRAME event camera NAME type=N eye=X Y Z pitch=P heading=H fov=F ..."
/// (degrees for pitch and heading, radians for the field of view, the width's).
struct TraceCamera
{
    int frame = 0;
    std::string name;
    float eye[3] = {};
    float pitch = 0, heading = 0, fov = 0;
};

/// The camera lines of a trace, in order.
inline std::vector<TraceCamera> TraceCameras(const std::string& trace)
{
    std::vector<TraceCamera> cameras;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        TraceCamera camera;
        char name[64] = {};
        if (std::sscanf(line.c_str(), "trace %d event camera %63s type=%*d eye=%f %f %f pitch=%f heading=%f fov=%f",
                        &camera.frame, name, &camera.eye[0], &camera.eye[1], &camera.eye[2], &camera.pitch,
                        &camera.heading, &camera.fov) == 8)
        {
            camera.name = name;
            cameras.push_back(camera);
        }
    }
    return cameras;
}

/// The axes of a trace's camera in the world: where it looks (ahead), its right and its up, from its pitch and
/// heading.
struct CameraAxes
{
    float ahead[3], right[3], up[3];
};

inline CameraAxes TraceCameraAxes(const TraceCamera& camera)
{
    const float kDegrees = 57.2957795f;
    const float p = camera.pitch / kDegrees, h = camera.heading / kDegrees;
    CameraAxes axes = {
        {std::cos(p) * std::cos(h), std::cos(p) * std::sin(h), -std::sin(p)}, {std::sin(h), -std::cos(h), 0.0f}, {}};
    const float* a = axes.ahead;
    const float* r = axes.right;
    axes.up[0] = r[1] * a[2] - r[2] * a[1];
    axes.up[1] = r[2] * a[0] - r[0] * a[2];
    axes.up[2] = r[0] * a[1] - r[1] * a[0];
    return axes;
}

/// A pixel (RGBA) of the hero's blue cloth: the sample level's decor is brick, stone and wood, nothing else in it
/// is this blue.
inline bool IsHeroBlueCloth(const uint8_t* p)
{
    return p[2] > p[0] + 40 && p[2] > p[1] + 25;
}
// The colours of what the sample level's pictures show (its own textures, as drawn).
/// The life bar of the in-game display: a light red whose green and blue are equal (the bricks behind it are
/// brown-red).
inline bool IsLifeBar(const uint8_t* p)
{
    return p[0] >= 190 && p[1] >= 90 && p[1] <= 160 && std::abs(int(p[1]) - int(p[2])) <= 8;
}

/// The rightmost column of the life bar on the row of the top of the screen where most of it shows; -1 when
/// no row of the top 80 holds 50 of its pixels.
inline int LifeBarRightEnd(const png_test::Picture& picture)
{
    int best = 0, row = -1;
    for (int y = 0; y < std::min(80, picture.height); ++y)
    {
        const int n = picture.Count(0, y, picture.width, y + 1, IsLifeBar);
        if (n > best)
            best = n, row = y;
    }
    if (best < 50)
        return -1;
    for (int x = picture.width - 1; x >= 0; --x)
        if (IsLifeBar(picture.At(x, row)))
            return x;
    return -1;
}

/// The life bar's visible length: its pixels on the row of the top of the screen where most of it shows.
inline int LifeBarVisibleLength(const png_test::Picture& picture)
{
    int best = 0;
    for (int y = 0; y < std::min(80, picture.height); ++y)
        best = std::max(best, picture.Count(0, y, picture.width, y + 1, IsLifeBar));
    return best;
}

/// A lock-picking padlock's brass body.
inline bool IsPadlockBody(const uint8_t* p)
{
    return std::abs(int(p[0]) - 213) <= 20 && std::abs(int(p[1]) - 198) <= 20 && std::abs(int(p[2]) - 153) <= 25;
}

/// The chosen tool's icon at the bottom of the in-game display, its outline in pale ivory: pale and nearly grey,
/// unlike the floor's browns and the gargoyle carrying it (lit with the colour of the world at the hero).
inline bool IsToolIconPale(const uint8_t* p)
{
    return std::min({p[0], p[1], p[2]}) >= 160 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 35;
}

/// The wood of the cellar's low beam: brown, red over green over blue, darker than the bricks' orange and
/// without their red.
inline bool IsBeamWood(const uint8_t* p)
{
    return p[0] > p[1] + 15 && p[1] > p[2] + 10 && p[0] < 170 && p[1] >= 40;
}

/// The end page's credits: light letters (white titles, pale orange lines) on its near black.
inline bool IsCreditsLetter(const uint8_t* p)
{
    return p[0] >= 170 && p[1] >= 130;
}

/// The game's name on the main page: gold, red and green well above blue.
inline bool IsGameNameGold(const uint8_t* p)
{
    return p[0] >= 150 && p[1] >= 100 && p[2] < p[1] - 60;
}

/// A picture of the hero crouched under the cellar's low beam, seen from the stair room's camera behind him:
/// his blue clothes in the doorway's middle, the beam's wood right above them, and his clothes below the
/// beam's lower edge, not over it. Empty when it shows so, else what it shows instead.
inline std::string CrouchedUnderTheBeam(const png_test::Picture& under)
{
    if (under.Empty())
        return "no picture";
    const int w = under.width, h = under.height;
    int clothTop = h;
    for (int y = 0; y < h && clothTop == h; ++y)
        if (under.Count(w * 2 / 5, y, w * 3 / 5, y + 1, IsHeroBlueCloth) > 10)
            clothTop = y;
    if (clothTop == h)
        return "no hero in the passage";
    const int cloth = under.Count(w * 2 / 5, clothTop, w * 3 / 5, h, IsHeroBlueCloth);
    if (cloth <= 2000)
        return "only " + std::to_string(cloth) + " pixels of the hero's clothes in the passage";
    const int wood = under.Count(w * 2 / 5, clothTop - h / 6, w * 3 / 5, clothTop, IsBeamWood);
    if (wood <= w * h / 60)
        return "no beam above the crouching hero (" + std::to_string(wood) + " pixels of its wood)";
    int beamBottom = -1;
    for (int y = std::max(0, clothTop - h / 4); y < clothTop + h / 8; ++y) // above the floor by his feet
        if (under.Count(w * 2 / 5, y, w * 3 / 5, y + 1, IsBeamWood) > w / 10)
            beamBottom = y;
    if (beamBottom < 0)
        return "no lower edge of the beam in the doorway";
    if (beamBottom > clothTop + 3)
        return "the hero's clothes reach above the beam's lower edge (row " + std::to_string(clothTop) +
               ", the edge at " + std::to_string(beamBottom) + ")";
    return "";
}

/// A run of the game program on a data folder with scripted input (lines "FRAME KEY click" and the like,
/// written into the run's folder as play.input): no configuration page, no logos, the log (game.log) in the
/// run's folder, the switches added; headless, or in a window under a virtual X display. The output is
/// followed by the log's tail.
inline GameRun PlayScripted(const std::filesystem::path& data, const std::filesystem::path& folder,
                            const std::string& input, const std::vector<std::string>& switches, bool windowed = false)
{
    std::ofstream(folder / "play.input") << input;
    GameCommand command;
    command.folder = folder;
    command.arguments = {"-data",     data.string(),
                         "-noconfig", "-nologos",
                         "-log",      (folder / "game.log").string(),
                         "-input",    (folder / "play.input").string()};
    if (!windowed)
        command.arguments.push_back("-headless");
    command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
    command.windowed = windowed;
    GameRun run = RunGame(command);
    run.output += "--- log tail:\n" + TextTail(ReadText(folder / "game.log"), 2000);
    return run;
}

/// The switch that has a run write the picture of a frame as name.png in the folder.
inline std::vector<std::string> ShotSwitch(const std::filesystem::path& folder, int frame, const std::string& name)
{
    return {"-screenshot", std::to_string(frame), (folder / (name + ".png")).string()};
}

/// The picture a run wrote as name.png in the folder (empty when there is none).
inline png_test::Picture Shot(const std::filesystem::path& folder, const std::string& name)
{
    return png_test::ReadPng(folder / (name + ".png"));
}

/// A copy of a data folder (the built sample level's) made at to, for a test to change or to play with saves
/// of its own: "" when copied, else why not.
inline std::string CopyData(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code error;
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, error);
    return error ? "copy of " + from.string() + ": " + error.message() : std::string();
}

/// A test of scripted runs that write pictures into its own folder (removed with it).
class PicturedRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
    }

    /// The picture of a frame, written by a run into the test's folder.
    png_test::Picture Shot(const std::string& name) const { return game_run_test::Shot(m_Folder, name); }
    std::vector<std::string> ShotSwitch(int frame, const std::string& name) const
    {
        return game_run_test::ShotSwitch(m_Folder, frame, name);
    }

    test::TempFolder m_Temp;
    std::filesystem::path m_Folder;
};

/// Lists of switches joined in order.
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

/// The relative luminance (0-1) of an sRGB pixel.
inline double Luminance(const uint8_t* p)
{
    auto linear = [](uint8_t c)
    {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
}

/// A rectangle of a picture in the menus' screen units: x from -1 (left) to 1, y from -1 (bottom) to 1.
struct Area
{
    double left, right, bottom, top;
};

/// The pixels of a picture inside an area.
inline std::vector<const uint8_t*> Pixels(const png_test::Picture& picture, const Area& area)
{
    std::vector<const uint8_t*> pixels;
    const int x0 = std::clamp(int((area.left + 1) / 2 * picture.width), 0, picture.width);
    const int x1 = std::clamp(int((area.right + 1) / 2 * picture.width), 0, picture.width);
    const int y0 = std::clamp(int((1 - area.top) / 2 * picture.height), 0, picture.height);
    const int y1 = std::clamp(int((1 - area.bottom) / 2 * picture.height), 0, picture.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            pixels.push_back(picture.At(x, y));
    return pixels;
}

/// The median luminance of an area: the ground a line of text stands on (its letters are a small share).
inline double MedianLuminance(const png_test::Picture& picture, const Area& area)
{
    std::vector<double> values;
    for (const uint8_t* p : Pixels(picture, area))
        values.push_back(Luminance(p));
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

/// The brightest luminance of an area: the letters of a light line.
inline double BrightestLuminance(const png_test::Picture& picture, const Area& area)
{
    double brightest = 0.0;
    for (const uint8_t* p : Pixels(picture, area))
        brightest = std::max(brightest, Luminance(p));
    return brightest;
}

/// The contrast ratio of the brightest pixels of an area against its ground (1: none, 21: white on black).
/// Screens' texts are judged by it: 7 reads easily, 4.5 still reads.
inline double Contrast(const png_test::Picture& picture, const Area& area)
{
    return (BrightestLuminance(picture, area) + 0.05) / (MedianLuminance(picture, area) + 0.05);
}

/// The number of pixels of an area for which test(pixel) holds.
template <typename Test> size_t CountPixels(const png_test::Picture& picture, const Area& area, const Test& test)
{
    size_t count = 0;
    for (const uint8_t* p : Pixels(picture, area))
        count += test(p) ? 1 : 0;
    return count;
}

/// The number of white pixels (every channel 235 or more) of an area: the chosen line's letters.
inline size_t WhitePixels(const png_test::Picture& picture, const Area& area)
{
    return CountPixels(picture, area, [](const uint8_t* p) { return p[0] >= 235 && p[1] >= 235 && p[2] >= 235; });
}

/// The number of green pixels of an area: a bound key's name.
inline size_t GreenPixels(const png_test::Picture& picture, const Area& area)
{
    return CountPixels(picture, area,
                       [](const uint8_t* p) { return p[1] >= 90 && p[1] > p[0] + 50 && p[1] > p[2] + 50; });
}

/// The band of a line of text placed at height y (its letters stand just above the point they are placed
/// at), over the middle of the screen or from left to right.
inline Area Line(double y, double left = -0.4, double right = 0.4)
{
    return Area{left, right, y - 0.02, y + 0.09};
}
} // namespace game_run_test
