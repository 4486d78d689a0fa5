// The headless dialog model: control state, message delivery, scripted modal runs, property sheets and
// data exchange. Nothing is drawn; every user action comes from a script.
#include "platform/dialog.h"

#include "platform/text.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>

namespace platform
{
namespace
{
// A procedure that keeps posting to itself would never let the run end; past this many deliveries in one
// pump the run fails instead of hanging.
constexpr int kMaxPumpedMessages = 100000;

std::mutex g_scriptMutex;
std::deque<DialogScript> g_scripts;
std::atomic<int> g_runCount{0};

bool IsList(ControlKind kind)
{
    return kind == ControlKind::ComboBox || kind == ControlKind::ListBox;
}

bool IsCheckable(ControlKind kind)
{
    return kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

bool IsButton(ControlKind kind)
{
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton || IsCheckable(kind);
}

DialogScript TakeQueuedScript()
{
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    if (g_scripts.empty())
        return {};
    DialogScript script = std::move(g_scripts.front());
    g_scripts.pop_front();
    return script;
}

std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Whole-text number parsers: "12abc" and "" are not numbers.
bool ParseLong(const std::string& text, long long& value)
{
    std::string trimmed = Trimmed(text);
    if (trimmed.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(trimmed.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

bool ParseDouble(const std::string& text, double& value)
{
    std::string trimmed = Trimmed(text);
    if (trimmed.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(trimmed.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(value);
}

std::string FormatDouble(double value, int digits)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Actions

DialogAction DialogAction::Select(int control, int index)
{
    DialogAction action;
    action.kind = Kind::Select;
    action.control = control;
    action.index = index;
    return action;
}

DialogAction DialogAction::SelectText(int control, std::string text)
{
    DialogAction action;
    action.kind = Kind::SelectText;
    action.control = control;
    action.text = std::move(text);
    return action;
}

DialogAction DialogAction::SetText(int control, std::string text)
{
    DialogAction action;
    action.kind = Kind::SetText;
    action.control = control;
    action.text = std::move(text);
    return action;
}

DialogAction DialogAction::Check(int control, bool checked)
{
    DialogAction action;
    action.kind = Kind::Check;
    action.control = control;
    action.index = checked ? kChecked : kUnchecked;
    return action;
}

DialogAction DialogAction::Click(int control)
{
    DialogAction action;
    action.kind = Kind::Click;
    action.control = control;
    return action;
}

DialogAction DialogAction::Close()
{
    DialogAction action;
    action.kind = Kind::Close;
    return action;
}

DialogAction DialogAction::Page(int index)
{
    DialogAction action;
    action.kind = Kind::Page;
    action.index = index;
    return action;
}

DialogAction DialogAction::Inspect(std::function<void(Dialog&)> inspect)
{
    DialogAction action;
    action.kind = Kind::Inspect;
    action.inspect = std::move(inspect);
    return action;
}

// ---------------------------------------------------------------------------------------------------------
// Dialog

Dialog::Dialog(const DialogTemplate& dialogTemplate, Procedure procedure)
    : m_template(dialogTemplate), m_procedure(procedure), m_caption(dialogTemplate.caption)
{
    m_controls.reserve(dialogTemplate.controls.size());
    for (const ControlTemplate& control : dialogTemplate.controls)
        m_controls.push_back(Control{control, kUnchecked, {}, -1, false, {}});
}

Dialog::~Dialog() = default;

std::unique_ptr<Dialog> Dialog::Create(const DialogTemplate& dialogTemplate, Procedure procedure, intptr_t param)
{
    if (procedure == nullptr)
        return nullptr;
    std::unique_ptr<Dialog> dialog(new Dialog(dialogTemplate, procedure));
    // The first control a user can tab to gets the focus unless the procedure sets it itself.
    int first = 0;
    for (const Control& control : dialog->m_controls)
        if (control.state.visible && control.state.enabled && control.state.kind != ControlKind::Static &&
            control.state.kind != ControlKind::GroupBox)
        {
            first = control.state.id;
            break;
        }
    if (dialog->SendMessage(kWmInitDialog, static_cast<uintptr_t>(first), param) != 0)
        dialog->m_focus = first;
    dialog->PumpMessages();
    return dialog;
}

intptr_t Dialog::SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    intptr_t result = m_procedure(*this, message, wParam, lParam);
    // Default handling of what the procedure left: the close box means Cancel.
    if (result == 0 && message == kWmClose && !m_ended)
        Command(kIdCancel, kBnClicked);
    return result;
}

void Dialog::PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard<std::mutex> lock(m_postedMutex);
    m_posted.push_back(Posted{message, wParam, lParam});
}

bool Dialog::PumpMessages()
{
    for (int delivered = 0; !m_ended; ++delivered)
    {
        if (delivered >= kMaxPumpedMessages)
        {
            std::fprintf(stderr, "dialog \"%s\": more than %d posted messages in a row, giving up\n", m_caption.c_str(),
                         kMaxPumpedMessages);
            return false;
        }
        Posted posted;
        {
            std::lock_guard<std::mutex> lock(m_postedMutex);
            if (m_posted.empty())
                return true;
            posted = m_posted.front();
            m_posted.pop_front();
        }
        SendMessage(posted.message, posted.wParam, posted.lParam);
    }
    // An ended dialog drops what was still queued, as its window would have gone.
    std::lock_guard<std::mutex> lock(m_postedMutex);
    m_posted.clear();
    return true;
}

void Dialog::EndDialog(intptr_t code)
{
    if (m_ended)
        return;
    m_ended = true;
    m_endCode = code;
}

Dialog::Control* Dialog::Find(int id)
{
    for (Control& control : m_controls)
        if (control.state.id == id)
            return &control;
    return nullptr;
}

const Dialog::Control* Dialog::Find(int id) const
{
    for (const Control& control : m_controls)
        if (control.state.id == id)
            return &control;
    return nullptr;
}

bool Dialog::HasControl(int id) const
{
    return Find(id) != nullptr;
}

bool Dialog::GetControlKind(int id, ControlKind& kind) const
{
    const Control* control = Find(id);
    if (control == nullptr)
        return false;
    kind = control->state.kind;
    return true;
}

bool Dialog::SetItemText(int id, std::string_view text)
{
    Control* control = Find(id);
    if (control == nullptr)
        return false;
    control->state.text = text;
    return true;
}

std::string Dialog::GetItemText(int id) const
{
    const Control* control = Find(id);
    if (control == nullptr)
        return {};
    // A drop-down list shows its selected item.
    if (control->state.kind == ControlKind::ComboBox)
        return control->selection >= 0 ? control->items[static_cast<size_t>(control->selection)].text : std::string();
    return control->state.text;
}

bool Dialog::SetItemInt(int id, int value)
{
    return SetItemText(id, std::to_string(value));
}

bool Dialog::GetItemInt(int id, int& value) const
{
    long long number = 0;
    if (!HasControl(id) || !ParseLong(GetItemText(id), number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(number);
    return true;
}

bool Dialog::CheckButton(int id, int state)
{
    Control* control = Find(id);
    if (control == nullptr || !IsCheckable(control->state.kind))
        return false;
    control->check = (state == kChecked || state == kIndeterminate) ? state : kUnchecked;
    return true;
}

int Dialog::IsButtonChecked(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->check : kUnchecked;
}

bool Dialog::CheckRadioButton(int first, int last, int check)
{
    bool found = false;
    for (Control& control : m_controls)
        if (control.state.kind == ControlKind::RadioButton && control.state.id >= first && control.state.id <= last)
        {
            control.check = control.state.id == check ? kChecked : kUnchecked;
            found = found || control.state.id == check;
        }
    return found;
}

bool Dialog::ShowItem(int id, bool visible)
{
    Control* control = Find(id);
    if (control == nullptr)
        return false;
    control->state.visible = visible;
    return true;
}

bool Dialog::IsItemVisible(int id) const
{
    const Control* control = Find(id);
    return control != nullptr && control->state.visible;
}

bool Dialog::EnableItem(int id, bool enabled)
{
    Control* control = Find(id);
    if (control == nullptr)
        return false;
    control->state.enabled = enabled;
    return true;
}

bool Dialog::IsItemEnabled(int id) const
{
    const Control* control = Find(id);
    return control != nullptr && control->state.enabled;
}

bool Dialog::SetItemFont(int id, const DialogFont& font)
{
    Control* control = Find(id);
    if (control == nullptr)
        return false;
    control->font = font;
    control->hasFont = true;
    return true;
}

const DialogFont* Dialog::GetItemFont(int id) const
{
    const Control* control = Find(id);
    return (control != nullptr && control->hasFont) ? &control->font : nullptr;
}

bool Dialog::SetFocus(int id)
{
    if (!HasControl(id))
        return false;
    m_focus = id;
    return true;
}

int Dialog::ListReset(int id)
{
    Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind))
        return kListError;
    control->items.clear();
    control->selection = -1;
    return 0;
}

int Dialog::ListAdd(int id, std::string_view text)
{
    return ListInsert(id, -1, text);
}

int Dialog::ListInsert(int id, int index, std::string_view text)
{
    Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind))
        return kListError;
    int count = static_cast<int>(control->items.size());
    if (index < 0)
        index = count;
    if (index > count)
        return kListError;
    control->items.insert(control->items.begin() + index, Item{std::string(text), 0});
    if (control->selection >= index)
        ++control->selection;
    return index;
}

int Dialog::ListDelete(int id, int index)
{
    Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind) || index < 0 ||
        index >= static_cast<int>(control->items.size()))
        return kListError;
    control->items.erase(control->items.begin() + index);
    if (control->selection == index)
        control->selection = -1;
    else if (control->selection > index)
        --control->selection;
    return static_cast<int>(control->items.size());
}

int Dialog::ListCount(int id) const
{
    const Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind))
        return kListError;
    return static_cast<int>(control->items.size());
}

