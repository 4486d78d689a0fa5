// Keyword parser: ANSI and UTF-16 twins, searches from the start and from the cursor, every getter, the
// bounds of caller buffers, and damaged texts.
#include "Foundation/GEParser.h"

#include "Foundation/GELocalisedParser.h"
#include "Foundation/GEVector3.h"
#include "FoundationTestSupport.h"
#include "LogCapture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace ge_test;

namespace
{
// A keyword text with one key of each kind; no final line end on purpose.
const std::string kText = "; comment [NAMES] only\r\n"
                          "[NB_PERSO] 3\r\n"
                          "[NAME] Hero\r\n"
                          "[SPEED]\r\n"
                          "2.5\r\n"
                          "[POS] 1 -2 3.5\r\n"
                          "[POS_MULTI]\r\n"
                          "4.5\r\n"
                          "-1 0\r\n"
                          "[FLAG_T] TRUE\r\n"
                          "[FLAG_O] oui\r\n"
                          "[FLAG_1] 1\r\n"
                          "[LINE] hello  world\r\n"
                          "[UINT] -1\r\n"
                          "[TABKEY]\tvalue\r\n"
                          "[TABVAL] left\tright\r\n"
                          "[EMPTY]\r\n"
                          "[NEXT] x\r\n"
                          "[END_WAY]";

enum class Encoding
{
    Ansi,
    Utf16
};

class ParserTwins : public ::testing::TestWithParam<Encoding>
{
protected:
    void SetUp() override
    {
        Bytes bytes = GetParam() == Encoding::Ansi ? ToBytes(kText) : ToUtf16(kText);
        ASSERT_EQ(m_Parser.LoadFromMemory(bytes.data(), bytes.size()), 0);
        ASSERT_EQ(m_Parser.IsUnicode(), GetParam() == Encoding::Utf16);
    }
    GEParser m_Parser;
};
/// Reads the parser's "[POS]" as a vector and checks it against what strtof reads from text: the three
/// numbers bit for bit, or code 7 when text does not start with three numbers.
void ExpectVectorReadAsStrtof(GEParser& p, const std::string& text)
{
    float expected[3] = {0, 0, 0};
    int count = 0;
    const char* cursor = text.c_str();
    for (; count < 3; ++count)
    {
        char* end = nullptr;
        expected[count] = std::strtof(cursor, &end);
        if (end == cursor)
            break;
        cursor = end;
    }
    GEVector3 v;
    const int result = p.GetVector("[POS]", &v, true);
    if (count < 3)
    {
        EXPECT_EQ(result, 7);
        return;
    }
    ASSERT_EQ(result, 0);
    const float got[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(std::memcmp(&got[k], &expected[k], sizeof(float)), 0) << k << ": " << got[k] << " vs " << expected[k];
}
} // namespace

TEST_P(ParserTwins, EveryGetterReadsTheSameValuesInBothEncodings)
{
    int count = 0;
    EXPECT_EQ(m_Parser.GetInt("[NB_PERSO]", &count, true), 0);
    EXPECT_EQ(count, 3);

    char* name = nullptr;
    ASSERT_EQ(m_Parser.GetString("[NAME]", &name, true, false), 0);
    EXPECT_STREQ(name, "Hero");
    delete[] name;
    EXPECT_EQ(m_Parser.GetString("[NAME]", true, false), 0);
    EXPECT_STREQ(m_Parser.GetLastString(), "Hero");

    float speed = 0;
    EXPECT_EQ(m_Parser.GetFloat("[SPEED]", &speed, true), 0);
    EXPECT_FLOAT_EQ(speed, 2.5f);

    GEVector3 v;
    EXPECT_EQ(m_Parser.GetVector("[POS]", &v, true), 0);
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, -2.0f);
    EXPECT_FLOAT_EQ(v.z, 3.5f);
    EXPECT_EQ(m_Parser.GetVector("[POS_MULTI]", &v, true), 0);
    EXPECT_FLOAT_EQ(v.x, 4.5f);
    EXPECT_FLOAT_EQ(v.y, -1.0f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    EXPECT_EQ(m_Parser.GetVector("[NAME]", &v, true), 7);

    uint8_t flag = 7;
    EXPECT_EQ(m_Parser.GetBool("[FLAG_T]", &flag, true), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(m_Parser.GetBool("[FLAG_O]", &flag, true), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(m_Parser.GetBool("[FLAG_1]", &flag, true), 0);
    EXPECT_EQ(flag, 0);

    EXPECT_EQ(m_Parser.GetLine("[LINE]", true, false), 0);
    EXPECT_STREQ(m_Parser.GetLastLine(), " hello  world");

    unsigned u = 0;
    EXPECT_EQ(m_Parser.GetUnsignedInt("[UINT]", &u, true), 0);
    EXPECT_EQ(u, 0xFFFFFFFFu);

    char word[16];
    EXPECT_EQ(m_Parser.GetWord("[NAME]", word, sizeof(word), true), 0);
    EXPECT_STREQ(word, "Hero");
    // Tabs end values.
    EXPECT_EQ(m_Parser.GetWord("[TABVAL]", word, sizeof(word), true), 0);
    EXPECT_STREQ(word, "left");
    EXPECT_EQ(m_Parser.GetString("[TABVAL]", true, false), 0);
    EXPECT_STREQ(m_Parser.GetLastString(), "left");
}

TEST_P(ParserTwins, KeysWithoutValuesAndBlockEnds)
{
    EXPECT_EQ(m_Parser.KeyExists("[EMPTY]", true), 0);
    int value = 0;
    // A key followed by a line end and another bracketed key has no value.
    EXPECT_EQ(m_Parser.GetInt("[EMPTY]", &value, true), 6);
    // "[END..." keys take no value, also at the very end of the text.
    EXPECT_EQ(m_Parser.FindKey("[END_WAY]", nullptr, true), 0);
    EXPECT_EQ(m_Parser.KeyExists("[MISSING]", true), 13);
    EXPECT_EQ(m_Parser.GetInt("[MISSING]", &value, true), 13);
    // Tabs do not separate keys during the search: "[TABKEY]\tvalue" is one token.
    EXPECT_EQ(m_Parser.KeyExists("[TABKEY]", true), 13);
    // Keys compare case-sensitively.
    EXPECT_EQ(m_Parser.KeyExists("[name]", true), 13);
}

TEST_P(ParserTwins, SearchFromTheCursorStartsAfterThePreviousKey)
{
    int count = 0;
    ASSERT_EQ(m_Parser.GetInt("[NB_PERSO]", &count, true), 0);
    // [NAME] appears only after [NB_PERSO]; from the cursor past [POS] it is gone.
    EXPECT_EQ(m_Parser.GetString("[NAME]", false, false), 0);
    GEVector3 v;
    ASSERT_EQ(m_Parser.GetVector("[POS]", &v, false), 0);
    EXPECT_EQ(m_Parser.GetString("[NAME]", false, false), 13);
    // The failed search left the cursor after [POS]: [LINE] is still ahead.
    EXPECT_EQ(m_Parser.GetLine("[LINE]", false, false), 0);
}

INSTANTIATE_TEST_SUITE_P(Encodings, ParserTwins, ::testing::Values(Encoding::Ansi, Encoding::Utf16),
                         [](const auto& info) { return info.param == Encoding::Ansi ? "Ansi" : "Utf16"; });

TEST(GEParser, RepeatedBlocksAreReadInOrderFromTheCursor)
{
    const std::string text = "[NB] 3\n[PERSO] a\n[LIFE] 1\n[PERSO] b\n[LIFE] 2\n[PERSO] c\n[LIFE] 3\n";
    GEParser parser;
    ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size()), 0);
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i)
    {
        char* name = nullptr;
        ASSERT_EQ(parser.GetString("[PERSO]", &name, false, false), 0);
        EXPECT_STREQ(name, names[i]);
        delete[] name;
        int life = 0;
        ASSERT_EQ(parser.GetInt("[LIFE]", &life, false), 0);
        EXPECT_EQ(life, i + 1);
    }
    EXPECT_EQ(parser.KeyExists("[PERSO]", false), 13);
    // From the start the first block comes back.
    EXPECT_EQ(parser.GetString("[PERSO]", true, false), 0);
    EXPECT_STREQ(parser.GetLastString(), "a");
}

