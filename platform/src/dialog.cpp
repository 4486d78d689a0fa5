// The headless dialog model: control state and message delivery. Nothing is drawn; every user action
// comes from a script. The modal runs and the script queue are in dialog_script.cpp, property sheets in
// dialog_sheet.cpp, data exchange in dialog_exchange.cpp and the handler base in dialog_handler.cpp.
#include "platform/dialog.h"

#include "dialog_internal.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

namespace platform
{
namespace
{
// A procedure that keeps posting to itself would never let the run end; past this many deliveries in one
// pump the run fails instead of hanging.
constexpr int kMaxPumpedMessages = 100000;

// Gate for the list methods: both kinds keep their entries in the same item store, so code past
// this check can treat them alike.
bool IsList(ControlKind kind)
{
    return kind == ControlKind::ComboBox || kind == ControlKind::ListBox;
}

bool IsCheckable(ControlKind kind)
{
    return kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

// What a Click action may press. Check boxes and radio buttons count too, and for them ClickButton
// also changes the mark.
bool IsButton(ControlKind kind)
{
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton || IsCheckable(kind);
}

// Every live dialog, so that a dialog can list the pages made inside it; and the dialog whose message is
// being handled on this thread, the owner of a page made meanwhile.
std::mutex g_liveDialogsMutex;
// Raw pointers that own nothing: the constructor adds an entry and the destructor takes it out,
// both under the mutex.
std::vector<Dialog*> g_liveDialogs;
// SendMessage and DialogOwnerScope set this and put the former value back, so nested handling
// works like a stack. While it is null, a new dialog gets no owner.
thread_local Dialog* t_handlingDialog = nullptr;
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

DialogAction DialogAction::SelectMany(int control, std::vector<int> indexes)
{
    DialogAction action;
    action.kind = Kind::SelectMany;
    action.control = control;
    action.indexes = std::move(indexes);
    return action;
}

DialogAction DialogAction::DoubleClick(int control, int index)
{
    DialogAction action;
    action.kind = Kind::DoubleClick;
    action.control = control;
    // For a list this is the item. For a button it matters only when it equals kSecondClickOnly,
    // which leaves out the first click.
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
    // The wanted state travels in index; Perform reads a value other than kUnchecked as checked.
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
    // Perform on a lone dialog refuses this kind, since it has no pages to turn.
    action.index = index;
    return action;
}

DialogAction DialogAction::Menu(int command)
{
    DialogAction action;
    action.kind = Kind::Menu;
    // A menu action has no control, so this field carries the command that Perform looks up in the
    // menu.
    action.control = command;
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
    static std::atomic<uint64_t> made{0};
    // The counter is raised before use, so serials start at 1, and a dialog built at a freed
    // address still gets a new number.
    m_serial = ++made;
    m_controls.reserve(dialogTemplate.controls.size());
    for (const ControlTemplate& control : dialogTemplate.controls)
    {
        // The template entry is copied into state, so later changes to text, visibility or
        // enabling leave the template alone. The control starts unchecked and with no selection
        // (-1).
        m_controls.push_back(Control{control, kUnchecked, {}, -1, {}, false, {}, {}, {}});
        // A rich-text control shows the text it was made with, in the automatic colour, until it is given runs.
        if (control.kind == ControlKind::RichText && !control.text.empty())
            m_controls.back().runs = std::make_shared<const std::vector<DialogTextRun>>(
                std::vector<DialogTextRun>{DialogTextRun{control.text, 0, true}});
    }
    for (const MenuItemTemplate& item : dialogTemplate.menu)
        m_menu.push_back(DialogMenuItem{item, false});
    // Template sizes are in dialog units, whose size in pixels differs between the two axes, hence
    // the two conversions.
    m_placement.width = DialogUnitsToPixelsX(dialogTemplate.width);
    m_placement.height = DialogUnitsToPixelsY(dialogTemplate.height);
    m_owner = t_handlingDialog;
    std::lock_guard<std::mutex> lock(g_liveDialogsMutex);
    g_liveDialogs.push_back(this);
}

Dialog::~Dialog()
{
    // Dialogs made under this one may outlive it, so their owner pointers are cleared. Otherwise a
    // later dialog built at the same address would find them among its own pages.
    std::lock_guard<std::mutex> lock(g_liveDialogsMutex);
    for (Dialog* other : g_liveDialogs)
        if (other->m_owner == this)
            other->m_owner = nullptr;
    for (size_t i = 0; i < g_liveDialogs.size(); ++i)
        if (g_liveDialogs[i] == this)
        {
            g_liveDialogs.erase(g_liveDialogs.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
}

// Filters the live list down to the modeless dialogs owned by this one. The pointers are borrowed:
// the lock is gone on return, so they hold only as long as the pages themselves exist.
std::vector<Dialog*> Dialog::GetPages() const
{
    std::vector<Dialog*> pages;
    std::lock_guard<std::mutex> lock(g_liveDialogsMutex);
    for (Dialog* other : g_liveDialogs)
        if (other->m_owner == this && !other->m_modal)
            pages.push_back(other);
    // Stable, so pages with equal m_order stay in the order they were created, which is the order
    // of the live list.
    std::stable_sort(pages.begin(), pages.end(),
                     [](const Dialog* a, const Dialog* b) { return a->m_order < b->m_order; });
    return pages;
}

// Makes owner the dialog that new dialogs on this thread attach to, as if its procedure were
// running, until the scope ends. Scopes must end in the reverse order of their start, as local
// objects do.
DialogOwnerScope::DialogOwnerScope(Dialog& owner) : m_outer(t_handlingDialog)
{
    t_handlingDialog = &owner;
}

DialogOwnerScope::~DialogOwnerScope()
{
    t_handlingDialog = m_outer;
}

void Dialog::MoveWindow(int x, int y, int width, int height)
{
    // A negative size is stored as 0: MoveWindow(5, 5, -3, 20) gives a placement 0 wide and 20
    // high.
    m_placement = Placement{x, y, width < 0 ? 0 : width, height < 0 ? 0 : height};
}

// Builds the dialog, runs kWmInitDialog and then delivers what that handler posted, so the caller
// receives a dialog that has been set up. It may already have ended, if the procedure called
// EndDialog on the way. A null procedure gives a null result.
std::unique_ptr<Dialog> Dialog::Create(const DialogTemplate& dialogTemplate, Procedure procedure, intptr_t param,
                                       bool modal)
{
    if (procedure == nullptr)
        return nullptr;
    std::unique_ptr<Dialog> dialog(new Dialog(dialogTemplate, procedure));
    // Decides whether the owner's GetPages lists this dialog, so it is set before the procedure
    // first runs.
    dialog->m_modal = modal;
    // The first control a user can tab to gets the focus unless the procedure sets it itself.
    int first = 0;
    // Static text, group boxes, pictures and rich text are passed over. If nothing qualifies,
    // first stays 0 and the procedure gets 0 as its wParam.
    for (const Control& control : dialog->m_controls)
        if (control.state.visible && control.state.enabled && control.state.kind != ControlKind::Static &&
            control.state.kind != ControlKind::GroupBox && control.state.kind != ControlKind::Picture &&
            control.state.kind != ControlKind::RichText)
        {
            first = control.state.id;
            break;
        }
    // A nonzero answer accepts the proposed focus. Zero leaves m_focus as it is, which keeps a
    // focus the procedure chose through SetFocus.
    if (dialog->SendMessage(kWmInitDialog, static_cast<uintptr_t>(first), param) != 0)
        dialog->m_focus = first;
    dialog->PumpMessages();
    return dialog;
}

// Runs the procedure at once, on the caller's stack, with this dialog marked as the one being
// handled. The previous dialog is kept in a local, so a handler may send to this or another dialog
// and the mark comes back right.
intptr_t Dialog::SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    Dialog* outer = t_handlingDialog;
    t_handlingDialog = this;
    intptr_t result = m_procedure(*this, message, wParam, lParam);
    t_handlingDialog = outer;
    // Default handling of what the procedure left: the close box means Cancel.
    if (result == 0 && message == kWmClose && !m_ended)
        Command(kIdCancel, kBnClicked);
    // Still the procedure's own answer: after a close turned into Cancel the caller gets 0,
    // whatever the Cancel handler returned.
    return result;
}

// Queues the message for a later pump without running the procedure. Posting to an ended dialog is
// accepted, but the next pump drops the message.
void Dialog::PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard<std::mutex> lock(m_postedMutex);
    m_posted.push_back(Posted{message, wParam, lParam});
}

bool Dialog::HasPostedMessages()
{
    std::lock_guard<std::mutex> lock(m_postedMutex);
    return !m_posted.empty();
}

// Delivers posted messages oldest first, including those that handlers add along the way, until
// the queue is empty or the dialog ends. False means the delivery limit was reached; a dialog that
// ended counts as success, so callers test m_ended themselves.
bool Dialog::PumpMessages()
{
    for (int delivered = 0; !m_ended; ++delivered)
    {
        // With delivered counting from 0, 100000 messages go out and the turn after that gives up.
        if (delivered >= kMaxPumpedMessages)
        {
            std::fprintf(stderr, "dialog \"%s\": more than %d posted messages in a row, giving up\n", m_caption.c_str(),
                         kMaxPumpedMessages);
            return false;
        }
        // The message is taken out under the lock, which is released before the procedure runs: a
        // handler that posts needs the same mutex.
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

// Records the first code given and ignores later calls. Nothing is destroyed here, so a handler
// can go on using the dialog after the call; the pump sees m_ended before it takes the next
// message.
void Dialog::EndDialog(intptr_t code)
{
    if (m_ended)
        return;
    m_ended = true;
    m_endCode = code;
}

// Linear search in template order. When ids repeat, the first control wins and the later ones can
// be reached by index.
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

// The index is the control's place in the template, not its id, so a caller can walk the controls
// until it gets null and also meet those that share an id.
const ControlTemplate* Dialog::GetControlAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_controls.size()))
        return nullptr;
    return &m_controls[static_cast<size_t>(index)].state;
}

int Dialog::IsButtonCheckedAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_controls.size()))
        return kUnchecked;
    return m_controls[static_cast<size_t>(index)].check;
}

