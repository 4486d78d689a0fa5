// Progressive images ('PROI', 'PREI'): 32-bit pictures coded as progressive JPEG streams when stored.
#include "image/PixelFormat.h"
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "platform/paths.h"
#include "platform/readfile.h"
#include "storage/ChunkIo.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/storage.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <new>

namespace
{
constexpr ZPX_ID kProgressive_Header_Chunk = ZPX_ID_OF("jhea");
constexpr ZPX_ID kProgressive_Scan_Chunk = ZPX_ID_OF("jsca");
constexpr ZPX_ID kProgressive_Name_Chunk = ZPX_MAKE_ID(ZPX_FIELD_STRING, 'n', 'a', 'm');
constexpr size_t kProgressive_Max_Stream = 64u << 20;
constexpr int kProgressive_Not_Stored = 1; // the coder's answer for an image it could store nothing of

ZPX_REGISTER_CORE_CLASS(ZPX_PROGRESSIVE_IMAGE::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_PROGRESSIVE_EXTERNAL_IMAGE::Class_Info);

struct PROGRESSIVE_ERROR_MANAGER
{
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
};

void Progressive_Error_Exit(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    zpx_core::Core_Log("ZPX_PROGRESSIVE_IMAGE: %s", text);
    std::longjmp(reinterpret_cast<PROGRESSIVE_ERROR_MANAGER*>(info->err)->Jump, 1);
}

void Progressive_Quiet(j_common_ptr /*info*/) {}

uint8_t Progressive_Clamp(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

// The decoded picture: width, height, components and rows top first.
struct PROGRESSIVE_DECODED
{
    int Width = 0, Height = 0, Components = 0;
    std::vector<uint8_t> Rows;
};

bool Progressive_Decode(const std::vector<uint8_t>& stream, PROGRESSIVE_DECODED& out)
{
    jpeg_decompress_struct info;
    PROGRESSIVE_ERROR_MANAGER errors;
    info.err = jpeg_std_error(&errors.Base);
    errors.Base.error_exit = Progressive_Error_Exit;
    errors.Base.output_message = Progressive_Quiet;
    if (setjmp(errors.Jump) != 0)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&info, TRUE);
    // The frame's size is checked before jpeg_start_decompress, which sizes libjpeg's whole-image buffers from
    // it: a few bytes of header could otherwise ask for gigabytes. The decoded picture (4 bytes a pixel) must fit
    // the image storage budget it is copied into.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > 32768 || info.image_height > 32768 ||
        uint64_t(info.image_width) * uint64_t(info.image_height) * 4 > zpx_core::kImageStorageBudget)
    {
        zpx_core::Core_Log("ZPX_PROGRESSIVE_IMAGE: a JPEG frame of %u x %u pixels is larger than the image storage "
                           "budget of %u bytes",
                           unsigned(info.image_width), unsigned(info.image_height), zpx_core::kImageStorageBudget);
        std::longjmp(errors.Jump, 1);
    }
    if (info.num_components == 4)
    {
        // Y, Cb, Cr and alpha: read as they are, turned into colours below.
        info.jpeg_color_space = JCS_YCCK;
        info.out_color_space = JCS_YCCK;
    }
    else
        info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    out.Width = int(info.output_width);
    out.Height = int(info.output_height);
    out.Components = info.num_components == 4 ? 4 : 3;
    if (out.Width <= 0 || out.Height <= 0 || out.Width > 32768 || out.Height > 32768)
        std::longjmp(errors.Jump, 1);
    out.Rows.resize(size_t(out.Width) * size_t(out.Height) * 4);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = out.Rows.data() + size_t(info.output_scanline) * size_t(out.Width) * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (out.Components == 4)
        for (size_t i = 0; i < out.Rows.size(); i += 4)
        {
            uint8_t* p = out.Rows.data() + i;
            const int y = p[0], cb = p[1] - 128, cr = p[2] - 128, a = p[3];
            const int r = y + ((91881 * cr + 32768) >> 16);
            const int g = y - ((22554 * cb + 46802 * cr - 32768) >> 16);
            const int b = y + ((116130 * cb + 32768) >> 16);
            p[0] = Progressive_Clamp(b), p[1] = Progressive_Clamp(g), p[2] = Progressive_Clamp(r), p[3] = uint8_t(a);
        }
    return true;
}
} // namespace

ZPX_PROGRESSIVE_IMAGE_CODER::~ZPX_PROGRESSIVE_IMAGE_CODER() = default;

ZPX_CLASS(ZPX_PROGRESSIVE_IMAGE, zpx_id::PROI, zpx_id::IMAG, ZPX_NO_FIELDS);

int ZPX_PROGRESSIVE_IMAGE::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    if (builder == nullptr)
        return ZPX_ERROR_FAILED;
    ZPX_PLUG* plug = builder->Find_Plug(0);
    auto* coder = plug != nullptr ? dynamic_cast<ZPX_PROGRESSIVE_IMAGE_CODER*>(plug->Object) : nullptr;
    if (coder == nullptr)
        return ZPX_IMAGE::Save_Chunks(builder); // no coder: a plain image
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    result = coder->Save_Image(this, builder);
    if (result == kProgressive_Not_Stored)
    {
        // One image whose file could not be made costs that image only: passed on, the 1 failed the whole scene
        // file, and every other texture and node with it. The coder has said which file in its own log.
        zpx_core::Core_Log("ZPX_PROGRESSIVE_IMAGE: nothing stored for the image '%s'",
                           Get_Name() != nullptr ? Get_Name() : "");
        return ZPX_OK;
    }
    return result;
}

