// The launch dialog: video device, resolution, colour depth, refresh rate, z-buffer depth and the two
// shadow settings, chosen before the renderer device opens.
//
// The dialog runs on the platform's dialog model (a real window system or a script). Its labels come from
// the language file "Datas\Prefs\ConfigPanelLanguages.ini", in the language the registry names
// ("Install_Language" of the game's key, "french" when absent). Its lists cascade: the adapter gives the
// resolutions, the resolution the colour depths, the colour depth the refresh rates; the first fill
// restores the registry's preferences. "&Launch Game" writes the choice into the engine preferences and
// the chosen mode and depth records (GEChosenMode, GEChosenDepth) and ends with 0; "E&xit Game" ends with
// 3; a localisation failure ends the dialog with its code (4 or 177) before anything is shown. A picture
// band (the program's picture, Datas\Prefs\ConfigPanel.qst here) stands above the options.
#pragma once

#include "platform/dialog.h"

#include <cstdint>

/// Control ids of the launch dialog (resource 102).
enum GEConfigControl : int
{
    IDC_LAUNCH_GAME = 1,     // IDOK: the default push button
    IDC_PICTURE_BAND = 1001, // the picture band at the top (a static picture of the resource; our own id)
    IDC_CHECK_FULLSCREEN = 1002,
    IDC_COMBO_DEVICE = 1003,
    IDC_COMBO_RESOLUTION = 1004,
    IDC_COMBO_QUALITY = 1005,
    IDC_COMBO_ZBUFFER = 1007,
    IDC_COMBO_REFRESH = 1008,
    IDC_EXIT_GAME = 1009,
    IDC_COMBO_SHADOW_QUALITY = 1010,
    IDC_CHECK_SHADOW_ALL_NPC = 1011,
    IDC_STATIC_DEVICE = 1012,
    IDC_STATIC_RESOLUTION = 1013,
    IDC_STATIC_QUALITY = 1014,
    IDC_STATIC_REFRESH = 1015,
    IDC_STATIC_ZBUFFER = 1016,
    IDC_STATIC_SHADOW = 1017,
    IDC_GROUP_VIDEO = 1018,
};

/// The private message of the cascade: wParam is the level (1 to 3), lParam non-zero restores the
/// preferences.
constexpr unsigned GE_WM_FILL_COMBOS = platform::kWmUser + 1;

/// The launch dialog's template (dialog resource 102).
const platform::DialogTemplate& GEConfigDialogTemplate();

/// The program's picture shown in the band at the top of the launch dialog (resource 105 of the original).
constexpr const char* GE_CONFIG_BAND_PICTURE = "Datas\\Prefs\\ConfigPanel.qst";

/// Puts the band's picture into the dialog's picture control: 0; 4 when the picture's file cannot be opened,
/// 11 when it is not a picture the core can read and turn into 32-bit pixels (said in the log). The dialog
/// goes on without its band then.
int GELoadConfigBand(platform::Dialog& dialog);

/// The launch dialog's procedure. Its end code is 0 (launch), 3 (exit) or the localisation failure code.
intptr_t GEConfigDialogProc(platform::Dialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

/// Gives the dialog its language's texts and font, and fills the shadow list. 0; 4 when the language file
/// cannot be loaded; 177 when the language or one of its keys is missing.
int LocalizeConfigDialog(platform::Dialog& dialog);

/// The cascade from level 1 (resolutions of the selected adapter), 2 (colour depths of the selected
/// resolution) or 3 (refresh rates of the selected resolution and depth). Levels 1 and 2 post the next.
void GEFillConfigCombos(platform::Dialog& dialog, int level, bool restore);
