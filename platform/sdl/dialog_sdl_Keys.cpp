// The dialog window's keyboard, as a dialog takes it: the focus is the dialog model's own (Dialog::GetFocus), so a
// focus the program sets is the one the keys act on, and the one drawn. Tab and Shift+Tab walk every control a
// user can reach (visible, enabled, not a label, a group box or a picture) in template order, the front dialog's
// first, then the pages shown in it, then a property sheet's own OK and Cancel; a group of radio buttons is one
// stop, entered at its checked button (the first one it has when none is checked). Enter clicks the focused push
// button (the sheet's own OK or Cancel too), else the default one; Space clicks the focused button, check box or
// radio button; Up and Down (Left and Right) change the selection of a closed drop-down or a list, with its
// selection-change notification, and on a radio button move to the previous or next one of its group (wrapping),
// checking it with its click notification as a click does. Alt+letter acts on the control whose text marks that
// letter with "&" (a button is clicked, a label gives the focus to the control after it); the letter is always
// drawn underlined (the system setting that shows them at all times, not only once Alt is pressed). Keys the
// dialog does not take (text in an edit box, an open drop-down list or menu) go to ImGui. ZPX_DIALOG_TRACE names
// a file that receives, for tests that drive the window with real X events, where each control and list item is
// drawn, each control's state (enabled, checked, an edit box's text) and every change of the focus.
#include "dialog_sdlParts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::detail
{
namespace
{
bool KeyFocusable(const ControlTemplate& control)
{
    return control.visible && control.enabled && control.id != 0 && control.kind != ControlKind::Static &&
           control.kind != ControlKind::GroupBox && control.kind != ControlKind::Picture &&
           control.kind != ControlKind::RichText;
}

const ControlTemplate* KeyControl(Dialog& dialog, int id)
{
    for (int i = 0; i < dialog.GetControlCount(); ++i)
        if (dialog.GetControlAt(i)->id == id)
            return dialog.GetControlAt(i);
    return nullptr;
}

bool KeyIsPushButton(ControlKind kind)
{
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton;
}

int KeyIndex(Dialog& dialog, int id)
{
    for (int i = 0; i < dialog.GetControlCount(); ++i)
        if (dialog.GetControlAt(i)->id == id)
            return i;
    return -1;
}

// The radio group of the control at index: its first control's index, and the ids of the radio buttons of the
// group a user can reach, in template order. Templates mark groups with the control that starts one (the
// group flag): the group runs from the last control at or before index that starts one to the next control
// that starts one, the run a click on a radio button clears the others of (Dialog's click); a template that
// marks none makes every radio button of the dialog one group, as that click does.
int KeyRadioGroup(Dialog& dialog, int index, std::vector<int>* ids)
{
    int first = index;
    while (first > 0 && !dialog.GetControlAt(first)->group)
        --first;
    if (ids != nullptr)
        for (int i = first; i < dialog.GetControlCount(); ++i)
        {
            const ControlTemplate& control = *dialog.GetControlAt(i);
            if (i > first && control.group)
                break;
            if (control.kind == ControlKind::RadioButton && KeyFocusable(control))
                ids->push_back(control.id);
        }
    return first;
}

// Where the keyboard enters the radio group of the radio button at index: its checked button, else that one.
int KeyRadioEntry(Dialog& dialog, int index)
{
    std::vector<int> group;
    KeyRadioGroup(dialog, index, &group);
    for (int id : group)
        if (dialog.IsButtonChecked(id) != kUnchecked)
            return id;
    return dialog.GetControlAt(index)->id;
}

// The letter a text marks with "&" (lower case), 0 when none ("&&" is a drawn "&").
char KeyMnemonic(const std::string& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '&')
        {
            if (text[i + 1] == '&')
            {
                ++i;
                continue;
            }
            return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
        }
    return 0;
}
// Whether a menu item's shortcut ("Ctrl+S", "Del", "F3": the text after the tab of its text) is the key pressed with
// those modifiers.
bool KeyShortcutIs(const std::string& shortcut, SDL_Keycode sym, bool ctrl, bool shift, bool alt)
{
    bool wantCtrl = false, wantShift = false, wantAlt = false;
    std::string key;
    for (size_t at = 0;;)
    {
        const size_t plus = shortcut.find('+', at);
        std::string part = shortcut.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        for (char& c : part)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (plus == std::string::npos || plus + 1 == shortcut.size())
        {
            key = plus == std::string::npos ? part : "+";
            break;
        }
        wantCtrl = wantCtrl || part == "ctrl";
        wantShift = wantShift || part == "shift";
        wantAlt = wantAlt || part == "alt";
        at = plus + 1;
    }
    SDL_Keycode wanted = SDLK_UNKNOWN;
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
        wanted = static_cast<SDL_Keycode>(key[0]);
    else if (key == "del" || key == "delete")
        wanted = SDLK_DELETE;
    else if (key == "ins" || key == "insert")
        wanted = SDLK_INSERT;
    else if (key.size() >= 2 && key[0] == 'f' && std::isdigit(static_cast<unsigned char>(key[1])))
    {
        const int number = std::atoi(key.c_str() + 1);
        if (number >= 1 && number <= 12)
            wanted = SDLK_F1 + (number - 1);
    }
    return wanted != SDLK_UNKNOWN && sym == wanted && ctrl == wantCtrl && shift == wantShift && alt == wantAlt;
}
} // namespace

