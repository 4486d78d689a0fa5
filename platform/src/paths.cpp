// Data paths: '\' becomes '/', each existing component is matched ignoring case, and nothing leaves the
// data root. The root is shared by every module of the process (one library), behind a mutex.
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
std::mutex g_rootMutex;
std::string g_root; // empty: the working folder
bool g_confined = false;

std::string WorkingFolder()
{
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

// Absolute, lexically normal, without a trailing '/' (except the file system root itself).
std::string NormalRoot(const std::string& root)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(root, ec);
    if (ec)
        absolute = std::filesystem::path(WorkingFolder()) / root;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Splits at '/' and '\', dropping empty and "." components.
std::vector<std::string_view> SplitComponents(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

bool HasControlCharacter(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool EntryExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The entry of folder whose name equals name ignoring case. An exact match wins; among several
// case-insensitive matches the smallest name is taken, so the answer does not depend on readdir's order.
bool FindEntryIgnoringCase(const std::string& folder, std::string_view name, std::string& found)
{
    std::string wanted(name);
    if (EntryExists(folder + "/" + wanted))
    {
        found = wanted;
        return true;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (dirent* entry = readdir(dir))
    {
        if (strcasecmp(entry->d_name, wanted.c_str()) != 0)
            continue;
        if (!any || std::strcmp(entry->d_name, found.c_str()) < 0)
            found = entry->d_name;
        any = true;
    }
    closedir(dir);
    return any;
}

std::string Join(const std::string& folder, std::string_view name)
{
    std::string result = folder;
    if (result.empty() || result.back() != '/')
        result += '/';
    result += name;
    return result;
}
} // namespace

void SetDataRoot(const std::string& root)
{
    std::string normal = root.empty() ? std::string() : NormalRoot(root);
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = normal;
}

std::string GetDataRoot()
{
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        if (!g_root.empty())
            return g_root;
    }
    return NormalRoot(WorkingFolder());
}

bool IsSafeDataPath(std::string_view dataPath)
{
    if (!dataPath.empty() && IsSeparator(dataPath.front()))
        return false; // absolute, or a "\\server\share" name
    // ':' only ever marks a drive ("C:", "C:foo") or a stream on the original's file system; no data name
    // can hold one.
    if (dataPath.find(':') != std::string_view::npos)
        return false;
    if (HasControlCharacter(dataPath))
        return false;
    for (std::string_view part : SplitComponents(dataPath))
        if (part == "..")
            return false;
    return true;
}

// True when path, with every symbolic link resolved (its own last one too, even when it names a file that
// does not exist yet), lies inside root.
static bool StaysInside(const std::string& root, const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path target = path;
    for (int depth = 0; depth < 40; ++depth)
    {
        struct stat status;
        if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        fs::path link = fs::read_symlink(target, error);
        if (error)
            return false;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    fs::path real = fs::weakly_canonical(target, error);
    if (error)
        return false;
    fs::path base = fs::weakly_canonical(root, error);
    if (error)
        return false;
    auto mismatch = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    return mismatch.first == base.end();
}

bool ResolveDataPath(std::string_view dataPath, std::string& realPath, bool mustExist)
{
    return CheckDataPath(dataPath, realPath, mustExist) == DataPathResult::Ok;
}

bool ResolvePathInside(const std::string& root, std::string_view dataPath, std::string& realPath, bool mustExist)
{
    return CheckPathInside(root, dataPath, realPath, mustExist) == DataPathResult::Ok;
}

DataPathResult CheckDataPath(std::string_view dataPath, std::string& realPath, bool mustExist)
{
    return CheckPathInside(GetDataRoot(), dataPath, realPath, mustExist);
}

DataPathResult CheckPathInside(const std::string& root, std::string_view dataPath, std::string& realPath,
                               bool mustExist)
{
    if (!IsSafeDataPath(dataPath) || root.empty())
        return DataPathResult::Unsafe;
    std::string current = NormalRoot(root);
    const std::string base = current;
    bool matching = true;
    for (std::string_view part : SplitComponents(dataPath))
    {
        std::string found;
        if (matching && FindEntryIgnoringCase(current, part, found))
        {
            current = Join(current, found);
            continue;
        }
        if (mustExist)
            return DataPathResult::Missing;
        // From the first missing component on, the tail is kept as written (it is about to be created).
        matching = false;
        current = Join(current, part);
    }
    // A symbolic link inside the root must not lead out of it.
    if (!StaysInside(base, current))
        return DataPathResult::LeadsOut;
    realPath = current;
    return DataPathResult::Ok;
}

void ConfineToDataRoot(bool confined)
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_confined = confined;
}

bool IsConfinedToDataRoot()
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return g_confined;
}

DataPathResult CheckNamedPath(std::string_view path, std::string& realPath, bool mustExist)
{
    if (path.empty() || path.front() != '/')
        return CheckDataPath(path, realPath, mustExist);
    // As it stands: whether it exists is for the open that follows to say.
    const std::string named(path);
    if (IsConfinedToDataRoot() && !StaysInside(GetDataRoot(), named))
        return DataPathResult::Outside;
    realPath = named;
    return DataPathResult::Ok;
}

const char* DescribeDataPathResult(DataPathResult result)
{
    switch (result)
    {
    case DataPathResult::Ok:
        return "resolves";
    case DataPathResult::Unsafe:
        return "is not a data path (\"..\", a drive or a control character)";
    case DataPathResult::Missing:
        return "does not exist";
    case DataPathResult::LeadsOut:
        return "leads out of the data root through a link";
    case DataPathResult::Outside:
        return "is outside the data root";
    }
    return "is refused";
}

bool IsSafeFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (IsSeparator(c) || c == ':')
            return false;
    return !HasControlCharacter(name);
}

std::string ExecutablePath()
{
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;)
    {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2); // truncated: try again with more room
    }
}

std::string ExecutableFolder()
{
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}
} // namespace platform
