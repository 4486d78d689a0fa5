// LARGE_ALLOCATOR: the allocator of a build's large scratch arrays. Blocks of a megabyte or more are aligned
// to 2 MB and, where the system has them, asked for large pages, so that first touching an array does not
// fault page by page (on a fresh process, page by page faults cost more than a strip or collision build
// itself). With Default_Init, growing an array leaves its new elements uninitialised (default-initialised):
// for arrays whose every element is written before it is read, which saves a pass over fresh memory.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zpx_geometry
{
template <class T, bool Default_Init = false> struct LARGE_ALLOCATOR
{
    using value_type = T;
    template <class U> struct rebind
    {
        using other = LARGE_ALLOCATOR<U, Default_Init>;
    };
    LARGE_ALLOCATOR() = default;
    template <class U> LARGE_ALLOCATOR(const LARGE_ALLOCATOR<U, Default_Init>&) {}
    static constexpr size_t kLarge = size_t(1) << 20;
    static constexpr size_t kAlign = size_t(2) << 20;

    T* allocate(size_t count)
    {
        if (count > (size_t(-1) - kAlign) / sizeof(T))
            throw std::bad_alloc();
        const size_t bytes = count * sizeof(T);
        if (bytes < kLarge)
        {
            // A type aligned beyond what malloc gives (a record that fills a cache line) gets its alignment.
            void* p = alignof(T) > alignof(std::max_align_t)
                          ? std::aligned_alloc(alignof(T), (bytes + alignof(T)) / alignof(T) * alignof(T))
                          : std::malloc(bytes == 0 ? 1 : bytes);
            if (p == nullptr)
                throw std::bad_alloc();
            return static_cast<T*>(p);
        }
        const size_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
        void* p = std::aligned_alloc(kAlign, rounded);
        if (p == nullptr)
            throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        (void)madvise(p, rounded, MADV_HUGEPAGE); // advice only: without it the pages are simply smaller
#endif
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t)
    {
        std::free(p);
    }

    template <class U, class... ARGS> void construct(U* p, ARGS&&... args)
    {
        if constexpr (Default_Init && sizeof...(ARGS) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<ARGS>(args)...);
    }
    template <class U> bool operator==(const LARGE_ALLOCATOR<U, Default_Init>&) const
    {
        return true;
    }
};

/// A vector on large pages whose growth value-initialises (as std::vector's).
template <class T> using LARGE_VECTOR = std::vector<T, LARGE_ALLOCATOR<T>>;
/// A vector on large pages whose growth leaves new elements uninitialised.
template <class T> using SCRATCH_VECTOR = std::vector<T, LARGE_ALLOCATOR<T, true>>;

/// Gives v exactly count elements with no copy of what it held: its old elements are dropped first, so growing
/// it moves nothing.
template <class V> void Fresh_Size(V& v, size_t count)
{
    v.clear();
    v.resize(count);
}
} // namespace zpx_geometry
