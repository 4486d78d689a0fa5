#include "platform/files.h"

#include "platform/filerecord.h"
#include "platform/paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform
{
namespace
{
// The temporary files alive in the process. mkostemp fills the name in the slot itself, so a signal handler
// sees either the pattern (nothing to remove yet) or the real name, never a file it does not know.
// The flags sit together, apart from the names: finding a slot reads one cache line, not a page per slot.
constexpr int kSlots = 32;
std::atomic<bool> g_Slot_Used[kSlots];
char g_Slot_Path[kSlots][PATH_MAX + 1];
// A second descriptor of each temporary file, holding its lock (flock) while the process lives, whatever the
// caller does with its own descriptor: the lock tells a live temporary file from one a killed program left.
int g_Slot_Lock[kSlots];
std::mutex g_SlotLock;

// The folders already cleared of the temporary files killed programs left there, once per folder and process.
std::set<std::string> g_Swept_Folders;
std::mutex g_SweptLock;

constexpr const char kTemp_Prefix[] = ".~zpx";
constexpr size_t kTemp_Name_Size = sizeof kTemp_Prefix - 1 + 6;
// A temporary file younger than this is never taken for a left one: its maker may not hold its lock yet.
constexpr time_t kStale_Seconds = 60;

// Removes from folder the temporary files of this library that a program killed on the way left behind (a
// level build ended with SIGKILL, a crash): ".~zpx" and six characters, a regular file of this user with one
// link, older than a minute and locked by no process. A live program's temporary file is locked by it, so it is
// never taken; a file of another user, a link or anything else of that name is left alone.
void RemoveStaleTemporaries(const std::string& folder)
{
    {
        std::lock_guard<std::mutex> lock(g_SweptLock);
        if (!g_Swept_Folders.insert(folder).second)
            return;
    }
    const int folder_descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_descriptor < 0)
        return;
    DIR* dir = ::fdopendir(folder_descriptor);
    if (dir == nullptr)
    {
        ::close(folder_descriptor);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
        if (std::strlen(entry->d_name) == kTemp_Name_Size &&
            std::strncmp(entry->d_name, kTemp_Prefix, sizeof kTemp_Prefix - 1) == 0)
            names.emplace_back(entry->d_name);
    const time_t now = ::time(nullptr);
    for (const std::string& name : names)
    {
        const int descriptor =
            ::openat(folder_descriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat status;
        struct stat named;
        if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
            status.st_uid == ::geteuid() && now - status.st_mtime > kStale_Seconds &&
            ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder_descriptor, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == status.st_dev && named.st_ino == status.st_ino)
            ::unlinkat(folder_descriptor, name.c_str(), 0);
        ::close(descriptor);
    }
    ::closedir(dir); // closes folder_descriptor
}

// Creates a file from the pattern folder + "/.~zpxXXXXXX" inside a free slot. -1 with errno on failure.
int CreateInSlot(const std::string& folder, std::string& path)
{
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/" + kTemp_Prefix + "XXXXXX";
    if (pattern.size() > PATH_MAX)
    {
        errno = ENAMETOOLONG;
        return -1;
    }
    RemoveStaleTemporaries(folder.empty() ? std::string(".") : folder);
    std::lock_guard<std::mutex> lock(g_SlotLock);
    for (int slot = 0; slot < kSlots; ++slot)
    {
        if (g_Slot_Used[slot].load())
            continue;
        std::memcpy(g_Slot_Path[slot], pattern.c_str(), pattern.size() + 1);
        g_Slot_Used[slot].store(true);
        g_Slot_Lock[slot] = -1;
        int descriptor = ::mkostemp(g_Slot_Path[slot], O_CLOEXEC);
        if (descriptor < 0)
        {
            int error = errno;
            g_Slot_Used[slot].store(false);
            errno = error;
            return -1;
        }
        path = g_Slot_Path[slot];
        // Locked for the process's life through a descriptor of its own (a file system without locks leaves it
        // unlocked: the file is then never taken for a left one, as no other program can lock it either).
        g_Slot_Lock[slot] = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (g_Slot_Lock[slot] >= 0)
            (void)::flock(g_Slot_Lock[slot], LOCK_EX | LOCK_NB);
        return descriptor;
    }
    errno = EMFILE;
    return -1;
}

// Forgets a temporary file (after it was renamed or removed).
void ReleaseSlot(const std::string& path)
{
    if (path.empty())
        return;
    std::lock_guard<std::mutex> lock(g_SlotLock);
    for (int slot = 0; slot < kSlots; ++slot)
        if (g_Slot_Used[slot].load() && path == g_Slot_Path[slot])
        {
            g_Slot_Used[slot].store(false);
            g_Slot_Path[slot][0] = '\0';
            if (g_Slot_Lock[slot] >= 0)
                ::close(g_Slot_Lock[slot]);
            g_Slot_Lock[slot] = -1;
        }
}

void RemoveTemp(const std::string& path)
{
    if (path.empty())
        return;
    ::unlink(path.c_str());
    ReleaseSlot(path);
}

std::string FileFolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Follows symbolic links to the file they finally name (which may not exist yet).
bool ResolveLinks(const std::string& path, std::string& target)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth)
    {
        struct stat status;
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        {
            target = current;
            return true;
        }
        std::string link(static_cast<size_t>(PATH_MAX) + 1, '\0');
        ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length < 0)
            return false;
        link.resize(static_cast<size_t>(length));
        current = link.empty() || link[0] == '/' ? link : FileFolderOf(current) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

bool SyncAndClose(int descriptor, bool sync)
{
    bool ok = !sync || ::fsync(descriptor) == 0 || errno == EINVAL || errno == EROFS;
    int error = errno;
    if (::close(descriptor) != 0 && ok)
        return false;
    errno = error;
    return ok;
}

// Copies the whole content of the descriptor from (from its start) into the descriptor to.
bool CopyContent(int from, int to)
{
    if (::lseek(from, 0, SEEK_SET) != 0)
        return false;
    char buffer[65536];
    for (;;)
    {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (!WriteAllTo(to, buffer, static_cast<size_t>(got)))
            return false;
    }
}

void OnTermination(int signal)
{
    RemoveTemporaries();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}
} // namespace

