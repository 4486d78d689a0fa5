// The launch dialog: template, localisation, the mode cascade and the buttons.
#include "Foundation/GEConfigDialog.h"

#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GEEnginePrefs.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GERegistryManager.h"
#include "zpx/errors.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/storage.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace
{
constexpr int kFileNotFound = 4;
constexpr int kConfigBandIoError = 11;
constexpr int kConfigDialogUserError = 177;
constexpr int kConfigDialogExitRequested = 3;
constexpr const char* kLanguageFile = "Datas\\Prefs\\ConfigPanelLanguages.ini";
constexpr const char* kDefaultLanguage = "french";
constexpr const char* kDefaultFont = "tahoma";
constexpr const char* kLanguageKey = "[LANGAGE]";
// The cascade's tables: colour depths 0 to 32, refresh rates 0 to 256. A mode outside them cannot be
// offered (the original's tables had no room for it) and is left out.
constexpr int kMaxDepth = 32;
constexpr int kMaxRefresh = 256;

struct LocalizedControl
{
    int id;
    const char* key;
};

// The controls that take a text of the language block, in the order the block lists their keys.
constexpr LocalizedControl kLocalizedControls[] = {
    {IDC_GROUP_VIDEO, "[VIDEO_OPTION]"},
    {IDC_STATIC_DEVICE, "[VIDEO_DEVICE]"},
    {IDC_STATIC_RESOLUTION, "[VIDEO_RESOLUTION]"},
    {IDC_STATIC_QUALITY, "[VIDEO_QUALITY]"},
    {IDC_STATIC_REFRESH, "[REFRESH_RATE]"},
    {IDC_STATIC_ZBUFFER, "[ZBUFFER_QUALITY]"},
    {IDC_STATIC_SHADOW, "[SHADOW_QUALITY]"},
    {IDC_CHECK_SHADOW_ALL_NPC, "[SHADOW_ALL_NPC]"},
    {IDC_LAUNCH_GAME, "[LAUNCH_GAME]"},
    {IDC_EXIT_GAME, "[EXIT_GAME]"},
};
constexpr const char* kShadowKeys[] = {"[SHADOW_LOW]", "[SHADOW_MED]", "[SHADOW_HIGH]"};

platform::DialogTemplate MakeTemplate()
{
    using platform::ControlKind;
    platform::DialogTemplate t;
    t.caption = "Kestrane";
    t.width = 364;
    t.height = 339;
    t.fontFace = "MS Sans Serif";
    t.fontSize = 8;
    // Places in dialog units: the picture's band at the top, the video options below it, the two buttons
    // at the bottom.
    t.controls = {
        {IDC_PICTURE_BAND, ControlKind::Picture, "", true, true, false, false, 7, 7, 350, 164},
        {IDC_GROUP_VIDEO, ControlKind::GroupBox, " Video Options ", true, true, false, false, 7, 176, 350, 132},
        {IDC_STATIC_DEVICE, ControlKind::Static, "Video Device :", true, true, false, false, 17, 192, 100, 10},
        {IDC_COMBO_DEVICE, ControlKind::ComboBox, "", true, true, false, false, 125, 190, 222, 12},
        {IDC_STATIC_RESOLUTION, ControlKind::Static, "Resolution :", true, true, false, false, 17, 208, 100, 10},
        {IDC_COMBO_RESOLUTION, ControlKind::ComboBox, "", true, true, false, false, 125, 206, 222, 12},
        {IDC_STATIC_QUALITY, ControlKind::Static, "Quality :", true, true, false, false, 17, 224, 100, 10},
        {IDC_COMBO_QUALITY, ControlKind::ComboBox, "", true, true, false, false, 125, 222, 222, 12},
        {IDC_STATIC_REFRESH, ControlKind::Static, "Refresh Rate :", true, true, false, false, 17, 240, 100, 10},
        {IDC_COMBO_REFRESH, ControlKind::ComboBox, "", true, true, false, false, 125, 238, 222, 12},
        {IDC_STATIC_ZBUFFER, ControlKind::Static, "Zbuffer Quality :", true, true, false, false, 17, 256, 100, 10},
        {IDC_COMBO_ZBUFFER, ControlKind::ComboBox, "", true, true, false, false, 125, 254, 222, 12},
        {IDC_STATIC_SHADOW, ControlKind::Static, "Shadow Quality :", true, true, false, false, 17, 272, 100, 10},
        {IDC_COMBO_SHADOW_QUALITY, ControlKind::ComboBox, "", true, true, false, false, 125, 270, 222, 12},
        {IDC_CHECK_SHADOW_ALL_NPC, ControlKind::CheckBox, "Apply shadows on all NPCs (big processor needed)", true,
         true, false, false, 17, 290, 330, 10},
        {IDC_CHECK_FULLSCREEN, ControlKind::CheckBox, "Fullscreen", true, true, false, false, 17, 300, 100, 10},
        {IDC_LAUNCH_GAME, ControlKind::DefPushButton, "&Launch Game", true, true, false, false, 7, 316, 100, 16},
        {IDC_EXIT_GAME, ControlKind::PushButton, "E&xit Game", true, true, false, false, 257, 316, 100, 16},
    };
    return t;
}

template <typename Record> Record* SelectedRecord(platform::Dialog& dialog, int list)
{
    int selection = dialog.ListGetSelection(list);
    if (selection < 0)
        return nullptr;
    intptr_t data = dialog.ListGetData(list, selection);
    return data == platform::kListError ? nullptr : reinterpret_cast<Record*>(data);
}

void InsertTop(platform::Dialog& dialog, int list, const char* text, const void* record)
{
    int index = dialog.ListInsert(list, 0, text);
    if (index >= 0)
        dialog.ListSetData(list, index, reinterpret_cast<intptr_t>(record));
}

void Append(platform::Dialog& dialog, int list, const char* text, const void* record)
{
    int index = dialog.ListAdd(list, text);
    if (index >= 0)
        dialog.ListSetData(list, index, reinterpret_cast<intptr_t>(record));
}

// Selects item 0, then, when restoring, the last item whose record matches.
template <typename Record, typename Match>
void SelectFirstOrPreferred(platform::Dialog& dialog, int list, bool restore, Match matches)
{
    dialog.ListSetSelection(list, 0);
    if (!restore)
        return;
    int count = dialog.ListCount(list);
    for (int i = 0; i < count; ++i)
    {
        auto* record = reinterpret_cast<Record*>(dialog.ListGetData(list, i));
        if (record != nullptr && matches(*record))
            dialog.ListSetSelection(list, i);
    }
}

// The language block of the installed language, as a parser of its own. The file's key search goes
// forward from the parser's cursor, so a key missing from the block would be taken from the next
// language's block (and an optional "[FONT]" would skip that block's texts): each block is read on its
// own so that a missing key is a missing key.
int LoadLanguageBlock(const char* language, GEParser& block)
{
    GEParser names;
    GEParser positions;
    if (names.Load(kLanguageFile) != 0 || positions.Load(kLanguageFile) != 0)
    {
        GELog("GEApplicationWin32::LocalizeConfigDialog() cannot load Datas\\prefs\\ConfigPanelLanguages.ini");
        return kFileNotFound;
    }
    // The two parsers walk the same "[LANGAGE]" keys: one reads the names, the other gives where each
    // block's text begins.
    const char* start = nullptr;
    bool found = false;
    while (!found && names.GetString(kLanguageKey, false, false) == 0)
    {
        if (positions.FindKey(kLanguageKey, &start, false) != 0)
            break;
        const char* name = names.GetLastString();
        found = name != nullptr && strcasecmp(name, language) == 0;
    }
    if (!found || start == nullptr)
    {
        GELog("GEApplicationWin32::LocalizeConfigDialog() Langage not found in ConfigPanelLanguages.ini, was "
              "searching for '%s'",
              language);
        return kConfigDialogUserError;
    }
    // The block ends where the next one begins (its key is left inside; nothing looks for it), or with
    // the text, which is followed by zero bytes.
    const char* end = nullptr;
    if (positions.FindKey(kLanguageKey, &end, false) != 0)
    {
        end = start;
        if (positions.IsUnicode())
            while (end[0] != 0 || end[1] != 0)
                end += 2;
        else
            end += std::strlen(start);
    }
    std::string text;
    if (positions.IsUnicode())
        text = "\xff\xfe"; // the block keeps its encoding
    text.append(start, static_cast<size_t>(end - start));
    if (block.LoadFromMemory(text.data(), text.size()) != 0)
    {
        GELog("GEApplicationWin32::LocalizeConfigDialog() cannot load Datas\\prefs\\ConfigPanelLanguages.ini");
        return kFileNotFound;
    }
    return 0;
}

// "Install_Language" of the game's key; written as "french" when it cannot be read.
std::string InstalledLanguage()
{
    GERegistryManager registry;
    registry.SetDirectory(GE_GAME_REGISTRY_KEY);
    char buffer[GERegistryManager::kValueSize];
    if (registry.GetString("Install_Language", buffer, sizeof buffer) == 0)
        return buffer;
    GELog("GEApplicationWin32::LocalizeConfigDialog() cannot read registry entry Software\\Belmora "
          "Edition\\GameEnginePrefs\\Install_Language, created default key (french)");
    registry.SetString("Install_Language", kDefaultLanguage);
    return kDefaultLanguage;
}

// The engine objects the band's picture is read through, released whatever happens.
struct ConfigBandReading
{
    ZPX_STREAM* stream = nullptr;
    ZPX_STORAGE* storage = nullptr;
    ZPX_REFERENCE* image = nullptr;
    ZPX_IMAGE* pixels = nullptr;
    ~ConfigBandReading()
    {
        if (pixels != nullptr)
            pixels->Release();
        if (image != nullptr)
            image->Release();
        if (storage != nullptr)
            storage->Release();
        if (stream != nullptr)
            gBigFileManager.Close(stream);
    }
};

void InitDialog(platform::Dialog& dialog)
{
    // The band's picture belongs to the dialog's resource: it shows from the start, whatever comes next.
    (void)GELoadConfigBand(dialog);
    // 1.
    GEReadEnginePrefs();
    // 2.
    int result = LocalizeConfigDialog(dialog);
    if (result != 0)
    {
        dialog.EndDialog(result);
        return;
    }
    // 3.
    dialog.ListReset(IDC_COMBO_DEVICE);
    int adapters = GEGfxDevice != nullptr ? GEGfxDevice->Adapter_Count() : 0;
    for (int i = 0; i < adapters; ++i)
    {
        const ZPX_ADAPTER* adapter = GEGfxDevice->Get_Adapter(i);
        dialog.ListAdd(IDC_COMBO_DEVICE, adapter != nullptr ? adapter->Name : "");
    }
    // 4. Depth buffers without stencil only.
    dialog.ListReset(IDC_COMBO_ZBUFFER);
    {
        GEMultiList view(GEDepthFormatList);
        while (auto* format = static_cast<GEDepthFormat*>(view.GetNext()))
        {
            if (format->m_nStencilBits != 0)
                continue;
            char text[32];
            std::snprintf(text, sizeof text, "%d bits", format->m_nDepthBits);
            Append(dialog, IDC_COMBO_ZBUFFER, text, format);
        }
    }
    SelectFirstOrPreferred<GEDepthFormat>(dialog, IDC_COMBO_ZBUFFER, true,
                                          [](const GEDepthFormat& format)
                                          { return format.m_nDepthBits == gEnginePrefs.m_nZBuffer; });
    // 5.
    dialog.ListSetSelection(IDC_COMBO_DEVICE, 0);
    dialog.PostMessage(GE_WM_FILL_COMBOS, 1, 1);
    // 6.
    dialog.CheckButton(IDC_CHECK_SHADOW_ALL_NPC,
                       gEnginePrefs.m_bShadowAllNpc ? platform::kChecked : platform::kUnchecked);
    // 7. The launch dialog always chooses full screen.
    dialog.ShowItem(IDC_CHECK_FULLSCREEN, false);
    dialog.CheckButton(IDC_CHECK_FULLSCREEN, platform::kChecked);
    // 8. The procedure then answers TRUE, which has the dialog give the focus to its first control (the device
    // list) as any dialog does: Enter still launches through the default button.
    dialog.SetFocus(IDC_LAUNCH_GAME);
}

void Launch(platform::Dialog& dialog)
{
    // A list without a selection leaves its preference as it was.
    if (auto* resolution = SelectedRecord<GEDisplayMode>(dialog, IDC_COMBO_RESOLUTION))
    {
        gEnginePrefs.m_nWidth = resolution->m_nWidth;
        gEnginePrefs.m_nHeight = resolution->m_nHeight;
    }
    if (auto* quality = SelectedRecord<GEDisplayMode>(dialog, IDC_COMBO_QUALITY))
        gEnginePrefs.m_nQuality = quality->m_nBitsPerPixel;
    if (auto* refresh = SelectedRecord<GEDisplayMode>(dialog, IDC_COMBO_REFRESH))
        gEnginePrefs.m_nFrequency = refresh->m_nRefreshRate;
    GEDepthFormat* depth = SelectedRecord<GEDepthFormat>(dialog, IDC_COMBO_ZBUFFER);
    if (depth != nullptr)
        gEnginePrefs.m_nZBuffer = depth->m_nDepthBits;

    GEChosenMode.m_nWidth = gEnginePrefs.m_nWidth;
    GEChosenMode.m_nHeight = gEnginePrefs.m_nHeight;
    GEChosenMode.m_nBitsPerPixel = gEnginePrefs.m_nQuality;
    GEChosenMode.m_nRefreshRate = gEnginePrefs.m_nFrequency;
    if (depth != nullptr)
        GEChosenDepth = *depth;
    GEChosenMode.m_bFullscreen = dialog.IsButtonChecked(IDC_CHECK_FULLSCREEN) != platform::kUnchecked ? 1 : 0;
    gEnginePrefs.m_bShadowAllNpc = dialog.IsButtonChecked(IDC_CHECK_SHADOW_ALL_NPC) != platform::kUnchecked;
    int shadow = dialog.ListGetSelection(IDC_COMBO_SHADOW_QUALITY);
    if (shadow >= 0)
        gEnginePrefs.m_nShadowPrecision = shadow;
    dialog.EndDialog(0);
}
bool ConfigModeOffered(int width, int height, int bits, int refresh)
{
    GEMultiList view(GEDisplayModeList);
    while (auto* record = static_cast<GEDisplayMode*>(view.GetNext()))
        if (record->m_nWidth == width && record->m_nHeight == height && record->m_nBitsPerPixel == bits &&
            (refresh < 0 || record->m_nRefreshRate == refresh))
            return true;
    return false;
}

// The close box. The chosen settings stay as they were before the dialog: on a first run those are the start-up
// request's, 640 x 480 at 32 bits with no refresh rate (0 Hz) and a depth buffer of 24 bits without stencil, and
// no adapter has a mode of 0 Hz, so the device
// could not open and the game ended with "43 (Gfx initialisation failed): adapter 0 has no mode 640 x 480, 32 bits,
// 0 Hz". Fault mended: settings that name a mode of the selected adapter are kept as they were; a refresh rate the
// adapter does not have for the requested size and depth becomes the one the dialog shows for them (the preferred
// rate when the adapter has it, as the dialog's own lists choose it); a size or depth it has no mode for at all
// becomes the mode the dialog shows; and with no mode to show the dialog ends as its exit button does. The
// preferences are not written: only the launch button chooses them.
void CloseKeepingAMode(platform::Dialog& dialog)
{
    // The depth buffer likewise: the request's (24 bits without stencil on a first run) when the adapter has it,
    // else the one the dialog shows.
    bool depthOffered = false;
    {
        GEMultiList view(GEDepthFormatList);
        while (auto* format = static_cast<GEDepthFormat*>(view.GetNext()))
            depthOffered = depthOffered || (format->m_nDepthBits == GEChosenDepth.m_nDepthBits &&
                                            format->m_nStencilBits == GEChosenDepth.m_nStencilBits);
    }
    if (!depthOffered)
    {
        GEDepthFormat* depth = SelectedRecord<GEDepthFormat>(dialog, IDC_COMBO_ZBUFFER);
        if (depth == nullptr)
        {
            GELog("GEConfigDialogProc() closed with no depth buffer to keep: the game ends");
            dialog.EndDialog(kConfigDialogExitRequested);
            return;
        }
        GEChosenDepth = *depth;
    }
    GEModeRecord& chosen = GEChosenMode;
    if (ConfigModeOffered(chosen.m_nWidth, chosen.m_nHeight, chosen.m_nBitsPerPixel, chosen.m_nRefreshRate))
    {
        dialog.EndDialog(0);
        return;
    }
    if (ConfigModeOffered(chosen.m_nWidth, chosen.m_nHeight, chosen.m_nBitsPerPixel, -1))
    {
        // The rate the cascade would offer first for that size and depth: the preferred one when the adapter has
        // it, else the lowest it has.
        int preferred = -1, lowest = -1;
        GEMultiList view(GEDisplayModeList);
        while (auto* record = static_cast<GEDisplayMode*>(view.GetNext()))
            if (record->m_nWidth == chosen.m_nWidth && record->m_nHeight == chosen.m_nHeight &&
                record->m_nBitsPerPixel == chosen.m_nBitsPerPixel)
            {
                if (record->m_nRefreshRate == gEnginePrefs.m_nFrequency)
                    preferred = record->m_nRefreshRate;
                if (lowest < 0 || record->m_nRefreshRate < lowest)
                    lowest = record->m_nRefreshRate;
            }
        chosen.m_nRefreshRate = preferred >= 0 ? preferred : lowest;
        dialog.EndDialog(0);
        return;
    }
    auto* resolution = SelectedRecord<GEDisplayMode>(dialog, IDC_COMBO_RESOLUTION);
    auto* quality = SelectedRecord<GEDisplayMode>(dialog, IDC_COMBO_QUALITY);
    auto* refresh = SelectedRecord<GEDisplayMode>(dialog, IDC_COMBO_REFRESH);
    if (resolution == nullptr || quality == nullptr || refresh == nullptr)
    {
        GELog("GEConfigDialogProc() closed with no display mode to keep: the game ends");
        dialog.EndDialog(kConfigDialogExitRequested);
        return;
    }
    chosen.m_nWidth = resolution->m_nWidth;
    chosen.m_nHeight = resolution->m_nHeight;
    chosen.m_nBitsPerPixel = quality->m_nBitsPerPixel;
    chosen.m_nRefreshRate = refresh->m_nRefreshRate;
    dialog.EndDialog(0);
}
} // namespace

