// GEPtrArray: a growable array of pointers {count, items, capacity} that grows to the larger of the needed
// count and twice its capacity. It owns only its item block, never the items.
#pragma once

#include <cstdlib>
#include <cstring>

struct GEPtrArray
{
    int count = 0;
    void** items = nullptr;
    int capacity = 0;

    GEPtrArray() = default;
    GEPtrArray(const GEPtrArray&) = delete;
    GEPtrArray& operator=(const GEPtrArray&) = delete;
    ~GEPtrArray() { std::free(items); }

    /// The index of item, searched from the last to the first; -1 when absent.
    int Find(const void* item) const
    {
        for (int i = count - 1; i >= 0; --i)
            if (items[i] == item)
                return i;
        return -1;
    }
    /// Appends item; false (nothing added) when the block cannot grow.
    bool Add(void* item)
    {
        if (count == capacity)
        {
            int needed = count + 1;
            int grown = capacity * 2 > needed ? capacity * 2 : needed;
            void* block = std::realloc(items, sizeof(void*) * size_t(grown));
            if (block == nullptr)
                return false;
            items = static_cast<void**>(block);
            capacity = grown;
        }
        items[count++] = item;
        return true;
    }
    /// Removes the item at index keeping the order of the others.
    void RemoveAt(int index)
    {
        if (index < 0 || index >= count)
            return;
        std::memmove(items + index, items + index + 1, sizeof(void*) * size_t(count - index - 1));
        --count;
    }
    /// Empties the array and frees its block.
    void Clear()
    {
        std::free(items);
        items = nullptr;
        count = capacity = 0;
    }
};
