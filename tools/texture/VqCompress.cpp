// Dreamcast VQ compression front end: checks the level chain, feeds the codebook trainer and lays the result out.
#include "texture/VqCompress.h"

#include "texture/VqCodebookTrainer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace zpx_tools
{
namespace
{
// Turns a square power-of-two image into one output buffer of codebook followed by index bytes.
// VQ_Compress validates the level chain, copies the pixels into tightly packed levels ordered
// smallest first, picks a training entry point by alpha type and serialises the result.
// VQ_Compress_Size predicts the byte count, and VQ_Compress uses it to check the caller's buffer
// before training. During training VQ_Progress receives this context; the non-zero value it
// returns for a broken log stops the trainer and comes back as its result.
struct VQ_PROGRESS_CONTEXT
{
    const ENCODER_LOG* m_pLog;
    const char* m_pName;
};

// The broken state is sampled before printing, so the progress line is still issued on the call
// that cancels.
int VQ_Progress(const VQ_PROGRESS* progress, void* context)
{
    const VQ_PROGRESS_CONTEXT& c = *static_cast<const VQ_PROGRESS_CONTEXT*>(context);
    const bool broken = Log_Broken(c.m_pLog);
    Log_Printf(c.m_pLog, "VQ compression...%s [%d - %d (%d/%d)]", c.m_pName != nullptr ? c.m_pName : "",
               static_cast<int>(progress->m_P[1]), static_cast<int>(progress->m_P[2]),
               static_cast<int>(progress->m_P[3]), static_cast<int>(progress->m_P[4]));
    return broken ? kEncoderCancelled : 0;
}

// Rounds down: 16 gives 4, 1 gives 0. The caller limits value to 1 << 15, which keeps the shift
// within int.
int Vq_Log2(int32_t value)
{
    int bits = 0;
    while ((1 << (bits + 1)) <= value)
    {
        ++bits;
    }
    return bits;
}
} // namespace

// Only the smaller side counts from 16 upwards, so 32 x 64 yields the size for 32 x 32. A 16 x 16
// chain has 16 codes (128 bytes) and 1 + 1 + 4 + 16 + 64 = 86 indices, 214 bytes in all.
size_t VQ_Compress_Size(int32_t width, int32_t height, int32_t request_levels)
{
    const int32_t size = std::min(width, height);
    if (size < 16)
    {
        return Is_Twiddle_Shape(width, height) ? static_cast<size_t>(width) * static_cast<size_t>(height) * 2 : 0;
    }
    const bool mipmapped = request_levels != 1;
    uint32_t layout;
    const int32_t codes = VQ_CODEBOOK_TRAINER::Codes_For_Size(size, mipmapped, &layout);
    if (codes == 0)
    {
        return 0;
    }
    return static_cast<size_t>(codes) * 8 +
           static_cast<size_t>(VQ_CODEBOOK_TRAINER::Index_Count_For_Size(size, mipmapped));
}

// On the codebook path, out and record stay untouched until training has succeeded, so an error
// code leaves both as they were.
int VQ_Compress(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out, size_t out_size,
                DC_TEXTURE_RECORD* record, const ENCODER_LOG* log)
{
    const int32_t size = std::min(request.m_Width, request.m_Height);
    if (size < 16)
    {
        // Too small for a codebook to pay: the twiddled image instead.
        return Twiddle_Image(image, out, out_size, record, log);
    }
    if (int code = Check_Pixel_Image(image, log, "VQ_Compress"); code != kEncoderOk)
    {
        return code;
    }
    Log_Printf(log, "VQ compression...%s", image.m_pName != nullptr ? image.m_pName : "");
    // A power of two shares no bit with its predecessor; 48 & 47 is 32, so 48 is refused.
    if (size > (1 << 15) || (size & (size - 1)) != 0)
    {
        Log_Line(log, "Error : VQ_Compress: expected a power-of-two size, found %d", static_cast<int>(size));
        return kEncoderBadSize;
    }
    const bool mipmapped = request.m_Levels != 1;
    // A size of 64 needs 6 levels, 64 down to 2. The trainer derives the 1 x 1 entry from the 2 x
    // 2 level, so no 1 x 1 source is required.
    const int levels = mipmapped ? Vq_Log2(size) : 1;
    // Must precede the loop below, which indexes m_pLevels up to levels - 1.
    if (image.m_LevelCount < levels)
    {
        Log_Line(log, "Error : VQ_Compress: expected %d levels, found %d", levels,
                 static_cast<int>(image.m_LevelCount));
        return kEncoderBadSize;
    }
    for (int l = 0; l < levels; ++l)
    {
        const PIXEL_LEVEL& level = image.m_pLevels[l];
        if (level.m_Width != (size >> l) || level.m_Height != (size >> l))
        {
            Log_Line(log, "Error : VQ_Compress: expected level %d of %d x %d, found %d x %d", l,
                     static_cast<int>(size >> l), static_cast<int>(size >> l), static_cast<int>(level.m_Width),
                     static_cast<int>(level.m_Height));
            return kEncoderBadSize;
        }
    }
    // With other values rejected here, the default case of the later switch handles only the
    // smooth alpha type.
    if (image.m_AlphaType < kAlphaOpaque || image.m_AlphaType > kAlphaSmooth)
    {
        Log_Line(log, "Error : VQ_Compress: unknown alpha type %d", static_cast<int>(image.m_AlphaType));
        return kEncoderBadFormat;
    }
    const size_t needed = VQ_Compress_Size(size, size, request.m_Levels);
    if (out == nullptr || record == nullptr || out_size < needed)
    {
        Log_Line(log, "Error : VQ_Compress: expected %zu output bytes and a record", needed);
        return kEncoderBadArgument;
    }

    // Packed copies of the levels, smallest first.
    std::vector<std::vector<uint8_t>> copies;
    std::vector<const uint8_t*> pointers;
    try
    {
        copies.resize(static_cast<size_t>(levels));
        pointers.resize(static_cast<size_t>(levels));
        for (int l = 0; l < levels; ++l)
        {
            const PIXEL_LEVEL& level = image.m_pLevels[l];
            // The source runs largest first and the trainer wants the reverse: with 4 levels,
            // source level 0 lands in copies[3].
            std::vector<uint8_t>& copy = copies[static_cast<size_t>(levels - 1 - l)];
            copy.resize(static_cast<size_t>(level.m_Width) * static_cast<size_t>(level.m_Height) * 4);
            // Copied row by row because the trainer expects rows of exactly 4 x width bytes,
            // whatever the spacing of the source rows.
            for (int32_t y = 0; y < level.m_Height; ++y)
            {
                std::memcpy(copy.data() + static_cast<size_t>(y) * static_cast<size_t>(level.m_Width) * 4,
                            Pixel_At(level, 0, y), static_cast<size_t>(level.m_Width) * 4);
            }
            // The pointer stays valid because copies already has its final length and this buffer
            // is not resized again.
            pointers[static_cast<size_t>(levels - 1 - l)] = copy.data();
        }
    }
    catch (const std::bad_alloc&)
    {
        Log_Line(log, "Error : VQ_Compress: no memory for the pixel copies");
        return kEncoderNoMemory;
    }

    VQ_CODEBOOK_TRAINER trainer;
    const bool fast = Request_Fast(request);
    trainer.Set_Max_Iterations(fast ? 1 : 32);
    trainer.Set_Split_Method(fast ? 1 : 0);
    // The trainer is handed the address of this local, so it must outlive the training call.
    VQ_PROGRESS_CONTEXT context{log, image.m_pName};
    trainer.Set_Progress_Callback(VQ_Progress, &context);

    int result;
    switch (image.m_AlphaType)
    {
    case kAlphaOpaque:
        if (Request_YUV(request))
        {
            // The argument type picks the overload: the pointer array trains the whole chain, a
            // single pointer trains one level.
            result = mipmapped ? trainer.Train_YUV422(pointers.data(), size, size)
                               : trainer.Train_YUV422(pointers[0], size, size);
        }
        else
        {
            result =
                mipmapped ? trainer.Train_565(pointers.data(), size, size) : trainer.Train_565(pointers[0], size, size);
        }
        break;
    case kAlphaOneBit:
        result =
            mipmapped ? trainer.Train_1555(pointers.data(), size, size) : trainer.Train_1555(pointers[0], size, size);
        break;
    default:
        result =
            mipmapped ? trainer.Train_4444(pointers.data(), size, size) : trainer.Train_4444(pointers[0], size, size);
        break;
    }
    // Releases the pixel copies early, since the results live in the trainer's own vectors. The
    // entries of pointers dangle from here on.
    copies.clear();
    if (result != 0)
    {
        if (result != kEncoderCancelled)
        {
            Log_Line(log, "Error : VQ_Compress: training failed with %d", result);
        }
        // The trainer reports a refused size as 1, which is translated; other values, cancellation
        // included, pass through unchanged.
        return result == 1 ? kEncoderBadSize : result;
    }

    const size_t codebook_bytes = static_cast<size_t>(trainer.Get_Codebook_Size());
    const uint16_t* codebook = trainer.Get_Codebook();
    // Splitting each texel by hand fixes the low byte first on any host: 0x1234 is stored as 34
    // 12.
    for (size_t i = 0; i < codebook_bytes / 2; ++i)
    {
        out[i * 2] = static_cast<uint8_t>(codebook[i] & 0xFF);
        out[i * 2 + 1] = static_cast<uint8_t>(codebook[i] >> 8);
    }
    // The buffer check relied on VQ_Compress_Size, so the trainer's actual counts must agree with
    // Codes_For_Size and Index_Count_For_Size.
    std::memcpy(out + codebook_bytes, trainer.Get_Indices(), static_cast<size_t>(trainer.Get_Index_Count()));
    record->m_TypeWord = trainer.Get_Texture_Type();
    record->m_DataSize = static_cast<uint32_t>(codebook_bytes + static_cast<size_t>(trainer.Get_Index_Count()));
    return kEncoderOk;
}
} // namespace zpx_tools
