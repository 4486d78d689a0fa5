// Growable arrays of object pointers kept as {items, count, capacity}, the form the core's records use.
#pragma once

#include "zpx/reference.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zpx_core
{
/// Makes room for needed items; false (nothing changed) when memory runs out.
template <class T> bool Reserve_Items(T**& items, uint32_t& capacity, uint64_t needed)
{
    if (needed <= capacity)
        return true;
    if (needed > (1u << 28))
        return false;
    uint64_t grown = capacity < 4 ? 4 : uint64_t(capacity) * 2;
    if (grown < needed)
        grown = needed;
    void* block = std::realloc(items, sizeof(T*) * grown);
    if (block == nullptr)
        return false;
    items = static_cast<T**>(block);
    capacity = static_cast<uint32_t>(grown);
    return true;
}

/// Inserts item at position (clamped; negative: at the end). Room must have been reserved.
template <class T> void Insert_Item(T** items, uint32_t& count, T* item, int position)
{
    uint32_t at = position < 0 || static_cast<uint32_t>(position) > count ? count : static_cast<uint32_t>(position);
    std::memmove(items + at + 1, items + at, sizeof(T*) * (count - at));
    items[at] = item;
    ++count;
}

/// Removes the item at index, moving the later ones down.
template <class T> void Remove_Item_At(T** items, uint32_t& count, uint32_t index)
{
    std::memmove(items + index, items + index + 1, sizeof(T*) * (count - index - 1));
    --count;
}

/// Index of item, -1 when absent.
template <class T> int Find_Item(T* const* items, uint32_t count, const T* item)
{
    for (uint32_t i = 0; i < count; ++i)
        if (items[i] == item)
            return static_cast<int>(i);
    return -1;
}

/// Appends item and takes a reference on it; false when memory runs out.
template <class T> bool Append_Held(T**& items, uint32_t& count, uint32_t& capacity, T* item)
{
    if (!Reserve_Items(items, capacity, uint64_t(count) + 1))
        return false;
    item->Add_Ref();
    items[count++] = item;
    return true;
}

/// Releases every item and frees the array.
template <class T> void Release_All(T**& items, uint32_t& count, uint32_t& capacity)
{
    T** old = items;
    uint32_t n = count;
    items = nullptr;
    count = 0;
    capacity = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (old[i] != nullptr)
            old[i]->Release();
    std::free(old);
}

/// Replaces a held pointer: the new object is held before the old one is released.
template <class T> void Replace_Held(T*& slot, T* object)
{
    if (slot == object)
        return;
    if (object != nullptr)
        object->Add_Ref();
    T* old = slot;
    slot = object;
    if (old != nullptr)
        old->Release();
}
} // namespace zpx_core
