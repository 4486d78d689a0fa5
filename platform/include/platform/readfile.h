// Outside files read whole, safely: only a regular file is read. Its kind is checked before it is opened
// (a folder, a FIFO, a device or a socket is refused without being opened, so nothing waits for a writer)
// and again on the open descriptor, and its size is checked against the caller's cap before any byte is
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
    Failed,   ///< could not be opened or read (errno says why)
};

/// Reads the regular file at path (symbolic links followed) when it holds at most maxBytes bytes.
ReadFileResult ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes);
/// The same into a string.
ReadFileResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes);

/// What a result says about the file, for messages: "is a folder", "is a FIFO", "is larger than ...".
std::string DescribeReadFileResult(ReadFileResult result, size_t maxBytes);

/// What is at path, links followed, for messages: "a regular file", "a folder", "a FIFO", "a device",
/// "a socket", or "nothing" when there is no file.
const char* DescribeFileKind(const std::string& path);
} // namespace platform
