// File-name functions of the tool library. Paths arrive as the tools' users write them: '\' or '/'
// separators, sometimes a drive letter. The functions that split a path never change it and answer with a
// pointer into it.
//
// One rule finds every file the library and its programs read: Resolve_Tool_File ('\' a separator, an existing
// component matched ignoring letter case when no entry has the exact name, ".." and links as the kernel takes
// them); a file written keeps its own name as written (Resolve_Tool_Output). They open, they save, and they
// compare: a job's host lists every file its processors will
// read and write (SCENE_PROCESSOR::List_Files, each found by this rule) and refuses an output that is an input
// or another output by platform::SameFileOrPath (the same resolution, then device and inode). An empty path
// field names no file. A save replaces the file a link names, never the link.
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

/// A path named by a tool's setting, as the core's kernel takes it: an absolute path with every '\' made a
/// '/', any other path unchanged (the kernel resolves a data path's '\' and letter case itself). The
/// settings pages' folder browser ends an absolute folder with '\' ("/home/me/out\").
std::string Tool_Path(const std::string& path);
/// The real path of a file a tool writes or reads, resolved as the kernel resolves its own saves and loads:
/// '\' a separator, an absolute path as it stands (inside the data root only while files are confined to
/// it), any other a data path found ignoring letter case inside the data root, never leaving it.
/// must_exist false keeps a missing tail as written (a file about to be made). False for an empty path,
/// one that leaves the data root, or (must_exist) one that does not exist.
bool Resolve_Tool_File(const std::string& path, std::string& real, bool must_exist);
/// The real path of a file a tool writes: its folders found as Resolve_Tool_File finds them, its own name exactly
/// as written, so a new output never replaces a file whose name differs by letter case. A step that updates a
/// file it found by reading writes back the path Resolve_Tool_File gave it. False for an empty path or one that
/// leaves the data root.
bool Resolve_Tool_Output(const std::string& path, std::string& real);
/// The path naming the file that File_Exists finds: its folder part as written, then the file's name as stored
/// on disk; the path unchanged when no file answers to it (a null path gives "").
std::string Get_Real_Path(const char* path);
} // namespace zpx_tools
