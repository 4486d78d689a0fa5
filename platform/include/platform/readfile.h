// Outside files read whole, safely: only a regular file is read. Its kind is checked before it is opened
// (a folder, a FIFO, a device or a socket is refused without being opened, so nothing waits for a writer)
// and again on the open descriptor, and its size is checked against the caller's cap before any byte is
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{
enum class ReadFileResult
{
    Ok,
    Missing,  ///< no such file (or a link to nothing)
    Folder,   ///< a folder, not a file
    Fifo,     ///< a FIFO (named pipe)
    Device,   ///< a character or block device
    Socket,   ///< a socket
    TooLarge, ///< larger than the cap
    Outside,  ///< an absolute path outside the data root while reads are confined to it (OpenDataFile only)
    Failed,   ///< could not be opened or read (errno says why)
};

/// Reads the regular file at path (symbolic links followed) when it holds at most maxBytes bytes.
ReadFileResult ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes);
/// The same into a string.
ReadFileResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes);

/// Opens the regular file at path (symbolic links followed) for reading, never waiting on it: the name's kind is
/// checked first, so a folder, a FIFO, a device or a socket is refused without being opened; the open does not
/// wait (O_NONBLOCK, in case the name was replaced in between) and the kind is checked again on the
/// descriptor; then the descriptor is made blocking for plain reads. Close-on-exec, never a controlling
/// terminal. On Ok, descriptor is the open file (the caller closes it) and size, when given, its size; on any
/// other result descriptor is -1 (errno says why for Failed).
ReadFileResult OpenRegularFile(const std::string& path, int& descriptor, uint64_t* size = nullptr);

/// Opens a data file the one way every reader of the game and the tools does: a data path is resolved inside
/// the data root first (any letter case, never leaving the root; ResolveDataPath), an absolute path is taken
/// as it stands, or, while reads are confined to the data root (ConfineToDataRoot), only when it lies inside
/// it (Outside otherwise); then the file is opened as OpenRegularFile does. A path that does not resolve is
/// Missing.
/// realPath, when given, receives the resolved path (empty when it does not resolve).
ReadFileResult OpenDataFile(std::string_view path, int& descriptor, std::string* realPath = nullptr,
                            uint64_t* size = nullptr);

/// What a result says about the file, for messages: "is a folder", "is a FIFO", "is larger than ...".
std::string DescribeReadFileResult(ReadFileResult result, size_t maxBytes);

/// What is at path, links followed, for messages: "a regular file", "a folder", "a FIFO", "a device",
/// "a socket", or "nothing" when there is no file.
const char* DescribeFileKind(const std::string& path);
} // namespace platform
