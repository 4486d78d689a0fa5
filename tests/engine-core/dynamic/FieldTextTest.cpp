// Field values as text: the whole text must be a value of the field's type, within its range.
#include "zpx/field_text.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{
// Checks how text becomes a field value, first with a table of texts to accept or refuse, then by
// decoding the bytes that accepted texts leave behind. A refused text must also give a reason that
// contains the expected words, so a refusal on other grounds fails the test.
struct Scan_Case
{
    unsigned Type;
    const char* Text;
    bool Ok;
    const char* Why; // part of the reason when refused
};

TEST(FieldTextTest, TheWholeTextMustBeAValueOfTheFieldsTypeAndRange)
{
    // Several cases sit at a limit: 2147483647 fits a signed 32-bit integer and one more does not,
    // while 1e39 is a valid double but beyond the largest float, about 3.4e38.
    const Scan_Case cases[] = {
        {ZPX_FIELD_INT, "12", true, ""},
        {ZPX_FIELD_INT, " -7 ", true, ""},
        {ZPX_FIELD_INT, "2147483647", true, ""},
        {ZPX_FIELD_INT, "-2147483648", true, ""},
        {ZPX_FIELD_INT, "12abc", false, "not a whole number"},
        {ZPX_FIELD_INT, "1.5", false, "not a whole number"},
        {ZPX_FIELD_INT, "", false, "missing"},
        {ZPX_FIELD_INT, "2147483648", false, "out of range"},
        {ZPX_FIELD_INT, "99999999999999999999", false, "out of range"},
        {ZPX_FIELD_INT, "1 2", false, "more numbers"},
        {ZPX_FIELD_BOOL, "0", true, ""},
        {ZPX_FIELD_BOOL, "1", true, ""},
        {ZPX_FIELD_BOOL, "2", false, "0 or 1"},
        {ZPX_FIELD_BOOL, "-1", false, "0 or 1"},
        {ZPX_FIELD_FLOAT, "3.5", true, ""},
        {ZPX_FIELD_FLOAT, "-1e-3", true, ""},
        {ZPX_FIELD_FLOAT, "1e-50", true, ""}, // too small for a float: taken as 0
        {ZPX_FIELD_FLOAT, "nan", false, "finite"},
        {ZPX_FIELD_FLOAT, "inf", false, "finite"},
        {ZPX_FIELD_FLOAT, "-infinity", false, "finite"},
        {ZPX_FIELD_FLOAT, "1e999", false, "finite"},
        {ZPX_FIELD_FLOAT, "1e39", false, "finite"},
        {ZPX_FIELD_FLOAT, "3.5x", false, "not a number"},
        {ZPX_FIELD_COLOR, "0.1 0.2 0.3 1", true, ""},
        {ZPX_FIELD_COLOR, "0.1 0.2 0.3", false, "missing"},
        {ZPX_FIELD_COLOR, "0.1 0.2 0.3 1 5", false, "more numbers"},
        {ZPX_FIELD_SPHERE, "0 0 0 1 2.5", true, ""},
        {ZPX_FIELD_TRANSFORM, "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 4294967295", true, ""},
        {ZPX_FIELD_TRANSFORM, "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 4294967296", false, "out of range"},
        {ZPX_FIELD_TRANSFORM, "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 -1", false, "out of range"},
    };
    for (const Scan_Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << test.Type << " \"" << test.Text << "\"");
        // Large enough for the biggest type, a transform of 16 floats and a 32-bit word, and
        // aligned for both.
        alignas(4) uint8_t value[68] = {};
        const char* why = nullptr;
        EXPECT_EQ(zpx_field_text::Scan(test.Type, test.Text, value, why), test.Ok);
        if (!test.Ok)
        {
            // Stops the test here when no reason was given, since strstr must not be handed a null
            // pointer.
            ASSERT_NE(why, nullptr);
            EXPECT_NE(std::strstr(why, test.Why), nullptr) << why;
        }
    }
}

TEST(FieldTextTest, ValuesLandInTheFieldsLayout)
{
    alignas(4) uint8_t value[68] = {};
    const char* why = nullptr;
    ASSERT_TRUE(zpx_field_text::Scan(ZPX_FIELD_INT, "-5", value, why));
    int32_t number = 0;
    std::memcpy(&number, value, 4);
    EXPECT_EQ(number, -5);
    // All sixteen floats differ, so a value in the wrong place would show. The last one starts at
    // byte 15 * 4 = 60 and the flags follow at byte 64.
    ASSERT_TRUE(zpx_field_text::Scan(ZPX_FIELD_TRANSFORM, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 7", value, why));
    float last = 0;
    uint32_t flags = 0;
    std::memcpy(&last, value + 60, 4);
    std::memcpy(&flags, value + 64, 4);
    EXPECT_EQ(last, 16.0f);
    EXPECT_EQ(flags, 7u);
}
} // namespace
