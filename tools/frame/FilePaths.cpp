// File-name functions: splitting paths, and finding a file the way Windows file systems do
// (either separator, letter case ignored in the last component).
#include "frame/FilePaths.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <strings.h>
#include <system_error>

namespace zpx_tools
{
namespace
{
bool Is_Separator(char c)
{
    return c == '\\' || c == '/' || c == ':';
}

// The name of the existing entry that the path names, as stored on disk; nothing when there is none.
// An exact match wins; otherwise the last component is looked up in its folder ignoring letter case.
std::optional<std::string> Find_Entry(const char* path)
{
    if (path == nullptr || *path == '\0')
        return std::nullopt;
    std::string normal(path);
    std::replace(normal.begin(), normal.end(), '\\', '/');
    std::error_code error;
    std::filesystem::path fs_path(normal);
    if (std::filesystem::exists(fs_path, error))
        return std::string(Get_File_Title(path));

    size_t slash = normal.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : normal.substr(0, slash);
    if (folder.empty())
        folder.assign(1, '/'); // the path was "/name"
    std::string title = slash == std::string::npos ? normal : normal.substr(slash + 1);
    if (title.empty())
        return std::nullopt;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return std::nullopt;
    for (const std::filesystem::directory_entry& entry : it)
    {
        std::string name = entry.path().filename().string();
        if (strcasecmp(name.c_str(), title.c_str()) == 0)
            return name;
    }
    return std::nullopt;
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
