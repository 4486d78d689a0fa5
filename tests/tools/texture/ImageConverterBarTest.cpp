// The image converter's bar on several threads, as many textures as the threads' window: every texture starts
// converting at once, and the bar counts the images finished while the walk still waits for the first. The
// conversion of the first texture is held until the bar shows every other image done, so the test waits on the
// work's own steps, never on the machine's speed.
#include "ProgressRecorder.h"
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "texture/ImageConverter.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tools_test;

// A held 'RGBA' picture with a colour pattern that block compression has to work on.
ZPX_IMAGE* Bar_Picture(int size, int seed)
{
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, size, size, 1, 0};
    EXPECT_EQ(image->Set_Format(&header), 0);
    EXPECT_EQ(image->Allocate(0), 0);
    int pitch = 0;
    auto* p = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            uint8_t* q = p + y * pitch + x * 4;
            q[0] = uint8_t(x * 255 / (size - 1));
            q[1] = uint8_t(y * 255 / (size - 1));
            q[2] = uint8_t((x ^ y) * 16 + seed * 20);
            q[3] = 255;
        }
    image->Unlock(0);
    return image;
}

// A recorder that holds the conversion of texture "bar0.tga" where it names itself on the second status line
// (on the thread that converts it) until the bar, moved since the threads began converting, reaches Release_At;
// at most a minute: then Held_Too_Long tells the bar stood still while the other images were done.
class BAR_HOLDING_RECORDER : public PROGRESS_RECORDER
{
public:
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char line[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        if (std::this_thread::get_id() != m_Walk)
        {
            std::unique_lock<std::mutex> lock(m_Bar_Mutex);
            m_Converting = true;
            if (Release_At > 0.0f && std::strstr(line, "bar0.tga") != nullptr)
            {
                if (!m_Bar_Moved.wait_for(lock, std::chrono::minutes(1), [this] { return m_Bar >= Release_At; }))
                    Held_Too_Long = true;
                Release_At = 0.0f; // held once
            }
        }
        PROGRESS_RECORDER::Printf("%s", line);
    }
    int Set_Progress(float fraction) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Bar_Mutex);
            if (m_Converting)
                m_Bar = std::max(m_Bar, fraction);
        }
        m_Bar_Moved.notify_all();
        return PROGRESS_RECORDER::Set_Progress(fraction);
    }

    float Release_At = 0.0f; // 0: nothing is held
    bool Held_Too_Long = false;
    bool Converting()
    {
        std::lock_guard<std::mutex> lock(m_Bar_Mutex);
        return m_Converting;
    }

private:
    std::thread::id m_Walk = std::this_thread::get_id();
    std::mutex m_Bar_Mutex;
    std::condition_variable m_Bar_Moved;
    bool m_Converting = false; // a thread named its conversion (the memory fit's sizing pass converts none)
    float m_Bar = 0.0f;        // the highest the bar went since
};

struct BAR_RUN
{
    std::vector<float> Fractions;
    int Back = 0;     // moves of the bar back (the memory fit's conversions start again after its sizing pass)
    int Distinct = 0; // values strictly between 0 and 1
    bool Held_Too_Long = false;
    bool On_Threads = false;    // a conversion named itself from another thread than the walk's
    std::vector<uint8_t> Bytes; // every converted image's first level, in the textures' order
};

BAR_RUN Run_Bar(int textures, int threads, bool fit)
{
    auto* log = new BAR_HOLDING_RECORDER();
    log->Add_Ref();
    // Held until every other image is shown done: the walk waits for the first texture meanwhile. (The memory
    // fit may have made the first texture's conversion in its sizing pass: its run is not held.)
    if (threads > 1 && !fit)
        log->Release_At = float(textures - 1) / float(textures);
    std::vector<ZPX_IMAGE*> images;
    std::vector<ZPX_TEXTURE_UNIT*> units;
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    for (int i = 0; i < textures; ++i)
    {
        images.push_back(Bar_Picture(64, i));
        auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        texture->Set_Name(("bar" + std::to_string(i) + ".tga").c_str());
        texture->Set_Image(images.back());
        units.push_back(texture);
        EXPECT_EQ(scene->Get_Gfx()->Add_Texture(texture), 0);
    }
    auto* converter = Create<IMAGE_CONVERTER>(zpx_tools_id::IMGC);
    converter->Set_Log(log);
    converter->Set_Thread_Count(threads);
    if (fit)
    {
        const int32_t on = 1; // 4096 kB: the first pass fits
        EXPECT_EQ(converter->Set_Field_Value(zpx_tools_field::Converter_Limit_Flag, &on), 0);
    }
    EXPECT_EQ(converter->Process(scene), scene);
    BAR_RUN run;
    run.Fractions = log->Fractions();
    run.Distinct = log->Values_Between();
    for (size_t i = 1; i < run.Fractions.size(); ++i)
        run.Back += run.Fractions[i] < run.Fractions[i - 1] ? 1 : 0;
    run.Held_Too_Long = log->Held_Too_Long;
    run.On_Threads = log->Converting();
    for (ZPX_TEXTURE_UNIT* texture : units)
    {
        ZPX_IMAGE* image = texture->Get_Image();
        int pitch = 0;
        const ZPX_IMAGE_HEADER* header = image->Get_Header();
        const auto* p = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch));
        if (p != nullptr)
            run.Bytes.insert(run.Bytes.end(), p, p + size_t(pitch) * size_t(std::max(header->Height / 4, 1)));
        image->Unlock(0);
        texture->Release();
    }
    for (ZPX_IMAGE* image : images)
        image->Release();
    converter->Release();
    scene->Release();
    log->Release();
    return run;
}
} // namespace

// With as many textures as the window (two a thread) every image starts at once. The bar moves by the images
// finished: converting all, it reaches "all but the first done" while the first is still held; it goes back no
// more often than on one thread and takes at least as many values; the images are the same.
TEST(ImageConverterBarTest, OnThreadsTheBarCountsTheImagesFinishedAheadOfTheWalk)
{
    const int threads = 4, textures = 2 * threads;
    for (const bool fit : {false, true})
    {
        SCOPED_TRACE(fit ? "memory fit" : "convert all");
        const BAR_RUN one = Run_Bar(textures, 1, fit);
        const BAR_RUN many = Run_Bar(textures, threads, fit);
        ASSERT_TRUE(many.On_Threads);
        EXPECT_FALSE(many.Held_Too_Long) << "the bar stood still while the walk waited for the first image";
        EXPECT_LE(many.Back, one.Back) << "the bar went back";
        EXPECT_GE(many.Distinct, one.Distinct);
        EXPECT_GE(one.Distinct, textures - 1);
        EXPECT_FALSE(one.Bytes.empty());
        EXPECT_TRUE(many.Bytes == one.Bytes) << "the images differ with the number of threads";
    }
}
