// RUN_SCRIPT ('RSCR', "Run Script"): runs a script file once against the scene that passes through a job.
//
// The script sees one object, "scene", whose properties are the scene's registered fields (ScriptHost.h).
// Fields: '@pth' "path" (string, no default), the script file as the user names it (absolute, relative to the
// working folder, through links, either separator, any letter case); "cpu seconds" (int, 0), the processor
// time the script may use (0 or less: no limit). The script runs in a sandboxed child process
// (ScriptSandbox.h): the engines give a script no way to name a file, a socket or a process, so only a fault of
// the engine could reach one; the child is stopped then, or when it runs out of a time the user set, with a
// line saying so. JScript files (".js", any letter case) run on the Duktape engine, VBScript files (".vbs") on
// the host's own interpreter; both see the same members, named exactly as the fields are. A script of any
// other language is not run: a log line says so and the scene passes on unchanged.
//
// The scene always passes on (only Cancel in the progress window, which stops the script wherever it is, and a
// script process that cannot be started stop the job). A script that ran to its end leaves the field values it set; a
// script that fails (syntax, a runtime error, a property the scene does not have, a value its field cannot take, its
// processor time spent) leaves the scene unchanged, with the script's message and line in the log; a script file that
// is missing or unreadable is not run, with a line in the log.
#pragma once

#include "frame/PathSettingsPage.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

namespace zpx_tools_field
{
/// RUN_SCRIPT: the processor time a script may use, in seconds (0: no limit).
constexpr ZPX_ID Script_Cpu_Seconds = ZPX_MAKE_ID(ZPX_FIELD_INT, 'c', 'p', 'u');
} // namespace zpx_tools_field

class RUN_SCRIPT : public SCENE_PROCESSOR
{
public:
    static constexpr int kTemplate_Id = 2014;
    static constexpr int kPath_Edit = 1068;
    static constexpr int kBrowse = 1069;

    RUN_SCRIPT();
    ~RUN_SCRIPT() override;

    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// The page (dialog 2014): group "External Script Path", edit 1068, "Browse..." 1069.
    [[nodiscard]] int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    [[nodiscard]] int Close_Dialog(int save) override;

    const char* Get_Path() const { return m_Path; }
    PATH_SETTINGS_PAGE* Get_Page() const { return m_Page; }

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[2];

protected:
    /// Writes a line to the job's log (and the diagnostics).
    void Report(const std::string& line);

    char* m_Path = nullptr;
    int32_t m_Cpu_Seconds = 0;
    PATH_SETTINGS_PAGE* m_Page = nullptr;
};
