// GEGeometryCache: the entries on one global list.
#include "World/GEGeometryCache.h"

#include "Foundation/GEMultiList.h"
#include "World/GEActor.h"

#include <cstring>
#include <strings.h>

namespace
{
struct Entry
{
    char* name;
    GEActor* actor;
};

GEMultiList& Entries()
{
    static GEMultiList list;
    return list;
}
} // namespace

GEActor* GEGeometryCache::Find(const char* fileName)
{
    if (fileName == nullptr)
        return nullptr;
    for (GEMultiListNode* node = Entries().GetHead(); node != nullptr; node = node->next)
    {
        auto* entry = static_cast<Entry*>(node->data);
        // An actor that has let its kept copy go has nothing left to clone: the file is read again instead.
        if (strcasecmp(entry->name, fileName) == 0 && entry->actor != nullptr &&
            entry->actor->m_pTopNodeCopy != nullptr)
            return entry->actor;
    }
    return nullptr;
}

void GEGeometryCache::Add(const char* fileName, GEActor* actor)
{
    if (fileName == nullptr)
        return;
    auto* entry = new Entry{new char[std::strlen(fileName) + 1], actor};
    std::strcpy(entry->name, fileName);
    Entries().AddStart(entry);
}

void GEGeometryCache::Remove(GEActor* actor)
{
    for (;;)
    {
        Entry* found = nullptr;
        for (GEMultiListNode* node = Entries().GetHead(); node != nullptr && found == nullptr; node = node->next)
            if (static_cast<Entry*>(node->data)->actor == actor)
                found = static_cast<Entry*>(node->data);
        if (found == nullptr)
            return;
        Entries().Remove(found);
        delete[] found->name;
        delete found;
    }
}

void GEGeometryCache::Clear()
{
    while (GEMultiListNode* head = Entries().GetHead())
    {
        auto* entry = static_cast<Entry*>(head->data);
        Entries().RemoveStart();
        delete[] entry->name;
        delete entry;
    }
}

int GEGeometryCache::GetCount()
{
    return Entries().GetCount();
}
