// Adapters between the core's images and the texture encoders.
#include "texture/TextureAdapters.h"

#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "texture/DxtCompress.h"
#include "texture/PaletteBuild.h"
#include "texture/PaletteImage.h"
#include "texture/Twiddle.h"
#include "texture/VqCompress.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>

namespace zpx_tools
{
namespace
{
// Lets go of an image nobody holds yet (or holds once more than it should).
void Discard(ZPX_IMAGE* image)
{
    if (image != nullptr)
    {
        // An unheld image has no reference to drop, so one is added first; the release then takes
        // the count back to zero and destroys the image. The failure paths of New_Image,
        // Encode_Palette and Wrap_DC end here once they have an image.
        image->Add_Ref();
        image->Release();
    }
}

void Set_Code(int* code, int value)
{
    // The code pointer is optional throughout the adapters, so they report through this helper
    // instead of writing to it directly.
    if (code != nullptr)
        *code = value;
}

// A new, unheld image with the header and a copy of the bytes as its storage.
ZPX_IMAGE* New_Image(const ZPX_IMAGE_HEADER& header, const uint8_t* bytes, size_t size)
{
    ZPX_KERNEL* kernel = Get_Kernel();
    // A null kernel, a failed creation and an object of the wrong class share one exit, so the
    // cast below only ever sees an image object.
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(zpx_id::IMAG) : nullptr;
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::IMAG))
        return nullptr;
    auto* image = static_cast<ZPX_IMAGE*>(object);
    // The size is tested before it is narrowed: 4294967296 bytes would otherwise become 0 in the
    // cast and the copy below would overrun the storage. The format is set before the storage is
    // asked for.
    if (size > UINT32_MAX || image->Set_Format(&header) != ZPX_OK || image->Allocate(uint32_t(size)) != ZPX_OK)
    {
        Discard(image);
        return nullptr;
    }
    int pitch = 0;
    // Storage of a layout the core does not know is one block: level 0 is all of it.
    void* data = image->Lock(0, ZPX_LOCK_WRITE, &pitch);
    uint8_t* first = static_cast<uint8_t*>(data);
    if (first == nullptr)
    {
        Discard(image);
        return nullptr;
    }
    // The pitch is ignored on purpose: the encoder has already laid out its bytes, levels
    // included, so they go in as one run and not row by row.
    std::memcpy(first, bytes, size);
    image->Unlock(0);
    return image;
}

// A conversion record of a format holding the bytes.
bool Attach_Record(ZPX_IMAGE* image, ZPX_ID format, const void* bytes, uint32_t size)
{
    // Both callers come here only after New_Image has succeeded, so the kernel is taken as
    // present.
    ZPX_REFERENCE* object = Get_Kernel()->Create_Object(zpx_id::IMCV);
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::IMCV))
        return false;
    auto* record = static_cast<ZPX_IMAGE_CONVERSION*>(object);
    // This hold lasts while the record is filled and handed to the image. The release at the end
    // runs on success and failure alike, so a record that nothing else holds by then goes away
    // with it.
    record->Add_Ref();
    bool ok = record->Set_Format(format) == ZPX_OK && record->Allocate(size) == ZPX_OK && record->Lock() != nullptr;
    if (ok)
    {
        std::memcpy(record->Lock(), bytes, size);
        record->Unlock();
        ok = image->Set_Conversion(record) == ZPX_OK;
    }
    record->Release();
    return ok;
}

// Keeps the log lines printable: a null image and an image without a name both give a placeholder,
// so callers may log before they have checked the image.
const char* Name_Of(ZPX_IMAGE* image)
{
    const char* name = image != nullptr ? image->Get_Name() : nullptr;
    return name != nullptr ? name : "(unnamed)";
}

// Width x height of an image's header (0 for a negative side).
int64_t Image_Pixels(ZPX_IMAGE* image)
{
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    // Both sides are widened before the product, since 65536 x 65536 would already overflow 32
    // bits. The image must not be null here, unlike in Name_Of.
    return int64_t(std::max(header->Width, 0)) * int64_t(std::max(header->Height, 0));
}

void Log_Write_Callback(void* context, const char* text)
{
    auto* log = static_cast<PROGRESS_LOG*>(context);
    // The flush makes each piece of text appear at once, even when it does not end a line.
    log->Get_Stream() << text << std::flush;
}