Dialog* DialogWindow::FocusDialog()
{
    const std::vector<Dialog*> shown = Shown();
    if (m_focusDialog == nullptr || std::find(shown.begin(), shown.end(), m_focusDialog) == shown.end() ||
        m_focusDialog->GetSerial() != m_focusSerial)
    {
        m_focusDialog = &m_session.Front();
        m_focusSerial = m_focusDialog->GetSerial();
    }
    return m_focusDialog;
}

std::vector<DialogWindow::TabStop> DialogWindow::TabStops()
{
    std::vector<TabStop> stops;
    for (Dialog* dialog : Shown())
    {
        std::vector<int> groupsTaken;
        for (int i = 0; i < dialog->GetControlCount(); ++i)
        {
            const ControlTemplate& control = *dialog->GetControlAt(i);
            if (!KeyFocusable(control))
                continue;
            if (control.kind != ControlKind::RadioButton)
            {
                stops.push_back({dialog, control.id, -1});
                continue;
            }
            // A radio group is one stop, at its checked button (else its first).
            const int first = KeyRadioGroup(*dialog, i, nullptr);
            if (std::find(groupsTaken.begin(), groupsTaken.end(), first) != groupsTaken.end())
                continue;
            groupsTaken.push_back(first);
            stops.push_back({dialog, KeyRadioEntry(*dialog, i), first});
        }
    }
    // A property sheet's own buttons come after its page's controls.
    if (m_session.PageCount() > 0)
    {
        stops.push_back({nullptr, kSheetOk, -1});
        stops.push_back({nullptr, kSheetCancel, -1});
    }
    return stops;
}

void DialogWindow::SetLayerFocus(Dialog& dialog, int id, bool fromKeyboard)
{
    auto seen = m_seenFocus.find(dialog.GetSerial());
    const bool changed = m_sheetFocus != 0 || m_focusDialog != &dialog || m_focusSerial != dialog.GetSerial() ||
                         seen == m_seenFocus.end() || seen->second.id != id;
    dialog.SetFocus(id);
    m_focusDialog = &dialog;
    m_focusSerial = dialog.GetSerial();
    m_sheetFocus = 0;
    m_seenFocus[dialog.GetSerial()] = {id, dialog.GetFocusSetCount()};
    if (fromKeyboard)
        ArmFocus(dialog, id);
    if (changed)
        Trace("focus\t" + m_session.Caption() + "\t" + std::to_string(id));
}

