// Fuzz target of the wave-file readers: the bytes are read as a waveform in memory ('WAVE', decoded to
// 16-bit frames) and as a streamed waveform ('WAVS', decoded piece by piece and read back as bytes).
#include "zpx/kernel.h"
#include "zpx/sound.h"
#include "zpx/stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace
{
template <class T> T* Make(ZPX_KERNEL* kernel, ZPX_ID id)
{
    ZPX_REFERENCE* object = kernel->Create_Object(id);
    if (object == nullptr)
        return nullptr;
    object->Add_Ref();
    return static_cast<T*>(object);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ZPX_KERNEL* kernel = []
    {
        ZPX_KERNEL* k = nullptr;
        Zpx_Init_Library(&k);
        k->Add_Ref();
        return k;
    }();
    ZPX_MEMORY_STREAM* stream = Zpx_Create_Memory_Stream(kernel);
    stream->Add_Ref();
    stream->Open(data, static_cast<uint32_t>(size), 0);

    auto* wave = Make<ZPX_WAVE>(kernel, zpx_id::WAVE);
    if (wave->Load_Stream(stream) == 0)
    {
        const int16_t* pcm = wave->Get_Pcm16();
        volatile int sum = 0;
        if (pcm != nullptr)
            for (uint32_t i = 0; i < wave->Get_Frame_Count() * uint32_t(wave->Get_Channels()); ++i)
                sum = sum + pcm[i];
    }
    wave->Release();

    stream->Seek(0, ZPX_SEEK_SET);
    auto* streamed = Make<ZPX_WAVE_STREAM>(kernel, zpx_id::WAVS);
    if (streamed->Open(stream) == 0)
    {
        std::vector<int16_t> frames(2 * 333);
        while (streamed->Read_Pcm16(frames.data(), 333) > 0)
        {
        }
        std::vector<uint8_t> bytes(1000);
        while (streamed->Read(bytes.data(), 1000) > 0)
        {
        }
        streamed->Seek(-1);
    }
    streamed->Release();
    stream->Release();
    return 0;
}
