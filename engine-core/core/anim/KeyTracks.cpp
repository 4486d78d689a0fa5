// Key tracks ('TRAK'), text keys ('TXTK'), morph keys ('MORK') and the interpolator ('IERP').
#include "kernel/CoreClasses.h"
#include "storage/ChunkIo.h"
#include "zpx/geometry.h"
#include "zpx/keys.h"
#include "zpx/node.h"
#include "zpx/scene.h"
#include "zpx/value_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Keeps timed text lines and timed morph targets, and drives a host object from a track. Both key
// classes load a key chunk into locals, check it in full and only then replace their own keys, so
// a refused chunk leaves the old ones in place. The interpolator holds a counted track and an
// uncounted host. Its Update evaluates the track at m_Time, either into a field of the host or
// into the geometry of a mesh. Set_Keys (or a loaded track) and Attach must both have happened
// before Update has any effect.
constexpr ZPX_ID kTextChunk = ZPX_ID_OF("keys");  // TXTK: u32 count, then per key f32 time, u32 length, bytes
constexpr ZPX_ID kMorphChunk = ZPX_ID_OF("keys"); // MORK: i32 first vertex, u32 count, per key f32 time, f32 target
constexpr ZPX_ID kTargetSlot = ZPX_ID_OF("mtgt"); // MORK: the targets, in order
constexpr ZPX_ID kTrackSlot = ZPX_ID_OF("trak");  // IERP: its track
constexpr ZPX_ID kClockSlot = ZPX_ID_OF("clck");  // IERP: the scene's clock object
// Bounds of the stored keys, checked before anything is allocated.
constexpr uint32_t kMaxKeys = 1u << 20;
// Counts characters without the closing zero. Add_Key and Load_Chunk apply the same limit, so a
// line that could be added can also be read back.
constexpr uint32_t kMaxLineLength = 1u << 16;
constexpr uint32_t kMaxTargets = 1u << 12;

ZPX_REGISTER_CORE_CLASS(ZPX_KEY_TRACK::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_TEXT_KEYS::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_MORPH_KEYS::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_INTERPOLATOR::Class_Info);

// The copy comes from malloc because Clear and the loader's cleanup release lines with std::free;
// mixing in new[] would break that pairing. The caller owns the result. length leaves out the
// closing zero, which is added here.
char* Copy_Line(const char* line, size_t length)
{
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr)
        return nullptr;
    if (length > 0)
        std::memcpy(copy, line, length);
    copy[length] = 0;
    return copy;
}

