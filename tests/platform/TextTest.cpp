#include "platform/text.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
// Windows-1252 0x80-0x9F as published by Unicode (cp1252.txt); 0 marks the five undefined bytes.
constexpr uint32_t kHighHalf[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

TEST(Cp1252, EveryByteMapsToItsCodePointAndBack)
{
    for (unsigned byte = 0; byte < 256; ++byte)
    {
        uint32_t expected = byte;
        if (byte >= 0x80 && byte <= 0x9F && kHighHalf[byte - 0x80] != 0)
            expected = kHighHalf[byte - 0x80];
        uint32_t codePoint = platform::Cp1252ToUnicode(static_cast<unsigned char>(byte));
        EXPECT_EQ(codePoint, expected) << "byte " << byte;
        EXPECT_EQ(platform::UnicodeToCp1252(codePoint, 0), byte) << "byte " << byte;
    }
}

TEST(Cp1252, CodePointsOutsideTheCodePageFallBack)
{
    for (uint32_t codePoint : {0x80u, 0x82u, 0x9Fu, 0x100u, 0x20ABu, 0x2122u + 1, 0xFEFFu, 0xFFFDu, 0xD800u, 0x1F600u,
                               0x110000u, 0xFFFFFFFFu})
        EXPECT_EQ(platform::UnicodeToCp1252(codePoint), '?') << codePoint;
    EXPECT_EQ(platform::UnicodeToCp1252(0x4E2D, '#'), '#');
    EXPECT_EQ(platform::UnicodeToCp1252(0x20AC), 0x80);
    EXPECT_EQ(platform::UnicodeToCp1252(0x0178), 0x9F);
    EXPECT_EQ(platform::UnicodeToCp1252(0x00E9), 0xE9);
}

std::string Convert(const std::vector<uint8_t>& bytes, unsigned char fallback = '?')
{
    return platform::Utf16LeToCp1252(bytes.data(), bytes.size(), fallback);
}

TEST(Utf16Le, ConvertsUnitsAndSurrogatePairs)
{
    EXPECT_EQ(Convert({'H', 0, 'i', 0}), "Hi");
    EXPECT_EQ(Convert({0xAC, 0x20, 0xE9, 0x00, 0x22, 0x21, 0x78, 0x01}), "\x80\xE9\x99\x9F");
    // A leading byte-order mark is not skipped: it is a character 1252 lacks.
    EXPECT_EQ(Convert({0xFF, 0xFE, 'A', 0}), "?A");
    // U+1F600 as a surrogate pair: one fallback byte, not two.
    EXPECT_EQ(Convert({'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 'b', 0}), "a?b");
    // Lone surrogates, a reversed pair and a high surrogate at the end each fall back on their own.
    EXPECT_EQ(Convert({0x00, 0xDC, 'x', 0}), "?x");
    EXPECT_EQ(Convert({0x3D, 0xD8, 'x', 0}), "?x");
    EXPECT_EQ(Convert({0x00, 0xDE, 0x3D, 0xD8}), "??");
    EXPECT_EQ(Convert({'x', 0, 0x3D, 0xD8}, '*'), "x*");
    // NUL units are kept; an odd last byte is ignored.
    EXPECT_EQ(Convert({'a', 0, 0, 0, 'b', 0, 'c'}), std::string("a\0b", 3));
    EXPECT_EQ(Convert({}), "");
    EXPECT_EQ(platform::Utf16LeToCp1252(nullptr, 4), "");
}
} // namespace

// Texts drawn by a UTF-8 renderer: the system's own Windows-1252 texts converted, UTF-8 ones (a path typed in an
// edit box) kept byte for byte.
TEST(Cp1252OrUtf8, Windows1252TextsBecomeUtf8AndUtf8TextsStay)
{
    const struct
    {
        std::string text;
        std::string utf8;
    } cases[] = {
        {"Avertissement", "Avertissement"},
        {"mat\xE9riau assign\xE9", "mat\xC3\xA9riau assign\xC3\xA9"},
        {"Continuer \xE0 afficher", "Continuer \xC3\xA0 afficher"},
        {"\x80 5", "\xE2\x82\xAC 5"},           // the euro sign of 0x80
        {"mat\xC3\xA9riau", "mat\xC3\xA9riau"}, // already UTF-8
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},       // a three-byte sequence
        {"caf\xC3", "caf\xC3\x83"},             // a sequence cut short is 1252
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::Cp1252OrUtf8ToUtf8(c.text), c.utf8) << c.text;
}