int Dialog::ListSetSelection(int id, int index)
{
    Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind))
        return kListError;
    if (index < 0 || index >= static_cast<int>(control->items.size()))
    {
        control->selection = -1;
        return kListError;
    }
    control->selection = index;
    return index;
}

int Dialog::ListGetSelection(int id) const
{
    const Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind))
        return kListError;
    return control->selection;
}

int Dialog::ListSetData(int id, int index, intptr_t data)
{
    Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind) || index < 0 ||
        index >= static_cast<int>(control->items.size()))
        return kListError;
    control->items[static_cast<size_t>(index)].data = data;
    return 0;
}

intptr_t Dialog::ListGetData(int id, int index) const
{
    const Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind) || index < 0 ||
        index >= static_cast<int>(control->items.size()))
        return kListError;
    return control->items[static_cast<size_t>(index)].data;
}

std::string Dialog::ListGetText(int id, int index) const
{
    const Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind) || index < 0 ||
        index >= static_cast<int>(control->items.size()))
        return {};
    return control->items[static_cast<size_t>(index)].text;
}

int Dialog::ListFindExact(int id, std::string_view text, int start) const
{
    const Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind))
        return kListError;
    int count = static_cast<int>(control->items.size());
    if (count == 0)
        return kListError;
    int first = (start < 0 || start >= count) ? 0 : start + 1;
    for (int step = 0; step < count; ++step)
    {
        int index = (first + step) % count;
        if (EqualIgnoringCase(control->items[static_cast<size_t>(index)].text, text))
            return index;
    }
    return kListError;
}

