/*
 * Runs the modal dialog in which the user picks, adds, removes, edits and saves export
 * configurations. EXPORT_MULTI_CONFIG::Edit starts it; its combo box follows the owner's list
 * index for index, and a CONFIG_SHEET shows one of three pages for the active configuration. The
 * pages write straight into that configuration's EXPORT_SETTINGS, so memory changes before a file
 * does. A page must therefore be saved or dropped before the sheet is pointed at another
 * configuration or the edited one is removed. OK ends the dialog only after the chosen file has
 * been written.
 */
#include "frame/ExportConfigDialog.h"

#include "frame/ExportConfig.h"
#include "frame/FileNameDialog.h"
#include "frame/FilePaths.h"
#include "frame/HeapStringExchange.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "frame/VersionBox.h"
#include "platform/dynlib.h"

#include <utility>

namespace
{
// The icon flags are ORed with the button flags of platform::MessageBox.
constexpr unsigned kMb_Icon_Question = 0x20;
constexpr unsigned kMb_Icon_Exclamation = 0x30;
using platform::ControlKind;

// A check box of the General page's grid of object types: three columns, a row every 15 units.
platform::ControlTemplate Export_Type_Check(int id, const char* text, int column, int row)
{
    // Column 1, row 2 ("Bitmaps") gives x = 12 + 88 = 100 and y = 30 + 30 = 60. Row 4 is the last
    // that fits: it ends at y 100, and the group box around the grid ends at 18 + 84 = 102.
    return {id, ControlKind::CheckBox, text, true, true, false, false, 12 + 88 * column, 30 + 15 * row, 80, 10};
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// The pages

bool CONFIG_PAGE::OnCommand(platform::Dialog& /*dialog*/, int /*id*/, int /*code*/)
{
    return false; // a page has no OK or Cancel of its own
}

const platform::DialogTemplate& GENERAL_PAGE::Template() const
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const platform::DialogTemplate dialog_template = {
        "General",
        280,
        200,
        "MS Sans Serif",
        8,
        {
            {kScene, ControlKind::RadioButton, "Scene", true, true, true, false, 7, 4, 60, 10},
            {kKeys, ControlKind::RadioButton, "Keys", true, true, false, false, 77, 4, 60, 10},
            {kControls, ControlKind::RadioButton, "Controls", true, true, false, false, 147, 4, 60, 10},
            {1100, ControlKind::GroupBox, "Export object types", true, true, true, false, 4, 18, 272, 84},
            Export_Type_Check(kNodes, "Nodes", 0, 0),
            Export_Type_Check(kControllers, "Controllers", 1, 0),
            Export_Type_Check(kGeometry, "Geometry", 2, 0),
            Export_Type_Check(kCameras, "Cameras", 0, 1),
            Export_Type_Check(kLights, "Lights", 1, 1),
            Export_Type_Check(kMaterials, "Materials", 2, 1),
            Export_Type_Check(kTextures, "Textures", 0, 2),
            Export_Type_Check(kBitmaps, "Bitmaps", 1, 2),
            Export_Type_Check(kLightsets, "Lightsets", 2, 2),
            Export_Type_Check(kMorph, "Morph", 0, 3),
            Export_Type_Check(kSkin, "Skin", 1, 3),
            Export_Type_Check(kPivots, "Pivots", 2, 3),
            Export_Type_Check(kSounds, "Sounds", 0, 4),
            {1101, ControlKind::GroupBox, "Export Only", true, true, false, false, 4, 106, 272, 30},
            {kVisible, ControlKind::CheckBox, "visible", true, true, false, false, 12, 118, 80, 10},
            {kSelected, ControlKind::CheckBox, "selected", true, true, false, false, 100, 118, 80, 10},
            {kSample_Prs, ControlKind::CheckBox, "Always sample PRS", true, true, false, false, 4, 142, 150, 10},
            {1102, ControlKind::Static, "Output Folder :", true, true, false, false, 4, 160, 72, 10},
            {kOutput_Folder, ControlKind::Edit, "", true, true, false, false, 78, 158, 198, 12},
        },
    };
    return dialog_template;
}

// Runs in both directions: the same calls fill the controls from the settings or, when IsSaving,
// write the controls back. Without settings it does nothing.
void GENERAL_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    if (m_Settings == nullptr)
        return;
    EXPORT_SETTINGS& s = *m_Settings;
    // A stored Type outside 0 to 2 goes to the radio group as -1 instead of as a wrong button.
    // When saving, a result still negative is not written back, so a stored 7 stays 7 until the
    // user picks a button.
    int type = s.Type >= 0 && s.Type <= 2 ? s.Type : -1;
    if (!exchange.Radio(kScene, type))
        return;
    if (exchange.IsSaving() && type >= 0)
        s.Type = type;
    // Pairs each check box with the field it edits. Name has no box, so this page leaves it as it
    // was loaded.
    const std::pair<int, int32_t*> boxes[] = {
        {kNodes, &s.Node},          {kControllers, &s.Control},   {kGeometry, &s.Geometry}, {kCameras, &s.Camera},
        {kLights, &s.Light},        {kMaterials, &s.Material},    {kTextures, &s.Texture},  {kBitmaps, &s.Image},
        {kLightsets, &s.Lightset},  {kMorph, &s.Morph},           {kSkin, &s.Skin},         {kPivots, &s.Pivot},
        {kVisible, &s.OnlyVisible}, {kSelected, &s.OnlySelected}, {kSounds, &s.Sound},      {kSample_Prs, &s.SamplePRS},
    };
    for (const auto& [control, member] : boxes)
    {
        bool checked = *member != 0;
        // A failed exchange stops here. When saving, Type and the boxes already handled have been
        // written by then, while the remaining boxes and the output folder keep their old values.
        if (!exchange.Check(control, checked))
            return;
        if (exchange.IsSaving())
            *member = checked ? 1 : 0;
    }
    // The field is passed by address because the string is a malloc'd pointer that an edit may
    // have to replace.
    DDX_Heap_String(exchange, kOutput_Folder, &s.OutputFolder);
}

