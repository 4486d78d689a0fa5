// A fixture for runs of GEApplicationWin32::Start on the headless window backend: a temporary registry,
// the real engine core behind a recording kernel, fresh windows, dialogs and frame state.
#pragma once

#include "AppTestSupport.h"
#include "Foundation/GEEnginePrefs.h"
#include "TempRegistry.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/dialog.h"
#include "platform/window.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

class StartFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        platform::ResetWindowsForTesting();
        ASSERT_TRUE(platform::SetWindowBackend(platform::WindowBackend::Headless));
        platform::ResetCursorForTesting();
        platform::ClearDialogScripts();
        platform::SetManualClock(true, 1000);
        apptest::RecordFrameHooks();
        ResetGlobals();
        // A test may set up the fixture again within itself: the registry starts empty each time.
        for (const char* name : {"[PERIPHERAL_INDEX]", "[WIDTH]", "[HEIGHT]", "[QUALITY]", "[ZBUFFER]", "[FREQUENCY]",
                                 "[SHADOW_PRECISION]", "[SHADOW_ALLNPC]"})
            platform::RegistryDeleteValue(GE_ENGINE_PREFS_KEY, name);
        platform::RegistryDeleteValue(GE_GAME_REGISTRY_KEY, "Install_Language");

        ASSERT_EQ(ZpxLoadCore(), 0);
        m_real = GEKernel;
        kernel = new apptest::RecordingKernel(m_real);
        kernel->Add_Ref();
        GEKernel = kernel;

        app = std::make_unique<apptest::TestApplication>();
        app->quitAfterFrames = 3;
        info.m_hInstance = &m_instance;
        info.m_nFlags = GE_STARTUP_INSTANCE; // "-noconfig": no launch dialog
        apptest::Calls().clear();
    }

    void TearDown() override
    {
        app.reset();
        // Whatever a failed test left loaded goes, so the next test starts from the same kernel.
        for (const std::string& name : std::set<std::string>(kernel->loaded))
            kernel->Unload_Library(name.c_str());
        GEKernel = m_real;
        kernel->Release();
        ZpxReleaseCore();
        GEResetEngineHooks();
        ResetGlobals();
        platform::ClearDialogScripts();
        platform::ResetWindowsForTesting();
        platform::ResetCursorForTesting();
        platform::SetManualClock(false);
    }

    static void ResetGlobals()
    {
        GEPaused = 0;
        GEFullReload = 1;
        GEShuttingDown = 0;
        GEExitCode = 0;
        GEFullscreen = 0;
        GENoPad = 0;
        gEnginePrefs = GEEnginePrefs();
    }

    void SetPref(const char* name, const char* value)
    {
        ASSERT_TRUE(platform::RegistrySetString(GE_ENGINE_PREFS_KEY, name, value));
    }

    std::string Pref(const char* name)
    {
        std::string value;
        platform::RegistryGetString(GE_ENGINE_PREFS_KEY, name, value);
        return value;
    }

    TempRegistry registry;
    apptest::RecordingKernel* kernel = nullptr;
    std::unique_ptr<apptest::TestApplication> app;
    GEStartupInfo info;

private:
    ZPX_KERNEL* m_real = nullptr;
    int m_instance = 0;
};
