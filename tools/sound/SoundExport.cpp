// SOUND_EXPORT: the steps, the voice list and the conversions of one voice for each target.
#include "sound/SoundExport.h"

#include "frame/FilePaths.h"
#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "sound/SoundExportPage.h"
#include "sound/VagEncoder.h"
#include "texture/TextureFiles.h"
#include "zpx/kernel.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>

namespace
{
constexpr int32_t kFalse = 0;

bool Is_Stream_Voice(ZPX_VOICE* voice)
{
    const ZPX_VOICE_PARAMS* params = voice->Get_Params();
    return params != nullptr && (params->Flags & ZPX_VOICE_STREAM) != 0;
}

bool Same_Format(const ZPX_WAVE_FORMAT& a, const ZPX_WAVE_FORMAT& b)
{
    return a.Code == b.Code && a.Rate == b.Rate && a.Bits == b.Bits && a.Channels == b.Channels;
}

// The whole data of a waveform from its read position, which is put back afterwards. False when it reads
// short or memory runs out.
bool Read_Whole(ZPX_WAVE* wave, std::vector<uint8_t>& bytes)
{
    const uint32_t size = wave->Get_Size();
    try
    {
        bytes.assign(size, 0);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    const uint32_t read = size > 0 ? wave->Read(bytes.data(), size) : 0;
    if (read > 0 && wave->Seek(-static_cast<int32_t>(read)) != ZPX_OK)
        zpx_tools::Tool_Log("SOUND_EXPORT: a waveform's read position could not be put back");
    return read == size;
}

// True when the two waveforms hold the same format record and the same bytes. Equal bytes under another record
// (another rate, bit depth or channel count) are another sound: sharing them would play one voice at the wrong
// rate or as noise.
bool Same_Waveform(ZPX_WAVE* a, ZPX_WAVE* b)
{
    if (a == b)
        return true;
    if (a->Get_Size() != b->Get_Size() || !Same_Format(*a->Get_Format(), *b->Get_Format()))
        return false;
    if (a->Get_Size() == 0)
        return true;
    // Waveforms in memory are compared where they are; streamed ones are read.
    if (!a->Is_Stream() && !b->Is_Stream() && a->Get_Data() != nullptr && b->Get_Data() != nullptr)
        return std::memcmp(a->Get_Data(), b->Get_Data(), a->Get_Size()) == 0;
    std::vector<uint8_t> first, second;
    return Read_Whole(a, first) && Read_Whole(b, second) && first == second;
}

std::string Name_Of(const ZPXC_NAMABLE* object)
{
    const char* name = object != nullptr ? object->Get_Name() : nullptr;
    return name != nullptr ? name : "";
}

// The file a waveform's name gives: its folders as written ("snd\step.aif" stays in "snd/"), its title, and
// `extension` in place of its own (its own when null). False when the name has no usable title.
// A name from the scene that is absolute or holds a drive, ".." or an empty part is reduced to its title: kept
// whole it would write the file outside the output folder, over any file the user may write.
bool Output_Name(const char* name, const char* extension, std::string& file)
{
    std::string title, own_extension;
    if (!zpx_tools::Split_Texture_Name(name, title, own_extension))
        return false;
    std::string folders(name, static_cast<size_t>(zpx_tools::Get_File_Title(name) - name));
    bool safe = true;
    size_t start = 0;
    while (safe && start < folders.size())
    {
        const size_t end = folders.find_first_of("/\\", start);
        safe = platform::IsSafeFileName(std::string_view(folders).substr(start, end - start));
        start = end == std::string::npos ? folders.size() : end + 1;
    }
    if (!safe)
        folders.clear();
    for (char& c : folders)
        if (c == '\\')
            c = '/';
    file = folders + title + (extension != nullptr ? extension : own_extension.c_str());
    return true;
}

// The real path of an output file, its folders made when missing. False (nothing made) when the path leaves
// the data root.
bool Output_Path(const std::string& path, std::string& real)
{
    if (!zpx_tools::Resolve_Tool_Output(path, real))
        return false;
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(real).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, error); // a failure shows as the save's own
    return true;
}
} // namespace

