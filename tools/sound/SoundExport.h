// SOUND_EXPORT ('SNDE', "Sound Export"): prepares the sounds of a scene for a target machine.
//
// The unit of work is the voice of each sound node ('SONO') of the scene, found depth first (a node, its
// children, then a sector's members; a voice met twice is listed twice); the voice's waveform is its source.
// Four steps, each switched by a field, always run in this order:
//   1. "Merge_Waveform": voices whose sources have the same format record and the same bytes share the first
//      one's waveform (stream voices never take part);
//   2. "Convert to DreamCast": each voice's plain PCM becomes a Dreamcast sample (format 4: 16-bit PCM, or with
//      "Convert to DreamCast ADPCM" 4-bit ADPCM) or, for a stream voice (flag 0x100), a Dreamcast stream
//      (format 5) whose ADPCM goes to the file <title>.dcs in the working folder, the waveform keeping the file
//      name (zero-terminated);
//   3. "Convert_To_Vag": each voice's plain PCM becomes PlayStation 2 VAG data, a sample (format 6, the
//      channels one after the other) or, for a stream voice, a stream (format 7, loop flags and padding) saved
//      through the kernel to a file of the waveform's name (its folders kept, relative to the working folder);
//      the stream voice is then left without a source;
//   4. "Extract wav": every waveform is saved through the kernel as "path"/<name>.wav (the waveform's name with
//      its folders, its extension replaced) and leaves its voices.
// A name from the scene that is absolute or holds a drive or ".." is reduced to its file title, so that it never
// leads out of the output folder; a name without a usable title is refused with a log line. Missing folders of
// an output file are made.
//
// The lengths each target needs (SoundSamples.h): Dreamcast samples of 16-bit PCM go to a multiple of 16
// samples, ADPCM ones to a multiple of 64 (longer ones to a multiple of 32768, or down to 65520 / 65472
// samples with "Convert to DreamCast downsample"), Dreamcast streams to a multiple of 32768 of at least
// 131072; PlayStation 2 streams of 86016 samples or more to 57344 x b + 8192. Fitting resamples (nearest
// lower sample) and changes the rate so that the duration stays.
//
// Voices that share a name (or nameless voices that share one waveform) are converted once: a later one takes
// the first one's result, but only when that conversion succeeded and the two sources had equal format
// records (or neither had a source, both being loaded from the file their name gives). A voice without a
// source is converted from the wave file its name gives. Handing a result on after a failure, or across
// different records, would give a voice another sound's unconverted waveform or play it at the wrong rate.
//
// A conversion replaces the source only once its result is complete, file included: a file that cannot be
// written, a waveform that refuses its data or any other failure leaves the voice with its old waveform and
// writes a line to the log (letting the old waveform go first would lose the sound while the job reported
// success). Codes of the conversions: 0 done (or nothing to do: already converted for that
// target); 1 no waveform object from the core or no memory; 2 an output file could not be written or has no
// usable name; 3 the waveform is not plain 8/16-bit mono or stereo PCM (a result of the other target, for
// instance); 4 a voice without source nor name; 5 the waveform's data reads short; 9 cancelled in the progress
// window (the job then stops); a failing load passes its own code.
#pragma once

#include "frame/SceneProcessor.h"
#include "sound/SoundSamples.h"
#include "zpx/classdecl.h"
#include "zpx/sound.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zpx_tools_field
{
constexpr ZPX_ID Sound_Extract = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'w', 'v', 'e');
constexpr ZPX_ID Sound_Dreamcast = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'w', 'v', 'k');
constexpr ZPX_ID Sound_Dreamcast_Adpcm = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'w', 'k', 'a');
constexpr ZPX_ID Sound_Dreamcast_Downsample = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'w', 'k', 'd');
constexpr ZPX_ID Sound_Folder = ZPX_MAKE_ID(ZPX_FIELD_STRING, 'd', 'i', 'r');
constexpr ZPX_ID Sound_Vag = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'p', 's', 'a');
constexpr ZPX_ID Sound_Merge = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'm', 'e', 'r');
} // namespace zpx_tools_field

