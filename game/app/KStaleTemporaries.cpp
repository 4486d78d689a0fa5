// Stale temporary files of the game's writers, swept at start.
#include "app/KStaleTemporaries.h"

#include "Foundation/GELog.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <cctype>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// Deletes leftover temporary files from the saves' folder and the preferences file's folder.
// KSweepGameTemporaries finds the two folders and hands each to KSweepStaleTemporaries, which
// filters the entries by KIsTemporaryName, then by file type and age, and unlinks the rest. A
// failure skips only that file or folder.
bool KIsTemporaryName(const std::string& name)
{
    static const std::string prefix = ".~zpx";
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    // The cast is needed: std::isalnum is undefined for a negative char, which a non-ASCII byte
    // can be.
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

int KSweepStaleTemporaries(const std::string& folder, int minimumAge)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    // Read once for the whole pass: at the default 60, a file 59 seconds old stays and one of 60
    // goes; a modification time in the future gives a negative age and stays.
    const time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (!KIsTemporaryName(name))
            continue;
        const std::string path = folder + "/" + name;
        struct stat status;
        // Only a regular file of the name (never what a link points to), left long enough to be no write
        // under way.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || now - status.st_mtime < minimumAge)
            continue;
        if (::unlink(path.c_str()) == 0)
        {
            GELog("Removed the temporary file %s left by an interrupted write", path.c_str());
            ++removed;
        }
        else
            GELog("Cannot remove the temporary file %s left by an interrupted write", path.c_str());
    }
    ::closedir(dir);
    return removed;
}

void KSweepGameTemporaries()
{
    std::string saves;
    if (platform::ResolveDataPath("Datas\\Saves", saves, true))
        (void)KSweepStaleTemporaries(saves);
    const std::string preferences = platform::RegistryFilePath();
    const size_t slash = preferences.rfind('/');
    // A path whose only slash leads it ("/prefs" gives 0) is skipped, so the root folder is not
    // swept.
    if (slash != std::string::npos && slash > 0)
        (void)KSweepStaleTemporaries(preferences.substr(0, slash));
}
