// Headless message boxes: the caption and text go to stderr and the box answers at once, with the
// configured answer or the first button of its style (what pressing Enter would choose).
#include "platform/msgbox.h"

#include <atomic>
#include <cstdio>

namespace platform
{
namespace
{
std::atomic<int> g_answer{0}; // 0: the style's first button
std::atomic<int> g_count{0};

int FirstButton(unsigned style)
{
    switch (style & kMbTypeMask)
    {
    case kMbAbortRetryIgnore:
        return kIdAbort;
    case kMbYesNoCancel:
    case kMbYesNo:
        return kIdYes;
    case kMbRetryCancel:
        return kIdRetry;
    default:
        return kIdOk;
    }
}
} // namespace

int MessageBox(const char* text, const char* caption, unsigned style)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    g_count.fetch_add(1);
    int answer = g_answer.load();
    return answer != 0 ? answer : FirstButton(style);
}

void SetMessageBoxAnswer(int answer)
{
    g_answer.store(answer);
}

bool MessageBoxesReachAUser()
{
    return false;
}

int MessageBoxCount()
{
    return g_count.load();
}
} // namespace platform