int GELoadConfigBand(platform::Dialog& dialog)
{
    ConfigBandReading reading;
    int why = 0;
    reading.stream = gBigFileManager.Open(GE_CONFIG_BAND_PICTURE, &why);
    if (reading.stream == nullptr)
    {
        GELog("GEConfigDialog: the band's picture %s cannot be opened (%s); the dialog shows without it",
              GE_CONFIG_BAND_PICTURE, why == ZPX_ERROR_NOT_FOUND ? "no such file" : "it cannot be read");
        return kFileNotFound;
    }
    ZPX_REFERENCE* storage = GEKernel != nullptr ? GEKernel->Create_Object(zpx_id::STOR) : nullptr;
    if (storage != nullptr && !storage->Is_Kind_Of(zpx_id::STOR))
    {
        storage->Add_Ref();
        storage->Release();
        storage = nullptr;
    }
    if (storage != nullptr)
    {
        reading.storage = static_cast<ZPX_STORAGE*>(storage);
        reading.storage->Add_Ref();
    }
    int result = reading.storage != nullptr ? reading.storage->Open(reading.stream) : kConfigBandIoError;
    if (result == 0)
    {
        reading.image = GEKernel->Create_Object(reading.storage->Object_Class_Id());
        if (reading.image != nullptr)
            reading.image->Add_Ref();
        result = reading.image != nullptr && reading.image->Is_Kind_Of(zpx_id::IMAG)
                     ? reading.storage->Read_Object(reading.image)
                     : kConfigBandIoError;
    }
    // The picture as 32-bit pixels of its own size, one level.
    const ZPX_IMAGE_HEADER* header = result == 0 ? static_cast<ZPX_IMAGE*>(reading.image)->Get_Header() : nullptr;
    if (header != nullptr && header->Width > 0 && header->Height > 0 && header->Width <= 4096 && header->Height <= 4096)
    {
        const ZPX_IMAGE_HEADER target = {zpx_format::RGBA, header->Width, header->Height, 1, 0};
        reading.pixels = static_cast<ZPX_IMAGE*>(reading.image)->Convert(&target);
        if (reading.pixels != nullptr)
            reading.pixels->Add_Ref();
    }
    int pitch = 0;
    const auto* texels = reading.pixels != nullptr
                             ? static_cast<const uint8_t*>(reading.pixels->Lock(0, ZPX_LOCK_READ, &pitch))
                             : nullptr;
    if (texels == nullptr || pitch < header->Width * 4)
    {
        if (reading.pixels != nullptr && texels != nullptr)
            (void)reading.pixels->Unlock(0);
        GELog("GEConfigDialog: %s is not a picture that can be shown (%d); the dialog shows without it",
              GE_CONFIG_BAND_PICTURE, result);
        return kConfigBandIoError;
    }
    // The core keeps the bottom row first and each texel blue, green, red, alpha; the dialog takes the top row
    // first, red first.
    platform::DialogPicture picture;
    picture.width = header->Width;
    picture.height = header->Height;
    picture.rgba.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4);
    for (int y = 0; y < picture.height; ++y)
    {
        const uint8_t* from = texels + static_cast<size_t>(picture.height - 1 - y) * static_cast<size_t>(pitch);
        uint8_t* to = &picture.rgba[static_cast<size_t>(y) * static_cast<size_t>(picture.width) * 4];
        for (int x = 0; x < picture.width; ++x, from += 4, to += 4)
        {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 255; // the band is opaque
        }
    }
    (void)reading.pixels->Unlock(0);
    dialog.SetItemPicture(IDC_PICTURE_BAND, std::move(picture));
    return 0;
}

