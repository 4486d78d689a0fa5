/*
 * Runs the modal About dialog. Run hands the shared template and this object to the platform, and
 * OnInitDialog fills the report list from the rows the box gathers at that moment. Adding the rows
 * also measures the columns in characters, so Column_Widths holds only zeros until the dialog has
 * been initialised.
 */
#include "frame/VersionBoxDialog.h"

#include <algorithm>
#include <cstring>
#include <string>

VERSION_BOX_DIALOG::VERSION_BOX_DIALOG(VERSION_BOX* box) : m_Box(box) {}

const platform::DialogTemplate& VERSION_BOX_DIALOG::Template()
{
    static const platform::DialogTemplate dialog_template = {
        "About Zephrane 3D",
        300,
        200,
        "MS Sans Serif",
        8,
        {
            {kPicture, platform::ControlKind::Static, ""},
            {kText, platform::ControlKind::Static, "Zephrane 3D Tools - modules in use"},
            // A report: the column titles between tabs, as are each row's cells.
            {kList, platform::ControlKind::ListBox, "Module\tVersion\tPath"},
            {platform::kIdOk, platform::ControlKind::DefPushButton, "OK"},
        },
    };
    return dialog_template;
}

intptr_t VERSION_BOX_DIALOG::Run()
{
    return platform::DialogBox(Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
}

bool VERSION_BOX_DIALOG::OnInitDialog(platform::Dialog& dialog)
{
    std::vector<VERSION_ROW> rows;
    if (m_Box != nullptr)
        m_Box->Get_Rows(&rows);
    // The titles set the least widths, so a list without rows still gets 6, 7 and 4 characters.
    // This also discards what an earlier run measured.
    for (int column = 0; column < 3; ++column)
        m_Widths[column] = static_cast<int>(std::strlen(kColumns[column]));
    for (const VERSION_ROW& row : rows)
    {
        dialog.ListAdd(kList, row.Module + "\t" + row.Version + "\t" + row.Path);
        // Each column as wide as the wider of its contents and its title.
        m_Widths[0] = std::max(m_Widths[0], static_cast<int>(row.Module.size()));
        m_Widths[1] = std::max(m_Widths[1], static_cast<int>(row.Version.size()));
        m_Widths[2] = std::max(m_Widths[2], static_cast<int>(row.Path.size()));
    }
    return true;
}
