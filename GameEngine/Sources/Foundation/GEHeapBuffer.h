// GEHeapBuffer: guards a temporary heap block on clean-up paths, so a block handed over on an early
// return is freed. The destructor frees the block; like the engine's, it does not clear the pointer, which
// no one may read afterwards.
//
// The block is a malloc block (std::malloc, std::calloc or std::realloc), freed with std::free.
#pragma once

#include <cstddef>
#include <cstdlib>

class GEHeapBuffer
{
public:
    GEHeapBuffer() = default;
    /// Takes ownership of a malloc block (or null).
    explicit GEHeapBuffer(void* block) : m_pBlock(block) {}
    GEHeapBuffer(const GEHeapBuffer&) = delete;
    GEHeapBuffer& operator=(const GEHeapBuffer&) = delete;
    ~GEHeapBuffer() { std::free(m_pBlock); }

    /// Frees the held block and allocates size bytes (uninitialised); null when the allocation fails.
    void* Allocate(size_t size)
    {
        std::free(m_pBlock);
        m_pBlock = std::malloc(size != 0 ? size : 1);
        return m_pBlock;
    }
    /// Frees the held block and takes block instead.
    void Set(void* block)
    {
        if (block != m_pBlock)
            std::free(m_pBlock);
        m_pBlock = block;
    }
    /// Gives the block up without freeing it.
    void* Release()
    {
        void* block = m_pBlock;
        m_pBlock = nullptr;
        return block;
    }
    void* Get() const { return m_pBlock; }
    template <typename T> T* GetAs() const { return static_cast<T*>(m_pBlock); }

private:
    void* m_pBlock = nullptr;
};