ZPX_FIELD_INFO SOUND_EXPORT::Fields[7] = {
    {ZPX_FIELD_OFFSET(SOUND_EXPORT, m_Extract), zpx_tools_field::Sound_Extract, "Extract wav", &kFalse},
    {ZPX_FIELD_OFFSET(SOUND_EXPORT, m_Dreamcast), zpx_tools_field::Sound_Dreamcast, "Convert to DreamCast", &kFalse},
    {ZPX_FIELD_OFFSET(SOUND_EXPORT, m_Dreamcast_Adpcm), zpx_tools_field::Sound_Dreamcast_Adpcm,
     "Convert to DreamCast ADPCM", &kFalse},
    {ZPX_FIELD_OFFSET(SOUND_EXPORT, m_Dreamcast_Downsample), zpx_tools_field::Sound_Dreamcast_Downsample,
     "Convert to DreamCast downsample", &kFalse},
    {ZPX_FIELD_OFFSET(SOUND_EXPORT, m_Path), zpx_tools_field::Sound_Folder, "path", nullptr},
    {ZPX_FIELD_OFFSET(SOUND_EXPORT, m_Vag), zpx_tools_field::Sound_Vag, "Convert_To_Vag", &kFalse},
    {ZPX_FIELD_OFFSET(SOUND_EXPORT, m_Merge), zpx_tools_field::Sound_Merge, "Merge_Waveform", &kFalse},
};

ZPX_LABEL_CLASS(SOUND_EXPORT, zpx_tools_id::SNDE, zpx_tools_id::SCEP, Fields, "Sound Export");

SOUND_EXPORT::SOUND_EXPORT()
{
    Reset_Fields();
}

SOUND_EXPORT::~SOUND_EXPORT()
{
    Release_Buffers();
    delete m_Page;
}

int SOUND_EXPORT::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return Open_Sound_Export_Page(m_Page, this);
}

int SOUND_EXPORT::Close_Dialog(int save)
{
    return Close_Sound_Export_Page(m_Page, save);
}

void SOUND_EXPORT::Log_Line(const std::string& line)
{
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << line << "\r\n" << std::flush;
    else
        zpx_tools::Tool_Log("%s", line.c_str());
}

zpx_tools::SAMPLE_PROGRESS SOUND_EXPORT::Make_Progress()
{
    PROGRESS_LOG* log = Get_Log();
    return zpx_tools::SAMPLE_PROGRESS([log](float fraction)
                                      { return log != nullptr ? log->Set_Progress(fraction) : 0; });
}

// ---------------------------------------------------------------------------------------------------------
// The steps

ZPX_SCENE* SOUND_EXPORT::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    if (scene == nullptr)
        return nullptr;
    if (PROGRESS_LOG* log = Get_Log())
        (void)log->Set_Status(Label()); // only a window's text; nothing to handle
    if (m_Merge != 0)
        Merge_Waveforms(scene);
    if (m_Dreamcast != 0 && !Convert_Voices(scene, TARGET::Dreamcast))
        return nullptr;
    if (m_Vag != 0 && !Convert_Voices(scene, TARGET::Ps2))
        return nullptr;
    if (m_Extract != 0)
        Extract_Waveforms(scene);
    return scene;
}

void SOUND_EXPORT::List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files)
{
    if (scene == nullptr)
        return;
    Collect_Voices(scene);
    std::string folder = m_Path != nullptr ? m_Path : "";
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    const std::string what = std::string(Label()) + " file";
    // Named as the steps name them: a converted stream's file (the Dreamcast's "<title>.dcs" in the working
    // folder, the PlayStation 2's at the waveform's own name), and the waveform file of every voice that holds
    // a waveform once the conversions are done. A voice without a waveform is taken to load a PCM one from
    // its name.
    for (int32_t i = 0; i < m_Voices.Count; ++i)
    {
        ZPX_VOICE* voice = m_Voices[i];
        ZPX_WAVE* wave = voice->Get_Source();
        const std::string name = wave != nullptr && wave->Get_Name() != nullptr ? wave->Get_Name() : Name_Of(voice);
        if (name.empty())
            continue;
        const bool stream = Is_Stream_Voice(voice);
        const bool pcm = wave == nullptr || wave->Get_Format()->Code == ZPX_WAVE_PCM;
        std::string file, title, extension;
        if (m_Dreamcast != 0 && stream && pcm && zpx_tools::Split_Texture_Name(name.c_str(), title, extension))
            Add_File(files, what, (title + ".dcs").c_str(), true);
        const bool vag_stream = m_Vag != 0 && stream && pcm;
        if (vag_stream && Output_Name(name.c_str(), nullptr, file))
            Add_File(files, what, file.c_str(), true);
        // A stream made a PlayStation 2 file leaves its voice without a waveform; a voice that had none holds
        // one once a conversion made it.
        const bool holds = wave != nullptr ? !(vag_stream && m_Dreamcast == 0) : (m_Dreamcast != 0 || m_Vag != 0);
        if (m_Extract != 0 && holds && Output_Name(name.c_str(), ".wav", file))
            Add_File(files, what, (folder + file).c_str(), true);
    }
    m_Voices.Free();
}