// The morphed vertices take target a's positions (and normals), moved towards target b's by f over the
// vertices both targets have. Vertices past the geometry's end are left out.
void Mix_Targets(ZPX_VERTEX_DATA& out, const ZPX_VERTEX_DATA& a, const ZPX_VERTEX_DATA& b, int first, float f,
                 bool normals)
{
    // With first = 10 and four vertices in a, this writes vertices 10 to 13. If the geometry has
    // only 12 vertices, the loop stops at v = 12 after two of them.
    for (int32_t i = 0; i < a.Position_Count; ++i)
    {
        // Added in 64 bits, so a first vertex close to the int limit cannot wrap to a negative
        // index.
        int64_t v = int64_t(first) + i;
        if (v >= out.Position_Count)
            break;
        // Decided per vertex: where b is shorter than a, the remaining vertices take a's values
        // unmixed. With f = 0 b is not read at all.
        const bool mixed = f > 0.0f && i < b.Position_Count;
        const ZPX_VECTOR& p = a.Positions[i];
        ZPX_VECTOR& q = out.Positions[v];
        q.x = p.x;
        q.y = p.y;
        q.z = p.z;
        if (mixed)
        {
            // Moves from a towards b: p.x = 2, b's x = 10 and f = 0.25 give 2 + 8 * 0.25 = 4.
            q.x += (b.Positions[i].x - p.x) * f;
            q.y += (b.Positions[i].y - p.y) * f;
            q.z += (b.Positions[i].z - p.z) * f;
        }
        // Normals have counts of their own, in the target and in the geometry, so the position
        // checks above do not cover them.
        if (normals && i < a.Normal_Count && v < out.Normal_Count)
        {
            const ZPX_VECTOR& n = a.Normals[i];
            ZPX_VECTOR& m = out.Normals[v];
            m.x = n.x;
            m.y = n.y;
            m.z = n.z;
            // The normals flag from Evaluate vouches only for the geometry and target a; b's
            // normals need their own test.
            if (mixed && b.Normals != nullptr && i < b.Normal_Count)
            {
                m.x += (b.Normals[i].x - n.x) * f;
                m.y += (b.Normals[i].y - n.y) * f;
                m.z += (b.Normals[i].z - n.z) * f;
            }
        }
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// ZPX_KEY_TRACK

ZPX_CLASS(ZPX_KEY_TRACK, zpx_id::TRAK, zpx_id::NAME, ZPX_NO_FIELDS);

// ---------------------------------------------------------------------------------------------------------
// ZPX_TEXT_KEYS

ZPX_TEXT_KEYS::~ZPX_TEXT_KEYS()
{
    // The vector would drop its entries but not the malloc'd lines they point to.
    Clear();
}

ZPX_CLASS(ZPX_TEXT_KEYS, zpx_id::TXTK, zpx_id::TRAK, ZPX_NO_FIELDS);

// Ends the life of each stored line, so pointers got earlier from Get_Line must not be used
// afterwards.
void ZPX_TEXT_KEYS::Clear()
{
    for (ZPX_TEXT_KEY& key : m_Keys)
        std::free(key.Line);
    m_Keys.clear();
}

// The pointer leads into the vector itself: adding a key may move the storage and make it stale.
// An index out of range gives null.
ZPX_TEXT_KEY* ZPX_TEXT_KEYS::Get_Line(int index)
{
    return index >= 0 && size_t(index) < m_Keys.size() ? &m_Keys[size_t(index)] : nullptr;
}

// Reads key as a ZPX_TEXT_KEY and stores a private copy of its line, so the caller keeps its own.
// Keys are appended in the order they come, without sorting by time or merging equal times. A null
// line is stored as an empty one.
int ZPX_TEXT_KEYS::Add_Key(const void* key)
{
    if (key == nullptr)
        return ZPX_ERROR_FAILED;
    const auto* text = static_cast<const ZPX_TEXT_KEY*>(key);
    const char* line = text->Line != nullptr ? text->Line : "";
    size_t length = std::strlen(line);
    if (length > kMaxLineLength)
    {
        zpx_core::Core_Log("ZPX_TEXT_KEYS: a line of %zu characters is longer than %u", length, kMaxLineLength);
        return ZPX_ERROR_FAILED;
    }
    char* copy = Copy_Line(line, length);
    if (copy == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    // The copy belongs to nobody until push_back succeeds, so the failure path has to free it.
    try
    {
        m_Keys.push_back({text->Time, copy});
    }
    catch (const std::bad_alloc&)
    {
        std::free(copy);
        return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}

// Adds the line at time 0. The const_cast only fits the field's type, as Add_Key reads the text
// and copies it.
int ZPX_TEXT_KEYS::Add_Line(const char* line)
{
    ZPX_TEXT_KEY key{0.0f, const_cast<char*>(line)};
    return Add_Key(&key);
}

// Base chunks first, then one data chunk. A single key with the line "hit" takes 4 bytes for the
// count, 4 for the time, 4 for the length and 3 for the text, 15 in all.
int ZPX_TEXT_KEYS::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_KEY_TRACK::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer chunk;
    chunk.U32(uint32_t(m_Keys.size()));
    for (const ZPX_TEXT_KEY& key : m_Keys)
    {
        // The closing zero is not stored; Load_Chunk puts it back.
        size_t length = std::strlen(key.Line);
        chunk.F32(key.Time);
        chunk.U32(uint32_t(length));
        chunk.Bytes(key.Line, length);
    }
    return chunk.Write(builder, kTextChunk);
}

// Handles only the plain data chunk with this id; a list, even one with the same id, goes to the
// base class.
int ZPX_TEXT_KEYS::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kTextChunk || storage == nullptr || storage->List_Id() != 0)
        return ZPX_KEY_TRACK::Load_Chunk(id, storage);
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
    uint32_t count = 0;
    if (!reader.U32(count))
        return zpx_core::Check_Size("ZPX_TEXT_KEYS: chunk", id, 4, bytes.size());
    // Each key takes at least eight bytes: a count the chunk cannot hold is refused before anything is made.
    if (count > kMaxKeys || uint64_t(count) * 8 > reader.Remaining())
    {
        // Reached, for example, with a count of 3 and 20 bytes left, since three keys need at
        // least 24.
        zpx_core::Core_Log("ZPX_TEXT_KEYS: %u keys cannot fit in a chunk of %zu bytes", count, bytes.size());
        return ZPX_ERROR_BAD_DATA;
    }
    // The keys read so far; their lines are freed unless they all arrive.
    struct Read_Keys
    {
        std::vector<ZPX_TEXT_KEY> keys;
        ~Read_Keys()
        {
            for (ZPX_TEXT_KEY& key : keys)
                std::free(key.Line);
        }
    } read;
    try
    {
        // Reserving all the room up front means push_back below cannot throw, which would lose the
        // line just copied.
        read.keys.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            float time = 0.0f;
            uint32_t length = 0;
            // The length is compared with what is left in the chunk before a buffer of that size
            // is made.
            if (!reader.F32(time) || !reader.U32(length) || length > reader.Remaining() || length > kMaxLineLength)
            {
                zpx_core::Core_Log("ZPX_TEXT_KEYS: key %u of %u is cut short or too long", i, count);
                return ZPX_ERROR_BAD_DATA;
            }
            // The extra zero byte gives strlen an end even when the stored bytes contain no zero.
            // Stored bytes a, b, 0, c become the line "ab".
            std::vector<char> line(size_t(length) + 1, 0);
            (void)reader.Bytes(line.data(), length); // within what is left, checked above
            // A line ends at its first zero byte, as a C text does.
            char* copy = Copy_Line(line.data(), std::strlen(line.data()));
            if (copy == nullptr)
                return ZPX_ERROR_NO_MEMORY;
            read.keys.push_back({time, copy}); // room reserved above
        }
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    // The keys must use up the chunk exactly; trailing bytes mean that count and contents
    // disagree.
    if (reader.Remaining() != 0)
        return zpx_core::Check_Size("ZPX_TEXT_KEYS: chunk", id, bytes.size() - reader.Remaining(), bytes.size());
    // The old keys are given up only here, when nothing can fail any more. After the swap read
    // holds an empty list, so its destructor frees nothing.
    Clear();
    m_Keys.swap(read.keys);
    return ZPX_OK;
}

// Makes deep copies through Add_Key, so the two objects never share a line. The test for source ==
// this has to come before Clear, which would otherwise empty the list about to be copied. If
// memory runs out midway, the keys copied so far stay.
int ZPX_TEXT_KEYS::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_KEY_TRACK::Copy(source, clonage);
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::TXTK))
        return result;
    Clear();
    for (const ZPX_TEXT_KEY& key : static_cast<ZPX_TEXT_KEYS*>(source)->m_Keys)
    {
        result = Add_Key(&key);
        if (result != ZPX_OK)
            return result;
    }
    return ZPX_OK;
}

