// Images ('IMAG'): header, level storage, locking, conversion records, chunks and loading; image conversion
// records ('IMCV').
#include "image/PixelFormat.h"
#include "image/TgaReader.h"
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "platform/paths.h"
#include "platform/readfile.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/kernel.h"
#include "zpx/material.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace
{
// Keeps a picture as one heap block with its levels back to back, described by a header, and a few
// conversion records beside it. Set_Format stores the header and drops old storage, Allocate sizes
// a new block from it, and Set_Data fills that block. Level_Range finds a level and refuses one
// that leaves the storage; locking, saving and loading depend on it. A TGA file goes through
// Set_Format and Set_Data, any other file through Copy from a stored image. Sizes are worked out
// in 64 bits and held to one budget before they are narrowed.
constexpr ZPX_ID kHeaderChunk = ZPX_ID_OF("imgh");
constexpr ZPX_ID kConversionSlot = ZPX_ID_OF("conv");
constexpr ZPX_ID kConversionData = ZPX_ID_OF("cvdt");
constexpr int kMaxSide = 32768;
// Enough to take the largest side down to one pixel: 32768 >> 15 is 1.
constexpr int kMaxLevels = 16;
constexpr uint32_t kMaxStorage = zpx_core::kImageStorageBudget;
constexpr uint32_t kMaxConversions = 16;
constexpr uint64_t kMaxFile = 256u << 20;

ZPX_REGISTER_CORE_CLASS(ZPX_IMAGE::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_IMAGE_CONVERSION::Class_Info);

// 'lv00' .. 'lv15': the chunk of one level.
ZPX_ID Level_Chunk(int level)
{
    return ZPX_MAKE_ID('l', 'v', static_cast<unsigned char>('0' + level / 10),
                       static_cast<unsigned char>('0' + level % 10));
}

// Inverse of Level_Chunk, with the first character in the lowest byte. Ids of another form give
// -1, but 'lv00' to 'lv99' all pass; a number beyond the image's levels, such as 37, is left for
// Level_Range to refuse.
int Level_Of_Chunk(ZPX_ID id)
{
    const auto c = [&](int i) { return static_cast<int>((id >> (8 * i)) & 0xff); };
    if (c(0) != 'l' || c(1) != 'v' || c(2) < '0' || c(2) > '9' || c(3) < '0' || c(3) > '9')
        return -1;
    return (c(2) - '0') * 10 + (c(3) - '0');
}

// Zero sides and zero levels pass: Level_Side raises a side to 1, and the code that walks the
// levels counts 0 as 1.
bool Valid_Header(const ZPX_IMAGE_HEADER& header)
{
    return header.Width >= 0 && header.Height >= 0 && header.Width <= kMaxSide && header.Height <= kMaxSide &&
           header.Levels >= 0 && header.Levels <= kMaxLevels;
}

int Level_Side(int side, int level)
{
    // Halves once per level, rounding down, and stops at 1: a side of 5 gives 5, 2, 1, 1.
    int value = side >> level;
    return value < 1 ? 1 : value;
}

bool Ends_With_No_Case(const char* text, const char* tail)
{
    size_t n = std::strlen(text), m = std::strlen(tail);
    // The length test must come first, since text + n - m would point before the string when the
    // tail is longer.
    return n >= m && strcasecmp(text + n - m, tail) == 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// ZPX_IMAGE_CONVERSION

ZPX_IMAGE_CONVERSION::~ZPX_IMAGE_CONVERSION()
{
    std::free(m_Data);
}

ZPX_CLASS(ZPX_IMAGE_CONVERSION, zpx_id::IMCV, zpx_id::SELF, ZPX_NO_FIELDS);

int ZPX_IMAGE_CONVERSION::Set_Format(ZPX_ID format)
{
    m_Format = format;
    return ZPX_OK;
}

// Size 0 asks for the palette size of the current format, 256 * 4 = 1024 bytes for PAL8 and 16 * 4
// = 64 for PAL4, so the format has to be set beforehand. For any other format it frees the storage
// and leaves m_Data null.
int ZPX_IMAGE_CONVERSION::Allocate(uint32_t size)
{
    if (size == 0)
        size = m_Format == zpx_format::PAL8 ? 256 * 4 : m_Format == zpx_format::PAL4 ? 16 * 4 : 0;
    if (size > kMaxStorage)
        return ZPX_ERROR_FAILED;
    uint8_t* data = nullptr;
    if (size != 0)
    {
        data = static_cast<uint8_t*>(std::calloc(size, 1));
        if (data == nullptr)
            return ZPX_ERROR_NO_MEMORY;
    }
    // The old block goes only once the new one exists, so a failed call leaves data and size as
    // they were.
    std::free(m_Data);
    m_Data = data;
    m_Size = size;
    return ZPX_OK;
}

int ZPX_IMAGE_CONVERSION::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    // Format, byte count, then the bytes: Load_Chunk reads the same order, and the two must change
    // together.
    zpx_core::Chunk_Writer writer;
    writer.U32(m_Format);
    writer.U32(m_Size);
    writer.Bytes(m_Data, m_Size);
    return writer.Write(builder, kConversionData);
}

int ZPX_IMAGE_CONVERSION::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kConversionData)
        return ZPX_NOT_HANDLED;
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
    uint32_t format = 0, size = 0;
    // The stored count must equal what is left in the chunk, so the allocation is no larger than
    // the data present and the copy below stays inside it. A count of 0 would make Allocate choose
    // the default size instead.
    if (!reader.U32(format) || !reader.U32(size) || size != reader.Remaining() || size == 0)
    {
        zpx_core::Core_Log("ZPX_IMAGE_CONVERSION: chunk 'cvdt' size does not match its data");
        return ZPX_ERROR_BAD_DATA;
    }
    m_Format = format;
    result = Allocate(size);
    if (result == ZPX_OK)
        reader.Bytes(m_Data, size);
    return result;
}

