// The platform library itself never loads SDL: windows without a display, scripted input and the viewer
// input run without it, so a program that draws nothing stays free of SDL and what SDL pulls in.
#include "platform/input.h"
#include "platform/view_input.h"
#include "platform/window.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
int CountSdlModules()
{
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data)
        {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libSDL2") != nullptr)
                ++*static_cast<int*>(data);
            return 0;
        },
        &count);
    return count;
}

intptr_t PlainProc(platform::WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    return platform::DefWindowProc(window, message, wParam, lParam);
}

// Runs the body in a child process, so what other tests of this program loaded does not count; its exit
// status is the number of SDL modules loaded at the end (or 100 when a step failed).
int SdlModulesAfter(void (*body)(bool& ok))
{
    pid_t child = fork();
    if (child == 0)
    {
        bool ok = true;
        body(ok);
        _exit(ok ? CountSdlModules() : 100);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(SdlPart, HeadlessWindowsAndScriptedInputLoadNoSdl)
{
    if (CountSdlModules() != 0)
        GTEST_SKIP() << "this test program was linked with SDL";
    const int loaded = SdlModulesAfter(
        [](bool& ok)
        {
            // No display: the backend is chosen the way a tool program run from a terminal chooses it.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("ZPX_WINDOW_BACKEND");
            platform::ResetWindowsForTesting();
            platform::WindowClass windowClass;
            windowClass.name = "Plain";
            windowClass.procedure = PlainProc;
            ok = ok && platform::RegisterWindowClass(windowClass);
            platform::WindowHandle window =
                platform::CreateWindow("Plain", "plain", platform::kWsCaption, 0, 0, 64, 48);
            ok = ok && window != nullptr && platform::GetWindowBackend() == platform::WindowBackend::Headless;
            platform::Message message;
            while (platform::PeekMessage(message, true))
                platform::DispatchMessage(message);
            platform::DestroyWindow(window);
            uint8_t keys[256];
            platform::input::OpenKeyboard();
            ok = ok && platform::input::ReadKeyboard(keys);
            (void)platform::input::IsMouseButtonDown(platform::input::kMouseLeft);
            (void)platform::GetViewInput();
        });
    EXPECT_EQ(loaded, 0);
}
} // namespace
