/*
 * Exercises a registry kept as a text file, both through the values its calls return and through
 * the exact bytes left on disk. The fixture points ZPX_REGISTRY_FILE at a file in a temporary
 * folder before each test and reloads the registry afterwards. Because the registry answers from
 * memory once it has read the file, tests call RegistryReload between writing and reading to prove
 * that a value really reached the disk. Tests of damaged input write the file directly and then
 * read it through the registry.
 */
#include "platform/registry.h"

#include "platform/crtrand.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace
{
using namespace std::string_literals;

// The same path is spelt out again in the expected and garbled file texts below, so a change here
// has to be made there too.
const std::string kKey = "Software\\Qestral Systems\\Zephrane 3D";

// Saves an environment variable and puts it back when the test ends.
class SavedEnv
{
public:
    // The name is kept as a pointer and used again in the destructor, so it must outlive this
    // object; the callers pass string literals.
    explicit SavedEnv(const char* name) : m_name(name)
    {
        // The value is copied at once, because a later setenv or unsetenv may invalidate the
        // pointer getenv returned.
        if (const char* value = std::getenv(name))
            m_value = value;
    }
    ~SavedEnv()
    {
        // A variable that was unset is removed again rather than set to an empty string.
        if (m_value)
            setenv(m_name, m_value->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    // Empty optional means the variable was not set; an empty string means it was set to nothing.
    std::optional<std::string> m_value;
};

// Gives each test its own registry file, which does not exist until the test or the registry
// writes it.
class Registry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a folder to work in.
        ASSERT_FALSE(m_folder.Path().empty());
        UseFile(m_folder / "registry.ini");
    }
    // Drops what this test left cached. It runs before the members are destroyed, while the folder
    // and the variable are still in place.
    void TearDown() override { platform::RegistryReload(); }

    // Switches the registry to another file in the middle of a test. No reload is needed, since
    // the registry notices that the file name has changed.
    void UseFile(const std::string& path)
    {
        m_file = path;
        setenv("ZPX_REGISTRY_FILE", path.c_str(), 1);
    }
    // Relies on a failed read leaving its output alone: the marker then comes back, which tells a
    // missing value from an empty one.
    static std::string GetString(const std::string& key, const std::string& name)
    {
        std::string out = "<missing>";
        platform::RegistryGetString(key, name, out);
        return out;
    }

    // Saves the variable during construction, before SetUp overwrites it. As the first member it
    // is destroyed last, after the folder is gone.
    SavedEnv m_savedFile{"ZPX_REGISTRY_FILE"};
    test::TempFolder m_folder;
    std::string m_file;
};

TEST_F(Registry, MissingFileIsAnEmptyRegistryAndReadingDoesNotCreateIt)
{
    EXPECT_EQ(platform::RegistryFilePath(), m_file);
    EXPECT_EQ(platform::RegistryGetType(kKey, ""), platform::RegistryType::None);
    std::string s = "unchanged";
    uint32_t d = 5;
    EXPECT_FALSE(platform::RegistryGetString(kKey, "Path", s));
    EXPECT_FALSE(platform::RegistryGetDword(kKey, "Path", d));
    EXPECT_EQ(s, "unchanged");
    EXPECT_EQ(d, 5u);
    // Deleting from a registry without a file must fail without creating that file, which the next
    // check confirms.
    EXPECT_FALSE(platform::RegistryDeleteValue(kKey, "Path"));
    EXPECT_FALSE(std::filesystem::exists(m_file));
}

TEST_F(Registry, StringsWithOddCharactersSurviveARoundTripThroughTheFile)
{
    // Names must stay distinct, ignoring case, because all values are written before any is
    // compared and a repeated name would replace the earlier one. The "controls" value ends in a
    // real backslash followed by x41, which must not come back as the letter A. The "nul" value
    // needs the s suffix, or it would end at its first zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", "C:\\Games\\Zephrane 3D\\"},
        {"@", "at sign name"},
        {"a=b", "x=y=z"},
        {"[section", "[not a key]"},
        {";comment", "#hash"},
        {"#hash", ";semicolon"},
        {"back\\slash", "\\\\server\\share"},
        {"line\nbreak\r", "one\ntwo\r\nthree\r"},
        {"tab\there", "\t lead and trail \t "},
        {" spaced name ", "  "},
        {"controls", "\x01\x1f\x7f\\x41"},
        {"nul", "a\0b\0"s},
        {"latin1", "\xe9t\xe9 \x80"},
        {"utf8", "\xc3\xa9t\xc3\xa9"},
        {"empty", ""},
        {"trailing backslash", "ends with \\"},
    };
    for (const auto& [name, value] : cases)
        ASSERT_TRUE(platform::RegistrySetString(kKey, name, value)) << name;
    for (const auto& [name, value] : cases)
        EXPECT_EQ(GetString(kKey, name), value) << name; // from memory
    // From here on the values have to be parsed from the file, so this half tests the escaping.
    platform::RegistryReload();
    for (const auto& [name, value] : cases)
    {
        EXPECT_EQ(platform::RegistryGetType(kKey, name), platform::RegistryType::String) << name;
        EXPECT_EQ(GetString(kKey, name), value) << name; // from the file
    }
    std::string text = m_folder.ReadFile("registry.ini");
    EXPECT_NE(text.find("[Software\\Qestral Systems\\Zephrane 3D]\n"), std::string::npos) << text;
    // A lone @ stands for the value with the empty name, and each backslash is doubled.
    EXPECT_NE(text.find("\n@=sz:C:\\\\Games\\\\Zephrane 3D\\\\\n"), std::string::npos) << text;
    // A value really named @ gets a backslash in front, so it cannot be confused with the unnamed
    // value.
    EXPECT_NE(text.find("\n\\@=sz:at sign name\n"), std::string::npos) << text;
}

