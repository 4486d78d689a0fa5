// The settings page of the sound export (dialog 2017), a modeless page shown inside the processor dialog:
// edit 1092 "path" with button 1093 "Path", check boxes 1095 "Extract Wav", 1096 "DreamCast", 1097 "ADPCM",
// 1098 "downsample", 1115 "PS2" and 1134 "Merge Waveform", each exchanging the field of the same meaning.
// "ADPCM" and "downsample" only tell something about the Dreamcast conversion: they open disabled, whatever
// "DreamCast" shows, and every click of "DreamCast" enables them exactly while it is checked. The "Path" button
// opens the folder browser (Browse_Folder_Into): a chosen folder goes into the edit.
#pragma once

#include "platform/dialog.h"

#include <memory>

class ZPXC_DYNAMIC;

class SOUND_EXPORT_PAGE final : public platform::DialogHandler
{
public:
    static constexpr int kPath = 1092, kBrowse = 1093, kExtract = 1095, kDreamcast = 1096, kAdpcm = 1097,
                         kDownsample = 1098, kPs2 = 1115, kMerge = 1134;

    /// A page for the processor (not held; it owns the page).
    explicit SOUND_EXPORT_PAGE(ZPXC_DYNAMIC* processor);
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
    ZPXC_DYNAMIC* m_Processor;
    std::unique_ptr<platform::Dialog> m_Dialog;
};

/// Makes and shows the page of a processor (replacing page); 0, or 1 when it cannot be made.
int Open_Sound_Export_Page(SOUND_EXPORT_PAGE*& page, ZPXC_DYNAMIC* processor);
/// Takes the values when save is set, then destroys the page; 1 when the values did not validate, else 0.
int Close_Sound_Export_Page(SOUND_EXPORT_PAGE*& page, int save);
