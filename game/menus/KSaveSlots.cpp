// Save slot files: listing, and writing a slot before its old files go.
#include "menus/KSaveSlots.h"

#include "Foundation/GEGameSave.h"
#include "Foundation/GELog.h"
#include "Foundation/GEReadCount.h"
#include "platform/filerecord.h"
#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>

namespace
{
constexpr const char* kSaveFolder = "Datas\\Saves";

bool IsSlotFile(const std::string& file, int slot)
{
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "slot%d", slot);
    const size_t n = std::strlen(prefix);
    if (file.size() < n + 4 || strncasecmp(file.c_str(), prefix, n) != 0)
        return false;
    if (std::isdigit(static_cast<unsigned char>(file[n])))
        return false;
    return strcasecmp(file.c_str() + file.size() - 4, ".sav") == 0;
}

/// The file name part of a data path ('\' or '/' separated).
std::string FileTitle(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}
/// The saves' folder, made when missing (a fresh data folder has none). 0, or 177 with a log line when it
/// cannot be made or is write-protected: a folder without any write permission is left alone even where the
/// system would allow the write (the superuser), as the platform's writer leaves such a file alone.
int PrepareSlotFolder()
{
    std::string folder;
    if (!platform::ResolveDataPath(kSaveFolder, folder, false))
    {
        GELog("KWriteSlotSave : the folder %s lies outside the data folder", kSaveFolder);
        return 177;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
    {
        std::error_code made;
        if (!std::filesystem::create_directories(folder, error) && !std::filesystem::is_directory(folder, made))
        {
            GELog("KWriteSlotSave : cannot make the folder %s: %s", folder.c_str(),
                  error ? error.message().c_str() : "a file has its name");
            return 177;
        }
        GELog("KWriteSlotSave : made the folder %s", folder.c_str());
    }
    const auto permissions = std::filesystem::status(folder, error).permissions();
    using std::filesystem::perms;
    if (error || (permissions & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none)
    {
        GELog("KWriteSlotSave : the folder %s is read-only", folder.c_str());
        return 177;
    }
    return 0;
}
} // namespace

std::vector<std::string> KListSlotFiles(int slot)
{
    std::vector<std::string> files;
    std::string folder;
    if (!platform::ResolveDataPath(kSaveFolder, folder, true))
        return files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        std::string name = it->path().filename().string();
        if (IsSlotFile(name, slot) && it->is_regular_file(error))
            files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

int KSlotOfFile(const char* file)
{
    if (file == nullptr)
        return -1;
    const std::string name = FileTitle(file);
    int slot = -1;
    if (strncasecmp(name.c_str(), "slot", 4) != 0 || !std::isdigit(static_cast<unsigned char>(name[4])))
        return -1;
    // A number past the int limits stops there (and names no slot file); atoi's overflow was undefined.
    if (!GEReadClampedInt(name.c_str() + 4, &slot))
        return -1;
    return IsSlotFile(name, slot) ? slot : -1;
}

int KWriteSlotSave(GEGameSave& save, const char* file)
{
    const int slot = KSlotOfFile(file);
    if (slot < 0)
    {
        GELog("KWriteSlotSave : %s is no slot file", file != nullptr ? file : "(null)");
        return 177;
    }
    if (const int code = PrepareSlotFolder(); code != 0)
        return code;
    // A slot's file may be one the run read (the save loaded, then saved again into its slot): the run's record
    // lets it be written over, as a save is meant to. Only a plain file at that name: whatever a link or a hard
    // link there shares stays another file's, and the writer refuses it.
    if (std::string real; platform::ResolveDataPath(file, real, false))
        if (struct stat status = {};
            ::lstat(real.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1)
            platform::AllowFileUpdate(real);
    if (const int code = save.Save(file); code != 0)
        return code; // the slot keeps its old file
    const std::string written = FileTitle(file);
    int result = 0;
    for (const std::string& old : KListSlotFiles(slot))
    {
        if (strcasecmp(old.c_str(), written.c_str()) == 0)
            continue;
        std::string real;
        std::error_code error;
        if (!platform::ResolveDataPath(std::string(kSaveFolder) + "\\" + old, real, true) ||
            !std::filesystem::remove(real, error))
        {
            GELog("KWriteSlotSave : cannot delete Datas\\Saves\\%s", old.c_str());
            result = 177;
        }
    }
    return result;
}