const platform::DialogTemplate& GEConfigDialogTemplate()
{
    static const platform::DialogTemplate dialogTemplate = MakeTemplate();
    return dialogTemplate;
}

int LocalizeConfigDialog(platform::Dialog& dialog)
{
    // 1. The language file first: the installed language is read (and, when absent, written) only once the
    // file is there. Read first, a missing file still left "french" in the registry of an installation that
    // then did not start.
    if (GEParser file; file.Load(kLanguageFile) != 0)
    {
        GELog("GEApplicationWin32::LocalizeConfigDialog() cannot load Datas\\prefs\\ConfigPanelLanguages.ini");
        return kFileNotFound;
    }
    // 2. and 3.
    std::string language = InstalledLanguage();
    GEParser block;
    int result = LoadLanguageBlock(language.c_str(), block);
    if (result != 0)
        return result;

    // 4. The block's font, or "tahoma".
    platform::DialogFont font;
    font.face = block.GetLine("[FONT]", false, false) == 0 && block.GetLastLine() != nullptr ? block.GetLastLine()
                                                                                             : kDefaultFont;
    font.height = 14;
    font.weight = 400;

    // 5.
    for (const LocalizedControl& control : kLocalizedControls)
    {
        if (block.GetLine(control.key, false, false) != 0 || block.GetLastLine() == nullptr)
        {
            GELog("GEApplicationWin32::LocalizeConfigDialog() key not found, was searching for '%s'", control.key);
            return kConfigDialogUserError;
        }
        dialog.SetItemText(control.id, block.GetLastLine());
        dialog.SetItemFont(control.id, font);
    }

    // 6.
    if (!dialog.HasControl(IDC_COMBO_SHADOW_QUALITY))
    {
        GELog("GEApplicationWin32::LocalizeConfigDialog() cannot find control IDC_COMBO_SHADOW_QUALITY");
        return kConfigDialogUserError;
    }
    dialog.SetItemFont(IDC_COMBO_SHADOW_QUALITY, font);
    for (const char* key : kShadowKeys)
    {
        if (block.GetLine(key, false, false) != 0 || block.GetLastLine() == nullptr)
        {
            GELog("GEApplicationWin32::LocalizeConfigDialog() key not found, was searching for '%s'", key);
            return kConfigDialogUserError;
        }
        dialog.ListAdd(IDC_COMBO_SHADOW_QUALITY, block.GetLastLine());
    }
    dialog.ListSetSelection(IDC_COMBO_SHADOW_QUALITY, gEnginePrefs.m_nShadowPrecision);
    // 7.
    return 0;
}

