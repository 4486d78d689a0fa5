// Any bytes given to the JPEG chunk cutter: a code or chunks that join back to a prefix of the input.
#include "texture/ProgressiveJpeg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    std::vector<std::vector<uint8_t>> chunks;
    if (zpx_tools::Cut_Jpeg_Chunks(bytes, chunks) == zpx_tools::kJpegOk)
    {
        size_t at = 0;
        for (const auto& chunk : chunks)
            for (uint8_t byte : chunk)
                if (at >= size || bytes[at++] != byte)
                    std::abort();
    }
    else if (!chunks.empty())
        std::abort();
    return 0;
}