// ---------------------------------------------------------------------------------------------------------
// ZPX_MORPH_KEYS

ZPX_MORPH_KEYS::~ZPX_MORPH_KEYS()
{
    Clear_Targets();
}

ZPX_CLASS(ZPX_MORPH_KEYS, zpx_id::MORK, zpx_id::TRAK, ZPX_NO_FIELDS);

// Gives back the one reference that Add_Target took for each entry.
void ZPX_MORPH_KEYS::Clear_Targets()
{
    for (ZPX_GEOMETRY* target : m_Targets)
        target->Release();
    m_Targets.clear();
}

// The key can be written through this pointer, but its Time must stay between those of its
// neighbours: Add_Key and Target_At search the list by time. Inserting a key may make the pointer
// stale.
void* ZPX_MORPH_KEYS::Get_Key(int index)
{
    return index >= 0 && size_t(index) < m_Keys.size() ? &m_Keys[size_t(index)] : nullptr;
}

// Keeps the keys sorted with distinct times. Given keys at 0, 1 and 2, a key at 1.5 goes in before
// 2, while a key at 1 replaces the one already there.
int ZPX_MORPH_KEYS::Add_Key(const void* key)
{
    if (key == nullptr)
        return ZPX_ERROR_FAILED;
    ZPX_MORPH_KEY morph = *static_cast<const ZPX_MORPH_KEY*>(key);
    // A NaN time compares false with everything and would spoil the order that the binary searches
    // depend on.
    if (!std::isfinite(morph.Time) || !std::isfinite(morph.Target))
        return ZPX_ERROR_FAILED;
    // Finds the first key not earlier than the new one, so a key with the same time, if there is
    // one, is exactly this one.
    auto at = std::lower_bound(m_Keys.begin(), m_Keys.end(), morph.Time,
                               [](const ZPX_MORPH_KEY& k, float t) { return k.Time < t; });
    try
    {
        if (at != m_Keys.end() && at->Time == morph.Time)
            *at = morph;
        else
            m_Keys.insert(at, morph);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}

// Hands out a borrowed pointer: no reference is added for the caller.
ZPX_GEOMETRY* ZPX_MORPH_KEYS::Get_Target(int index) const
{
    return index >= 0 && size_t(index) < m_Targets.size() ? m_Targets[size_t(index)] : nullptr;
}

// Position in the list is the number that a key's Target refers to, so the order of calls matters.
// The same geometry may be added twice, and each entry then holds its own reference.
int ZPX_MORPH_KEYS::Add_Target(ZPX_GEOMETRY* target)
{
    if (target == nullptr)
        return ZPX_ERROR_FAILED;
    try
    {
        m_Targets.push_back(target);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    // Taken only after the entry is stored, so a failed push_back leaves the reference count as it
    // was.
    target->Add_Ref();
    return ZPX_OK;
}

// Only the lower end is checked, because Mix_Targets stops by itself at the geometry's last
// vertex.
int ZPX_MORPH_KEYS::Set_First_Vertex(int first)
{
    if (first < 0)
        return ZPX_ERROR_FAILED;
    m_First_Vertex = first;
    return ZPX_OK;
}

// Gives a fractional position in the target list. With keys (time 0, target 0) and (time 2, target
// 1), time 0.5 gives 0.25, a quarter of the way from target 0 to target 1. Times outside the keys
// hold the nearest end.
float ZPX_MORPH_KEYS::Target_At(float time) const
{
    if (m_Keys.empty())
        return -1.0f;
    // Written as a negation so that a NaN time also ends here and never reaches the search.
    if (!(time > m_Keys.front().Time))
        return m_Keys.front().Target;
    if (!(time < m_Keys.back().Time))
        return m_Keys.back().Target;
    // Time lies strictly between the first and last key here, so next is neither the beginning nor
    // the end and next - 1 is a valid key.
    auto next = std::upper_bound(m_Keys.begin(), m_Keys.end(), time,
                                 [](float t, const ZPX_MORPH_KEY& k) { return t < k.Time; });
    const ZPX_MORPH_KEY& b = *next;
    const ZPX_MORPH_KEY& a = *(next - 1);
    float f = (time - a.Time) / (b.Time - a.Time); // keys have distinct times, so b is after a
    return a.Target + (b.Target - a.Target) * f;
}

// Expects value to be the address of a geometry pointer and writes the blended vertices into that
// geometry in place. With three targets and a position of 1.25, a is 1, b is 2 and f is 0.25. At
// position 2 both a and b are 2, and the last target is copied as it is.
int ZPX_MORPH_KEYS::Evaluate(float time, void* value, int* /*cursor*/)
{
    if (value == nullptr)
        return ZPX_ERROR_FAILED;
    auto* geometry = *static_cast<ZPX_GEOMETRY**>(value);
    if (geometry == nullptr)
        return ZPX_ERROR_FAILED;
    // Must come before the clamp: with no targets, size() - 1 would wrap round to a huge number.
    if (m_Keys.empty() || m_Targets.empty())
        return ZPX_NOT_HANDLED;
    // A key may hold any finite target, such as -3 or 99, so the position is forced into the list
    // before it becomes an index.
    float target = std::clamp(Target_At(time), 0.0f, float(m_Targets.size() - 1));
    size_t a = size_t(target);
    size_t b = std::min(a + 1, m_Targets.size() - 1);
    float f = target - float(a);
    ZPX_VERTEX_DATA& out = *geometry->Get_Vertex_Data();
    const ZPX_VERTEX_DATA& ta = *m_Targets[a]->Get_Vertex_Data();
    const ZPX_VERTEX_DATA& tb = *m_Targets[b]->Get_Vertex_Data();
    bool normals = out.Normals != nullptr && ta.Normals != nullptr;
    Mix_Targets(out, ta, tb, m_First_Vertex, b != a ? f : 0.0f, normals);
    return ZPX_OK;
}

// Writes the first vertex, the count and the keys as one chunk, then the targets as a slot list.
// Two keys make a chunk of 8 + 2 * 8 = 24 bytes.
int ZPX_MORPH_KEYS::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_KEY_TRACK::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer chunk;
    chunk.I32(m_First_Vertex);
    chunk.U32(uint32_t(m_Keys.size()));
    for (const ZPX_MORPH_KEY& key : m_Keys)
    {
        chunk.F32(key.Time);
        chunk.F32(key.Target);
    }
    result = chunk.Write(builder, kMorphChunk);
    if (result != ZPX_OK)
        return result;
    return zpx_core::Write_Slot_List(builder, kTargetSlot, reinterpret_cast<ZPX_REFERENCE* const*>(m_Targets.data()),
                                     m_Targets.size());
}

int ZPX_MORPH_KEYS::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (storage == nullptr)
        return ZPX_KEY_TRACK::Load_Chunk(id, storage);
    if (id == kTargetSlot && storage->List_Id() != 0)
    {
        // The stored list replaces the targets rather than adding to them. Unlike the keys, they
        // are not gathered aside first, so a failed read does not bring the old ones back.
        Clear_Targets();
        return zpx_core::Read_Slot_List(storage, kTargetSlot,
                                        [this](ZPX_REFERENCE* object)
                                        {
                                            int result = ZPX_ERROR_BAD_DATA;
                                            if (m_Targets.size() >= kMaxTargets)
                                                zpx_core::Core_Log("ZPX_MORPH_KEYS: more than %u targets", kMaxTargets);
                                            else if (zpx_core::Check_Kind(object, zpx_id::GEOM, kTargetSlot))
                                                result = Add_Target(static_cast<ZPX_GEOMETRY*>(object));
                                            // Done on refusal and success alike: Add_Target has
                                            // taken a reference of its own by then.
                                            object->Release();
                                            return result;
                                        });
    }
    if (id != kMorphChunk || storage->List_Id() != 0)
        return ZPX_KEY_TRACK::Load_Chunk(id, storage);
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
    int32_t first = 0;
    uint32_t count = 0;
    if (!reader.I32(first) || !reader.U32(count))
        return zpx_core::Check_Size("ZPX_MORPH_KEYS: chunk", id, 8, bytes.size());
    if (count > kMaxKeys)
    {
        zpx_core::Core_Log("ZPX_MORPH_KEYS: key count %u is above %u", count, kMaxKeys);
        return ZPX_ERROR_BAD_DATA;
    }
    // An exact match is required, worked out in 64 bits: three keys need 8 + 24 = 32 bytes. The
    // reads below rely on it.
    if (int size = zpx_core::Check_Size("ZPX_MORPH_KEYS: chunk", id, 8 + uint64_t(count) * 8, bytes.size()))
        return size;
    if (first < 0)
    {
        zpx_core::Core_Log("ZPX_MORPH_KEYS: first vertex %d is negative", first);
        return ZPX_ERROR_BAD_DATA;
    }
    std::vector<ZPX_MORPH_KEY> keys;
    try
    {
        keys.resize(count);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        (void)reader.F32(keys[i].Time); // the size was checked above
        (void)reader.F32(keys[i].Target);
        // Times must rise strictly, the same rule Add_Key keeps. Two equal times would let
        // Target_At divide by zero.
        bool ordered = i == 0 || keys[i].Time > keys[i - 1].Time;
        if (!std::isfinite(keys[i].Time) || !std::isfinite(keys[i].Target) || !ordered)
        {
            zpx_core::Core_Log("ZPX_MORPH_KEYS: key %u is not a finite key after the one before it", i);
            return ZPX_ERROR_BAD_DATA;
        }
    }
    m_First_Vertex = first;
    m_Keys.swap(keys);
    return ZPX_OK;
}