TEST(GEParser, CallerBuffersAreNeverOverrun)
{
    // size - 1 characters fit InitGet; size characters fail with 99.
    struct Case
    {
        bool unicode;
        size_t valueLength;
        size_t bufferSize;
        int expected;
    };
    const Case cases[] = {{false, 7, 8, 0}, {false, 8, 8, 99}, {true, 3, 8, 0}, {true, 4, 8, 99}, {false, 1, 1, 99}};
    for (const Case& c : cases)
    {
        std::string text = "[K] " + std::string(c.valueLength, 'v') + "\n";
        Bytes bytes = c.unicode ? ToUtf16(text) : ToBytes(text);
        GEParser parser;
        ASSERT_EQ(parser.LoadFromMemory(bytes.data(), bytes.size()), 0);
        std::vector<char> buffer(c.bufferSize + 4, '#');
        EXPECT_EQ(parser.InitGet("[K]", buffer.data(), c.bufferSize, true), c.expected)
            << c.valueLength << " in " << c.bufferSize;
        for (size_t i = c.bufferSize; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '#');
        EXPECT_EQ(parser.GetWord("[K]", buffer.data(), c.bufferSize, true),
                  c.unicode ? (c.valueLength < c.bufferSize ? 0 : 99) : c.expected);
        for (size_t i = c.bufferSize; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '#');
    }
}