int ZPX_IMAGE_CONVERSION::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* /*clonage*/)
{
    if (source == nullptr || !source->Is_Kind_Of(zpx_id::IMCV))
        return ZPX_ERROR_FAILED;
    auto* other = static_cast<ZPX_IMAGE_CONVERSION*>(source);
    // Allocate would swap this record's bytes for zeros before the memcpy, so copying onto itself
    // has to stop here.
    if (other == this)
        return ZPX_OK;
    m_Format = other->m_Format;
    int result = Allocate(other->m_Size);
    // A source without storage has a null m_Data, which must not reach memcpy.
    if (result == ZPX_OK && other->m_Size != 0)
        std::memcpy(m_Data, other->m_Data, other->m_Size);
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// ZPX_IMAGE

namespace zpx_core
{
namespace
{
// Raised by the constructor and lowered by the destructor. Relaxed order is enough, as the count
// guards no other data.
std::atomic<int> g_Live_Images{0};
} // namespace

int Live_Image_Count()
{
    return g_Live_Images.load(std::memory_order_relaxed);
}
} // namespace zpx_core

ZPX_IMAGE::ZPX_IMAGE()
{
    zpx_core::g_Live_Images.fetch_add(1, std::memory_order_relaxed);
    m_Header = {0, 0, 0, 0, 0};
}

ZPX_IMAGE::~ZPX_IMAGE()
{
    zpx_core::g_Live_Images.fetch_sub(1, std::memory_order_relaxed);
    std::free(m_Data);
    // The count stands in for the capacity that Release_All asks for.
    uint32_t capacity = m_Conversion_Count;
    zpx_core::Release_All(m_Conversions, m_Conversion_Count, capacity);
}

ZPX_CLASS(ZPX_IMAGE, zpx_id::IMAG, zpx_id::NAME, ZPX_NO_FIELDS);

namespace
{
// Bytes of one level of a format and its row pitch, without any cap (0 for a format of unknown layout).
uint64_t Image_Level_Bytes(ZPX_ID format, int width, int height, uint64_t* pitch)
{
    // 64 bits are needed: 32768 x 32768 pixels of 4 bytes make 2^32 bytes, which would wrap to 0
    // in 32. PAL4 packs two pixels into a byte and rounds up, so a width of 5 takes 3 bytes.
    uint64_t row = 0, rows = uint64_t(height);
    if (int bytes = zpx_core::Pixel_Bytes(format))
        row = uint64_t(width) * uint64_t(bytes);
    else if (format == zpx_format::PAL8)
        row = uint64_t(width);
    else if (format == zpx_format::PAL4)
        row = (uint64_t(width) + 1) / 2;
    else if (format == zpx_format::DXT1 || format == zpx_format::DXT3 || format == zpx_format::DXT5)
    {
        // Blocks cover 4 x 4 pixels and partial ones count whole. A 5 x 5 DXT1 level is 2 blocks
        // wide and 2 high, so its pitch is 16 and its size 32 bytes; the pitch spans a row of
        // blocks, not of pixels.
        row = (uint64_t(width) + 3) / 4 * (format == zpx_format::DXT1 ? 8 : 16);
        rows = (uint64_t(height) + 3) / 4;
    }
    *pitch = row;
    return row * rows;
}

// Probes with a 1 x 1 level, where each known layout needs at least one byte, so 0 can only mean
// an unknown format and not an empty picture.
bool Image_Layout_Known(ZPX_ID format)
{
    uint64_t pitch = 0;
    return Image_Level_Bytes(format, 1, 1, &pitch) != 0;
}
} // namespace

// A result of 0 covers both an unknown layout and a level over the budget, and the pitch is 0 in
// both cases.
uint32_t ZPX_IMAGE::Level_Size(ZPX_ID format, int width, int height, int* pitch)
{
    uint64_t row = 0;
    const uint64_t size = Image_Level_Bytes(format, width, height, &row);
    // A level larger than the storage budget has no storage, so no pitch either: a caller that sized rows by
    // the pitch alone would otherwise write them into a buffer that cannot hold them.
    const bool fits = size <= kMaxStorage;
    if (pitch != nullptr)
        *pitch = fits ? static_cast<int>(row) : 0;
    return fits ? static_cast<uint32_t>(size) : 0;
}

// Adds up the sizes of the levels before the wanted one. In an 8 x 8 DXT1 image the levels take
// 32, 8 and 8 bytes, so level 2 starts at 40. The outputs are written only when it returns true.
bool ZPX_IMAGE::Level_Range(int level, uint32_t* offset, uint32_t* size, int* pitch) const
{
    int levels = m_Header.Levels < 1 ? 1 : m_Header.Levels;
    if (level < 0 || level >= levels || m_Data == nullptr)
        return false;
    if (!Image_Layout_Known(m_Header.Format))
    {
        // A layout this core does not know: the whole storage is level 0.
        if (level != 0)
            return false;
        *offset = 0;
        *size = m_Size;
        *pitch = 0;
        return true;
    }
    // Every level up to this one must lie inside the storage; one above the budget has no range at all.
    uint64_t at = 0, row = 0, bytes = 0;
    for (int k = 0; k <= level; ++k)
    {
        // Here bytes still holds the size of the previous level, so at becomes the start of level
        // k.
        at += bytes;
        bytes = Image_Level_Bytes(m_Header.Format, Level_Side(m_Header.Width, k), Level_Side(m_Header.Height, k), &row);
        // Compared with the real m_Size because the header may call for more: Set_Header changes
        // it without touching the storage, and Allocate accepts an explicit size below what the
        // levels need.
        if (bytes == 0 || bytes > kMaxStorage || at + bytes > m_Size)
            return false;
    }
    *offset = static_cast<uint32_t>(at);
    *size = static_cast<uint32_t>(bytes);
    *pitch = static_cast<int>(row);
    return true;
}

// Replaces the description only and keeps the storage, whose bytes Level_Range then reads by the
// new header.
int ZPX_IMAGE::Set_Header(const ZPX_IMAGE_HEADER* header)
{
    if (header == nullptr || !Valid_Header(*header))
    {
        zpx_core::Core_Log("ZPX_IMAGE::Set_Header: refused size or level count");
        return ZPX_ERROR_BAD_DATA;
    }
    m_Header = *header;
    return ZPX_OK;
}

// A refused header returns before anything is freed, so the image keeps its old header and pixels.
// After success Lock gives null until Allocate or Set_Data has run.
int ZPX_IMAGE::Set_Format(const ZPX_IMAGE_HEADER* header)
{
    int result = Set_Header(header);
    if (result != ZPX_OK)
        return result;
    std::free(m_Data);
    m_Data = nullptr;
    m_Size = 0;
    return ZPX_OK;
}

// Size 0 means the sum of all levels by the header. Any other size is taken as given, which is the
// way to get storage for a format of unknown layout. The new block is zeroed, and the old one is
// freed only after it exists, so a failure keeps the earlier pixels.
int ZPX_IMAGE::Allocate(uint32_t size)
{
    if (size == 0)
    {
        if (!Image_Layout_Known(m_Header.Format))
        {
            zpx_core::Core_Log("ZPX_IMAGE::Allocate: format '%.4s' needs an explicit size",
                               reinterpret_cast<const char*>(&m_Header.Format));
            return ZPX_ERROR_FAILED;
        }
        // The levels' sizes are summed uncapped: a level above the budget must fail the allocation, not count
        // as an empty level (the storage would then be too small for the rows Lock hands out).
        int levels = m_Header.Levels < 1 ? 1 : m_Header.Levels;
        // An 8 x 8 DXT1 image of 3 levels comes to 32 + 8 + 8 = 48 bytes. Level_Side gives at
        // least 1, so the total is above 0 even for a 0 x 0 image.
        uint64_t total = 0, row = 0;
        for (int k = 0; k < levels; ++k)
            total +=
                Image_Level_Bytes(m_Header.Format, Level_Side(m_Header.Width, k), Level_Side(m_Header.Height, k), &row);
        if (total > kMaxStorage)
        {
            zpx_core::Core_Log("ZPX_IMAGE::Allocate: %d x %d '%.4s' in %d levels needs %llu bytes, more than the "
                               "image storage budget of %u",
                               m_Header.Width, m_Header.Height, reinterpret_cast<const char*>(&m_Header.Format), levels,
                               static_cast<unsigned long long>(total), kMaxStorage);
            return ZPX_ERROR_FAILED;
        }
        size = static_cast<uint32_t>(total);
    }
    if (size > kMaxStorage)
    {
        zpx_core::Core_Log("ZPX_IMAGE::Allocate: %u bytes, more than the image storage budget of %u", size,
                           kMaxStorage);
        return ZPX_ERROR_FAILED;
    }
    uint8_t* data = static_cast<uint8_t*>(std::calloc(size, 1));
    if (data == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    std::free(m_Data);
    m_Data = data;
    m_Size = size;
    return ZPX_OK;
}

// Starts with fresh storage sized by the header and reads m_Size bytes, so the caller must supply
// all levels, largest first and without gaps. Null data leaves the storage zeroed.
int ZPX_IMAGE::Set_Data(const void* data)
{
    int result = Allocate(0);
    if (result == ZPX_OK && data != nullptr)
        std::memcpy(m_Data, data, m_Size);
    return result;
}

// Points straight into the storage, so writes take effect at once and Unlock has nothing to do.
// The pointer is dead once Allocate, Set_Data, Set_Format, Copy or a load replaces the storage. A
// format of unknown layout reports pitch 0.
void* ZPX_IMAGE::Lock(int level, int /*mode*/, int* pitch)
{
    uint32_t offset = 0, size = 0;
    int row = 0;
    if (!Level_Range(level, &offset, &size, &row))
        return nullptr;
    if (pitch != nullptr)
        *pitch = row;
    return m_Data + offset;
}

int ZPX_IMAGE::Unlock(int /*level*/)
{
    return ZPX_OK;
}

int ZPX_IMAGE::Get_Size(int* width, int* height) const
{
    if (width != nullptr)
        *width = m_Header.Width;
    if (height != nullptr)
        *height = m_Header.Height;
    return ZPX_OK;
}

ZPX_IMAGE_CONVERSION* ZPX_IMAGE::Get_Conversion(ZPX_ID format) const
{
    for (uint32_t i = 0; i < m_Conversion_Count; ++i)
        if (m_Conversions[i]->Get_Format() == format)
            return m_Conversions[i];
    return nullptr;
}

ZPX_IMAGE_CONVERSION* ZPX_IMAGE::Get_Conversion_At(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Conversion_Count)
        return nullptr;
    return m_Conversions[index];
}

// A record whose format is already present takes over that slot, even when the list is full; only
// a new format can run into kMaxConversions.
int ZPX_IMAGE::Set_Conversion(ZPX_IMAGE_CONVERSION* conversion)
{
    if (conversion == nullptr)
        return ZPX_ERROR_FAILED;
    for (uint32_t i = 0; i < m_Conversion_Count; ++i)
        if (m_Conversions[i]->Get_Format() == conversion->Get_Format())
        {
            zpx_core::Replace_Held(m_Conversions[i], conversion);
            return ZPX_OK;
        }
    if (m_Conversion_Count >= kMaxConversions)
        return ZPX_ERROR_FAILED;
    // With the count passed as the capacity, Append_Held sees an array without spare room.
    uint32_t capacity = m_Conversion_Count;
    return zpx_core::Append_Held(m_Conversions, m_Conversion_Count, capacity, conversion) ? ZPX_OK
                                                                                          : ZPX_ERROR_NO_MEMORY;
}

int ZPX_IMAGE::Load_File(const char* path)
{
    if (path == nullptr)
        return ZPX_ERROR_NOT_FOUND;
    if (!Ends_With_No_Case(path, ".tga"))
    {
        // Any other picture is a stored image, read through the kernel.
        ZPX_REFERENCE* object = zpx_core::Get_Kernel()->Load_Object(path, 0);
        if (object == nullptr)
            return ZPX_ERROR_NOT_FOUND;
        // Held while Copy reads from it, then dropped on either outcome. An object that loads but
        // is no image counts as bad data.
        object->Add_Ref();
        int result = object->Is_Kind_Of(zpx_id::IMAG) ? Copy(object, nullptr) : int(ZPX_ERROR_BAD_DATA);
        object->Release();
        return result;
    }
    // Named as the kernel's loads are: an absolute path as it stands (inside the data root while the game
    // confines its files to it), any other a data path. The tools read back pictures from the folder their
    // settings name, most often an absolute one.
    std::string real;
    if (platform::CheckNamedPath(path, real) != platform::DataPathResult::Ok)
    {
        zpx_core::Core_Log("ZPX_IMAGE::Load_File: no file '%s'", path);
        return ZPX_ERROR_NOT_FOUND;
    }
    // Only a regular file is read: a FIFO or a device in its place is refused without waiting on it.
    std::vector<uint8_t> bytes;
    if (const platform::ReadFileResult read = platform::ReadRegularFile(real, size_t(kMaxFile), bytes);
        read != platform::ReadFileResult::Ok)
    {
        zpx_core::Core_Log("ZPX_IMAGE::Load_File: '%s' %s", path,
                           platform::DescribeReadFileResult(read, size_t(kMaxFile)).c_str());
        return read == platform::ReadFileResult::Failed && errno == ENOMEM ? ZPX_ERROR_NO_MEMORY : ZPX_ERROR_FILE;
    }
    zpx_core::Tga_Picture picture;
    int result = zpx_core::Read_Tga(bytes.data(), bytes.size(), picture);
    if (result != ZPX_OK)
    {
        zpx_core::Core_Log("ZPX_IMAGE::Load_File: '%s' is not a readable TGA picture", path);
        return result;
    }
    // Set_Format has to come before Set_Data, which sizes the single level from this header.
    // Failures up to here leave the old picture in place.
    ZPX_IMAGE_HEADER header = {picture.Format, picture.Width, picture.Height, 1, 0};
    result = Set_Format(&header);
    if (result == ZPX_OK)
        result = Set_Data(picture.Pixels.data());
    return result;
}

// The header chunk must precede the level chunks, since loading it creates the storage they are
// copied into.
int ZPX_IMAGE::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer header;
    header.U32(m_Header.Format);
    header.I32(m_Header.Width);
    header.I32(m_Header.Height);
    header.I32(m_Header.Levels);
    header.U32(m_Header.Word);
    // Load_Chunk allocates this exact size, so storage of an explicit size comes back the same; 0
    // marks an image without storage.
    header.U32(m_Data != nullptr ? m_Size : 0);
    result = header.Write(builder, kHeaderChunk);
    int levels = m_Header.Levels < 1 ? 1 : m_Header.Levels;
    for (int level = 0; level < levels && result == ZPX_OK && m_Data != nullptr; ++level)
    {
        uint32_t offset = 0, size = 0;
        int pitch = 0;
        // A level outside the storage ends the loop without an error. With an unknown layout level
        // 0 already holds everything, so the loop stops at level 1.
        if (!Level_Range(level, &offset, &size, &pitch))
            break;
        zpx_core::Chunk_Writer pixels;
        pixels.Bytes(m_Data + offset, size);
        result = pixels.Write(builder, Level_Chunk(level));
    }
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot_List(builder, kConversionSlot,
                                           reinterpret_cast<ZPX_REFERENCE* const*>(m_Conversions), m_Conversion_Count);
    return result;
}

