// The abstract stream record and the shared seek arithmetic.
#include "storage/Stream.h"

#include "kernel/CoreClasses.h"
#include "zpx/storage.h"

namespace zpx_core
{
ZPX_CLASS_INFO Stream_Class_Info = {zpx_id::STRM, nullptr, nullptr, "ZPX_STREAM", 0, nullptr, nullptr, zpx_id::SELF, 0};
ZPX_REGISTER_CORE_CLASS(Stream_Class_Info);

bool Seek_Target(int64_t offset, int origin, uint32_t position, uint32_t size, uint32_t& target)
{
    int64_t base = 0;
    switch (origin)
    {
    case ZPX_SEEK_SET:
        base = 0;
        break;
    case ZPX_SEEK_CUR:
        base = position;
        break;
    case ZPX_SEEK_END:
        base = size;
        break;
    default:
        return false;
    }
    // Offsets come from callers and files alike: refuse anything that would overflow before comparing.
    if (offset > int64_t(UINT32_MAX) || offset < -int64_t(UINT32_MAX))
        return false;
    int64_t result = base + offset;
    if (result < 0 || result > int64_t(size))
        return false;
    target = static_cast<uint32_t>(result);
    return true;
}
} // namespace zpx_core