int ZPX_PROGRESSIVE_IMAGE::Decode_Stream()
{
    if (m_Stream.size() < 4 || m_Stream[m_Stream.size() - 2] != 0xFF || m_Stream.back() != 0xD9)
        return ZPX_OK; // more scans to come
    PROGRESSIVE_DECODED picture;
    bool decoded = false;
    try
    {
        decoded = Progressive_Decode(m_Stream, picture);
    }
    catch (const std::bad_alloc&)
    {
        decoded = false;
    }
    std::vector<uint8_t> stream = std::move(m_Stream);
    m_Stream.clear();
    if (!decoded)
    {
        zpx_core::Core_Log("ZPX_PROGRESSIVE_IMAGE: the stored JPEG stream cannot be decoded");
        return ZPX_ERROR_BAD_DATA;
    }
    ZPX_IMAGE_HEADER header = {picture.Components == 4 ? zpx_format::RGBA : zpx_format::RGB, picture.Width,
                               picture.Height, 1, 0};
    int result = Set_Format(&header);
    if (result == ZPX_OK)
        result = Allocate(0);
    int pitch = 0;
    auto* pixels = result == ZPX_OK ? static_cast<uint8_t*>(Lock(0, ZPX_LOCK_WRITE, &pitch)) : nullptr;
    if (pixels == nullptr)
        return result != ZPX_OK ? result : int(ZPX_ERROR_FAILED);
    // The stream starts with the top row; memory row 0 is the bottom row.
    for (int y = 0; y < picture.Height; ++y)
        std::memcpy(pixels + size_t(picture.Height - 1 - y) * size_t(pitch),
                    picture.Rows.data() + size_t(y) * size_t(picture.Width) * 4, size_t(picture.Width) * 4);
    Unlock(0);
    m_Stored = std::move(stream); // after the writes above, which let go of an earlier one
    return ZPX_OK;
}

int ZPX_PROGRESSIVE_IMAGE::Set_Header(const ZPX_IMAGE_HEADER* header)
{
    m_Stored.clear();
    return ZPX_IMAGE::Set_Header(header);
}

int ZPX_PROGRESSIVE_IMAGE::Set_Format(const ZPX_IMAGE_HEADER* header)
{
    m_Stored.clear();
    return ZPX_IMAGE::Set_Format(header);
}

int ZPX_PROGRESSIVE_IMAGE::Allocate(uint32_t size)
{
    m_Stored.clear();
    return ZPX_IMAGE::Allocate(size);
}

void* ZPX_PROGRESSIVE_IMAGE::Lock(int level, int mode, int* pitch)
{
    if (mode != ZPX_LOCK_READ)
        m_Stored.clear();
    return ZPX_IMAGE::Lock(level, mode, pitch);
}

int ZPX_PROGRESSIVE_IMAGE::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kProgressive_Header_Chunk && id != kProgressive_Scan_Chunk)
        return ZPX_IMAGE::Load_Chunk(id, storage);
    if (id == kProgressive_Header_Chunk)
        m_Stream.clear();
    const uint32_t size = storage->Get_Size();
    if (m_Stream.size() + size > kProgressive_Max_Stream)
    {
        zpx_core::Core_Log("ZPX_PROGRESSIVE_IMAGE: a JPEG stream of more than %zu bytes", kProgressive_Max_Stream);
        return ZPX_ERROR_BAD_DATA;
    }
    const size_t at = m_Stream.size();
    m_Stream.resize(at + size);
    if (!zpx_core::Read_Exact(storage, m_Stream.data() + at, size))
    {
        m_Stream.clear();
        return ZPX_ERROR_BAD_DATA;
    }
    return id == kProgressive_Scan_Chunk ? Decode_Stream() : ZPX_OK;
}

ZPX_CLASS(ZPX_PROGRESSIVE_EXTERNAL_IMAGE, zpx_id::PREI, zpx_id::PROI, ZPX_NO_FIELDS);

int ZPX_PROGRESSIVE_EXTERNAL_IMAGE::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    int result = ZPX_PROGRESSIVE_IMAGE::Load_Chunk(id, storage);
    if (result != ZPX_OK || id != kProgressive_Name_Chunk || Get_Name() == nullptr)
        return result;
    // The stream is the file the name gives, as every file the core opens is found (the tools take any name
    // their processor wrote, an absolute one too; the game keeps to its data root).
    std::string real;
    if (platform::CheckNamedPath(Get_Name(), real) != platform::DataPathResult::Ok)
    {
        zpx_core::Core_Log("ZPX_PROGRESSIVE_EXTERNAL_IMAGE: no file '%s'", Get_Name());
        return ZPX_OK; // the image stays empty; the scene still loads
    }
    // A regular file only, its kind and size checked before anything is read: a folder, a FIFO (which
    // would wait for a writer) or a file beyond the cap leaves the image empty with a line saying so.
    std::vector<uint8_t> bytes;
    const platform::ReadFileResult read = platform::ReadRegularFile(real, kProgressive_Max_Stream, bytes);
    if (read != platform::ReadFileResult::Ok)
    {
        const int code = read == platform::ReadFileResult::Missing ? ZPX_ERROR_NOT_FOUND : ZPX_ERROR_FILE;
        zpx_core::Core_Log("ZPX_PROGRESSIVE_EXTERNAL_IMAGE: '%s' %s (code %d); the image stays empty", Get_Name(),
                           platform::DescribeReadFileResult(read, kProgressive_Max_Stream).c_str(), code);
        return ZPX_OK; // the scene still loads, as with a missing file
    }
    m_Stream = std::move(bytes);
    if (Decode_Stream() != ZPX_OK)
        zpx_core::Core_Log("ZPX_PROGRESSIVE_EXTERNAL_IMAGE: '%s' is not a readable JPEG file", Get_Name());
    return ZPX_OK;
}
