// Files written safely, the way careful editors replace a file:
// - the new content goes to a temporary file beside the destination and is renamed over it only once it is
//   complete and on the disk, so a failure or an interrupt leaves the old file or the complete new one;
// - a symbolic link is followed and its target replaced (the temporary file is made beside the target);
// - anything that is not a regular file (a device, a FIFO) is written straight into, never replaced; a FIFO
//   that no program reads from is refused at once (ENXIO) rather than waited on;
// - the new file keeps the old one's permissions, and its owner and group where the process may set them;
//   a file with other hard links is rewritten in place once the complete content is ready, so every name
//   keeps seeing it;
// - a file the user may not write is refused (EACCES). The check is the one access(2) makes, and in
//   addition a file with no write permission bit at all is refused even for the superuser: it was marked
//   read-only on purpose, as an editor refuses it without an explicit override.
// - a program confined to its data root (the game) writes its own files there (its saves, the file-order list)
//   only where the name holds a regular file with one link, or nothing: a symbolic link (wherever it leads), a
//   hard link, a FIFO, a device or a folder standing at such a name is refused (EACCES, EISDIR for a folder)
//   without being opened, so nothing outside the file, or another data file, is ever written by a save.
// Temporary names are short (".~zpx" and six characters), so a destination whose name has the full 255
// bytes still works, and every temporary file is known to the process: RemoveTemporaries (safe inside a
// signal handler) deletes those that are still there, so an interrupted program leaves none behind. Each one is
// held under a lock while the process lives: one left by a program that was killed (SIGKILL, a crash) is unlocked,
// and the next program making a temporary file in that folder removes it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform
{
/// One file being replaced. Descriptor is where the new content goes.
struct ReplaceFile
{
    int Descriptor = -1;
    std::string Target;  ///< the destination, symbolic links resolved
    std::string Temp;    ///< the temporary file; empty when writing straight into the destination
    bool Direct = false; ///< the destination is not a regular file: written into, never renamed
    bool Plain = false;  ///< a confined program's own file: renamed over its name, never written into
};

/// Checks that path may be replaced (links resolved, a folder or a read-only file refused) without
/// creating anything. Fills target with the resolved destination. False with errno set otherwise.
bool CheckReplaceable(const std::string& path, std::string& target, bool& direct);

/// Why replacing path failed with error, for messages: the system's text, followed by what stands at the name
/// when that is no plain file ("Permission denied (a symbolic link stands at that name)"). A write the run's
/// record refused (EPERM) is said with both files: the one to write and the one the run read.
std::string DescribeReplaceFailure(const std::string& path, int error);

/// Begins replacing path: creates the temporary file (or opens a non-regular destination for writing).
/// False with errno set when it cannot; nothing is left behind then.
bool BeginReplace(const std::string& path, ReplaceFile& file);
/// Ends it: flushes the content to the disk, closes the descriptor (unless the caller closed it and set
/// Descriptor to -1) and puts the new file in place. False with errno set when any step failed; the
/// temporary file is removed and the old file left as it was.
bool FinishReplace(ReplaceFile& file);
/// Drops it: closes the descriptor and removes the temporary file; the old file is left as it was.
void AbandonReplace(ReplaceFile& file);

/// A private scratch file for content that is finished in a later pass: beside path when path is (or will
/// be) a regular file, else in the temporary folder. Removed by RemoveTemporaries like the others; the
/// caller removes it with RemoveScratch. -1 with errno set on failure.
int CreateScratch(const std::string& path, std::string& scratchPath);
void RemoveScratch(const std::string& scratchPath);
/// Puts a complete scratch file in place of path with the rules above: renamed over a regular destination
/// in the same folder (taking its permissions and owner), its content copied into anything else. The
/// scratch file is gone afterwards. False with errno set on failure; the destination is then as it was.
bool CommitScratch(const std::string& scratchPath, const std::string& path);

/// Replaces path with the content of the file source (streamed, through BeginReplace/FinishReplace).
bool ReplaceFromFile(const std::string& path, const std::string& source);

/// Writes size bytes to the descriptor, going on after interrupted or partial writes; false on failure.
bool WriteAllTo(int descriptor, const void* data, size_t size);

/// Writes the whole content to path as BeginReplace/FinishReplace do. False with errno set on failure.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
/// Opens path to be written from its first byte as a stream (a log, a trace written line by line), after the
/// run's record allowed it (CheckFileWrite). A FIFO that no program reads from is refused at once (ENXIO): a plain
/// open waited for a reader for good. Once open, writes wait as any writer's do. nullptr with errno on failure
/// (DescribeReplaceFailure says why).
std::FILE* OpenOutputStream(const std::string& path);

/// Deletes every temporary and scratch file of the process that is still there. Async-signal-safe: an
/// interrupt handler calls it before the program ends.
void RemoveTemporaries();

/// Installs handlers for SIGTERM and SIGHUP that remove the temporary files and then end the program as
/// the signal would have. A program with its own SIGINT handling calls RemoveTemporaries there.
/// SIGXFSZ is ignored as well: a write past the file-size limit then fails with EFBIG (the replacement fails
/// and removes its temporary file) instead of ending the program.
void RemoveTemporariesOnTermination();

/// True when a and b name the same file (same device and inode); false when either does not exist.
bool SameFile(const std::string& a, const std::string& b);

/// How a named file is used: read (found ignoring letter case where no entry has the exact name) or written
/// (its folders found so, its own name exactly as written).
enum class NamedFileUse
{
    Read,
    Write,
};

/// True when a and b name one file, each found as the tools open (Read) or save (Write) it (ResolveNamedFile):
/// the same existing file by device and inode (a hard or a symbolic link to it, a folder reached through a
/// link), or, for a file not written yet, the same place once "." and ".." are taken out and the links of its
/// existing folders followed. A program refuses an output that names one of its inputs with it.
bool SameFileOrPath(const std::string& a, const std::string& b, NamedFileUse aUse = NamedFileUse::Read,
                    NamedFileUse bUse = NamedFileUse::Read);

/// True when path, its links followed (the last one too), names a file the folder reaches or a place in a
/// folder it reaches: the folder itself, its subfolders, and the folders its links lead to (a level folder kept
/// on another disk), compared by device and inode; a file named through a hard link too.
bool ReachedFromFolder(const std::string& path, const std::string& folder);

/// True when writing path would follow a symbolic link (its last component, a chain of them) to a file outside
/// folder: a file link planted in a data folder that leads out of it. Linked folders on the way are not looked
/// at (they are the user's own). False for a path that is no link.
bool IsLinkOutOfFolder(const std::string& path, const std::string& folder);

/// The file a path names as the tools find it to open (Read) or save (Write) it: relative paths from the working
/// folder, '\' a separator, each existing component matched ignoring letter case when no entry has the exact
/// name (an exact name wins, so two files whose names differ only by case stay two; among several others the
/// smallest name), the missing tail as written. A file to write keeps its own name exactly as written: a new
/// output never replaces a file whose name differs by letter case. The path as written when it cannot be
/// resolved.
std::string ResolveNamedFile(const std::string& path, NamedFileUse use = NamedFileUse::Read);

/// A file named on a program's command line as an absolute path from the working folder, for a reader that
/// resolves names from elsewhere (a data root): "." components dropped, every ".." kept for the rule above to
/// take as the kernel does, through links. The path as given when it cannot be made absolute.
std::string AbsoluteNamedPath(const std::string& path);
} // namespace platform
