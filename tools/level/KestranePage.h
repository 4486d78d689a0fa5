// KESTRANE_PAGE (CKestranePage): the settings page of the level build KESTRANE, dialog 121, a modeless child of
// the processor dialog. One group per path, each an edit and its "Browse..." button:
//   "Kestrane Reference Path"          edit 1174, button 1175: folder browser     "object reference path"
//   "Radiosity Configuration File"     edit 1177, button 1178: open-file dialog   "radiosity configuration path"
//   "Octree Output File"               edit 1179, button 1180: open-file dialog   "octree output file"
//   "Octree Size" (a label)            edit 1181                                  "octree size" (a number)
//   "GamaCorrector Configuration File" edit 1182, button 1183: open-file dialog   "gammacorrector configuration file"
//   "Texture Path"                     edit 1188, button 1189: folder browser     "textures path"
//   "Sky Scene To Merge"               edit 1184, button 1185: open-file dialog   "sky to merge scene"
// then the check boxes 1187 "Fast light calculation (approximation)" ("fast_light") and 1176 "Debug mode
// (generate intermediates files)" ("debug_mode"). An empty path edit stores no string. The open-file dialog
// puts the chosen file relative to the current folder when it lies inside it; the folder browser puts the
// chosen folder's full path, ended by a separator (a backslash is added when it has none).
//
// Take_Values reads every control first and writes the fields only when all of them were valid, so a refused
// octree size leaves the processor as it was.
#pragma once

#include "platform/dialog.h"

#include <memory>
#include <string>

class KESTRANE;

class KESTRANE_PAGE final : public platform::DialogHandler
{
public:
    static constexpr int kTemplate_Id = 121;
    static constexpr int kReference_Path = 1174, kReference_Browse = 1175;
    static constexpr int kRadiosity_File = 1177, kRadiosity_Browse = 1178;
    static constexpr int kOctree_File = 1179, kOctree_Browse = 1180;
    static constexpr int kOctree_Size = 1181;
    static constexpr int kGamma_File = 1182, kGamma_Browse = 1183;
    static constexpr int kSky_Scene = 1184, kSky_Browse = 1185;
    static constexpr int kDebug_Mode = 1176;
    static constexpr int kFast_Light = 1187;
    static constexpr int kTexture_Path = 1188, kTexture_Browse = 1189;

    /// A page for the processor (not held; it owns the page).
    explicit KESTRANE_PAGE(KESTRANE* processor);
    /// Creates the page's window with the fields loaded; false when it cannot be made.
    bool Create();
    /// Moves the controls into the fields; false when a value was refused (nothing taken then).
    bool Take_Values();
    platform::Dialog* Get_Dialog() const { return m_Dialog.get(); }
    static const platform::DialogTemplate& Template();

protected:
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;
    void DoDataExchange(platform::DataExchange& exchange) override;

private:
    KESTRANE* m_Processor;
    std::unique_ptr<platform::Dialog> m_Dialog;
};
