// IMAGE_CONVERTER: per-target format choice, the memory fit and the run over the renderer's textures.
#include "texture/ImageConverter.h"

#include "frame/ParallelWork.h"
#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "frame/UserText.h"
#include "texture/DxtCompress.h"
#include "texture/PaletteBuild.h"
#include "texture/PaletteImage.h"
#include "texture/PaletteOptimize.h"
#include "texture/TextureAdapters.h"
#include "texture/TexturePages.h"
#include "texture/VqCompress.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <ostream>

using namespace zpx_tools;

namespace
{
constexpr int32_t kFalse = 0;
constexpr int32_t kTrue = 1;
constexpr int32_t kLimit_Default = 4096;
constexpr int kMax_Passes = 11; // divisors 1, 2, 4 ... 1024

// Lets go of an unheld image (or of one reference of a held one).
void Discard(ZPX_IMAGE* image)
{
    if (image != nullptr)
    {
        image->Add_Ref();
        image->Release();
    }
}

ZPX_IMAGE_HEADER Request_Header(ZPX_ID format, int width, int height, int levels)
{
    return {format, width, height, levels, 0};
}

// The core's own conversion asked for a format; a new unheld image or null.
ZPX_IMAGE* Own_Conversion(ZPX_IMAGE* image, ZPX_ID format, int width, int height, int levels)
{
    ZPX_IMAGE_HEADER header = Request_Header(format, width, height, levels);
    return image->Convert(&header);
}

uint64_t Chain_Sum(uint64_t n, int levels, int first_shift)
{
    uint64_t sum = 0;
    for (int l = 0; l < levels; ++l)
    {
        int shift = first_shift + 2 * l;
        sum += shift < 64 ? n >> shift : 0;
    }
    return sum;
}

// The pixels of an image's first level.
uint64_t Pixel_Count(ZPX_IMAGE* image)
{
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    return uint64_t(std::max(header->Width, 0)) * uint64_t(std::max(header->Height, 0));
}

// The side of a working copy at divisor d: side / d, raised to 16 when that falls below 16 while side / d x d
// is still at least 16.
int Working_Side(int side, int divisor)
{
    int value = side / divisor;
    if (value < 16 && value * divisor >= 16)
        value = 16;
    return value;
}
} // namespace

ZPX_FIELD_INFO IMAGE_CONVERTER::Fields[7] = {
    {ZPX_FIELD_OFFSET(IMAGE_CONVERTER, m_PC), zpx_tools_field::Converter_PC, "enable PC output format", &kTrue},
    {ZPX_FIELD_OFFSET(IMAGE_CONVERTER, m_DC), zpx_tools_field::Converter_DC, "enable DC output format", &kFalse},
    {ZPX_FIELD_OFFSET(IMAGE_CONVERTER, m_PS2), zpx_tools_field::Converter_PS2, "enable PS2 output format", &kFalse},
    {ZPX_FIELD_OFFSET(IMAGE_CONVERTER, m_Fast), zpx_tools_field::Converter_Fast, "Fast flag", &kTrue},
    {ZPX_FIELD_OFFSET(IMAGE_CONVERTER, m_Mipmap), zpx_tools_field::Converter_Mipmap, "Generate mipmap", &kTrue},
    {ZPX_FIELD_OFFSET(IMAGE_CONVERTER, m_Limit_Flag), zpx_tools_field::Converter_Limit_Flag, "memory limit flag",
     &kFalse},
    {ZPX_FIELD_OFFSET(IMAGE_CONVERTER, m_Limit), zpx_tools_field::Converter_Limit, "memory limit", &kLimit_Default},
};

ZPX_LABEL_CLASS(IMAGE_CONVERTER, zpx_tools_id::IMGC, zpx_tools_id::SCEP, Fields, "Image Converter");

IMAGE_CONVERTER::IMAGE_CONVERTER()
{
    Reset_Fields();
}

IMAGE_CONVERTER::~IMAGE_CONVERTER()
{
    delete m_Page;
}

int IMAGE_CONVERTER::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return Open_Texture_Page(m_Page, this, TEXTURE_PROCESSOR_PAGE::KIND::Converter);
}

int IMAGE_CONVERTER::Close_Dialog(int save)
{
    return Close_Texture_Page(m_Page, save);
}

// ---------------------------------------------------------------------------------------------------------
// Conversion of one image

namespace
{
// The encoders' log of a conversion off the job's thread: lines kept (written later in the textures' order),
// the status line shown in the progress window (its text is set under the window's lock, so any thread may
// set it), the cancel flag read.
struct KEPT_LOG
{
    std::string* Lines;
    PROGRESS_LOG* Watched;
};

void Kept_Write(void* context, const char* text)
{
    static_cast<KEPT_LOG*>(context)->Lines->append(text);
}

void Kept_Print(void* context, const char* text)
{
    if (PROGRESS_LOG* log = static_cast<KEPT_LOG*>(context)->Watched)
        log->Printf("%s", text);
}

int Kept_Broken(void* context)
{
    PROGRESS_LOG* log = static_cast<KEPT_LOG*>(context)->Watched;
    return log != nullptr ? log->Get_Broken() : 0;
}

// Text for the progress log, or for the conversion's own lines.
void Write_Text(PROGRESS_LOG* log, std::string* lines, const std::string& text)
{
    if (lines != nullptr)
        lines->append(text);
    else if (log != nullptr)
        log->Get_Stream() << text << std::flush;
}
} // namespace

IMAGE_CONVERTER::CONVERSION IMAGE_CONVERTER::Serial_Conversion()
{
    CONVERSION conversion;
    conversion.Mipmap = m_Image_Mipmap;
    conversion.Progress = Get_Log();
    conversion.Log = Make_Encoder_Log(conversion.Progress);
    return conversion;
}

