// A reader that serves the data of one plain chunk, for tests that hand class data chunks straight to an
// object's Load_Chunk. References read as u32 indices: 0 resolves to nothing, any other index is refused.
#pragma once

#include "zpx/endian.h"
#include "zpx/storage.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Hands out an in-memory byte vector front to back. Read copies the bytes and moves the one shared
// position, which Tell reports and Read_Reference advances through Read. The open, seek, list and
// object calls touch neither data nor position and return fixed values.
class One_Chunk final : public ZPX_STORAGE
{
public:
    explicit One_Chunk(std::vector<uint8_t> data) : m_Data(std::move(data)) {}
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return nullptr; }
    uint32_t Read(void* buffer, uint32_t size) override
    {
        // A request past the end is cut short: with 6 bytes held, two reads of 4 return 4, then 2,
        // and later ones 0.
        uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(m_Data.size() - m_Pos));
        // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
        if (n > 0)
            std::memcpy(buffer, m_Data.data() + m_Pos, n);
        m_Pos += n;
        return n;
    }
    uint32_t Tell() override { return static_cast<uint32_t>(m_Pos); }
    int Seek(int64_t, int) override { return 1; }
    uint32_t Get_Size() override { return static_cast<uint32_t>(m_Data.size()); }
    int Open(ZPX_STREAM*) override { return 1; }
    int Open_File(const char*) override { return 1; }
    ZPX_ID Object_Class_Id() override { return 0; }
    ZPX_ID List_Id() override { return 0; }
    bool Is_Object_Of(ZPX_ID) override { return false; }
    int Enter_List() override { return 1; }
    int Next_Chunk() override { return 4; }
    int Leave_List() override { return 1; }
    int Read_Object(ZPX_REFERENCE*) override { return 1; }
    int Read_New_Object(ZPX_REFERENCE**) override { return 1; }
    int Load_Object(ZPX_REFERENCE**) override { return 1; }
    int Read_Reference(ZPX_REFERENCE** slot, ZPX_ID) override
    {
        uint8_t index[4];
        // A short read leaves the slot untouched, though the leftover bytes are consumed.
        if (Read(index, 4) != 4)
            return 5;
        *slot = nullptr;
        // A refused index has already nulled the slot and used its four bytes.
        return zpx_le::Get_U32(index) == 0 ? 0 : 5;
    }
    void Set_Callback(ZPX_STORAGE_CALLBACK, void*) override {}
    int Get_Level() override { return 0; }
    const ZPX_STREAM_STATE* Get_Stream_State(int) override { return nullptr; }

private:
    std::vector<uint8_t> m_Data;
    // Moved by Read alone, so it cannot pass m_Data.size() and the subtraction there cannot wrap.
    size_t m_Pos = 0;
};