const platform::DialogTemplate& POST_PROCESS_PAGE::Template() const
{
    // The template has no controls of its own; what the user sees here is the job's page, created
    // in Opened.
    static const platform::DialogTemplate dialog_template = {"Post-Processing", 280, 200, "MS Sans Serif", 8, {}};
    return dialog_template;
}

// The job makes its own page with this window as parent. A failure is only logged, so the sheet
// still opens, with an empty page. Job is tested because it can be null after memory ran out.
void POST_PROCESS_PAGE::Opened(platform::Dialog& dialog)
{
    if (m_Settings != nullptr && m_Settings->Job != nullptr && m_Settings->Job->Create_Dialog(&dialog) != 0)
        zpx_tools::Tool_Log("CPostProcessPage: the job's page could not be created");
}

// CONFIG_SHEET::Destroy calls this while the window still exists, so the job can still read its
// controls.
void POST_PROCESS_PAGE::Closing(platform::Dialog& /*dialog*/, bool /*save*/)
{
    // The job's page always closes keeping its edits, whether the sheet saves its own page or not (after
    // Cancel too: the configurations in memory keep what was done to them; only the file is not written).
    if (m_Settings != nullptr && m_Settings->Job != nullptr && m_Settings->Job->Close_Dialog(1) != 0)
        zpx_tools::Tool_Log("CPostProcessPage: not every value of the job's page was taken");
}

const platform::DialogTemplate& VIEWER_PAGE::Template() const
{
    static const platform::DialogTemplate dialog_template = {
        "Viewer",
        280,
        200,
        "MS Sans Serif",
        8,
        {
            {1104, ControlKind::Static, "Application :", true, true, false, false, 7, 9, 50, 10},
            {kApplication, ControlKind::Edit, "", true, true, false, false, 60, 7, 150, 12},
            {kConfig, ControlKind::PushButton, "Config...", true, true, false, false, 215, 6, 55, 14},
        },
    };
    return dialog_template;
}

