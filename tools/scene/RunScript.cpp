#include "scene/RunScript.h"

#include "frame/ClassLabel.h"
#include "frame/FilePaths.h"
#include "frame/PathSettingsPage.h"
#include "frame/ProgressLog.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/readfile.h"
#include "scene/ScriptHost.h"
#include "scene/ScriptSandbox.h"

#include <new>
#include <string>

namespace
{
// A script the engine's child process could not hold is refused before it is read, with a line saying so:
// the child may grow its address space only by this much (ScriptSandbox.h), and a larger text would end it out
// of memory halfway, with no word of why.
const size_t kLargest_Script = zpx_script::SANDBOX_LIMITS{}.Address_Space_Growth / 2;

const PATH_SETTINGS_PAGE::LAYOUT kScript_Page_Layout = {
    RUN_SCRIPT::kTemplate_Id, "External Script Path",           RUN_SCRIPT::kPath_Edit,
    RUN_SCRIPT::kBrowse,      PATH_SETTINGS_PAGE::BROWSE::Path, zpx_tools_field::Frame_File_Path,
};
} // namespace

// No limit by default: a long script runs as long as it needs, and Cancel stops it wherever it is. A user may set
// a limit for unattended runs: a script is code read from a file, and one that never ends would hold a job that
// has no window to cancel it for ever, its scene never saved (the standard bound on the processor time of code
// run from outside).
constexpr int32_t kDefault_Cpu_Seconds = 0;

ZPX_FIELD_INFO RUN_SCRIPT::Fields[2] = {
    {ZPX_FIELD_OFFSET(RUN_SCRIPT, m_Path), zpx_tools_field::Frame_File_Path, "path", nullptr},
    {ZPX_FIELD_OFFSET(RUN_SCRIPT, m_Cpu_Seconds), zpx_tools_field::Script_Cpu_Seconds, "cpu seconds",
     &kDefault_Cpu_Seconds},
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

    // The host first, then the file, then the engine its extension names.
    zpx_script::ZPX_SCRIPT_HOST host;

    // The file the user named (absolute, relative to the working folder, through links, any letter case). A
    // script file that is missing or unreadable is skipped and the scene passes on, as a script that fails
    // does; a log line names it, since a script skipped without a word looks like one that ran (a misspelled
    // path would go unseen).
    std::string real;
    if (!zpx_tools::Resolve_Tool_File(path, real, true))
    {
        Report("Run Script: no script file \"" + path + "\"; it is not run");
        Note_Logged_Failure(ZPX_ERROR_NOT_FOUND);
        return scene;
    }
    // A regular file only, its kind and size checked before it is read (a FIFO is never waited on).
    std::string bytes;
    if (const platform::ReadFileResult read = platform::ReadRegularFile(real, kLargest_Script, bytes);
        read != platform::ReadFileResult::Ok)
    {
        Report("Run Script: the script file \"" + path + "\" cannot be read: it " +
               platform::DescribeReadFileResult(read, kLargest_Script) + "; it is not run");
        Note_Logged_Failure(ZPX_ERROR_FILE);
        return scene;
    }

    const char* extension = zpx_tools::Get_File_Extension(m_Path);
    if (host.Initialize_Scripted_Frame(extension) != zpx_script::kOk)
    {
        // Said in the job's log too: the engine's own line goes to the debugger output alone, and the job
        // would end "done" with the script never run, a failure passed off as success.
        Report("Run Script: \"" + path + "\" is not run: no script engine here runs \"" + extension +
               "\" files (JScript .js and VBScript .vbs files run)");
        Note_Logged_Failure(ZPX_NOT_HANDLED);
        return scene;
    }

    zpx_script::ZPX_SCRIPT_OBJECT item(scene);
    host.Set_Named_Item(&item);
    zpx_script::SANDBOX_LIMITS limits;
    limits.Cpu_Seconds = m_Cpu_Seconds > 0 ? uint32_t(m_Cpu_Seconds) : 0;
    host.Set_Sandbox_Limits(limits);
    zpx_script::SCRIPT_ERROR error;
    int32_t result = host.Run_Script(zpx_script::Script_Text_To_Utf8(bytes), m_Path, &error,
                                     [log] { return log == nullptr || log->Get_Broken() == 0; });
    host.Close();
    // A script that fails does not stop the job: the scene passes on to the next processor, and the failure is
    // noted for the job (a script that never ran or stopped halfway once ended the job as done). It passes on as it
    // came, though: the values a script sets are stored only once it has run to its end, since a script
    // stopped halfway would leave a scene that is neither what it was nor what the script makes of it
    // (corrupted data). The log gives the script's message and line.
    switch (result)
    {
    case zpx_script::kOk:
        return scene;
    case zpx_script::kScript_Error:
        Report(path + "(" + std::to_string(error.Line) + "): " + error.Message);
        Report("Run Script: the script stopped with an error; the scene passes on unchanged");
        Note_Logged_Failure(ZPX_ERROR_FAILED);
        return scene;
    case zpx_script::kCancelled:
        // Cancel in the progress window stops the whole job, wherever it is.
        Report("Run Script: \"" + path + "\" was cancelled");
        m_Stop_Code = ZPX_ERROR_CANCELLED;
        return nullptr;
    case zpx_script::kNot_Started:
        // No host to run the script in: the job stops, as when a host cannot be made.
        Report("Run Script: \"" + path + "\" could not be run: " + error.Message);
        m_Stop_Code = ZPX_ERROR_FAILED;
        return nullptr;
    default:
        Report("Run Script: \"" + path + "\" could not be run: " + error.Message + "; the scene passes on unchanged");
        Note_Logged_Failure(ZPX_ERROR_FAILED);
        return scene;
    }
}

int RUN_SCRIPT::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "RUN_SCRIPT::Create_Dialog", this, kScript_Page_Layout);
}

int RUN_SCRIPT::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}
