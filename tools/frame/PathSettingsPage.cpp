/*
 * Builds a small dialog from a layout and ties its boxes to a processor's fields. The constructor
 * only fills in the template; Create makes the dialog with this object as its handler, and
 * Take_Values runs the exchange in the saving direction. Browsing works on the edit box, whose
 * text the exchange moves to the field.
 */
#include "frame/PathSettingsPage.h"

#include "frame/FileBrowser.h"
#include "frame/HeapStringExchange.h"
#include "platform/text.h"
#include "zpx/reference.h"

PATH_SETTINGS_PAGE::PATH_SETTINGS_PAGE(ZPXC_DYNAMIC* processor, const LAYOUT& layout)
    : m_Processor(processor), m_Layout(layout)
{
    using platform::ControlKind;
    m_Template = {"", 186, 94, "MS Sans Serif", 8, {}};
    m_Template.controls.push_back({-1, ControlKind::GroupBox, m_Layout.Group});
    m_Template.controls.push_back({m_Layout.Edit, ControlKind::Edit, ""});
    m_Template.controls.push_back({m_Layout.Browse_Button, ControlKind::PushButton, "Browse..."});
    if (m_Layout.Check != 0)
    {
        m_Template.controls.push_back({-1, ControlKind::GroupBox, ""});
        m_Template.controls.push_back({m_Layout.Check, ControlKind::CheckBox, m_Layout.Check_Text});
    }
}

bool PATH_SETTINGS_PAGE::Create()
{
    m_Dialog =
        platform::Dialog::Create(m_Template, platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

bool PATH_SETTINGS_PAGE::Take_Values()
{
    // Before a successful Create this returns false and leaves the fields alone.
    return m_Dialog != nullptr && UpdateData(*m_Dialog, true);
}

bool PATH_SETTINGS_PAGE::OnCommand(platform::Dialog& dialog, int id, int code)
{
    if (id != m_Layout.Browse_Button)
        return DialogHandler::OnCommand(dialog, id, code);
    std::string before = dialog.GetItemText(m_Layout.Edit);
    Browse_File_Relative(dialog, m_Layout.Edit);
    if (m_Layout.Browse == BROWSE::Prefix)
    {
        std::string after = dialog.GetItemText(m_Layout.Edit);
        // Only a changed text is shortened, so a typed path ending in a face suffix survives a
        // browse that changes nothing.
        if (after != before)
            dialog.SetItemText(m_Layout.Edit, zpx_tools::Face_Picture_Prefix(after));
    }
    return true;
}

void PATH_SETTINGS_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    if (m_Processor == nullptr)
        return;
    if (auto* path = static_cast<char**>(m_Processor->Get_Field_Value(m_Layout.Path_Field)))
        if (!DDX_Heap_String(exchange, m_Layout.Edit, path))
            return;
    if (m_Layout.Check == 0)
        return;
    if (auto* value = static_cast<int32_t*>(m_Processor->Get_Field_Value(m_Layout.Check_Field)))
    {
        int checked = *value != 0 ? 1 : 0;
        // Written only when saving, and only as 0 or 1: a field holding 5 loads as ticked and
        // saves as 1.
        if (exchange.Check(m_Layout.Check, checked) && exchange.IsSaving())
            *value = checked != 0 ? 1 : 0;
    }
}

namespace zpx_tools
{
std::string Face_Picture_Prefix(const std::string& path)
{
    static const char* const kFaces[] = {"DN", "BK", "UP", "FT", "RT", "LF"};
    // A shorter path cannot hold the suffix, and the unsigned subtraction below would wrap round.
    if (path.size() < 7)
        return path;
    std::string tail = path.substr(path.size() - 7); // "_xx.tga"
    // "env/sky_up.tga" has 14 characters, so its first 7, "env/sky", are returned.
    for (const char* face : kFaces)
        if (platform::EqualIgnoringCase(tail, std::string("_") + face + ".tga"))
            return path.substr(0, path.size() - 7);
    return path;
}
} // namespace zpx_tools
