// PATH_SETTINGS_PAGE: the settings page of the processors that take one file path (Include Scene,
// Run Script, Import VR): a group box around the path's edit box and its "Browse..." button, and for some a
// check box in a second group. The page is modeless: Create shows it with the fields loaded, Take_Values
// moves the boxes back into the fields.
#pragma once

#include "platform/dialog.h"
#include "zpx/records.h"

#include <memory>
#include <string>

class ZPXC_DYNAMIC;

namespace zpx_tools_field
{
/// The file path of INCLUDE_SCENE, RUN_SCRIPT and IMPORT_VR.
constexpr ZPX_ID Frame_File_Path = ZPX_MAKE_ID(ZPX_FIELD_STRING, 'p', 't', 'h');
} // namespace zpx_tools_field

class PATH_SETTINGS_PAGE final : public platform::DialogHandler
{
public:
    /// What "Browse..." does with the chosen file.
    enum class BROWSE
    {
        Path,   // the file's path, relative to the current folder when inside it
        Prefix, // the same, with a face suffix ("_FT.tga" ...) taken off: the prefix of a set of pictures
    };
    struct LAYOUT
    {
        int Template_Id;
        const char* Group; // the path's group box
        int Edit;
        int Browse_Button;
        BROWSE Browse;
        ZPX_ID Path_Field;
        int Check = 0; // 0: no check box
        const char* Check_Text = nullptr;
        ZPX_ID Check_Field = 0;
    };

    /// A page for the processor (not held; it owns the page).
    PATH_SETTINGS_PAGE(ZPXC_DYNAMIC* processor, const LAYOUT& layout);
    /// Creates the page's window with the fields loaded into the boxes; false when it cannot be made.
    bool Create();
    /// Moves the boxes into the fields; false when the exchange failed.
    bool Take_Values();
    /// The page's window (null before Create).
    platform::Dialog* Get_Dialog() const { return m_Dialog.get(); }
    const platform::DialogTemplate& Template() const { return m_Template; }

protected:
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;
    void DoDataExchange(platform::DataExchange& exchange) override;

private:
    ZPXC_DYNAMIC* m_Processor;
    LAYOUT m_Layout;
    platform::DialogTemplate m_Template;
    std::unique_ptr<platform::Dialog> m_Dialog;
};

namespace zpx_tools
{
/// The prefix of a face picture's path: "sky_FT.tga" gives "sky" (any of the six face names, letter case
/// ignored); any other path comes back unchanged.
std::string Face_Picture_Prefix(const std::string& path);
} // namespace zpx_tools
