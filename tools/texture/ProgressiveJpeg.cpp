// Progressive JPEG coding through libjpeg and the chunk cutter.
#include "texture/ProgressiveJpeg.h"

#include "frame/ToolContext.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace zpx_tools
{
namespace
{
// The library's errors jump back to the coder instead of ending the process.
struct ERROR_MANAGER
{
    // Must stay the first member: Error_Exit turns the library's jpeg_error_mgr pointer back into
    // an ERROR_MANAGER with a plain cast.
    jpeg_error_mgr Base;
    // Filled by the setjmp in Code_Rows, so it is only valid to jump to while that call is still
    // running.
    std::jmp_buf Jump;
};

void Error_Exit(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ERROR_MANAGER*>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    Tool_Log("JPEG coding: %s", text);
    // The library requires that error_exit does not return. The jump lands at the setjmp in
    // Code_Rows with the value 1, which makes Code_Rows return false.
    std::longjmp(manager->Jump, 1);
}

// Keeps the library's warnings and trace text off stderr. Error_Exit formats its message itself,
// so errors still reach the log.
void Output_Message(j_common_ptr /*info*/) {}

// Y, Cb, Cr by the JFIF equations (rounded), alpha unchanged: the rows of an image with alpha, declared as
// YCCK input so that the library codes them without a conversion of its own.
void To_YCCA(const uint8_t* bgra, uint8_t* out, int width)
{
    for (int x = 0; x < width; ++x, bgra += 4, out += 4)
    {
        const int b = bgra[0], g = bgra[1], r = bgra[2];
        // Fixed point with 16 fraction bits. The weights add up to 65536, so white stays 255, and
        // 32768 is the half that rounds to nearest.
        const int y = (19595 * r + 38470 * g + 7471 * b + 32768) >> 16;
        // The weights add up to 0, so any grey gives 128. The rounding term is 32767 because pure
        // blue then gives 16777215 >> 16 = 255, where one more would give 256; pure red does the
        // same for Cr.
        const int cb = (-11059 * r - 21709 * g + 32768 * b + (128 << 16) + 32767) >> 16;
        const int cr = (32768 * r - 27439 * g - 5329 * b + (128 << 16) + 32767) >> 16;
        out[0] = uint8_t(std::clamp(y, 0, 255));
        out[1] = uint8_t(std::clamp(cb, 0, 255));
        out[2] = uint8_t(std::clamp(cr, 0, 255));
        out[3] = bgra[3];
    }
}

// What the coder works on; everything the library's error jump may cross lives here, in memory.
struct CODING
{
    const uint8_t* Pixels;
    int Pitch;
    int Width;
    int Height;
    bool Alpha;
    int Quality;
    // Starts null so that the library allocates the buffer with malloc; Encode_Progressive_Jpeg
    // gives it back with free.
    unsigned char* Memory;
    unsigned long Memory_Size;
    // Scratch row of Width * 4 bytes. It belongs to the caller because the error jump would skip
    // the destructor of a vector made after the setjmp.
    std::vector<uint8_t> Row;
};

// Codes the rows into coding.Memory; false when the library reported an error.
bool Code_Rows(CODING& coding)
{
    jpeg_compress_struct info;
    ERROR_MANAGER errors;
    info.err = jpeg_std_error(&errors.Base);
    // jpeg_std_error fills in every handler, so the replacements have to come after it.
    errors.Base.error_exit = Error_Exit;
    errors.Base.output_message = Output_Message;
    if (setjmp(errors.Jump) != 0)
    {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &coding.Memory, &coding.Memory_Size);
    info.image_width = JDIMENSION(coding.Width);
    info.image_height = JDIMENSION(coding.Height);
    info.input_components = 4;
    // JCS_EXT_BGRX takes 4 bytes per pixel and ignores the fourth. The input colour space must be
    // set before jpeg_set_defaults, which chooses the coded colour space from it.
    info.in_color_space = coding.Alpha ? JCS_YCCK : JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    if (coding.Alpha)
    {
        // Choosing YCCK turns the Adobe marker on, so the marker flags can only be cleared after
        // this call.
        jpeg_set_colorspace(&info, JCS_YCCK);
        info.write_Adobe_marker = FALSE;
        info.write_JFIF_header = FALSE;
    }
    // FALSE lets low qualities use quantisation steps above 255 instead of capping them to the
    // baseline limit.
    jpeg_set_quality(&info, std::clamp(coding.Quality, 0, 100), FALSE);
    // The scan script is built from the component count and the coded colour space, so both must
    // be final by now.
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        // Turns the picture over: with a height of 4, scanline 0 reads memory row 3 and scanline 3
        // reads row 0. The library advances next_scanline with each row written, which ends the
        // loop.
        const uint8_t* source =
            coding.Pixels + size_t(coding.Height - 1 - int(info.next_scanline)) * size_t(coding.Pitch);
        if (coding.Alpha)
            To_YCCA(source, coding.Row.data(), coding.Width);
        else
            std::memcpy(coding.Row.data(), source, coding.Row.size());
        JSAMPROW rows[1] = {coding.Row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}
} // namespace

int Encode_Progressive_Jpeg(ZPX_IMAGE* image, int quality, std::vector<uint8_t>& out)
{
    out.clear();
    if (image == nullptr)
        return kJpegBadImage;
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    if (header->Width <= 0 || header->Height <= 0 || header->Width > 65500 || header->Height > 65500)
        return kJpegBadImage;
    ZPX_IMAGE* converted = image;
    // These three formats are coded from their own pixels. The others are converted to RGBA first
    // and therefore take the path with alpha.
    if (header->Format != zpx_format::RGB && header->Format != zpx_format::RGBA && header->Format != zpx_format::RGBP)
    {
        ZPX_IMAGE_HEADER target = {zpx_format::RGBA, header->Width, header->Height, 1, 0};
        converted = image->Convert(&target);
        if (converted == nullptr)
            return kJpegBadImage;
    }
    // Holds the pixels while they are coded. If no conversion was needed this is the caller's
    // image, and the Release below gives back only the reference taken here.
    converted->Add_Ref();
    CODING coding = {nullptr,
                     0,
                     header->Width,
                     header->Height,
                     converted->Get_Header()->Format == zpx_format::RGBA,
                     quality,
                     nullptr,
                     0,
                     std::vector<uint8_t>(size_t(header->Width) * 4)};
    // Lock also fills in Pitch. When it gives no pixels, the result stays kJpegBadImage and Unlock
    // is not called.
    coding.Pixels = static_cast<const uint8_t*>(converted->Lock(0, ZPX_LOCK_READ, &coding.Pitch));
    int result = kJpegBadImage;
    if (coding.Pixels != nullptr)
    {
        result = Code_Rows(coding) ? kJpegOk : kJpegLibrary;
        if (result == kJpegOk)
            out.assign(coding.Memory, coding.Memory + coding.Memory_Size);
        std::free(coding.Memory);
        converted->Unlock(0);
    }
    converted->Release();
    return result;
}

bool JPEG_SEGMENT_READER::Read_Marker(uint8_t* code)
{
    if (m_At >= m_Size || m_Data[m_At] != 0xFF)
        return false;
    ++m_At;
    while (m_At < m_Size && m_Data[m_At] == 0xFF)
        ++m_At;
    if (m_At >= m_Size)
        return false;
    *code = m_Data[m_At++];
    return true;
}

bool JPEG_SEGMENT_READER::Read_Length(uint16_t* length)
{
    // m_At never passes m_Size, so this unsigned difference cannot wrap; Copy_Segment relies on
    // the same rule.
    if (m_Size - m_At < 2)
        return false;
    *length = uint16_t(m_Data[m_At] << 8 | m_Data[m_At + 1]);
    m_At += 2;
    return true;
}

void JPEG_SEGMENT_READER::Append_Marker(uint8_t code)
{
    m_Buffer.push_back(0xFF);
    m_Buffer.push_back(code);
}

int JPEG_SEGMENT_READER::Copy_Segment()
{
    uint16_t length = 0;
    if (!Read_Length(&length))
        return kJpegTruncated;
    if (length < 2)
        return kJpegBadSegment;
    m_Buffer.push_back(uint8_t(length >> 8));
    m_Buffer.push_back(uint8_t(length));
    // The length counts its own two bytes: a length of 17 leaves 15 bytes to copy.
    const size_t rest = size_t(length) - 2;
    if (m_Size - m_At < rest)
        return kJpegTruncated;
    m_Buffer.insert(m_Buffer.end(), m_Data + m_At, m_Data + m_At + rest);
    m_At += rest;
    return kJpegOk;
}

int JPEG_SEGMENT_READER::Copy_Scan_Data()
{
    while (m_At < m_Size)
    {
        const uint8_t byte = m_Data[m_At];
        if (byte == 0xFF)
        {
            if (m_At + 1 >= m_Size)
                return kJpegTruncated;
            const uint8_t next = m_Data[m_At + 1];
            // A fill byte FF ends the scan too. m_At stays on the first FF, where Read_Marker
            // expects its prefix.
            if (next != 0x00 && (next < 0xD0 || next > 0xD7))
                return kJpegOk; // a marker: the next Copy_Headers reads it
            m_Buffer.push_back(byte);
            m_Buffer.push_back(next);
            m_At += 2;
            continue;
        }
        m_Buffer.push_back(byte);
        ++m_At;
    }
    // Only a marker closes a scan, so running out of bytes is an error even after a complete data
    // byte.
    return kJpegTruncated;
}

int JPEG_SEGMENT_READER::Copy_Headers(bool* at_scan)
{
    *at_scan = false;
    for (;;)
    {
        uint8_t code = 0;
        const size_t start = m_At;
        if (!Read_Marker(&code))
            return kJpegTruncated;
        // The marker as it stands, fill bytes included, so the chunks join back to the stream.
        m_Buffer.insert(m_Buffer.end(), m_Data + start, m_Data + m_At);
        // SOI and EOI stand alone; reading a length after them would swallow the bytes that
        // follow.
        if (code != 0xD8 && code != 0xD9)
            if (int result = Copy_Segment(); result != kJpegOk)
                return result;
        if (code == 0xDA)
        {
            *at_scan = true;
            return kJpegOk;
        }
        if (code == 0xD9)
            return kJpegOk;
    }
}

std::vector<uint8_t> JPEG_SEGMENT_READER::Take()
{
    std::vector<uint8_t> taken;
    // The swap also empties m_Buffer, so the next chunk starts from nothing.
    taken.swap(m_Buffer);
    return taken;
}

int Cut_Jpeg_Chunks(const std::vector<uint8_t>& jpeg, std::vector<std::vector<uint8_t>>& chunks)
{
    chunks.clear();
    JPEG_SEGMENT_READER reader(jpeg.data(), jpeg.size());
    uint8_t code = 0;
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || !reader.Read_Marker(&code))
        return kJpegBadSegment;
    // Read_Marker moves past the SOI without storing it, so it is put into the buffer here to
    // begin the header chunk.
    reader.Append_Marker(code);
    bool more = false;
    int result = reader.Copy_Headers(&more);
    if (result == kJpegOk)
        chunks.push_back(reader.Take());
    // Each round makes one scan chunk. With ten scans, the first nine rounds end at the next SOS
    // and the tenth at the EOI, which clears more: 11 chunks with the header.
    while (result == kJpegOk && more)
    {
        result = reader.Copy_Scan_Data();
        if (result == kJpegOk)
            result = reader.Copy_Headers(&more);
        if (result == kJpegOk)
            chunks.push_back(reader.Take());
    }
    if (result != kJpegOk)
        chunks.clear();
    return result;
}
} // namespace zpx_tools
