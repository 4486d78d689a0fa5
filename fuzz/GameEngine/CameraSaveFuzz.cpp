// Fuzz target: a camera's saved contexts (the actor's records, then the camera's 140-byte record and its
// target's name) read from a file and restored onto a camera without scene.
#include "Foundation/GEFile.h"
#include "Foundation/GESaveRecord.h"
#include "FuzzMemoryFile.h"
#include "World/GECamera.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMemoryFile input(data, size);
    if (!input.IsOpen())
        return 0;
    GEFile file;
    if (file.Open(input.Path(), 0) != 1)
        return 0;
    GECamera camera(nullptr, nullptr, false);
    GEMultiList records;
    GESaveRecordCounter = 0;
    if (camera.LoadContext(records, file) == 0)
    {
        GEMultiList view(records);
        if (camera.RestoreContext(view) == 0)
            (void)camera.Handle();
    }
    while (GEMultiListNode* head = records.GetHead())
    {
        delete static_cast<GESaveRecord*>(head->data);
        records.RemoveStart();
    }
    return 0;
}
