// File-name functions: splitting paths, and finding a file the way Windows file systems do
// (either separator, letter case ignored in the last component).
#include "frame/FilePaths.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace zpx_tools
{
namespace
{
bool Is_Separator(char c)
{
    return c == '\\' || c == '/' || c == ':';
}

// The name of the existing entry that the path names, as stored on disk; nothing when there is none. Found by
// the platform's one rule for reading (platform::CheckPathFrom: an exact name wins, else the smallest of the
// names that differ by letter case only): "--config KX.CFG" beside Kx.cfg and kx.cfg took the first entry
// the folder listed, while the check of the job's outputs found the other, and the configuration read was
// saved over.
std::optional<std::string> Find_Entry(const char* path)
{
    if (path == nullptr || *path == '\0')
        return std::nullopt;
    std::string normal(path);
    std::replace(normal.begin(), normal.end(), '\\', '/');
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(normal), error))
        return std::string(Get_File_Title(path));
    std::string real;
    if (platform::CheckPathFrom(".", normal, real, true) != platform::DataPathResult::Ok)
        return std::nullopt;
    const size_t slash = real.find_last_of('/');
    std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
    if (name.empty() || name == "..")
        return std::nullopt;
    return name;
}
} // namespace

const char* Get_File_Extension(const char* path)
{
    if (path == nullptr)
        return "";
    const char* dot = nullptr;
    const char* cursor = path;
    for (; *cursor != '\0'; ++cursor)
    {
        if (*cursor == '.')
            dot = cursor;
        else if (Is_Separator(*cursor))
            dot = nullptr; // a dot in a folder name does not make an extension
    }
    return dot != nullptr ? dot : cursor;
}

const char* Get_File_Title(const char* path)
{
    if (path == nullptr)
        return "";
    const char* title = path;
    for (const char* cursor = path; *cursor != '\0'; ++cursor)
        if (Is_Separator(*cursor))
            title = cursor + 1;
    return title;
}

std::string Get_Real_File_Name(const char* path)
{
    if (std::optional<std::string> name = Find_Entry(path))
        return *name;
    return Get_File_Title(path);
}

bool File_Exists(const char* path)
{
    return Find_Entry(path).has_value();
}

std::string Tool_Path(const std::string& path)
{
    std::string mapped = path;
    if (!mapped.empty() && mapped.front() == '/')
        std::replace(mapped.begin(), mapped.end(), '\\', '/');
    return mapped;
}

bool Resolve_Tool_File(const std::string& path, std::string& real, bool must_exist)
{
    if (path.empty())
        return false;
    // Writing "<folder>\name.tga" as it stands would make a file named so beside the folder, and a reader
    // looking in the folder would find nothing: every tool file goes through the resolution the kernel uses.
    return platform::CheckNamedPath(Tool_Path(path), real, must_exist) == platform::DataPathResult::Ok;
}

bool Resolve_Tool_Output(const std::string& path, std::string& real)
{
    if (path.empty())
        return false;
    // The file's own name as written: found ignoring letter case, a new output took a file of another case
    // (an export's "NOISE0.QST" became the noise0.qst an earlier step wrote, and the two were one file).
    return platform::CheckNamedOutput(Tool_Path(path), real) == platform::DataPathResult::Ok;
}

std::string Get_Real_Path(const char* path)
{
    if (path == nullptr)
        return std::string();
    std::optional<std::string> name = Find_Entry(path);
    if (!name)
        return path;
    return std::string(path, static_cast<size_t>(Get_File_Title(path) - path)) + *name;
}
} // namespace zpx_tools
