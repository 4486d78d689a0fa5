// Named paths: '\' becomes '/' and each existing component is matched ignoring case. The tools open what their
// user names; the game, confined, opens only what lies inside the data root as the data folder shows it. The
// root is shared by every module of the process (one library), behind a mutex.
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

// The components of a data path with "." dropped and each ".." taking back the component before it, as the
// data folder shows them (a ".." after a linked folder returns to the folder that holds the link). False when
// a ".." climbs above the start.
static bool FoldDataComponents(std::string_view path, std::vector<std::string_view>& parts)
{
    parts.clear();
    for (std::string_view part : SplitComponents(path))
    {
        if (part != "..")
        {
            parts.push_back(part);
            continue;
        }
        if (parts.empty())
            return false;
        parts.pop_back();
    }
    return true;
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
    std::vector<std::string_view> parts;
    return FoldDataComponents(dataPath, parts);
}

// Walks parts from folder, matching each existing component ignoring case; from the first missing one on, the
// tail is kept as written (mustExist false) or the walk fails (Missing). ".." parts are handed to the kernel,
// which takes the parent of what the path has reached, links followed.
// exactName (a file about to be written): the last component is taken as written, never matched ignoring case,
// so a new output never lands on a file whose name differs by letter case; its folders are found as for reading.
static DataPathResult WalkComponents(std::string current, const std::vector<std::string_view>& parts,
                                     std::string& realPath, bool mustExist, bool exactName = false)
{
    bool matching = true;
    for (size_t index = 0; index < parts.size(); ++index)
    {
        const std::string_view part = parts[index];
        std::string found;
        if (exactName && index + 1 == parts.size() && part != "..")
        {
            current = Join(current, part);
            continue;
        }
        if (matching && part != ".." && FindEntryIgnoringCase(current, part, found))
        {
            current = Join(current, found);
            continue;
        }
        if (matching && part == ".." && EntryExists(current))
        {
            current = Join(current, part);
            continue;
        }
        if (mustExist)
            return DataPathResult::Missing;
        matching = false;
        current = Join(current, part);
    }
    realPath = current;
    return DataPathResult::Ok;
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

static DataPathResult CheckPathInsideFor(const std::string& root, std::string_view dataPath, std::string& realPath,
                                         bool mustExist, bool exactName);

DataPathResult CheckPathInside(const std::string& root, std::string_view dataPath, std::string& realPath,
                               bool mustExist)
{
    return CheckPathInsideFor(root, dataPath, realPath, mustExist, false);
}

static DataPathResult CheckPathInsideFor(const std::string& root, std::string_view dataPath, std::string& realPath,
                                         bool mustExist, bool exactName)
{
    if (root.empty())
        return DataPathResult::Unsafe;
    std::vector<std::string_view> parts;
    if (!dataPath.empty() && IsSeparator(dataPath.front()))
        return DataPathResult::Unsafe;
    if (!IsSafeDataPath(dataPath))
        return FoldDataComponents(dataPath, parts) ? DataPathResult::Unsafe : DataPathResult::Outside;
    (void)FoldDataComponents(dataPath, parts);
    // Links inside the root are followed wherever they lead: they are the user's own (a level folder kept on
    // another disk), while the names the data gives stay inside the root as the data folder shows it.
    return WalkComponents(NormalRoot(root), parts, realPath, mustExist, exactName);
}

static DataPathResult CheckPathFromFor(const std::string& folder, std::string_view path, std::string& realPath,
                                       bool mustExist, bool exactName);

DataPathResult CheckPathFrom(const std::string& folder, std::string_view path, std::string& realPath, bool mustExist)
{
    return CheckPathFromFor(folder, path, realPath, mustExist, false);
}

DataPathResult CheckOutputFrom(const std::string& folder, std::string_view path, std::string& realPath)
{
    return CheckPathFromFor(folder, path, realPath, false, true);
}

static DataPathResult CheckPathFromFor(const std::string& folder, std::string_view path, std::string& realPath,
                                       bool mustExist, bool exactName)
{
    std::string named(path);
    std::replace(named.begin(), named.end(), '\\', '/');
    std::vector<std::string_view> parts;
    std::string_view view(named);
    for (std::string_view part : SplitComponents(view))
        parts.push_back(part);
    std::string start =
        !named.empty() && named.front() == '/' ? std::string("/") : NormalRoot(folder.empty() ? "." : folder);
    std::string real;
    const DataPathResult result = WalkComponents(start, parts, real, mustExist, exactName);
    if (result == DataPathResult::Ok)
        realPath = real;
    return result;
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

// The part of an absolute path below root, when the path lies inside it ("" for the root itself), taken
// lexically: "/data/../etc/passwd" is not inside "/data".
static bool RelativeInside(const std::string& root, const std::string& path, std::string& rest)
{
    namespace fs = std::filesystem;
    const fs::path normal = fs::path(path).lexically_normal();
    const fs::path base(root);
    auto mismatch = std::mismatch(base.begin(), base.end(), normal.begin(), normal.end());
    if (mismatch.first != base.end() && !(mismatch.first->empty() && std::next(mismatch.first) == base.end()))
        return false;
    fs::path relative;
    for (auto it = mismatch.second; it != normal.end(); ++it)
        relative /= *it;
    rest = relative.string();
    return true;
}

static DataPathResult CheckNamedPathFor(std::string_view path, std::string& realPath, bool mustExist, bool exactName);

DataPathResult CheckNamedPath(std::string_view path, std::string& realPath, bool mustExist)
{
    return CheckNamedPathFor(path, realPath, mustExist, false);
}

DataPathResult CheckNamedOutput(std::string_view path, std::string& realPath)
{
    return CheckNamedPathFor(path, realPath, false, true);
}

static DataPathResult CheckNamedPathFor(std::string_view path, std::string& realPath, bool mustExist, bool exactName)
{
    if (!IsConfinedToDataRoot())
        return CheckPathFromFor(GetDataRoot(), path, realPath, mustExist, exactName);
    if (path.empty() || path.front() != '/')
        return CheckPathInsideFor(GetDataRoot(), path, realPath, mustExist, exactName);
    // Confined: an absolute name is taken only inside the data root, as written or under the root's real
    // folder (a root reached through a link).
    const std::string root = GetDataRoot();
    std::string rest;
    if (RelativeInside(root, std::string(path), rest))
        return CheckPathInsideFor(root, rest, realPath, mustExist, exactName);
    std::error_code error;
    const std::string realRoot = std::filesystem::weakly_canonical(root, error).string();
    if (!error && RelativeInside(realRoot, std::string(path), rest))
        return CheckPathInsideFor(realRoot, rest, realPath, mustExist, exactName);
    return DataPathResult::Outside;
}

const char* DescribeDataPathResult(DataPathResult result)
{
    switch (result)
    {
    case DataPathResult::Ok:
        return "resolves";
    case DataPathResult::Unsafe:
        return "is not a data path (a drive or a control character)";
    case DataPathResult::Missing:
        return "does not exist";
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
