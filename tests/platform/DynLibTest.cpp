/*
 * Checks the library loader against a small test library that is expected beside the running
 * program. A library is opened by absolute path, its symbols are looked up, and their addresses
 * are mapped back to the module that holds them. Failures are read through an error text kept per
 * thread, so it has to be fetched on the thread whose call failed.
 */
#include "platform/dynlib.h"

#include "platform/paths.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
std::string TestLibraryPath()
{
    return platform::ExecutableFolder() + "/" + ZPX_TEST_DYNLIB_NAME;
}

TEST(DynamicLibrary, RefusesRelativePaths)
{
    // The system loader could find "libc.so.6" through its own search, so a null result here shows
    // that the form of the path is refused, not that a file is missing.
    for (const char* path : {"", ZPX_TEST_DYNLIB_NAME, "./" ZPX_TEST_DYNLIB_NAME, "libc.so.6", "bin/x.so"})
    {
        EXPECT_EQ(platform::OpenLibrary(path), nullptr) << path;
        EXPECT_NE(platform::LibraryError().find("not absolute"), std::string::npos) << platform::LibraryError();
    }
}

TEST(DynamicLibrary, LoadsByAbsolutePathAndFindsSymbols)
{
    void* library = platform::OpenLibrary(TestLibraryPath());
    ASSERT_NE(library, nullptr) << platform::LibraryError();
    auto answer = reinterpret_cast<int (*)()>(platform::FindLibrarySymbol(library, "zpx_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    auto* number = static_cast<int*>(platform::FindLibrarySymbol(library, "zpx_test_number"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(*number, 7);
    EXPECT_EQ(platform::FindLibrarySymbol(library, "zpx_no_such_symbol"), nullptr);
    EXPECT_EQ(platform::FindLibrarySymbol(library, nullptr), nullptr);
    EXPECT_EQ(platform::FindLibrarySymbol(nullptr, "zpx_test_answer"), nullptr);

    // The module knows where it lives.
    EXPECT_EQ(platform::ModulePathOf(number), TestLibraryPath());
    EXPECT_EQ(platform::ModuleFolderOf(reinterpret_cast<const void*>(answer)), platform::ExecutableFolder());
    // Both symbol pointers point into the library, so every use of them comes before this close.
    platform::CloseLibrary(library);
    platform::CloseLibrary(nullptr);
}

TEST(DynamicLibrary, ReportsWhyAnAbsolutePathFailed)
{
    std::string missing = platform::ExecutableFolder() + "/zpx_no_such_library.so";
    EXPECT_EQ(platform::OpenLibrary(missing), nullptr);
    EXPECT_NE(platform::LibraryError().find(missing), std::string::npos) << platform::LibraryError();
}

TEST(DynamicLibrary, KeepsTheErrorPerThread)
{
    platform::OpenLibrary("relative.so");
    std::string other = "unset";
    // join() completes the write to other before it is read. The new thread has had no failure of
    // its own, so it sees an empty text.
    std::thread([&] { other = platform::LibraryError(); }).join();
    EXPECT_EQ(other, "");
    EXPECT_NE(platform::LibraryError().find("relative.so"), std::string::npos);
}

TEST(DynamicLibrary, FindsTheFolderOfThePlatformLibraryAndOfTheProgram)
{
    std::string platformLibrary = platform::ModulePathOf(reinterpret_cast<const void*>(&platform::OpenLibrary));
    ASSERT_FALSE(platformLibrary.empty());
    EXPECT_EQ(platformLibrary.front(), '/');
    // The platform library opens itself by that absolute path.
    void* self = platform::OpenLibrary(platformLibrary);
    ASSERT_NE(self, nullptr) << platform::LibraryError();
    platform::CloseLibrary(self);

    // Static, so that its address lies in the program's own image; a local would be on the stack,
    // which belongs to no module.
    static int programData = 0;
    EXPECT_EQ(platform::ModulePathOf(&programData), platform::ExecutablePath());
    EXPECT_EQ(platform::ModuleFolderOf(&programData), platform::ExecutableFolder());
    EXPECT_EQ(platform::ModuleFolderOf(nullptr), "");
}
} // namespace
