// Voices ('VOIC') and sound nodes ('SONO'). A voice keeps its parameters and source; the device it is
// attached to does the playing.
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "storage/ChunkIo.h"
#include "zpx/sound.h"

#include <new>
#include <vector>

namespace
{
// Voices keep their playing parameters, source and position, and pass play, stop and buffer
// requests to the one device they are attached to; a sound node carries a voice through the scene.
// Set_Device has to attach a device first, as Play, Commit and the buffer locks return
// ZPX_ERROR_NO_DEVICE without one. On a sound update the node writes its world position into its
// voice, then commits the voice if it belongs to the device being updated. Both classes save and
// load through chunks, handing ids they don't know to their base class.
constexpr ZPX_ID kParamChunk = ZPX_ID_OF("vprm");
constexpr ZPX_ID kSourceSlot = ZPX_ID_OF("srce");
constexpr ZPX_ID kVoiceSlot = ZPX_ID_OF("voic");

ZPX_REGISTER_CORE_CLASS(ZPX_VOICE::Class_Info);

ZPX_REGISTER_CORE_CLASS(ZPX_SOUND_NODE::Class_Info);

// Takes the new reference before dropping the old one, so that passing the object already held
// can't destroy it in between. Either side may be null.
template <class T> void Hold(T*& member, T* value)
{
    if (value != nullptr)
        value->Add_Ref();
    if (member != nullptr)
        member->Release();
    member = value;
}
} // namespace

ZPX_VOICE::ZPX_VOICE() = default;

ZPX_VOICE::~ZPX_VOICE()
{
    // The device is told while the voice still holds its source, and is released only after
    // Detach_Voice has returned, since that release could be the last.
    if (m_Device != nullptr)
    {
        m_Device->Detach_Voice(this);
        m_Device->Release();
        m_Device = nullptr;
    }
    if (m_Source != nullptr)
        m_Source->Release();
}

ZPX_CLASS(ZPX_VOICE, zpx_id::VOIC, zpx_id::NAME, ZPX_NO_FIELDS);

// The playing bit is brought up to date on request: if it is set but no device still plays the
// voice, it is cleared before the pointer is returned. The pointer is to the member itself, so the
// caller's writes change the voice.
ZPX_VOICE_PARAMS* ZPX_VOICE::Get_Params()
{
    if ((m_Params.Flags & ZPX_VOICE_PLAYING) != 0 && (m_Device == nullptr || !m_Device->Voice_Playing(this)))
        m_Params.Flags &= ~ZPX_VOICE_PLAYING;
    return &m_Params;
}

int ZPX_VOICE::Set_Source(ZPX_WAVE* source)
{
    if (source == m_Source)
        return ZPX_OK;
    // The device stops the voice while the old source is still held, and hears of the change only
    // once the new one is in place. Playback isn't resumed here.
    if (m_Device != nullptr)
    {
        m_Device->Stop_Voice(this, true);
        m_Params.Flags &= ~ZPX_VOICE_PLAYING;
    }
    Hold(m_Source, source);
    if (m_Device != nullptr)
        m_Device->Voice_Source_Changed(this);
    return ZPX_OK;
}

// The old device is let go before the new one is tried, so a failed attach leaves the voice with
// no device rather than back on the old one. ZPX_VOICE_DEFERRED counts as attached, and is
// returned so that the caller can tell it from ZPX_OK.
int ZPX_VOICE::Set_Device(ZPX_SND* device)
{
    if (device == m_Device)
        return ZPX_OK;
    if (m_Device != nullptr)
    {
        m_Device->Detach_Voice(this);
        m_Params.Flags &= ~ZPX_VOICE_PLAYING;
        m_Device->Release();
        m_Device = nullptr;
    }
    if (device == nullptr)
        return ZPX_OK;
    int result = device->Attach_Voice(this);
    if (result != ZPX_OK && result != ZPX_VOICE_DEFERRED)
        return result;
    device->Add_Ref();
    m_Device = device;
    return result;
}

int ZPX_VOICE::Play()
{
    if (m_Device == nullptr)
        return ZPX_ERROR_NO_DEVICE;
    int result = m_Device->Play_Voice(this);
    // The changed bit goes and the playing bit comes only on ZPX_OK; any other result leaves the
    // flags as they were.
    if (result == ZPX_OK)
        m_Params.Flags = (m_Params.Flags & ~ZPX_VOICE_CHANGED) | ZPX_VOICE_PLAYING;
    return result;
}

int ZPX_VOICE::Stop()
{
    if (m_Device != nullptr)
        m_Device->Stop_Voice(this, true);
    m_Params.Flags &= ~ZPX_VOICE_PLAYING;
    return ZPX_OK;
}

// Differs from Stop only in the false handed to Stop_Voice. Both clear the playing bit, so the
// flags alone can't tell a paused voice from a stopped one.
int ZPX_VOICE::Pause()
{
    if (m_Device != nullptr)
        m_Device->Stop_Voice(this, false);
    m_Params.Flags &= ~ZPX_VOICE_PLAYING;
    return ZPX_OK;
}

int ZPX_VOICE::Commit(ZPX_SND* device)
{
    // A null argument means the attached device. Any device other than the attached one is
    // refused; with both null, the first test below catches it.
    ZPX_SND* target = device != nullptr ? device : m_Device;
    if (target == nullptr || target != m_Device)
        return ZPX_ERROR_NO_DEVICE;
    int result = target->Commit_Voice(this);
    if (result == ZPX_OK)
        m_Params.Flags &= ~ZPX_VOICE_CHANGED;
    return result;
}