TEST_F(Registry, KeepsEveryTypeAndNumbersOfEveryWidth)
{
    ASSERT_TRUE(platform::RegistrySetDword(kKey, "Zero", 0));
    ASSERT_TRUE(platform::RegistrySetDword(kKey, "Width", 640));
    ASSERT_TRUE(platform::RegistrySetDword(kKey, "Max", 0xffffffffu));
    ASSERT_TRUE(platform::RegistrySetString(kKey, "Expand", "%HOME%\\x", platform::RegistryType::ExpandString));
    // The s suffix keeps the embedded zeros and both final ones, nine bytes in all; a plain
    // literal would stop after "one".
    ASSERT_TRUE(platform::RegistrySetString(kKey, "Multi", "one\0two\0\0"s, platform::RegistryType::MultiString));
    // The string setter refuses types that are not strings, and the check on "Bad" after the
    // reload shows that nothing was stored.
    EXPECT_FALSE(platform::RegistrySetString(kKey, "Bad", "1", platform::RegistryType::Dword));
    EXPECT_FALSE(platform::RegistrySetString(kKey, "Bad", "1", platform::RegistryType::None));
    platform::RegistryReload();

    uint32_t d = 0;
    ASSERT_TRUE(platform::RegistryGetDword(kKey, "Zero", d));
    EXPECT_EQ(d, 0u);
    ASSERT_TRUE(platform::RegistryGetDword(kKey, "Width", d));
    EXPECT_EQ(d, 640u);
    ASSERT_TRUE(platform::RegistryGetDword(kKey, "Max", d));
    EXPECT_EQ(d, 0xffffffffu);
    EXPECT_EQ(platform::RegistryGetType(kKey, "Width"), platform::RegistryType::Dword);
    EXPECT_EQ(platform::RegistryGetType(kKey, "Expand"), platform::RegistryType::ExpandString);
    EXPECT_EQ(platform::RegistryGetType(kKey, "Multi"), platform::RegistryType::MultiString);
    EXPECT_EQ(platform::RegistryGetType(kKey, "Bad"), platform::RegistryType::None);
    EXPECT_EQ(GetString(kKey, "Expand"), "%HOME%\\x");
    EXPECT_EQ(GetString(kKey, "Multi"), "one\0two\0\0"s);

    // A value of the other kind is not read, and writing changes the type.
    std::string s = "unchanged";
    EXPECT_FALSE(platform::RegistryGetString(kKey, "Width", s));
    EXPECT_EQ(s, "unchanged");
    EXPECT_FALSE(platform::RegistryGetDword(kKey, "Expand", d));
    ASSERT_TRUE(platform::RegistrySetString(kKey, "Width", "wide"));
    EXPECT_EQ(platform::RegistryGetType(kKey, "Width"), platform::RegistryType::String);
    // Numbers are written as eight lower-case hex digits. The line breaks in the search text make
    // it match a whole line.
    EXPECT_NE(m_folder.ReadFile("registry.ini").find("\nMax=dword:ffffffff\n"), std::string::npos);
}

