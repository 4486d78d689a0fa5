// Fuzz target: a controller file (".ctl") read by GEControllerInput from memory, then a few frames of
// Handle with every mode opened and closed, and a saved mode stack read back and restored. The input is
// the controller file, optionally followed by a line "##" and the bytes of a saved stack record.
#include "Foundation/GEFile.h"
#include "Foundation/GEParser.h"
#include "Foundation/GESaveLoad.h"
#include "FuzzMemoryFile.h"
#include "Media/GEKeyboardManager.h"
#include "World/GEControllerInput.h"
#include "platform/input.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
void FreeRecords(GEMultiList& records)
{
    while (GEMultiListNode* head = records.GetHead())
    {
        delete static_cast<GESaveRecord*>(head->data);
        records.RemoveStart();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool created = []
    {
        platform::input::SetScriptedOnly(true);
        return GEKeyboardManager::Create() == 0;
    }();
    if (!created || size > (1u << 20))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find("\n##\n");
    const std::string file = text.substr(0, cut);
    GEParser parser;
    if (parser.LoadFromMemory(file.data(), file.size()) != 0)
        return 0;
    GEControllerInput controller(false);
    (void)controller.Load(parser); // a damaged file leaves what was read: the rest must cope with it
    for (int i = 0; i < controller.GetModeCount() && i < 64; ++i)
        (void)controller.OpenMode(controller.GetMode(i).name.c_str());
    for (int frame = 0; frame < 3; ++frame)
        (void)controller.Handle();
    GEMultiList records;
    (void)controller.PushContext(records);
    while (controller.CloseCurrentMode() == 0)
    {
    }
    GERewindList(records);
    (void)controller.RestoreContext(records);
    FreeRecords(records);
    if (cut != std::string::npos)
    {
        FuzzMemoryFile saved(data + cut + 4, size - cut - 4);
        GEFile in;
        if (saved.IsOpen() && in.Open(saved.Path(), 0) == 1 && controller.LoadContext(records, in) == 0)
        {
            GERewindList(records);
            (void)controller.RestoreContext(records);
            (void)controller.Handle();
        }
        FreeRecords(records);
    }
    return 0;
}
