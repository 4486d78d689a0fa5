// File functions of the save files.
#include "Foundation/GESaveLoad.h"

#include "Foundation/GELog.h"
#include "Foundation/GESaveRecord.h"

#include <cstdint>

namespace
{
int WriteInt(GEFile& file, int32_t value)
{
    uint8_t bytes[4];
    GEPutInt32(bytes, value);
    if (file.Write(bytes, 4) != 4)
    {
        GELog("GEFWrite failed: %s", file.GetWriteFailure());
        return 1;
    }
    return 0;
}

int ReadInt(GEFile& file, int32_t* value)
{
    uint8_t bytes[4];
    if (file.Read(bytes, 4) != 4)
    {
        GELog("GEFile::Read failed");
        return 1;
    }
    *value = GEGetInt32(bytes);
    return 0;
}

// A stored length or count is trusted only when what it announces is still in the file: a damaged count
// would otherwise have the reader allocate up to gigabytes (or fail to) before the short read shows.
bool Fits(GEFile& file, int32_t count, uint32_t bytesEach)
{
    return count >= 0 && uint64_t(count) * bytesEach <= file.GetRemaining();
}
} // namespace

void GERewindList(GEMultiList& list)
{
    // Every change of a list puts its cursors back at the head: add a node in front and take it away again.
    list.AddStart(nullptr);
    list.RemoveStart();
}

int GESaveLoadName(char** name, GEFile& file, bool save)
{
    if (name == nullptr)
        return 1;
    if (save)
    {
        const int32_t length = *name != nullptr ? static_cast<int32_t>(std::strlen(*name) + 1) : 0;
        if (WriteInt(file, length) != 0)
            return 1;
        if (length != 0 && file.Write(*name, uint32_t(length)) != uint32_t(length))
        {
            GELog("GEFWrite failed: %s", file.GetWriteFailure());
            return 1;
        }
        return 0;
    }
    *name = nullptr;
    int32_t length = 0;
    if (ReadInt(file, &length) != 0)
        return 1;
    if (length == 0)
        return 0;
    if (!Fits(file, length, 1))
    {
        // The bytes are not there: the read would be short, and is reported as one.
        GELog("GESaveLoadName : string of %d bytes with %llu bytes left", length,
              static_cast<unsigned long long>(file.GetRemaining()));
        GELog("GEFile::Read failed");
        return 1;
    }
    char* text = new (std::nothrow) char[size_t(length)];
    if (text == nullptr)
        return 1;
    if (file.Read(text, uint32_t(length)) != uint32_t(length))
    {
        GELog("GEFile::Read failed");
        delete[] text;
        return 1;
    }
    // The stored bytes include the terminator; a damaged file's string without it would be read past its end
    // by every user of the name, so it is refused.
    if (text[length - 1] != '\0')
    {
        GELog("GESaveLoadName : string of %d bytes without its terminator", length);
        delete[] text;
        return 1;
    }
    *name = text;
    return 0;
}

int GESaveLoadArray(uint8_t** buffer, int32_t* byteCount, GEFile& file, bool save)
{
    if (buffer == nullptr || byteCount == nullptr)
        return 1;
    if (save)
    {
        // A null buffer has no bytes: written with its stale count, the file would announce bytes it never holds
        // and no longer read back, so it is written as an empty array. A negative count cannot be written (the
        // reader would take it for a length): refused, with a line.
        const int32_t count = *buffer != nullptr ? *byteCount : 0;
        if (count < 0)
        {
            GELog("GESaveLoadArray : a byte count of %d cannot be written", count);
            return 1;
        }
        if (WriteInt(file, count) != 0)
            return 1;
        if (count != 0 && file.Write(*buffer, uint32_t(count)) != uint32_t(count))
        {
            GELog("GEFWrite failed: %s", file.GetWriteFailure());
            return 1;
        }
        return 0;
    }
    *buffer = nullptr;
    *byteCount = 0;
    int32_t count = 0;
    if (ReadInt(file, &count) != 0)
        return 1;
    if (count == 0)
        return 0;
    if (!Fits(file, count, 1))
    {
        GELog("GESaveLoadArray : %d bytes with %llu bytes left", count,
              static_cast<unsigned long long>(file.GetRemaining()));
        GELog("GEFile::Read failed");
        return 1;
    }
    auto* bytes = new (std::nothrow) uint8_t[size_t(count)];
    if (bytes == nullptr)
        return 1;
    if (file.Read(bytes, uint32_t(count)) != uint32_t(count))
    {
        GELog("GEFile::Read failed");
        delete[] bytes;
        return 1;
    }
    *buffer = bytes;
    *byteCount = count;
    return 0;
}

