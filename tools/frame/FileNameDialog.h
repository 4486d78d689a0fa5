// FILE_NAME_DIALOG: the tool library's own open and save file dialogs. The platform has no file
// browser, so the dialog takes the path typed into its edit box (control 1152), with OK and Cancel. An open
// dialog refuses a file that does not exist; a save dialog asks before replacing one.
#pragma once

#include "platform/dialog.h"

#include <string>
#include <vector>

class FILE_NAME_DIALOG final : public platform::DialogHandler
{
public:
    static constexpr int kPath = 1152;
    /// The "Files of type:" list and its label, shown when the dialog has filters.
    static constexpr int kFilter = 1136;
    static constexpr int kFilter_Label = 1089;

    /// One entry of the "Files of type:" list: its name and the pattern of the files it stands for.
    struct FILTER
    {
        std::string Name;
        std::string Pattern;
    };

    /// title: the caption; must_exist: an open dialog; ask_overwrite: a save dialog asking before replacing;
    /// filters: the "Files of type:" list, the first one selected (none: no list).
    FILE_NAME_DIALOG(std::string title, std::string initial, bool must_exist, bool ask_overwrite,
                     std::vector<FILTER> filters = {});
    /// Runs the dialog modally (the next queued dialog script plays the user). True with the path when the
    /// user chose one.
    bool Run(std::string& path);

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;

private:
    std::string m_Title;
    std::string m_Path;
    bool m_Must_Exist;
    bool m_Ask_Overwrite;
    std::vector<FILTER> m_Filters;
};