ZPX_IMAGE* IMAGE_CONVERTER::Convert_Image(ZPX_IMAGE* image, const IMAGE_FORMAT_REQUEST* request)
{
    if (image == nullptr || request == nullptr)
        return nullptr;
    CONVERSION conversion = Serial_Conversion();
    ZPX_IMAGE* made = Encode(image, *request, conversion);
    if (conversion.Failure != 0)
        Note_Logged_Failure(conversion.Failure);
    return made;
}

// An encoder that fails logs why (an "Error" line: a size it cannot take, an image it cannot read, no memory)
// and the texture keeps its image; the job goes on. The failure is kept for the job: a texture left unconverted
// for its target once ended the job as done.
void IMAGE_CONVERTER::Note_Encoder_Failure(CONVERSION& conversion, int code)
{
    if (code == kEncoderOk || code == kEncoderCancelled || conversion.Failure != 0)
        return;
    conversion.Failure = code == kEncoderNoMemory ? ZPX_ERROR_NO_MEMORY : ZPX_ERROR_BAD_DATA;
}

ZPX_IMAGE* IMAGE_CONVERTER::Encode(ZPX_IMAGE* image, const IMAGE_FORMAT_REQUEST& request, CONVERSION& conversion) const
{
    ENCODER_LOG* log = &conversion.Log;
    const uint32_t format = request.m_Format;
    int code = kEncoderOk;
    ZPX_IMAGE* made = nullptr;
    bool encoded = true;
    if (format == kFormatDXT1 || format == kFormatDXT3 || format == kFormatDXT5)
        made = Encode_DXT(image, format, request, log, &code);
    else if (format == Make_Four_CC("DXTC"))
        made = Encode_DXT(image, image->Get_Alpha_Type() > 1 ? kFormatDXT5 : kFormatDXT1, request, log, &code);
    else if (format == kFormatPAL4 || format == kFormatPAL8)
        made = Encode_Palette(image, request, nullptr, log, &code);
    else if (format == kFormatDCVQ)
        made = Encode_DC_VQ(image, request, log, &code);
    else if (format == kFormatDCTW)
        made = Encode_DC_Twiddle(image, request, log, &code);
    else
        encoded = false;
    if (encoded)
    {
        Note_Encoder_Failure(conversion, made != nullptr ? kEncoderOk : code);
        return made;
    }
    ZPX_IMAGE_HEADER header =
        Request_Header(format, request.m_Width, request.m_Height,
                       request.m_Levels == 1 ? 1 : Full_Chain_Levels(request.m_Width, request.m_Height));
    return image->Convert(&header);
}

void IMAGE_CONVERTER::Report_Quality_Issue(ZPX_IMAGE* image, CONVERSION& conversion) const
{
    ZPX_ID format = image->Get_Header()->Format;
    if (format == zpx_format::RGB || format == zpx_format::RGBA || format == zpx_format::RGBP)
        return;
    const char* name = image->Get_Name();
    Write_Text(conversion.Progress, conversion.Lines,
               "Image Quality issue (" + std::string(name != nullptr ? name : "") + ") " + "ZPX_FOURCC_" +
                   std::string(reinterpret_cast<const char*>(&format), 4) + "\r\n");
}

ZPX_IMAGE* IMAGE_CONVERTER::Choose_PC_Format(ZPX_IMAGE* image, int /*targets*/, CONVERSION& conversion) const
{
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    if (header->Format == zpx_format::DXT1 || header->Format == zpx_format::DXT5)
        return nullptr;
    for (ZPX_ID format : {zpx_format::DXT1, zpx_format::DXT5})
        if (ZPX_IMAGE* own = Own_Conversion(image, format, header->Width, header->Height, header->Levels))
            return own;
    Report_Quality_Issue(image, conversion);
    IMAGE_FORMAT_REQUEST request = {image->Get_Alpha_Type() > 1 ? kFormatDXT5 : kFormatDXT1,
                                    header->Width,
                                    header->Height,
                                    Levels_Request(conversion),
                                    m_Fast != 0 ? 1u : 0u,
                                    0,
                                    0};
    return Encode(image, request, conversion);
}

ZPX_IMAGE* IMAGE_CONVERTER::Choose_DC_Format(ZPX_IMAGE* image, int /*targets*/, CONVERSION& conversion) const
{
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    if (header->Format == zpx_format::DCVQ || header->Format == zpx_format::DCTW)
        return nullptr;
    for (ZPX_ID format : {zpx_format::DCVQ, zpx_format::DCTW})
        if (ZPX_IMAGE* own = Own_Conversion(image, format, header->Width, header->Height, header->Levels))
            return own;
    Report_Quality_Issue(image, conversion);
    IMAGE_FORMAT_REQUEST request = {
        kFormatDCVQ, header->Width, header->Height, Levels_Request(conversion), m_Fast != 0 ? 1u : 0u, 0, 0};
    return Encode(image, request, conversion);
}

