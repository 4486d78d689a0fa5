// Message boxes, headless: the caption and text go to stderr and the box answers with the configured
// answer, or the first button of its style (IDOK for MB_OK and MB_OKCANCEL, IDRETRY, IDYES).
#include "platform/msgbox.h"

#include <atomic>
#include <cstdio>

namespace platform
{
namespace
{
std::atomic<int> g_answer{0};
std::atomic<int> g_count{0};

int FirstButton(unsigned style)
{
    switch (style & 0xfu)
    {
    case kMbRetryCancel:
        return kIdRetry;
    case kMbYesNo:
        return kIdYes;
    default:
        return kIdOk;
    }
}
} // namespace

int MessageBox(const char* text, const char* caption, unsigned style)
{
    g_count.fetch_add(1);
    std::fprintf(stderr, "[message box] %s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    int answer = g_answer.load();
    return answer != 0 ? answer : FirstButton(style);
}

void SetMessageBoxAnswer(int answer)
{
    g_answer.store(answer);
}

int MessageBoxCount()
{
    return g_count.load();
}
} // namespace platform
