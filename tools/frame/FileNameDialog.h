// FILE_NAME_DIALOG: the tool library's own open and save file dialogs. The platform has no file
// browser, so the dialog takes the path typed into its edit box (control 1152), with OK and Cancel. An open
// dialog refuses a file that does not exist; a save dialog asks before replacing one.
#pragma once

#include "platform/dialog.h"

#include <string>

class FILE_NAME_DIALOG final : public platform::DialogHandler
{
public:
    static constexpr int kPath = 1152;

    /// title: the caption; must_exist: an open dialog; ask_overwrite: a save dialog asking before replacing.
    FILE_NAME_DIALOG(std::string title, std::string initial, bool must_exist, bool ask_overwrite);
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
};
