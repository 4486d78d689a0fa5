#include "platform/msgbox.h"

#include <gtest/gtest.h>

namespace
{
TEST(MessageBox, AnswersWithTheFirstButtonOfTheStyleByDefaultAndCounts)
{
    // 0 means that no answer is configured, which brings back the first-button default whatever
    // ran earlier.
    platform::SetMessageBoxAnswer(0);
    int before = platform::MessageBoxCount();
    EXPECT_EQ(platform::MessageBox("text", "caption", platform::kMbOk), platform::kIdOk);
    EXPECT_EQ(platform::MessageBox("text", "caption", platform::kMbOkCancel), platform::kIdOk);
    EXPECT_EQ(platform::MessageBox("text", "caption", platform::kMbRetryCancel), platform::kIdRetry);
    EXPECT_EQ(platform::MessageBox("text", "caption", platform::kMbYesNo), platform::kIdYes);
    EXPECT_EQ(platform::MessageBox("text", "caption", platform::kMbYesNoCancel), platform::kIdYes);
    EXPECT_EQ(platform::MessageBox("text", "caption", platform::kMbAbortRetryIgnore), platform::kIdAbort);
    EXPECT_EQ(platform::MessageBox("text", "caption", platform::kMbYesNo | 0x10u), platform::kIdYes); // + icon
    EXPECT_EQ(platform::MessageBox(nullptr, nullptr, platform::kMbOk), platform::kIdOk);
    // Only the difference is compared, since earlier tests may have raised the counter. The eight
    // calls above include the one with null texts, which must count too.
    EXPECT_EQ(platform::MessageBoxCount() - before, 8);
}

TEST(MessageBox, WritesCaptionAndTextToStderr)
{
    ::testing::internal::CaptureStderr();
    platform::MessageBox("Cannot find the data", "Zephrane 3D", platform::kMbOk);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zephrane 3D: Cannot find the data\n");
}

TEST(MessageBox, GivesTheConfiguredAnswerWhereTheBoxHasThatButtonElseItsFirst)
{
    platform::SetMessageBoxAnswer(platform::kIdCancel);
    EXPECT_EQ(platform::MessageBox("t", "c", platform::kMbRetryCancel), platform::kIdCancel);
    EXPECT_EQ(platform::MessageBox("t", "c", platform::kMbOkCancel), platform::kIdCancel);
    EXPECT_EQ(platform::MessageBox("t", "c", platform::kMbYesNoCancel), platform::kIdCancel);
    // No Cancel on these boxes: their first button, never an answer they cannot give.
    EXPECT_EQ(platform::MessageBox("t", "c", platform::kMbOk), platform::kIdOk);
    EXPECT_EQ(platform::MessageBox("t", "c", platform::kMbYesNo), platform::kIdYes);
    EXPECT_EQ(platform::MessageBox("t", "c", platform::kMbAbortRetryIgnore), platform::kIdAbort);
    platform::SetMessageBoxAnswer(platform::kIdNo);
    EXPECT_EQ(platform::MessageBox("t", "c", platform::kMbYesNo), platform::kIdNo);
    // A configured No does not exist on a Retry/Cancel box, so the answer falls back to Retry.
    EXPECT_EQ(platform::MessageBox("t", "c", platform::kMbRetryCancel), platform::kIdRetry);
    // Clears the answer again so that it does not leak into later tests.
    platform::SetMessageBoxAnswer(0);
    EXPECT_EQ(platform::MessageBox("t", "c", platform::kMbRetryCancel), platform::kIdRetry);
}
} // namespace