// Null stands for a bad index or a control that was given no font. The pointer leads into the
// control itself, so a later SetItemFont changes what it shows.
const DialogFont* Dialog::GetItemFontAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_controls.size()))
        return nullptr;
    const Control& control = m_controls[static_cast<size_t>(index)];
    return control.hasFont ? &control.font : nullptr;
}

// Borrowed from the control: a later SetItemPicture on it may free the picture, so the pointer
// should not be kept across such a call.
const DialogPicture* Dialog::GetItemPictureAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_controls.size()))
        return nullptr;
    return m_controls[static_cast<size_t>(index)].picture.get();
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
    // Rich text holds its content twice, as plain text and as runs. Both are replaced together,
    // the runs by a single one in the automatic colour, so that formatting from before does not
    // survive.
    control->state.text = text;
    if (control->state.kind == ControlKind::RichText)
        control->runs = std::make_shared<const std::vector<DialogTextRun>>(
            std::vector<DialogTextRun>{DialogTextRun{std::string(text), 0, true}});
    return true;
}

// An unknown id gives an empty string, just as an empty control does; HasControl tells the two
// apart. For a combo box the answer comes from the selection, not from text stored by SetItemText.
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
    // Parsed into a wider type and then checked against the range of int, so 2147483648 is refused
    // rather than wrapped. On failure value keeps what it held.
    long long number = 0;
    if (!HasControl(id) || !dialog_internal::ParseLong(GetItemText(id), number) ||
        number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(number);
    return true;
}