void SOUND_EXPORT::Collect_Voices(ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    if (node->Is_Kind_Of(zpx_id::SONO))
        if (ZPX_VOICE* voice = static_cast<ZPX_SOUND_NODE*>(node)->Get_Voice())
            if (m_Voices.Push(voice) != ZPX_OK)
                zpx_tools::Tool_Log("SOUND_EXPORT: no memory for the voice list; a voice is left out");
    for (int i = 0; i < node->Child_Count(); ++i)
        Collect_Voices(node->Get_Child(i));
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            Collect_Voices(sector->Get_Member(i));
    }
}

bool SOUND_EXPORT::Convert_Voices(ZPX_SCENE* scene, TARGET target)
{
    Collect_Voices(scene);
    const int32_t count = m_Voices.Count;
    std::vector<bool> pending(size_t(count), true);
    PROGRESS_LOG* log = Get_Log();
    bool cancelled = false;
    for (int32_t i = 0; i < count && !cancelled; ++i)
    {
        if (log != nullptr && log->Set_Progress(float(i) / float(count)) != 0)
        {
            cancelled = true;
            break;
        }
        if (!pending[size_t(i)])
            continue;
        ZPX_VOICE* voice = m_Voices[i];
        const char* name = voice->Get_Name();
        if (log != nullptr)
            log->Printf("Convert %s...", name != nullptr ? name : "");
        // The source before the conversion is held while it runs, so that comparing it with what later voices
        // hold stays meaningful.
        ZPX_WAVE* before = voice->Get_Source();
        ZPX_WAVE_FORMAT before_format{};
        uint32_t before_size = 0;
        if (before != nullptr)
        {
            before->Add_Ref();
            before_format = *before->Get_Format();
            before_size = before->Get_Size();
        }
        const int result =
            target == TARGET::Dreamcast ? Convert_Voice_DreamCast(voice, m_Dreamcast_Adpcm) : Convert_Voice_Vag(voice);
        pending[size_t(i)] = false;
        if (result == ZPX_ERROR_CANCELLED)
            cancelled = true;
        else if (result != ZPX_OK)
        {
            // The voice keeps its waveform and the job goes on; its code tells the job the export was not whole.
            Log_Line(name != nullptr ? std::string("Can't convert : ") + name : "Can't convert a waveform. ");
            Note_Logged_Failure(result);
        }
        // A voice listed twice is done once. Later voices of the same sound take the result of a conversion that
        // went through: the same name, equal format records and data sizes (or neither had a source: both load
        // the file the name gives), or the very same waveform. Handing the result on after a failure would give a
        // later voice another sound's unconverted waveform (or none); handing it to a voice of the same name whose
        // source has another format record (rate, bit depth, channel count) or another length would play that
        // voice at the wrong rate or as another sound. After a failure, a later voice holding the very same waveform is
        // not converted again: it would fail the same way (each voice sharing a waveform logged the failure once more).
        ZPX_WAVE* now = voice->Get_Source();
        for (int32_t j = i + 1; j < count && !cancelled; ++j)
        {
            if (!pending[size_t(j)])
                continue;
            ZPX_VOICE* other = m_Voices[j];
            // The same voice met again is not converted twice: a nameless stream voice, left without a source by
            // its PlayStation 2 conversion, would otherwise be reported as a failure.
            if (other == voice)
            {
                pending[size_t(j)] = false;
                continue;
            }
            if (result != ZPX_OK && before != nullptr && other->Get_Source() == before)
            {
                pending[size_t(j)] = false;
                continue;
            }
            if (result == ZPX_OK)
            {
                ZPX_WAVE* held = other->Get_Source();
                const char* other_name = other->Get_Name();
                bool same = false;
                if (name != nullptr && other_name != nullptr)
                    same = std::strcmp(name, other_name) == 0 &&
                           (held == nullptr ? before == nullptr
                                            : before != nullptr && Same_Format(*held->Get_Format(), before_format) &&
                                                  held->Get_Size() == before_size);
                else
                    same = before != nullptr && held == before;
                if (!same)
                    continue;
                if (other->Set_Source(now) != ZPX_OK)
                    zpx_tools::Tool_Log("SOUND_EXPORT: a voice refused its new source");
                pending[size_t(j)] = false;
            }
        }
        if (before != nullptr)
            before->Release();
    }
    m_Voices.Free();
    if (cancelled)
        m_Stop_Code = ZPX_ERROR_CANCELLED;
    return !cancelled;
}