ZPX_IMAGE* IMAGE_CONVERTER::Choose_PS2_Format(ZPX_IMAGE* image, int /*targets*/, CONVERSION& conversion) const
{
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    if (header->Format == zpx_format::PAL8 || header->Format == zpx_format::PAL4)
        return nullptr;
    for (ZPX_ID format : {zpx_format::PAL4, zpx_format::PAL8})
        if (ZPX_IMAGE* own = Own_Conversion(image, format, header->Width, header->Height, header->Levels))
            return own;
    Report_Quality_Issue(image, conversion);
    if (header->Width <= 32 && header->Height <= 32)
    {
        // The core's conversion takes a level count: the whole chain when mipmaps are asked for.
        const int width = std::max(header->Width, 16), height = std::max(header->Height, 8);
        return Own_Conversion(image, zpx_format::PS16, width, height,
                              conversion.Mipmap ? Full_Chain_Levels(width, height) : 1);
    }
    const bool fast = m_Fast != 0;
    IMAGE_FORMAT_REQUEST request = {kFormatPAL8,    header->Width,  header->Height, Levels_Request(conversion),
                                    fast ? 0u : 3u, uint8_t(!fast), uint8_t(!fast)};
    float e8 = 0.0f;
    int code = kEncoderOk;
    ZPX_IMAGE* r8 = Encode_Palette(image, request, &e8, &conversion.Log, &code);
    Note_Encoder_Failure(conversion, r8 != nullptr ? kEncoderOk : code);
    if (m_Limit_Flag == 0 || fast)
        return r8;
    request.m_Format = kFormatPAL4;
    float e4 = 0.0f;
    code = kEncoderOk;
    ZPX_IMAGE* r4 = Encode_Palette(image, request, &e4, &conversion.Log, &code);
    Note_Encoder_Failure(conversion, r4 != nullptr ? kEncoderOk : code);
    if (r4 == nullptr)
        return r8;
    const ZPX_IMAGE_HEADER* h4 = r4->Get_Header();
    ZPX_IMAGE* source_copy = Own_Conversion(image, zpx_format::RGBA, h4->Width, h4->Height, h4->Levels);
    ZPX_IMAGE* r4_copy = Own_Conversion(r4, zpx_format::RGBA, h4->Width, h4->Height, h4->Levels);
    float q = source_copy != nullptr && r4_copy != nullptr ? Image_Difference_95(source_copy, r4_copy) : 255.0f;
    Discard(source_copy);
    Discard(r4_copy);
    if (e4 > 2.0f * e8 && e4 > e8 + 2.0f)
    {
        Discard(r4);
        return r8;
    }
    if (q < 16.0f)
    {
        Discard(r8);
        return r4;
    }
    Discard(r4);
    return r8;
}

namespace
{
// The Dreamcast codebook of dc joins pc as a record {type word, data size, codebook}; false when the record
// cannot join pc.
bool Attach_DC_Codebook(ZPX_IMAGE* dc, ZPX_IMAGE* pc)
{
    ZPX_IMAGE_CONVERSION* info = dc->Get_Conversion_At(0);
    const auto* words = info != nullptr ? static_cast<const uint32_t*>(info->Lock()) : nullptr;
    if (words == nullptr || info->Get_Size() < 8)
        return true;
    const int entries = DC_Codebook_Entries(words[0], dc->Get_Header()->Width);
    int pitch = 0;
    // The codebook opens the image's storage, just before the data of its levels.
    const auto* data = static_cast<const uint8_t*>(dc->Lock(0, ZPX_LOCK_READ, &pitch));
    if (data == nullptr || uint64_t(entries) * 8 > dc->Get_Data_Size())
    {
        info->Unlock();
        return true;
    }
    bool joined = true;
    ZPX_REFERENCE* object = Get_Kernel()->Create_Object(zpx_id::IMCV);
    if (object != nullptr && object->Is_Kind_Of(zpx_id::IMCV))
    {
        auto* record = static_cast<ZPX_IMAGE_CONVERSION*>(object);
        record->Add_Ref();
        if (record->Set_Format(info->Get_Format()) == ZPX_OK && record->Allocate(uint32_t(entries) * 8 + 8) == ZPX_OK)
        {
            auto* out = static_cast<uint8_t*>(record->Lock());
            std::memcpy(out, words, 8);
            std::memcpy(out + 8, data, size_t(entries) * 8);
            record->Unlock();
            joined = pc->Set_Conversion(record) == ZPX_OK;
        }
        record->Release();
    }
    dc->Unlock(0);
    info->Unlock();
    return joined;
}
} // namespace

ZPX_IMAGE* IMAGE_CONVERTER::Choose_Generic_Format(ZPX_IMAGE* image, int targets, CONVERSION& conversion) const
{
    ZPX_IMAGE* dc = (targets & 2) != 0 ? Choose_DC_Format(image, targets, conversion) : nullptr;
    ZPX_IMAGE* ps2 = (targets & 4) != 0 ? Choose_PS2_Format(image, targets, conversion) : nullptr;
    ZPX_IMAGE* pc = Choose_PC_Format(image, targets, conversion);
    // Without PC blocks there is no carrier: the other targets' results are dropped and the image stays.
    if (pc != nullptr)
    {
        if (dc != nullptr && dc->Get_Conversion_At(0) != nullptr && !Attach_DC_Codebook(dc, pc))
        {
            static constexpr char kNotJoined[] =
                "IMAGE_CONVERTER: the Dreamcast codebook could not join the generic image";
            if (conversion.Diagnostics != nullptr)
                conversion.Diagnostics->emplace_back(kNotJoined);
            else
                Tool_Log("%s", kNotJoined);
        }
        if (ps2 != nullptr && ps2->Get_Conversion_At(0) != nullptr)
            pc->Set_Conversion(ps2->Get_Conversion_At(0));
        ZPX_IMAGE_HEADER header = *pc->Get_Header();
        if (header.Format == zpx_format::DXT1)
            header.Format = zpx_format::GNRC;
        else if (header.Format == zpx_format::DXT5)
            header.Format = zpx_format::GNRA;
        pc->Set_Header(&header);
    }
    Discard(dc);
    Discard(ps2);
    return pc;
}

ZPX_IMAGE* IMAGE_CONVERTER::Choose(ZPX_IMAGE* image, int targets, CONVERSION& conversion) const
{
    if (image == nullptr)
        return nullptr;
    // Each image draws its own sequence of the runtime's generator, on whichever thread converts it. One sequence
    // running on through the images would make a palette's duplicate jitter depend on which thread took which
    // image first: two runs of one scene would write different palettes.
    zpx_tools::Restart_Palette_Random();
    switch (targets)
    {
    case 1:
        return Choose_PC_Format(image, targets, conversion);
    case 2:
        return Choose_DC_Format(image, targets, conversion);
    case 4:
        return Choose_PS2_Format(image, targets, conversion);
    case 3:
    case 5:
    case 6:
    case 7:
        return Choose_Generic_Format(image, targets, conversion);
    default:
        return nullptr;
    }
}