void DialogWindow::ArmFocus(Dialog& dialog, int id)
{
    const ControlTemplate* control = KeyControl(dialog, id);
    // An edit box given the focus takes the keys typed; one the focus left stops taking them.
    m_activateEdit = control != nullptr && control->kind == ControlKind::Edit ? &dialog : nullptr;
    m_clearActive = m_activateEdit == nullptr;
}

void DialogWindow::SetSheetFocus(int button)
{
    // The page keeps its own focus (the control the keyboard comes back to); the sheet's button has the keys.
    const bool changed = m_sheetFocus != button;
    m_sheetFocus = button;
    m_activateEdit = nullptr;
    m_clearActive = true;
    if (changed)
        Trace("focus\t" + m_session.Caption() + "\t" + std::to_string(button));
}

void DialogWindow::FollowModelFocus()
{
    // A focus the program set since the last frame is followed also when it is the control that had it: a
    // refused value gives the focus back to its edit box while the user is on another dialog's OK button.
    std::map<uint64_t, SeenFocus> seen;
    for (Dialog* dialog : Shown())
    {
        const int focus = dialog->GetFocus();
        auto before = m_seenFocus.find(dialog->GetSerial());
        if (before != m_seenFocus.end() &&
            (before->second.id != focus || before->second.sets != dialog->GetFocusSetCount()))
            SetLayerFocus(*dialog, focus, true); // counts one more focus change: taken below
        else if (before == m_seenFocus.end() && dialog == &m_session.Front() && m_frame == 0)
        {
            // The window's dialog as it opens: its first focus takes the keys as a focus given from the keyboard
            // does, so the text typed into an edit box that has the focus when its dialog opens goes into that
            // box (and Enter does not press the default button over a box that lost what was typed). A sheet's
            // page brought to the front later leaves the keyboard where the user had it.
            Trace("focus\t" + m_session.Caption() + "\t" + std::to_string(focus));
            ArmFocus(*dialog, focus);
        }
        seen[dialog->GetSerial()] = {focus, dialog->GetFocusSetCount()};
    }
    m_seenFocus = std::move(seen);
}

bool DialogWindow::ModelFocusPending()
{
    // A focus the program set that no frame has followed yet (FollowModelFocus's test).
    for (Dialog* dialog : Shown())
    {
        auto before = m_seenFocus.find(dialog->GetSerial());
        if (before != m_seenFocus.end() &&
            (before->second.id != dialog->GetFocus() || before->second.sets != dialog->GetFocusSetCount()))
            return true;
    }
    return false;
}