void SOUND_EXPORT::Extract_Waveforms(ZPX_SCENE* scene)
{
    Collect_Voices(scene);
    const int32_t count = m_Voices.Count;
    std::vector<bool> pending(size_t(count), true);
    std::string folder = m_Path != nullptr ? m_Path : "";
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    for (int32_t i = 0; i < count; ++i)
    {
        ZPX_VOICE* voice = m_Voices[i];
        ZPX_WAVE* wave = voice->Get_Source();
        if (!pending[size_t(i)] || wave == nullptr)
            continue;
        pending[size_t(i)] = false;
        if (wave->Get_Name() == nullptr && voice->Get_Name() != nullptr)
            wave->Set_Name(voice->Get_Name());
        bool written = false;
        std::string file, real;
        if (wave->Get_Name() == nullptr)
            Log_Line("Warning : a waveform without name is not extracted; it stays in the scene");
        else if (!Output_Name(wave->Get_Name(), ".wav", file))
        {
            Log_Line(std::string("Error : \"") + wave->Get_Name() + "\" gives no file name; the waveform stays");
            Note_Logged_Failure(ZPX_ERROR_FILE);
        }
        else
        {
            const std::string path = folder + file;
            const int code =
                Output_Path(path, real) ? zpx_tools::Get_Kernel()->Save_Object(wave, real.c_str()) : ZPX_ERROR_FILE;
            if (code != ZPX_OK)
            {
                Log_Line("Error : cannot write " + path + " (code " + std::to_string(code) + "); the waveform stays");
                Note_Logged_Failure(code);
            }
            written = code == ZPX_OK;
        }
        // Voices sharing the waveform share its fate: it leaves them all once it is on disk, else stays with all.
        // Taking a waveform that was not written out of the scene would lose the sound: it would be in no file
        // and in no scene.
        for (int32_t j = i; j < count; ++j)
        {
            if (j != i && (!pending[size_t(j)] || m_Voices[j]->Get_Source() != wave))
                continue;
            pending[size_t(j)] = false;
            if (written && m_Voices[j]->Get_Source() == wave && m_Voices[j]->Set_Source(nullptr) != ZPX_OK)
                zpx_tools::Tool_Log("SOUND_EXPORT: a voice refused to let go of its source");
        }
    }
    m_Voices.Free();
}

void SOUND_EXPORT::Merge_Waveforms(ZPX_SCENE* scene)
{
    Collect_Voices(scene);
    const int32_t count = m_Voices.Count;
    for (int32_t i = 0; i < count; ++i)
    {
        ZPX_VOICE* first = m_Voices[i];
        if (Is_Stream_Voice(first) || first->Get_Source() == nullptr)
            continue;
        for (int32_t j = i + 1; j < count; ++j)
        {
            ZPX_VOICE* second = m_Voices[j];
            // Sources are fetched afresh for every pair: a voice merged earlier compares through its new one.
            ZPX_WAVE* a = first->Get_Source();
            ZPX_WAVE* b = second->Get_Source();
            if (Is_Stream_Voice(second) || a == nullptr || b == nullptr || a == b)
                continue;
            if (Same_Waveform(a, b) && second->Set_Source(a) != ZPX_OK)
                zpx_tools::Tool_Log("SOUND_EXPORT: a voice refused the merged waveform");
        }
    }
    m_Voices.Free();
}

