/*
 * Checks how paths written in the game's data, with backslashes and any letter case, become real
 * paths below the data root. Resolution matches each component against the folder on disk, while
 * the safety predicates judge the text alone. The data root and the confinement switch are
 * process-wide, so tests that change them put them back. Confined, a named path must stay inside
 * the root as its folders show it; unconfined, it may lead anywhere its user points. Output
 * strings are expected to change only on success.
 */
#include "platform/paths.h"

#include "platform/temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Gives each test a fresh root with mixed-case names, so that a match that depends on case would
// fail. TearDown goes back to the default root before m_root is destroyed, so the setting does not
// outlast its folder.
class DataPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty path would make SetDataRoot choose the working folder, so the test stops here
        // instead of running against the wrong tree.
        ASSERT_FALSE(m_root.Path().empty());
        m_root.WriteFile("Datas/Prefs/Text.ini", "x");
        m_root.WriteFile("Datas/Scenes/Level1.QST", "x");
        platform::SetDataRoot(m_root.Path());
    }
    void TearDown() override { platform::SetDataRoot(""); }

    // The expected result, given in the spelling used on disk.
    std::string Real(const std::string& relative) const { return m_root / relative; }

    test::TempFolder m_root;
};

TEST_F(DataPaths, ResolvesBackslashPathsIgnoringCaseInEveryComponent)
{
    std::string real;
    ASSERT_TRUE(platform::ResolveDataPath("datas\\PREFS\\text.INI", real));
    EXPECT_EQ(real, Real("Datas/Prefs/Text.ini"));
    ASSERT_TRUE(platform::ResolveDataPath("DATAS/scenes\\level1.qst", real));
    EXPECT_EQ(real, Real("Datas/Scenes/Level1.QST"));
    ASSERT_TRUE(platform::ResolveDataPath("Datas\\Scenes", real));
    EXPECT_EQ(real, Real("Datas/Scenes"));
}

TEST_F(DataPaths, SkipsEmptyAndDotComponents)
{
    std::string real;
    // Splits into "datas", "", ".", "prefs", "", "text.ini" and "", of which only the three real
    // names count. The slash after a file name is therefore harmless, and a path with no
    // components at all gives the root itself.
    ASSERT_TRUE(platform::ResolveDataPath("datas//.\\prefs\\\\text.ini/", real));
    EXPECT_EQ(real, Real("Datas/Prefs/Text.ini"));
    ASSERT_TRUE(platform::ResolveDataPath("", real));
    EXPECT_EQ(real, m_root.Path());
}

TEST_F(DataPaths, PrefersTheExactSpellingThenTheSmallestNameAmongCaseVariants)
{
    // Needs a file system that tells case apart; otherwise both writes would reach the same file
    // and the variants could not be distinguished.
    m_root.WriteFile("Datas/Foo", "1");
    m_root.WriteFile("Datas/FOO", "2");
    std::string real;
    ASSERT_TRUE(platform::ResolveDataPath("Datas\\Foo", real));
    EXPECT_EQ(real, Real("Datas/Foo"));
    ASSERT_TRUE(platform::ResolveDataPath("Datas\\FOO", real));
    EXPECT_EQ(real, Real("Datas/FOO"));
    ASSERT_TRUE(platform::ResolveDataPath("Datas\\foo", real));
    EXPECT_EQ(real, Real("Datas/FOO")); // "FOO" sorts before "Foo"
}

TEST_F(DataPaths, FailsForAMissingPathThatMustExistAndLeavesTheOutputAlone)
{
    // A marker value: all three failures must leave it in place, so a caller never sees a
    // half-built path.
    std::string real = "unchanged";
    EXPECT_FALSE(platform::ResolveDataPath("Datas\\Prefs\\Missing.ini", real));
    EXPECT_FALSE(platform::ResolveDataPath("Datas\\Missing\\Text.ini", real));
    EXPECT_FALSE(platform::ResolveDataPath("Datas\\Prefs\\Text.ini\\Below", real)); // a file is no folder
    EXPECT_EQ(real, "unchanged");
}

