// GEBigFileManager: the path hash, apart from the manager so that tools (the big-file packer) can use it
// without the engine core.
#include "Foundation/GEBigFileManager.h"

uint64_t GEBigFileManager::HashPath(const char* path)
{
    if (path == nullptr)
        return 0;
    // All arithmetic is on 32-bit words with wrap-around; the key must match the one the packer stored.
    uint32_t b = 1013;
    uint32_t d = 6557;
    uint32_t m = 1;
    uint32_t lo = 0;
    uint32_t hi = 0;
    for (int i = 0; i < 1023 && path[i] != '\0'; ++i)
    {
        char c = path[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == '\\')
            c = '/';
        // Bytes 0x80-0xFF enter as negative numbers, as the signed char they were.
        uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        uint32_t h = (d ^ b) * value;
        lo += h * m;
        hi += h - 255;
        uint32_t next = m * 255;
        b ^= d + next + 3;
        d = 2 * d + 9;
        m = next;
    }
    return (uint64_t(hi) << 32) | lo;
}