// ---------------------------------------------------------------------------------------------------------
// One voice

void SOUND_EXPORT::Release_Buffers()
{
    if (m_Loaded && m_Wave != nullptr)
        m_Wave->Release();
    m_Loaded = false;
    m_Wave = nullptr;
    m_Count = 0;
    m_Channels = 0;
    std::vector<uint8_t>().swap(m_Output);
    for (int c = 0; c < 2; ++c)
    {
        std::vector<uint8_t>().swap(m_Vag_Data[c]);
        std::vector<int16_t>().swap(m_Pcm[c]);
    }
}

int SOUND_EXPORT::Take_Source(ZPX_VOICE* voice)
{
    Release_Buffers();
    const ZPX_VOICE_PARAMS* params = voice->Get_Params();
    m_Voice_Flags = params != nullptr ? params->Flags : 0;
    m_Wave = voice->Get_Source();
    if (m_Wave != nullptr)
        return ZPX_OK;
    // Loading from a null name would hand the core's file reader no path at all.
    if (voice->Get_Name() == nullptr)
    {
        Log_Line("Error : a voice has neither a waveform nor a name to load one from");
        return ZPX_ERROR_NOT_FOUND;
    }
    ZPX_REFERENCE* object = zpx_tools::Get_Kernel()->Create_Object(zpx_id::WAVE);
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::WAVE))
    {
        if (object != nullptr)
            object->Release();
        return ZPX_ERROR_FAILED;
    }
    auto* wave = static_cast<ZPX_WAVE*>(object);
    wave->Add_Ref();
    const int code = wave->Load(voice->Get_Name());
    if (code != ZPX_OK)
    {
        wave->Release();
        return code;
    }
    m_Wave = wave;
    m_Loaded = true;
    return ZPX_OK;
}

int SOUND_EXPORT::Read_Channels(TARGET target, bool stream)
{
    const ZPX_WAVE_FORMAT& f = m_Format;
    const std::string name = Name_Of(m_Wave);
    if ((f.Bits != 8 && f.Bits != 16) || (f.Channels != 1 && f.Channels != 2) || f.Rate < 1)
    {
        Log_Line("Error : " + name + ": " + std::to_string(f.Bits) + " bits, " + std::to_string(f.Channels) +
                 " channels at " + std::to_string(f.Rate) + " Hz is not a PCM form that can be converted");
        return ZPX_NOT_HANDLED;
    }
    std::vector<uint8_t> bytes;
    // A waveform whose data reads short fails the voice: converting the bytes that came would cut the sound.
    if (!Read_Whole(m_Wave, bytes))
    {
        Log_Line("Error : the data of " + name + " reads short");
        return ZPX_ERROR_BAD_DATA;
    }
    const size_t frame = size_t(f.Bits / 8) * size_t(f.Channels);
    const size_t frames = bytes.size() / frame;
    if (frames > size_t(zpx_tools::kMaxSoundSamples))
    {
        Log_Line("Error : " + name + " holds more samples than a sound may");
        return ZPX_ERROR_BAD_DATA;
    }
    PROGRESS_LOG* log = Get_Log();
    zpx_tools::SAMPLE_PROGRESS progress = Make_Progress();
    const bool dreamcast = target == TARGET::Dreamcast;
    int code = ZPX_OK;
    m_Channels = 1;
    if (f.Bits == 8 && f.Channels == 1)
    {
        if (log != nullptr)
            log->Printf("Convert 8bits mono to 16bits mono...");
        // Only the Dreamcast road reports progress here.
        code = zpx_tools::Convert_8_Mono(bytes.data(), frames, m_Pcm[0], dreamcast ? &progress : nullptr);
    }
    else if (f.Bits == 8)
    {
        if (log != nullptr && !dreamcast)
            log->Printf("Convert 8bits stereo to 16bits stereo...");
        if (log != nullptr)
            log->Printf("Deinterlace 8bits stereo to 16bits stereo...");
        code = zpx_tools::Deinterlace_8(bytes.data(), frames, m_Pcm[0], m_Pcm[1], &progress);
        // A Dreamcast sample keeps the first channel only.
        m_Channels = dreamcast && !stream ? 1 : 2;
    }
    else if (f.Channels == 2 && dreamcast && !stream)
    {
        if (log != nullptr)
            log->Printf("Convert 16bits stereo to 16bits mono...");
        code = zpx_tools::Mix_To_Mono(bytes.data(), frames, m_Pcm[0], &progress);
    }
    else if (f.Channels == 2)
    {
        if (log != nullptr && !dreamcast)
            log->Printf("Read 16bits stereo...");
        if (log != nullptr)
            log->Printf("Deinterlace 16bits stereo...");
        code = zpx_tools::Deinterlace_16(bytes.data(), frames, m_Pcm[0], m_Pcm[1], &progress);
        m_Channels = 2;
    }
    else
    {
        if (log != nullptr)
            log->Printf("Read 16bits mono...");
        try
        {
            zpx_tools::Read_16_Mono(bytes.data(), frames, m_Pcm[0]);
        }
        catch (const std::bad_alloc&)
        {
            code = ZPX_ERROR_NO_MEMORY;
        }
    }
    if (m_Channels == 1)
        std::vector<int16_t>().swap(m_Pcm[1]);
    if (code == ZPX_ERROR_NO_MEMORY)
        code = ZPX_ERROR_FAILED;
    m_Count = static_cast<int32_t>(frames);
    m_Rate = f.Rate;
    return code;
}

