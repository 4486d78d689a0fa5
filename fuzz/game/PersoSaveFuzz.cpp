// Fuzz target: a character's save record read from a save file (the engine character's records, then the
// 536-byte block, ten names and four name lists) and applied to a character.
#include "Foundation/GEFile.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GESaveRecord.h"
#include "app/KGameWiring.h"
#include "characters/KPerso.h"
#include "level/KObject.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The start of the game program, at the first input: the engine wired, then the application made.
    static const bool started = (KStartGameLayer(), true);
    (void)started;
    if (size > (1u << 16))
        return 0;
    static const std::string path =
        []
    {
        std::error_code error; // no usable temporary folder: the working folder
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        return (error ? std::filesystem::path(".") : folder) /
               ("zpx_fuzz_persosave_" + std::to_string(getpid()) + ".sav");
    }()
            .string();
    if (FILE* out = std::fopen(path.c_str(), "wb"))
    {
        if (size > 0)
            (void)std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    else
        return 0;
    {
        KObject stone(true);
        stone.SetName("Stone");
        KPerso perso(true);
        perso.SetName("Guard");
        GEMultiList records;
        GEFile file;
        if (file.Open(path.c_str(), 0) == 1 && perso.LoadContext(records, file) == 0)
        {
            GERewindList(records);
            (void)perso.RestoreContext(records);
        }
        while (GEMultiListNode* head = records.GetHead())
        {
            delete static_cast<GESaveRecord*>(head->data);
            records.RemoveStart();
        }
    }
    std::remove(path.c_str());
    return 0;
}