int ZPX_VOICE::Set_Position(const ZPX_VECTOR* position)
{
    if (position == nullptr)
        return ZPX_ERROR_FAILED;
    // Only stored: the device isn't called here, which is why Update_Sound follows this with
    // Commit.
    m_Position = *position;
    return ZPX_OK;
}

int ZPX_VOICE::Lock_Buffer(uint32_t offset, uint32_t size, void** area1, uint32_t* size1, void** area2, uint32_t* size2)
{
    if (m_Device == nullptr)
        return ZPX_ERROR_NO_DEVICE;
    return m_Device->Lock_Voice_Buffer(this, offset, size, area1, size1, area2, size2);
}

int ZPX_VOICE::Unlock_Buffer(uint32_t size)
{
    if (m_Device == nullptr)
        return ZPX_ERROR_NO_DEVICE;
    return m_Device->Unlock_Voice_Buffer(this, size);
}

uint32_t ZPX_VOICE::Get_Buffer_Size()
{
    return m_Device != nullptr ? m_Device->Voice_Buffer_Size(this) : 0;
}

int ZPX_VOICE::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer params;
    // The playing bit is a state of the device, not of the file.
    params.U32(m_Params.Flags & ~ZPX_VOICE_PLAYING);
    // Writes seven consecutive floats starting at Scale, so those fields must stay adjacent and in
    // the same order in ZPX_VOICE_PARAMS; Load_Chunk reads them back the same way.
    params.Floats(&m_Params.Scale, 7);
    if ((result = params.Write(builder, kParamChunk)) != ZPX_OK)
        return result;
    // A streamed source is left out without an error, so the saved voice has no source slot.
    if (m_Source != nullptr && !m_Source->Is_Stream())
        result = zpx_core::Write_Slot(builder, kSourceSlot, m_Source);
    return result;
}

int ZPX_VOICE::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kParamChunk)
    {
        std::vector<uint8_t> bytes;
        int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
        if (result != ZPX_OK)
            return result;
        zpx_core::Byte_Reader in(bytes.data(), bytes.size());
        // Filled as a local first, so a chunk that is too short leaves the voice's own parameters
        // untouched. The flags and floats need 4 + 7 * 4 = 32 bytes.
        ZPX_VOICE_PARAMS params{};
        if (!in.U32(params.Flags) || !in.Floats(&params.Scale, 7))
        {
            zpx_core::Core_Log("VOIC 'vprm': chunk of %zu bytes is too short", bytes.size());
            return ZPX_ERROR_BAD_DATA;
        }
        params.Flags &= ~ZPX_VOICE_PLAYING;
        m_Params = params;
        return ZPX_OK;
    }
    if (id == kSourceSlot)
        return zpx_core::Read_Held_Slot(storage, id, zpx_id::WAVE, m_Source);
    return ZPXC_NAMABLE::Load_Chunk(id, storage);
}

int ZPX_VOICE::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::VOIC))
        return result;
    // The source is shared by reference, not duplicated, and the other voice's device isn't taken
    // over. The playing bit is dropped because copying starts no playback.
    auto* other = static_cast<ZPX_VOICE*>(source);
    m_Params = other->m_Params;
    m_Params.Flags &= ~ZPX_VOICE_PLAYING;
    m_Position = other->m_Position;
    return Set_Source(other->m_Source);
}

// --- 'SONO' ----------------------------------------------------------------------------------------------

ZPX_SOUND_NODE::~ZPX_SOUND_NODE()
{
    if (m_Voice != nullptr)
        m_Voice->Release();
}

ZPX_CLASS(ZPX_SOUND_NODE, zpx_id::SONO, zpx_id::NODE, ZPX_NO_FIELDS);

int ZPX_SOUND_NODE::Set_Voice(ZPX_VOICE* voice)
{
    Hold(m_Voice, voice);
    return ZPX_OK;
}

int ZPX_SOUND_NODE::Update_Sound(ZPX_REFERENCE* device)
{
    if (m_Voice != nullptr)
    {
        const ZPX_VECTOR position = Get_World_Position();
        m_Voice->Set_Position(&position);
        // The position is stored even without a device, but committed only to the device the voice
        // is attached to. Commit's result is dropped, so a failure there doesn't keep the base
        // class from its update.
        if (device != nullptr && device->Is_Kind_Of(zpx_id::SND_) && m_Voice->Get_Device() == device)
            m_Voice->Commit(static_cast<ZPX_SND*>(device));
    }
    return ZPX_NODE::Update_Sound(device);
}

int ZPX_SOUND_NODE::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_NODE::Save_Chunks(builder);
    if (result == ZPX_OK && m_Voice != nullptr)
        result = zpx_core::Write_Slot(builder, kVoiceSlot, m_Voice);
    return result;
}

int ZPX_SOUND_NODE::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kVoiceSlot)
        return zpx_core::Read_Held_Slot(storage, id, zpx_id::VOIC, m_Voice);
    return ZPX_NODE::Load_Chunk(id, storage);
}

int ZPX_SOUND_NODE::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_NODE::Copy(source, clonage);
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::SONO))
        return result;
    auto* other = static_cast<ZPX_SOUND_NODE*>(source);
    if (other->m_Voice == nullptr)
        return Set_Voice(nullptr);
    // A copy of a sound node plays on its own voice.
    ZPX_VOICE* voice = new (std::nothrow) ZPX_VOICE();
    if (voice == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    // This local reference keeps the new voice alive through Copy. On success Set_Voice adds the
    // node's own and the Release below drops the local one; on failure that Release gives the new
    // voice up and m_Voice isn't replaced.
    voice->Add_Ref();
    result = voice->Copy(other->m_Voice, clonage);
    if (result == ZPX_OK)
        Set_Voice(voice);
    voice->Release();
    return result;
}
