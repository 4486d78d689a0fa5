// VERSION_BOX_DIALOG (CVersionBoxDialog): the modal About dialog 2005, "About Zephrane 3D". Its list
// (control 1042, columns "Module", "Version", "Path") gets one row per module of the box, then one per
// engine library of the kernel; each row is the three cells joined by tabs.
#pragma once

#include "frame/VersionBox.h"
#include "platform/dialog.h"

#include <vector>

class VERSION_BOX_DIALOG final : public platform::DialogHandler
{
public:
    static constexpr int kTemplate_Id = 2005;
    static constexpr int kPicture = 1045;
    static constexpr int kText = 1051;
    static constexpr int kList = 1042;

    explicit VERSION_BOX_DIALOG(VERSION_BOX* box);
    /// Runs the dialog modally; its end code (IDOK), or -1 when the run failed.
    intptr_t Run();
    static const platform::DialogTemplate& Template();
    /// The list's column titles and widths (in characters: the wider of the title and the widest cell).
    static constexpr const char* kColumns[3] = {"Module", "Version", "Path"};
    const int* Column_Widths() const { return m_Widths; }

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;

private:
    VERSION_BOX* m_Box; // not held
    int m_Widths[3] = {};
};