void Log_Print_Callback(void* context, const char* text)
{
    // The text is passed as an argument, not as the format, so a percent sign in it, say from an
    // image name, is printed and not interpreted.
    static_cast<PROGRESS_LOG*>(context)->Printf("%s", text);
}

int Log_Broken_Callback(void* context)
{
    return static_cast<PROGRESS_LOG*>(context)->Get_Broken();
}
} // namespace

PIXEL_SOURCE::~PIXEL_SOURCE()
{
    if (m_Copy != nullptr)
        m_Copy->Release();
}

int Full_Chain_Levels(int width, int height)
{
    // The larger side decides, as the chain runs until both sides are 1. 256 x 64 halves eight
    // times and gives 9 levels; 100 x 30 goes 100, 50, 25, 12, 6, 3, 1 and gives 7. Sides of zero
    // or less give 1.
    int side = std::max(width, height);
    int levels = 1;
    while (side > 1)
    {
        side >>= 1;
        ++levels;
    }
    return levels;
}

int PIXEL_SOURCE::Prepare(ZPX_IMAGE* image, int width, int height, int levels)
{
    if (image == nullptr)
        return kEncoderBadArgument;
    // The sides are checked before the core is asked for anything; 32768 is the largest one
    // accepted, here and in Prepare_Square.
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768)
        return kEncoderBadSize;
    // The alpha type picks the 32-bit format of the copy and also travels on in the PIXEL_IMAGE,
    // so an encoder need not scan the pixels to learn it.
    int alpha = image->Get_Alpha_Type();
    // An image that has levels of its own keeps their count (a texture imported with a short chain stays
    // short); one of a single level takes the asked count, 0 being the whole chain.
    const int own_levels = image->Get_Header()->Levels;
    ZPX_IMAGE_HEADER target = {alpha == kAlphaOpaque   ? zpx_format::RGB
                               : alpha == kAlphaOneBit ? zpx_format::RGBP
                                                       : zpx_format::RGBA,
                               width, height,
                               own_levels > 1 ? own_levels
                               : levels == 0  ? Full_Chain_Levels(width, height)
                                              : levels,
                               0};
    ZPX_IMAGE* copy = image->Convert(&target);
    if (copy == nullptr)
        return kEncoderBadFormat;
    return Take(copy, alpha, image->Get_Name(), target.Levels);
}

int PIXEL_SOURCE::Prepare_Square(ZPX_IMAGE* image, int side, int levels)
{
    if (image == nullptr)
        return kEncoderBadArgument;
    // Here 0 does not stand for the whole chain as it does in Prepare: the caller must work out
    // the exact level count, at least 1.
    if (side <= 0 || side > 32768 || levels < 1)
        return kEncoderBadSize;
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    const bool plain = header->Format == zpx_format::RGBA || header->Format == zpx_format::RGBP ||
                       header->Format == zpx_format::RGBU || header->Format == zpx_format::RGB;
    // An image already of 32-bit pixels at this size with exactly these levels is read as it stands, its
    // own mipmap levels included; any other is converted to 'RGBA' (the core makes the levels).
    ZPX_IMAGE* copy = image;
    if (!plain || header->Width != side || header->Height != side || header->Levels != levels)
    {
        ZPX_IMAGE_HEADER target = {zpx_format::RGBA, side, side, levels, 0};
        copy = image->Convert(&target);
        if (copy == nullptr)
            return kEncoderBadFormat;
    }
    // When no conversion was needed, copy is the caller's own image, and Take only shares it. The
    // caller must hold that image itself; otherwise the release in the destructor would destroy
    // it.
    return Take(copy, image->Get_Alpha_Type(), image->Get_Name(), levels);
}

