/*
 * Runs two modal dialogs, one asking for a file name and one for a folder, and puts the answer
 * into an edit box of the calling page. Each dialog's handler lives on the stack of the function
 * that runs it and keeps the text that was typed, which is read after OK. File choices are made
 * full paths first and then shortened against the current folder; folder choices get a closing
 * backslash.
 */
#include "frame/FileBrowser.h"

#include "platform/text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zpx_tools
{
namespace
{
// m_Name is both the name first shown and, after OK, the name typed. Whether such a file exists is
// not checked.
class OPEN_FILE_DIALOG final : public platform::DialogHandler
{
public:
    explicit OPEN_FILE_DIALOG(std::string name) : m_Name(std::move(name)) {}
    const std::string& Name() const { return m_Name; }

protected:
    void DoDataExchange(platform::DataExchange& exchange) override { exchange.Text(kOpen_File_Name, m_Name); }

private:
    std::string m_Name;
};

bool Is_Separator(char c)
{
    return c == '/' || c == '\\';
}

// The folder browser: the folder typed or chosen, and the folders inside it; a double click on one of them
// goes into it ("..": up one).
class FOLDER_DIALOG final : public platform::DialogHandler
{
public:
    explicit FOLDER_DIALOG(std::string folder) : m_Folder(std::move(folder)) {}
    const std::string& Folder() const { return m_Folder; }

protected:
    bool OnInitDialog(platform::Dialog& dialog) override
    {
        // The base call comes first because it puts m_Folder into the box, and Fill reads the
        // folder from the box.
        DialogHandler::OnInitDialog(dialog);
        Fill(dialog);
        return true;
    }
    bool OnCommand(platform::Dialog& dialog, int id, int code) override
    {
        if (id == kFolder_List && code == platform::kLbnDblClk)
        {
            int index = dialog.ListGetSelection(kFolder_List);
            std::string name = dialog.ListGetText(kFolder_List, index);
            // While the dialog is open the box holds the current folder, not m_Folder. From
            // "/a/b", a double click on "c" gives "/a/b/c" and one on ".." gives "/a". Both steps
            // work on the text alone, so links are not resolved.
            std::filesystem::path folder(dialog.GetItemText(kFolder_Name));
            folder = name == ".." ? folder.parent_path() : folder / name;
            dialog.SetItemText(kFolder_Name, folder.lexically_normal().string());
            Fill(dialog);
            return true;
        }
        if (id == kFolder_Name && code == platform::kEnChange)
        {
            // This runs at each change of the text, so a half-typed path that names no folder
            // simply shows an empty list.
            Fill(dialog); // the folders of the folder typed
            return true;
        }
        // Other notices of the list, such as a single click, are taken here and change nothing.
        if (id == kFolder_List)
            return true;
        return DialogHandler::OnCommand(dialog, id, code);
    }
    void DoDataExchange(platform::DataExchange& exchange) override { exchange.Text(kFolder_Name, m_Folder); }

private:
    void Fill(platform::Dialog& dialog)
    {
        // Emptying the list first lets Fill run any number of times without doubling entries.
        dialog.ListReset(kFolder_List);
        std::error_code error;
        std::filesystem::path folder(dialog.GetItemText(kFolder_Name));
        // The root counts as its own parent path, so it needs the second test to get no "..". A
        // lone relative name such as "abc" has no parent path and gets none either.
        if (folder.has_parent_path() && folder != folder.root_path())
            dialog.ListAdd(kFolder_List, "..");
        std::vector<std::string> names;
        // The error_code forms keep a missing or unreadable folder from throwing. An error from
        // is_directory is overwritten by increment before the condition looks at it, so a failing
        // entry is skipped and the listing goes on.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->is_directory(error))
                names.push_back(it->path().filename().string());
        // Directory order is unspecified, hence the sort. It compares character codes, so "Zoo"
        // comes before "art"; ".." was added earlier and stays on top.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            dialog.ListAdd(kFolder_List, name);
    }

    std::string m_Folder;
};
} // namespace

const platform::DialogTemplate& Browse_Folder_Template()
{
    static const platform::DialogTemplate dialog_template = {
        "Browse for Folder",
        212,
        180,
        "MS Sans Serif",
        8,
        {
            {kFolder_Title, platform::ControlKind::Static, "", true, true, false, false, 7, 7, 198, 10},
            {kFolder_Name, platform::ControlKind::Edit, "", true, true, false, false, 7, 20, 198, 12},
            {kFolder_List, platform::ControlKind::ListBox, "", true, true, false, false, 7, 36, 198, 116},
            {platform::kIdOk, platform::ControlKind::DefPushButton, "OK", true, true, false, false, 101, 160, 50, 14},
            {platform::kIdCancel, platform::ControlKind::PushButton, "Cancel", true, true, false, false, 155, 160, 50,
             14},
        },
    };
    return dialog_template;
}

bool Browse_For_Folder(const std::string& title, const std::string& start, std::string& chosen)
{
    FOLDER_DIALOG handler(start.empty() ? Current_Folder() : start);
    // The template is a shared static, so the title goes into a copy. It is set by position: the
    // title line must remain the first control of the template.
    platform::DialogTemplate dialog_template = Browse_Folder_Template();
    dialog_template.controls[0].text = title;
    intptr_t answer =
        platform::DialogBox(dialog_template, platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(&handler));
    // On cancel, failure or an empty box, chosen keeps what the caller had in it.
    if (answer != platform::kIdOk || handler.Folder().empty())
        return false;
    chosen = handler.Folder();
    return true;
}

const platform::DialogTemplate& Open_File_Template()
{
    static const platform::DialogTemplate dialog_template = {
        "Open",
        280,
        164,
        "MS Sans Serif",
        8,
        {
            {1090, platform::ControlKind::Static, "File name:"},
            {kOpen_File_Name, platform::ControlKind::Edit, ""},
            {platform::kIdOk, platform::ControlKind::DefPushButton, "Open"},
            {platform::kIdCancel, platform::ControlKind::PushButton, "Cancel"},
        },
    };
    return dialog_template;
}

bool Get_Open_File_Name(const std::string& initial, const std::string& folder, std::string& chosen)
{
    OPEN_FILE_DIALOG handler(initial);
    intptr_t answer = platform::DialogBox(Open_File_Template(), platform::DialogHandler::Procedure,
                                          reinterpret_cast<intptr_t>(&handler));
    if (answer != platform::kIdOk || handler.Name().empty())
        return false;
    std::filesystem::path name(handler.Name());
    // With folder "/work", the name "tex/../a.png" becomes "/work/a.png". An absolute name ignores
    // folder, and with an empty folder a relative name stays relative.
    if (name.is_relative() && !folder.empty())
        name = std::filesystem::path(folder) / name;
    chosen = name.lexically_normal().string();
    return true;
}

std::string Relative_To_Folder(const std::string& folder, const std::string& full)
{
    size_t length = folder.size();
    // The test for an empty folder must come before folder.back() below, which is undefined on an
    // empty string.
    if (length == 0 || full.size() < length || !platform::EqualIgnoringCase(full.substr(0, length), folder))
        return full;
    if (Is_Separator(folder.back()))
        return full.substr(length);
    // The separator test keeps a mere common beginning from matching: with folder "/work",
    // "/work/a.png" gives "a.png", but "/workshop/a.png" comes back whole. So does "/work" itself,
    // which has nothing after the folder.
    if (full.size() > length && Is_Separator(full[length]))
        return full.substr(length + 1);
    return full;
}

std::string Current_Folder()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}
} // namespace zpx_tools

void Browse_Folder_Into(platform::Dialog& dialog, int edit_id)
{
    const std::string current = dialog.GetItemText(edit_id);
    // "<system>" appears only in the title; the browser is still given the empty text and so
    // starts in the current folder.
    const std::string title = "Current path : " + (current.empty() ? std::string("<system>") : current);
    std::string chosen;
    if (!zpx_tools::Browse_For_Folder(title, current, chosen) || chosen.empty())
        return;
    // A drive root such as "C:\" already ends in a backslash and gets no second one.
    if (chosen.back() != '\\')
        chosen += '\\';
    dialog.SetItemText(edit_id, chosen);
}

void Browse_File_Relative(platform::Dialog& dialog, int edit_id)
{
    // The same folder completes the name and shortens it again, so "a.png" returns to the box as
    // "a.png", while a file elsewhere keeps its full path.
    std::string folder = zpx_tools::Current_Folder();
    std::string chosen;
    if (!zpx_tools::Get_Open_File_Name(dialog.GetItemText(edit_id), folder, chosen))
        return;
    dialog.SetItemText(edit_id, zpx_tools::Relative_To_Folder(folder, chosen));
}
