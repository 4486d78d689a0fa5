// Keyed value tracks: 'LIN\x04', 'LIND' (linear keys of 3 or 4 floats) and 'P3KY', 'P4KY' (their packed forms).
//
// Chunks: 'vkey' u32 count, then per key (1 + D) f32 (linear) or 1 or 2 u32 words (packed); 'oorm' i32 mode
// before, i32 mode after; 'pakr' (packed) (1 + D) records of three f32.
#include "kernel/CoreClasses.h"
#include "storage/ChunkIo.h"
#include "zpx/anim.h"
#include "zpx/value_keys.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Stores keyed tracks of three or four floats, as plain floats or as packed bit codes, and
// interpolates between them. Two C++ classes serve four registered classes: each factory passes a
// dimension, and Get_Class_Info finds the matching record from it. Both Evaluate methods bring the
// time into the key range with Map_Time and then let Interpolate fetch keys through a callback, so
// packed keys are decoded only as they are visited. Added and loaded keys are not sorted, so they
// must arrive in time order. Packed keys also need their records before they give values.
constexpr ZPX_ID kKeysChunk = ZPX_ID_OF("vkey");
constexpr ZPX_ID kRangeChunk = ZPX_ID_OF("oorm");
constexpr ZPX_ID kPackChunk = ZPX_ID_OF("pakr");
// Applied both when a key is added and when a chunk is loaded, so the two ways in have the same
// ceiling.
constexpr uint32_t kValueTrackMaxKeys = 1u << 22;

// A factory takes no arguments, so each dimension needs one of its own. When memory runs out,
// nothrow makes it return null instead of throwing.
ZPX_REFERENCE* Create_Position_Keys()
{
    return new (std::nothrow) ZPX_LINEAR_KEYS(3);
}
ZPX_REFERENCE* Create_Rotation_Keys()
{
    return new (std::nothrow) ZPX_LINEAR_KEYS(4);
}
ZPX_REFERENCE* Create_Packed3_Keys()
{
    return new (std::nothrow) ZPX_PACKED_KEYS(3);
}
ZPX_REFERENCE* Create_Packed4_Keys()
{
    return new (std::nothrow) ZPX_PACKED_KEYS(4);
}

ZPX_CLASS_INFO g_Position_Keys_Info = {
    zpx_id::LIN4, nullptr, Create_Position_Keys, "ZPX_POSITION_KEYS", 0, nullptr, nullptr, zpx_id::TRAK, 0};
ZPX_CLASS_INFO g_Rotation_Keys_Info = {
    zpx_id::LIND, nullptr, Create_Rotation_Keys, "ZPX_ROTATION_KEYS", 0, nullptr, nullptr, zpx_id::TRAK, 0};
ZPX_CLASS_INFO g_Packed3_Keys_Info = {
    zpx_id::P3KY, nullptr, Create_Packed3_Keys, "ZPX_PACKED3_KEYS", 0, nullptr, nullptr, zpx_id::TRAK, 0};
ZPX_CLASS_INFO g_Packed4_Keys_Info = {
    zpx_id::P4KY, nullptr, Create_Packed4_Keys, "ZPX_PACKED4_KEYS", 0, nullptr, nullptr, zpx_id::TRAK, 0};
ZPX_REGISTER_CORE_CLASS(g_Position_Keys_Info);
ZPX_REGISTER_CORE_CLASS(g_Rotation_Keys_Info);
ZPX_REGISTER_CORE_CLASS(g_Packed3_Keys_Info);
ZPX_REGISTER_CORE_CLASS(g_Packed4_Keys_Info);

bool Valid_Mode(int mode)
{
    return mode == ZPX_END_CLAMP || mode == ZPX_END_LOOP || mode == ZPX_END_PING_PONG;
}