int SOUND_EXPORT::Resample(int32_t count)
{
    if (PROGRESS_LOG* log = Get_Log())
        log->Printf("Resample (%d -> %d)...", m_Count, count);
    zpx_tools::SAMPLE_PROGRESS progress = Make_Progress();
    int code = zpx_tools::Resample(m_Pcm, m_Channels, count, m_Rate, &progress);
    if (code == ZPX_OK)
        m_Count = count;
    return code == ZPX_ERROR_NO_MEMORY ? ZPX_ERROR_FAILED : code;
}

std::string SOUND_EXPORT::Result_Name(ZPX_VOICE* voice) const
{
    return m_Wave != nullptr && m_Wave->Get_Name() != nullptr ? m_Wave->Get_Name() : Name_Of(voice);
}

ZPX_WAVE* SOUND_EXPORT::Make_Wave(const std::string& name, const ZPX_WAVE_FORMAT& format, const void* data, size_t size,
                                  int& code)
{
    ZPX_REFERENCE* object = zpx_tools::Get_Kernel()->Create_Object(zpx_id::WAVE);
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::WAVE) || size > UINT32_MAX)
    {
        if (object != nullptr)
            object->Release();
        Log_Line("Error : no waveform object for " + name);
        code = ZPX_ERROR_FAILED;
        return nullptr;
    }
    auto* wave = static_cast<ZPX_WAVE*>(object);
    wave->Add_Ref();
    if (!name.empty())
        wave->Set_Name(name.c_str());
    code = wave->Set_Data(&format, data, static_cast<uint32_t>(size));
    if (code != ZPX_OK)
    {
        Log_Line("Error : the new waveform of " + name + " refused its data (code " + std::to_string(code) + ")");
        wave->Release();
        return nullptr;
    }
    return wave;
}

