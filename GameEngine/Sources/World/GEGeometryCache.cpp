// GEGeometryCache: the file names and actors of the loaded geometries.
#include "World/GEGeometryCache.h"

#include "Foundation/GEMultiList.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace
{
// Keeps a process-wide list that maps geometry file names to the actors that loaded them. Each
// Entry owns its name copy but holds the actor as a bare pointer, so Remove has to run before an
// actor is destroyed, or Find would return a dangling one.
struct Entry
{
    char* name = nullptr;
    GEActor* actor = nullptr;
};

GEMultiList& Entries()
{
    static GEMultiList entries;
    return entries;
}
} // namespace

GEActor* GEGeometryCache::Find(const char* fileName)
{
    if (fileName == nullptr)
        return nullptr;
    for (GEMultiListNode* node = Entries().GetHead(); node != nullptr; node = node->next)
    {
        auto* entry = static_cast<Entry*>(node->data);
        if (strcasecmp(entry->name, fileName) == 0)
            return entry->actor;
    }
    return nullptr;
}

void GEGeometryCache::Add(const char* fileName, GEActor* actor)
{
    if (fileName == nullptr)
        return;
    auto* entry = new (std::nothrow) Entry();
    if (entry == nullptr)
        return;
    const size_t size = std::strlen(fileName) + 1;
    entry->name = new (std::nothrow) char[size];
    if (entry->name == nullptr)
    {
        delete entry;
        return;
    }
    std::memcpy(entry->name, fileName, size);
    entry->actor = actor;
    // Duplicates are not checked: a second entry for a name hides the older one until it is
    // removed.
    Entries().AddStart(entry);
}

void GEGeometryCache::Remove(GEActor* actor)
{
    for (GEMultiListNode* node = Entries().GetHead(); node != nullptr;)
    {
        auto* entry = static_cast<Entry*>(node->data);
        // Step on first, because Remove takes this list node out.
        node = node->next;
        if (entry->actor == actor)
        {
            Entries().Remove(entry);
            delete[] entry->name;
            delete entry;
        }
    }
}

void GEGeometryCache::Clear()
{
    while (GEMultiListNode* head = Entries().GetHead())
    {
        // Fetch the entry before RemoveStart drops the list node that leads to it.
        auto* entry = static_cast<Entry*>(head->data);
        Entries().RemoveStart();
        delete[] entry->name;
        delete entry;
    }
}
