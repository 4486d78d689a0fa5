/*
 * Asks for a file name in a modal dialog that serves both opening and saving, depending on two
 * flags. Run builds the template and waits; OnCommand judges the name on OK and keeps the dialog
 * open until a name passes or the user cancels. The file type picked in the list is not read back.
 */
#include "frame/FileNameDialog.h"

#include "frame/FilePaths.h"

#include <utility>

namespace
{
constexpr unsigned kFileName_Mb_Icon_Exclamation = 0x30;

const platform::DialogTemplate& Template()
{
    static const platform::DialogTemplate dialog_template = {
        "",
        260,
        60,
        "MS Sans Serif",
        8,
        {
            {FILE_NAME_DIALOG::kPath, platform::ControlKind::Edit, ""},
            {platform::kIdOk, platform::ControlKind::DefPushButton, "OK"},
            {platform::kIdCancel, platform::ControlKind::PushButton, "Cancel"},
        },
    };
    return dialog_template;
}
} // namespace

FILE_NAME_DIALOG::FILE_NAME_DIALOG(std::string title, std::string initial, bool must_exist, bool ask_overwrite,
                                   std::vector<FILTER> filters)
    : m_Title(std::move(title)), m_Path(std::move(initial)), m_Must_Exist(must_exist), m_Ask_Overwrite(ask_overwrite),
      m_Filters(std::move(filters))
{
}

bool FILE_NAME_DIALOG::Run(std::string& path)
{
    // The rows are added to a copy, since the static template is shared and would otherwise grow
    // with each run.
    platform::DialogTemplate dialog_template = Template();
    if (!m_Filters.empty())
    {
        // The "Files of type:" row under the name box, before OK and Cancel.
        dialog_template.height += 16;
        // Position 1 is just after the name box; the height goes from 60 to 76.
        dialog_template.controls.insert(dialog_template.controls.begin() + 1,
                                        {{kFilter_Label, platform::ControlKind::Static, "Files of type:"},
                                         {kFilter, platform::ControlKind::ComboBox, ""}});
    }
    if (platform::DialogBox(dialog_template, platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this)) !=
        platform::kIdOk)
        return false;
    path = m_Path;
    return true;
}

bool FILE_NAME_DIALOG::OnInitDialog(platform::Dialog& dialog)
{
    dialog.SetCaption(m_Title);
    dialog.SetItemText(kPath, m_Path);
    for (const FILTER& filter : m_Filters)
        dialog.ListAdd(kFilter, filter.Name);
    // Without filters the template has no list to select in.
    if (!m_Filters.empty())
        dialog.ListSetSelection(kFilter, 0);
    return true;
}

bool FILE_NAME_DIALOG::OnCommand(platform::Dialog& dialog, int id, int /*code*/)
{
    if (id == platform::kIdCancel)
    {
        dialog.EndDialog(platform::kIdCancel);
        return true;
    }
    if (id != platform::kIdOk)
        return false;
    std::string path = dialog.GetItemText(kPath);
    // An empty name is handled by doing nothing, so the dialog stays open.
    if (path.empty())
        return true;
    bool exists = zpx_tools::File_Exists(path.c_str());
    if (m_Must_Exist && !exists)
    {
        platform::MessageBox((path + "\nFile not found.\nPlease verify the correct file name was given.").c_str(),
                             m_Title.c_str(), platform::kMbOk | kFileName_Mb_Icon_Exclamation);
        return true;
    }
    // The question is asked only when the file exists. Any answer but Yes returns to the open
    // dialog, where another name can be typed.
    if (m_Ask_Overwrite && exists &&
        platform::MessageBox((path + " already exists.\nDo you want to replace it?").c_str(), m_Title.c_str(),
                             platform::kMbYesNo | kFileName_Mb_Icon_Exclamation) != platform::kIdYes)
        return true;
    // m_Path changes only for an accepted name, and before the dialog ends, because Run copies it
    // out afterwards.
    m_Path = path;
    dialog.EndDialog(platform::kIdOk);
    return true;
}