namespace
{
// True when path, as written, lies in the data root: the confined program's own files (its saves, the file-order
// list), whatever folder links the user put on the way. Compared as written, ".." not folded: a path that only
// seems to lie inside takes the stricter rule below, never the looser one.
bool InDataFolder(const std::string& path)
{
    std::error_code error;
    const std::string named = std::filesystem::absolute(path, error).string();
    if (error)
        return false;
    std::error_code absolute_error;
    std::error_code real_error;
    const std::filesystem::path roots[] = {std::filesystem::absolute(GetDataRoot(), absolute_error),
                                           std::filesystem::weakly_canonical(GetDataRoot(), real_error)};
    const bool known[] = {!absolute_error, !real_error};
    for (int i = 0; i < 2; ++i)
    {
        std::string text = roots[i].string();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        if (known[i] && !text.empty() && named.size() > text.size() && named.compare(0, text.size(), text) == 0 &&
            (named[text.size()] == '/' || text == "/"))
            return true;
    }
    return false;
}

// True when the name itself holds a regular file with one link, or nothing (a new file): the only names a
// confined program writes its own files at. Looked at with lstat, never opened, so a FIFO there blocks nothing.
// A save written through a hard link or a symbolic link replaced the file it led to (a file outside the data
// folder, or the game's own Text.ini, which then ended every later start); a FIFO hung the game in its open.
bool IsPlainName(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT;
    if (S_ISDIR(status.st_mode))
    {
        errno = EISDIR;
        return false;
    }
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1)
    {
        errno = EACCES;
        return false;
    }
    return true;
}

