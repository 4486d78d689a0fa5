// IMAGE_CONVERTER ('IMGC', "Image Converter"): turns every image the scene's renderer knows into the texture
// format of the chosen target machines.
//
// Targets (bit set): 1 PC -> 'DXT1' (opaque or one-bit alpha) or 'DXT5' (smooth alpha); 2 Dreamcast -> 'DCVQ'
// ('DCTW' below 16 x 16); 4 PS2 -> 'PAL8' (or 'PAL4' when the memory limit is on, Fast is off and the 4-bit
// palette is close enough), 'PS16' for images of at most 32 x 32; several bits -> the generic image 'GNRC' /
// 'GNRA': the PC blocks carrying the PS2 palette and the Dreamcast codebook as conversion records.
//
// Fields: 0x01 'ic0' "enable PC output format" (1), 0x01 'ic1' "enable DC output format" (0), 0x01 'ic2'
// "enable PS2 output format" (0), 0x01 'ic3' "Fast flag" (1), 0x01 'ic4' "Generate mipmap" (1), 0x01 'ic5'
// "memory limit flag" (0), '!ic6' "memory limit" (4096 kB).
//
// Textures whose bool field 0x01 'ren' is set are left alone; a texture whose '!mip' field is 1 (set by a
// "NO_MIPMAP" line of its user text, which the converter then empties) gets one level only.
//
// Memory fit: with the limit on, the images are shrunk by d = 1, 2, 4 ... 1024 until their total size fits.
// The size of each result is worked out before converting wherever the format makes it known (DXT, VQ, PAL8
// without the 4-bit trial, 'PS16' and the generic images), so only the pass that is kept converts; a texture
// whose size depends on its conversion (the 4-bit palette trial, or a conversion that may fail) is converted in
// the passes that need its size, and a conversion made once is reused. The results are the ones converting
// every texture in every pass would give.
//
// When the fit shrinks the images, the log says so: "Image Converter : the images are reduced to 1/d of their
// size to fit the memory limit (total of limit bytes)"; when no pass fits, "Image Converter Error : too low
// memory limit".
//
// On the job's threads (convert all, and the memory fit's kept conversions): the images are converted a few
// ahead of the walk over the textures, which takes each result in the textures' order, writes its lines as one
// thread would and moves the bar as each is taken, so the bar follows the conversions; Cancel is read while a
// conversion is awaited, and stops the threads after the conversions under way (their results are dropped).
// The conversions in flight are bounded by their working memory: those beside the one the walk waits for need
// at most a quarter of the textures' images' bytes, so the threads add little to one thread's peak.
//
// After a conversion with the PS2 target the PS2 mipmap tuning processor ('PSMT') runs on the scene; when it
// fails, the diagnostics log says so and the scene goes on.
#pragma once

#include "frame/SceneProcessor.h"
#include "texture/EncoderLog.h"
#include "texture/ImageFormatRequest.h"
#include "zpx/classdecl.h"
#include "zpx/material.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zpx_tools_field
{
constexpr ZPX_ID Converter_PC = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'i', 'c', '0');
constexpr ZPX_ID Converter_DC = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'i', 'c', '1');
constexpr ZPX_ID Converter_PS2 = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'i', 'c', '2');
constexpr ZPX_ID Converter_Fast = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'i', 'c', '3');
constexpr ZPX_ID Converter_Mipmap = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'i', 'c', '4');
constexpr ZPX_ID Converter_Limit_Flag = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'i', 'c', '5');
constexpr ZPX_ID Converter_Limit = ZPX_MAKE_ID(ZPX_FIELD_INT, 'i', 'c', '6');
constexpr ZPX_ID Texture_Leave_Alone = zpx_field::Texture_Rendered; // the core's texture field
constexpr ZPX_ID Texture_No_Mipmap = ZPX_MAKE_ID(ZPX_FIELD_INT, 'm', 'i', 'p');
} // namespace zpx_tools_field

class TEXTURE_PROCESSOR_PAGE;

class IMAGE_CONVERTER : public SCENE_PROCESSOR
{
public:
    IMAGE_CONVERTER();
    ~IMAGE_CONVERTER() override;

    /// The scene, or null when it has no renderer.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// A new unheld image in the requested format, or null (dispatch on the request's format).
    virtual ZPX_IMAGE* Convert_Image(ZPX_IMAGE* image, const zpx_tools::IMAGE_FORMAT_REQUEST* request);
    /// The settings page (dialog 2016): made and shown by Create_Dialog (0, or 1 when it cannot be made), its
    /// values taken by Close_Dialog when save is set (1 when they did not validate) and destroyed.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    int Close_Dialog(int save) override;
    TEXTURE_PROCESSOR_PAGE* Get_Page() const { return m_Page; }

    /// The converted image for the target set (1 PC, 2 DC, 4 PS2, others generic), or null when the image
    /// needs none or its conversion failed. Uses the mipmap flag of the image being converted.
    ZPX_IMAGE* Choose_Format(ZPX_IMAGE* image, int targets);
    void Set_Mipmap_Flag(bool on) { m_Image_Mipmap = on; }

    /// Bytes a converted image takes in the target's memory (0 for formats not counted).
    static uint32_t Image_Memory_Size(ZPX_IMAGE* image);
    /// The quick estimate of a pass: bytes of all images for the target set at divisor d.
    static uint64_t Estimate_Image_Memory(const std::vector<ZPX_IMAGE*>& images, int targets, int divisor);
    /// 95th percentile of the per-pixel difference of two 'RGBA' images of one size.
    static float Image_Difference_95(ZPX_IMAGE* a, ZPX_IMAGE* b);