bool DialogWindow::DialogKey(const SDL_KeyboardEvent& key)
{
    // The arrows of an open drop-down list stop at its first and last items, as a list's do (ImGui's go round).
    if (m_listOpen && m_listKeyItem.first >= 0 &&
        ((key.keysym.sym == SDLK_UP && m_listKeyItem.first == 0) ||
         (key.keysym.sym == SDLK_DOWN && m_listKeyItem.first == m_listKeyItem.second - 1)))
        return true;
    // Escape closes the open menus, or else (no drop-down list open: ImGui's Escape closes that) is the dialog's
    // Escape. Taken here from the key's press: ImGui 1.86 keeps only whether a key is down when its frame starts, so a
    // press and its release that reach one frame together (a loaded machine) were no Escape at all.
    if (key.keysym.sym == SDLK_ESCAPE && m_menuOpen)
    {
        m_closeMenus = true;
        return true;
    }
    if (key.keysym.sym == SDLK_ESCAPE && !m_listOpen)
    {
        DialogAction escape = DialogAction::Inspect(nullptr);
        escape.index = 1;
        Queue(escape);
        return true;
    }
    if (m_listOpen || m_menuOpen)
        return false;
    const SDL_Keycode sym = key.keysym.sym;
    const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0 || m_shift;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0 || m_alt;
    const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0 || m_ctrl;
    // The shortcut keys of the menu bar's items that can be chosen ("Ctrl+S" after the tab of "&Save\tCtrl+S"): the
    // item is chosen, as from its menu. A greyed item's key does nothing.
    if (Dialog& front = m_session.Front(); front.HasMenu() && m_session.PageCount() == 0)
        for (const DialogMenuItem& item : front.GetMenu())
        {
            const size_t tab = item.item.text.find('\t');
            if (item.item.id != 0 && !item.item.grayed && tab != std::string::npos &&
                KeyShortcutIs(item.item.text.substr(tab + 1), sym, ctrl, shift, alt))
            {
                Queue(DialogAction::Menu(item.item.id), &front);
                return true;
            }
        }
    Dialog& dialog = *FocusDialog();
    if (m_session.PageCount() == 0)
        m_sheetFocus = 0;
    const int sheetButton = m_sheetFocus;
    const int id = dialog.GetFocus();
    const int index = KeyIndex(dialog, id);
    const ControlTemplate* control = sheetButton != 0 || index < 0 ? nullptr : dialog.GetControlAt(index);
    const bool reachable = control != nullptr && control->visible && control->enabled;
    if (sym == SDLK_TAB && !alt)
    {
        const std::vector<TabStop> stops = TabStops();
        if (stops.empty())
            return true;
        // Where the focus stands: the sheet's button, the group of the focused radio button, or the control.
        const int group =
            reachable && control->kind == ControlKind::RadioButton ? KeyRadioGroup(dialog, index, nullptr) : -1;
        auto at = std::find_if(stops.begin(), stops.end(),
                               [&](const TabStop& stop)
                               {
                                   if (sheetButton != 0)
                                       return stop.dialog == nullptr && stop.id == sheetButton;
                                   return stop.dialog == &dialog && (group >= 0 ? stop.group == group : stop.id == id);
                               });
        const int count = static_cast<int>(stops.size());
        int next = at == stops.end() ? (shift ? 0 : -1) : static_cast<int>(at - stops.begin());
        next = ((next + (shift ? -1 : 1)) % count + count) % count;
        const TabStop& stop = stops[static_cast<size_t>(next)];
        if (stop.dialog == nullptr)
            SetSheetFocus(stop.id);
        else
            SetLayerFocus(*stop.dialog, stop.id, true);
        return true;
    }
    if (sheetButton != 0 && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER || (sym == SDLK_SPACE && !alt)))
    {
        // The sheet's own OK or Cancel, as a click on it.
        Queue(DialogAction::Click(sheetButton));
        return true;
    }
    if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)
    {
        if (reachable && KeyIsPushButton(control->kind))
            Queue(DialogAction::Click(id), &dialog);
        else
        {
            DialogAction enter = DialogAction::Inspect(nullptr);
            enter.index = 0;
            Queue(enter);
        }
        return true;
    }
    // F4, Alt+Down and Alt+Up open a drop-down list that has the focus (its arrows then start from its selected item).
    if ((sym == SDLK_F4 || (alt && (sym == SDLK_DOWN || sym == SDLK_UP))) && reachable &&
        control->kind == ControlKind::ComboBox)
    {
        m_openList = {&dialog, id};
        return true;
    }
    if (sym == SDLK_SPACE && reachable && control->kind != ControlKind::Edit && !alt)
    {
        if (control->kind != ControlKind::ComboBox && control->kind != ControlKind::ListBox)
            Queue(DialogAction::Click(id), &dialog);
        return true;
    }
    if ((sym == SDLK_UP || sym == SDLK_DOWN || sym == SDLK_LEFT || sym == SDLK_RIGHT) && reachable &&
        control->kind == ControlKind::RadioButton)
    {
        // The previous or next radio button of the group (wrapping) takes the focus and is checked, with its click
        // notification, as a click on it does.
        std::vector<int> group;
        KeyRadioGroup(dialog, index, &group);
        auto at = std::find(group.begin(), group.end(), id);
        if (at == group.end() || group.size() < 2)
            return true;
        const int count = static_cast<int>(group.size());
        const int step = sym == SDLK_UP || sym == SDLK_LEFT ? -1 : 1;
        const int reached = group[static_cast<size_t>(((at - group.begin()) + step + count) % count)];
        SetLayerFocus(dialog, reached, true);
        Queue(DialogAction::Click(reached), &dialog);
        return true;
    }
    if ((sym == SDLK_UP || sym == SDLK_DOWN || sym == SDLK_LEFT || sym == SDLK_RIGHT) && reachable &&
        (control->kind == ControlKind::ComboBox || control->kind == ControlKind::ListBox))
    {
        const int count = dialog.ListCount(id);
        const int step = sym == SDLK_UP || sym == SDLK_LEFT ? -1 : 1;
        const int selected = dialog.ListGetSelection(id);
        const int next = selected < 0 ? 0 : std::clamp(selected + step, 0, std::max(count - 1, 0));
        if (count > 0 && next != selected)
        {
            if (control->kind == ControlKind::ListBox && control->multiple)
                Queue(DialogAction::SelectMany(id, {next}), &dialog);
            else
                Queue(DialogAction::Select(id, next), &dialog);
            m_anchors[{&dialog, id}] = next;
        }
        return true;
    }
    if (alt && ((sym >= SDLK_a && sym <= SDLK_z) || (sym >= SDLK_0 && sym <= SDLK_9)))
    {
        const char letter = static_cast<char>(sym);
        for (Dialog* shown : Shown())
            for (int i = 0; i < shown->GetControlCount(); ++i)
            {
                const ControlTemplate& marked = *shown->GetControlAt(i);
                if (!marked.visible || !marked.enabled || KeyMnemonic(marked.text) != letter)
                    continue;
                if (marked.kind == ControlKind::Static || marked.kind == ControlKind::GroupBox)
                {
                    // A label's letter gives the focus to the control after it, as Tab would (a radio group at
                    // its checked button).
                    for (int j = i + 1; j < shown->GetControlCount(); ++j)
                        if (const ControlTemplate& next = *shown->GetControlAt(j); KeyFocusable(next))
                        {
                            SetLayerFocus(*shown,
                                          next.kind == ControlKind::RadioButton ? KeyRadioEntry(*shown, j) : next.id,
                                          true);
                            return true;
                        }
                    continue;
                }
                if (!KeyFocusable(marked))
                    continue;
                SetLayerFocus(*shown, marked.id, true);
                if (KeyIsPushButton(marked.kind) || marked.kind == ControlKind::CheckBox ||
                    marked.kind == ControlKind::RadioButton)
                    Queue(DialogAction::Click(marked.id), shown);
                return true;
            }
        // No control has the letter: the menu bar's title that marks it ("&File") opens its menu.
        if (Dialog& front = m_session.Front(); front.HasMenu() && m_session.PageCount() == 0)
        {
            std::vector<std::string> titles;
            for (const DialogMenuItem& item : front.GetMenu())
                if (std::find(titles.begin(), titles.end(), item.item.menu) == titles.end())
                    titles.push_back(item.item.menu);
            for (size_t t = 0; t < titles.size(); ++t)
                if (KeyMnemonic(titles[t]) == letter)
                {
                    m_openMenu = static_cast<int>(t);
                    return true;
                }
        }
        return false;
    }
    return false;
}