int ZPX_IMAGE::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kHeaderChunk)
    {
        std::vector<uint8_t> bytes;
        int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
        if (result != ZPX_OK)
            return result;
        zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
        ZPX_IMAGE_HEADER header;
        uint32_t storage_size = 0;
        // The field order is that of Save_Chunks, and leftover bytes spoil the chunk just as
        // missing ones do.
        bool ok = reader.U32(header.Format) && reader.I32(header.Width) && reader.I32(header.Height) &&
                  reader.I32(header.Levels) && reader.U32(header.Word) && reader.U32(storage_size) &&
                  reader.Remaining() == 0;
        if (!ok || !Valid_Header(header) || storage_size > kMaxStorage)
        {
            zpx_core::Core_Log("ZPX_IMAGE: bad chunk 'imgh'");
            return ZPX_ERROR_BAD_DATA;
        }
        result = Set_Format(&header);
        // An image saved without storage must stay so: Allocate(0) would give it a zeroed block
        // sized by the header.
        if (result == ZPX_OK && storage_size != 0)
            result = Allocate(storage_size);
        return result;
    }
    int level = Level_Of_Chunk(id);
    if (level >= 0)
    {
        uint32_t offset = 0, size = 0;
        int pitch = 0;
        // This also refuses a level chunk that arrives before a header chunk has created the
        // storage.
        if (!Level_Range(level, &offset, &size, &pitch))
        {
            zpx_core::Core_Log("ZPX_IMAGE: level chunk %d outside the image's storage", level);
            return ZPX_ERROR_BAD_DATA;
        }
        std::vector<uint8_t> bytes;
        int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
        if (result != ZPX_OK)
            return result;
        // The memcpy below takes size bytes from the chunk, so the chunk must hold exactly that
        // many.
        if (int checked = zpx_core::Check_Size("ZPX_IMAGE: level chunk", id, size, bytes.size()))
            return checked;
        if (size != 0)
            std::memcpy(m_Data + offset, bytes.data(), size);
        return ZPX_OK;
    }
    if (id == kConversionSlot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            int result = ZPX_ERROR_BAD_DATA;
                                            if (zpx_core::Check_Kind(object, zpx_id::IMCV, id))
                                                result = Set_Conversion(static_cast<ZPX_IMAGE_CONVERSION*>(object));
                                            // Drops the reference that comes with the object,
                                            // whether or not Set_Conversion kept it.
                                            object->Release();
                                            return result;
                                        });
    return ZPXC_NAMABLE::Load_Chunk(id, storage);
}

int ZPX_IMAGE::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    // A source of another kind gives only its base class part. Copying onto itself must stop here,
    // as Set_Format would free the pixels still to be read.
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::IMAG) || source == this)
        return result;
    auto* other = static_cast<ZPX_IMAGE*>(source);
    result = Set_Format(&other->m_Header);
    if (result == ZPX_OK && other->m_Data != nullptr)
    {
        // The source's own size is passed rather than 0, so unknown layouts and explicit sizes
        // copy too.
        result = Allocate(other->m_Size);
        if (result == ZPX_OK)
            std::memcpy(m_Data, other->m_Data, other->m_Size);
    }
    // Conversion records belong to their image: each gets its own copy.
    for (uint32_t i = 0; i < other->m_Conversion_Count && result == ZPX_OK; ++i)
    {
        auto* copy = new (std::nothrow) ZPX_IMAGE_CONVERSION();
        if (copy == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        // Keeps the new record alive through both steps; the Release below then leaves it to the
        // image, or destroys it if a step failed.
        copy->Add_Ref();
        result = copy->Copy(other->m_Conversions[i], clonage);
        if (result == ZPX_OK)
            result = Set_Conversion(copy);
        copy->Release();
    }
    return result;
}