TEST_F(Registry, ComparesKeyPathsAndValueNamesIgnoringCase)
{
    ASSERT_TRUE(platform::RegistrySetString(kKey, "Path", "one"));
    EXPECT_EQ(GetString("SOFTWARE\\qestral systems\\ZEPHRANE 3D", "path"), "one");
    // Leading, trailing and doubled backslashes in a key path are ignored.
    EXPECT_EQ(GetString("\\Software\\\\Qestral Systems\\Zephrane 3D\\", "PATH"), "one");
    ASSERT_TRUE(platform::RegistrySetString("software\\QESTRAL SYSTEMS\\zephrane 3d", "PATH", "two"));
    EXPECT_EQ(GetString(kKey, "Path"), "two");
    // A lookup does not descend: the value belongs to the subkey, not to its parent.
    EXPECT_EQ(GetString("Software\\Qestral Systems", "Path"), "<missing>");
    // One key, one value, spelt as first written.
    std::string text = m_folder.ReadFile("registry.ini");
    // Comparing the whole file proves that the second write replaced the value in place instead of
    // adding a second key or line.
    EXPECT_EQ(text, "[Software\\Qestral Systems\\Zephrane 3D]\nPath=sz:two\n");
}

TEST_F(Registry, DeletesValues)
{
    ASSERT_TRUE(platform::RegistrySetString(kKey, "", "default"));
    ASSERT_TRUE(platform::RegistrySetDword(kKey, "Number", 3));
    EXPECT_TRUE(platform::RegistryDeleteValue(kKey, ""));
    EXPECT_FALSE(platform::RegistryDeleteValue(kKey, ""));
    // An unknown key fails without touching the value of the same name under kKey, which is still
    // there after the reload.
    EXPECT_FALSE(platform::RegistryDeleteValue("Software\\Nowhere", "Number"));
    platform::RegistryReload();
    EXPECT_EQ(platform::RegistryGetType(kKey, ""), platform::RegistryType::None);
    EXPECT_EQ(platform::RegistryGetType(kKey, "Number"), platform::RegistryType::Dword);
}

TEST_F(Registry, ReadsTheFileAgainOnReloadOrWhenTheFileNameChanges)
{
    m_folder.WriteFile("registry.ini", "[A]\nv=sz:first\n");
    EXPECT_EQ(GetString("A", "v"), "first");
    // Changes the file behind the registry's back, which a plain read does not notice.
    m_folder.WriteFile("registry.ini", "[A]\nv=sz:second\n");
    EXPECT_EQ(GetString("A", "v"), "first"); // cached
    platform::RegistryReload();
    EXPECT_EQ(GetString("A", "v"), "second");

    m_folder.WriteFile("other.ini", "[A]\nv=sz:other\n");
    UseFile(m_folder / "other.ini");
    EXPECT_EQ(platform::RegistryFilePath(), m_folder / "other.ini");
    EXPECT_EQ(GetString("A", "v"), "other");
}

TEST_F(Registry, WritesMergeWithWhatAnotherProcessWroteMeanwhile)
{
    ASSERT_TRUE(platform::RegistrySetString("A", "mine", "1"));
    // Plays the other process: the file gains a value that the registry has not got in memory.
    m_folder.WriteFile("registry.ini", "[A]\nmine=sz:1\ntheirs=sz:2\n");
    // A write has to take in the file's present content first; saving the cached copy would lose
    // "theirs".
    ASSERT_TRUE(platform::RegistrySetString("A", "more", "3"));
    EXPECT_EQ(GetString("A", "theirs"), "2");
    EXPECT_EQ(m_folder.ReadFile("registry.ini"), "[A]\nmine=sz:1\ntheirs=sz:2\nmore=sz:3\n");
}