ZPX_IMAGE* IMAGE_CONVERTER::Choose_Format(ZPX_IMAGE* image, int targets)
{
    if (image == nullptr)
        return nullptr;
    m_Targets = targets;
    if (targets < 1 || targets > 7)
        return nullptr;
    ++m_Conversions;
    CONVERSION conversion = Serial_Conversion();
    ZPX_IMAGE* made = Choose(image, targets, conversion);
    if (conversion.Failure != 0)
        Note_Logged_Failure(conversion.Failure);
    return made;
}

// ---------------------------------------------------------------------------------------------------------
// Sizes

uint32_t IMAGE_CONVERTER::Image_Memory_Size(ZPX_IMAGE* image)
{
    if (image == nullptr)
        return 0;
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    const uint64_t n = uint64_t(std::max(header->Width, 0)) * uint64_t(std::max(header->Height, 0));
    const int levels = std::max(header->Levels, 1);
    uint64_t size = 0;
    if (header->Format == zpx_format::DXT1)
        size = Chain_Sum(n, levels, 1);
    else if (header->Format == zpx_format::DXT3 || header->Format == zpx_format::DXT5)
        size = Chain_Sum(n, levels, 0);
    else if (header->Format == zpx_format::PAL4)
        size = 64 + Chain_Sum(n, levels, 1);
    else if (header->Format == zpx_format::PAL8)
        size = 1024 + Chain_Sum(n, levels, 0);
    else if (header->Format == zpx_format::DCVQ || header->Format == zpx_format::DCTW)
    {
        ZPX_IMAGE_CONVERSION* record = image->Get_Conversion(header->Format);
        const auto* words =
            record != nullptr && record->Get_Size() >= 8 ? static_cast<const uint32_t*>(record->Lock()) : nullptr;
        size = words != nullptr ? words[1] : 0;
        if (words != nullptr)
            record->Unlock();
    }
    return uint32_t(std::min<uint64_t>(size, UINT32_MAX));
}

uint64_t IMAGE_CONVERTER::Estimate_Image_Memory(const std::vector<ZPX_IMAGE*>& images, int targets, int d)
{
    uint64_t total = 0;
    const uint64_t dd = uint64_t(d) * uint64_t(d);
    for (ZPX_IMAGE* image : images)
    {
        const ZPX_IMAGE_HEADER* h = image->Get_Header();
        const uint64_t n = uint64_t(std::max(h->Width, 0)) * uint64_t(std::max(h->Height, 0));
        if (targets == 1)
            total += n / (2 * dd);
        else if (targets == 2)
            total += n / dd + 32;
        else if (targets == 4)
            total += 64 + n / (2 * dd);
    }
    return total;
}

