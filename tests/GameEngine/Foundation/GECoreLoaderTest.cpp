// Binding the engine core from the game side: by absolute path next to the program, else from the engine
// folder that the registry names.
#include "Foundation/GECoreLoader.h"

#include "platform/paths.h"
#include "platform/registry.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

TEST(GECoreLoader, BindsTheCoreAndKeepsItsRecordNamedAfterTheFile)
{
    ASSERT_EQ(ZpxLoadCore(), 0);
    ASSERT_NE(GEKernel, nullptr);
    ZPX_LIBRARY_INFO* record = GEKernel->Find_Library("zpx_core");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->Name, "zpx_core");
    EXPECT_NE(record->Module, nullptr);
    // A second binding only adds a reference; two releases give the kernel up.
    ZPX_KERNEL* kernel = GEKernel;
    ASSERT_EQ(ZpxLoadCore(), 0);
    EXPECT_EQ(GEKernel, kernel);
    EXPECT_EQ(ZpxReleaseCore(), 0);
    EXPECT_NE(GEKernel, nullptr);
    EXPECT_EQ(ZpxReleaseCore(), 0);
    EXPECT_EQ(GEKernel, nullptr);
}

TEST(GECoreLoader, PluginsLoadAndUnloadByNameThroughTheKernel)
{
    ASSERT_EQ(ZpxLoadCore(), 0);
    int count = GEKernel->Library_Count();
    for (const char* name : {"zpx_dx8", "zpx_sound", "zpx_sound_ds8"})
        EXPECT_EQ(GEKernel->Load_Library(name), 0) << name;
    EXPECT_EQ(GEKernel->Library_Count(), count + 3);
    EXPECT_NE(GEKernel->Find_Library("zpx_dx8"), nullptr);
    for (const char* name : {"zpx_sound_ds8", "zpx_sound", "zpx_dx8"})
        EXPECT_EQ(GEKernel->Unload_Library(name), 0) << name;
    EXPECT_EQ(GEKernel->Library_Count(), count);
    ZpxReleaseCore();
}

TEST(GECoreLoader, FallsBackToTheRegistryEngineFolderAndIgnoresOtherValueTypes)
{
    // A library present only under <engine folder>/bin.
    fs::path engine = fs::temp_directory_path() / ("zpx_engine_" + std::to_string(::getpid()));
    fs::create_directories(engine / "bin");
    fs::copy_file(fs::path(platform::ExecutableFolder()) / "zpx_dx8.so", engine / "bin" / "zpx_fallback.so",
                  fs::copy_options::overwrite_existing);
    fs::path registry = engine / "registry.ini";
    ::setenv("ZPX_REGISTRY_FILE", registry.c_str(), 1);
    platform::RegistryReload();

    ASSERT_EQ(ZpxLoadCore(), 0);
    EXPECT_EQ(ZpxLoadLibrary("zpx_fallback.so"), nullptr); // no registry value yet

    const std::string key = "Software\\Qestral Systems\\Zephrane 3D";
    ASSERT_TRUE(platform::RegistrySetDword(key, "", 5));
    EXPECT_EQ(ZpxLoadLibrary("zpx_fallback.so"), nullptr); // a number is not a folder

    ASSERT_TRUE(platform::RegistrySetString(key, "", engine.string()));
    ZPX_LIBRARY_INFO* record = ZpxLoadLibrary("zpx_fallback.so");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->Name, "zpx_fall");

    EXPECT_EQ(ZpxLoadLibrary("../bin/zpx_fallback.so"), nullptr);
    ZpxReleaseCore();
    ::unsetenv("ZPX_REGISTRY_FILE");
    platform::RegistryReload();
    std::error_code ignored;
    fs::remove_all(engine, ignored);
}
