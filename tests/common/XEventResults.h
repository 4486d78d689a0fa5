// A test script that drives windows with real X events (tests/common/dialog_x_events.sh) run under a virtual
// display, and the "RESULT name value" lines it prints, read by name.
#pragma once

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace x_event_test
{
/// The virtual display's server: the usual screen, and keys that never repeat by themselves. xdotool lets a key go
/// some time after it pressed it; on a loaded machine that time may pass the server's repeat delay, and the key
/// would then be pressed again (a second Escape closing the dialog under the one it was meant for).
inline const char* const kVirtualDisplayServer = "-screen 0 1280x1024x24 -ardelay 600000 -arinterval 600000";

inline std::map<std::string, std::string> Results(const std::string& output)
{
    std::map<std::string, std::string> results;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("RESULT ", 0) == 0)
        {
            const size_t space = line.find(' ', 7);
            results[line.substr(7, space - 7)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
    return results;
}

/// The value of one result, "(none)" when the script did not print it.
inline std::string Result(const std::map<std::string, std::string>& results, const std::string& name)
{
    auto found = results.find(name);
    return found != results.end() ? found->second : std::string("(none)");
}

/// The command that starts a virtual display (a free server number) for a run whose files are in `folder`: the X
/// authority file is there, removed with the run's folder. Without one named, xvfb-run makes a folder of its own for it
/// in TMPDIR and removes it only when it ends by itself: a run stopped by a signal (its test's timeout, which ends
/// every process of the run) left that folder behind in the tests' temporary folder.
inline std::string VirtualDisplayRun(const std::string& folder)
{
    return "xvfb-run -a -f '" + folder + "/xauthority'";
}

/// Writes `script` to FOLDER/events.sh and runs it with bash under xvfb-run, in FOLDER, with the registry, the dialog
/// trace and the leak checker's suppressions of the windowing libraries in FOLDER, COMMON naming `commonFolder` (where
/// dialog_x_events.sh is) and `variables` ("NAME='value' ..."), at most 540 s (under the 600 s CI gives a test);
/// returns what it printed.
inline std::string RunInVirtualDisplay(const std::string& folder, const std::string& script,
                                       const std::string& commonFolder, const std::string& variables)
{
    std::ofstream(folder + "/events.sh") << script;
    // SDL keeps the data of a thread it did not start (a progress window's own thread) until the process ends.
    std::ofstream(folder + "/lsan.supp") << "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX\nleak:libEGL\n"
                                            "leak:libgallium\nleak:swrast_dri.so\nleak:libLLVM\nleak:libSDL2\n";
    const std::string command = "cd '" + folder + "' && ZPX_REGISTRY_FILE='" + folder +
                                "/registry.ini' LSAN_OPTIONS=suppressions='" + folder +
                                "/lsan.supp' ZPX_DIALOG_TRACE='" + folder + "/trace.txt' COMMON='" + commonFolder +
                                "' " + variables + " SDL_VIDEODRIVER=x11 timeout 540 " + VirtualDisplayRun(folder) +
                                " -s '" + kVirtualDisplayServer + "' bash events.sh 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        std::array<char, 512> buffer;
        size_t read;
        while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            output.append(buffer.data(), read);
        pclose(pipe);
    }
    return output;
}
} // namespace x_event_test