std::vector<std::string> Dialog::ListTexts(int id) const
{
    std::vector<std::string> texts;
    const Control* control = Find(id);
    if (control != nullptr)
        for (const Item& item : control->items)
            texts.push_back(item.text);
    return texts;
}

void Dialog::Command(int id, int code)
{
    SendMessage(kWmCommand, MakeCommandParam(id, code), 0);
}

void Dialog::ClickButton(Control& control)
{
    int id = control.state.id;
    if (control.state.kind == ControlKind::CheckBox)
        control.check = control.check == kUnchecked ? kChecked : kUnchecked;
    else if (control.state.kind == ControlKind::RadioButton)
    {
        // The group runs from the last control at or before this one that starts a group to the next
        // control that starts one.
        size_t self = static_cast<size_t>(&control - m_controls.data());
        size_t first = self;
        while (first > 0 && !m_controls[first].state.group)
            --first;
        for (size_t i = first; i < m_controls.size(); ++i)
        {
            if (i > first && m_controls[i].state.group)
                break;
            if (m_controls[i].state.kind == ControlKind::RadioButton)
                m_controls[i].check = i == self ? kChecked : kUnchecked;
        }
    }
    m_focus = id;
    Command(id, kBnClicked);
}

Dialog::Control* Dialog::Reachable(const DialogAction& action, const char* what)
{
    Control* control = Find(action.control);
    const char* problem = nullptr;
    if (control == nullptr)
        problem = "has no such control";
    else if (!control->state.visible)
        problem = "has it hidden";
    else if (!control->state.enabled)
        problem = "has it disabled";
    if (problem == nullptr)
        return control;
    std::fprintf(stderr, "dialog \"%s\": cannot %s control %d: the dialog %s\n", m_caption.c_str(), what,
                 action.control, problem);
    return nullptr;
}