void DialogWindow::DrawMnemonic(const std::string& text, float x, float y)
{
    // The letter after the first single "&" underlined; the text starts at (x, y) in the window.
    std::string before;
    for (size_t i = 0; i + 1 < text.size(); ++i)
    {
        if (text[i] != '&')
        {
            before += text[i];
            continue;
        }
        if (text[i + 1] == '&')
        {
            before += '&';
            ++i;
            continue;
        }
        if (before.find('\n') != std::string::npos)
            return;
        const std::string letter(1, text[i + 1]);
        const ImVec2 origin = ImGui::GetWindowPos();
        const float x0 = origin.x + x + ImGui::CalcTextSize(before.c_str()).x;
        const float x1 = x0 + ImGui::CalcTextSize(letter.c_str()).x;
        const float lineY = origin.y + y + ImGui::GetFontSize();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(x0, lineY), ImVec2(x1, lineY), ImGui::GetColorU32(ImGuiCol_Text));
        return;
    }
}

void DialogWindow::DrawFocusFrame(Dialog& dialog, int id, const DialogControlBox& box)
{
    if (&dialog != m_focusDialog || m_focusSerial != dialog.GetSerial() || dialog.GetFocus() != id || m_sheetFocus != 0)
        return;
    const ControlTemplate* control = KeyControl(dialog, id);
    if (control == nullptr || !KeyFocusable(*control))
        return;
    ImGui::GetWindowDrawList()->AddRect(ImVec2(box.x0 - 2, box.y0 - 2), ImVec2(box.x1 + 2, box.y1 + 2),
                                        IM_COL32(20, 20, 20, 255), 0.0f, 0, 1.0f);
}

