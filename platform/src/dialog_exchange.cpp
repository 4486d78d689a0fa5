// Data exchange of the headless dialog model: control values to and from variables, with validation that
// refuses a bad value with a message box and the focus on its control.
#include "dialog_internal.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform
{
namespace
{
// Moves values between a dialog's controls and a handler's variables, one call per control, in the
// direction set by m_save: true reads and validates the control, false writes the variable into
// it. Calls share the id of the failed control, so after one refusal the later calls return at
// once and leave their variables alone. User mistakes pass through Fail, while an id the dialog
// lacks is logged by Usable. A range or length check belongs after the call that reads the same
// control, because it tests the value already stored. Numbers are trimmed and must then parse as a
// whole.
std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Writes value even when it returns false, so callers parse into a local and copy it only on
// success.
bool ParseDouble(const std::string& text, double& value)
{
    std::string trimmed = Trimmed(text);
    if (trimmed.empty())
        return false;
    // strtod reports a range error only through errno and never clears it, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(trimmed.c_str(), &end);
    // The end test refuses trailing text such as "1.5x". strtod also accepts the words "inf" and
    // "nan", which isfinite turns away.
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(value);
}

// %g drops trailing zeros, so 2.5 with 6 digits gives "2.5" and not "2.50000".
std::string FormatDouble(double value, int digits)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}
} // namespace

bool dialog_internal::ParseLong(const std::string& text, long long& value)
{
    std::string trimmed = Trimmed(text);
    if (trimmed.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 10 is fixed, so "010" is ten and "0x10" is refused at the x.
    value = std::strtoll(trimmed.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

using dialog_internal::ParseLong;

// Returns false so that a caller can report and leave in one statement. Storing the id is what
// makes the exchange count as failed for the calls that follow and for DialogHandler::UpdateData.
bool DataExchange::Fail(int id, const std::string& message)
{
    MessageBox(message.c_str(), m_dialog.GetCaption().c_str(), kMbOk);
    m_dialog.SetFocus(id);
    m_failedControl = id;
    return false;
}

// Gate for the calls that touch a control, in both directions. A missing control gets no message
// box, since the user cannot mend it, but it still fails the exchange.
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
    // The text is parsed as long long so that the range can be tested before narrowing:
    // "3000000000" parses, exceeds the int maximum of 2147483647 and is refused, leaving value as
    // it was.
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
    // Zero passes. The sign is tested here because the cast below would turn -1 into the largest
    // unsigned number.
    if (!ParseLong(m_dialog.GetItemText(id), number) || number < 0 || number > std::numeric_limits<unsigned>::max())
        return Fail(id, "Please enter a positive integer.");
    value = static_cast<unsigned>(number);
    return true;
}

bool DataExchange::Text(int id, float& value)
{
    if (!Usable(id))
        return false;
    // digits10 is 6 for float. Widened to double, 0.1f is about 0.100000001, and six digits bring
    // it back to "0.1".
    if (!m_save)
        return m_dialog.SetItemText(id, FormatDouble(value, std::numeric_limits<float>::digits10));
    double number = 0;
    // The range is tested as a double, before narrowing: "1e39" is a finite double but above the
    // float maximum of about 3.4e38.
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
    // An int copy lets the other overload do the transfer. When saving, the copy is overwritten
    // with the button's state; when loading, it comes back unchanged.
    int state = value ? kChecked : kUnchecked;
    if (!Check(id, state))
        return false;
    // Any state other than unchecked counts as true.
    value = state != kUnchecked;
    return true;
}

// The value is a position among the group's radio buttons, not a control id. Other kinds of
// control inside the group are skipped and do not count.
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
        // The i > first test keeps the first button's own group flag from ending the group before
        // it starts.
        if (i > first && controls[i].group)
            break;
        if (controls[i].kind == ControlKind::RadioButton)
            group.push_back(controls[i].id);
    }
    if (m_save)
    {
        // Stays -1 when no button is checked. If several are, the last one wins.
        value = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (m_dialog.IsButtonChecked(group[i]) != kUnchecked)
                value = static_cast<int>(i);
    }
    else
    {
        // Every button is set, so an old mark is cleared. A value of -1 matches no position and
        // leaves the whole group unchecked.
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
        // No selection is not a failure: the variable becomes empty.
        value = selection >= 0 ? m_dialog.ListGetText(id, selection) : std::string();
    }
    else
    {
        m_dialog.ListSetSelection(id, m_dialog.ListFindExact(id, value));
    }
    return true;
}

// Checks only when saving, and both limits are allowed. Text has stored the number by then, so a
// refusal here leaves the out-of-range value in the variable.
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
    // The limit itself is allowed: with a maximum of 8, a size of 8 passes and 9 is refused.
    if (!m_save || value.size() <= maximum)
        return true;
    char message[96];
    std::snprintf(message, sizeof message, "Enter no more than %zu characters.", maximum);
    return Fail(id, message);
}

} // namespace platform