bool Dialog::CheckButton(int id, int state)
{
    Control* control = Find(id);
    if (control == nullptr || !IsCheckable(control->state.kind))
        return false;
    // A state other than checked or indeterminate is stored as unchecked. No message is sent and
    // other radio buttons keep their marks; CheckRadioButton is the call that clears them.
    control->check = (state == kChecked || state == kIndeterminate) ? state : kUnchecked;
    return true;
}

int Dialog::IsButtonChecked(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->check : kUnchecked;
}

// Works on a range of ids, not on the group flags that ClickButton follows. With first 10, last 12
// and check 11, button 11 is marked while 10 and 12 are cleared. If check names no radio button in
// the range, those in it are all cleared and the result is false.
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
    // Reachable and PressEnter read this flag, so a hidden control refuses scripted input while
    // the program's own setters still work on it.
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

bool Dialog::SetItemPicture(int id, DialogPicture picture)
{
    Control* control = Find(id);
    // A wrong id or kind changes nothing, whereas bad pixel data below also removes the picture
    // that was there.
    if (control == nullptr || control->state.kind != ControlKind::Picture)
        return false;
    // A picture whose pixels do not fill its size shows nothing rather than reading past them.
    const size_t needed = picture.width > 0 && picture.height > 0
                              ? static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4
                              : 0;
    // Four bytes per pixel: a 2 by 3 picture needs exactly 2 * 3 * 4 = 24 bytes, and 23 or 25 are
    // refused. A side of zero or less makes needed 0, which is refused before the sizes are
    // compared.
    if (needed == 0 || picture.rgba.size() != needed)
    {
        control->picture.reset();
        return false;
    }
    static std::atomic<uint64_t> given{0};
    // One counter serves the pictures of every dialog, so a new serial marks new pixels even when
    // the picture lands at an address used before.
    picture.serial = ++given;
    control->picture = std::make_shared<const DialogPicture>(std::move(picture));
    return true;
}