    /// Conversions made by the last run (every Convert_Image of the choice counts once), and the passes the
    /// memory fit ran (0 without the limit).
    int Get_Conversion_Count() const { return m_Conversions; }
    int Get_Fit_Passes() const { return m_Fit_Passes; }
    /// Passes of the memory fit that were not skipped by the estimate: converting every texture in each of
    /// them is what working the sizes out first saves.
    int Get_Fit_Runs() const { return m_Fit_Runs; }

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[7];

protected:
    /// What one image's conversion has of its own: its mipmap choice and where it reports. A conversion on
    /// the job's thread writes to the progress log; one on another thread keeps its lines and diagnostics,
    /// which the job's thread writes afterwards in the textures' order.
    struct CONVERSION
    {
        bool Mipmap = true;
        zpx_tools::ENCODER_LOG Log{};                    // for the encoders
        std::string* Lines = nullptr;                    // when set: the log's text goes here
        std::vector<std::string>* Diagnostics = nullptr; // when set: the tool log's lines go here
        PROGRESS_LOG* Progress = nullptr;                // the job's log (with Lines: only its cancel flag is read)
        int Failure = 0; // an encoder failed on the image (its line says why): the job's problem code
    };
    /// Keeps the first failure of an encoder (code other than done or cancelled) in the conversion.
    static void Note_Encoder_Failure(CONVERSION& conversion, int code);
    /// The conversion as the job's thread runs it, with the mipmap flag set last.
    CONVERSION Serial_Conversion();
    /// Choose_Format with a conversion of its own, using only the fields (safe on several threads at once
    /// for different images; the conversion count is not changed).
    ZPX_IMAGE* Choose(ZPX_IMAGE* image, int targets, CONVERSION& conversion) const;
    ZPX_IMAGE* Encode(ZPX_IMAGE* image, const zpx_tools::IMAGE_FORMAT_REQUEST& request, CONVERSION& conversion) const;
    ZPX_IMAGE* Choose_PC_Format(ZPX_IMAGE* image, int targets, CONVERSION& conversion) const;
    ZPX_IMAGE* Choose_DC_Format(ZPX_IMAGE* image, int targets, CONVERSION& conversion) const;
    ZPX_IMAGE* Choose_PS2_Format(ZPX_IMAGE* image, int targets, CONVERSION& conversion) const;
    ZPX_IMAGE* Choose_Generic_Format(ZPX_IMAGE* image, int targets, CONVERSION& conversion) const;
    void Report_Quality_Issue(ZPX_IMAGE* image, CONVERSION& conversion) const;
    static int Levels_Request(const CONVERSION& conversion) { return conversion.Mipmap ? 0 : 1; }

    struct ENTRY;
    /// One conversion made on a thread: its result (unheld, or null), its log text and its diagnostics.
    struct KEPT
    {
        ZPX_IMAGE* Image = nullptr;
        std::string Lines;
        std::vector<std::string> Diagnostics;
        int Failure = 0; // the conversion's failure, noted when its lines are written
    };
    /// Conversions on the job's threads, a few ahead of the walk that takes them in the textures' order.
    struct THREADED;
    /// Starts converting make(i) for i in 0 .. count - 1 on the job's threads, each with its own conversion
    /// (mipmaps[i]); null when the pixels to convert are too few to be worth more than one thread. Conversion i
    /// needs bytes[i] of working memory; those in flight beside the one the walk waits for stay within budget.
    std::unique_ptr<THREADED> Start_On_Threads(int count, uint64_t pixels, std::vector<bool> mipmaps,
                                               std::vector<uint64_t> bytes, uint64_t budget,
                                               std::function<ZPX_IMAGE*(int index, CONVERSION& conversion)> make) const;
    /// The working memory of one conversion, in bytes, of a source of source_pixels converted at
    /// pixels (the memory fit's working copy, or the source itself).
    uint64_t Conversion_Bytes(uint64_t source_pixels, uint64_t pixels) const;
    /// Waits for conversion index (and those before it), reading Cancel meanwhile: its result, or null when
    /// the job's thread converts it itself (its thread failed). broken is set when the user cancelled. The walk
    /// stands at texture position of total: while it waits, the bar moves by the images finished ahead of it.
    KEPT* Take_On_Threads(THREADED& threaded, int index, int position, int total, int& broken);
    /// Sets the bar for the walk at texture position of total (with threads: no lower than it already went,
    /// one image at a time up to the images finished ahead). The log's answer (cancel), 0 without a log.
    int Show_Walk(THREADED* threaded, int position, int total);
    /// Writes what a conversion on a thread logged, as the job's thread would have written it.
    void Write_Kept(KEPT& kept);
    int Convert_All(std::vector<ENTRY>& entries);
    int Fit_Memory_Limit(std::vector<ENTRY>& entries, uint64_t limit);

    int32_t m_PC = 1;
    int32_t m_DC = 0;
    int32_t m_PS2 = 0;
    int32_t m_Fast = 1;
    int32_t m_Mipmap = 1;
    int32_t m_Limit_Flag = 0;
    int32_t m_Limit = 4096;

    int m_Targets = 0;
    bool m_Image_Mipmap = true;
    int m_Conversions = 0;
    int m_Fit_Passes = 0;
    int m_Fit_Runs = 0;
    TEXTURE_PROCESSOR_PAGE* m_Page = nullptr;
};