float IMAGE_CONVERTER::Image_Difference_95(ZPX_IMAGE* a, ZPX_IMAGE* b)
{
    const ZPX_IMAGE_HEADER* ha = a->Get_Header();
    const ZPX_IMAGE_HEADER* hb = b->Get_Header();
    if (ha->Width != hb->Width || ha->Height != hb->Height || ha->Format != zpx_format::RGBA ||
        hb->Format != zpx_format::RGBA)
        return 255.0f;
    int pitch_a = 0, pitch_b = 0;
    const auto* pa = static_cast<const uint8_t*>(a->Lock(0, ZPX_LOCK_READ, &pitch_a));
    const auto* pb = static_cast<const uint8_t*>(b->Lock(0, ZPX_LOCK_READ, &pitch_b));
    float result = 0.0f;
    if (pa != nullptr && pb != nullptr)
    {
        uint64_t buckets[256] = {};
        for (int y = 0; y < ha->Height; ++y)
            for (int x = 0; x < ha->Width; ++x)
            {
                const uint8_t* p = pa + size_t(y) * size_t(pitch_a) + size_t(x) * 4;
                const uint8_t* q = pb + size_t(y) * size_t(pitch_b) + size_t(x) * 4;
                int sum = 0;
                for (int c = 0; c < 4; ++c)
                    sum += std::abs(int(p[c]) - int(q[c]));
                ++buckets[sum / 4];
            }
        const uint64_t target = 5 * uint64_t(ha->Width) * uint64_t(ha->Height);
        uint64_t count = 0;
        for (int bucket = 255; bucket >= 1; --bucket)
        {
            count += buckets[bucket];
            if (100 * count >= target)
            {
                result = float(bucket - 1);
                break;
            }
        }
    }
    if (pa != nullptr)
        a->Unlock(0);
    if (pb != nullptr)
        b->Unlock(0);
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// The run

struct IMAGE_CONVERTER::ENTRY
{
    ZPX_TEXTURE_UNIT* Texture; // held by the renderer
    ZPX_IMAGE* Image;          // held
    ZPX_IMAGE* Result;         // held, or null
    bool Mipmap;
};

struct IMAGE_CONVERTER::THREADED
{
    std::vector<KEPT> Kept;
    std::vector<KEPT_LOG> Logs;
    std::vector<bool> Mipmaps;
    std::function<ZPX_IMAGE*(int index, CONVERSION& conversion)> Make;
    PROGRESS_LOG* Progress = nullptr;
    std::unique_ptr<zpx_tools::ORDERED_WORK> Work;
    bool Told = false;            // the first conversion made on the job's thread was reported
    std::atomic<int> Finished{0}; // conversions finished on the threads (set there, read by the walk)
    int Shown = 0;                // the images the bar has shown done (the walk's thread only)

    ~THREADED()
    {
        // The conversions under way end first (their images are then dropped with those not taken).
        Work.reset();
        for (KEPT& item : Kept)
            Discard(item.Image);
    }
};

uint64_t IMAGE_CONVERTER::Conversion_Bytes(uint64_t source_pixels, uint64_t pixels) const
{
    // Bytes per pixel of the converted size, measured on large images: the 32-bit copy of the levels the
    // encoders read (4 x 4 / 3), its decoded first level (4), the output and its image; the palette builders'
    // work tables; the Dreamcast trainer's vectors (92 bytes per 2 x 2 block over the levels) and packed
    // copies. A conversion for several targets makes them one after another.
    uint64_t per_pixel = 0;
    if ((m_Targets & 1) != 0)
        per_pixel = std::max<uint64_t>(per_pixel, 12);
    if ((m_Targets & 4) != 0)
        per_pixel = std::max<uint64_t>(per_pixel, 16);
    if ((m_Targets & 2) != 0)
        per_pixel = std::max<uint64_t>(per_pixel, 48);
    // The source's first level is decoded once more to make a copy of another size.
    return per_pixel * pixels + (source_pixels != pixels ? 4 * source_pixels : 0);
}

std::unique_ptr<IMAGE_CONVERTER::THREADED>
IMAGE_CONVERTER::Start_On_Threads(int count, uint64_t pixels, std::vector<bool> mipmaps, std::vector<uint64_t> bytes,
                                  uint64_t budget,
                                  std::function<ZPX_IMAGE*(int index, CONVERSION& conversion)> make) const
{
    // A thread pays for itself from about a 64 x 64 image on.
    const int threads = std::min(zpx_tools::Threads_For_Work(Get_Thread_Count(), pixels, 64 * 64), count);
    if (threads <= 1)
        return nullptr;
    auto threaded = std::make_unique<THREADED>();
    threaded->Kept.resize(size_t(count));
    threaded->Logs.resize(size_t(count));
    threaded->Mipmaps = std::move(mipmaps);
    threaded->Make = std::move(make);
    threaded->Progress = const_cast<IMAGE_CONVERTER*>(this)->Get_Log();
    THREADED* state = threaded.get();
    threaded->Work = std::make_unique<zpx_tools::ORDERED_WORK>(
        count, threads,
        [state](int index, int /*worker*/)
        {
            KEPT& item = state->Kept[size_t(index)];
            KEPT_LOG& kept_log = state->Logs[size_t(index)];
            kept_log = {&item.Lines, state->Progress};
            CONVERSION conversion;
            conversion.Mipmap = state->Mipmaps[size_t(index)];
            conversion.Log = {&kept_log, Kept_Print, Kept_Write, Kept_Broken};
            conversion.Lines = &item.Lines;
            conversion.Diagnostics = &item.Diagnostics;
            conversion.Progress = state->Progress;
            item.Image = state->Make(index, conversion);
            item.Failure = conversion.Failure;
            state->Finished.fetch_add(1);
        },
        zpx_tools::ORDERED_WORK::LIMITS{0, std::move(bytes), budget, false});
    return threaded;
}

int IMAGE_CONVERTER::Show_Walk(THREADED* threaded, int position, int total)
{
    PROGRESS_LOG* log = Get_Log();
    if (log == nullptr || total <= 0)
        return 0;
    if (threaded == nullptr)
        return log->Set_Progress(float(position) / float(total));
    // The bar never goes back, and goes through every value one thread would show, one image at a time.
    int shown = std::max(threaded->Shown, position);
    int broken = log->Set_Progress(float(shown) / float(total));
    threaded->Shown = shown;
    return broken;
}

IMAGE_CONVERTER::KEPT* IMAGE_CONVERTER::Take_On_Threads(THREADED& threaded, int index, int position, int total,
                                                        int& broken)
{
    PROGRESS_LOG* log = threaded.Progress;
    // While the walk waits, the bar counts the images finished ahead of it: set before each texture is taken
    // alone, it stood at 0 while the threads converted every image of the window, then ran through its values
    // at once. The texture being taken stays short of the end: the bar reaches it as one thread's does.
    auto waiting = [&]()
    {
        if (log == nullptr)
            return false;
        if (log->Get_Broken() != 0)
            return true;
        const int done = std::min(position + threaded.Finished.load() - index, total - 1);
        for (int v = threaded.Shown + 1; v <= done; ++v)
        {
            threaded.Shown = v;
            if (log->Set_Progress(float(v) / float(total)) != 0)
                return true;
        }
        return false;
    };
    const auto taken = threaded.Work->Take(index, waiting);
    KEPT& item = threaded.Kept[size_t(index)];
    if (taken == zpx_tools::ORDERED_WORK::TAKEN::Done)
        return &item;
    if (taken == zpx_tools::ORDERED_WORK::TAKEN::Stopped)
    {
        broken = log != nullptr && log->Get_Broken() != 0 ? log->Get_Broken() : ZPX_ERROR_CANCELLED;
        return nullptr;
    }
    // Out of memory or threads on the way: this image is converted on the job's thread, as one thread would.
    if (!threaded.Told)
        Tool_Log("IMAGE_CONVERTER: an image is converted on the job's thread (%s)",
                 threaded.Work->Failure(index).c_str());
    threaded.Told = true;
    Discard(item.Image);
    item = KEPT{};
    return nullptr;
}

void IMAGE_CONVERTER::Write_Kept(KEPT& kept)
{
    if (!kept.Lines.empty())
        if (PROGRESS_LOG* log = Get_Log())
            log->Get_Stream() << kept.Lines << std::flush;
    for (const std::string& line : kept.Diagnostics)
        Tool_Log("%s", line.c_str());
    kept.Lines.clear();
    kept.Diagnostics.clear();
    if (kept.Failure != 0)
        Note_Logged_Failure(kept.Failure);
    kept.Failure = 0;
}

namespace
{
// The memory the conversions on threads may add to one thread's: a quarter of what the job holds anyway, the
// textures' images. One conversion at a time is what one thread needs; the others in flight beside it stay
// within this, so that the job's peak on threads stays within about 1.25 times its peak on one. Small scenes
// are not held back: below 8 MB the threads' working memory is lost in the program's own.
uint64_t Converter_Thread_Budget(const std::vector<ZPX_IMAGE*>& images)
{
    constexpr uint64_t kConverter_Budget_Floor = 8u << 20;
    uint64_t held = 0;
    for (ZPX_IMAGE* image : images)
        held += image != nullptr ? image->Get_Data_Size() : 0;
    return std::max(held / 4, kConverter_Budget_Floor);
}
} // namespace

int IMAGE_CONVERTER::Convert_All(std::vector<ENTRY>& entries)
{
    // With several threads the images are converted a few ahead of this walk, each on its own (they are only
    // read); the walk takes each result and writes its lines in the textures' order, as one thread would, and
    // the bar moves as the images are finished.
    std::unique_ptr<THREADED> threaded;
    if (Get_Thread_Count() > 1 && entries.size() > 1 && m_Targets >= 1 && m_Targets <= 7)
    {
        std::vector<bool> mipmaps;
        std::vector<uint64_t> bytes;
        std::vector<ZPX_IMAGE*> images;
        uint64_t pixels = 0;
        for (const ENTRY& entry : entries)
        {
            mipmaps.push_back(entry.Mipmap);
            pixels += Pixel_Count(entry.Image);
            bytes.push_back(Conversion_Bytes(Pixel_Count(entry.Image), Pixel_Count(entry.Image)));
            images.push_back(entry.Image);
        }
        threaded = Start_On_Threads(int(entries.size()), pixels, std::move(mipmaps), std::move(bytes),
                                    Converter_Thread_Budget(images),
                                    [this, &entries](int index, CONVERSION& conversion)
                                    { return Choose(entries[size_t(index)].Image, m_Targets, conversion); });
    }
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (int broken = Show_Walk(threaded.get(), int(i), int(entries.size())))
            return broken; // the conversions under way end, and what was not taken is dropped
        m_Image_Mipmap = entries[i].Mipmap;
        ZPX_IMAGE* result = nullptr;
        KEPT* kept = nullptr;
        if (threaded != nullptr)
        {
            int broken = 0;
            kept = Take_On_Threads(*threaded, int(i), int(i), int(entries.size()), broken);
            if (broken != 0)
                return broken;
        }
        if (kept != nullptr)
        {
            ++m_Conversions;
            Write_Kept(*kept);
            result = kept->Image;
            kept->Image = nullptr;
        }
        else
            result = Choose_Format(entries[i].Image, m_Targets);
        if (result != nullptr)
        {
            result->Add_Ref();
            if (entries[i].Result != nullptr)
                entries[i].Result->Release();
            entries[i].Result = result;
        }
    }
    return 0;
}

