// Settings pages of the texture processors, modeless pages shown inside the processor dialog:
// - image converter (dialog 2016): group "Format" with "PC" 1132, "Dreamcast" 1133, "PS2" 1134; "Fast" 1087,
//   "Generate MipMaps" 1088, "Limit :" 1116, edit 1103 (memory limit, integer) with "kB". When "Dreamcast" and
//   "PS2" are both checked "PC" is checked too; the edit is enabled exactly while "Limit :" is checked (when
//   the page opens and on every click of those boxes).
// - texture import (dialog 2020): group "Input Path", edit 1124 (path), button 1123 "Path", "Include mipmap"
//   1136.
// - texture export (dialog 104): group "Output Path", edit 1012 (path), button 1022 "Path", "Extract Textures"
//   1026, "Standard pitcture format (" 1027, "with mimap )" 1028.
// The "Path" buttons would open a folder browser, which this platform has not: the folder is typed into the
// edit, and a click writes one diagnostics line.
#pragma once

#include "platform/dialog.h"

#include <memory>

class ZPXC_DYNAMIC;

class TEXTURE_PROCESSOR_PAGE final : public platform::DialogHandler
{
public:
    enum class KIND
    {
        Converter,
        Import,
        Export
    };
    static constexpr int kPC = 1132, kDC = 1133, kPS2 = 1134, kFast = 1087, kMipmap = 1088, kLimit_Flag = 1116,
                         kLimit = 1103;
    static constexpr int kImport_Path = 1124, kImport_Browse = 1123, kImport_Mipmaps = 1136;
    static constexpr int kExport_Path = 1012, kExport_Browse = 1022, kExport_Extract = 1026, kExport_Standard = 1027,
                         kExport_Levels = 1028;

    /// A page for the processor (not held; it owns the page).
    TEXTURE_PROCESSOR_PAGE(ZPXC_DYNAMIC* processor, KIND kind);
    /// Creates the page's window with the fields loaded; false when it cannot be made.
    bool Create();
    /// Moves the controls into the fields; false when the exchange failed.
    bool Take_Values();
    platform::Dialog* Get_Dialog() const { return m_Dialog.get(); }

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;
    void DoDataExchange(platform::DataExchange& exchange) override;

private:
    void Apply_Rules(platform::Dialog& dialog);
    ZPXC_DYNAMIC* m_Processor;
    KIND m_Kind;
    std::unique_ptr<platform::Dialog> m_Dialog;
};

/// Makes and shows the page of a processor (replacing page); 0, or 1 when it cannot be made.
int Open_Texture_Page(TEXTURE_PROCESSOR_PAGE*& page, ZPXC_DYNAMIC* processor, TEXTURE_PROCESSOR_PAGE::KIND kind);
/// Takes the values when save is set, then destroys the page; 1 when the values did not validate, else 0.
int Close_Texture_Page(TEXTURE_PROCESSOR_PAGE*& page, int save);