const DialogPicture* Dialog::GetItemPicture(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->picture.get() : nullptr;
}

bool Dialog::SetItemTextRuns(int id, std::vector<DialogTextRun> runs)
{
    Control* control = Find(id);
    if (control == nullptr || control->state.kind != ControlKind::RichText)
        return false;
    // The plain text is the runs joined with nothing in between: "ab" and "cd" read back through
    // GetItemText as "abcd". It has to be built before runs is moved away below.
    std::string text;
    for (const DialogTextRun& run : runs)
        text += run.text;
    control->state.text = std::move(text);
    control->runs = std::make_shared<const std::vector<DialogTextRun>>(std::move(runs));
    return true;
}

const std::vector<DialogTextRun>* Dialog::GetItemTextRunsAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_controls.size()))
        return nullptr;
    const Control& control = m_controls[static_cast<size_t>(index)];
    if (control.state.kind != ControlKind::RichText)
        return nullptr;
    // A rich-text control without runs yields this shared empty list, so null is left to mean a
    // bad index or another kind of control.
    static const std::vector<DialogTextRun> kNoRuns;
    return control.runs != nullptr ? control.runs.get() : &kNoRuns;
}

void Dialog::PlaceWindow(int x, int y, int width, int height, bool resizable)
{
    // Kept apart from the placement that MoveWindow sets, so neither call disturbs the other.
    // Negative sizes become 0 here as well.
    m_windowPlace = Placement{x, y, width < 0 ? 0 : width, height < 0 ? 0 : height};
    m_windowPlaced = true;
    m_windowResizable = resizable;
}

bool Dialog::GetWindowPlace(Placement& place) const
{
    // Without an earlier PlaceWindow, place is left untouched, so a caller can fill in a default
    // beforehand.
    if (m_windowPlaced)
        place = m_windowPlace;
    return m_windowPlaced;
}

DialogMenuItem* Dialog::FindMenuItem(int command)
{
    if (command == 0)
        return nullptr; // captions and separators have no command
    for (DialogMenuItem& item : m_menu)
        if (item.item.id == command)
            return &item;
    return nullptr;
}

const DialogMenuItem* Dialog::FindMenuItem(int command) const
{
    // The cast lets one search serve both forms; the lookup changes nothing and the result goes
    // out as const again.
    return const_cast<Dialog*>(this)->FindMenuItem(command);
}

bool Dialog::SetMenuItemText(int command, std::string_view text)
{
    DialogMenuItem* item = FindMenuItem(command);
    if (item == nullptr)
        return false;
    item->item.text = text;
    return true;
}

std::string Dialog::GetMenuItemText(int command) const
{
    const DialogMenuItem* item = FindMenuItem(command);
    return item != nullptr ? item->item.text : std::string();
}

bool Dialog::CheckMenuItem(int command, bool checked)
{
    DialogMenuItem* item = FindMenuItem(command);
    if (item == nullptr)
        return false;
    item->checked = checked;
    return true;
}