namespace
{
// What a pass knows of one texture's result before converting it.
struct PREDICTION
{
    bool Known = false;  // the size below is the size the conversion gives
    bool Result = false; // the conversion gives an image
    uint64_t Size = 0;
};

// The size a working copy's conversion will have, when the format fixes it.
PREDICTION Predict(const ZPX_IMAGE_HEADER& working, int alpha, int targets, bool mipmap, bool fast, bool limit)
{
    PREDICTION p;
    const int w = working.Width, h = working.Height;
    // A copy with levels of its own keeps their count in the encoders (a short imported chain stays short).
    auto chain = [&](int cw, int ch) {
        return !mipmap ? 1 : working.Levels > 1 ? working.Levels : Full_Chain_Levels(cw, ch);
    };
    auto dxt = [&]() -> PREDICTION
    {
        PREDICTION r;
        if (w < 4 || h < 4)
            return r; // refused by the block compressors: not predicted
        r.Known = r.Result = true;
        r.Size = Chain_Sum(uint64_t(w) * uint64_t(h), chain(w, h), alpha > 1 ? 0 : 1);
        return r;
    };
    switch (targets)
    {
    case 1:
        return dxt();
    case 2:
    {
        const int side = std::min(w, h);
        const size_t size = side > 0 ? VQ_Compress_Size(side, side, mipmap ? 0 : 1) : 0;
        if (size != 0)
            p.Known = p.Result = true, p.Size = size;
        return p;
    }
    case 4:
    {
        if (w <= 32 && h <= 32)
        {
            p.Known = p.Result = true; // 'PS16' is not counted
            return p;
        }
        if (limit && !fast)
            return p; // the 4-bit trial decides
        int32_t cw = w, ch = h;
        Palette_Clamp_Size(kFormatPAL8, &cw, &ch);
        p.Known = p.Result = true;
        p.Size = 1024 + Chain_Sum(uint64_t(cw) * uint64_t(ch), chain(cw, ch), 0);
        return p;
    }
    case 3:
    case 5:
    case 6:
    case 7:
    {
        PREDICTION carrier = dxt();
        if (carrier.Known)
            carrier.Size = 0; // generic images are not counted
        return carrier;
    }
    default:
        p.Known = true;
        return p;
    }
}
} // namespace