TEST_F(Registry, SkipsGarbledLinesButKeepsThemInTheFile)
{
    // Thirteen of these lines are to be skipped; the comment, the blank line, the key headers and
    // the well-formed values do not count. The unterminated header must not change the current
    // key, because the valid Number after it still belongs to kKey. The s suffix applies to the
    // whole joined literal, so the zero byte inside it survives.
    const std::string garbled = "orphan=sz:before any key\n"
                                "; a comment\n"
                                "[Software\\Qestral Systems\\Zephrane 3D]\r\n"
                                "Good=sz:yes\r\n"
                                "no equals sign\n"
                                "Unknown=binary:00ff\n"
                                "BadNumber=dword:zz\n"
                                "TooLong=dword:123456789\n"
                                "Empty=dword:\n"
                                "NoType=plain\n"
                                "LoneBackslash=sz:ends\\\n"
                                "BadHex=sz:\\xZ1\n"
                                "ShortHex=sz:\\x4\n"
                                "[unterminated\n"
                                "\x01\xff\xfe binary\0junk\n"s
                                "   \t\n"
                                "Number=DWORD:1\n"
                                "Number=dword:0000002A\n"
                                "[]\n"
                                "@=sz:root default\n"
                                "[software\\qestral systems\\zephrane 3d]\n"
                                "Later=expand_sz:merged\n"
                                "Last=sz:no newline at the end";
    m_folder.WriteFile("registry.ini", garbled);

    ::testing::internal::CaptureStderr();
    // The first read loads the file, so the reports appear while stderr is captured. The value
    // also shows that the carriage return before the line break is dropped.
    EXPECT_EQ(GetString(kKey, "Good"), "yes");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("registry.ini:1: skipped a line"), std::string::npos) << log;
    EXPECT_NE(log.find("registry.ini:5: skipped a line"), std::string::npos) << log;
    EXPECT_EQ(log.find("registry.ini:2: skipped a line"), std::string::npos) << log; // a comment
    EXPECT_NE(log.find("skipped 13 lines in all"), std::string::npos) << log;
    uint32_t d = 0;
    ASSERT_TRUE(platform::RegistryGetDword(kKey, "Number", d));
    // 0x2A is 42. The earlier line with DWORD in capitals is one of the skipped ones, so type
    // names are case-sensitive.
    EXPECT_EQ(d, 42u);
    // The key header appears a second time in other capitals, and its values join the first key.
    EXPECT_EQ(GetString(kKey, "Later"), "merged");
    EXPECT_EQ(GetString(kKey, "Last"), "no newline at the end");
    // The header [] names the key with the empty path, and @ its unnamed value.
    EXPECT_EQ(GetString("", ""), "root default");
    for (const char* name :
         {"orphan", "Unknown", "BadNumber", "TooLong", "Empty", "NoType", "LoneBackslash", "BadHex", "ShortHex"})
        EXPECT_EQ(platform::RegistryGetType(kKey, name), platform::RegistryType::None) << name;

    // A write keeps what the reader did not understand.
    ASSERT_TRUE(platform::RegistrySetDword(kKey, "New", 1));
    std::string text = m_folder.ReadFile("registry.ini");
    for (const char* line : {"orphan=sz:before any key\n", "; a comment\n", "no equals sign\n", "Unknown=binary:00ff\n",
                             "BadHex=sz:\\xZ1\n", "[unterminated\n", "Number=DWORD:1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
    // Both the search text and the file content hold a zero byte, so the comparison needs
    // std::string rather than a C string.
    EXPECT_NE(text.find("\x01\xff\xfe binary\0junk\n"s), std::string::npos);
    platform::RegistryReload();
    EXPECT_EQ(GetString(kKey, "Good"), "yes");
    ASSERT_TRUE(platform::RegistryGetDword(kKey, "New", d));
    EXPECT_EQ(d, 1u);
}

TEST_F(Registry, RandomBytesNeverCrashTheReader)
{
    ::testing::internal::CaptureStderr(); // thousands of "skipped a line" reports
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    platform::CrtSrand(12345);
    // Made mostly of characters the format uses, so that random text often comes close to valid
    // lines. The zero byte within it is intended.
    const char alphabet[] = "[]=:\\@;#\n\r\0xszdword_multiexpand0123456789abcdefABCDEF \t\x80\xff";
    for (int round = 0; round < 200; ++round)
    {
        std::string content;
        int length = platform::CrtRand() % 300;
        // Subtracting one leaves out the literal's terminator, while the zero byte inside the
        // alphabet can still be drawn.
        for (int i = 0; i < length; ++i)
            content += alphabet[platform::CrtRand() % (sizeof alphabet - 1)];
        m_folder.WriteFile("registry.ini", content);
        platform::RegistryReload();
        std::string s;
        uint32_t d;
        platform::RegistryGetString(kKey, "", s);
        platform::RegistryGetDword("x", "s", d);
        // The same random bytes serve as a value, so each round also tests the escaping and a
        // write into a damaged file.
        ASSERT_TRUE(platform::RegistrySetString("Written", "v", content));
        platform::RegistryReload();
        EXPECT_EQ(GetString("Written", "v"), content);
    }
    ::testing::internal::GetCapturedStderr();
}

TEST_F(Registry, AFailedWriteChangesNothing)
{
    ASSERT_TRUE(platform::RegistrySetString("A", "v", "kept"));
    m_folder.WriteFile("plain-file", "x");
    UseFile(m_folder / "plain-file/registry.ini"); // its folder is a file: nothing can be written there
    EXPECT_FALSE(platform::RegistrySetString("A", "v", "lost"));
    // The failed value must not linger in memory either, or the program would see a setting that
    // was never saved.
    EXPECT_EQ(platform::RegistryGetType("A", "v"), platform::RegistryType::None);

    UseFile(m_folder / "registry.ini");
    EXPECT_EQ(GetString("A", "v"), "kept");
    EXPECT_FALSE(platform::RegistrySetString("Bad\nKey", "v", "x")); // a key path cannot hold a line break
    EXPECT_EQ(platform::RegistryGetType("Bad\nKey", "v"), platform::RegistryType::None);
    // No temporary file is left behind.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        ++entries;
    // A temporary file left by one of the failed writes would raise this count.
    EXPECT_EQ(entries, 2u); // registry.ini and plain-file
}

TEST_F(Registry, NeverOverwritesAFileItCannotRead)
{
    // A directory in the file's place can be neither read nor replaced, so the write has to fail
    // and leave it standing.
    std::filesystem::create_directory(m_folder / "folder.ini");
    UseFile(m_folder / "folder.ini");
    EXPECT_EQ(platform::RegistryGetType("A", "v"), platform::RegistryType::None);
    EXPECT_FALSE(platform::RegistrySetString("A", "v", "x"));
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "folder.ini"));
    // A FIFO in the file's place: read at once as nothing (no writer is waited for), never written into.
    ASSERT_EQ(::mkfifo((m_folder / "fifo.ini").c_str(), 0644), 0);
    UseFile(m_folder / "fifo.ini");
    EXPECT_EQ(platform::RegistryGetType("A", "v"), platform::RegistryType::None);
    EXPECT_FALSE(platform::RegistrySetString("A", "v", "x"));
    EXPECT_TRUE(std::filesystem::is_fifo(m_folder / "fifo.ini"));
}