// Links in the data folder are the user's own (a level folder kept on another disk): followed wherever they
// lead, while the names the data gives stay inside the root as the folder shows it.
TEST_F(DataPaths, SymbolicLinksInTheRootAreFollowedWhereverTheyLead)
{
    test::TempFolder outside;
    outside.WriteFile("Level/gameplay.qs3", "x");
    namespace fs = std::filesystem;
    fs::create_directory_symlink(outside / "Level", Real("Datas/Out"));
    fs::create_symlink(outside / "Level/gameplay.qs3", Real("Datas/Linked.qs3"));
    // A relative link target is read from the folder that holds the link, so this one leads to
    // Datas/Prefs/Text.ini.
    fs::create_symlink("Prefs/Text.ini", Real("Datas/Inside.ini"));

    std::string real;
    ASSERT_TRUE(platform::ResolveDataPath("Datas\\OUT\\Gameplay.QS3", real));
    EXPECT_EQ(real, Real("Datas/Out/gameplay.qs3"));
    // The last argument says that the path need not exist: made.txt is never created, and the
    // result still names it through the link and not through the link's target.
    ASSERT_TRUE(platform::ResolveDataPath("Datas\\Out\\made.txt", real, false));
    EXPECT_EQ(real, Real("Datas/Out/made.txt"));
    ASSERT_TRUE(platform::ResolveDataPath("Datas\\Linked.qs3", real));
    ASSERT_TRUE(platform::ResolveDataPath("Datas\\Inside.ini", real));
    EXPECT_EQ(real, Real("Datas/Inside.ini"));
    // A ".." after a linked folder returns to the folder that holds the link, not to the link's target's parent.
    ASSERT_TRUE(platform::ResolveDataPath("Datas\\Out\\..\\Prefs\\text.ini", real));
    EXPECT_EQ(real, Real("Datas/Prefs/Text.ini"));
    std::string unchanged = "unchanged";
    // The depth below the root runs 1, 2, 1, 0, -1. Stepping below 0 makes the path Outside, even
    // though a link was passed on the way.
    EXPECT_EQ(platform::CheckDataPath("Datas\\Out\\..\\..\\..\\x", unchanged), platform::DataPathResult::Outside);
    EXPECT_EQ(unchanged, "unchanged");
}

// The game, confined: its data may name nothing outside the root ("[PERSO] /etc/passwd", a "..\..\" that climbs
// out), an absolute path inside the root is taken, and a ".." that stays inside is resolved.
TEST_F(DataPaths, ConfinedNamedPathsStayInsideTheRootAsTheFolderShowsIt)
{
    test::TempFolder outside;
    outside.WriteFile("Level/gameplay.qs3", "x");
    std::filesystem::create_directory_symlink(outside / "Level", Real("Datas/Levels"));
    // Applies to the whole process. The checks in the loop are EXPECTs, which do not leave the
    // test on failure, so the reset at the end is still reached.
    platform::ConfineToDataRoot(true);
    struct CASE
    {
        std::string Path;
        platform::DataPathResult Result;
        std::string Real;
    };
    // The verdict follows the path as named, not the file it reaches: gameplay.qs3 is Outside by
    // its own absolute path but Ok through Datas\Levels. A drive letter is Unsafe because of its
    // form, wherever it might lead. An absolute path inside the root still has its letter case
    // corrected.
    const CASE cases[] = {
        {"/etc/passwd", platform::DataPathResult::Outside, ""},
        {"..\\..\\etc\\passwd", platform::DataPathResult::Outside, ""},
        {"Datas\\..\\..\\x", platform::DataPathResult::Outside, ""},
        {Real("Datas/../../etc/passwd"), platform::DataPathResult::Outside, ""},
        {outside / "Level/gameplay.qs3", platform::DataPathResult::Outside, ""},
        {"C:\\Windows\\win.ini", platform::DataPathResult::Unsafe, ""},
        {"Datas\\Levels\\Gameplay.qs3", platform::DataPathResult::Ok, Real("Datas/Levels/gameplay.qs3")},
        {"Datas\\Scenes\\..\\Levels\\gameplay.qs3", platform::DataPathResult::Ok, Real("Datas/Levels/gameplay.qs3")},
        {Real("datas/prefs/TEXT.ini"), platform::DataPathResult::Ok, Real("Datas/Prefs/Text.ini")},
    };
    for (const CASE& row : cases)
    {
        SCOPED_TRACE(row.Path);
        std::string real = "unchanged";
        EXPECT_EQ(platform::CheckNamedPath(row.Path, real), row.Result);
        EXPECT_EQ(real, row.Result == platform::DataPathResult::Ok ? row.Real : std::string("unchanged"));
    }
    platform::ConfineToDataRoot(false);
}