int IMAGE_CONVERTER::Fit_Memory_Limit(std::vector<ENTRY>& entries, uint64_t limit)
{
    PROGRESS_LOG* log = Get_Log();
    const size_t n = entries.size();
    std::vector<ZPX_IMAGE*> images;
    for (const ENTRY& entry : entries)
        images.push_back(entry.Image);

    // Per texture: the pass whose result it keeps so far (-1: none), with that result's size, and the real
    // conversions made, by pass.
    std::vector<int> kept_pass(n, -1);
    std::vector<uint64_t> kept_size(n, 0);
    std::vector<std::map<int, ZPX_IMAGE*>> made(n);
    auto release_made = [&]()
    {
        for (auto& per_texture : made)
            for (auto& [pass, image] : per_texture)
                if (image != nullptr)
                    image->Release();
    };

    // The working copy of a texture's image at divisor d (new, held), or null.
    auto working_copy = [&](size_t i, int d) -> ZPX_IMAGE*
    {
        ZPX_IMAGE* image = entries[i].Image;
        const ZPX_IMAGE_HEADER* h = image->Get_Header();
        int alpha = image->Get_Alpha_Type();
        ZPX_IMAGE_HEADER header = {alpha == 0   ? zpx_format::RGB
                                   : alpha == 1 ? zpx_format::RGBP
                                   : alpha == 2 ? zpx_format::RGBA
                                                : h->Format,
                                   Working_Side(h->Width, d), Working_Side(h->Height, d), h->Levels, 0};
        ZPX_IMAGE* copy = image->Convert(&header);
        if (copy != nullptr)
            copy->Add_Ref();
        return copy;
    };
    // Texture i converted at a pass's divisor (new, unheld, or null); chosen tells whether a format was chosen
    // (what the conversion count counts).
    auto make = [&](size_t i, int pass, CONVERSION& conversion, char& chosen) -> ZPX_IMAGE*
    {
        ZPX_IMAGE* copy = working_copy(i, 1 << pass);
        chosen = copy != nullptr && m_Targets >= 1 && m_Targets <= 7;
        ZPX_IMAGE* result = copy != nullptr ? Choose(copy, m_Targets, conversion) : nullptr;
        if (copy != nullptr)
            copy->Release();
        return result;
    };
    // Keeps a conversion as the one of texture i at a pass.
    auto store = [&](size_t i, int pass, ZPX_IMAGE* result, char chosen) -> ZPX_IMAGE*
    {
        m_Conversions += chosen != 0 ? 1 : 0;
        if (result != nullptr)
        {
            result->Add_Ref();
            if (result->Get_Name() == nullptr && entries[i].Image->Get_Name() != nullptr)
                result->Set_Name(entries[i].Image->Get_Name());
        }
        made[i][pass] = result;
        return result;
    };
    auto convert = [&](size_t i, int pass) -> ZPX_IMAGE*
    {
        auto found = made[i].find(pass);
        if (found != made[i].end())
            return found->second;
        m_Image_Mipmap = entries[i].Mipmap;
        CONVERSION conversion = Serial_Conversion();
        char chosen = 0;
        ZPX_IMAGE* result = make(i, pass, conversion, chosen);
        if (conversion.Failure != 0)
            Note_Logged_Failure(conversion.Failure);
        return store(i, pass, result, chosen);
    };

    int last_run = -1;
    int pass = 0;
    uint64_t fitted_total = 0;
    for (; pass < kMax_Passes; ++pass)
    {
        const int d = 1 << pass;
        m_Fit_Passes = pass + 1;
        if (Estimate_Image_Memory(images, m_Targets, d) >= limit)
            continue; // skipped: over the limit
        last_run = pass;
        ++m_Fit_Runs;
        uint64_t total = 0;
        for (size_t i = 0; i < n; ++i)
        {
            if (log != nullptr)
                if (int broken = log->Set_Progress(float(i) / float(n)))
                {
                    release_made();
                    return broken;
                }
            PREDICTION p;
            ZPX_IMAGE* copy = working_copy(i, d);
            if (copy != nullptr)
            {
                p = Predict(*copy->Get_Header(), copy->Get_Alpha_Type(), m_Targets, entries[i].Mipmap, m_Fast != 0,
                            m_Limit_Flag != 0);
                copy->Release();
            }
            // A working copy the core cannot make leaves the texture at its current size.
            if (copy != nullptr && !p.Known)
            {
                ZPX_IMAGE* result = convert(i, pass);
                p.Result = result != nullptr;
                p.Size = Image_Memory_Size(result);
            }
            if (p.Result)
            {
                kept_pass[i] = pass;
                kept_size[i] = p.Size;
                total += p.Size;
            }
            else
                total += kept_pass[i] >= 0 ? kept_size[i] : Image_Memory_Size(entries[i].Image);
        }
        fitted_total = total;
        if (total <= limit)
            break;
    }
    if (pass >= kMax_Passes - 1 && log != nullptr)
        log->Get_Stream() << "Image Converter Error : too low memory limit\r\n" << std::flush;
    // The fit shrinks every image by the pass's divisor; without this line the user would find the scene's
    // textures smaller than their sources with nothing in the log to say the memory limit did it, or by how much.
    else if (pass > 0 && log != nullptr)
        log->Get_Stream() << "Image Converter : the images are reduced to 1/" << (1 << pass)
                          << " of their size to fit the memory limit (" << fitted_total << " of " << limit
                          << " bytes)\r\n"
                          << std::flush;
    (void)last_run;

    // The kept results, each converted once (or taken from the conversion a pass already made). With several
    // threads the ones still to make are made first, and taken below in the textures' order.
    std::vector<size_t> to_make;
    for (size_t i = 0; i < n; ++i)
        if (kept_pass[i] >= 0 && made[i].count(kept_pass[i]) == 0)
            to_make.push_back(i);
    std::vector<int> kept_index(n, -1);
    std::vector<char> chosen(to_make.size(), 0);
    std::unique_ptr<THREADED> threaded; // after what its conversions write, so that it ends before them
    if (Get_Thread_Count() > 1 && to_make.size() > 1 && m_Targets >= 1 && m_Targets <= 7)
    {
        std::vector<bool> mipmaps;
        std::vector<uint64_t> bytes;
        uint64_t pixels = 0;
        for (size_t i : to_make)
        {
            mipmaps.push_back(entries[i].Mipmap);
            const uint64_t source = Pixel_Count(entries[i].Image), working = source >> (2 * kept_pass[i]);
            pixels += working;
            bytes.push_back(Conversion_Bytes(source, working));
        }
        threaded = Start_On_Threads(int(to_make.size()), pixels, std::move(mipmaps), std::move(bytes),
                                    Converter_Thread_Budget(images),
                                    [&make, &to_make, &kept_pass, &chosen](int index, CONVERSION& conversion)
                                    {
                                        const size_t i = to_make[size_t(index)];
                                        return make(i, kept_pass[i], conversion, chosen[size_t(index)]);
                                    });
        if (threaded != nullptr)
            for (size_t k = 0; k < to_make.size(); ++k)
                kept_index[to_make[k]] = int(k);
    }
    for (size_t i = 0; i < n; ++i)
    {
        if (kept_pass[i] < 0)
            continue;
        if (log != nullptr)
            if (int broken = Show_Walk(threaded.get(), int(i), int(n)))
            {
                threaded.reset(); // the conversions under way end; what was not taken is dropped
                release_made();
                return broken;
            }
        ZPX_IMAGE* result = nullptr;
        KEPT* item = nullptr;
        if (kept_index[i] >= 0)
        {
            int broken = 0;
            item = Take_On_Threads(*threaded, kept_index[i], int(i), int(n), broken);
            if (broken != 0)
            {
                threaded.reset();
                release_made();
                return broken;
            }
        }
        if (item != nullptr)
        {
            m_Image_Mipmap = entries[i].Mipmap;
            Write_Kept(*item);
            result = store(i, kept_pass[i], item->Image, chosen[size_t(kept_index[i])]);
            item->Image = nullptr;
        }
        else
            result = convert(i, kept_pass[i]);
        if (result == nullptr)
        {
            Tool_Log("IMAGE_CONVERTER: the conversion of texture %zu at divisor %d gave nothing", i, 1 << kept_pass[i]);
            continue;
        }
        result->Add_Ref();
        if (entries[i].Result != nullptr)
            entries[i].Result->Release();
        entries[i].Result = result;
    }
    threaded.reset();
    release_made();
    return 0;
}

