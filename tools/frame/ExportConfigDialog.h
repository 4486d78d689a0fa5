// The editor of export configurations: the modal "Export Multi Config" dialog (2027) that
// EXPORT_MULTI_CONFIG::Edit opens, the "Add Export Configuration" dialog (118) and the sheet of three pages
// (General 2024, Post-Processing 2025, Viewer 2026) that edit the active configuration's settings in place.
//
// The sheet shows one page at a time as a child window of the dialog; it is made again whenever the active
// configuration changes (the page that was showing is saved into the configuration it was editing first,
// and the page index is kept). OK saves the showing page and writes the file; Cancel writes nothing and
// drops what was typed into the showing General or Viewer page (configurations added, removed or left, and
// the job's page, which always closes keeping its edits, stay as they are in memory). The dialog's menu bar (menu 119:
// "Save Project" to the local, folder, global or another file, help and about) sends its command ids.
#pragma once

#include "platform/dialog.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class EXPORT_CONFIG;
class EXPORT_MULTI_CONFIG;
struct EXPORT_SETTINGS;

/// One page of the sheet: its template and its data exchange with the settings block.
class CONFIG_PAGE : public platform::DialogHandler
{
public:
    virtual const platform::DialogTemplate& Template() const = 0;
    void Set_Config(EXPORT_SETTINGS* settings) { m_Settings = settings; }
    /// Called after the page's window was made, and before it is destroyed.
    virtual void Opened(platform::Dialog& /*dialog*/) {}
    virtual void Closing(platform::Dialog& /*dialog*/, bool /*save*/) {}

protected:
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;
    EXPORT_SETTINGS* m_Settings = nullptr;
};

class GENERAL_PAGE final : public CONFIG_PAGE
{
public:
    static constexpr int kScene = 1502, kKeys = 1503, kControls = 1504;
    static constexpr int kNodes = 1008, kControllers = 1018, kGeometry = 1009, kCameras = 1010, kLights = 1019;
    static constexpr int kMaterials = 1013, kTextures = 1014, kBitmaps = 1015, kLightsets = 1021, kMorph = 1016;
    static constexpr int kSkin = 1017, kPivots = 1022, kVisible = 2014, kSelected = 2015, kSounds = 1023;
    static constexpr int kSample_Prs = 2017, kOutput_Folder = 1143;
    const platform::DialogTemplate& Template() const override;

protected:
    void DoDataExchange(platform::DataExchange& exchange) override;
};

class POST_PROCESS_PAGE final : public CONFIG_PAGE
{
public:
    const platform::DialogTemplate& Template() const override;
    void Opened(platform::Dialog& dialog) override;
    void Closing(platform::Dialog& dialog, bool save) override;
};

class VIEWER_PAGE final : public CONFIG_PAGE
{
public:
    static constexpr int kApplication = 2015, kConfig = 2016;
    const platform::DialogTemplate& Template() const override;

protected:
    void DoDataExchange(platform::DataExchange& exchange) override;
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;
};

/// CConfigSheets: the three pages over one settings block, one page window at a time.
class CONFIG_SHEET
{
public:
    static constexpr int kPage_Count = 3;
    /// Where a page lies in the dialog, in pixels: the sheet at y 40, its tabs above the page.
    static constexpr int kSheet_Page_Top = 64;
    CONFIG_SHEET();
    ~CONFIG_SHEET();
    void Set_Config(EXPORT_SETTINGS* settings);
    /// Makes the window of page index, loaded from the settings. False when it cannot be made.
    bool Create(int index);
    /// Destroys the window, saving the page into the settings first when save is set. False when the
    /// page's values did not validate (the window is destroyed all the same).
    bool Destroy(bool save);
    /// Saves (true) or loads (false) the showing page. False when there is no page or a value failed.
    bool Update_Data(bool save);
    /// Brings page index to the front (the page left is saved first).
    bool Set_Active_Page(int index);
    int Get_Active_Index() const { return m_Active; }
    /// The showing page's window (null when the sheet has none).
    platform::Dialog* Page() const { return m_Window.get(); }

private:
    std::array<std::unique_ptr<CONFIG_PAGE>, kPage_Count> m_Pages;
    std::unique_ptr<platform::Dialog> m_Window;
    int m_Active = 0;
};

/// One path item of the dialog's "Save Project" menu.
struct CONFIG_MENU_ITEM
{
    std::string Text;
    bool Checked = false;
    bool Enabled = false;
};

class EXPORT_MULTI_CONFIG_DIALOG final : public platform::DialogHandler
{
public:
    static constexpr int kTemplate_Id = 2027;
    static constexpr int kCombo = 1138, kAdd = 1109, kRemove = 1139, kOk = 1140, kCancel = 1141;
    static constexpr int kSave_Local = 40005, kSave_Folder = 40008, kSave_Global = 40009, kSave_Other = 57604;
    static constexpr int kHelp_Contents = 57670, kHelp_About = 57664;
    // The sheet's tabs (the property sheet's own tab control): a click brings its page to the front.
    static constexpr int kTab_General = 1160, kTab_Post_Process = 1161, kTab_Viewer = 1162;

    explicit EXPORT_MULTI_CONFIG_DIALOG(EXPORT_MULTI_CONFIG* owner);
    /// Runs the dialog modally (the next queued dialog script plays the user): IDOK, IDCANCEL or -1.
    intptr_t Run();
    CONFIG_SHEET& Sheet() { return m_Sheet; }
    /// The menu's path item of a command id (kSave_Local, kSave_Folder, kSave_Global); null for another.
    const CONFIG_MENU_ITEM* Menu_Item(int command) const;
    /// Saving to a file: 0, 7 for no path, or the kernel's code (after the "Couldn't save" box).
    int Save_To(platform::Dialog& dialog, const std::string& path, int command);
    /// The help file "&Contents" names: "Zephrane3D.chm" in the "doc" folder beside the core's "bin" folder
    /// (no folder when the core's path has no "bin" folder or the core is not found).
    static std::string Help_File();
    static const platform::DialogTemplate& Template();

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;

private:
    void Show_Active(platform::Dialog& dialog);
    void Add(platform::Dialog& dialog);
    void Remove(platform::Dialog& dialog);
    /// The path item's text, check mark (the file exists) and enabled state, in the record and the menu.
    void Rewrite_Item(platform::Dialog& dialog, int command, const std::string& path);
    void Rewrite_Items(platform::Dialog& dialog);

    EXPORT_MULTI_CONFIG* m_Owner;
    CONFIG_SHEET m_Sheet;
    CONFIG_MENU_ITEM m_Items[3];
};

/// CAddConfigDialog: "Add Export Configuration": a new name and the configuration to copy from.
class ADD_CONFIG_DIALOG final : public platform::DialogHandler
{
public:
    static constexpr int kTemplate_Id = 118;
    static constexpr int kName = 1103, kSource = 1142;

    ADD_CONFIG_DIALOG(std::vector<EXPORT_CONFIG*> sources, int selected, std::string name);
    intptr_t Run();
    int Selected() const { return m_Selected; }
    const std::string& Name() const { return m_Name; }
    static const platform::DialogTemplate& Template();

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;
    void DoDataExchange(platform::DataExchange& exchange) override;

private:
    std::vector<EXPORT_CONFIG*> m_Sources; // not held
    int m_Selected;
    std::string m_Name;
};