// The tools open what their user names, as any command-line tool does: absolute, relative with "..",
// backslashes, through linked folders; only a missing file fails.
TEST_F(DataPaths, UnconfinedNamedPathsOpenWhatTheUserNames)
{
    test::TempFolder other;
    other.WriteFile("Scenes/x.qs3", "x");
    std::filesystem::create_directory_symlink(other / "Scenes", Real("Datas/Shared"));
    // Relies on both temporary folders having the same parent: with roots /tmp/a and /tmp/b this
    // gives "../b", which leads from one to the other.
    const std::string sibling = "../" + std::filesystem::path(other.Path()).filename().string();
    struct CASE
    {
        std::string Path;
        std::string Real; // empty: missing
    };
    // substr(3) drops the "../" from sibling so that the same path can be written with
    // backslashes. The expected results keep each ".." in place instead of folding it away.
    const CASE cases[] = {
        {other / "Scenes/x.qs3", other / "Scenes/x.qs3"},
        {other / "scenes/X.QS3", other / "Scenes/x.qs3"},
        {sibling + "/Scenes/x.qs3", Real(sibling + "/Scenes/x.qs3")},
        {"..\\" + sibling.substr(3) + "\\scenes\\x.qs3", Real(sibling + "/Scenes/x.qs3")},
        {"datas\\shared\\x.qs3", Real("Datas/Shared/x.qs3")},
        {"Datas/Prefs/../Scenes/level1.qst", Real("Datas/Prefs/../Scenes/Level1.QST")},
        {"Datas/Shared/../Scenes/x.qs3", Real("Datas/Shared/../Scenes/x.qs3")}, // the kernel's "..": beside the target
        {"Datas/Missing.txt", ""},
    };
    for (const CASE& row : cases)
    {
        SCOPED_TRACE(row.Path);
        std::string real = "unchanged";
        EXPECT_EQ(platform::CheckNamedPath(row.Path, real),
                  row.Real.empty() ? platform::DataPathResult::Missing : platform::DataPathResult::Ok);
        EXPECT_EQ(real, row.Real.empty() ? std::string("unchanged") : row.Real);
        if (!row.Real.empty())
        {
            // Proves that the returned text really opens. Folding "Datas/Shared/../Scenes/x.qs3"
            // as text would give Datas/Scenes/x.qs3, which does not exist; the kernel follows
            // Shared first and finds the file beside the link's target.
            EXPECT_TRUE(std::filesystem::is_regular_file(real));
        }
    }
    std::string real;
    ASSERT_TRUE(platform::CheckNamedPath("Datas/Shared/../Scenes/new.qs3", real, false) ==
                platform::DataPathResult::Ok);
    EXPECT_EQ(real, Real("Datas/Shared/../Scenes/new.qs3"));
}

TEST_F(DataPaths, KeepsTheMissingTailAsWrittenWhenThePathNeedNotExist)
{
    std::string real;
    // "DATAS" matches Datas and takes its spelling. "Saves" is not there, so it and everything
    // after it are kept as written, with only the separators changed.
    ASSERT_TRUE(platform::ResolveDataPath("DATAS\\Saves\\New Save.SAV", real, false));
    EXPECT_EQ(real, Real("Datas/Saves/New Save.SAV"));
    ASSERT_TRUE(platform::ResolveDataPath("datas\\prefs\\NEW.ini", real, false));
    EXPECT_EQ(real, Real("Datas/Prefs/NEW.ini"));
    // Once a component is missing, later ones are not looked up (even if a same-named entry exists).
    ASSERT_TRUE(platform::ResolveDataPath("datas\\Gone\\..x\\prefs", real, false));
    EXPECT_EQ(real, Real("Datas/Gone/..x/prefs"));
    ASSERT_TRUE(platform::ResolveDataPath("datas\\prefs\\text.ini", real, false));
    EXPECT_EQ(real, Real("Datas/Prefs/Text.ini"));
}

// The path ends at its first NUL, so a path with a NUL inside cannot be a row here and has a test
// of its own below.
struct PathCase
{
    const char* path;
    bool safe;
};

// Shown in test names: the path with control and non-ASCII characters as \xHH, and the expected verdict.
std::string Printable(const char* text)
{
    std::string out;
    for (const char* c = text; *c; ++c)
    {
        if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) >= 0x7f)
        {
            // Room for the backslash, the x, two digits and the terminator. The cast to unsigned
            // char keeps it at two digits: a negative char such as 0xe9 would otherwise widen to
            // ffffffe9 and be cut short.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(*c));
            out += hex;
        }
        else
            out += *c;
    }
    return out;
}

// GoogleTest finds this overload through the argument's type, so it has to stay in the same
// namespace as PathCase.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << '"' << Printable(c.path) << (c.safe ? "\" safe" : "\" unsafe");
}

class DataPathSafety : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(DataPathSafety, MatchesTheTableAndUnsafePathsNeverResolve)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(platform::IsSafeDataPath(c.path), c.safe) << c.path;
    if (!c.safe)
    {
        std::string real = "unchanged";
        // With false a missing file is no reason to fail, so this refusal can only come from the
        // safety rule.
        EXPECT_FALSE(platform::ResolveDataPath(c.path, real, false)) << c.path;
        EXPECT_FALSE(platform::ResolveDataPath(c.path, real, true)) << c.path;
        EXPECT_EQ(real, "unchanged");
    }
}

