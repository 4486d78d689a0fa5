// Fuzz target: an actor's saved contexts (entity, animable and actor records with the actor's additional
// infos: orders, state names, path names, node visibilities) read from a file and restored onto an actor.
#include "Foundation/GEFile.h"
#include "Foundation/GESaveRecord.h"
#include "FuzzMemoryFile.h"
#include "World/GEActor.h"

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
    GEActor actor(false);
    GEMultiList records;
    GESaveRecordCounter = 0;
    if (actor.LoadContext(records, file) == 0)
    {
        GEMultiList view(records);
        (void)actor.RestoreContext(view);
    }
    while (GEMultiListNode* head = records.GetHead())
    {
        delete static_cast<GESaveRecord*>(head->data);
        records.RemoveStart();
    }
    return 0;
}
