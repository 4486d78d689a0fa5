// The sound export's settings page.
#include "sound/SoundExportPage.h"

#include "frame/FileBrowser.h"
#include "frame/HeapStringExchange.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "sound/SoundExport.h"

namespace
{
using platform::ControlKind;
using PAGE = SOUND_EXPORT_PAGE;

// Lays out the controls of the settings page and moves their values to and from the processor's
// fields. The table below ties a check box to a field id, and DoDataExchange walks it in both
// directions: loading when the page opens, saving through Take_Values. The page keeps no copy of
// the values; they live in the fields that the processor hands out by id. Clicks reach OnCommand,
// which touches the controls alone, so a field changes on a save and not on a click.
struct BOX
{
    int Control;
    ZPX_ID Field;
};

// A check box with a row here needs no further exchange code. Its field must be a 32-bit integer,
// because DoDataExchange casts the field's address to int32_t*.
constexpr BOX kBoxes[] = {
    {PAGE::kExtract, zpx_tools_field::Sound_Extract},
    {PAGE::kDreamcast, zpx_tools_field::Sound_Dreamcast},
    {PAGE::kAdpcm, zpx_tools_field::Sound_Dreamcast_Adpcm},
    {PAGE::kDownsample, zpx_tools_field::Sound_Dreamcast_Downsample},
    {PAGE::kPs2, zpx_tools_field::Sound_Vag},
    {PAGE::kMerge, zpx_tools_field::Sound_Merge},
};

const platform::DialogTemplate& Page_Template()
{
    static const platform::DialogTemplate page = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {PAGE::kPath, ControlKind::Edit, ""},
            {PAGE::kBrowse, ControlKind::PushButton, "Path"},
            {PAGE::kExtract, ControlKind::CheckBox, "Extract Wav"},
            {PAGE::kDreamcast, ControlKind::CheckBox, "DreamCast"},
            // ADPCM and downsample start disabled; a click on "DreamCast" sets them.
            {PAGE::kAdpcm, ControlKind::CheckBox, "ADPCM", true, false},
            {PAGE::kDownsample, ControlKind::CheckBox, "downsample", true, false},
            {PAGE::kPs2, ControlKind::CheckBox, "PS2"},
            {PAGE::kMerge, ControlKind::CheckBox, "Merge Waveform"},
        },
    };
    return page;
}

void Apply_Rules(platform::Dialog& dialog)
{
    // Enabling leaves the check marks alone, and DoDataExchange does not ask whether a box is
    // enabled. A checked "ADPCM" is therefore still saved as 1 while "DreamCast" is off.
    const bool dreamcast = dialog.IsButtonChecked(PAGE::kDreamcast) != 0;
    dialog.EnableItem(PAGE::kAdpcm, dreamcast);
    dialog.EnableItem(PAGE::kDownsample, dreamcast);
}
} // namespace

SOUND_EXPORT_PAGE::SOUND_EXPORT_PAGE(ZPXC_DYNAMIC* processor) : m_Processor(processor) {}

bool SOUND_EXPORT_PAGE::Create()
{
    // The dialog gets this object's address as its parameter, so the page must not move while the
    // dialog exists.
    m_Dialog =
        platform::Dialog::Create(Page_Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

bool SOUND_EXPORT_PAGE::Take_Values()
{
    return m_Dialog != nullptr && UpdateData(*m_Dialog, true);
}

bool SOUND_EXPORT_PAGE::OnInitDialog(platform::Dialog& dialog)
{
    // The boxes are loaded; ADPCM and downsample stay disabled whatever "DreamCast" shows until it is clicked.
    return platform::DialogHandler::OnInitDialog(dialog);
}

bool SOUND_EXPORT_PAGE::OnCommand(platform::Dialog& dialog, int id, int code)
{
    if (id == kDreamcast)
    {
        Apply_Rules(dialog);
        return true;
    }
    if (id == kBrowse)
    {
        Browse_Folder_Into(dialog, kPath);
        return true;
    }
    return platform::DialogHandler::OnCommand(dialog, id, code);
}

void SOUND_EXPORT_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    if (m_Processor == nullptr)
        return;
    for (const BOX& box : kBoxes)
    {
        auto* value = static_cast<int32_t*>(m_Processor->Get_Field_Value(box.Field));
        // A field the processor does not give is skipped, and its box keeps the state from the
        // template.
        if (value == nullptr)
            continue;
        int checked = *value;
        if (!exchange.Check(box.Control, checked))
            return;
        if (exchange.IsSaving())
            *value = checked != 0 ? 1 : 0;
    }
    if (auto** path = static_cast<char**>(m_Processor->Get_Field_Value(zpx_tools_field::Sound_Folder)))
        DDX_Heap_String(exchange, kPath, path);
}

int Open_Sound_Export_Page(SOUND_EXPORT_PAGE*& page, ZPXC_DYNAMIC* processor)
{
    return zpx_tools::Open_Settings_Page(page, "sound export page", processor);
}

int Close_Sound_Export_Page(SOUND_EXPORT_PAGE*& page, int save)
{
    return zpx_tools::Close_Settings_Page(page, save);
}