// A ".." is judged by depth: "a\..\b" runs 1, 0, 1 and is safe, while "a/../../b" reaches -1 and
// is not. Names that merely contain dots, such as "..." or "..c", are ordinary. A leading
// separator, a colon anywhere or a control character makes the path unsafe.
INSTANTIATE_TEST_SUITE_P(Table, DataPathSafety,
                         ::testing::Values(PathCase{"", true}, PathCase{"Datas\\Prefs\\Text.ini", true},
                                           PathCase{"a//b", true}, PathCase{"./a", true}, PathCase{"...", true},
                                           PathCase{"a..b\\..c\\c..", true}, PathCase{"a/./b/", true},
                                           PathCase{"..", false}, PathCase{"..\\x", false}, PathCase{"a\\..\\b", true},
                                           PathCase{"a/../b", true}, PathCase{"a\\..", true}, PathCase{"a/..//", true},
                                           PathCase{"a/../../b", false}, PathCase{"a\\b\\..\\..\\..\\b", false},
                                           PathCase{"/etc/passwd", false}, PathCase{"\\etc\\passwd", false},
                                           PathCase{"\\\\server\\share\\x", false}, PathCase{"C:\\x", false},
                                           PathCase{"c:x", false}, PathCase{"C:", false},
                                           PathCase{"Datas\\file.txt:stream", false}, PathCase{"a\nb", false},
                                           PathCase{"a\tb", false}));

TEST(DataPathSafetyExtra, RefusesAnEmbeddedNul)
{
    using namespace std::string_view_literals;
    // The sv suffix carries the full length, so the bytes after the NUL reach the check. As a
    // plain C string this would end at "a", which is safe.
    EXPECT_FALSE(platform::IsSafeDataPath("a\0/../.."sv));
    EXPECT_FALSE(platform::IsSafeDataPath("a\0b"sv));
}

struct NameCase
{
    const char* name;
    bool safe;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << '"' << Printable(c.name) << (c.safe ? "\" safe" : "\" unsafe");
}

class FileNameSafety : public ::testing::TestWithParam<NameCase>
{
};

// Stricter than the path rule, because the text has to name exactly one entry in a folder: an
// empty name, "." and either separator are refused here but accepted in paths.
TEST_P(FileNameSafety, MatchesTheTable)
{
    EXPECT_EQ(platform::IsSafeFileName(GetParam().name), GetParam().safe) << GetParam().name;
}

// Bytes from 0x80 up are accepted without being valid UTF-8, as in "\xe9t\xe9", while control
// characters, 0x7f among them, are refused.
INSTANTIATE_TEST_SUITE_P(Table, FileNameSafety,
                         ::testing::Values(NameCase{"Save 1.sav", true}, NameCase{"...", true}, NameCase{"a..b", true},
                                           NameCase{"\xe9t\xe9", true}, NameCase{"", false}, NameCase{".", false},
                                           NameCase{"..", false}, NameCase{"a/b", false}, NameCase{"a\\b", false},
                                           NameCase{"C:", false}, NameCase{"c:x", false}, NameCase{"a\x01", false},
                                           NameCase{"a\x7f", false}, NameCase{"line\nbreak", false}));

TEST(DataRoot, DefaultsToTheWorkingFolderAndIsMadeAbsolute)
{
    std::string cwd = std::filesystem::current_path().string();
    platform::SetDataRoot("");
    EXPECT_EQ(platform::GetDataRoot(), cwd);
    platform::SetDataRoot("some/../data/");
    EXPECT_EQ(platform::GetDataRoot(), cwd + "/data");
    platform::SetDataRoot("/srv/game//data/");
    EXPECT_EQ(platform::GetDataRoot(), "/srv/game/data");
    // The root folder must keep its slash: stripping it would leave an empty string, which stands
    // for the working folder.
    platform::SetDataRoot("/");
    EXPECT_EQ(platform::GetDataRoot(), "/");
    platform::SetDataRoot("");
}

// Threads 1 and 3 set one root, 0 and 2 the other, so a reader may see either value, whoever wrote
// last. What must not appear is a mixture of the two.
TEST(DataRoot, IsSafeToSetAndReadFromSeveralThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < 500; ++i)
                {
                    platform::SetDataRoot(t % 2 ? "/a/b" : "/c/d");
                    std::string root = platform::GetDataRoot();
                    EXPECT_TRUE(root == "/a/b" || root == "/c/d") << root;
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    // Runs after the joins, so no thread can overwrite the restored default.
    platform::SetDataRoot("");
}

TEST(ExecutableFolder, HoldsTheRunningTestProgram)
{
    std::string folder = platform::ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    // Fixes the name of the test executable; renaming the build target means changing this line
    // too.
    EXPECT_EQ(platform::ExecutablePath(), folder + "/test_platform");
    EXPECT_TRUE(std::filesystem::exists(platform::ExecutablePath()));
}
} // namespace