// Copies the keys by value. The targets are cloned through clonage, or shared with the source when
// there is none. A target that cannot be cloned ends the copy with the earlier ones already in
// place.
int ZPX_MORPH_KEYS::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_KEY_TRACK::Copy(source, clonage);
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::MORK))
        return result;
    auto* other = static_cast<ZPX_MORPH_KEYS*>(source);
    try
    {
        m_Keys = other->m_Keys;
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    m_First_Vertex = other->m_First_Vertex;
    Clear_Targets();
    for (ZPX_GEOMETRY* target : other->m_Targets)
    {
        ZPX_REFERENCE* copy = clonage != nullptr ? clonage->Clone(target) : target;
        if (copy == nullptr || !copy->Is_Kind_Of(zpx_id::GEOM))
            return ZPX_ERROR_FAILED;
        result = Add_Target(static_cast<ZPX_GEOMETRY*>(copy));
        if (result != ZPX_OK)
            return result;
    }
    return ZPX_OK;
}

// ---------------------------------------------------------------------------------------------------------
// ZPX_INTERPOLATOR

ZPX_INTERPOLATOR::~ZPX_INTERPOLATOR()
{
    // The track and the clock object are held with references and given up here. The host is not,
    // since Attach never took one.
    zpx_core::Replace_Held(m_Keys, static_cast<ZPX_KEY_TRACK*>(nullptr));
    zpx_core::Replace_Held(m_Animation, static_cast<ZPX_REFERENCE*>(nullptr));
}

