// zpxjob's command line: the scene, the processors with their field values, the output and log files.
#pragma once

#include <string>
#include <vector>

struct JOB_FIELD_SETTING
{
    std::string Name;  // field name as the class record gives it ("fast flag")
    std::string Value; // text as Scan_Field_Value reads it
};

struct JOB_PROCESSOR_OPTION
{
    std::string Class; // class identifier ("STPB") or display label ("Stripify")
    std::vector<JOB_FIELD_SETTING> Fields;
};

struct JOB_OPTIONS
{
    bool Help = false;
    bool List = false;
    bool Quiet = false;
    bool Window = false;     // --window: the progress window on the display
    bool Log_Window = false; // --log-window: the job's log in the log window on the display once the job ended
    bool Times = false;      // --times: each step's wall and processor time on standard error
    std::string Scene;
    std::string Output;
    std::string Log;
    std::vector<JOB_PROCESSOR_OPTION> Processors;
    JOB_PROCESSOR_OPTION Writer; // --writer: the scene-file writer and its fields; no class = the job's own
    std::string Config;          // --config: a configuration file whose job runs first
    std::string Config_Name;     // --name: the configuration of that file (empty: its active one)
    int Threads = 0;             // -j: threads for the processors' independent work (0: one per processor)
    std::vector<int> Log_Menu;   // --log-menu: items of the log window's menu chosen after the job, in order
};

/// One item of the log window's menu bar as zpxjob names it: its menu, its text, its command.
struct JOB_LOG_MENU_ITEM
{
    const char* Menu;
    const char* Text;
    int Command; // ZPX_LOG_MENU_COMMAND
};

/// The log window's menu bar, in its order ("&File", "&Edit", "&Help").
extern const JOB_LOG_MENU_ITEM kJob_Log_Menu[15];

/// The command of the menu item a user names: its text as the menu shows it, with or without its menu
/// ("Save As...", "File/Save As...", "&Help/&About..."); '&', letter case and a trailing "..." do not count.
/// 0 when the menu holds no such item.
int Find_Log_Menu_Command(const std::string& name);

/// Reads the arguments (none at all asks for the help). False with a message in error when they are not
/// usable.
bool Parse_Job_Options(int argc, char** argv, JOB_OPTIONS& options, std::string& error);

/// The --help text.
const char* Job_Help_Text();