void VIEWER_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    if (m_Settings != nullptr)
        DDX_Heap_String(exchange, kApplication, &m_Settings->ViewerExe);
}

bool VIEWER_PAGE::OnCommand(platform::Dialog& dialog, int id, int /*code*/)
{
    if (id != kConfig || m_Settings == nullptr)
        return false;
    // Takes just the program name from the page into the settings first, since Run_Viewer starts
    // the ViewerExe stored in the configuration. Without this step the button would start the
    // previously stored program, not the one just typed.
    platform::DataExchange exchange(dialog, true);
    DDX_Heap_String(exchange, kApplication, &m_Settings->ViewerExe);
    if (m_Settings->Owner != nullptr)
        (void)m_Settings->Owner->Run_Viewer("-config", nullptr); // tells the user itself when the viewer cannot start
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The sheet

CONFIG_SHEET::CONFIG_SHEET()
{
    // The order must match the tab buttons: OnCommand turns a tab's id into an index into this
    // array by subtracting kTab_General, so "Viewer" has to be page 2.
    m_Pages[0] = std::make_unique<GENERAL_PAGE>();
    m_Pages[1] = std::make_unique<POST_PROCESS_PAGE>();
    m_Pages[2] = std::make_unique<VIEWER_PAGE>();
}

// Closes an open page without taking its fields. Closing still reaches the job through the
// settings pointer, so the configuration being edited must outlive the sheet or the page must be
// closed earlier.
CONFIG_SHEET::~CONFIG_SHEET()
{
    (void)Destroy(false);
}

// Points every page at another settings block, which the sheet does not own. Close the page in
// front first: saved after this call, it would write the old configuration's values into the new
// one.
void CONFIG_SHEET::Set_Config(EXPORT_SETTINGS* settings)
{
    for (auto& page : m_Pages)
        page->Set_Config(settings);
}

// Opens the page at index in place of the one showing, which is saved on the way out. Unlike
// Set_Active_Page, it turns an index out of range into 0, and it does not stop when the old page
// fails to validate.
bool CONFIG_SHEET::Create(int index)
{
    if (index < 0 || index >= kPage_Count)
        index = 0;
    (void)Destroy(true);
    // Set only after Destroy, which uses m_Active to find the page it has to save and close.
    m_Active = index;
    CONFIG_PAGE* page = m_Pages[size_t(index)].get();
    m_Window = platform::Dialog::Create(page->Template(), platform::DialogHandler::Procedure,
                                        reinterpret_cast<intptr_t>(page));
    // The old page is already gone here, so after a failure the sheet has no window and
    // Update_Data returns false until a later Create succeeds.
    if (m_Window == nullptr)
        return false;
    // The sheet lies at x 0, y 40 in the dialog, its page below its tabs.
    const platform::Dialog::Placement placed = m_Window->GetPlacement();
    // Only the position changes; the page keeps the size its template gave it.
    m_Window->MoveWindow(0, kSheet_Page_Top, placed.width, placed.height);
    // What the page makes (the job's page) lies inside it.
    platform::DialogOwnerScope inside(*m_Window);
    page->Opened(*m_Window);
    return true;
}

// Closes the page in front and returns false when its values did not validate. The window is
// closed in that case too, so a caller that wants to keep the user on the page must call
// Update_Data first. With no page open there is nothing to lose and the result is true.
bool CONFIG_SHEET::Destroy(bool save)
{
    if (m_Window == nullptr)
        return true;
    CONFIG_PAGE* page = m_Pages[size_t(m_Active)].get();
    bool ok = !save || page->UpdateData(*m_Window, true);
    // The order matters: the page's fields are read first, then Closing lets the job finish its
    // page, and only then does the window go away.
    page->Closing(*m_Window, save);
    m_Window.reset();
    return ok;
}

// False also when no page is open, the opposite of Destroy. Callers that treat false as a bad
// value test Page() first.
bool CONFIG_SHEET::Update_Data(bool save)
{
    return m_Window != nullptr && m_Pages[size_t(m_Active)]->UpdateData(*m_Window, save);
}

bool CONFIG_SHEET::Set_Active_Page(int index)
{
    if (index < 0 || index >= kPage_Count)
        return false;
    if (m_Window != nullptr && !Update_Data(true))
        // a value that does not validate keeps its page in front: moving on would throw away what the user
        // typed there without a word, and OK would save the page without it
        return false;
    // Create closes the old page with saving on, so the values just validated are taken a second
    // time, into the same settings.
    return Create(index);
}

// ---------------------------------------------------------------------------------------------------------
// The "Add Export Configuration" dialog

ADD_CONFIG_DIALOG::ADD_CONFIG_DIALOG(std::vector<EXPORT_CONFIG*> sources, int selected, std::string name)
    : m_Sources(std::move(sources)), m_Selected(selected), m_Name(std::move(name))
{
}

const platform::DialogTemplate& ADD_CONFIG_DIALOG::Template()
{
    static const platform::DialogTemplate dialog_template = {
        "Add Export Configuration",
        200,
        80,
        "MS Sans Serif",
        8,
        {
            {1105, ControlKind::Static, "New configuration name :"},
            {kName, ControlKind::Edit, ""},
            {1106, ControlKind::Static, "Copy settings from :"},
            {kSource, ControlKind::ComboBox, ""},
            {platform::kIdOk, ControlKind::DefPushButton, "OK"},
            {platform::kIdCancel, ControlKind::PushButton, "Cancel"},
        },
    };
    return dialog_template;
}

intptr_t ADD_CONFIG_DIALOG::Run()
{
    return platform::DialogBox(Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
}

bool ADD_CONFIG_DIALOG::OnInitDialog(platform::Dialog& dialog)
{
    // Fills the list before the base class initialises the dialog, so the entries exist when a
    // selection is set. The entries follow m_Sources in order, which lets the chosen list index
    // serve as an index into the sources.
    for (EXPORT_CONFIG* source : m_Sources)
    {
        const char* name = source->Get_Name();
        // A source without a name still gets an entry, because skipping it would shift the indices
        // of those after it.
        dialog.ListAdd(kSource, name != nullptr ? name : "");
    }
    return DialogHandler::OnInitDialog(dialog);
}

void ADD_CONFIG_DIALOG::DoDataExchange(platform::DataExchange& exchange)
{
    // The list choice is exchanged only when the name was accepted.
    if (exchange.Text(kName, m_Name))
        exchange.ListIndex(kSource, m_Selected);
}

// ---------------------------------------------------------------------------------------------------------
// The "Export Multi Config" dialog

EXPORT_MULTI_CONFIG_DIALOG::EXPORT_MULTI_CONFIG_DIALOG(EXPORT_MULTI_CONFIG* owner) : m_Owner(owner) {}

const platform::DialogTemplate& EXPORT_MULTI_CONFIG_DIALOG::Template()
{
    // Menu rows with id 0 carry no command; they are the captions and the blank row between the
    // path items and "Other...".
    static const platform::DialogTemplate dialog_template = {
        "Export Multi Config",
        290,
        290,
        "MS Sans Serif",
        8,
        {
            {1107, ControlKind::Static, "Select &Configuration :", true, true, false, false, 4, 9, 96, 10},
            {kCombo, ControlKind::ComboBox, "", true, true, false, false, 100, 7, 92, 12},
            {kAdd, ControlKind::PushButton, "Add...", true, true, false, false, 196, 6, 42, 14},
            {kRemove, ControlKind::PushButton, "Remove", true, true, false, false, 242, 6, 42, 14},
            // The sheet's tabs, at the top of the sheet (40 pixels down), its page below them.
            {kTab_General, ControlKind::PushButton, "General", true, true, false, false, 2, 25, 50, 12},
            {kTab_Post_Process, ControlKind::PushButton, "Post-Processing", true, true, false, false, 54, 25, 66, 12},
            {kTab_Viewer, ControlKind::PushButton, "Viewer", true, true, false, false, 122, 25, 50, 12},
            {kOk, ControlKind::DefPushButton, "OK", true, true, false, false, 178, 272, 50, 14},
            {kCancel, ControlKind::PushButton, "Cancel", true, true, false, false, 234, 272, 50, 14},
        },
        // Menu 119: each path item reads "(path)" until the dialog writes the file's path into it.
        {
            {"&File", "Save Project", 0, "Local - for this scene only :", true},
            {"&File", "Save Project", kSave_Local, "(path)", true},
            {"&File", "Save Project", 0, "Folder - default for scenes in this directory :", true},
            {"&File", "Save Project", kSave_Folder, "(path)", true},
            {"&File", "Save Project", 0, "Global - default for all scenes :", true},
            {"&File", "Save Project", kSave_Global, "(path)", true},
            {"&File", "Save Project", 0, "", false},
            {"&File", "Save Project", kSave_Other, "&Other...", false},
            {"&Help", "", kHelp_Contents, "&Contents", false},
            {"&Help", "", kHelp_About, "&About...", false},
        },
    };
    return dialog_template;
}

intptr_t EXPORT_MULTI_CONFIG_DIALOG::Run()
{
    return platform::DialogBox(Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
}

// Maps a save command to its path item. Other commands, including the 0 that Save_To receives for
// OK and "Other...", have none and give null.
const CONFIG_MENU_ITEM* EXPORT_MULTI_CONFIG_DIALOG::Menu_Item(int command) const
{
    switch (command)
    {
    case kSave_Local:
        return &m_Items[0];
    case kSave_Folder:
        return &m_Items[1];
    case kSave_Global:
        return &m_Items[2];
    default:
        return nullptr;
    }
}

// Shows the path in the menu item and checks it when a file exists there, so the mark tells what
// is on disk and not which file is chosen. A command without a path item is ignored.
void EXPORT_MULTI_CONFIG_DIALOG::Rewrite_Item(platform::Dialog& dialog, int command, const std::string& path)
{
    auto* item = const_cast<CONFIG_MENU_ITEM*>(Menu_Item(command));
    if (item == nullptr)
        return;
    item->Text = path;
    item->Checked = zpx_tools::File_Exists(path.c_str());
    item->Enabled = true;
    dialog.SetMenuItemText(command, item->Text);
    dialog.CheckMenuItem(command, item->Checked);
    dialog.EnableMenuItem(command, true);
}

void EXPORT_MULTI_CONFIG_DIALOG::Rewrite_Items(platform::Dialog& dialog)
{
    Rewrite_Item(dialog, kSave_Local, m_Owner->Local_File());
    Rewrite_Item(dialog, kSave_Folder, m_Owner->Folder_File());
    Rewrite_Item(dialog, kSave_Global, m_Owner->Global_File());
}

std::string EXPORT_MULTI_CONFIG_DIALOG::Help_File()
{
    // The core's module file name; its folder from the first "bin" folder on becomes "doc".
    std::string folder;
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_LIBRARY_INFO* core = kernel != nullptr ? kernel->Find_Library("zpx_core") : nullptr;
    // The core library is located through the address of one of its functions. If the kernel, the
    // library or the symbol is not found, the result is the bare file name.
    const void* entry = core != nullptr && core->Module != nullptr
                            ? platform::FindLibrarySymbol(core->Module, "Zpx_Init_Library")
                            : nullptr;
    if (entry != nullptr)
    {
        // The name keeps its letter case: lower-casing it would name another file on a file system that tells
        // the cases apart.
        const std::string module = platform::ModulePathOf(entry);
        // The earlier of the two separator forms wins; npos is the largest value, so any "/bin/"
        // beats a missing "\bin\". For "/opt/zeph/bin/core.so" the match is at 9, and the result
        // is "/opt/zeph/doc/Zephrane3D.chm".
        size_t bin = module.find("\\bin\\");
        if (const size_t slash = module.find("/bin/"); slash != std::string::npos && slash < bin)
            bin = slash;
        if (bin != std::string::npos)
            folder = module.substr(0, bin) + (module[bin] == '/' ? "/doc/" : "\\doc\\");
    }
    return folder + "Zephrane3D.chm";
}

// Brings the combo box, the sheet and the Remove button in line with the owner's active
// configuration. Call it after the active index has changed; a page still open is first saved into
// the configuration it was opened for.
void EXPORT_MULTI_CONFIG_DIALOG::Show_Active(platform::Dialog& dialog)
{
    // Get_Active comes first because it also repairs an index outside the list, which the
    // selection below then relies on.
    EXPORT_CONFIG* active = m_Owner->Get_Active();
    EXPORT_SETTINGS* settings = active != nullptr ? active->Get_Settings() : nullptr;
    dialog.ListSetSelection(kCombo, m_Owner->Get_Active_Index());
    // Remembered so that the same tab is in front again after the switch.
    int page = m_Sheet.Get_Active_Index();
    if (m_Sheet.Page() != nullptr && !m_Sheet.Destroy(true))
        zpx_tools::Tool_Log("CExportMultiConfigDialog: not every value of the page was taken");
    // Must stay between Destroy and Create: the old page has written to its own settings by now,
    // and the new page reads the new ones as it opens.
    m_Sheet.Set_Config(settings);
    if (!m_Sheet.Create(page))
        zpx_tools::Tool_Log("CExportMultiConfigDialog: the settings sheet could not be made");
    // The last configuration cannot be removed: with two the button is enabled, with one it is
    // not.
    dialog.EnableItem(kRemove, m_Owner->Count() > 1);
}

bool EXPORT_MULTI_CONFIG_DIALOG::OnInitDialog(platform::Dialog& dialog)
{
    m_Owner->Get_Active(); // the list is never empty
    // Added in list order, since the code uses a combo box index directly as a configuration
    // index.
    for (int i = 0; i < m_Owner->Count(); ++i)
    {
        const char* name = m_Owner->Get(i)->Get_Name();
        dialog.ListAdd(kCombo, name != nullptr ? name : "");
    }
    Show_Active(dialog);
    dialog.SetCaption(m_Owner->Get_Chosen_File());
    Rewrite_Items(dialog);
    return true;
}

// Writes the configurations to path and, only on success, makes it the chosen file and shows it in
// the caption. command is the menu item to refresh, or 0 for none. On failure the user is told and
// the chosen file stays as it was.
int EXPORT_MULTI_CONFIG_DIALOG::Save_To(platform::Dialog& dialog, const std::string& path, int command)
{
    if (path.empty())
        return ZPX_ERROR_REGISTRATION; // 7: no path
    int result = m_Owner->Save(path.c_str());
    if (result != ZPX_OK)
    {
        std::string text = "Couldn't save\n\"" + path + "\"";
        platform::MessageBox(text.c_str(), dialog.GetCaption().c_str(), platform::kMbOk | kMb_Icon_Exclamation);
        return result;
    }
    m_Owner->Set_Chosen_File(path);
    dialog.SetCaption(path);
    Rewrite_Item(dialog, command, path);
    return ZPX_OK;
}

// Offers the existing configurations and a temporary "(empty)" one as sources, then appends a copy
// of the one picked and makes it active. With two configurations, "(empty)" is source 2.
void EXPORT_MULTI_CONFIG_DIALOG::Add(platform::Dialog& dialog)
{
    std::vector<EXPORT_CONFIG*> sources;
    for (int i = 0; i < m_Owner->Count(); ++i)
        sources.push_back(m_Owner->Get(i));
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::ECFG) : nullptr;
    EXPORT_CONFIG* empty = nullptr;
    if (made != nullptr && made->Is_Kind_Of(zpx_tools_id::ECFG))
    {
        empty = static_cast<EXPORT_CONFIG*>(made);
        // This reference keeps the temporary object alive while the dialog and Add_Copy use it;
        // the Release at the end of the function matches it.
        empty->Add_Ref();
        // If it cannot be named it is not offered, but it is still released below.
        if (empty->Set_Name("(empty)") == ZPX_OK)
            sources.push_back(empty);
    }
    else if (made != nullptr)
    {
        // An object of the wrong kind is taken and released at once, so that it does not stay
        // behind.
        made->Add_Ref();
        made->Release();
    }
    EXPORT_CONFIG* active = m_Owner->Get_Active();
    const char* active_name = active != nullptr ? active->Get_Name() : nullptr;
    ADD_CONFIG_DIALOG add(sources, m_Owner->Get_Active_Index(),
                          std::string("Copy of ") + (active_name != nullptr ? active_name : ""));
    // The range test also covers a dialog closed with OK while nothing is selected in the list.
    if (add.Run() == platform::kIdOk && add.Selected() >= 0 && add.Selected() < int(sources.size()))
    {
        int index = m_Owner->Add_Copy(add.Name().c_str(), sources[size_t(add.Selected())]);
        if (index >= 0)
        {
            // Add_Copy appends to the owner's list, so appending here as well keeps both lists in
            // step.
            dialog.ListAdd(kCombo, add.Name());
            // The page showing is saved into the configuration it edits before the new one shows.
            if (!m_Sheet.Update_Data(true))
                zpx_tools::Tool_Log("CExportMultiConfigDialog: not every value of the page was taken");
            (void)m_Owner->Set_Active_Index(index);
            Show_Active(dialog);
            dialog.SetFocus(kCombo);
        }
    }
    if (empty != nullptr)
        empty->Release();
}

void EXPORT_MULTI_CONFIG_DIALOG::Remove(platform::Dialog& dialog)
{
    if (m_Owner->Count() < 2)
        return;
    EXPORT_CONFIG* active = m_Owner->Get_Active();
    const char* name = active != nullptr ? active->Get_Name() : nullptr;
    std::string text = std::string(name != nullptr ? name : "") + "\n\nRemove this Export Configuration ?";
    if (platform::MessageBox(text.c_str(), dialog.GetCaption().c_str(), platform::kMbYesNo | kMb_Icon_Question) !=
        platform::kIdYes)
        return;
    (void)m_Sheet.Destroy(false); // what was typed into the page of the removed configuration goes with it
    // Read before the removal, because the owner may move its active index then, while the combo
    // box entry to delete is still the old one. The page was closed first since it points into the
    // configuration that is about to go.
    int index = m_Owner->Get_Active_Index();
    if (m_Owner->Remove(index) != ZPX_OK)
        return;
    dialog.ListDelete(kCombo, index);
    Show_Active(dialog);
}

bool EXPORT_MULTI_CONFIG_DIALOG::OnCommand(platform::Dialog& dialog, int id, int code)
{
    switch (id)
    {
    case kCombo:
        if (code == platform::kCbnSelChange)
        {
            int selected = dialog.ListGetSelection(kCombo);
            // Picking the entry that is already active changes nothing, so the page is not
            // rebuilt.
            if (selected >= 0 && selected != m_Owner->Get_Active_Index())
            {
                // The page is saved into the configuration it was editing before the other one shows.
                if (!m_Sheet.Update_Data(true))
                {
                    // The combo box has already moved to the new entry; it is set back to match
                    // the configuration whose page stays open.
                    dialog.ListSetSelection(kCombo, m_Owner->Get_Active_Index());
                    return true;
                }
                (void)m_Owner->Set_Active_Index(selected);
                Show_Active(dialog);
            }
        }
        return true;
    case kAdd:
        Add(dialog);
        return true;
    case kTab_General:
    case kTab_Post_Process:
    case kTab_Viewer:
        // A page whose values do not validate stays in front.
        if (!m_Sheet.Set_Active_Page(id - kTab_General))
            zpx_tools::Tool_Log("CExportMultiConfigDialog: the page in front keeps a value that does not validate");
        return true;
    case kRemove:
        Remove(dialog);
        return true;
    // The dialog's own button and the platform's OK command share this path, and both end with
    // kIdOk, the value Edit tests for.
    case kOk:
    case platform::kIdOk:
    {
        // Page() is tested because Update_Data also returns false when no page is open, which
        // would otherwise keep OK from ever closing the dialog.
        if (m_Sheet.Page() != nullptr && !m_Sheet.Update_Data(true))
            return true; // a value that does not validate keeps the dialog open on it
        (void)m_Sheet.Destroy(false);
        // The page is closed before writing because the job hands over its page's values in
        // Closing; written earlier, the file would lack them.
        if (Save_To(dialog, m_Owner->Get_Chosen_File(), 0) != ZPX_OK)
        {
            // The save failed, so the dialog stays open and the same page is opened again on the
            // values now in memory.
            Show_Active(dialog);
            return true;
        }
        dialog.EndDialog(platform::kIdOk);
        return true;
    }
    // Drops what is typed in the fields of the page in front. Edits taken earlier, for instance
    // when switching tabs, remain in the configurations in memory.
    case kCancel:
    case platform::kIdCancel:
        (void)m_Sheet.Destroy(false);
        dialog.EndDialog(platform::kIdCancel);
        return true;
    case kSave_Local:
    case kSave_Folder:
    case kSave_Global:
    {
        const std::string& path = id == kSave_Local    ? m_Owner->Local_File()
                                  : id == kSave_Folder ? m_Owner->Folder_File()
                                                       : m_Owner->Global_File();
        // An empty path means that this candidate file could not be formed, so the command does
        // nothing.
        if (!path.empty())
        {
            // The page showing is taken first: saved without it, the file would lose what the page shows
            // while its item is checked as saved (lost data reported as saved).
            (void)m_Sheet.Update_Data(true);
            (void)Save_To(dialog, path, id);
        }
        return true;
    }
    case kSave_Other:
    {
        std::string path;
        FILE_NAME_DIALOG file("Save As", m_Owner->Get_Chosen_File(), false, true);
        if (file.Run(path))
        {
            (void)m_Sheet.Update_Data(true); // the page showing goes into the file too, as above
            (void)Save_To(dialog, path, 0);
        }
        // Done whatever the outcome, since the file just written may be one of the three
        // candidates and then needs its check mark.
        Rewrite_Items(dialog);
        return true;
    }
    case kHelp_Contents:
        zpx_tools::Tool_Log("CExportMultiConfigDialog: no help viewer on this platform for \"%s\"",
                            Help_File().c_str());
        return true;
    case kHelp_About:
    {
        ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
        ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::VERB) : nullptr;
        if (made != nullptr)
        {
            // The reference is taken before the kind is tested, so that the Release below frees
            // the object whether or not it is a version box.
            made->Add_Ref();
            if (made->Is_Kind_Of(zpx_tools_id::VERB))
                (void)static_cast<VERSION_BOX*>(made)->Show(&dialog);
            made->Release();
        }
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------

int EXPORT_MULTI_CONFIG::Edit(ZPX_WINDOW_HANDLE /*parent*/)
{
    // The dialog lives on the stack and edits this object directly. m_Dialog must be cleared as
    // soon as Run returns, or it would point to a dialog that no longer exists.
    EXPORT_MULTI_CONFIG_DIALOG dialog(this);
    m_Dialog = &dialog;
    intptr_t result = dialog.Run();
    m_Dialog = nullptr;
    // Any result other than OK counts as cancelled, including a dialog that could not be shown.
    return result == platform::kIdOk ? 0 : 1;
}