// The time the keys are read at for t, inside [first, last] by the out-of-range modes.
float Map_Time(float t, float first, float last, int before, int after)
{
    // A single key, or keys that all share one time, give length 0. Returning first here also
    // keeps fmod below from dividing by zero. A NaN or infinite time takes the same way out.
    const float length = last - first;
    if (!(length > 0.0f) || !std::isfinite(t))
        return first;
    int mode = t < first ? before : (t > last ? after : ZPX_END_CLAMP);
    if (t >= first && t <= last)
        return t;
    if (mode == ZPX_END_LOOP)
    {
        // With keys from 1 to 3, t = 6.5 gives fmod(5.5, 2) = 1.5 and so 2.5. For t = 0.5 fmod
        // gives -0.5, because it keeps the sign of its first argument; adding the length makes
        // 1.5, again 2.5.
        float r = std::fmod(t - first, length);
        if (r < 0.0f)
            r += length;
        return first + r;
    }
    if (mode == ZPX_END_PING_PONG)
    {
        // One period runs there and back, twice the length. With keys from 1 to 3, t = 4 gives r =
        // 3, which is past the length of 2, so the time read is 1 + 4 - 3 = 2 on the way back.
        float r = std::fmod(t - first, 2.0f * length);
        if (r < 0.0f)
            r += 2.0f * length;
        return r <= length ? first + r : first + 2.0f * length - r;
    }
    return t < first ? first : last;
}

// Linear interpolation over keys given by an accessor: the values at time (already mapped) into out.
template <typename KEY_AT> void Interpolate(int count, int dimension, float time, KEY_AT key_at, float* out)
{
    // Needs at least one key and a dimension of at most 4, the size of these buffers. Both callers
    // return early when there are no keys.
    float ta = 0.0f, tb = 0.0f;
    float va[4] = {}, vb[4] = {};
    key_at(0, &ta, va);
    // Up to the first key its value is held. The negated test sends a NaN time here too.
    if (count == 1 || !(time > ta))
    {
        std::memcpy(out, va, sizeof(float) * size_t(dimension));
        return;
    }
    // The last key at or before time, and the one after it; at equal times the later key wins.
    int a = 0;
    // Walks from the first key and stops at the first one later than time, which relies on the
    // keys being in time order. With keys at 0, 1, 1 and 2, time 1 ends on the third key.
    for (int i = 1; i < count; ++i)
    {
        float ti = 0.0f;
        // Only the time is wanted, but the accessor also writes the values and needs room for
        // them.
        float unused[4];
        key_at(i, &ti, unused);
        if (ti <= time)
            a = i;
        else
            break;
    }
    key_at(a, &ta, va);
    // There is no key a + 1 to mix with, so the last value is held.
    if (a == count - 1)
    {
        std::memcpy(out, va, sizeof(float) * size_t(dimension));
        return;
    }
    key_at(a + 1, &tb, vb);
    const float span = tb - ta;
    // Times 1 and 3 read at 1.5 give f = 0.25, so a value going from 10 to 20 comes out as 12.5.
    // The test on span keeps the division away from zero.
    const float f = span > 0.0f ? (time - ta) / span : 1.0f;
    for (int d = 0; d < dimension; ++d)
        out[d] = va[d] + (vb[d] - va[d]) * f;
}

int Check_Side(int side)
{
    return side == -1 || side == 1 ? ZPX_OK : ZPX_ERROR_FAILED;
}

// Before is written first and after second; Load_Range reads them back in that order.
int Save_Range(ZPX_STORE_BUILDER* builder, int32_t before, int32_t after)
{
    zpx_core::Chunk_Writer chunk;
    chunk.I32(before);
    chunk.I32(after);
    return chunk.Write(builder, kRangeChunk);
}

int Load_Range(ZPX_STORAGE* storage, int32_t& before, int32_t& after)
{
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, kRangeChunk, bytes);
    if (result != ZPX_OK)
        return result;
    if (int size = zpx_core::Check_Size("value keys: out-of-range modes", kRangeChunk, 8, bytes.size()))
        return size;
    zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
    // Read into locals so that one bad mode leaves both of the track's modes as they were.
    int32_t b = 0, a = 0;
    (void)reader.I32(b); // the size was checked above
    (void)reader.I32(a);
    if (!Valid_Mode(b) || !Valid_Mode(a))
    {
        zpx_core::Core_Log("value keys: out-of-range modes %d and %d are not known", b, a);
        return ZPX_ERROR_BAD_DATA;
    }
    before = b;
    after = a;
    return ZPX_OK;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// ZPX_LINEAR_KEYS

