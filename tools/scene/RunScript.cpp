#include "scene/RunScript.h"

#include "frame/ClassLabel.h"
#include "frame/FilePaths.h"
#include "frame/PathSettingsPage.h"
#include "frame/ProgressLog.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "scene/ScriptHost.h"

#include <fstream>
#include <new>
#include <string>

namespace
{
// Script files larger than this are refused: a scene script is a few pages.
constexpr std::streamoff kLargest_Script = std::streamoff(16) << 20;

const PATH_SETTINGS_PAGE::LAYOUT kPage_Layout = {
    RUN_SCRIPT::kTemplate_Id, "External Script Path",           RUN_SCRIPT::kPath_Edit,
    RUN_SCRIPT::kBrowse,      PATH_SETTINGS_PAGE::BROWSE::Path, zpx_tools_field::Frame_File_Path,
};
} // namespace

ZPX_FIELD_INFO RUN_SCRIPT::Fields[1] = {
    {ZPX_FIELD_OFFSET(RUN_SCRIPT, m_Path), zpx_tools_field::Frame_File_Path, "path", nullptr},
};

ZPX_LABEL_CLASS(RUN_SCRIPT, zpx_tools_id::RSCR, zpx_tools_id::SCEP, Fields, "Run Script");

RUN_SCRIPT::RUN_SCRIPT()
{
    Reset_Fields();
}

RUN_SCRIPT::~RUN_SCRIPT()
{
    delete m_Page;
}

void RUN_SCRIPT::Report(const std::string& line)
{
    zpx_tools::Tool_Log("%s", line.c_str());
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << line << "\r\n" << std::flush;
}

ZPX_SCENE* RUN_SCRIPT::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    if (scene == nullptr)
    {
        m_Stop_Code = ZPX_ERROR_FAILED;
        return nullptr;
    }
    if (m_Path == nullptr || m_Path[0] == 0)
        return scene;
    const std::string path = m_Path;
    PROGRESS_LOG* log = Get_Log();
    if (log != nullptr)
        log->Printf("%s", m_Path);

    zpx_script::ZPX_SCRIPT_HOST host;
    const char* extension = zpx_tools::Get_File_Extension(m_Path);
    if (host.Initialize_Scripted_Frame(extension) != zpx_script::kOk)
    {
        Report("Run Script: \"" + path + "\" is not run: no script engine here runs \"" + extension +
               "\" files (JScript .js files run)");
        return scene;
    }

    // The file: a data path inside the data folder.
    std::string real;
    if (!platform::IsSafeDataPath(path))
    {
        Report("Run Script: the script path \"" + path + "\" leads out of the data folder; it is not run");
        m_Stop_Code = ZPX_ERROR_FILE;
        return nullptr;
    }
    if (!platform::ResolveDataPath(path, real))
    {
        Report("Run Script: no script file \"" + path + "\"");
        m_Stop_Code = ZPX_ERROR_NOT_FOUND;
        return nullptr;
    }
    std::ifstream file(real, std::ios::binary | std::ios::ate);
    std::streamoff size = file ? std::streamoff(file.tellg()) : std::streamoff(-1);
    std::string bytes;
    if (size >= 0 && size <= kLargest_Script)
    {
        bytes.resize(size_t(size));
        file.seekg(0);
        if (!file.read(bytes.data(), size))
            size = -1;
    }
    if (size < 0 || size > kLargest_Script)
    {
        Report("Run Script: the script file \"" + path + "\" cannot be read" +
               (size > kLargest_Script ? " (larger than 16 MB)" : ""));
        m_Stop_Code = ZPX_ERROR_FILE;
        return nullptr;
    }

    zpx_script::ZPX_SCRIPT_OBJECT item(scene);
    host.Set_Named_Item(&item);
    zpx_script::SCRIPT_ERROR error;
    int32_t result = host.Run_Script(zpx_script::Script_Text_To_Utf8(bytes), m_Path, &error,
                                     [log] { return log == nullptr || log->Get_Broken() == 0; });
    host.Close();
    switch (result)
    {
    case zpx_script::kOk:
        return scene;
    case zpx_script::kScript_Error:
        Report(path + "(" + std::to_string(error.Line) + "): " + error.Message);
        Report("Run Script: the script stopped with an error; the job stops");
        m_Stop_Code = ZPX_TOOLS_SCRIPT_FAILED;
        return nullptr;
    case zpx_script::kCancelled:
        Report("Run Script: \"" + path + "\" was cancelled");
        m_Stop_Code = ZPX_ERROR_CANCELLED;
        return nullptr;
    default:
        Report("Run Script: \"" + path + "\" could not be run: " + error.Message);
        m_Stop_Code = ZPX_ERROR_FAILED;
        return nullptr;
    }
}

int RUN_SCRIPT::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "RUN_SCRIPT::Create_Dialog", this, kPage_Layout);
}

int RUN_SCRIPT::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}
