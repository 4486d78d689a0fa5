// File-name functions of the tool library. Paths arrive as the tools' users write them: '\' or '/'
// separators, sometimes a drive letter. The functions that split a path never change it and answer with a
// pointer into it.
#pragma once

#include <string>

namespace zpx_tools
{
/// Pointer to the last '.' of the path when it follows the last '/', ':' or '\' (the dot is part of the
/// result); otherwise pointer to the terminating zero. A null path gives "".
const char* Get_File_Extension(const char* path);
/// Pointer just after the last '\', ':' or '/' of the path; the path itself when it has none. A null path
/// gives "".
const char* Get_File_Title(const char* path);
/// The file's name as stored on disk (letter case of the disk) when the file exists, else the path's title
/// part. The name has no length limit.
std::string Get_Real_File_Name(const char* path);
/// True when a file or folder exists at the path; false for a null or empty path. '\' counts as a separator
/// and the last component is matched ignoring letter case, as on the file systems the tools came from.
bool File_Exists(const char* path);
/// The path naming the file that File_Exists finds: its folder part as written, then the file's name as stored
/// on disk; the path unchanged when no file answers to it (a null path gives "").
std::string Get_Real_Path(const char* path);
} // namespace zpx_tools