void GEFillConfigCombos(platform::Dialog& dialog, int level, bool restore)
{
    char text[64];
    switch (level)
    {
    case 1:
    {
        dialog.ListReset(IDC_COMBO_RESOLUTION);
        GEClearDisplayModeList();
        const ZPX_ADAPTER* adapter = nullptr;
        int selected = dialog.ListGetSelection(IDC_COMBO_DEVICE);
        if (GEGfxDevice != nullptr && selected >= 0)
            adapter = GEGfxDevice->Get_Adapter(selected);
        if (adapter != nullptr)
        {
            // The records in the adapter's order, each put in front of the list as it is made.
            std::vector<GEDisplayMode*> records;
            for (int i = 0; i < adapter->Mode_Count; ++i)
            {
                const ZPX_DISPLAY_MODE& mode = adapter->Modes[i];
                auto* record = new GEDisplayMode{mode.Width, mode.Height, mode.Bits_Per_Pixel, mode.Refresh_Rate};
                GEDisplayModeList.AddStart(record);
                records.push_back(record);
            }
            std::vector<int64_t> seen;
            for (GEDisplayMode* record : records)
            {
                int64_t key = static_cast<int64_t>(record->m_nWidth) * 65536 + record->m_nHeight;
                bool known = false;
                for (int64_t s : seen)
                    known = known || s == key;
                if (known)
                    continue;
                seen.push_back(key);
                std::snprintf(text, sizeof text, "%d x %d", record->m_nWidth, record->m_nHeight);
                InsertTop(dialog, IDC_COMBO_RESOLUTION, text, record);
            }
        }
        SelectFirstOrPreferred<GEDisplayMode>(dialog, IDC_COMBO_RESOLUTION, restore,
                                              [](const GEDisplayMode& m) {
                                                  return m.m_nWidth == gEnginePrefs.m_nWidth &&
                                                         m.m_nHeight == gEnginePrefs.m_nHeight;
                                              });
        dialog.PostMessage(GE_WM_FILL_COMBOS, 2, restore ? 1 : 0);
        break;
    }
    case 2:
    {
        dialog.ListReset(IDC_COMBO_QUALITY);
        if (auto* resolution = SelectedRecord<GEDisplayMode>(dialog, IDC_COMBO_RESOLUTION))
        {
            bool seen[kMaxDepth + 1] = {};
            GEMultiList view(GEDisplayModeList);
            while (auto* record = static_cast<GEDisplayMode*>(view.GetNext()))
            {
                int depth = record->m_nBitsPerPixel;
                if (record->m_nWidth != resolution->m_nWidth || record->m_nHeight != resolution->m_nHeight ||
                    depth < 0 || depth > kMaxDepth || seen[depth])
                    continue;
                seen[depth] = true;
                std::snprintf(text, sizeof text, "%d bits", depth);
                InsertTop(dialog, IDC_COMBO_QUALITY, text, record);
            }
        }
        SelectFirstOrPreferred<GEDisplayMode>(dialog, IDC_COMBO_QUALITY, restore,
                                              [](const GEDisplayMode& m)
                                              { return m.m_nBitsPerPixel == gEnginePrefs.m_nQuality; });
        dialog.PostMessage(GE_WM_FILL_COMBOS, 3, restore ? 1 : 0);
        break;
    }
    case 3:
    {
        dialog.ListReset(IDC_COMBO_REFRESH);
        auto* resolution = SelectedRecord<GEDisplayMode>(dialog, IDC_COMBO_RESOLUTION);
        auto* quality = SelectedRecord<GEDisplayMode>(dialog, IDC_COMBO_QUALITY);
        if (resolution != nullptr && quality != nullptr)
        {
            // Indexed by rate: a later record of the same rate replaces an earlier one.
            GEDisplayMode* byRate[kMaxRefresh + 1] = {};
            GEMultiList view(GEDisplayModeList);
            while (auto* record = static_cast<GEDisplayMode*>(view.GetNext()))
            {
                int rate = record->m_nRefreshRate;
                if (record->m_nWidth == resolution->m_nWidth && record->m_nHeight == resolution->m_nHeight &&
                    record->m_nBitsPerPixel == quality->m_nBitsPerPixel && rate >= 0 && rate <= kMaxRefresh)
                    byRate[rate] = record;
            }
            for (int rate = 0; rate <= kMaxRefresh; ++rate)
            {
                if (byRate[rate] == nullptr)
                    continue;
                std::snprintf(text, sizeof text, "%d Hz", rate);
                Append(dialog, IDC_COMBO_REFRESH, text, byRate[rate]);
            }
        }
        SelectFirstOrPreferred<GEDisplayMode>(dialog, IDC_COMBO_REFRESH, restore,
                                              [](const GEDisplayMode& m)
                                              { return m.m_nRefreshRate == gEnginePrefs.m_nFrequency; });
        break;
    }
    default:
        break;
    }
}

