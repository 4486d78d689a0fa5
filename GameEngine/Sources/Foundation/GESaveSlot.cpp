// Save slots.
#include "Foundation/GESaveSlot.h"

#include "Foundation/GELog.h"
#include "platform/paths.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

namespace
{
// Backslash form of the folder: the lookup resolves it to a real directory before listing it,
// while the name builder puts it unresolved in front of the file name.
constexpr const char* kSaveFolder = "Datas\\Saves";

void SetName(char* name, size_t nameSize, const char* text, size_t length)
{
    if (name == nullptr || nameSize == 0)
        return;
    // One byte is kept for the terminator, so a nameSize of 8 stores at most 7 characters.
    if (length > nameSize - 1)
        length = nameSize - 1;
    std::memcpy(name, text, length);
    name[length] = '\0';
}

// "slot<n>" followed by anything but a digit, and ".sav" at the end, ignoring case.
bool IsSlotFile(const std::string& file, int slot)
{
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "slot%d", slot);
    const size_t prefixLength = std::strlen(prefix);
    // The 4 is the length of ".sav". It guarantees that a character follows the prefix and that
    // the extension does not overlap it: "slot1.sav" has 9 characters, 5 + 4, and just passes.
    if (file.size() < prefixLength + 4 || strncasecmp(file.c_str(), prefix, prefixLength) != 0)
        return false;
    if (std::isdigit(static_cast<unsigned char>(file[prefixLength])))
        return false; // slot1 must not find slot10's file
    return strcasecmp(file.c_str() + file.size() - 4, ".sav") == 0;
}
} // namespace

int GEFindSaveSlot(int slot, char* name, size_t nameSize, uint8_t* empty)
{
    // Both outputs describe an empty slot from the start, so each early return below needs no
    // clean-up.
    SetName(name, nameSize, "", 0);
    if (empty != nullptr)
        *empty = 1;

    std::string folder;
    if (!platform::ResolveDataPath(kSaveFolder, folder, true))
        return 0;
    std::error_code error;
    std::string best;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        std::string file = it->path().filename().string();
        // Directory order is unspecified, so the smallest name is kept to make the choice
        // repeatable.
        if (IsSlotFile(file, slot) && (best.empty() || file < best))
            best = file;
    }
    if (best.empty())
        return 0;
    const size_t underscore = best.find('_');
    if (underscore == std::string::npos)
        return 0;
    size_t dot = best.find('.', underscore + 1);
    if (dot == std::string::npos)
        dot = best.size();
    // In "slot3_Castle.sav" the underscore is at 5 and the dot at 12, so 12 - 5 - 1 = 6 characters
    // are copied from position 6.
    SetName(name, nameSize, best.c_str() + underscore + 1, dot - underscore - 1);
    if (empty != nullptr)
        *empty = 0;
    return 0;
}

int GEMakeSaveFileName(int slot, const char* name, char* buffer, size_t bufferSize)
{
    if (buffer == nullptr || bufferSize == 0)
        return 1;
    buffer[0] = '\0';
    if (name == nullptr || !platform::IsSafeFileName(name) || std::strchr(name, '.') != nullptr)
    {
        GELog("GEMakeSaveFileName : refused save name %s", name != nullptr ? name : "(null)");
        return 1;
    }
    int length = std::snprintf(buffer, bufferSize, "%s\\slot%d_%s.sav", kSaveFolder, slot, name);
    // snprintf returns the length without the terminator, so a length equal to bufferSize has
    // already been cut.
    if (length < 0 || size_t(length) >= bufferSize)
    {
        buffer[0] = '\0';
        GELog("GEMakeSaveFileName : the file name of %s needs %d bytes, %zu given", name, length, bufferSize);
        return 1;
    }
    return 0;
}

int GEGetMemoryCardInfo(int port, GEMemoryCardInfo* info)
{
    // On a bad port the caller's record is left untouched.
    if (port != 0 && port != 1)
        return GE_MEMORYCARD_INVALID_PORT;
    if (info != nullptr)
        *info = GEMemoryCardInfo{};
    return 0;
}
