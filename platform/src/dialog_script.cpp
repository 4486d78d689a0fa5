// Modal runs of the headless dialog model: the queue of scripts that stand for the user, and the run that
// plays one on a dialog.
#include "dialog_internal.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

namespace platform
{
namespace
{
std::mutex g_scriptMutex;
std::deque<DialogScript> g_scripts;
std::atomic<int> g_runCount{0};
} // namespace

namespace dialog_internal
{
DialogScript TakeQueuedScript()
{
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    if (g_scripts.empty())
        return {};
    DialogScript script = std::move(g_scripts.front());
    g_scripts.pop_front();
    return script;
}

void CountRun()
{
    g_runCount.fetch_add(1);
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

intptr_t RunDialog(Dialog& dialog, const DialogScript& script)
{
    dialog_internal::CountRun();
    if (!dialog.PumpMessages())
        return -1;
    for (const DialogAction& action : script)
    {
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
    DialogScript script = dialog_internal::TakeQueuedScript();
    std::unique_ptr<Dialog> dialog = Dialog::Create(dialogTemplate, procedure, param);
    if (dialog == nullptr)
        return -1;
    // A dialog that ended during its initialisation never shows: the script is not played.
    return RunDialog(*dialog, script);
}

} // namespace platform