bool Dialog::Perform(const DialogAction& action)
{
    if (m_ended)
        return false;
    switch (action.kind)
    {
    case DialogAction::Kind::Select:
    case DialogAction::Kind::SelectText:
    {
        Control* control = Reachable(action, "select an item of");
        if (control == nullptr)
            return false;
        if (!IsList(control->state.kind))
        {
            std::fprintf(stderr, "dialog \"%s\": control %d is not a list\n", m_caption.c_str(), action.control);
            return false;
        }
        int index = action.index;
        if (action.kind == DialogAction::Kind::SelectText)
        {
            index = kListError;
            for (size_t i = 0; i < control->items.size(); ++i)
                if (control->items[i].text == action.text)
                {
                    index = static_cast<int>(i);
                    break;
                }
        }
        if (index < 0 || index >= static_cast<int>(control->items.size()))
        {
            std::fprintf(stderr, "dialog \"%s\": list %d has no item %s\n", m_caption.c_str(), action.control,
                         action.kind == DialogAction::Kind::SelectText ? ("\"" + action.text + "\"").c_str()
                                                                       : std::to_string(action.index).c_str());
            return false;
        }
        control->selection = index;
        m_focus = action.control;
        Command(action.control, control->state.kind == ControlKind::ComboBox ? kCbnSelChange : kLbnSelChange);
        break;
    }
    case DialogAction::Kind::SetText:
    {
        Control* control = Reachable(action, "type into");
        if (control == nullptr)
            return false;
        if (control->state.kind != ControlKind::Edit)
        {
            std::fprintf(stderr, "dialog \"%s\": control %d is not an edit box\n", m_caption.c_str(), action.control);
            return false;
        }
        control->state.text = action.text;
        m_focus = action.control;
        Command(action.control, kEnChange);
        break;
    }
    case DialogAction::Kind::Check:
    case DialogAction::Kind::Click:
    {
        Control* control = Reachable(action, "click");
        if (control == nullptr)
            return false;
        if (!IsButton(control->state.kind))
        {
            std::fprintf(stderr, "dialog \"%s\": control %d is not a button\n", m_caption.c_str(), action.control);
            return false;
        }
        if (action.kind == DialogAction::Kind::Check)
        {
            if (!IsCheckable(control->state.kind))
            {
                std::fprintf(stderr, "dialog \"%s\": control %d cannot be checked\n", m_caption.c_str(),
                             action.control);
                return false;
            }
            bool wanted = action.index != kUnchecked;
            if ((control->check != kUnchecked) == wanted)
                break;
        }
        ClickButton(*control);
        break;
    }
    case DialogAction::Kind::Close:
        SendMessage(kWmClose, 0, 0);
        break;
    case DialogAction::Kind::Page:
        std::fprintf(stderr, "dialog \"%s\": a page action outside a property sheet\n", m_caption.c_str());
        return false;
    case DialogAction::Kind::Inspect:
        if (action.inspect)
            action.inspect(*this);
        break;
    }
    return PumpMessages();
}

void Dialog::PressEnter()
{
    if (m_ended)
        return;
    int id = kIdOk;
    for (const Control& control : m_controls)
        if (control.state.kind == ControlKind::DefPushButton)
        {
            id = control.state.id;
            break;
        }
    Control* control = Find(id);
    // A hidden or disabled default button does not answer Enter.
    if (control != nullptr && (!control->state.visible || !control->state.enabled))
        return;
    Command(id, kBnClicked);
    PumpMessages();
}

void Dialog::PressEscape()
{
    if (m_ended)
        return;
    Command(kIdCancel, kBnClicked);
    PumpMessages();
}

