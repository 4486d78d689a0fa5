// VERSION_BOX ('VERB'): the tool library's About box, a list of program modules with their file versions
// and folders.
//
// A caller makes it through the kernel, may add modules of its own (the log window adds the running
// program), and shows it: the dialog "About Zephrane 3D" lists those modules, the last added first, then
// every engine library the kernel has loaded. Modules are library handles as the platform layer opens
// them (the handles in the kernel's library records); null stands for the running program. The box does
// not own them.
#pragma once

#include "frame/WindowHandle.h"
#include "frame/ZpxArray.h"
#include "zpx/classdecl.h"
#include "zpx/reference.h"

#include <string>
#include <vector>

/// One row of the About box's list.
struct VERSION_ROW
{
    std::string Module;  // file name
    std::string Version; // "%d.%d.%d.%d", empty when the file carries no version information
    std::string Path;    // folder, without the separator
};

class VERSION_BOX : public ZPXC_NAMABLE
{
public:
    VERSION_BOX();
    ~VERSION_BOX() override;

    /// Puts the module in front of the list. 0, also when the list cannot grow (nothing is added then).
    [[nodiscard]] virtual int Add(void* module);
    /// Runs the About dialog modally with the parent window. 0.
    [[nodiscard]] virtual int Show(ZPX_WINDOW_HANDLE parent);
    /// The rows the dialog lists: the box's modules in list order, then the kernel's engine libraries.
    [[nodiscard]] virtual int Get_Rows(std::vector<VERSION_ROW>* rows);

    ZPX_CLASS_RECORD;

protected:
    ZPX_ARRAY<void*> m_Modules;
};

namespace zpx_tools
{
/// "%d.%d.%d.%d" from the fixed file version's two words (high and low 16 bits of each, most
/// significant word first): 0x00010008, 0x03F70051 gives "1.8.1015.81".
std::string Format_File_Version(uint32_t most_significant, uint32_t least_significant);
/// The row of a module: its file's full path split into title and folder, and its version.
VERSION_ROW Module_Row(void* module);
} // namespace zpx_tools