bool CheckTarget(const std::string& path, std::string& target, bool& direct, bool& plain)
{
    direct = false;
    plain = false;
    if (path.empty())
    {
        errno = ENOENT;
        return false;
    }
    if (IsConfinedToDataRoot() && InDataFolder(path))
    {
        if (!IsPlainName(path))
            return false;
        target = path;
        plain = true;
    }
    // A confined program (the game) writes through its data folder's links to folders, which are the user's,
    // but never through a file link that leads out of it: a link planted as "Datas/Saves/slot0.sav" had the
    // next save replace whatever file it named.
    else if (IsConfinedToDataRoot() && IsLinkOutOfFolder(path, GetDataRoot()))
    {
        errno = EACCES;
        return false;
    }
    else if (!ResolveLinks(path, target))
        return false;
    // A file the run read, or wrote under another name, is never written over (the run's record, when a
    // program keeps one): every write of the platform comes through here before it makes anything. Asked once
    // what stands at a confined program's name is known to be its own plain file: a link or a hard link there
    // is refused as such, whatever it leads to.
    if (!CheckFileWrite(path))
        return false;
    struct stat status;
    if (::stat(target.c_str(), &status) != 0)
        return errno == ENOENT; // a new file: the folder decides, when the temporary file is made
    if (S_ISDIR(status.st_mode))
    {
        errno = EISDIR;
        return false;
    }
    if (::access(target.c_str(), W_OK) != 0)
        return false;
    if ((status.st_mode & 0222) == 0)
    {
        errno = EACCES; // read-only for everyone: refused even for the superuser
        return false;
    }
    direct = !S_ISREG(status.st_mode);
    return true;
}
} // namespace

bool CheckReplaceable(const std::string& path, std::string& target, bool& direct)
{
    bool plain = false;
    return CheckTarget(path, target, direct, plain);
}

std::FILE* OpenOutputStream(const std::string& path)
{
    if (!CheckFileWrite(path))
        return nullptr;
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (descriptor < 0)
        return nullptr;
    const int flags = ::fcntl(descriptor, F_GETFL);
    std::FILE* stream = nullptr;
    if (flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0)
        stream = ::fdopen(descriptor, "w");
    if (stream == nullptr)
    {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return nullptr;
    }
    RecordFileWritten(path);
    return stream;
}

std::string DescribeReplaceFailure(const std::string& path, int error)
{
    // A write the run's file record refused (the file is one the run read) says which two files met: the system's
    // "Operation not permitted" alone sent the user looking for a permission.
    if (error == EPERM)
        if (std::string refusal = DescribeFileWriteRefusal(path); !refusal.empty())
            return refusal;
    std::string text = std::strerror(error);
    struct stat status;
    if (path.empty() || ::lstat(path.c_str(), &status) != 0)
        return text;
    if (S_ISLNK(status.st_mode))
        return text + " (a symbolic link stands at that name)";
    if (S_ISDIR(status.st_mode))
        return text + " (a folder stands at that name)";
    if (S_ISFIFO(status.st_mode))
        return text + (error == ENXIO ? " (a FIFO that no program reads from stands at that name)"
                                      : " (a FIFO stands at that name)");
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return text + " (a device stands at that name)";
    if (S_ISSOCK(status.st_mode))
        return text + " (a socket stands at that name)";
    if (S_ISREG(status.st_mode) && status.st_nlink > 1)
        return text + " (the file at that name has " + std::to_string(status.st_nlink) + " hard links)";
    return text;
}