bool Dialog::IsMenuItemChecked(int command) const
{
    const DialogMenuItem* item = FindMenuItem(command);
    return item != nullptr && item->checked;
}

bool Dialog::EnableMenuItem(int command, bool enabled)
{
    DialogMenuItem* item = FindMenuItem(command);
    if (item == nullptr)
        return false;
    // The item stores the opposite sense, so the flag is turned round here and again in
    // IsMenuItemEnabled, where an unknown command reads as disabled.
    item->item.grayed = !enabled;
    return true;
}

bool Dialog::IsMenuItemEnabled(int command) const
{
    const DialogMenuItem* item = FindMenuItem(command);
    return item != nullptr && !item->item.grayed;
}

bool Dialog::SetFocus(int id)
{
    if (!HasControl(id))
        return false;
    m_focus = id;
    // Counts calls, even one that names the control already in focus. Scripted input assigns
    // m_focus directly and is not counted.
    ++m_focusSets;
    return true;
}

int Dialog::ListReset(int id)
{
    Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind))
        return kListError;
    // The list methods keep three things in step: items, one selected flag per item at the same
    // index, and selection, which is an index or -1.
    control->items.clear();
    control->selected.clear();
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
    // A negative index appends, which is how ListAdd works. An index equal to the count appends
    // too, and a larger one is an error that inserts nothing.
    if (index < 0)
        index = count;
    if (index > count)
        return kListError;
    control->items.insert(control->items.begin() + index, Item{std::string(text), 0});
    // The flag goes in beside its item, and a selection at or after that place moves up to stay on
    // the same item. With selection 2, inserting at 1 makes it 3 and inserting at 3 leaves it 2.
    // No selection, -1, is below any index and stays.
    control->selected.insert(control->selected.begin() + index, 0);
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
    // Deleting the selected item leaves no selection, and deleting one before it moves the
    // selection down: with selection 2, deleting item 0 gives 1.
    control->items.erase(control->items.begin() + index);
    control->selected.erase(control->selected.begin() + index);
    if (control->selection == index)
        control->selection = -1;
    else if (control->selection > index)
        --control->selection;
    // The number of items left, so 0 after deleting the last one is a success.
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
    // Cleared before the index is checked, so an index outside the list, such as -1, removes the
    // selection and still returns kListError. Callers that clear on purpose ignore that result.
    std::fill(control->selected.begin(), control->selected.end(), 0);
    if (index < 0 || index >= static_cast<int>(control->items.size()))
    {
        control->selection = -1;
        return kListError;
    }
    control->selection = index;
    control->selected[static_cast<size_t>(index)] = 1;
    return index;
}

int Dialog::ListGetSelection(int id) const
{
    const Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind))
        return kListError;
    // A multiple-selection list answers from the flags, because ListSetSel and SelectMany change
    // those without touching selection. The lowest marked index is returned.
    if (control->state.multiple)
    {
        for (size_t i = 0; i < control->selected.size(); ++i)
            if (control->selected[i] != 0)
                return static_cast<int>(i);
        return -1;
    }
    return control->selection;
}

int Dialog::ListSetSel(int id, int index, bool select)
{
    Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind))
        return kListError;
    const int count = static_cast<int>(control->items.size());
    // Here -1 stands for the whole list; anything lower, or past the end, is an error.
    if (index < -1 || index >= count)
        return kListError;
    // A single-selection list goes through ListSetSelection so that index and flags agree.
    // Unselecting an item that is not the selected one does nothing and returns 0.
    if (!control->state.multiple)
    {
        if (index < 0)
        {
            if (select)
                return kListError; // one selection cannot hold every item
            ListSetSelection(id, -1);
            return 0;
        }
        if (select)
            return ListSetSelection(id, index) < 0 ? kListError : 0;
        if (control->selection == index)
            ListSetSelection(id, -1);
        return 0;
    }
    if (index < 0)
        std::fill(control->selected.begin(), control->selected.end(), select ? 1 : 0);
    else
        control->selected[static_cast<size_t>(index)] = select ? 1 : 0;
    return 0;
}

