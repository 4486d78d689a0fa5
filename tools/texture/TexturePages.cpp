// The texture processors' settings pages.
#include "texture/TexturePages.h"

#include "frame/FileBrowser.h"
#include "frame/HeapStringExchange.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "texture/ImageConverter.h"
#include "texture/TextureFiles.h"

#include <iterator>
#include <new>

namespace
{
using platform::ControlKind;

// One row of the tables in DoDataExchange: a checkbox and the processor field that holds its
// value.
struct BOX
{
    int Control;
    ZPX_ID Field;
};

// The templates are function statics, each built once on the first call, so the returned reference
// stays valid after the return. Any kind other than Converter or Import gets the export template,
// and DoDataExchange falls back the same way.
const platform::DialogTemplate& Template_Of(TEXTURE_PROCESSOR_PAGE::KIND kind)
{
    using PAGE = TEXTURE_PROCESSOR_PAGE;
    static const platform::DialogTemplate converter = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {0, ControlKind::GroupBox, "Format"},
            {PAGE::kPC, ControlKind::CheckBox, "PC"},
            {PAGE::kDC, ControlKind::CheckBox, "Dreamcast"},
            {PAGE::kPS2, ControlKind::CheckBox, "PS2"},
            {PAGE::kFast, ControlKind::CheckBox, "Fast"},
            {PAGE::kMipmap, ControlKind::CheckBox, "Generate MipMaps"},
            {PAGE::kLimit_Flag, ControlKind::CheckBox, "Limit :"},
            {PAGE::kLimit, ControlKind::Edit, ""},
            {0, ControlKind::Static, "kB"},
        },
    };
    static const platform::DialogTemplate import = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {0, ControlKind::GroupBox, "Input Path"},
            {PAGE::kImport_Path, ControlKind::Edit, ""},
            {PAGE::kImport_Browse, ControlKind::PushButton, "Path"},
            {PAGE::kImport_Mipmaps, ControlKind::CheckBox, "Include mipmap"},
        },
    };
    static const platform::DialogTemplate exporter = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {0, ControlKind::GroupBox, "Output Path"},
            {PAGE::kExport_Path, ControlKind::Edit, ""},
            {PAGE::kExport_Browse, ControlKind::PushButton, "Path"},
            {PAGE::kExport_Extract, ControlKind::CheckBox, "Extract Textures"},
            {PAGE::kExport_Standard, ControlKind::CheckBox, "Standard pitcture format ("},
            {PAGE::kExport_Levels, ControlKind::CheckBox, "with mimap )"},
        },
    };
    return kind == PAGE::KIND::Converter ? converter : kind == PAGE::KIND::Import ? import : exporter;
}
} // namespace

TEXTURE_PROCESSOR_PAGE::TEXTURE_PROCESSOR_PAGE(ZPXC_DYNAMIC* processor, KIND kind)
    : m_Processor(processor), m_Kind(kind)
{
}