TEST(GEParser, LineEndsAndTheLastLine)
{
    // No final line end: the last value still reads. LF-only lines keep their last character.
    const std::string text = "[A] one\n[B] two\r\n[C] three";
    GEParser parser;
    ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size()), 0);
    EXPECT_EQ(parser.GetLine("[A]", true, false), 0);
    EXPECT_STREQ(parser.GetLastLine(), " one");
    EXPECT_EQ(parser.GetLine("[B]", true, false), 0);
    EXPECT_STREQ(parser.GetLastLine(), " two");
    EXPECT_EQ(parser.GetLine("[C]", true, false), 0);
    EXPECT_STREQ(parser.GetLastLine(), " three");
    char* word = nullptr;
    EXPECT_EQ(parser.GetString("[C]", &word, true, false), 0);
    EXPECT_STREQ(word, "three");
    delete[] word;
}

TEST(GEParser, KeepUnicodeReturnsUtf16)
{
    Bytes bytes = ToUtf16("[T] caf\xE9\r\n");
    GEParser parser;
    ASSERT_EQ(parser.LoadFromMemory(bytes.data(), bytes.size()), 0);
    char* value = nullptr;
    ASSERT_EQ(parser.GetString("[T]", &value, true, true), 0);
    const unsigned char expected[] = {'c', 0, 'a', 0, 'f', 0, 0xE9, 0, 0, 0};
    EXPECT_EQ(std::memcmp(value, expected, sizeof(expected)), 0);
    delete[] value;
    ASSERT_EQ(parser.GetString("[T]", &value, true, false), 0);
    EXPECT_STREQ(value, "caf\xE9");
    delete[] value;
}

TEST(GEParser, DamagedTextsNeverHangOrOverread)
{
    // A zero byte is a line end and the text goes on after it, wherever it stands and however many there are;
    // a token longer than 1023 bytes ends the search.
    const char zeros[] = "[A] 1\0[B] 2\0\0[C]\0003 [D] 4";
    const std::string withZero(zeros, sizeof(zeros) - 1);
    GEParser parser;
    ASSERT_EQ(parser.LoadFromMemory(withZero.data(), withZero.size()), 0);
    int value = 0;
    for (auto [key, expected] : {std::pair{"[A]", 1}, {"[B]", 2}, {"[C]", 3}, {"[D]", 4}})
    {
        EXPECT_EQ(parser.GetInt(key, &value, true), 0) << key;
        EXPECT_EQ(value, expected) << key;
    }

    const std::string longToken = std::string(1024, 'x') + " [K] 5\n";
    ASSERT_EQ(parser.LoadFromMemory(longToken.data(), longToken.size()), 0);
    EXPECT_EQ(parser.GetInt("[K]", &value, true), 13);

    // Every prefix of both encodings, each in its own allocation, through every getter.
    for (Bytes full : {ToBytes(kText), ToUtf16(kText)})
        for (size_t n = 0; n <= full.size(); ++n)
        {
            Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            GEParser p;
            ASSERT_EQ(p.LoadFromMemory(prefix.data(), prefix.size()), 0);
            char word[8];
            GEVector3 v;
            uint8_t b = 0;
            (void)p.GetInt("[NB_PERSO]", &value, true);
            (void)p.GetVector("[POS_MULTI]", &v, true);
            (void)p.GetString("[NAME]", true, false);
            (void)p.GetString("[NAME]", true, true);
            (void)p.GetLine("[LINE]", true, true);
            (void)p.GetWord("[TABVAL]", word, sizeof(word), true);
            (void)p.GetBool("[FLAG_T]", &b, true);
            (void)p.FindKey("[END_WAY]", nullptr, false);
        }
}