bool Dialog::ListIsSelected(int id, int index) const
{
    const Control* control = Find(id);
    if (control == nullptr || !IsList(control->state.kind) || index < 0 ||
        index >= static_cast<int>(control->items.size()))
        return false;
    return control->state.multiple ? control->selected[static_cast<size_t>(index)] != 0 : control->selection == index;
}

std::vector<int> Dialog::ListGetSelItems(int id) const
{
    std::vector<int> indexes;
    // For an unknown id or another kind of control this is kListError, the loop does not run and
    // the result is empty. Otherwise the indexes come out in rising order.
    const int count = ListCount(id);
    for (int i = 0; i < count; ++i)
        if (ListIsSelected(id, i))
            indexes.push_back(i);
    return indexes;
}

int Dialog::ListGetSelCount(int id) const
{
    // Asked first because the item list is empty both for a bad control and for a list with
    // nothing selected.
    if (ListCount(id) < 0)
        return kListError;
    return static_cast<int>(ListGetSelItems(id).size());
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

// Stored data may itself equal kListError, so a caller that uses that value must check the index
// against ListCount first.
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
    // The search starts after start and wraps round, so start itself is tried last: with 4 items
    // and start 2 the order is 3, 0, 1, 2. With start 3, first is 4 and the modulo brings it to 0.
    // A start outside the list, such as -1, begins at 0.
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

// Sent, not posted: the handler has run when this returns and may have ended the dialog, so
// callers with more to do look at m_ended.
void Dialog::Command(int id, int code)
{
    SendMessage(kWmCommand, MakeCommandParam(id, code), 0);
}

// Changes the mark first and notifies afterwards, so a handler that reads IsButtonChecked sees the
// new state. An indeterminate check box becomes unchecked, and a click does not bring the
// indeterminate state back.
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
        // Walks back to a control with the group flag, or to index 0 if there is none, then
        // forward to the next flag. With flags on 0 and 4, clicking radio button 2 visits 0 to 3
        // and clears the other radio buttons there.
        size_t first = self;
        while (first > 0 && !m_controls[first].state.group)
            --first;
        for (size_t i = first; i < m_controls.size(); ++i)
        {
            // Testing i > first keeps the flag of the starting control from ending the loop at
            // once.
            if (i > first && m_controls[i].state.group)
                break;
            if (m_controls[i].state.kind == ControlKind::RadioButton)
                m_controls[i].check = i == self ? kChecked : kUnchecked;
        }
    }
    m_focus = id;
    Command(id, kBnClicked);
}

// Holds scripted input to what a user could do: a missing, hidden or disabled control gives null
// and a line on stderr. The caller's phrase in what completes that line, as in "cannot click
// control 5".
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

