// Fuzz target: a big file's index, then reads of the entries of the paths "a" to "f" (what the corpus
// stores) through the engine core's streams, interleaved.
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "FuzzMemoryFile.h"
#include "zpx/storage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = ZpxLoadCore() == 0;
    if (!loaded)
        return 0;
    FuzzMemoryFile file(data, size);
    if (!file.IsOpen() || gBigFileManager.OpenBigFile(file.Path(), false) != 0 || !gBigFileManager.IsBigFileOpen())
    {
        gBigFileManager.CloseBigFile();
        return 0;
    }
    static const char* const kPaths[] = {"a", "b", "c", "d", "e", "f"};
    ZPX_STREAM* streams[6] = {};
    for (int i = 0; i < 6; ++i)
        streams[i] = gBigFileManager.Open(kPaths[i]);
    unsigned char buffer[97];
    for (int round = 0; round < 4; ++round)
        for (ZPX_STREAM* stream : streams)
            if (stream != nullptr)
            {
                (void)stream->Read(buffer, sizeof(buffer));
                if (round == 2)
                    (void)stream->Seek(-5, ZPX_SEEK_CUR);
            }
    for (ZPX_STREAM* stream : streams)
        gBigFileManager.Close(stream);
    gBigFileManager.CloseBigFile();
    return 0;
}