int PIXEL_SOURCE::Take(ZPX_IMAGE* copy, int alpha, const char* name, int levels)
{
    // The new image is held before the old one is let go, so preparing twice from the same image
    // cannot destroy it in between.
    copy->Add_Ref();
    if (m_Copy != nullptr)
        m_Copy->Release();
    m_Copy = copy;
    const ZPX_IMAGE_HEADER* header = copy->Get_Header();
    try
    {
        // The resulting view owns nothing: its pixel pointers lead into the image held by m_Copy,
        // its level array is m_Levels, and its name belongs to the source image, which must
        // outlive this object. That is why the class cannot be copied. Read Get() only after a
        // result of kEncoderOk.
        m_Levels.clear();
        for (int l = 0; l < levels; ++l)
        {
            int pitch = 0;
            const auto* pixels = static_cast<const uint8_t*>(copy->Lock(l, ZPX_LOCK_READ, &pitch));
            if (pixels == nullptr)
                return kEncoderBadArgument;
            // The shorter side reaches zero first in an oblong chain, hence the floor of 1: level
            // 7 of 256 x 64 is 2 x 1, not 2 x 0.
            m_Levels.push_back({pixels, std::max(1, header->Width >> l), std::max(1, header->Height >> l), pitch});
            copy->Unlock(l);
        }
    }
    catch (const std::bad_alloc&)
    {
        return kEncoderNoMemory;
    }
    // Built last, once m_Levels has stopped growing, because a later push_back could move the
    // array this points at.
    m_Image = {header->Format, m_Levels.data(), int32_t(m_Levels.size()), alpha, name};
    return kEncoderOk;
}

ENCODER_LOG Make_Encoder_Log(PROGRESS_LOG* log)
{
    if (log == nullptr)
        return {nullptr, nullptr, nullptr, nullptr};
    // The progress log itself is the context that the three callbacks cast back from a void
    // pointer, so it must stay alive as long as the returned encoder log is used.
    return {log, Log_Print_Callback, Log_Write_Callback, Log_Broken_Callback};
}

ZPX_IMAGE* Encode_DXT(ZPX_IMAGE* image, uint32_t block_format, const IMAGE_FORMAT_REQUEST& request,
                      const ENCODER_LOG* log, int* code)
{
    PIXEL_SOURCE source;
    // Any level request other than 1 is passed on as 0, so a request for 3 levels does not shorten
    // the source chain.
    int result = source.Prepare(image, request.m_Width, request.m_Height, request.m_Levels == 1 ? 1 : 0);
    if (result != kEncoderOk)
    {
        // The format code is four characters without a terminator, so the precision of 4 is what
        // stops the print. Name_Of copes with the null image that Prepare may just have refused.
        Log_Line(log, "Error : %.4s conversion of %s: the image cannot be read (code %d)",
                 reinterpret_cast<const char*>(&block_format), Name_Of(image), result);
        Set_Code(code, result);
        return nullptr;
    }
    size_t size = Dxt_Image_Size(block_format, source.Get(), request.m_Levels);
    std::vector<uint8_t> out;
    try
    {
        out.resize(size);
    }
    catch (const std::bad_alloc&)
    {
        Set_Code(code, kEncoderNoMemory);
        return nullptr;
    }
    // Any block format other than DXT1 and DXT3 is compressed as DXT5. The choice rests on
    // block_format alone; request.m_Format only labels the result.
    auto compress = block_format == kFormatDXT1   ? Compress_DXT1
                    : block_format == kFormatDXT3 ? Compress_DXT3
                                                  : Compress_DXT5;
    // A computed size of 0 means there is nothing to encode, so the compressor is not called with
    // an empty buffer.
    result = size == 0 ? kEncoderBadSize : compress(source.Get(), request, out.data(), out.size(), log);
    if (result != kEncoderOk)
    {
        Set_Code(code, result);
        return nullptr;
    }
    // The header's last word is the core's image flags, clear for block images: the request's options word (the
    // fast byte) there would set the PS2 palette flag on every fast-mode image.
    ZPX_IMAGE_HEADER header = {request.m_Format, request.m_Width, request.m_Height,
                               request.m_Levels == 1 ? 1 : source.Get().m_LevelCount, 0};
    ZPX_IMAGE* made = New_Image(header, out.data(), out.size());
    // New_Image gives no reason for a failure, so any trouble in making the result is reported as
    // out of memory.
    Set_Code(code, made != nullptr ? kEncoderOk : kEncoderNoMemory);
    return made;
}

