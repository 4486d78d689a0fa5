// Named paths.
//
// The game and the tools name files the way the original did: "Datas\Prefs\Text.ini", any letter case.
// A path is mapped to '/' separators and resolved case-insensitively, component by component.
//
// The tools (and tests) are never confined: they open the file their user names, as any command-line tool
// does: an absolute path from "/", a relative one from the data root (the working folder unless set), ".."
// taken by the kernel (the parent of what the path reached, links followed), links followed wherever they
// lead. Nothing is refused: a path fails only when it does not exist.
//
// The game confines itself (ConfineToDataRoot) so that nothing its data names reaches outside the data root
// ("[PERSO] /etc/passwd", "..\..\Windows\win.ini"): a data path is taken as the data folder shows it, each
// ".." taking back the component before it, and is refused (Outside) when a ".." climbs above the root; an
// absolute path is taken only when it lies inside the root; a drive letter, a ':' or a control character is
// refused (Unsafe). Symbolic links inside the root are followed wherever they lead: they were put there by
// the user (a level folder kept on another disk), not named by the data.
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

/// True when the data path stays inside its root: relative, no drive letter, and no ".." that climbs above the
/// root once the components before it are taken back ("a\..\b" stays, "a\..\..\b" leaves). A ':' anywhere
/// (a drive or a stream on the original's file system) and control characters are refused too.
bool IsSafeDataPath(std::string_view dataPath);

/// Resolves a data path to a real path under the root (the confined rule, whether or not the process is
/// confined). Existing components are matched ignoring case; with mustExist false the missing tail is kept as
/// written (for files about to be created). Returns false when the path is unsafe, or when it must exist and
/// does not.
[[nodiscard]] bool ResolveDataPath(std::string_view dataPath, std::string& realPath, bool mustExist = true);
/// The same inside another root folder (relative roots are taken from the working folder).
[[nodiscard]] bool ResolvePathInside(const std::string& root, std::string_view dataPath, std::string& realPath,
                                     bool mustExist = true);

/// Why a data path resolves or not.
enum class DataPathResult
{
    Ok,
    Unsafe,  ///< not a data path: absolute where a data path is asked for, a drive, a ':' or a control character
    Missing, ///< it must exist and does not
    Outside, ///< it names a file outside the data root (a ".." above it; an absolute path while confined)
};
/// ResolveDataPath, saying why it fails.
[[nodiscard]] DataPathResult CheckDataPath(std::string_view dataPath, std::string& realPath, bool mustExist = true);
/// ResolvePathInside, saying why it fails.
[[nodiscard]] DataPathResult CheckPathInside(const std::string& root, std::string_view dataPath, std::string& realPath,
                                             bool mustExist = true);
/// The tools' rule, from a given folder: an absolute path from "/", a relative one from folder (relative
/// folders from the working folder); '\' is a separator, ".." the kernel's, links followed. Fails only for a
/// missing file (mustExist); an empty path names the folder itself.
[[nodiscard]] DataPathResult CheckPathFrom(const std::string& folder, std::string_view path, std::string& realPath,
                                           bool mustExist = true);

/// CheckPathFrom for a file about to be written: its folders found as for reading (any letter case where no
/// entry has the exact name), its own name exactly as written, so that a new output never replaces a file whose
/// name differs by letter case ("OUT.QS3" beside out.qs3 is a new file).
[[nodiscard]] DataPathResult CheckOutputFrom(const std::string& folder, std::string_view path, std::string& realPath);

/// Confines every file the readers and writers below open to the data root: the game's entry turns it on before
/// it reads any data, so that no path named by its data ("[PERSO] /etc/passwd") reaches outside. Off by
/// default: a tool or a test opens what its user names.
void ConfineToDataRoot(bool confined);
bool IsConfinedToDataRoot();

/// A path as the core's and the engine's readers take it. Not confined: the tools' rule from the data root
/// (CheckPathFrom). Confined (ConfineToDataRoot): a relative path is a data path (CheckDataPath) and an
/// absolute one is taken only when it lies inside the data root, as written or under the root's real folder
/// (Outside otherwise).
[[nodiscard]] DataPathResult CheckNamedPath(std::string_view path, std::string& realPath, bool mustExist = true);
/// CheckNamedPath (never mustExist) for a file about to be written: the folders as for reading, the file's own
/// name exactly as written.
[[nodiscard]] DataPathResult CheckNamedOutput(std::string_view path, std::string& realPath);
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