// ---------------------------------------------------------------------------------------------------------
// Modal runs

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
    g_runCount.fetch_add(1);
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
    DialogScript script = TakeQueuedScript();
    std::unique_ptr<Dialog> dialog = Dialog::Create(dialogTemplate, procedure, param);
    if (dialog == nullptr)
        return -1;
    // A dialog that ended during its initialisation never shows: the script is not played.
    return RunDialog(*dialog, script);
}

// ---------------------------------------------------------------------------------------------------------
// Property sheets

namespace
{
class Sheet
{
public:
    Sheet(const std::string& caption) : m_caption(caption) {}

    bool Open(const std::vector<PropertyPage>& pages, int startPage)
    {
        if (pages.empty())
        {
            std::fprintf(stderr, "property sheet \"%s\": no page\n", m_caption.c_str());
            return false;
        }
        for (const PropertyPage& page : pages)
        {
            std::unique_ptr<Dialog> dialog = Dialog::Create(page.dialogTemplate, page.procedure, page.param);
            if (dialog == nullptr)
            {
                std::fprintf(stderr, "property sheet \"%s\": page \"%s\" has no procedure\n", m_caption.c_str(),
                             page.dialogTemplate.caption.c_str());
                return false;
            }
            m_pages.push_back(std::move(dialog));
        }
        m_active = (startPage >= 0 && startPage < static_cast<int>(m_pages.size())) ? startPage : 0;
        Notify(*m_pages[static_cast<size_t>(m_active)], kPsnSetActive);
        return true;
    }

    // Returns false when the script cannot go on.
    bool Perform(const DialogAction& action)
    {
        if (action.kind == DialogAction::Kind::Page)
        {
            if (action.index < 0 || action.index >= static_cast<int>(m_pages.size()))
            {
                std::fprintf(stderr, "property sheet \"%s\": no page %d\n", m_caption.c_str(), action.index);
                return false;
            }
            SwitchTo(action.index);
            return true;
        }
        if (action.kind == DialogAction::Kind::Click &&
            (action.control == kSheetOk || action.control == kSheetCancel) && !Active().HasControl(action.control))
        {
            if (action.control == kSheetOk)
                Ok();
            else
                Cancel();
            return true;
        }
        if (action.kind == DialogAction::Kind::Close)
        {
            Cancel();
            return true;
        }
        return Active().Perform(action);
    }

    void Ok()
    {
        // The page in front validates first; then every page applies, in order.
        if (Notify(Active(), kPsnKillActive) != 0)
            return;
        for (size_t i = 0; i < m_pages.size(); ++i)
            if (Notify(*m_pages[i], kPsnApply) != 0)
            {
                SwitchTo(static_cast<int>(i));
                return;
            }
        End(kIdOk);
    }

    void Cancel()
    {
        for (std::unique_ptr<Dialog>& page : m_pages)
            Notify(*page, kPsnReset);
        End(kIdCancel);
    }

    bool IsEnded() const { return m_ended; }
    intptr_t EndCode() const { return m_endCode; }

private:
    Dialog& Active() { return *m_pages[static_cast<size_t>(m_active)]; }

    intptr_t Notify(Dialog& page, int code)
    {
        intptr_t result = page.SendMessage(kWmNotify, static_cast<uintptr_t>(static_cast<intptr_t>(code)), 0);
        page.PumpMessages();
        return result;
    }

    void SwitchTo(int index)
    {
        if (index == m_active)
            return;
        if (Notify(Active(), kPsnKillActive) != 0)
            return; // the page refuses to be left (its values do not validate)
        m_active = index;
        Notify(Active(), kPsnSetActive);
    }

    void End(intptr_t code)
    {
        m_ended = true;
        m_endCode = code;
    }

    std::string m_caption;
    std::vector<std::unique_ptr<Dialog>> m_pages;
    int m_active = 0;
    bool m_ended = false;
    intptr_t m_endCode = 0;
};
} // namespace

intptr_t RunPropertySheet(const std::string& caption, const std::vector<PropertyPage>& pages, int startPage,
                          const DialogScript& script)
{
    g_runCount.fetch_add(1);
    Sheet sheet(caption);
    if (!sheet.Open(pages, startPage))
        return -1;
    for (const DialogAction& action : script)
    {
        if (sheet.IsEnded())
            break;
        if (!sheet.Perform(action))
            return -1;
    }
    // The script ran out: Enter is OK on a sheet. A page refusing to validate leaves it open: Cancel.
    if (!sheet.IsEnded())
        sheet.Ok();
    if (!sheet.IsEnded())
        sheet.Cancel();
    return sheet.EndCode();
}