ZPX_IMAGE* Encode_Palette(ZPX_IMAGE* image, const IMAGE_FORMAT_REQUEST& request, float* error, const ENCODER_LOG* log,
                          int* code)
{
    int32_t width = request.m_Width, height = request.m_Height;
    if (width <= 0 || height <= 0)
    {
        Log_Line(log, "Error : palette conversion of %s: size %d x %d", Name_Of(image), width, height);
        Set_Code(code, kEncoderBadSize);
        return nullptr;
    }
    // The clamp may change both sides, so from here on the local width and height count, not those
    // in the request. Non-positive sizes were refused above, before it could turn them into
    // something else.
    Palette_Clamp_Size(request.m_Format, &width, &height);
    PIXEL_SOURCE source;
    int result = source.Prepare(image, width, height, request.m_Levels == 1 ? 1 : 0);
    if (result != kEncoderOk)
    {
        Log_Line(log, "Error : palette conversion of %s: the image cannot be read (code %d)", Name_Of(image), result);
        Set_Code(code, result);
        return nullptr;
    }
    // The builder gets a copy of the request with the clamped size, so that the request agrees
    // with the source pixels prepared above.
    IMAGE_FORMAT_REQUEST clamped = request;
    clamped.m_Width = width;
    clamped.m_Height = height;
    int32_t levels = request.m_Levels == 1 ? 1 : source.Get().m_LevelCount;
    size_t index_bytes = Palette_Index_Size(request.m_Format, source.Get(), levels);
    std::vector<uint8_t> indices;
    auto palette = std::make_unique<PALETTE_IMAGE>();
    try
    {
        indices.resize(index_bytes);
    }
    catch (const std::bad_alloc&)
    {
        Set_Code(code, kEncoderNoMemory);
        return nullptr;
    }
    // The palette image only borrows the index buffer, so the vector must not be resized until the
    // indices have been copied into the result.
    palette->m_pIndices = indices.data();
    palette->m_IndexBytes = indices.size();
    // The last argument is the pixel count of the original image, not of the clamped copy. Reading
    // its header is possible because Prepare has already refused a null image.
    result = index_bytes == 0 ? kEncoderBadFormat
                              : Build_Palette(source.Get(), clamped, palette.get(), error, log, Image_Pixels(image));
    if (result != kEncoderOk)
    {
        Set_Code(code, result);
        return nullptr;
    }
    // The header's last word is the core's image flags. The request's options word (the palette method) does not
    // go there: the fast method 0 would leave the PS2 palette flag clear, and the core would read the PS2-ordered
    // palette in pixel order, swapping red and blue and halving alpha in every decoded picture.
    ZPX_IMAGE_HEADER header = {request.m_Format, palette->m_Width, palette->m_Height, palette->m_LevelCount,
                               ZPX_IMAGE_WORD_PS2_PALETTE};
    // The size is worked out again from the level count the builder reported, so the storage
    // matches the header even if that differs from the count the buffer was sized for.
    ZPX_IMAGE* made =
        New_Image(header, indices.data(), Palette_Index_Size(request.m_Format, source.Get(), palette->m_LevelCount));
    // Indices mean nothing without their palette, so a result whose record cannot be attached is
    // dropped. Each palette entry takes 4 bytes.
    if (made != nullptr &&
        !Attach_Record(made, request.m_Format, palette->m_Palette, uint32_t(Palette_Entry_Count(request.m_Format)) * 4))
    {
        Discard(made);
        made = nullptr;
    }
    Set_Code(code, made != nullptr ? kEncoderOk : kEncoderNoMemory);
    return made;
}

namespace
{
ZPX_IMAGE* Wrap_DC(const std::vector<uint8_t>& out, const DC_TEXTURE_RECORD& record, int side, int levels)
{
    // Bits 8 to 15 of the type word hold the data layout: 0x0305 would give layout 3. The
    // encoder's record, not the caller, thus decides the image format, and any layout but the
    // twiddled one is labelled 'DCVQ'.
    ZPX_ID format = ((record.m_TypeWord >> 8) & 0xFF) == kDcLayoutTwiddled ? zpx_format::DCTW : zpx_format::DCVQ;
    ZPX_IMAGE_HEADER header = {format, side, side, levels, 0};
    // The smaller of buffer and recorded size is copied, so a record that claims more than the
    // buffer holds cannot cause a read past its end.
    ZPX_IMAGE* made = New_Image(header, out.data(), std::min<size_t>(out.size(), record.m_DataSize));
    uint32_t words[2] = {record.m_TypeWord, record.m_DataSize};
    if (made != nullptr && !Attach_Record(made, format, words, sizeof words))
    {
        Discard(made);
        return nullptr;
    }
    return made;
}
} // namespace