int SOUND_EXPORT::Convert_Voice_DreamCast(ZPX_VOICE* voice, int adpcm)
{
    if (voice == nullptr)
        return ZPX_ERROR_FAILED;
    int code = Take_Source(voice);
    if (code != ZPX_OK)
        return code;
    m_Format = *m_Wave->Get_Format();
    if (m_Format.Code == ZPX_WAVE_SAMPLE || m_Format.Code == ZPX_WAVE_STREAM_SAMPLE)
    {
        Release_Buffers();
        return ZPX_OK; // already a Dreamcast sound
    }
    if (m_Format.Code != ZPX_WAVE_PCM)
    {
        Release_Buffers();
        return ZPX_NOT_HANDLED;
    }
    const bool stream = (m_Voice_Flags & ZPX_VOICE_STREAM) != 0;
    code = Read_Channels(TARGET::Dreamcast, stream);
    const int32_t fitted = zpx_tools::Dreamcast_Fitted_Count(m_Count, stream, adpcm != 0, m_Dreamcast_Downsample != 0);
    if (code == ZPX_OK && fitted != m_Count)
        code = Resample(fitted);
    ZPX_WAVE_FORMAT record{};
    zpx_tools::SAMPLE_PROGRESS progress = Make_Progress();
    PROGRESS_LOG* log = Get_Log();
    if (code == ZPX_OK && (stream || adpcm != 0) && log != nullptr)
        log->Printf("Convert to adpcm...");
    if (code == ZPX_OK && stream)
    {
        code = zpx_tools::Encode_Dreamcast_Adpcm_Stream(m_Pcm, m_Channels, m_Count, m_Output, &progress);
        record = {ZPX_WAVE_STREAM_SAMPLE, m_Rate, 4, m_Channels};
    }
    else if (code == ZPX_OK && adpcm != 0)
    {
        code = zpx_tools::Encode_Dreamcast_Adpcm(m_Pcm[0].data(), m_Count, m_Output, &progress);
        record = {ZPX_WAVE_SAMPLE, m_Rate, 4, 1};
    }
    else if (code == ZPX_OK)
    {
        try
        {
            m_Output.resize(size_t(m_Count) * 2);
            for (int32_t i = 0; i < m_Count; ++i)
            {
                m_Output[2 * size_t(i)] = uint8_t(uint16_t(m_Pcm[0][size_t(i)]) & 0xFF);
                m_Output[2 * size_t(i) + 1] = uint8_t(uint16_t(m_Pcm[0][size_t(i)]) >> 8);
            }
        }
        catch (const std::bad_alloc&)
        {
            code = ZPX_ERROR_FAILED;
        }
        record = {ZPX_WAVE_SAMPLE, m_Rate, 16, 1};
    }
    if (code != ZPX_OK)
    {
        Release_Buffers();
        return code;
    }

    const std::string name = Result_Name(voice);
    ZPX_WAVE* result = nullptr;
    if (stream && !name.empty())
    {
        // The ADPCM goes to <title>.dcs in the working folder; the waveform keeps the file's name.
        std::string title, extension;
        if (!zpx_tools::Split_Texture_Name(name.c_str(), title, extension))
        {
            Log_Line("Error : \"" + name + "\" gives no file name for its stream");
            Release_Buffers();
            return ZPX_ERROR_FILE;
        }
        const std::string file = title + ".dcs";
        std::string real;
        // A ".dcs" file that cannot be written fails the voice, which keeps its old waveform: a waveform naming
        // a file that is not there would leave the game a stream it cannot play while the job reported success.
        if (!zpx_tools::Resolve_Tool_Output(file, real) ||
            !platform::WriteFileAtomically(real, m_Output.data(), m_Output.size()))
        {
            Log_Line("Error : cannot write " + file + "; " + name + " keeps its waveform");
            Release_Buffers();
            return ZPX_ERROR_FILE;
        }
        // The file name with its terminating zero, and one more zero when a stereo record needs whole frames: the
        // core's waveform refuses data that is not a whole number of frames, which would fail the voice.
        std::vector<uint8_t> text(file.begin(), file.end());
        text.push_back(0);
        if (text.size() % size_t(m_Channels) != 0)
            text.push_back(0);
        result = Make_Wave(name, record, text.data(), text.size(), code);
    }
    else
        result = Make_Wave(name, record, m_Output.data(), m_Output.size(), code);
    if (result == nullptr)
    {
        Release_Buffers();
        return code;
    }
    // The old waveform goes only now that the new one is complete.
    code = voice->Set_Source(result);
    result->Release();
    Release_Buffers();
    return code;
}

