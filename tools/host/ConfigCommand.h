// zpxjob's use of export configuration files: "zpxjob config list|show|add|remove" edits a file through
// the same operations as the configuration dialogs, "zpxjob dialog ..." opens those dialogs (and the
// viewer configurations and the About box) in a window, and "--config FILE [--name NAME]" takes the job
// of a stored configuration.
#pragma once

#include "zpx/kernel.h"

#include <string>

class SCENE_JOB;

/// True when the arguments ask for "zpxjob config ...".
bool Is_Config_Command(int argc, char** argv);
/// Runs "zpxjob config ..." (argv[1] is "config"); the program's exit code.
int Run_Config_Command(int argc, char** argv, ZPX_KERNEL* kernel);
/// Appends the processors of the job of the configuration named name (empty: the active one) stored in
/// file to job. 0, or an exit code with the reason on stderr: 4 the file cannot be read, 5 no such
/// configuration or the job cannot take its processors.
int Add_Config_Job(ZPX_KERNEL* kernel, const std::string& file, const std::string& name, SCENE_JOB* job);
/// True when the arguments ask for "zpxjob dialog ...".
bool Is_Dialog_Command(int argc, char** argv);
/// Runs "zpxjob dialog ..." (argv[1] is "dialog"): the tool library's dialogs in a window; the exit code.
int Run_Dialog_Command(int argc, char** argv, ZPX_KERNEL* kernel);
const char* Dialog_Help_Text();
/// The help of "zpxjob config".
const char* Config_Help_Text();
