// ZPX_ARRAY: the tool library's growable array of plain records.
//
// Layout {count, items, capacity}; all zero is a valid empty array. Elements are plain data: they are moved
// with memory moves and never constructed or destroyed by the array, and an array of object pointers holds
// no references (its owner does). Storage comes from malloc/realloc/free and never shrinks.
//
// Growth rule of every operation that adds elements: needed = count + n; when needed exceeds the capacity,
// the new capacity is the larger of needed and twice the old capacity. When the storage cannot grow (no
// memory, or a count that would pass the 32-bit limit) the array is left unchanged and the operation
// reports it.
#pragma once

#include "zpx/errors.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

/// New storage is left as it comes from the allocator (the usual case).
struct ZPX_ARRAY_NO_INIT
{
    static void Init(void*, size_t) {}
};
/// Every newly allocated element has all bytes zero.
struct ZPX_ARRAY_ZERO_INIT
{
    static void Init(void* first, size_t bytes) { std::memset(first, 0, bytes); }
};
/// Elements of four floats (homogeneous points): every newly allocated element gets w = 1.0.
struct ZPX_ARRAY_POINT_INIT
{
    static void Init(void* first, size_t bytes)
    {
        float* floats = static_cast<float*>(first);
        for (size_t i = 0; i < bytes / (4 * sizeof(float)); ++i)
            floats[4 * i + 3] = 1.0f;
    }
};

template <class T, class Init = ZPX_ARRAY_NO_INIT> class ZPX_ARRAY
{
    static_assert(std::is_trivially_copyable_v<T>, "ZPX_ARRAY holds plain records only");

public:
    int32_t Count = 0;
    T* Items = nullptr;
    int32_t Capacity = 0;

    ZPX_ARRAY() = default;
    ~ZPX_ARRAY() { Free(); }
    ZPX_ARRAY(const ZPX_ARRAY&) = delete;
    ZPX_ARRAY& operator=(const ZPX_ARRAY&) = delete;
    ZPX_ARRAY(ZPX_ARRAY&& other) noexcept : Count(other.Count), Items(other.Items), Capacity(other.Capacity)
    {
        other.Count = other.Capacity = 0;
        other.Items = nullptr;
    }

    T& operator[](int32_t index) { return Items[index]; }
    const T& operator[](int32_t index) const { return Items[index]; }

    /// Makes room for n more elements and returns the first free one (index Count); Count is unchanged,
    /// so the caller stores the elements and then raises Count. Null when the storage cannot grow.
    T* Reserve(int32_t n)
    {
        if (n < 0)
            return nullptr;
        int64_t needed = int64_t(Count) + n;
        if (needed > std::numeric_limits<int32_t>::max())
            return nullptr;
        if (needed > Capacity)
        {
            int64_t capacity = std::max<int64_t>(needed, int64_t(Capacity) * 2);
            capacity = std::min<int64_t>(capacity, std::numeric_limits<int32_t>::max());
            void* grown = std::realloc(Items, static_cast<size_t>(capacity) * sizeof(T));
            if (grown == nullptr)
                return nullptr;
            Items = static_cast<T*>(grown);
            Init::Init(Items + Capacity, static_cast<size_t>(capacity - Capacity) * sizeof(T));
            Capacity = static_cast<int32_t>(capacity);
        }
        return Items + Count;
    }

    /// Reserve, then counts the n new elements. Null when the storage cannot grow.
    T* Add(int32_t n)
    {
        T* first = Reserve(n);
        if (first != nullptr)
            Count += n;
        return first;
    }

    /// Appends one element; 0, or ZPX_ERROR_NO_MEMORY (nothing appended) when the storage cannot grow.
    [[nodiscard]] int Push(const T& value)
    {
        T copy = value; // value may live inside the storage that Reserve moves
        T* slot = Reserve(1);
        if (slot == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        *slot = copy;
        ++Count;
        return ZPX_OK;
    }

    /// Appends n elements copied from source; 0, or ZPX_ERROR_NO_MEMORY with the array unchanged.
    [[nodiscard]] int Append(const T* source, int32_t n)
    {
        if (n == 0)
            return ZPX_OK;
        if (source == nullptr)
            return ZPX_ERROR_FAILED;
        T* first = Reserve(n);
        if (first == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        std::memmove(first, source, static_cast<size_t>(n) * sizeof(T));
        Count += n;
        return ZPX_OK;
    }

    /// Removes n elements from index on; later elements move down; capacity and storage stay.
    /// ZPX_ERROR_NOT_FOUND (nothing removed) when the range is not inside the array.
    [[nodiscard]] int Remove(int32_t index, int32_t n = 1)
    {
        if (index < 0 || n < 0 || int64_t(index) + n > Count)
            return ZPX_ERROR_NOT_FOUND;
        std::memmove(Items + index, Items + index + n, static_cast<size_t>(Count - index - n) * sizeof(T));
        Count -= n;
        return ZPX_OK;
    }

    /// Index of the last element equal to value, searching from the end; -1 when absent.
    int32_t Find_Last(const T& value) const
    {
        for (int32_t i = Count - 1; i >= 0; --i)
        {
            if constexpr (std::equality_comparable<T>)
            {
                if (Items[i] == value)
                    return i;
            }
            else if (std::memcmp(&Items[i], &value, sizeof(T)) == 0)
                return i;
        }
        return -1;
    }

    /// Hands the storage to the caller (who frees it with free); the array becomes empty.
    T* Detach()
    {
        T* items = Items;
        Count = Capacity = 0;
        Items = nullptr;
        return items;
    }

    /// Frees the storage; the array becomes empty.
    void Free()
    {
        std::free(Items);
        Count = Capacity = 0;
        Items = nullptr;
    }
};