bool TEXTURE_PROCESSOR_PAGE::Create()
{
    // The page's own address goes along as the creation parameter, so the page must stay at that
    // address while the dialog exists.
    m_Dialog = platform::Dialog::Create(Template_Of(m_Kind), platform::DialogHandler::Procedure,
                                        reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

// Runs DoDataExchange in the saving direction. Without a dialog there is nothing to read and the
// result is false.
bool TEXTURE_PROCESSOR_PAGE::Take_Values()
{
    return m_Dialog != nullptr && UpdateData(*m_Dialog, true);
}

void TEXTURE_PROCESSOR_PAGE::Apply_Rules(platform::Dialog& dialog)
{
    if (m_Kind != KIND::Converter)
        return;
    // Dreamcast and PS2 together force PC on. Since OnCommand runs this again after a click on any
    // of the three, clearing PC while both others are ticked ticks it again.
    if (dialog.IsButtonChecked(kDC) != 0 && dialog.IsButtonChecked(kPS2) != 0)
        dialog.CheckButton(kPC, 1);
    // The limit can be edited only while its box is ticked, but DoDataExchange exchanges the
    // number either way.
    dialog.EnableItem(kLimit, dialog.IsButtonChecked(kLimit_Flag) != 0);
}

bool TEXTURE_PROCESSOR_PAGE::OnInitDialog(platform::Dialog& dialog)
{
    bool result = platform::DialogHandler::OnInitDialog(dialog);
    // The rules read the button states, so they run after the base class has initialised the
    // dialog.
    Apply_Rules(dialog);
    return result;
}

bool TEXTURE_PROCESSOR_PAGE::OnCommand(platform::Dialog& dialog, int id, int code)
{
    if (m_Kind == KIND::Converter && (id == kPC || id == kDC || id == kPS2 || id == kLimit_Flag))
    {
        Apply_Rules(dialog);
        return true;
    }
    if (id == kImport_Browse || id == kExport_Browse)
    {
        // The button's id alone selects the edit that receives the folder.
        Browse_Folder_Into(dialog, id == kImport_Browse ? kImport_Path : kExport_Path);
        return true;
    }
    return platform::DialogHandler::OnCommand(dialog, id, code);
}

// Serves both directions: fields to controls when the page is filled, controls to fields when
// IsSaving is true. Fields are looked up by ID, so the page needs no knowledge of the processor's
// class.
void TEXTURE_PROCESSOR_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    if (m_Processor == nullptr)
        return;
    static constexpr BOX kConverter[] = {
        {kPC, zpx_tools_field::Converter_PC},         {kDC, zpx_tools_field::Converter_DC},
        {kPS2, zpx_tools_field::Converter_PS2},       {kFast, zpx_tools_field::Converter_Fast},
        {kMipmap, zpx_tools_field::Converter_Mipmap}, {kLimit_Flag, zpx_tools_field::Converter_Limit_Flag},
    };
    static constexpr BOX kImport[] = {{kImport_Mipmaps, zpx_tools_field::Import_Mipmaps}};
    static constexpr BOX kExport[] = {
        {kExport_Extract, zpx_tools_field::Export_Extract},
        {kExport_Standard, zpx_tools_field::Export_Standard},
        {kExport_Levels, zpx_tools_field::Export_Tga_Levels},
    };
    // The pointer loses the array's length, so the count below must select by the same conditions
    // in the same order. Import, for instance, has one row; pairing it with the converter's count
    // of six would read past its table.
    const BOX* boxes = m_Kind == KIND::Converter ? kConverter : m_Kind == KIND::Import ? kImport : kExport;
    const size_t count = m_Kind == KIND::Converter ? std::size(kConverter)
                         : m_Kind == KIND::Import  ? std::size(kImport)
                                                   : std::size(kExport);
    for (size_t i = 0; i < count; ++i)
    {
        auto* value = static_cast<int32_t*>(m_Processor->Get_Field_Value(boxes[i].Field));
        // A processor without this field leaves the box out of the exchange.
        if (value == nullptr)
            continue;
        // The exchange works on a copy, so the field changes only after a successful check and
        // only when saving.
        int checked = *value;
        if (!exchange.Check(boxes[i].Control, checked))
            return;
        // Any non-zero button state is stored as 1.
        if (exchange.IsSaving())
            *value = checked != 0 ? 1 : 0;
    }
    if (m_Kind == KIND::Converter)
    {
        if (auto* limit = static_cast<int32_t*>(m_Processor->Get_Field_Value(zpx_tools_field::Converter_Limit)))
        {
            int value = *limit;
            // A number that fails the exchange leaves the old limit in place.
            if (!exchange.Text(kLimit, value))
                return;
            if (exchange.IsSaving())
                *limit = value;
        }
        // The converter page has no folder edit, so the path exchange below is for the other
        // kinds.
        return;
    }
    // The field is itself a char pointer, so its address is handed on, which lets the exchange
    // replace the string.
    auto** path = static_cast<char**>(m_Processor->Get_Field_Value(zpx_tools_field::Texture_Folder));
    if (path != nullptr)
        DDX_Heap_String(exchange, m_Kind == KIND::Import ? kImport_Path : kExport_Path, path);
}

int Open_Texture_Page(TEXTURE_PROCESSOR_PAGE*& page, ZPXC_DYNAMIC* processor, TEXTURE_PROCESSOR_PAGE::KIND kind)
{
    return zpx_tools::Open_Settings_Page(page, "texture page", processor, kind);
}

// The page pointer is the processor's own member, passed by reference. The texture export and
// import also delete it in their destructors, so after this call it must be null or still point to
// a live page.
int Close_Texture_Page(TEXTURE_PROCESSOR_PAGE*& page, int save)
{
    return zpx_tools::Close_Settings_Page(page, save);
}