ZPX_LINEAR_KEYS::ZPX_LINEAR_KEYS(int dimension) : m_Dimension(dimension == 4 ? 4 : 3) {}

// The dimension alone tells the two registered classes apart. Copy compares these pointers to be
// sure that both tracks have the same key layout.
const ZPX_CLASS_INFO* ZPX_LINEAR_KEYS::Get_Class_Info() const
{
    return m_Dimension == 4 ? &g_Rotation_Keys_Info : &g_Position_Keys_Info;
}

// m_Keys is one flat array in which each key is its time followed by its values. At dimension 3 a
// key takes four floats, so 12 floats are three keys.
int ZPX_LINEAR_KEYS::Key_Count() const
{
    return static_cast<int>(m_Keys.size() / size_t(1 + m_Dimension));
}

// Points at the key's time, with its values right behind it. Adding or loading keys may make the
// pointer stale.
void* ZPX_LINEAR_KEYS::Get_Key(int index)
{
    if (index < 0 || index >= Key_Count())
        return nullptr;
    return &m_Keys[size_t(index) * size_t(1 + m_Dimension)];
}

// Expects 1 + m_Dimension floats at key, the time first, and appends them. All are checked before
// any is stored, so a key is never added in part.
int ZPX_LINEAR_KEYS::Add_Key(const void* key)
{
    if (key == nullptr)
        return ZPX_ERROR_FAILED;
    const auto* values = static_cast<const float*>(key);
    for (int i = 0; i <= m_Dimension; ++i)
        if (!std::isfinite(values[i]))
            return ZPX_ERROR_FAILED;
    if (m_Keys.size() / size_t(1 + m_Dimension) >= kValueTrackMaxKeys)
        return ZPX_ERROR_NO_MEMORY;
    try
    {
        m_Keys.insert(m_Keys.end(), values, values + 1 + m_Dimension);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}

// Writes m_Dimension floats to value, which must have room for them. A track without keys leaves
// value untouched and returns ZPX_NOT_HANDLED.
int ZPX_LINEAR_KEYS::Evaluate(float time, void* value, int* /*cursor*/)
{
    if (value == nullptr)
        return ZPX_ERROR_FAILED;
    const int count = Key_Count();
    if (count == 0)
        return ZPX_NOT_HANDLED;
    const size_t stride = size_t(1 + m_Dimension);
    // Only the first and last key give the range. With five keys at dimension 3 the stride is 4
    // and the last time is at index 16.
    const float t = Map_Time(time, m_Keys[0], m_Keys[size_t(count - 1) * stride], m_Before, m_After);
    Interpolate(
        count, m_Dimension, t,
        [this, stride](int i, float* key_time, float* values)
        {
            const float* key = &m_Keys[size_t(i) * stride];
            *key_time = key[0];
            std::memcpy(values, key + 1, sizeof(float) * size_t(m_Dimension));
        },
        static_cast<float*>(value));
    return ZPX_OK;
}

namespace
{
// The out-of-range modes before (-1) and after (1) the keys, shared by the plain and the packed tracks.
int Range_Mode(int side, int before, int after)
{
    // A side other than -1 and 1 gives -1 instead of a mode.
    return side == -1 ? before : (side == 1 ? after : -1);
}

int Set_Range_Mode(int side, int mode, int& before, int& after)
{
    // Both arguments are checked before the assignment, so a refused call changes neither mode.
    if (Check_Side(side) != ZPX_OK || !Valid_Mode(mode))
        return ZPX_ERROR_FAILED;
    (side == -1 ? before : after) = mode;
    return ZPX_OK;
}
} // namespace

int ZPX_LINEAR_KEYS::Get_Out_Of_Range(int side) const
{
    return Range_Mode(side, m_Before, m_After);
}

int ZPX_LINEAR_KEYS::Set_Out_Of_Range(int side, int mode)
{
    return Set_Range_Mode(side, mode, m_Before, m_After);
}

// Writes the flat array as it stands behind the count. Two keys at dimension 3 take 4 + 2 * 4 * 4
// = 36 bytes. The modes go in a chunk of their own.
int ZPX_LINEAR_KEYS::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_KEY_TRACK::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer chunk;
    chunk.U32(uint32_t(Key_Count()));
    for (float v : m_Keys)
        chunk.F32(v);
    result = chunk.Write(builder, kKeysChunk);
    return result == ZPX_OK ? Save_Range(builder, m_Before, m_After) : result;
}

