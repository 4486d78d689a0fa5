// Message boxes. The caption and text always go to stderr. When the program shows its dialogs on the display
// (ShowDialogsOnDisplay) and no answer is configured, the box is drawn as a modal dialog of its own (its text,
// its caption and the style's buttons) and answers with the button the user chose; otherwise, or when it cannot
// be shown, it answers at once with the configured answer or the first button of its style (what pressing
// Enter would choose).
#include "platform/msgbox.h"

#include "dialog_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
std::atomic<int> g_answer{0}; // 0: the style's first button
std::atomic<int> g_count{0};

struct BoxButton
{
    int id;
    const char* text;
};

// The style's buttons, the default (Enter) first.
std::vector<BoxButton> BoxButtons(unsigned style)
{
    switch (style & kMbTypeMask)
    {
    case kMbOkCancel:
        return {{kIdOk, "OK"}, {kIdCancel, "Cancel"}};
    case kMbAbortRetryIgnore:
        return {{kIdAbort, "&Abort"}, {kIdRetry, "&Retry"}, {kIdIgnore, "&Ignore"}};
    case kMbYesNoCancel:
        return {{kIdYes, "&Yes"}, {kIdNo, "&No"}, {kIdCancel, "Cancel"}};
    case kMbYesNo:
        return {{kIdYes, "&Yes"}, {kIdNo, "&No"}};
    case kMbRetryCancel:
        return {{kIdRetry, "&Retry"}, {kIdCancel, "Cancel"}};
    default:
        return {{kIdOk, "OK"}};
    }
}

int FirstButton(unsigned style)
{
    return BoxButtons(style).front().id;
}

// Escape and the close box: Cancel when the box has it, else No, else OK; a box of none of them (Abort, Retry,
// Ignore) stays open until one of its buttons is chosen.
int BoxEscapeAnswer(unsigned style)
{
    const std::vector<BoxButton> buttons = BoxButtons(style);
    for (int wanted : {kIdCancel, kIdNo, kIdOk})
        for (const BoxButton& button : buttons)
            if (button.id == wanted)
                return wanted;
    return 0;
}

intptr_t BoxProcedure(Dialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kWmInitDialog)
    {
        dialog.SetUserData(lParam);
        return 1; // the focus on the first button: the default
    }
    if (message != kWmCommand)
        return 0;
    const unsigned style = static_cast<unsigned>(dialog.GetUserData());
    const int id = CommandId(wParam);
    for (const BoxButton& button : BoxButtons(style))
        if (button.id == id)
        {
            dialog.EndDialog(id);
            return 1;
        }
    if (id == kIdCancel)
        if (const int answer = BoxEscapeAnswer(style); answer != 0)
            dialog.EndDialog(answer);
    return 1;
}

// The box's template: the text above a row of buttons, centred; as wide as its longest line (within bounds), its
// lines wrapped beyond that.
DialogTemplate BoxTemplate(const std::string& text, const std::string& caption, unsigned style)
{
    constexpr int kMargin = 7, kButtonWidth = 50, kButtonHeight = 14, kButtonGap = 4, kCharUnits = 5;
    constexpr int kLineUnits = 9, kMaxTextUnits = 320, kMinWidth = 120;
    const std::vector<BoxButton> buttons = BoxButtons(style);
    std::vector<size_t> lines;
    for (size_t start = 0;;)
    {
        const size_t end = text.find('\n', start);
        lines.push_back((end == std::string::npos ? text.size() : end) - start);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    size_t longest = 0;
    for (size_t length : lines)
        longest = std::max(longest, length);
    const int textWidth = std::min(kMaxTextUnits, static_cast<int>(longest) * kCharUnits + kMargin);
    const int rowWidth = static_cast<int>(buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    const int width = std::max({kMinWidth, textWidth + 2 * kMargin, rowWidth + 2 * kMargin});
    int rows = 0;
    for (size_t length : lines)
        rows += std::max(1, (static_cast<int>(length) * kCharUnits + textWidth - 1) / std::max(1, textWidth));
    const int textHeight = rows * kLineUnits + 2;
    DialogTemplate box;
    box.caption = caption;
    box.width = width;
    box.height = kMargin + textHeight + kMargin + kButtonHeight + kMargin;
    box.controls.push_back(
        {-1, ControlKind::Static, text, true, true, false, false, kMargin, kMargin, width - 2 * kMargin, textHeight});
    int x = (width - rowWidth) / 2;
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        box.controls.push_back({buttons[i].id, i == 0 ? ControlKind::DefPushButton : ControlKind::PushButton,
                                buttons[i].text, true, true, i == 0, false, x, box.height - kMargin - kButtonHeight,
                                kButtonWidth, kButtonHeight});
        x += kButtonWidth + kButtonGap;
    }
    return box;
}
} // namespace

int MessageBox(const char* text, const char* caption, unsigned style)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    g_count.fetch_add(1);
    int answer = g_answer.load();
    if (answer != 0)
    {
        // The configured answer where the box has that button; a box without it (Cancel set for a Yes/No
        // question) takes its first button, as a box without a display does: no box can answer with a button it
        // does not show, and a caller comparing with its own buttons would read it as neither.
        for (const BoxButton& button : BoxButtons(style))
            if (button.id == answer)
                return answer;
        return FirstButton(style);
    }
    // Drawn only from the process's first thread, the one whose windows the display part drives; a box asked
    // from another thread answers as a box without a display does.
    if (DialogsShownOnDisplay() && gettid() == getpid())
    {
        intptr_t code = 0;
        // A box without a caption is titled "Error", as the system titles one.
        const std::string title = caption != nullptr && *caption != '\0' ? caption : "Error";
        if (dialog_internal::ShowOnDisplayOnly(BoxTemplate(text ? text : "", title, style), BoxProcedure,
                                               static_cast<intptr_t>(style), code) &&
            code > 0)
            return static_cast<int>(code);
    }
    return FirstButton(style);
}

void SetMessageBoxAnswer(int answer)
{
    g_answer.store(answer);
}

bool MessageBoxesReachAUser()
{
    // The same test MessageBox makes before drawing a box: no configured answer, dialogs on the display, and the
    // process's first thread asking.
    return g_answer.load() == 0 && DialogsShownOnDisplay() && gettid() == getpid();
}

int MessageBoxCount()
{
    return g_count.load();
}
} // namespace platform
