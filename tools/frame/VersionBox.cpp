#include "frame/VersionBox.h"

#include "frame/FilePaths.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "frame/VersionBoxDialog.h"
#include "platform/dynlib.h"
#include "platform/paths.h"

#include <cstdio>
#include <new>

namespace
{

// Full path of a module's file. Every engine library exports its entry, whose address names the file;
// a null handle is the running program (what the system answers for a null handle).
std::string Module_File_Path(void* module)
{
    if (module == nullptr)
        return platform::ExecutablePath();
    void* entry = platform::FindLibrarySymbol(module, ZPX_INIT_LIBRARY_NAME);
    if (entry == nullptr)
        return std::string();
    return platform::ModulePathOf(entry);
}
} // namespace

// The record names 'NAME' as its parent; the class is built on the namable object so that what the record
// says about its objects is true (a kind test for 'NAME' or 'DYNA' is followed by use as one).
ZPX_CLASS(VERSION_BOX, zpx_tools_id::VERB, zpx_id::NAME, ZPX_NO_FIELDS);

namespace zpx_tools
{
std::string Format_File_Version(uint32_t most_significant, uint32_t least_significant)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(most_significant >> 16), int(most_significant & 0xffff),
                  int(least_significant >> 16), int(least_significant & 0xffff));
    return text;
}

VERSION_ROW Module_Row(void* module)
{
    VERSION_ROW row;
    std::string path = Module_File_Path(module);
    const char* title = Get_File_Title(path.c_str());
    row.Module = title;
    size_t folder_length = static_cast<size_t>(title - path.c_str());
    row.Path = folder_length > 0 ? path.substr(0, folder_length - 1) : std::string();
    // Shared objects carry no file-version resource. The project's own modules (the running program, and
    // every engine library, found through the entry the project's libraries export) all carry the
    // project's version; a module that is none of those keeps its Version cell empty.
    if (module == nullptr || !path.empty())
        row.Version = Format_File_Version((uint32_t(ZPX_FILE_VERSION_MAJOR) << 16) | uint32_t(ZPX_FILE_VERSION_MINOR),
                                          (uint32_t(ZPX_FILE_VERSION_PATCH) << 16) | uint32_t(ZPX_FILE_VERSION_TWEAK));
    return row;
}
} // namespace zpx_tools

VERSION_BOX::VERSION_BOX() = default;

VERSION_BOX::~VERSION_BOX() = default;

int VERSION_BOX::Add(void* module)
{
    if (m_Modules.Reserve(1) == nullptr)
        return 0;
    std::memmove(m_Modules.Items + 1, m_Modules.Items, sizeof(void*) * static_cast<size_t>(m_Modules.Count));
    m_Modules.Items[0] = module;
    ++m_Modules.Count;
    return 0;
}

int VERSION_BOX::Get_Rows(std::vector<VERSION_ROW>* rows)
{
    if (rows == nullptr)
        return ZPX_ERROR_FAILED;
    rows->clear();
    for (int32_t i = 0; i < m_Modules.Count; ++i)
        rows->push_back(zpx_tools::Module_Row(m_Modules[i]));
    if (ZPX_KERNEL* kernel = zpx_tools::Get_Kernel())
        for (int i = 0; i < kernel->Library_Count(); ++i)
            if (ZPX_LIBRARY_INFO* library = kernel->Get_Library(i))
                rows->push_back(zpx_tools::Module_Row(library->Module));
    return ZPX_OK;
}

int VERSION_BOX::Show(ZPX_WINDOW_HANDLE /*parent*/)
{
    VERSION_BOX_DIALOG dialog(this);
    if (dialog.Run() < 0)
        zpx_tools::Tool_Log("VERSION_BOX::Show: the About dialog could not run");
    return 0;
}