// Plays one user action: checks that a user could do it, changes the control, sends the matching
// notification and pumps what the handlers posted. False means the action was refused or the pump
// gave up. Refusals explain themselves on stderr, except on a dialog that has already ended.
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
            // Left at kListError when no text matches, so the range check below reports the
            // failure. The comparison is exact, case included, unlike ListFindExact, and the first
            // of several equal items wins.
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
        // Selection and focus are set before the notification, so a handler that asks for them
        // gets the new values. It is sent even if the item was already selected.
        ListSetSelection(action.control, index);
        m_focus = action.control;
        Command(action.control, control->state.kind == ControlKind::ComboBox ? kCbnSelChange : kLbnSelChange);
        break;
    }
    case DialogAction::Kind::SelectMany:
    {
        Control* control = Reachable(action, "select items of");
        if (control == nullptr)
            return false;
        if (control->state.kind != ControlKind::ListBox || !control->state.multiple)
        {
            std::fprintf(stderr, "dialog \"%s\": control %d is not a list of multiple selection\n", m_caption.c_str(),
                         action.control);
            return false;
        }
        // The indexes are checked before a flag changes, so one bad index leaves the old selection
        // whole. An empty set is accepted and unselects everything, and a repeated index just sets
        // its flag twice.
        for (int index : action.indexes)
            if (index < 0 || index >= static_cast<int>(control->items.size()))
            {
                std::fprintf(stderr, "dialog \"%s\": list %d has no item %d\n", m_caption.c_str(), action.control,
                             index);
                return false;
            }
        std::fill(control->selected.begin(), control->selected.end(), 0);
        for (int index : action.indexes)
            control->selected[static_cast<size_t>(index)] = 1;
        m_focus = action.control;
        // One notification covers the whole new set, not one per item.
        Command(action.control, kLbnSelChange);
        break;
    }
    case DialogAction::Kind::DoubleClick:
    {
        Control* control = Reachable(action, "double-click");
        if (control == nullptr)
            return false;
        if (IsList(control->state.kind))
        {
            if (action.index < 0 || action.index >= static_cast<int>(control->items.size()))
            {
                std::fprintf(stderr, "dialog \"%s\": list %d has no item %d\n", m_caption.c_str(), action.control,
                             action.index);
                return false;
            }
            // The first click of the two selects the item.
            ListSetSelection(action.control, action.index);
            m_focus = action.control;
            Command(action.control, kLbnSelChange);
            // The first click is handled completely, posted messages included, before the double
            // click is sent. If it ends the dialog, the action still counts as done and kLbnDblClk
            // is not sent.
            if (!PumpMessages())
                return false;
            if (m_ended)
                return true;
            Command(action.control, kLbnDblClk);
        }
        else if (IsButton(control->state.kind))
        {
            // Unless kSecondClickOnly is given, a full click comes first, so a double-clicked
            // check box changes its mark once; the second notification leaves the mark alone.
            if (action.index != kSecondClickOnly)
            {
                ClickButton(*control);
                if (!PumpMessages())
                    return false;
                if (m_ended)
                    return true;
            }
            // Set again because handlers of the first click may have moved the focus.
            m_focus = action.control;
            Command(action.control, kBnDoubleClicked);
        }
        else
        {
            std::fprintf(stderr, "dialog \"%s\": control %d cannot be double-clicked\n", m_caption.c_str(),
                         action.control);
            return false;
        }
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
        // Replaces the whole text in one step, so the procedure gets a single kEnChange however
        // long the text is.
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
            // Check names an end state, not a press: if the control already has it, nothing is
            // clicked and no kBnClicked is sent. Indeterminate counts as checked here.
            bool wanted = action.index != kUnchecked;
            if ((control->check != kUnchecked) == wanted)
                break;
        }
        ClickButton(*control);
        break;
    }
    case DialogAction::Kind::Close:
        // Takes the same way as the close box, so SendMessage turns it into Cancel if the
        // procedure returns 0 and has not ended the dialog.
        SendMessage(kWmClose, 0, 0);
        break;
    case DialogAction::Kind::Page:
        std::fprintf(stderr, "dialog \"%s\": a page action outside a property sheet\n", m_caption.c_str());
        return false;
    case DialogAction::Kind::Inspect:
        // Gives the script direct access to the running dialog between actions. An empty function
        // is passed over and the action still succeeds.
        if (action.inspect)
            action.inspect(*this);
        break;
    case DialogAction::Kind::Menu:
    {
        const DialogMenuItem* item = FindMenuItem(action.control);
        if (item == nullptr || item->item.grayed)
        {
            std::fprintf(stderr, "dialog \"%s\": cannot choose menu item %d: the menu %s\n", m_caption.c_str(),
                         action.control, item == nullptr ? "has no such item" : "has it grayed");
            return false;
        }
        // Code 0 in kWmCommand marks a menu choice, as in Windows. The focus stays where it was.
        Command(action.control, 0);
        break;
    }
    }
    // Messages posted during the action are handled before the next one is played. If the action
    // ended the dialog, the pump just empties the queue and reports success.
    return PumpMessages();
}

void Dialog::PressEnter()
{
    if (m_ended)
        return;
    // Without a default button Enter means kIdOk, even if no control has that id: the lookup below
    // then gives null and the command is sent all the same. Of several default buttons the first
    // in template order answers.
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
    // Sent directly rather than through ClickButton, so m_focus stays on the control the user was
    // in.
    Command(id, kBnClicked);
    PumpMessages();
}

// Sends Cancel whether or not a Cancel button exists or is enabled, and without a kWmClose for the
// procedure to answer first.
void Dialog::PressEscape()
{
    if (m_ended)
        return;
    Command(kIdCancel, kBnClicked);
    PumpMessages();
}

} // namespace platform