intptr_t GEConfigDialogProc(platform::Dialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    switch (message)
    {
    case platform::kWmInitDialog:
        InitDialog(dialog);
        return 1;
    case GE_WM_FILL_COMBOS:
        GEFillConfigCombos(dialog, static_cast<int>(wParam), lParam != 0);
        return 1;
    case platform::kWmCommand:
    {
        int id = platform::CommandId(wParam);
        int code = platform::CommandCode(wParam);
        if (code == platform::kCbnSelChange)
        {
            // A new adapter, resolution or colour depth refills the lists below it, without restoring.
            if (id == IDC_COMBO_DEVICE)
                dialog.PostMessage(GE_WM_FILL_COMBOS, 1, 0);
            else if (id == IDC_COMBO_RESOLUTION)
                dialog.PostMessage(GE_WM_FILL_COMBOS, 2, 0);
            else if (id == IDC_COMBO_QUALITY)
                dialog.PostMessage(GE_WM_FILL_COMBOS, 3, 0);
            return 1;
        }
        if (code != platform::kBnClicked)
            return 0;
        if (id == IDC_LAUNCH_GAME)
        {
            Launch(dialog);
            return 1;
        }
        if (id == IDC_EXIT_GAME)
        {
            dialog.EndDialog(kConfigDialogExitRequested);
            return 1;
        }
        return 0;
    }
    case platform::kWmClose:
        // Closed: the chosen settings stay as they were before the dialog (when they name a mode the device has).
        CloseKeepingAMode(dialog);
        return 1;
    default:
        return 0;
    }
}