int SOUND_EXPORT::Convert_Voice_Vag(ZPX_VOICE* voice)
{
    if (voice == nullptr)
        return ZPX_ERROR_FAILED;
    int code = Take_Source(voice);
    if (code != ZPX_OK)
        return code;
    m_Format = *m_Wave->Get_Format();
    if (m_Format.Code == ZPX_WAVE_CONSOLE_SAMPLE || m_Format.Code == ZPX_WAVE_CONSOLE_STREAM)
    {
        Release_Buffers();
        return ZPX_OK; // already a PlayStation 2 sound
    }
    if (m_Format.Code != ZPX_WAVE_PCM)
    {
        Release_Buffers();
        return ZPX_NOT_HANDLED;
    }
    const bool stream = (m_Voice_Flags & ZPX_VOICE_STREAM) != 0;
    code = Read_Channels(TARGET::Ps2, stream);
    if (code != ZPX_OK)
    {
        Release_Buffers();
        return code;
    }
    const bool long_stream = stream && m_Count >= zpx_vag::kLongStreamSamples;
    if (long_stream)
        code = Resample(zpx_tools::Ps2_Stream_Fitted_Count(m_Count));
    // Every channel is attempted, the second also when the first failed; the voice fails when either did.
    for (int c = 0; c < m_Channels && (code == ZPX_OK || (c > 0 && code == ZPX_ERROR_FAILED)); ++c)
    {
        if (PROGRESS_LOG* log = Get_Log(); log != nullptr)
            log->Printf("Convert to adpcm..."); // once per channel: each is its own encoder run
        try
        {
            m_Vag_Data[c].resize(zpx_tools::Vag_Channel_Bytes(size_t(m_Count)));
            zpx_tools::Encode_Vag_Channel(m_Pcm[c].data(), size_t(m_Count), m_Vag_Data[c].data());
        }
        catch (const std::bad_alloc&)
        {
            code = ZPX_ERROR_FAILED;
        }
        std::vector<int16_t>().swap(m_Pcm[c]);
    }
    if (code != ZPX_OK)
    {
        Release_Buffers();
        return code;
    }

    const ZPX_WAVE_FORMAT record = {stream ? ZPX_WAVE_CONSOLE_STREAM : ZPX_WAVE_CONSOLE_SAMPLE, m_Rate, 4, m_Channels};
    const std::string name = Result_Name(voice);
    if (!stream)
    {
        // The channels one after the other.
        try
        {
            m_Output = m_Vag_Data[0];
            if (m_Channels == 2)
                m_Output.insert(m_Output.end(), m_Vag_Data[1].begin(), m_Vag_Data[1].end());
        }
        catch (const std::bad_alloc&)
        {
            Release_Buffers();
            return ZPX_ERROR_FAILED;
        }
        ZPX_WAVE* result = Make_Wave(name, record, m_Output.data(), m_Output.size(), code);
        if (result == nullptr)
        {
            Release_Buffers();
            return code;
        }
        code = voice->Set_Source(result);
        result->Release();
        Release_Buffers();
        return code;
    }

    // A stream lives in its own file, named after the waveform; the voice is left without a source.
    std::string file, real;
    if (name.empty() || !Output_Name(name.c_str(), nullptr, file))
    {
        Log_Line("Error : \"" + name + "\" gives no file name for its stream");
        Release_Buffers();
        return ZPX_ERROR_FILE;
    }
    for (int c = 0; c < m_Channels; ++c)
        zpx_tools::Set_Stream_Loop_Flags(m_Vag_Data[c].data(), m_Vag_Data[c].size(), long_stream);
    if (!zpx_tools::Lay_Out_Vag_Stream(m_Vag_Data, m_Channels, long_stream, m_Output))
    {
        Release_Buffers();
        return ZPX_ERROR_FAILED;
    }
    ZPX_WAVE* result = Make_Wave(name, record, m_Output.data(), m_Output.size(), code);
    if (result == nullptr)
    {
        Release_Buffers();
        return code;
    }
    code = Output_Path(file, real) ? zpx_tools::Get_Kernel()->Save_Object(result, real.c_str()) : ZPX_ERROR_FILE;
    result->Release();
    // A stream whose file was not written keeps its old waveform and fails: leaving the voice without a source
    // would lose the sound (in no file and no scene) while the job reported success.
    if (code != ZPX_OK)
    {
        Log_Line("Error : cannot write " + file + " (code " + std::to_string(code) + "); " + name +
                 " keeps its waveform");
        Release_Buffers();
        return ZPX_ERROR_FILE;
    }
    if (!m_Loaded)
        code = voice->Set_Source(nullptr);
    Release_Buffers();
    return code;
}