void DialogWindow::Trace(const std::string& line)
{
    const char* path = std::getenv("ZPX_DIALOG_TRACE");
    if (path == nullptr || *path == '\0')
        return;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (FILE* file = std::fopen(path, "a"))
    {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

void DialogWindow::TraceBoxes()
{
    const char* path = std::getenv("ZPX_DIALOG_TRACE");
    if (path == nullptr || *path == '\0')
        return;
    // Window coordinates of each control and list item, written again only when something moved.
    std::string lines;
    char buffer[160];
    const std::string caption = m_session.Caption();
    for (const auto& [id, box] : m_boxes)
    {
        std::snprintf(buffer, sizeof buffer, "\t%d\t%d\t%d\t%d\t%d\n", id, static_cast<int>(box.x0),
                      static_cast<int>(box.y0), static_cast<int>(box.x1), static_cast<int>(box.y1));
        lines += "box\t" + caption + buffer;
    }
    for (const auto& [item, box] : m_itemBoxes)
    {
        std::snprintf(buffer, sizeof buffer, "\t%d\t%d\t%d\t%d\t%d\t%d\n", item.first, item.second,
                      static_cast<int>(box.x0), static_cast<int>(box.y0), static_cast<int>(box.x1),
                      static_cast<int>(box.y1));
        lines += "item\t" + caption + buffer;
    }
    // The menu bar's titles (by their order), the open submenus (by name) and the open menu's items (by
    // command), as "box" lines of the names "title:N", "submenu:NAME" and "command:ID".
    auto menuLine = [&](const std::string& name, const DialogControlBox& box)
    {
        std::snprintf(buffer, sizeof buffer, "\t%d\t%d\t%d\t%d\n", static_cast<int>(box.x0), static_cast<int>(box.y0),
                      static_cast<int>(box.x1), static_cast<int>(box.y1));
        lines += "box\t" + caption + "\t" + name + buffer;
    };
    for (const auto& [index, box] : m_menuBoxes)
        menuLine("title:" + std::to_string(index), box);
    for (const auto& [name, box] : m_submenuBoxes)
        menuLine("submenu:" + name, box);
    for (const auto& [command, box] : m_menuItemBoxes)
        menuLine("command:" + std::to_string(command), box);
    // Each drop-down list's item count and the text of its selected item.
    for (const std::string& list : m_tracedLists)
        lines += "list\t" + caption + "\t" + list + "\n";
    // Each control's state: enabled (1 or 0), the check of a check box or radio button ("-" for the others),
    // the text of an edit box.
    for (const std::string& state : m_tracedStates)
        lines += "state\t" + caption + "\t" + state + "\n";
    if (lines == m_tracedBoxes)
        return;
    m_tracedBoxes = lines;
    Trace(lines + "frame\t" + caption);
}
} // namespace platform::detail