intptr_t PropertySheet(const std::string& caption, const std::vector<PropertyPage>& pages, int startPage)
{
    return RunPropertySheet(caption, pages, startPage, TakeQueuedScript());
}

// ---------------------------------------------------------------------------------------------------------
// Data exchange

bool DataExchange::Fail(int id, const std::string& message)
{
    MessageBox(message.c_str(), m_dialog.GetCaption().c_str(), kMbOk);
    m_dialog.SetFocus(id);
    m_failedControl = id;
    return false;
}

bool DataExchange::Usable(int id)
{
    if (Failed())
        return false;
    if (!m_dialog.HasControl(id))
    {
        std::fprintf(stderr, "dialog \"%s\": data exchange with missing control %d\n", m_dialog.GetCaption().c_str(),
                     id);
        m_failedControl = id;
        return false;
    }
    return true;
}

bool DataExchange::Text(int id, std::string& value)
{
    if (!Usable(id))
        return false;
    if (m_save)
        value = m_dialog.GetItemText(id);
    else
        m_dialog.SetItemText(id, value);
    return true;
}

bool DataExchange::Text(int id, int& value)
{
    if (!Usable(id))
        return false;
    if (!m_save)
        return m_dialog.SetItemText(id, std::to_string(value));
    long long number = 0;
    if (!ParseLong(m_dialog.GetItemText(id), number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return Fail(id, "Please enter an integer.");
    value = static_cast<int>(number);
    return true;
}

bool DataExchange::Text(int id, unsigned& value)
{
    if (!Usable(id))
        return false;
    if (!m_save)
        return m_dialog.SetItemText(id, std::to_string(value));
    long long number = 0;
    if (!ParseLong(m_dialog.GetItemText(id), number) || number < 0 || number > std::numeric_limits<unsigned>::max())
        return Fail(id, "Please enter a positive integer.");
    value = static_cast<unsigned>(number);
    return true;
}

bool DataExchange::Text(int id, float& value)
{
    if (!Usable(id))
        return false;
    if (!m_save)
        return m_dialog.SetItemText(id, FormatDouble(value, std::numeric_limits<float>::digits10));
    double number = 0;
    if (!ParseDouble(m_dialog.GetItemText(id), number) || std::fabs(number) > std::numeric_limits<float>::max())
        return Fail(id, "Please enter a number.");
    value = static_cast<float>(number);
    return true;
}

bool DataExchange::Text(int id, double& value)
{
    if (!Usable(id))
        return false;
    if (!m_save)
        return m_dialog.SetItemText(id, FormatDouble(value, std::numeric_limits<double>::digits10));
    double number = 0;
    if (!ParseDouble(m_dialog.GetItemText(id), number))
        return Fail(id, "Please enter a number.");
    value = number;
    return true;
}

bool DataExchange::Check(int id, int& value)
{
    if (!Usable(id))
        return false;
    if (m_save)
        value = m_dialog.IsButtonChecked(id);
    else
        m_dialog.CheckButton(id, value);
    return true;
}

bool DataExchange::Check(int id, bool& value)
{
    int state = value ? kChecked : kUnchecked;
    if (!Check(id, state))
        return false;
    value = state != kUnchecked;
    return true;
}

bool DataExchange::Radio(int firstId, int& value)
{
    if (!Usable(firstId))
        return false;
    // The group: firstId and the radio buttons after it up to the next control that starts a group.
    const std::vector<ControlTemplate>& controls = m_dialog.GetTemplate().controls;
    size_t first = 0;
    while (first < controls.size() && controls[first].id != firstId)
        ++first;
    std::vector<int> group;
    for (size_t i = first; i < controls.size(); ++i)
    {
        if (i > first && controls[i].group)
            break;
        if (controls[i].kind == ControlKind::RadioButton)
            group.push_back(controls[i].id);
    }
    if (m_save)
    {
        value = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (m_dialog.IsButtonChecked(group[i]) != kUnchecked)
                value = static_cast<int>(i);
    }
    else
    {
        for (size_t i = 0; i < group.size(); ++i)
            m_dialog.CheckButton(group[i], static_cast<int>(i) == value ? kChecked : kUnchecked);
    }
    return true;
}

bool DataExchange::ListIndex(int id, int& value)
{
    if (!Usable(id))
        return false;
    if (m_save)
        value = m_dialog.ListGetSelection(id);
    else
        m_dialog.ListSetSelection(id, value);
    return true;
}

bool DataExchange::ListText(int id, std::string& value)
{
    if (!Usable(id))
        return false;
    if (m_save)
    {
        int selection = m_dialog.ListGetSelection(id);
        value = selection >= 0 ? m_dialog.ListGetText(id, selection) : std::string();
    }
    else
    {
        m_dialog.ListSetSelection(id, m_dialog.ListFindExact(id, value));
    }
    return true;
}

bool DataExchange::MinMax(int id, int value, int minimum, int maximum)
{
    if (Failed())
        return false;
    if (!m_save || (value >= minimum && value <= maximum))
        return true;
    char message[96];
    std::snprintf(message, sizeof message, "Enter an integer between %d and %d.", minimum, maximum);
    return Fail(id, message);
}

bool DataExchange::MinMax(int id, float value, float minimum, float maximum)
{
    if (Failed())
        return false;
    if (!m_save || (value >= minimum && value <= maximum))
        return true;
    char message[96];
    std::snprintf(message, sizeof message, "Enter a number between %g and %g.", minimum, maximum);
    return Fail(id, message);
}

bool DataExchange::MaxChars(int id, const std::string& value, size_t maximum)
{
    if (Failed())
        return false;
    if (!m_save || value.size() <= maximum)
        return true;
    char message[96];
    std::snprintf(message, sizeof message, "Enter no more than %zu characters.", maximum);
    return Fail(id, message);
}

// ---------------------------------------------------------------------------------------------------------
// DialogHandler

intptr_t DialogHandler::Procedure(Dialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kWmInitDialog)
        dialog.SetUserData(lParam);
    DialogHandler* handler = FromDialog(dialog);
    if (handler == nullptr)
        return 0;
    switch (message)
    {
    case kWmInitDialog:
        return handler->OnInitDialog(dialog) ? 1 : 0;
    case kWmCommand:
        return handler->OnCommand(dialog, CommandId(wParam), CommandCode(wParam)) ? 1 : 0;
    case kWmNotify:
        switch (static_cast<int>(static_cast<intptr_t>(wParam)))
        {
        case kPsnSetActive:
            return handler->OnSetActive(dialog) ? 0 : 1;
        case kPsnKillActive:
            return handler->OnKillActive(dialog) ? 0 : 1;
        case kPsnApply:
            return handler->OnApply(dialog) ? 0 : 1;
        case kPsnReset:
            handler->OnReset(dialog);
            return 0;
        default:
            return 0;
        }
    default:
        return handler->OnMessage(dialog, message, wParam, lParam);
    }
}

DialogHandler* DialogHandler::FromDialog(Dialog& dialog)
{
    return reinterpret_cast<DialogHandler*>(dialog.GetUserData());
}

bool DialogHandler::UpdateData(Dialog& dialog, bool saveAndValidate)
{
    DataExchange exchange(dialog, saveAndValidate);
    DoDataExchange(exchange);
    return !exchange.Failed();
}

bool DialogHandler::OnInitDialog(Dialog& dialog)
{
    UpdateData(dialog, false);
    return true;
}

bool DialogHandler::OnCommand(Dialog& dialog, int id, int code)
{
    if (code != kBnClicked)
        return false;
    if (id == kIdOk)
    {
        if (UpdateData(dialog, true))
            dialog.EndDialog(kIdOk);
        return true;
    }
    if (id == kIdCancel)
    {
        dialog.EndDialog(kIdCancel);
        return true;
    }
    return false;
}

intptr_t DialogHandler::OnMessage(Dialog&, unsigned, uintptr_t, intptr_t)
{
    return 0;
}

void DialogHandler::DoDataExchange(DataExchange&) {}

bool DialogHandler::OnSetActive(Dialog&)
{
    return true;
}

bool DialogHandler::OnKillActive(Dialog& dialog)
{
    return UpdateData(dialog, true);
}

bool DialogHandler::OnApply(Dialog&)
{
    return true;
}

void DialogHandler::OnReset(Dialog&) {}
} // namespace platform
