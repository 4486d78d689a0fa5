#include "frame/FileBrowser.h"

#include "platform/text.h"

#include <filesystem>
#include <system_error>

namespace zpx_tools
{
namespace
{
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
} // namespace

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
    if (name.is_relative() && !folder.empty())
        name = std::filesystem::path(folder) / name;
    chosen = name.lexically_normal().string();
    return true;
}

std::string Relative_To_Folder(const std::string& folder, const std::string& full)
{
    size_t length = folder.size();
    if (length == 0 || full.size() < length || !platform::EqualIgnoringCase(full.substr(0, length), folder))
        return full;
    if (Is_Separator(folder.back()))
        return full.substr(length);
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

void Browse_File_Relative(platform::Dialog& dialog, int edit_id)
{
    std::string folder = zpx_tools::Current_Folder();
    std::string chosen;
    if (!zpx_tools::Get_Open_File_Name(dialog.GetItemText(edit_id), folder, chosen))
        return;
    dialog.SetItemText(edit_id, zpx_tools::Relative_To_Folder(folder, chosen));
}