// Keys and modes arrive as separate chunks that set separate members, so their order does not
// matter. The object's dimension, fixed at construction, decides how the floats divide into keys.
int ZPX_LINEAR_KEYS::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (storage == nullptr || storage->List_Id() != 0)
        return ZPX_KEY_TRACK::Load_Chunk(id, storage);
    if (id == kRangeChunk)
        return Load_Range(storage, m_Before, m_After);
    if (id != kKeysChunk)
        return ZPX_KEY_TRACK::Load_Chunk(id, storage);
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
    uint32_t count = 0;
    if (!reader.U32(count))
        return zpx_core::Check_Size("ZPX_LINEAR_KEYS: keys", id, 4, bytes.size());
    if (count > kValueTrackMaxKeys)
    {
        zpx_core::Core_Log("ZPX_LINEAR_KEYS: key count %u is above %u", count, kValueTrackMaxKeys);
        return ZPX_ERROR_BAD_DATA;
    }
    const uint64_t floats = uint64_t(count) * uint64_t(1 + m_Dimension);
    // The size must match exactly, which is why the reads below ignore their results. It also ties
    // the allocation to bytes that are really there.
    if (int size = zpx_core::Check_Size("ZPX_LINEAR_KEYS: keys", id, 4 + floats * 4, bytes.size()))
        return size;
    std::vector<float> keys;
    try
    {
        keys.resize(size_t(floats));
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    for (float& v : keys)
    {
        (void)reader.F32(v); // the size was checked above
        if (!std::isfinite(v))
        {
            zpx_core::Core_Log("ZPX_LINEAR_KEYS: a key holds a value that is not a finite number");
            return ZPX_ERROR_BAD_DATA;
        }
    }
    // Reached only when every value is finite; an earlier return leaves the old keys in place.
    m_Keys.swap(keys);
    return ZPX_OK;
}

// Asks for the very same class rather than a common base, since three-float and four-float keys
// divide the array differently. For a source of another class only the base part is copied, and
// the base result is returned.
int ZPX_LINEAR_KEYS::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_KEY_TRACK::Copy(source, clonage);
    if (result != ZPX_OK || source == this || source->Get_Class_Info() != Get_Class_Info())
        return result;
    auto* other = static_cast<ZPX_LINEAR_KEYS*>(source);
    try
    {
        m_Keys = other->m_Keys;
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    m_Before = other->m_Before;
    m_After = other->m_After;
    return ZPX_OK;
}

// ---------------------------------------------------------------------------------------------------------
// ZPX_PACKED_KEYS

ZPX_PACKED_KEYS::ZPX_PACKED_KEYS(int dimension) : m_Dimension(dimension == 4 ? 4 : 3) {}

const ZPX_CLASS_INFO* ZPX_PACKED_KEYS::Get_Class_Info() const
{
    return m_Dimension == 4 ? &g_Packed4_Keys_Info : &g_Packed3_Keys_Info;
}

// Words() is the number of words in one key: Decode reads one at dimension 3 and two at dimension
// 4.
int ZPX_PACKED_KEYS::Key_Count() const
{
    return static_cast<int>(m_Words.size() / size_t(Words()));
}