int GESaveLoadNameList(GEMultiList& names, GEFile& file, bool save)
{
    if (save)
    {
        // Count what will be written: names up to the first null entry. The list's own count would announce
        // names that are never written, and the file would no longer read back.
        int32_t count = 0;
        GEForEachFromHead(names, [&count](void* name) { return name != nullptr ? (++count, 0) : 1; });
        if (WriteInt(file, count) != 0)
            return 1;
        int32_t written = 0;
        return GEForEachFromHead(names,
                                 [&](void* data)
                                 {
                                     if (written++ == count)
                                         return -1; // the first null entry: stop, successfully
                                     char* name = static_cast<char*>(data);
                                     if (GESaveLoadName(&name, file, true) != 0)
                                     {
                                         GELog("GESaveName failed for name %s", name);
                                         return 1;
                                     }
                                     return 0;
                                 }) == 1
                   ? 1
                   : 0;
    }
    // Names read into a list that already holds some would be mixed with them, and the list would no longer be
    // the file's: such a list is refused, with a line, and left as it is.
    if (names.GetCount() != 0)
    {
        GELog("GESaveLoadNameList : the list to read into is not empty");
        return 1;
    }
    int32_t count = 0;
    if (ReadInt(file, &count) != 0)
        return 1;
    // Every name takes at least its 4-byte length.
    if (!Fits(file, count, 4))
    {
        GELog("GESaveLoadNameList : %d names with %llu bytes left", count,
              static_cast<unsigned long long>(file.GetRemaining()));
        return 1;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        char* name = nullptr;
        if (GESaveLoadName(&name, file, false) != 0)
            return 1;
        names.AddEnd(name);
    }
    return 0;
}

int GESaveLoadIntList(GEMultiList& values, GEFile& file, bool save)
{
    if (save)
    {
        int32_t count = 0;
        GEForEachFromHead(values, [&count](void* value) { return value != nullptr ? (++count, 0) : 1; });
        if (WriteInt(file, count) != 0)
            return 1;
        int32_t written = 0;
        return GEForEachFromHead(values,
                                 [&](void* value)
                                 {
                                     if (written++ == count)
                                         return -1; // the first null entry: stop, successfully
                                     return WriteInt(file, *static_cast<int32_t*>(value));
                                 }) == 1
                   ? 1
                   : 0;
    }
    GEFreeIntList(values);
    int32_t count = 0;
    if (ReadInt(file, &count) != 0)
        return 1;
    if (!Fits(file, count, 4))
    {
        GELog("GESaveLoadIntList : %d values with %llu bytes left", count,
              static_cast<unsigned long long>(file.GetRemaining()));
        return 1;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t value = 0;
        if (ReadInt(file, &value) != 0)
            return 1;
        auto* item = new (std::nothrow) int32_t(value);
        if (item == nullptr)
            return 1;
        values.AddEnd(item);
    }
    return 0;
}

void GEFreeIntList(GEMultiList& values)
{
    GEForEachFromHead(values,
                      [](void* value)
                      {
                          delete static_cast<int32_t*>(value);
                          return 0;
                      });
    values.RemoveAll();
}

void GEFreeNameList(GEMultiList& names)
{
    GEForEachFromHead(names,
                      [](void* name)
                      {
                          delete[] static_cast<char*>(name);
                          return 0;
                      });
    names.RemoveAll();
}