ZPX_CLASS(ZPX_INTERPOLATOR, zpx_id::IERP, zpx_id::NAME, ZPX_NO_FIELDS);

// Null is allowed and takes the track away, after which Update does nothing.
int ZPX_INTERPOLATOR::Set_Keys(ZPX_KEY_TRACK* keys)
{
    zpx_core::Replace_Held(m_Keys, keys);
    return ZPX_OK;
}

int ZPX_INTERPOLATOR::Set_Animation(ZPX_REFERENCE* animation)
{
    zpx_core::Replace_Held(m_Animation, animation);
    return ZPX_OK;
}

// Stores a bare pointer without a reference, so the host must outlive the attachment. A null host
// detaches.
int ZPX_INTERPOLATOR::Attach(ZPX_ID id, ZPX_REFERENCE* host)
{
    m_Host = host;
    m_Plug = id;
    return ZPX_OK;
}

// Takes one of two ways, by the kind of track: value tracks write floats into a field, and the
// rest are tried only as morph keys on a mesh. A missing track, an unsuitable host or a field that
// is too small leaves everything unchanged without an error.
void ZPX_INTERPOLATOR::Update()
{
    if (m_Keys == nullptr || m_Host == nullptr)
        return;
    // A value track writes into the host's field of the plug, when that field holds as many floats.
    if (const int values = Zpx_Track_Value_Count(m_Keys); values > 0)
    {
        // Evaluate writes all its floats without knowing the field's size, so a track of three
        // floats needs a field of at least 12 bytes.
        if (!m_Host->Is_Kind_Of(zpx_id::DYNA) || Zpx_Field_Value_Bytes(m_Plug) < values * int(sizeof(float)))
            return;
        if (void* field = static_cast<ZPXC_DYNAMIC*>(m_Host)->Get_Field_Value(m_Plug))
            (void)m_Keys->Evaluate(m_Time, field, nullptr); // a track without keys leaves the field alone
        return;
    }
    if (m_Plug != zpx_plug::Morph || !m_Host->Is_Kind_Of(zpx_id::MESH))
        return;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(m_Host)->Get_Geometry();
    // Passes the address of a local pointer, the form ZPX_MORPH_KEYS::Evaluate unpacks. The
    // vertices change in place while the mesh keeps its geometry.
    if (geometry != nullptr)
        (void)m_Keys->Evaluate(m_Time, &geometry, nullptr); // nothing to play is not a fault
}