void* ZPX_PACKED_KEYS::Get_Key(int index)
{
    if (index < 0 || index >= Key_Count())
        return nullptr;
    return &m_Words[size_t(index) * size_t(Words())];
}

// Takes Words() raw words and appends them. No value check is made here, because the codes mean
// nothing until they are combined with the records.
int ZPX_PACKED_KEYS::Add_Key(const void* key)
{
    if (key == nullptr)
        return ZPX_ERROR_FAILED;
    if (m_Words.size() / size_t(Words()) >= kValueTrackMaxKeys)
        return ZPX_ERROR_NO_MEMORY;
    const auto* words = static_cast<const uint32_t*>(key);
    try
    {
        m_Words.insert(m_Words.end(), words, words + Words());
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}

// Reads 1 + m_Dimension records of three floats, the time's record first. Stored words are not
// converted, so calling this again changes what the existing keys decode to.
int ZPX_PACKED_KEYS::Set_Packing(const float* records)
{
    if (records == nullptr)
        return ZPX_ERROR_FAILED;
    std::memcpy(m_Records, records, sizeof(ZPX_PACK_RECORD) * size_t(1 + m_Dimension));
    m_Packed = true;
    return ZPX_OK;
}

// Splits a key into bit codes and turns each into a float with its record. Returns false, leaving
// time and values unwritten, when there are no records or the index is out of range.
bool ZPX_PACKED_KEYS::Decode(int index, float* time, float* values) const
{
    if (!m_Packed || index < 0 || index >= Key_Count())
        return false;
    const uint32_t* w = &m_Words[size_t(index) * size_t(Words())];
    uint32_t codes[5] = {};
    // The time takes the top eight bits in both layouts, so a track can tell at most 256 key times
    // apart.
    codes[0] = w[0] >> 24;
    if (m_Dimension == 3)
    {
        // The word 0x10203040 gives time code 16 and value codes 32, 48 and 64.
        codes[1] = (w[0] >> 16) & 0xFF;
        codes[2] = (w[0] >> 8) & 0xFF;
        codes[3] = w[0] & 0xFF;
    }
    else
    {
        // Four codes of 14 bits and the time's 8 fill both words exactly. The third value
        // straddles them: its low ten bits end the first word and its high four bits start the
        // second. Parts 5 and 2 give 5 + 2 * 1024 = 2053.
        codes[4] = (w[0] >> 10) & 0x3FFF;
        codes[3] = (w[0] & 0x3FF) | ((w[1] >> 28) << 10);
        codes[2] = (w[1] >> 14) & 0x3FFF;
        codes[1] = w[1] & 0x3FFF;
    }
    *time = Zpx_Unpack_Code(m_Records[0], codes[0]);
    // Record 0 belongs to the time, hence the shift by one.
    for (int d = 0; d < m_Dimension; ++d)
        values[d] = Zpx_Unpack_Code(m_Records[d + 1], codes[d + 1]);
    return true;
}

int ZPX_PACKED_KEYS::Evaluate(float time, void* value, int* /*cursor*/)
{
    if (value == nullptr)
        return ZPX_ERROR_FAILED;
    const int count = Key_Count();
    // Keys without records cannot be decoded, so they count as nothing to play and value stays
    // untouched.
    if (count == 0 || !m_Packed)
        return ZPX_NOT_HANDLED;
    // Both decodes succeed, because the records and a count of at least one have just been
    // checked.
    float first = 0.0f, last = 0.0f, unused[4];
    (void)Decode(0, &first, unused);
    (void)Decode(count - 1, &last, unused);
    Interpolate(
        count, m_Dimension, Map_Time(time, first, last, m_Before, m_After),
        [this](int i, float* key_time, float* values) { (void)Decode(i, key_time, values); },
        static_cast<float*>(value));
    return ZPX_OK;
}

int ZPX_PACKED_KEYS::Get_Out_Of_Range(int side) const
{
    return Range_Mode(side, m_Before, m_After);
}

int ZPX_PACKED_KEYS::Set_Out_Of_Range(int side, int mode)
{
    return Set_Range_Mode(side, mode, m_Before, m_After);
}

// The words are saved as they are, without decoding, so saving loses no precision. The records are
// written only once they have been set.
int ZPX_PACKED_KEYS::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_KEY_TRACK::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer chunk;
    chunk.U32(uint32_t(Key_Count()));
    for (uint32_t w : m_Words)
        chunk.U32(w);
    result = chunk.Write(builder, kKeysChunk);
    if (result == ZPX_OK && m_Packed)
    {
        zpx_core::Chunk_Writer records;
        for (int i = 0; i <= m_Dimension; ++i)
        {
            records.F32(m_Records[i].Scale);
            records.F32(m_Records[i].Minimum);
            records.F32(m_Records[i].Offset);
        }
        result = records.Write(builder, kPackChunk);
    }
    return result == ZPX_OK ? Save_Range(builder, m_Before, m_After) : result;
}

