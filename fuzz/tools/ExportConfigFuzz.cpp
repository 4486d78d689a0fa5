// Any bytes as an export configuration file (configurations, or the older single-configuration form):
// the load either succeeds, and then what was read saves and reads back, or it is refused and the list in
// memory is the one it had before.
#include "frame/ExportConfig.h"
#include "frame/ToolIds.h"
#include "library/ToolLibrary.h"
#include "zpx/kernel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace
{
ZPX_KERNEL* Kernel()
{
    static ZPX_KERNEL* kernel = []
    {
        ZPX_KERNEL* made = nullptr;
        if (Zpx_Init_Library(&made) == nullptr || made == nullptr)
            std::abort();
        made->Add_Ref();
        if (zpx_tools::Init_Library(&made) == nullptr)
            std::abort();
        return made;
    }();
    return kernel;
}

// A file of its own for this process, rewritten for every input.
const std::string& Scratch(const char* suffix)
{
    static std::string paths[2];
    std::string& path = paths[suffix[0] == 'i' ? 0 : 1];
    if (path.empty())
    {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/zpx_cfg_fuzz_XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        close(fd);
        path = pattern;
        std::atexit(
            []
            {
                std::remove(paths[0].c_str());
                std::remove(paths[1].c_str());
            });
    }
    return path;
}

EXPORT_MULTI_CONFIG* New_Configs()
{
    ZPX_REFERENCE* made = Kernel()->Create_Object(zpx_tools_id::EMCF);
    if (made == nullptr || !made->Is_Kind_Of(zpx_tools_id::EMCF))
        std::abort();
    made->Add_Ref();
    return static_cast<EXPORT_MULTI_CONFIG*>(made);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& input = Scratch("in");
    FILE* file = std::fopen(input.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();

    EXPORT_MULTI_CONFIG* configs = New_Configs();
    if (configs->Add_Copy("Keep", nullptr) != 0)
        std::abort();
    int result = configs->Load(input.c_str());
    if (result != 0)
    {
        // Refused: the list is untouched and the file is not written over.
        if (configs->Count() != 1 || std::strcmp(configs->Get(0)->Get_Name(), "Keep") != 0 ||
            configs->Save(nullptr) == 0)
            std::abort();
    }
    else
    {
        EXPORT_CONFIG* active = configs->Get_Active();
        if (active == nullptr || active != configs->Get(configs->Get_Active_Index()))
            std::abort();
        char path[260];
        (void)configs->Get_Output_Path(path, sizeof path);
        const std::string& output = Scratch("out");
        if (configs->Save(output.c_str()) != 0)
            std::abort();
        EXPORT_MULTI_CONFIG* again = New_Configs();
        if (again->Load(output.c_str()) != 0 || again->Count() != configs->Count())
            std::abort();
        again->Release();
    }
    configs->Release();
    return 0;
}
