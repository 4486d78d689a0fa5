// Fuzz target of the chunk readers of partition trees ('bspn'), portal outlines ('outl') and sector-link
// targets ('trgt'). The first byte chooses the class (BSP, portal, anti-portal, link); the rest is the
// chunk's bytes, served by a reader of that one chunk. A tree that loads is then walked with a few points
// and copied; an outline that loads is refreshed and read back.
#include "../../tests/engine-core/OneChunkStorage.h"
#include "zpx/kernel.h"
#include "zpx/sector.h"
#include "zpx/storage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace
{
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
    One_Chunk storage(std::vector<uint8_t>(data + 1, data + size));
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