ZPX_IMAGE* Encode_DC_VQ(ZPX_IMAGE* image, const IMAGE_FORMAT_REQUEST& request, const ENCODER_LOG* log, int* code)
{
    // The texture must be square, so the shorter side wins: a request for 256 x 128 is encoded as
    // 128 x 128.
    int32_t side = std::min(request.m_Width, request.m_Height);
    size_t size = side > 0 ? VQ_Compress_Size(side, side, request.m_Levels) : 0;
    if (size == 0)
    {
        Log_Line(log, "Error : VQ compression of %s: %d x %d is not a power-of-two size it can take", Name_Of(image),
                 request.m_Width, request.m_Height);
        Set_Code(code, kEncoderBadSize);
        return nullptr;
    }
    if (side < 16)
    {
        // Too small for a codebook to pay: the image twiddled, its texel format by its pixel format.
        IMAGE_FORMAT_REQUEST square = request;
        square.m_Width = square.m_Height = side;
        // This path yields one level even if the request asks for a chain, since twiddling writes
        // level 0 only.
        return Encode_DC_Twiddle(image, square, log, code);
    }
    bool mipmapped = request.m_Levels != 1;
    PIXEL_SOURCE source;
    // Dropping one from the whole chain ends it at 2 x 2: side 128 has 8 levels in full and asks
    // for 7. Sides under 16 have left already, so the count stays well above the minimum of 1 that
    // Prepare_Square demands.
    int result = source.Prepare_Square(image, side, mipmapped ? Full_Chain_Levels(side, side) - 1 : 1);
    if (result != kEncoderOk)
    {
        Log_Line(log, "Error : VQ compression of %s: the image cannot be read (code %d)", Name_Of(image), result);
        Set_Code(code, result);
        return nullptr;
    }
    IMAGE_FORMAT_REQUEST square = request;
    square.m_Width = square.m_Height = side;
    std::vector<uint8_t> out;
    DC_TEXTURE_RECORD record = {};
    try
    {
        out.resize(size);
    }
    catch (const std::bad_alloc&)
    {
        Set_Code(code, kEncoderNoMemory);
        return nullptr;
    }
    result = VQ_Compress(source.Get(), square, out.data(), out.size(), &record, log);
    if (result != kEncoderOk)
    {
        Set_Code(code, result);
        return nullptr;
    }
    // The data holds the whole chain (its 1 x 1 level too), but a mipmapped VQ image counts its levels
    // down to 2 x 2 only: floor(log2(side)), 8 for 256.
    ZPX_IMAGE* made = Wrap_DC(out, record, side, mipmapped ? Full_Chain_Levels(side, side) - 1 : 1);
    Set_Code(code, made != nullptr ? kEncoderOk : kEncoderNoMemory);
    return made;
}

uint32_t DC_Twiddle_Format(uint32_t source)
{
    // The choice goes by pixel format alone, not by alpha type, so an 'RGBA' image whose alpha is
    // opaque throughout still becomes ARGB4444.
    if (source == kFormat4444 || source == kFormat555 || source == kFormat565 || source == kFormat1555)
        return source;
    return source == kFormatRGB ? kFormat565 : source == kFormatRGBP ? kFormat1555 : kFormat4444;
}