bool BeginReplace(const std::string& path, ReplaceFile& file)
{
    file = ReplaceFile();
    std::string target;
    bool direct = false;
    bool plain = false;
    if (!CheckTarget(path, target, direct, plain))
        return false;
    file.Target = target;
    file.Plain = plain;
    if (direct)
    {
        // A device or FIFO: written into, as any program writing to it would. Opened without waiting: a FIFO
        // no program reads from is refused at once (ENXIO), where a plain open waited for a reader for good.
        // Once open, the writes wait as any writer's do.
        int descriptor = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (descriptor < 0)
            return false;
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        {
            const int error = errno;
            ::close(descriptor);
            errno = error;
            return false;
        }
        file.Descriptor = descriptor;
        file.Direct = true;
        return true;
    }
    std::string temp;
    int descriptor = CreateInSlot(FileFolderOf(target), temp);
    if (descriptor < 0)
        return false;
    struct stat status;
    if (::stat(target.c_str(), &status) == 0)
    {
        // The old file's owner and group where permitted (only the superuser may give a file away), then
        // its permissions (set last: a change of owner clears the set-id bits).
        if (::fchown(descriptor, status.st_uid, status.st_gid) != 0)
            (void)::fchown(descriptor, static_cast<uid_t>(-1), status.st_gid);
        ::fchmod(descriptor, status.st_mode & 07777);
    }
    else
    {
        // mkostemp makes the file readable by its owner only; a new file gets the usual permissions.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(descriptor, 0666 & ~mask);
    }
    file.Descriptor = descriptor;
    file.Temp = temp;
    return true;
}