ZPX_SCENE* IMAGE_CONVERTER::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    m_Conversions = 0;
    m_Fit_Passes = 0;
    m_Fit_Runs = 0;
    m_Targets = (m_PC != 0 ? 1 : 0) + (m_DC != 0 ? 2 : 0) + (m_PS2 != 0 ? 4 : 0);
    PROGRESS_LOG* log = Get_Log();
    ZPX_GFX* gfx = scene != nullptr ? scene->Get_Gfx() : nullptr;
    if (gfx == nullptr)
    {
        if (log != nullptr)
            log->Get_Stream() << "Couldn't find any GFX" << std::flush;
        m_Stop_Code = ZPX_ERROR_FAILED;
        return nullptr;
    }
    if (log != nullptr)
    {
        log->Set_Status(nullptr);
        log->Printf("Processing images");
    }

    std::vector<ENTRY> entries;
    auto release_entries = [&entries]()
    {
        for (ENTRY& entry : entries)
        {
            if (entry.Image != nullptr)
                entry.Image->Release();
            if (entry.Result != nullptr)
                entry.Result->Release();
        }
        entries.clear();
    };
    for (int i = 0; i < gfx->Texture_Count(); ++i)
    {
        ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
        if (texture == nullptr)
            continue;
        if (const auto* leave =
                static_cast<const int32_t*>(texture->Get_Field_Value(zpx_tools_field::Texture_Leave_Alone));
            leave != nullptr && *leave != 0)
            continue;
        if (zpx_tools::Find_User_Text_Tag(texture, "NO_MIPMAP", zpx_tools::USER_TAG::Take_Line))
        {
            const int32_t one = 1;
            texture->Set_Field_Value(zpx_tools_field::Texture_No_Mipmap, &one);
        }
        ZPX_IMAGE* image = texture->Get_Image();
        if (image == nullptr)
        {
            if (texture->Load(nullptr) != ZPX_OK)
            {
                const char* name = texture->Get_Name();
                if (log != nullptr)
                    log->Get_Stream() << "Image Converter error : can't load " << (name != nullptr ? name : "")
                                      << "\r\n"
                                      << std::flush;
                release_entries();
                return scene;
            }
            image = texture->Get_Image();
        }
        if (image == nullptr)
            continue;
        image->Add_Ref();
        if (texture->Get_Name() != nullptr)
            image->Set_Name(texture->Get_Name());
        const auto* mip = static_cast<const int32_t*>(texture->Get_Field_Value(zpx_tools_field::Texture_No_Mipmap));
        entries.push_back({texture, image, nullptr, m_Mipmap != 0 && !(mip != nullptr && *mip == 1)});
    }

    int stopped =
        m_Limit_Flag != 0 ? Fit_Memory_Limit(entries, uint64_t(std::max(m_Limit, 0)) * 1024u) : Convert_All(entries);
    if (stopped != 0)
    {
        release_entries();
        return scene;
    }
    for (ENTRY& entry : entries)
        if (entry.Result != nullptr)
        {
            if (entry.Texture->Get_Name() != nullptr)
                entry.Result->Set_Name(entry.Texture->Get_Name());
            entry.Texture->Set_Image(entry.Result);
        }
    release_entries();

    if ((m_Targets & 4) != 0)
    {
        // The PS2 mipmap tuning. The converted scene stands whatever it does: a failure is logged and the
        // scene goes on.
        ZPX_REFERENCE* object = Get_Kernel()->Create_Object(zpx_tools_id::PSMT);
        if (object == nullptr || !object->Is_Kind_Of(zpx_tools_id::SCEP))
        {
            Tool_Log("IMAGE_CONVERTER: the PS2 mipmap tuning ('PSMT') cannot be made; the textures are not tuned");
            if (object != nullptr)
            {
                object->Add_Ref();
                object->Release();
            }
        }
        else
        {
            object->Add_Ref();
            auto* tune = static_cast<SCENE_PROCESSOR*>(object);
            tune->Set_Log(log);
            if (tune->Process(scene) == nullptr)
                Tool_Log("IMAGE_CONVERTER: the PS2 mipmap tuning ('PSMT') failed (code %d); the textures are not tuned",
                         tune->Get_Stop_Code());
            object->Release();
        }
    }
    return scene;
}
