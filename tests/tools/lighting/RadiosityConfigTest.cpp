/*
 * Pins down the byte layout of the radiosity configuration and how its reader treats damaged
 * input. A configuration is turned into bytes or written to a file, then parsed back, and the two
 * sides are compared field by field and as whole byte arrays. The refusal cases cut or alter those
 * bytes at chosen offsets, so they depend on the same layout: a change to the fields before the
 * first string moves the offsets used throughout.
 */
#include "lighting/RadiosityConfig.h"

#include "RadiosityTestSupport.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

namespace
{
using namespace radiosity_test;

TEST(RadiosityConfig, RoundTripsThroughTheFileWithTheFieldsAtTheirOffsets)
{
    RadiosityConfig c = Plain_Config();
    c.Maximum_Steps = 77;
    c.Energy_Percentage = 95.5f;
    c.Uniform_Smoothing = 3;
    c.Smoothing_Threshold = 1.25f;
    c.Ambient[0] = 10, c.Ambient[1] = 20, c.Ambient[2] = 30;
    c.Reserved_17 = 0xdeadbeef;
    std::vector<uint8_t> bytes = Radiosity_Config_Bytes(c);
    int32_t steps;
    float percentage, threshold;
    // The fields are packed without padding: 4 + 4 + 1 bytes put the threshold at 9 and the first
    // string count at 13. Neither is a multiple of four, hence memcpy instead of a cast pointer.
    std::memcpy(&steps, &bytes[0], 4);
    std::memcpy(&percentage, &bytes[4], 4);
    std::memcpy(&threshold, &bytes[9], 4);
    EXPECT_EQ(steps, 77);
    EXPECT_EQ(percentage, 95.5f);
    EXPECT_EQ(bytes[8], 3);
    EXPECT_EQ(threshold, 1.25f);
    uint32_t count;
    std::memcpy(&count, &bytes[13], 4);
    EXPECT_EQ(count, 5u); // "hard" and its zero byte

    RadiosityConfig back;
    std::string path = Write_Config(c);
    ASSERT_EQ(Radiosity_Read_Config(path.c_str(), &back), RADIOSITY_CONFIG_OK);
    EXPECT_EQ(back.Maximum_Steps, 77);
    EXPECT_EQ(back.Hard_Edge_Tag, "hard");
    EXPECT_EQ(back.Emitter_Tag, "emit");
    EXPECT_EQ(back.Ambient[2], 30);
    EXPECT_EQ(back.Reserved_17, 0xdeadbeefu);
    EXPECT_EQ(back.Intensity, 0.1f);
    EXPECT_EQ(Radiosity_Config_Bytes(back), bytes);
}

TEST(RadiosityConfig, TextEndsAtTheFirstZeroAndACountOfOneIsEmpty)
{
    RadiosityConfig c = Plain_Config();
    c.Hard_Edge_Tag = "";
    std::vector<uint8_t> bytes = Radiosity_Config_Bytes(c);
    uint32_t count;
    std::memcpy(&count, &bytes[13], 4);
    EXPECT_EQ(count, 1u);
    // The angle tag "angle" becomes "an\0le": its text is "an".
    size_t angle = 13 + 4 + 1 + 4;
    bytes[angle + 2] = 0;
    RadiosityConfig back;
    ASSERT_EQ(Radiosity_Parse_Config(bytes.data(), bytes.size(), &back), RADIOSITY_CONFIG_OK);
    EXPECT_EQ(back.Hard_Edge_Tag, "");
    EXPECT_EQ(back.Angle_Tag, "an");
}

TEST(RadiosityConfig, ATruncatedFileOrAStringCountPastItsEndIsRefusedAndChangesNothing)
{
    std::vector<uint8_t> bytes = Radiosity_Config_Bytes(Plain_Config());
    RadiosityConfig untouched;
    untouched.Maximum_Steps = -5;
    // The cuts fall before the first field, inside it, just before the string count, inside that
    // count and one byte short of the end. From 13 up the step count could already be read, so the
    // kept -5 shows that the output is filled only on success.
    for (size_t size : {size_t(0), size_t(3), size_t(13), size_t(16), bytes.size() - 1})
    {
        RadiosityConfig c = untouched;
        EXPECT_EQ(Radiosity_Parse_Config(bytes.data(), size, &c), RADIOSITY_CONFIG_TRUNCATED) << size;
        EXPECT_EQ(c.Maximum_Steps, -5);
    }
    {
        // Twenty bytes hold the count of 5 at 13 to 16 but only three of its text bytes, which is
        // a bad string and not a truncation.
        RadiosityConfig c = untouched; // the count is there, its bytes are not
        EXPECT_EQ(Radiosity_Parse_Config(bytes.data(), 20, &c), RADIOSITY_CONFIG_BAD_STRING);
    }
    // A count of nearly 4 GiB in a file of a few dozen bytes: bounded by the file, nothing is allocated.
    for (uint32_t count : {0xFFFFFFF0u, uint32_t(bytes.size())})
    {
        std::vector<uint8_t> bad = bytes;
        std::memcpy(&bad[13], &count, 4);
        RadiosityConfig c = untouched;
        EXPECT_EQ(Radiosity_Parse_Config(bad.data(), bad.size(), &c), RADIOSITY_CONFIG_BAD_STRING) << count;
        EXPECT_EQ(c.Maximum_Steps, -5);
    }
    std::string error;
    std::string path = Write_Config(Plain_Config(), "short.cfg");
    std::filesystem::resize_file(path, 15);
    RadiosityConfig c;
    EXPECT_EQ(Radiosity_Read_Config(path.c_str(), &c, &error), RADIOSITY_CONFIG_TRUNCATED);
    EXPECT_NE(error.find("ends before"), std::string::npos) << error;
    EXPECT_EQ(Radiosity_Read_Config((path + ".missing").c_str(), &c, &error), RADIOSITY_CONFIG_OPEN_FAILED);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}
} // namespace