class ZPX_VOICE;
class ZPX_WAVE;
class SOUND_EXPORT_PAGE;

class SOUND_EXPORT : public SCENE_PROCESSOR
{
public:
    SOUND_EXPORT();
    ~SOUND_EXPORT() override;

    /// The settings page (dialog 2017): made and shown by Create_Dialog (0, or 1 when it cannot be made), its
    /// values taken by Close_Dialog when save is set (1 when they did not validate) and destroyed.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    int Close_Dialog(int save) override;
    SOUND_EXPORT_PAGE* Get_Page() const { return m_Page; }

    /// Runs the steps the fields switch on. The scene, or null when the user cancelled in the progress window
    /// (stop code 9) or the scene is null; voices converted before a cancel keep their results.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// The files Process writes for the scene's voices: the stream files of the conversions and the extracted
    /// waveform files, named as the steps name them.
    void List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files) override;
    /// One voice for the Dreamcast; adpcm chooses 4-bit ADPCM for samples. A code of the header's list.
    virtual int Convert_Voice_DreamCast(ZPX_VOICE* voice, int adpcm);
    /// One voice for the PlayStation 2. A code of the header's list.
    virtual int Convert_Voice_Vag(ZPX_VOICE* voice);
    /// Shares equal waveforms between the scene's voices.
    virtual void Merge_Waveforms(ZPX_SCENE* scene);

    /// Appends the voices of the node and of everything below it to the voice list.
    void Collect_Voices(ZPX_NODE* node);

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[7];

protected:
    enum class TARGET
    {
        Dreamcast,
        Ps2
    };
    /// The conversion loop of one target; false when the user cancelled.
    bool Convert_Voices(ZPX_SCENE* scene, TARGET target);
    void Extract_Waveforms(ZPX_SCENE* scene);

    /// The voice's source as the current waveform, loaded from the voice's name when it has none. 0 or a code.
    int Take_Source(ZPX_VOICE* voice);
    /// The current waveform's samples into the 16-bit channel buffers, in the input form of the target. 0 or a
    /// code.
    int Read_Channels(TARGET target, bool stream);
    /// Resamples the channel buffers to count samples ("Resample (%d -> %d)..."). 0 or a code.
    int Resample(int32_t count);
    /// The name the result takes: the old waveform's, else the voice's (empty when neither has one).
    std::string Result_Name(ZPX_VOICE* voice) const;
    /// A new held waveform named name with the record and data; null (logged) when it cannot be made.
    ZPX_WAVE* Make_Wave(const std::string& name, const ZPX_WAVE_FORMAT& format, const void* data, size_t size,
                        int& code);
    /// Forgets the work state: a waveform the processor loaded is released, the buffers are freed.
    void Release_Buffers();
    /// Writes a line to the log's stream.
    void Log_Line(const std::string& line);
    zpx_tools::SAMPLE_PROGRESS Make_Progress();

    // Fields.
    int32_t m_Extract = 0;
    int32_t m_Dreamcast = 0;
    int32_t m_Dreamcast_Adpcm = 0;
    int32_t m_Dreamcast_Downsample = 0;
    char* m_Path = nullptr;
    int32_t m_Vag = 0;
    int32_t m_Merge = 0;

    // Work state of one voice's conversion.
    bool m_Loaded = false;      // the current waveform was loaded by the processor (held)
    ZPX_WAVE* m_Wave = nullptr; // the current waveform
    ZPX_WAVE_FORMAT m_Format{}; // a copy of its format record
    uint32_t m_Voice_Flags = 0; // the flags word of the voice's parameter block
    int32_t m_Count = 0;        // samples per channel
    int32_t m_Rate = 0;         // target rate
    std::vector<uint8_t> m_Output;
    std::vector<uint8_t> m_Vag_Data[2];
    std::vector<int16_t> m_Pcm[2];
    int m_Channels = 0; // output channel count

    ZPX_ARRAY<ZPX_VOICE*> m_Voices; // not held
    SOUND_EXPORT_PAGE* m_Page = nullptr;
};