bool FinishReplace(ReplaceFile& file)
{
    bool ok = true;
    int error = 0;
    if (file.Descriptor >= 0)
    {
        ok = SyncAndClose(file.Descriptor, !file.Direct);
        error = errno;
        file.Descriptor = -1;
    }
    if (file.Direct)
    {
        errno = error;
        return ok;
    }
    if (ok)
    {
        struct stat status;
        if (!file.Plain && ::stat(file.Target.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink > 1)
        {
            // Other names share the file: its content is rewritten in place so they all see the new one. Opened
            // without waiting and emptied only once it is known to be that regular file still (a FIFO put there
            // meanwhile is never waited on).
            int from = ::open(file.Temp.c_str(), O_RDONLY | O_CLOEXEC);
            int to = from < 0 ? -1 : ::open(file.Target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            auto still_that_file = [&status](int descriptor)
            {
                struct stat opened;
                if (::fstat(descriptor, &opened) != 0)
                    return false;
                if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)
                {
                    errno = EAGAIN; // another file took the name meanwhile: left as it is
                    return false;
                }
                return ::ftruncate(descriptor, 0) == 0;
            };
            if (to >= 0 && !still_that_file(to))
            {
                const int failure = errno;
                ::close(to);
                to = -1;
                errno = failure;
            }
            ok = to >= 0 && CopyContent(from, to);
            error = errno;
            if (to >= 0 && !SyncAndClose(to, true) && ok)
            {
                ok = false;
                error = errno;
            }
            if (from >= 0)
                ::close(from);
        }
        else if (std::rename(file.Temp.c_str(), file.Target.c_str()) == 0)
        {
            ReleaseSlot(file.Temp);
            file.Temp.clear();
            return true;
        }
        else
        {
            ok = false;
            error = errno;
        }
    }
    RemoveTemp(file.Temp);
    file.Temp.clear();
    errno = error;
    return ok;
}

void AbandonReplace(ReplaceFile& file)
{
    int error = errno;
    if (file.Descriptor >= 0)
        ::close(file.Descriptor);
    file.Descriptor = -1;
    RemoveTemp(file.Temp);
    file.Temp.clear();
    errno = error;
}

int CreateScratch(const std::string& path, std::string& scratchPath)
{
    std::string target;
    bool direct = false;
    if (!CheckReplaceable(path, target, direct))
        return -1;
    std::string folder = FileFolderOf(target);
    if (direct)
    {
        const char* temp = std::getenv("TMPDIR");
        folder = temp != nullptr && temp[0] == '/' ? temp : "/tmp";
    }
    return CreateInSlot(folder, scratchPath);
}

void RemoveScratch(const std::string& scratchPath)
{
    RemoveTemp(scratchPath);
}

bool CommitScratch(const std::string& scratchPath, const std::string& path)
{
    std::string target;
    bool direct = false;
    if (!CheckReplaceable(path, target, direct))
    {
        int error = errno;
        RemoveTemp(scratchPath);
        errno = error;
        return false;
    }
    struct stat status;
    bool exists = ::stat(target.c_str(), &status) == 0;
    if (!direct && FileFolderOf(scratchPath) == FileFolderOf(target) && !(exists && status.st_nlink > 1))
    {
        if (exists)
        {
            if (::chown(scratchPath.c_str(), status.st_uid, status.st_gid) != 0)
                (void)::chown(scratchPath.c_str(), static_cast<uid_t>(-1), status.st_gid);
            ::chmod(scratchPath.c_str(), status.st_mode & 07777);
        }
        else
        {
            mode_t mask = ::umask(0);
            ::umask(mask);
            ::chmod(scratchPath.c_str(), 0666 & ~mask);
        }
        if (std::rename(scratchPath.c_str(), target.c_str()) == 0)
        {
            ReleaseSlot(scratchPath);
            RecordFileWritten(target);
            return true;
        }
    }
    bool ok = ReplaceFromFile(path, scratchPath);
    int error = errno;
    RemoveTemp(scratchPath);
    errno = error;
    return ok;
}

bool ReplaceFromFile(const std::string& path, const std::string& source)
{
    int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return false;
    ReplaceFile file;
    bool ok = BeginReplace(path, file) && CopyContent(from, file.Descriptor);
    int error = errno;
    ::close(from);
    if (!ok)
    {
        AbandonReplace(file);
        errno = error;
        return false;
    }
    if (!FinishReplace(file))
        return false;
    RecordFileWritten(file.Target);
    return true;
}

bool WriteAllTo(int descriptor, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size)
{
    ReplaceFile file;
    if (!BeginReplace(path, file))
        return false;
    if (!WriteAllTo(file.Descriptor, data, size))
    {
        AbandonReplace(file);
        return false;
    }
    if (!FinishReplace(file))
        return false;
    RecordFileWritten(file.Target);
    return true;
}

void RemoveTemporaries()
{
    for (int slot = 0; slot < kSlots; ++slot)
        if (g_Slot_Used[slot].load() && g_Slot_Path[slot][0] != '\0')
            ::unlink(g_Slot_Path[slot]);
}

void RemoveTemporariesOnTermination()
{
    for (int signal : {SIGTERM, SIGHUP})
    {
        struct sigaction action = {};
        action.sa_handler = OnTermination;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
    // An interrupt (Ctrl-C) and a quit (Ctrl-\) end the program as a termination does, and left the temporary
    // file of a save under way beside its destination. They get the same handler while they still have their
    // default action: a program started in the background keeps its ignored interrupt, and a handler of the
    // program's own (installed before or after this) stays the one that runs.
    for (int signal : {SIGINT, SIGQUIT})
    {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction action = {};
        action.sa_handler = OnTermination;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
    // A write past the file-size limit (RLIMIT_FSIZE, "ulimit -f") raises SIGXFSZ, whose default action ends
    // the program at once: in the middle of a replacement, with its temporary file left beside the destination
    // and the program's own work lost (a game saving from its menu was gone). Ignored, the write fails with
    // EFBIG instead, which the writer reports as any failed write, and the replacement removes its temporary.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first;
    struct stat second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

namespace
{
// The (device, inode) of every folder and file the folder reaches, its linked folders followed once each; the
// targets of its file links too when file_links is set.
void CollectReached(const std::string& folder, std::set<std::pair<dev_t, ino_t>>& folders,
                    std::set<std::pair<dev_t, ino_t>>& files, bool file_links, int depth)
{
    struct stat status;
    if (depth > 64 || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    if (!folders.insert({status.st_dev, status.st_ino}).second)
        return; // a loop of links, or a folder reached twice
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> children;
    while (dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = folder + "/" + name;
        struct stat child_status;
        if (::lstat(child.c_str(), &child_status) != 0)
            continue;
        const bool link = S_ISLNK(child_status.st_mode);
        if (link && ::stat(child.c_str(), &child_status) != 0)
            continue;
        if (S_ISDIR(child_status.st_mode))
            children.push_back(child);
        else if (!link || file_links)
            files.insert({child_status.st_dev, child_status.st_ino});
    }
    ::closedir(dir);
    for (const std::string& child : children)
        CollectReached(child, folders, files, file_links, depth + 1);
}

bool Reached(const std::string& path, const std::string& folder, bool file_links)
{
    std::string target;
    if (path.empty() || !ResolveLinks(path, target))
        return false;
    std::set<std::pair<dev_t, ino_t>> folders;
    std::set<std::pair<dev_t, ino_t>> files;
    CollectReached(folder, folders, files, file_links, 0);
    struct stat status;
    if (::stat(target.c_str(), &status) == 0)
    {
        if (S_ISDIR(status.st_mode))
            return folders.count({status.st_dev, status.st_ino}) != 0;
        if (files.count({status.st_dev, status.st_ino}) != 0)
            return true;
    }
    // A file not made yet (or one only its folder shares): the folder it would be made in.
    struct stat parent;
    return ::stat(FileFolderOf(target).c_str(), &parent) == 0 && folders.count({parent.st_dev, parent.st_ino}) != 0;
}
} // namespace

bool ReachedFromFolder(const std::string& path, const std::string& folder)
{
    return Reached(path, folder, true);
}

bool IsLinkOutOfFolder(const std::string& path, const std::string& folder)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return false;
    // Only a link in the folder counts: a file named outside it (a picture the user asks for) is the user's.
    std::error_code error;
    const std::filesystem::path named = std::filesystem::absolute(path, error);
    if (error || !ReachedFromFolder(named.parent_path().string(), folder))
        return false;
    std::string target;
    if (!ResolveLinks(path, target))
        return true; // a loop or an unreadable link: nothing is written through it
    const std::filesystem::path root =
        std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
    if (error)
        return true;
    // The folder the target lies in, its own links followed, then the target's name.
    const std::filesystem::path place =
        std::filesystem::weakly_canonical(std::filesystem::absolute(target, error), error);
    if (error)
        return true;
    auto mismatch = std::mismatch(root.begin(), root.end(), place.begin(), place.end());
    if (mismatch.first == root.end())
        return false;
    // Inside a folder the data folder reaches through its own folder links (a level folder on another disk);
    // what its other file links name does not count.
    return !Reached(target, folder, false);
}

std::string ResolveNamedFile(const std::string& path, NamedFileUse use)
{
    // The rule of the tool library (zpx_tools::Resolve_Tool_File, the core's readers and writers): the same
    // walk, from the working folder. Comparing names as written let "-o ..\dir\here.qs3" pass as another file
    // and then save over here.qs3. A file to write keeps its own name as written: found ignoring letter case,
    // "-o NOISE0.QST" took the noise0.qst an earlier step had just made, and the log said it saved a file that
    // does not exist.
    std::string real;
    if (path.empty())
        return path;
    const DataPathResult found =
        use == NamedFileUse::Write ? CheckOutputFrom(".", path, real) : CheckPathFrom(".", path, real, false);
    return found == DataPathResult::Ok ? real : path;
}

bool SameFileOrPath(const std::string& a, const std::string& b, NamedFileUse aUse, NamedFileUse bUse)
{
    const std::string first_name = ResolveNamedFile(a, aUse);
    const std::string second_name = ResolveNamedFile(b, bUse);
    if (SameFile(first_name, second_name))
        return true;
    std::error_code error;
    const std::filesystem::path first =
        std::filesystem::weakly_canonical(std::filesystem::absolute(first_name, error), error);
    if (error)
        return false;
    const std::filesystem::path second =
        std::filesystem::weakly_canonical(std::filesystem::absolute(second_name, error), error);
    return !error && first == second;
}

std::string AbsoluteNamedPath(const std::string& path)
{
    if (path.empty())
        return path;
    // Folded as text, "sub/../in.qs3" with sub a link to another folder named ./in.qs3, not the file the shell
    // (and the kernel) finds through the link.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    std::filesystem::path kept;
    for (const std::filesystem::path& part : absolute)
        if (part != "." && !part.empty())
            kept /= part;
    return kept.string();
}
} // namespace platform