class GEParserFiles : public DataRootTest
{
};

TEST_F(GEParserFiles, LoadsThroughTheDataRootIgnoringCaseAndSlashes)
{
    WriteFile("Datas/Prefs/Text.ini", ToUtf16("[HELLO] world\r\n"));
    GEParser parser;
    ASSERT_EQ(parser.Load("datas\\prefs\\TEXT.INI"), 0);
    EXPECT_EQ(parser.GetString("[HELLO]", true, false), 0);
    EXPECT_STREQ(parser.GetLastString(), "world");
    GEParser missing;
    EXPECT_EQ(missing.Load("Datas\\Prefs\\None.ini"), 4);
    EXPECT_EQ(missing.Load("..\\outside.ini"), 4);
}

TEST_F(GEParserFiles, AFileThatCannotBeReadIsNamedWithWhatStandsInItsPlace)
{
    // Whatever stands in the file's place, the code is "file not found"; the log line says what it is.
    std::filesystem::create_directories(m_Root / "Datas/Prefs/Folder.ini");
    ASSERT_EQ(::mkfifo((m_Root / "Datas/Prefs/Pipe.ini").c_str(), 0600), 0);
    const std::filesystem::path outside = std::filesystem::path(m_Root.string() + "_outside.ini");
    {
        std::ofstream(outside) << "[HELLO] world\n";
    }
    std::filesystem::create_symlink(outside, m_Root / "Datas/Prefs/Link.ini");
    // A link the user put in the data folder is followed wherever it leads: that file is read.
    struct Case
    {
        const char* file;
        const char* reason; // null: the file is read
    } cases[] = {
        {"Datas\\Prefs\\Folder.ini", "(is a folder, not a file)"},
        {"Datas\\Prefs\\Pipe.ini", "(is a FIFO, not a file)"},
        {"Datas\\Prefs\\Link.ini", nullptr},
        {"Datas\\Prefs\\None.ini", "(no such file)"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        GEParser parser;
        EXPECT_EQ(parser.Load(c.file), c.reason != nullptr ? 4 : 0) << c.file;
        if (c.reason == nullptr)
            continue;
        ASSERT_FALSE(log.lines.empty()) << c.file;
        EXPECT_EQ(log.lines.back().text,
                  std::string("GEParser::Load : GEBigFileManager::Open failed for file ") + c.file + " " + c.reason);
    }
    std::filesystem::remove(outside);
}

TEST_F(GEParserFiles, LocalisedParserChoosesLanguagesFromItsIndex)
{
    WriteFile("Lang/index.ini", ToBytes("[NB_LANGUES] 3\n[LANGUAGE] English\n[FILE] Lang\\en.txt\n"
                                        "[LANGUAGE] Francais\n[FILE] Lang\\fr.txt\n"
                                        "[LANGUAGE] Deutsch\n[FILE] Lang\\missing.txt\n"));
    WriteFile("Lang/en.txt", ToBytes("[HELLO] Hello\n"));
    WriteFile("Lang/fr.txt", ToUtf16("[HELLO] Bonjour\r\n"));

    GELocalisedParser localised;
    ASSERT_EQ(localised.Load("Lang\\index.ini"), 0);
    ASSERT_EQ(localised.ChooseLanguage("FRANCAIS"), 0);
    EXPECT_STREQ(localised.GetLanguage(), "FRANCAIS");
    EXPECT_EQ(localised.GetLanguageParser()->GetString("[HELLO]", true, false), 0);
    EXPECT_STREQ(localised.GetLanguageParser()->GetLastString(), "Bonjour");

    ASSERT_EQ(localised.ChooseLanguage("english"), 0);
    EXPECT_EQ(localised.GetLanguageParser()->GetString("[HELLO]", true, false), 0);
    EXPECT_STREQ(localised.GetLanguageParser()->GetLastString(), "Hello");

    // A language that is not listed, or whose file is missing, leaves the current one in place.
    EXPECT_EQ(localised.ChooseLanguage("Italiano"), 90);
    EXPECT_EQ(localised.ChooseLanguage("Deutsch"), 4);
    EXPECT_STREQ(localised.GetLanguage(), "english");
    EXPECT_EQ(localised.GetLanguageParser()->GetString("[HELLO]", true, false), 0);
    EXPECT_STREQ(localised.GetLanguageParser()->GetLastString(), "Hello");

    GELocalisedParser none;
    EXPECT_EQ(none.Load("Lang\\none.ini"), 4);
}

// A vector's numbers are read from the 255 characters after its key: numbers reaching past that window are
// cut where it ends (or missing), whether the text is parsed in place or copied. The expected values come
// from reading a copy of the window.
TEST(GEParserVector, NumbersAreReadFromTheWindowAfterTheKey)
{
    for (size_t pad = 230; pad <= 262; ++pad)
    {
        const std::string value = std::string(pad, ' ') + "1.25 2.5 3.7505";
        GEParser p;
        const std::string text = "[POS]\r\n" + value + "\r\n[NEXT] 1";
        ASSERT_EQ(p.LoadFromMemory(text.data(), text.size()), 0);
        SCOPED_TRACE(pad);
        ExpectVectorReadAsStrtof(p, value.substr(0, 255));
    }
}

// Every spelling of a number reads as strtof reads it: signs, hexadecimal, infinities and NaN, exponents
// out of range or below the smallest float, leading white space of every kind, trailing letters, and many
// random decimals (the common case, read through the fast path).
TEST(GEParserVector, NumbersReadAsStrtofReadsThem)
{
    std::vector<std::string> values = {
        "+1.5 -2 3",
        "0x1p3 0X10 1e3",
        "inf -INF nan",
        "1e-40 1e-46 1e39",
        ".5 5. -.25",
        "1.5f 2 3",
        "\t1\v2\f3",
        "3.4028235e38 1.17549435e-38 0.1",
        "123456789012345678901234567890 1 2",
        "1e 2e+ 3",
        "- 1 2 3",
        "0x 1 2",
        "1,5 2 3",
        "nan(1) 2 3",
    };
    std::srand(7);
    for (int i = 0; i < 2000; ++i)
    {
        char number[96];
        std::snprintf(number, sizeof(number), "%.*g %.*e %d.%d", 1 + std::rand() % 12,
                      (std::rand() - RAND_MAX / 2) * std::pow(10.0, std::rand() % 60 - 30), 1 + std::rand() % 9,
                      std::rand() / double(RAND_MAX) * std::pow(10.0, std::rand() % 80 - 40), std::rand() % 1000,
                      std::rand());
        values.push_back(number);
    }
    for (const std::string& value : values)
    {
        SCOPED_TRACE(value);
        GEParser p;
        const std::string text = "[POS] " + value + "\r\n[NEXT] 1";
        ASSERT_EQ(p.LoadFromMemory(text.data(), text.size()), 0);
        ExpectVectorReadAsStrtof(p, value);
    }
}

// Tokens of 1023 characters or fewer are walked over; a longer one ends a search that has to cross it,
// wherever it stands: first, after runs of separators, among short tokens, or reaching the text's end.
TEST(GEParser, OnlyTokensLongerThanTheLimitStopTheSearch)
{
    struct Case
    {
        std::string before;
        size_t length;
        std::string between;
    };
    const Case cases[] = {
        {"", 1023, " "},       {"", 1024, " "},          {"\r\n  \n", 1023, "\n"}, {"\r\n  \n", 1024, "\n"},
        {"a b c ", 1025, " "}, {"a b c ", 5000, "\r\n"}, {"[X] 1\n", 1022, " "},   {std::string(3000, ' '), 1024, " "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.before.size());
        SCOPED_TRACE(c.length);
        const std::string text = c.before + std::string(c.length, 'y') + c.between + "[K] 5\n";
        GEParser parser;
        ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size()), 0);
        int value = 0;
        EXPECT_EQ(parser.GetInt("[K]", &value, true), c.length > 1023 ? 13 : 0);
        // A key before the long token is still found.
        EXPECT_EQ(parser.GetInt("[X]", &value, true), c.before == "[X] 1\n" ? 0 : 13);
    }
    // A long last token (the text's own end) does not disturb a search that ends before it.
    const std::string tail = "[K] 5\n" + std::string(2000, 'z');
    GEParser parser;
    ASSERT_EQ(parser.LoadFromMemory(tail.data(), tail.size()), 0);
    int value = 0;
    EXPECT_EQ(parser.GetInt("[K]", &value, true), 0);
    EXPECT_EQ(value, 5);
}
