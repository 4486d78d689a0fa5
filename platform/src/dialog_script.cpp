// Modal runs of the headless dialog model: the queue of scripts that stand for the user, and the run that
// plays one on a dialog.
#include "dialog_internal.h"
#include "sdl_parts.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace platform
{
namespace
{
// Runs modal dialogs to their end code, either by playing a queued script or by showing them
// through the SDL parts. DialogBox takes the script, creates the dialog, and then hands it to
// RunDialog or wraps it in a session for the display. When the display fails, Enter and then
// Escape stand in for the user, as they do when a script runs out. The queue is shared by the
// process under one mutex, while the run counter and the display switch are atomics.
std::mutex g_scriptMutex;
// Guarded by g_scriptMutex. Scripts leave in the order they were queued, one for each dialog or
// sheet run.
std::deque<DialogScript> g_scripts;
std::atomic<int> g_runCount{0};
// Off at the start, so dialogs run without a window until ShowDialogsOnDisplay turns it on.
std::atomic<bool> g_shownOnDisplay{false};

// Lets a lone dialog be shown through the same interface as a property sheet. It only refers to
// the dialog, which must outlive it.
class SingleDialogSession final : public DialogSession
{
public:
    explicit SingleDialogSession(Dialog& dialog) : m_dialog(dialog) {}
    std::string Caption() const override { return m_dialog.GetCaption(); }
    Dialog& Front() override { return m_dialog; }
    // Zero sets a lone dialog apart from an opened sheet, which has at least one page.
    int PageCount() const override { return 0; }
    std::string PageTitle(int) const override { return {}; }
    int ActivePage() const override { return 0; }
    bool Perform(const DialogAction& action) override { return m_dialog.Perform(action); }
    void PressEnter() override { m_dialog.PressEnter(); }
    void PressEscape() override { m_dialog.PressEscape(); }
    bool IsEnded() const override { return m_dialog.IsEnded(); }

private:
    Dialog& m_dialog;
};
} // namespace

void ShowDialogsOnDisplay(bool show)
{
    g_shownOnDisplay.store(show);
}

bool DialogsShownOnDisplay()
{
    return g_shownOnDisplay.load();
}

// False means nothing settled the dialog, and the caller must then take the defaults that the log
// line announces.
bool ShowDialogSession(DialogSession& session)
{
    detail::SdlParts* parts = detail::LoadSdlParts();
    if (parts == nullptr)
    {
        std::fprintf(stderr, "dialog \"%s\": no display part to show it on; its defaults are taken\n",
                     session.Caption().c_str());
        return false;
    }
    if (!parts->ShowDialog(session))
    {
        std::fprintf(stderr, "dialog \"%s\": cannot be shown on the display; its defaults are taken\n",
                     session.Caption().c_str());
        return false;
    }
    return true;
}

// Always fills both sizes. The result tells whether they come from a real display (true) or are
// the 1024 by 768 fallback (false).
bool DialogScreenSize(int& width, int& height)
{
    // The screen the headless windows are laid out on, where there is no display.
    constexpr int kHeadlessScreenWidth = 1024;
    constexpr int kHeadlessScreenHeight = 768;
    width = kHeadlessScreenWidth;
    height = kHeadlessScreenHeight;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    detail::SdlParts* parts = detail::LoadSdlParts();
    // Measured into locals, so a failed or zero measurement cannot disturb the fallback already
    // stored.
    int shownWidth = 0, shownHeight = 0;
    if (parts == nullptr || !parts->ScreenSize(shownWidth, shownHeight) || shownWidth <= 0 || shownHeight <= 0)
        return false;
    width = shownWidth;
    height = shownHeight;
    return true;
}

namespace dialog_internal
{
// An empty result may also be a queued script without actions, so callers that must tell the two
// apart look at PendingDialogScripts first.
DialogScript TakeQueuedScript()
{
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    if (g_scripts.empty())
        return {};
    // Moved out before pop_front, which destroys the element.
    DialogScript script = std::move(g_scripts.front());
    g_scripts.pop_front();
    return script;
}

void CountRun()
{
    g_runCount.fetch_add(1);
}

bool ShowOnDisplayOnly(const DialogTemplate& dialogTemplate, Dialog::Procedure procedure, intptr_t param,
                       intptr_t& code)
{
    // Checked before the dialog is created, so without a display part the procedure never runs.
    detail::SdlParts* parts = detail::LoadSdlParts();
    if (parts == nullptr)
        return false;
    std::unique_ptr<Dialog> dialog = Dialog::Create(dialogTemplate, procedure, param, true);
    if (dialog == nullptr || !dialog->PumpMessages())
        return false;
    SingleDialogSession session(*dialog);
    // The end code counts only once the dialog has ended; otherwise code stays untouched.
    if (!parts->ShowDialog(session) || !dialog->IsEnded())
        return false;
    code = dialog->EndCode();
    return true;
}
} // namespace dialog_internal

void QueueDialogScript(DialogScript script)
{
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    g_scripts.push_back(std::move(script));
}

void ClearDialogScripts()
{
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    g_scripts.clear();
}

int PendingDialogScripts()
{
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    return static_cast<int>(g_scripts.size());
}

int DialogRunCount()
{
    return g_runCount.load();
}

// Returns the end code, or -1 when messages cannot be pumped, an action fails or the dialog
// refuses to end.
intptr_t RunDialog(Dialog& dialog, const DialogScript& script)
{
    dialog_internal::CountRun();
    if (!dialog.PumpMessages())
        return -1;
    for (const DialogAction& action : script)
    {
        // An action may end the dialog early: if the second of three clicks OK, the third is not
        // performed.
        if (dialog.IsEnded())
            break;
        if (!dialog.Perform(action))
            return -1;
    }
    // The script ran out: Enter, then Escape, as a user leaving the dialog would.
    dialog.PressEnter();
    dialog.PressEscape();
    if (!dialog.IsEnded())
    {
        std::fprintf(stderr, "dialog \"%s\": ignored Enter and Escape and never ended\n", dialog.GetCaption().c_str());
        return -1;
    }
    return dialog.EndCode();
}

intptr_t DialogBox(const DialogTemplate& dialogTemplate, Dialog::Procedure procedure, intptr_t param)
{
    // Must be read before the script is taken. With one script queued, the count is 1 here but 0
    // after the next line, and the run would wrongly count as unscripted.
    const bool scripted = PendingDialogScripts() > 0 || !DialogsShownOnDisplay();
    // Taken before Create, so a dialog that the procedure opens while this one is being created
    // gets the next script, not this one.
    DialogScript script = dialog_internal::TakeQueuedScript();
    std::unique_ptr<Dialog> dialog = Dialog::Create(dialogTemplate, procedure, param, true);
    if (dialog == nullptr)
        return -1;
    if (!scripted && !dialog->IsEnded())
    {
        // RunDialog counts its own runs, so only this path counts here.
        dialog_internal::CountRun();
        if (!dialog->PumpMessages())
            return -1;
        SingleDialogSession session(*dialog);
        if (ShowDialogSession(session))
            return dialog->IsEnded() ? dialog->EndCode() : -1;
        // Not shown: the defaults, as a run without a script takes them.
        dialog->PressEnter();
        dialog->PressEscape();
        return dialog->IsEnded() ? dialog->EndCode() : -1;
    }
    // A dialog that ended during its initialisation never shows: the script is not played.
    return RunDialog(*dialog, script);
}

} // namespace platform