ZPX_IMAGE* Encode_DC_Twiddle(ZPX_IMAGE* image, const IMAGE_FORMAT_REQUEST& request, const ENCODER_LOG* log, int* code)
{
    if (image == nullptr)
    {
        Set_Code(code, kEncoderBadArgument);
        return nullptr;
    }
    if (!Is_Twiddle_Shape(request.m_Width, request.m_Height))
    {
        Log_Line(log, "Error : twiddling of %s: %d x %d is not a square power-of-two size", Name_Of(image),
                 request.m_Width, request.m_Height);
        Set_Code(code, kEncoderBadSize);
        return nullptr;
    }
    Log_Printf(log, "Twiddle conversion...%s", image->Get_Name() != nullptr ? image->Get_Name() : "");
    // The texel format follows the source's pixel format: a 16-bit image keeps its own, 'RGB ' becomes
    // RGB565, 'RGBP' ARGB1555 and every other format ARGB4444. The core's conversion makes the texels
    // (rounded to the nearest step), at the size asked for.
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    const uint32_t format16 = DC_Twiddle_Format(header->Format);
    ZPX_IMAGE* texels = image;
    // An image that already has the right format and size is read directly. Its level count does
    // not matter, because only level 0 is locked.
    if (header->Format != format16 || header->Width != request.m_Width || header->Height != request.m_Height)
    {
        ZPX_IMAGE_HEADER target = {format16, request.m_Width, request.m_Height, 1, 0};
        texels = image->Convert(&target);
        if (texels == nullptr)
        {
            Log_Line(log, "Error : twiddling of %s: the image cannot be read", Name_Of(image));
            Set_Code(code, kEncoderBadFormat);
            return nullptr;
        }
    }
    // The hold covers both cases: it keeps a fresh conversion alive while it is read, and is
    // neutral for the caller's own image, provided the caller holds it. Every path below reaches
    // the matching release, as errors are kept in result instead of returning early.
    texels->Add_Ref();
    std::vector<uint16_t> grid;
    std::vector<uint8_t> out;
    DC_TEXTURE_RECORD record = {};
    int result = kEncoderOk;
    try
    {
        const size_t width = size_t(request.m_Width), height = size_t(request.m_Height);
        // Both buffers are sized before the lock, so a failed allocation cannot leave the image
        // locked.
        grid.resize(width * height);
        out.resize(width * height * 2);
        int pitch = 0;
        const auto* pixels = static_cast<const uint8_t*>(texels->Lock(0, ZPX_LOCK_READ, &pitch));
        // A pitch that is negative or shorter than a row is refused first, which makes the cast to
        // size_t valid. The last row needs no padding: 64 x 64 texels at pitch 256 need 256 * 63 +
        // 128 = 16256 bytes, not 16384. The loop then packs the rows without padding and joins
        // each texel low byte first, so bytes 34 12 give 0x1234 on any host.
        if (pixels == nullptr || pitch < int(width * 2) ||
            texels->Get_Data_Size() < size_t(pitch) * (height - 1) + width * 2)
            result = kEncoderBadFormat;
        else
            for (size_t y = 0; y < height; ++y)
                for (size_t x = 0; x < width; ++x)
                    grid[y * width + x] =
                        uint16_t(pixels[y * size_t(pitch) + x * 2] | pixels[y * size_t(pitch) + x * 2 + 1] << 8);
        // The lock is undone even when the size test refused the pixels; only a failed lock has
        // nothing to undo.
        if (pixels != nullptr)
            texels->Unlock(0);
    }
    catch (const std::bad_alloc&)
    {
        result = kEncoderNoMemory;
    }
    texels->Release();
    if (result == kEncoderOk)
        result = Twiddle_Texels(grid.data(), request.m_Width, request.m_Height, format16, out.data(), out.size(),
                                &record, log);
    if (result != kEncoderOk)
    {
        // Running out of memory is reported through the code alone, as in the other adapters;
        // other failures also get a log line.
        if (result != kEncoderNoMemory)
            Log_Line(log, "Error : twiddling of %s: the image cannot be read (code %d)", Name_Of(image), result);
        Set_Code(code, result);
        return nullptr;
    }
    ZPX_IMAGE* made = Wrap_DC(out, record, request.m_Width, 1);
    Set_Code(code, made != nullptr ? kEncoderOk : kEncoderNoMemory);
    return made;
}

int DC_Codebook_Entries(uint32_t type_word, int width)
{
    // Only the layout byte counts, the same one Wrap_DC reads; the rest of the type word is
    // ignored.
    switch ((type_word >> 8) & 0xFF)
    {
    case kDcLayoutVQ:
    case kDcLayoutVQMipmaps:
        return 256;
    case kDcLayoutSmallVQ:
        // A result of 0 marks a width that has no small codebook, so callers must test for it
        // before using the count as a size.
        return width == 8 || width == 16 ? 16 : width == 32 ? 32 : width == 64 ? 128 : 0;
    case kDcLayoutSmallVQMipmaps:
        // The same width can need a different codebook once mipmaps are present: 32 gives 64
        // entries here but 32 without them, and width 8 or 64 gives 0.
        return width == 16 ? 16 : width == 32 ? 64 : 0;
    default:
        return 0;
    }
}
} // namespace zpx_tools
