// zpxjob's dialogs run as a user meets them, for the host's tests: the program in a window under a virtual display
// with injected input, or with no display at all.
#pragma once

#include "common/XEventResults.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace dialog_run_test
{
struct Dialog_Ran
{
    int Code = -1;
    std::string Output; // standard output and error (the message boxes' texts among them)
};

// zpxjob with its arguments in folder: under xvfb-run with the injected input when input is given, else with no
// display at all.
inline Dialog_Ran Dialog_Zpxjob(const std::string& arguments, const test::TempFolder& folder,
                                const std::string& input = {})
{
    std::string command = "cd '" + folder.Path() + "' && ZPX_REGISTRY_FILE='" + (folder / "registry.ini") + "' ";
    if (!input.empty())
    {
        std::ofstream(folder / "dialog.input") << input;
        // The display libraries keep allocations to the end of the process: not ours to report in the sanitizer
        // build.
        std::ofstream(folder / "lsan.supp") << "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX\nleak:libEGL\n"
                                               "leak:libgallium\nleak:swrast_dri.so\nleak:libLLVM\n";
        command += "LSAN_OPTIONS=suppressions='" + (folder / "lsan.supp") + "' ZPX_DIALOG_INPUT='" +
                   (folder / "dialog.input") + "' SDL_VIDEODRIVER=x11 timeout 120 " +
                   x_event_test::VirtualDisplayRun(folder.Path()) + " ";
    }
    else
        command += "DISPLAY= WAYLAND_DISPLAY= ";
    command += platform::ExecutableFolder() + "/zpxjob " + arguments + " 2>&1";
    // Several virtual displays started at once on a busy machine may take the same number: xvfb-run then fails to
    // start its server, and the run is tried again.
    for (int attempt = 0;; ++attempt)
    {
        Dialog_Ran ran;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return ran;
        std::array<char, 512> buffer;
        size_t read;
        while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            ran.Output.append(buffer.data(), read);
        const int status = pclose(pipe);
        if (attempt < 3 && !input.empty() && ran.Output.find("xvfb-run: error") != std::string::npos)
            continue;
        ran.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return ran;
    }
}
} // namespace dialog_run_test
