// Message boxes. Headless (the only mode for now) a box writes its caption and text to stderr and
// answers with the configured default (IDOK unless set).
#pragma once

namespace platform
{
enum MessageBoxResult : int
{
    kIdOk = 1,
    kIdCancel = 2,
    kIdRetry = 4,
    kIdYes = 6,
    kIdNo = 7,
};
enum MessageBoxStyle : unsigned
{
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbRetryCancel = 0x5,
    kMbYesNo = 0x4,
};
int MessageBox(const char* text, const char* caption, unsigned style);
/// The answer headless boxes give; 0 restores the default (IDOK, or the first button of the style).
void SetMessageBoxAnswer(int answer);
/// Number of boxes shown so far (for tests).
int MessageBoxCount();
} // namespace platform
