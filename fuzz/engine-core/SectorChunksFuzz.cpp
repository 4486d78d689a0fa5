// Fuzz target of the chunk readers of partition trees ('bspn'), portal outlines ('outl') and sector-link
// targets ('trgt'). The first byte chooses the class (BSP, portal, anti-portal, link); the rest is the
// chunk's bytes, served by a reader of that one chunk. A tree that loads is then walked with a few points
// and copied; an outline that loads is refreshed and read back.
#include "zpx/endian.h"
#include "zpx/kernel.h"
#include "zpx/sector.h"
#include "zpx/storage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace
{
// Serves one plain chunk; references read as u32 indices, of which only 0 (none) resolves.
class One_Chunk final : public ZPX_STORAGE
{
public:
    One_Chunk(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return nullptr; }
    uint32_t Read(void* buffer, uint32_t size) override
    {
        size_t n = std::min<size_t>(size, m_Size - m_Pos);
        if (n > 0)
            std::memcpy(buffer, m_Data + m_Pos, n);
        m_Pos += n;
        return static_cast<uint32_t>(n);
    }
    uint32_t Tell() override { return static_cast<uint32_t>(m_Pos); }
    int Seek(int64_t, int) override { return 1; }
    uint32_t Get_Size() override { return static_cast<uint32_t>(m_Size); }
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
        if (Read(index, 4) != 4)
            return 5;
        *slot = nullptr;
        return zpx_le::Get_U32(index) == 0 ? 0 : 5;
    }
    void Set_Callback(ZPX_STORAGE_CALLBACK, void*) override {}
    int Get_Level() override { return 0; }
    const ZPX_STREAM_STATE* Get_Stream_State(int) override { return nullptr; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

ZPX_KERNEL* Setup()
{
    ZPX_KERNEL* kernel = nullptr;
    Zpx_Init_Library(&kernel);
    return kernel;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ZPX_KERNEL* kernel = Setup();
    if (kernel == nullptr || size < 1)
        return 0;
    static const ZPX_ID classes[4] = {zpx_id::BSP_, zpx_id::PORT, zpx_id::APOR, zpx_id::SCLK};
    static const ZPX_ID chunks[4] = {ZPX_ID_OF("bspn"), ZPX_ID_OF("outl"), ZPX_ID_OF("outl"), ZPX_ID_OF("trgt")};
    const int which = data[0] & 3;
    ZPX_REFERENCE* object = kernel->Create_Object(classes[which]);
    if (object == nullptr)
        return 0;
    object->Add_Ref();
    One_Chunk storage(data + 1, size - 1);
    if (object->Load_Chunk(chunks[which], &storage) == ZPX_OK)
    {
        if (which == 0)
        {
            auto* bsp = static_cast<ZPX_BSP*>(object);
            const ZPX_VECTOR points[3] = {{0, 0, 0}, {1e6f, -3, 2}, {-7, 0.5f, 1e-3f}};
            for (const ZPX_VECTOR& p : points)
                (void)bsp->Is_Point_Inside(&p);
            if (ZPX_REFERENCE* copy = kernel->Clone(bsp))
            {
                copy->Add_Ref();
                copy->Release();
            }
        }
        else if (which != 3)
        {
            auto* portal = static_cast<ZPX_PORTAL*>(object);
            int count = 0;
            const ZPX_VECTOR* outline = portal->Get_Polygon(&count);
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += outline[i].x;
            (void)sum;
            (void)portal->Refresh();
        }
    }
    object->Release();
    return 0;
}
