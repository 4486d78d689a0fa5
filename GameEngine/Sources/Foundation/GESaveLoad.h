// File functions of the save files: strings, byte arrays, integer lists and name lists, each written or
// read by one function chosen by a save flag (true writes, false reads). All integers are little-endian
// int32:
//   string      length including the terminating zero (0 for a null string), then that many bytes
//   byte array  byte count, then that many bytes
//   int list    count, then each value (GESaveLoadList< int > of the original)
//   name list   number of names, then each name as a string
// Results: 0, or 1 on a short write or read, or when a stored length or count cannot be right (negative,
// larger than what is left in the file, a string without its terminator). Strings and arrays read are new
// heap blocks (delete[]).
#pragma once

#include "Foundation/GEFile.h"
#include "Foundation/GEMultiList.h"

#include <cstdint>
#include <cstring>
#include <new>

/// Writes *name, or reads into *name (set to null first; a length of 0 reads as null).
int GESaveLoadName(char** name, GEFile& file, bool save);
/// Writes *byteCount bytes of *buffer, or reads: *buffer := null, *byteCount := the stored count and, when
/// it is not 0, *buffer := a new block holding the bytes.
int GESaveLoadArray(uint8_t** buffer, int32_t* byteCount, GEFile& file, bool save);
/// Writes the names of the list (in list order, up to the first null entry; the count written is the
/// number of names written), or reads into an empty list, appending a heap copy of each name.
int GESaveLoadNameList(GEMultiList& names, GEFile& file, bool save);
/// Writes or reads a list of integers held as heap int32_t items (new int32_t). Writing walks to the first
/// null entry; reading frees the list's items first (GEFreeIntList), then appends a new item per value.
int GESaveLoadIntList(GEMultiList& values, GEFile& file, bool save);
/// Deletes every int32_t item of the list, then every node.
void GEFreeIntList(GEMultiList& values);

/// Puts the cursor of an owning list back at its head (every change of a list does; on a view it does
/// nothing, views being read-only).
void GERewindList(GEMultiList& list);

/// Calls visit(data) for every entry of the list from its head, whatever the list's cursor, and stops at
/// the first non-zero result, which it returns. The walk goes through a view, so members that leave the
/// list meanwhile are stepped over safely, and the list's own cursors are left alone.
template <typename Visit> int GEForEachFromHead(const GEMultiList& list, Visit visit)
{
    GEMultiList view(list);
    for (GEMultiListNode* node = view.GetHead(); node != nullptr; node = node->next)
    {
        if (node->dead)
            continue;
        if (int result = visit(node->data))
            return result;
    }
    return 0;
}

/// Deletes every string of the list (delete[]), then every node.
void GEFreeNameList(GEMultiList& names);

/// Appends to target a heap copy of the name of every object of the list (objects with GetName(); every
/// object must be named). An unnamed object cannot be found again by a name on reading: it is left out of the
/// list, which then holds fewer names than the list has objects; the callers' objects (an actor's path, a stack's
/// objects, the objects a script removed, a character's object lists) are named entities and objects, so none
/// is left out in play.
template <typename T> void GEMakeNameList(GEMultiList& target, const GEMultiList& objects)
{
    GEForEachFromHead(objects,
                      [&target](void* data)
                      {
                          const char* name = static_cast<T*>(data)->GetName();
                          char* copy = name != nullptr ? new (std::nothrow) char[std::strlen(name) + 1] : nullptr;
                          if (copy != nullptr)
                          {
                              std::strcpy(copy, name);
                              target.AddEnd(copy);
                          }
                          return 0;
                      });
}
