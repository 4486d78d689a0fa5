// Data paths.
//
// The game and the tools name data files the way the original did: "Datas\Prefs\Text.ini", any letter
// case. A data path is mapped to '/' separators and resolved case-insensitively, component by component,
// inside one data root (the working folder unless set), and never leaves it: "..", absolute paths and
// drive letters are refused, and so is a path that a symbolic link inside the root leads out of it.
#pragma once

#include <string>
#include <string_view>

namespace platform
{
/// Sets the data root (made absolute). Shared by every module of the process. An empty root returns to the
/// default, the working folder.
void SetDataRoot(const std::string& root);
/// The data root: the working folder until SetDataRoot is called.
std::string GetDataRoot();

/// True when the data path stays inside its root: relative, no drive letter, no ".." component. A ':' anywhere
/// (a drive or a stream on the original's file system) and control characters are refused too.
bool IsSafeDataPath(std::string_view dataPath);

/// Resolves a data path to a real path under the root. Existing components are matched ignoring case;
/// with mustExist false the missing tail is kept as written (for files about to be created).
/// Returns false when the path is unsafe, or when it must exist and does not.
[[nodiscard]] bool ResolveDataPath(std::string_view dataPath, std::string& realPath, bool mustExist = true);
/// The same inside another root folder (relative roots are taken from the working folder): the tools
/// resolve level and object paths inside the game folder they work on.
[[nodiscard]] bool ResolvePathInside(const std::string& root, std::string_view dataPath, std::string& realPath,
                                     bool mustExist = true);

/// Why a data path resolves or not.
enum class DataPathResult
{
    Ok,
    Unsafe,   ///< not a safe data path (IsSafeDataPath)
    Missing,  ///< it must exist and does not
    LeadsOut, ///< a symbolic link inside the root leads out of it
    Outside,  ///< an absolute path outside the data root while reads are confined to it (ConfineToDataRoot)
};
/// ResolveDataPath, saying why it fails.
[[nodiscard]] DataPathResult CheckDataPath(std::string_view dataPath, std::string& realPath, bool mustExist = true);
/// ResolvePathInside, saying why it fails.
[[nodiscard]] DataPathResult CheckPathInside(const std::string& root, std::string_view dataPath, std::string& realPath,
                                             bool mustExist = true);

/// Confines every file the readers and writers below open to the data root: the game's entry turns it on before
/// it reads any data, so that no path named by its data ("[PERSO] /etc/passwd") reaches outside. Off by
/// default: a tool or a test names files by absolute paths from its own command line.
void ConfineToDataRoot(bool confined);
bool IsConfinedToDataRoot();

/// A path as the core's and the engine's readers take it: an absolute path ("/...") names a file as it stands,
/// any other is a data path (CheckDataPath). While confined (ConfineToDataRoot), an absolute path is taken only
/// when it lies inside the data root, links followed (Outside otherwise).
[[nodiscard]] DataPathResult CheckNamedPath(std::string_view path, std::string& realPath, bool mustExist = true);
/// What a result other than Ok says, for messages: "is outside the data root" ...
const char* DescribeDataPathResult(DataPathResult result);

/// True when a single name (a save name, a node name used in a file name) is safe as one path component:
/// not empty, no separator, no "..", no drive letter, no control character.
bool IsSafeFileName(std::string_view name);

/// Full path of the running executable (from /proc/self/exe); empty when unknown.
std::string ExecutablePath();
/// Folder of the running executable; empty when unknown.
std::string ExecutableFolder();
} // namespace platform