// Keys and records may come in either order: each chunk sets its own members, and Decode needs
// both only when the track is evaluated.
int ZPX_PACKED_KEYS::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (storage == nullptr || storage->List_Id() != 0)
        return ZPX_KEY_TRACK::Load_Chunk(id, storage);
    if (id == kRangeChunk)
        return Load_Range(storage, m_Before, m_After);
    if (id != kKeysChunk && id != kPackChunk)
        return ZPX_KEY_TRACK::Load_Chunk(id, storage);
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
    if (id == kPackChunk)
    {
        // Each record is three floats, so 48 bytes are expected at dimension 3 and 60 at dimension
        // 4.
        if (int size =
                zpx_core::Check_Size("ZPX_PACKED_KEYS: records", id, 12 * uint64_t(1 + m_Dimension), bytes.size()))
            return size;
        // All five start at zero, so at dimension 3 the unused last record is cleared rather than
        // left over from before.
        ZPX_PACK_RECORD records[5] = {};
        for (int i = 0; i <= m_Dimension; ++i)
        {
            (void)reader.F32(records[i].Scale); // the size was checked above
            (void)reader.F32(records[i].Minimum);
            (void)reader.F32(records[i].Offset);
        }
        std::memcpy(m_Records, records, sizeof records);
        m_Packed = true;
        return ZPX_OK;
    }
    uint32_t count = 0;
    if (!reader.U32(count))
        return zpx_core::Check_Size("ZPX_PACKED_KEYS: keys", id, 4, bytes.size());
    if (count > kValueTrackMaxKeys)
    {
        zpx_core::Core_Log("ZPX_PACKED_KEYS: key count %u is above %u", count, kValueTrackMaxKeys);
        return ZPX_ERROR_BAD_DATA;
    }
    const uint64_t words = uint64_t(count) * uint64_t(Words());
    // Needs an exact match: ten keys of two words take 4 + 20 * 4 = 84 bytes.
    if (int size = zpx_core::Check_Size("ZPX_PACKED_KEYS: keys", id, 4 + words * 4, bytes.size()))
        return size;
    std::vector<uint32_t> packed;
    try
    {
        packed.resize(size_t(words));
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    for (uint32_t& w : packed)
        (void)reader.U32(w); // the size was checked above
    m_Words.swap(packed);
    return ZPX_OK;
}

// Needs the same registered class on both sides, since the dimension fixes both the words per key
// and the bit layout. Words, records and the m_Packed flag travel together, as the words can be
// read only with the records they were made for.
int ZPX_PACKED_KEYS::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_KEY_TRACK::Copy(source, clonage);
    if (result != ZPX_OK || source == this || source->Get_Class_Info() != Get_Class_Info())
        return result;
    auto* other = static_cast<ZPX_PACKED_KEYS*>(source);
    try
    {
        m_Words = other->m_Words;
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    std::memcpy(m_Records, other->m_Records, sizeof m_Records);
    m_Packed = other->m_Packed;
    m_Before = other->m_Before;
    m_After = other->m_After;
    return ZPX_OK;
}