TEST_F(Registry, CreatesTheFileAndItsFolders)
{
    // Neither "deep" nor "er" exists yet, so the write must create both levels.
    UseFile(m_folder / "deep/er/registry.ini");
    ASSERT_TRUE(platform::RegistrySetDword("A", "v", 9));
    EXPECT_EQ(m_folder.ReadFile("deep/er/registry.ini"), "[A]\nv=dword:00000009\n");
}

// Does without the fixture, since the path has to be worked out from the environment alone. The
// settings are tried in order: ZPX_REGISTRY_FILE, then XDG_CONFIG_HOME, then .config under HOME.
TEST(RegistryFile, DefaultsToTheUserConfigFolder)
{
    SavedEnv file("ZPX_REGISTRY_FILE"), config("XDG_CONFIG_HOME"), home("HOME");
    unsetenv("ZPX_REGISTRY_FILE");
    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    setenv("HOME", "/home/player", 1);
    EXPECT_EQ(platform::RegistryFilePath(), "/xdg/config/kestrane/registry.ini");
    // A relative folder counts as not set, so the path falls back to HOME.
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(platform::RegistryFilePath(), "/home/player/.config/kestrane/registry.ini");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::RegistryFilePath(), "/home/player/.config/kestrane/registry.ini");
    // An empty variable is treated like an unset one.
    setenv("ZPX_REGISTRY_FILE", "", 1);
    EXPECT_EQ(platform::RegistryFilePath(), "/home/player/.config/kestrane/registry.ini");
    setenv("ZPX_REGISTRY_FILE", "/tmp/elsewhere.ini", 1);
    EXPECT_EQ(platform::RegistryFilePath(), "/tmp/elsewhere.ini");
}
} // namespace

TEST_F(Registry, AFileThatCannotBeWrittenOrReadIsReportedOnceARun)
{
    // The registry's place is taken by a FIFO: it is neither read nor written, and saving many values says so
    // once for each direction, not once a value.
    ASSERT_EQ(::mkfifo(m_file.c_str(), 0600), 0);
    platform::RegistryReload();
    ::testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_FALSE(platform::RegistrySetDword(kKey, "Value" + std::to_string(i), i));
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Counts how often a text occurs, moving on one character after each match.
    auto count = [&](const std::string& text)
    {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("registry: cannot read " + m_file), 1u) << log;
    // An upper limit only: the write report may be absent, but it must not be repeated.
    EXPECT_LE(count("registry: cannot write " + m_file), 1u) << log;
    EXPECT_GE(count("registry: cannot"), 1u) << log;
}