// Host, plug and time are not written, so a loaded interpolator has to be attached before it can
// act.
int ZPX_INTERPOLATOR::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kTrackSlot, m_Keys);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kClockSlot, m_Animation);
    return result;
}

int ZPX_INTERPOLATOR::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    // Both ids are expected as lists holding an object; a data chunk with either id goes to the
    // base class.
    if (storage != nullptr && storage->List_Id() != 0)
    {
        if (id == kTrackSlot)
            return zpx_core::Read_Held_Slot(storage, kTrackSlot, zpx_id::TRAK, m_Keys);
        if (id == kClockSlot)
            return zpx_core::Read_Held_Slot(storage, kClockSlot, zpx_id::SELF, m_Animation);
    }
    return ZPXC_NAMABLE::Load_Chunk(id, storage);
}

// Clones the track when there is a clonage and shares it otherwise; the clock object is shared in
// both cases. Time is carried over, but host and plug are not, so the copy does not start driving
// the source's host.
int ZPX_INTERPOLATOR::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::IERP))
        return result;
    auto* other = static_cast<ZPX_INTERPOLATOR*>(source);
    ZPX_REFERENCE* keys = other->m_Keys;
    if (keys != nullptr && clonage != nullptr)
        keys = clonage->Clone(keys);
    if (keys != nullptr && !keys->Is_Kind_Of(zpx_id::TRAK))
        return ZPX_ERROR_FAILED;
    zpx_core::Replace_Held(m_Keys, static_cast<ZPX_KEY_TRACK*>(keys));
    zpx_core::Replace_Held(m_Animation, other->m_Animation);
    m_Time = other->m_Time;
    return ZPX_OK;
}
