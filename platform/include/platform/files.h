// Files written safely: everything the system writes goes to a temporary file beside its destination and
// is renamed into place once complete, so a failure never destroys the old file. Temporary names are
// unique per call.
#pragma once

#include <cstddef>
#include <string>

namespace platform
{
/// Creates a new, uniquely named file beside path (same folder, so the final rename stays on one file
/// system), opened for writing with close-on-exec and the usual permissions (0666 less the umask).
/// Returns its descriptor and fills tempPath; -1 on failure (errno tells why).
int CreateTempBeside(const std::string& path, std::string& tempPath);

/// Writes size bytes to the descriptor, going on after interrupted or partial writes; false on failure.
bool WriteAllTo(int descriptor, const void* data, size_t size);

/// Writes the whole content to path through a temporary file beside it, flushed to disk and renamed into
/// place. False on failure, leaving the old file (if any) as it was and no temporary file behind.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
} // namespace platform
