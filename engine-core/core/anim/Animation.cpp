// Node animations ('HANM'), animation files ('ANFL') and node poses.
#include "anim/AnimationSlots.h"
#include "kernel/CoreClasses.h"
#include "storage/ChunkIo.h"
#include "zpx/anim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace
{
// Stores keyframed node motion as named tracks, each with separate key lists for position,
// rotation and scale, and turns a time into a pose. Map_Time folds a time into the animation's
// range by the end modes, and Evaluate samples one track at the time it is given, so a caller
// wanting loops maps first. Add_Key and Load_Chunk both keep key times strictly increasing, which
// the searches and divisions in Evaluate rely on. An animation owns its track names as raw C
// strings, while an animation file holds counted references to animations that may be shared.
constexpr ZPX_ID kTracksChunk = ZPX_ID_OF("ntrk");
// Bounds of a track chunk, checked before anything is allocated.
constexpr uint32_t kMaxTracks = 1u << 16;
// Longest node name in bytes that Load_Chunk accepts, without the terminating zero; Add_Track does
// not apply it.
constexpr uint32_t kMaxNameLength = 1024;
// Floats stored per key, indexed by track kind: four for a rotation quaternion, three for position
// and scale. Saving, loading and evaluating all use this table, so changing it changes the chunk
// layout.
constexpr int kKindValues[ZPX_TRACK_KINDS] = {3, 4, 3};

// The field table keeps the addresses of these defaults, so they need static storage.
const float kDefaultFps = 25.0f;
const float kDefaultFrame = 0.0f;
const int32_t kDefaultEnd = ZPX_END_CLAMP;

// Derives from the animation class so that the offsets of its members can be taken here.
struct Node_Animation_Fields : ZPX_NODE_ANIMATION
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Node_Animation_Fields, m_Fps), zpx_field::Anim_Fps, "fps", &kDefaultFps};
        f[1] = {ZPX_FIELD_OFFSET(Node_Animation_Fields, m_First), zpx_field::Anim_First, "first", &kDefaultFrame};
        f[2] = {ZPX_FIELD_OFFSET(Node_Animation_Fields, m_Last), zpx_field::Anim_Last, "last", &kDefaultFrame};
        f[3] = {ZPX_FIELD_OFFSET(Node_Animation_Fields, m_End_Before), zpx_field::Anim_End_Before, "end before",
                &kDefaultEnd};
        f[4] = {ZPX_FIELD_OFFSET(Node_Animation_Fields, m_End_After), zpx_field::Anim_End_After, "end after",
                &kDefaultEnd};
    }
};
ZPX_FIELD_INFO g_Node_Animation_Fields[5];
// The constructor of this static object fills the table during static initialisation, ahead of the
// dynamic initialisers further down in this file.
struct Node_Animation_Fields_Init
{
    Node_Animation_Fields_Init() { Node_Animation_Fields::Fill(g_Node_Animation_Fields); }
} g_Node_Animation_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_NODE_ANIMATION::Class_Info);

ZPX_REGISTER_CORE_CLASS(ZPX_ANIMATION_FILE::Class_Info);

bool Valid_End_Mode(int mode)
{
    return mode == ZPX_END_CLAMP || mode == ZPX_END_LOOP || mode == ZPX_END_PING_PONG;
}

/// Unit quaternion of a, or the identity when a has no length.
void Normalize_Quaternion(float* q)
{
    float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // The negated comparison is also true for NaN, and the second test catches a length that
    // overflowed to infinity, so neither reaches the division.
    if (!(n > 1e-12f) || !std::isfinite(n))
    {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
        return;
    }
    for (int i = 0; i < 4; ++i)
        q[i] /= n;
}

/// Spherical interpolation along the shorter arc.
void Slerp(const float* a, const float* b, float f, float* out)
{
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    float sign = 1.0f;
    // q and -q stand for the same rotation. A negative dot product means the long way round, so b
    // is negated through sign.
    if (dot < 0.0f)
    {
        dot = -dot;
        sign = -1.0f;
    }
    float wa = 1.0f - f;
    float wb = f;
    // Close to 1 the angle goes to zero and so does the sine below, so nearly equal rotations keep
    // the linear weights; the final normalisation restores unit length.
    if (dot < 0.9995f)
    {
        float angle = std::acos(std::min(dot, 1.0f));
        float s = std::sin(angle);
        wa = std::sin((1.0f - f) * angle) / s;
        wb = std::sin(f * angle) / s;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = wa * a[i] + sign * wb * b[i];
    Normalize_Quaternion(out);
}

// Maps u into one period starting at zero; length must be positive. fmod keeps the sign of u, so
// Wrap(-5, 20) gets -5 and returns 15.
float Wrap(float u, float length)
{
    float r = std::fmod(u, length);
    return r < 0.0f ? r + length : r;
}
} // namespace

// --- Poses ----------------------------------------------------------------------------------------------

ZPX_MATRIX ZPX_NODE_POSE::To_Matrix() const
{
    float x = Rotation[0], y = Rotation[1], z = Rotation[2], w = Rotation[3];
    // Row-vector form of the rotation (the transpose of the column-vector matrix).
    float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                     {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                     {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    ZPX_MATRIX m;
    // Scale multiplies whole rows, which for row vectors means scale first, then rotation, then
    // translation. From_Matrix depends on this when it reads the scale back as row lengths.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(i, j) = Scale[i] * r[i][j];
    m.Set_Translation(ZPX_VECTOR(Translation[0], Translation[1], Translation[2]));
    return m;
}

// Splits a matrix into row lengths as scale, the normalised rows as rotation and the fourth row as
// translation. Scale therefore comes out zero or positive.
ZPX_NODE_POSE ZPX_NODE_POSE::From_Matrix(const ZPX_MATRIX& matrix)
{
    ZPX_NODE_POSE pose;
    float r[3][3];
    for (int i = 0; i < 3; ++i)
    {
        float len = std::sqrt(matrix(i, 0) * matrix(i, 0) + matrix(i, 1) * matrix(i, 1) + matrix(i, 2) * matrix(i, 2));
        pose.Scale[i] = len;
        // A row of almost no length has no direction, so the matching identity row stands in and
        // the division by zero is avoided.
        for (int j = 0; j < 3; ++j)
            r[i][j] = len > 1e-12f ? matrix(i, j) / len : (i == j ? 1.0f : 0.0f);
        pose.Translation[i] = matrix(3, i);
    }
    // r is the row-vector rotation; its transpose R is the column-vector one (R[a][b] = r[b][a]).
    float trace = r[0][0] + r[1][1] + r[2][2];
    float* q = pose.Rotation;
    // Each branch takes the square root for a component that is large enough to divide by. A half
    // turn about z has the diagonal (-1, -1, 1) and trace -1, so it reaches the last branch: s =
    // 4, giving z = 1 and w = 0, where the first branch would have divided by zero.
    if (trace > 0.0f)
    {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q[3] = 0.25f * s;
        q[0] = (r[1][2] - r[2][1]) / s;
        q[1] = (r[2][0] - r[0][2]) / s;
        q[2] = (r[0][1] - r[1][0]) / s;
    }
    else if (r[0][0] > r[1][1] && r[0][0] > r[2][2])
    {
        float s = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2.0f;
        q[3] = (r[1][2] - r[2][1]) / s;
        q[0] = 0.25f * s;
        q[1] = (r[1][0] + r[0][1]) / s;
        q[2] = (r[2][0] + r[0][2]) / s;
    }
    else if (r[1][1] > r[2][2])
    {
        float s = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2.0f;
        q[3] = (r[2][0] - r[0][2]) / s;
        q[0] = (r[1][0] + r[0][1]) / s;
        q[1] = 0.25f * s;
        q[2] = (r[2][1] + r[1][2]) / s;
    }
    else
    {
        float s = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2.0f;
        q[3] = (r[0][1] - r[1][0]) / s;
        q[0] = (r[2][0] + r[0][2]) / s;
        q[1] = (r[2][1] + r[1][2]) / s;
        q[2] = 0.25f * s;
    }
    Normalize_Quaternion(q);
    return pose;
}

// Blends scale and translation linearly and rotation by Slerp. Factor 0 gives a and 1 gives b; it
// is not clamped here.
ZPX_NODE_POSE ZPX_NODE_POSE::Mix(const ZPX_NODE_POSE& a, const ZPX_NODE_POSE& b, float factor)
{
    ZPX_NODE_POSE out;
    for (int i = 0; i < 3; ++i)
    {
        out.Scale[i] = a.Scale[i] + (b.Scale[i] - a.Scale[i]) * factor;
        out.Translation[i] = a.Translation[i] + (b.Translation[i] - a.Translation[i]) * factor;
    }
    Slerp(a.Rotation, b.Rotation, factor, out.Rotation);
    return out;
}

// --- Node animation -------------------------------------------------------------------------------------

ZPX_NODE_ANIMATION::ZPX_NODE_ANIMATION()
{
    Reset_Fields();
}

ZPX_NODE_ANIMATION::~ZPX_NODE_ANIMATION()
{
    Clear_Tracks();
}

ZPX_CLASS(ZPX_NODE_ANIMATION, zpx_id::HANM, zpx_id::NAME, g_Node_Animation_Fields);

// Names come from strdup or malloc and the vector does not free them, so they must be released
// before the tracks are dropped.
void ZPX_NODE_ANIMATION::Clear_Tracks()
{
    for (Track& track : m_Tracks)
        std::free(track.Name);
    m_Tracks.clear();
}

void ZPX_NODE_ANIMATION::Get_Range(float* first, float* last) const
{
    if (first != nullptr)
        *first = m_First;
    if (last != nullptr)
        *last = m_Last;
}

// Rejects non-finite or reversed bounds and leaves the old range in place. Equal bounds are
// allowed; Map_Time then returns that one frame for every time.
int ZPX_NODE_ANIMATION::Set_Range(float first, float last)
{
    if (!std::isfinite(first) || !std::isfinite(last) || last < first)
        return ZPX_ERROR_FAILED;
    m_First = first;
    m_Last = last;
    return ZPX_OK;
}

// The mode is checked before the selector, and a failure of either changes nothing.
int ZPX_NODE_ANIMATION::Set_End_Mode(int selector, int mode)
{
    if (!Valid_End_Mode(mode))
        return ZPX_ERROR_FAILED;
    if (selector == ZPX_END_BEFORE)
        m_End_Before = mode;
    else if (selector == ZPX_END_AFTER)
        m_End_After = mode;
    else
        return ZPX_ERROR_FAILED;
    return ZPX_OK;
}

int ZPX_NODE_ANIMATION::Get_End_Mode(int selector) const
{
    if (selector == ZPX_END_BEFORE)
        return m_End_Before;
    if (selector == ZPX_END_AFTER)
        return m_End_After;
    return -1;
}

// The returned string still belongs to the track; it is freed when the tracks are cleared,
// reloaded or copied over.
const char* ZPX_NODE_ANIMATION::Get_Track_Name(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_Tracks.size() ? m_Tracks[size_t(index)].Name : nullptr;
}

// Returns the index of the track for this node, adding one if needed, so names stay unique among
// tracks added here. The comparison is case-sensitive, and -1 means an empty or null name or a
// failed allocation.
int ZPX_NODE_ANIMATION::Add_Track(const char* node_name)
{
    if (node_name == nullptr || node_name[0] == '\0')
        return -1;
    for (size_t i = 0; i < m_Tracks.size(); ++i)
        if (std::strcmp(m_Tracks[i].Name, node_name) == 0)
            return static_cast<int>(i);
    Track track;
    track.Name = strdup(node_name);
    if (track.Name == nullptr)
        return -1;
    m_Tracks.push_back(std::move(track));
    return static_cast<int>(m_Tracks.size() - 1);
}

// Inserts a key at its sorted place, whatever order the calls come in. With keys at 0, 10 and 20,
// a key at 15 goes before 20, while a second key at 10 replaces the first.
int ZPX_NODE_ANIMATION::Add_Key(int track, int kind, float time, const float* values)
{
    if (track < 0 || static_cast<size_t>(track) >= m_Tracks.size())
        return ZPX_ERROR_NOT_FOUND;
    if (kind < 0 || kind >= ZPX_TRACK_KINDS || values == nullptr || !std::isfinite(time))
        return ZPX_ERROR_FAILED;
    ZPX_ANIM_KEY key;
    key.Time = time;
    for (int i = 0; i < kKindValues[kind]; ++i)
        key.Values[i] = values[i];
    // Stored rotations are kept at unit length because Slerp takes the dot product as the cosine
    // of an angle.
    if (kind == ZPX_TRACK_ROTATION)
        Normalize_Quaternion(key.Values);
    std::vector<ZPX_ANIM_KEY>& keys = m_Tracks[size_t(track)].Keys[kind];
    auto at =
        std::lower_bound(keys.begin(), keys.end(), time, [](const ZPX_ANIM_KEY& k, float t) { return k.Time < t; });
    // Two keys at the same time would make the interval in Evaluate zero and its division invalid.
    if (at != keys.end() && at->Time == time)
        *at = key;
    else
        keys.insert(at, key);
    return ZPX_OK;
}

int ZPX_NODE_ANIMATION::Key_Count(int track, int kind) const
{
    if (track < 0 || static_cast<size_t>(track) >= m_Tracks.size() || kind < 0 || kind >= ZPX_TRACK_KINDS)
        return 0;
    return static_cast<int>(m_Tracks[size_t(track)].Keys[kind].size());
}

// The pointer refers into the key vector, so adding a key to the same list or replacing the tracks
// can invalidate it. Key_Count gives 0 for a bad track or kind, which makes the index test reject
// those too.
const ZPX_ANIM_KEY* ZPX_NODE_ANIMATION::Get_Key(int track, int kind, int index) const
{
    if (index < 0 || index >= Key_Count(track, kind))
        return nullptr;
    return &m_Tracks[size_t(track)].Keys[kind][size_t(index)];
}

// Brings a time into the range. For 10 to 30, looping turns 35 into 15 and 5 into 25; ping-pong
// turns 35 into 25 and 5 into 15.
float ZPX_NODE_ANIMATION::Map_Time(float t) const
{
    if (!std::isfinite(t))
        return m_First;
    float length = m_Last - m_First;
    if (t >= m_First && t <= m_Last)
        return t;
    // Wrapping needs a positive period, so an empty range ends here before any fmod by zero.
    if (!(length > 0.0f))
        return m_First;
    int mode = t < m_First ? m_End_Before : m_End_After;
    switch (mode)
    {
    case ZPX_END_LOOP:
        return m_First + Wrap(t - m_First, length);
    case ZPX_END_PING_PONG:
    {
        // One period runs forwards and back, twice the length. At 35 in the range 10 to 30, u is
        // 25, past the length of 20, and is reflected to 40 - 25 = 15, which gives 25.
        float u = Wrap(t - m_First, 2.0f * length);
        return m_First + (u > length ? 2.0f * length - u : u);
    }
    // Covers clamping and also any mode value not handled above.
    default:
        return t < m_First ? m_First : m_Last;
    }
}

// Samples one track into a pose. Kinds without keys keep the value from rest, and an invalid track
// index yields rest unchanged. Times outside the keys hold the first or last key.
void ZPX_NODE_ANIMATION::Evaluate(int track, float t, const ZPX_NODE_POSE& rest, ZPX_NODE_POSE& out) const
{
    out = rest;
    if (track < 0 || static_cast<size_t>(track) >= m_Tracks.size())
        return;
    const Track& data = m_Tracks[size_t(track)];
    for (int kind = 0; kind < ZPX_TRACK_KINDS; ++kind)
    {
        const std::vector<ZPX_ANIM_KEY>& keys = data.Keys[kind];
        if (keys.empty())
            continue;
        float value[4];
        if (t <= keys.front().Time)
            std::memcpy(value, keys.front().Values, sizeof value);
        else if (t >= keys.back().Time)
            std::memcpy(value, keys.back().Values, sizeof value);
        else
        {
            // Here t lies strictly between the first and last key, so next is neither begin nor
            // end and next - 1 exists. For keys at 0 and 10 and t = 2.5, f is 0.25.
            auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                         [](float time, const ZPX_ANIM_KEY& k) { return time < k.Time; });
            const ZPX_ANIM_KEY& b = *next;
            const ZPX_ANIM_KEY& a = *(next - 1);
            float f = (t - a.Time) / (b.Time - a.Time);
            if (kind == ZPX_TRACK_ROTATION)
                Slerp(a.Values, b.Values, f, value);
            else
                for (int i = 0; i < 3; ++i)
                    value[i] = a.Values[i] + (b.Values[i] - a.Values[i]) * f;
        }
        float* target = kind == ZPX_TRACK_POSITION   ? out.Translation
                        : kind == ZPX_TRACK_ROTATION ? out.Rotation
                                                     : out.Scale;
        // Copies just the floats this kind uses, as translation and scale have room for three.
        std::memcpy(target, value, sizeof(float) * size_t(kKindValues[kind]));
    }
}

// Writes the base chunks, then one track chunk: a track count, and per track the name length, the
// name without its zero, and for each kind a key count followed by time and values. With no tracks
// the chunk is left out. Load_Chunk must read the same order.
int ZPX_NODE_ANIMATION::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result != ZPX_OK || m_Tracks.empty())
        return result;
    zpx_core::Chunk_Writer writer;
    writer.U32(static_cast<uint32_t>(m_Tracks.size()));
    for (const Track& track : m_Tracks)
    {
        uint32_t length = static_cast<uint32_t>(std::strlen(track.Name));
        writer.U32(length);
        writer.Bytes(track.Name, length);
        for (int kind = 0; kind < ZPX_TRACK_KINDS; ++kind)
        {
            writer.U32(static_cast<uint32_t>(track.Keys[kind].size()));
            for (const ZPX_ANIM_KEY& key : track.Keys[kind])
            {
                writer.F32(key.Time);
                writer.Floats(key.Values, kKindValues[kind]);
            }
        }
    }
    return writer.Write(builder, kTracksChunk);
}

int ZPX_NODE_ANIMATION::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kTracksChunk)
        return ZPXC_NAMABLE::Load_Chunk(id, storage);
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
    uint32_t count = 0;
    // Every track needs at least its name length and three key counts.
    if (!reader.U32(count) || count > kMaxTracks || uint64_t(count) * 16 > reader.Remaining())
    {
        zpx_core::Core_Log("ZPX_NODE_ANIMATION: chunk 'ntrk' track count %u does not fit its %zu bytes", count,
                           bytes.size());
        return ZPX_ERROR_BAD_DATA;
    }
    // Tracks are built in a local list and replace the current ones only once the whole chunk has
    // passed, so a bad chunk leaves the existing tracks as they were.
    std::vector<Track> tracks;
    // Frees the names gathered so far, logs the reason and gives the error to return.
    auto fail = [&tracks](const char* what)
    {
        zpx_core::Core_Log("ZPX_NODE_ANIMATION: chunk 'ntrk' %s", what);
        for (Track& t : tracks)
            std::free(t.Name);
        return int(ZPX_ERROR_BAD_DATA);
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t length = 0;
        if (!reader.U32(length) || length == 0 || length > kMaxNameLength || length > reader.Remaining())
            return fail("holds a bad node name length");
        Track track;
        track.Name = static_cast<char*>(std::malloc(length + 1));
        if (track.Name == nullptr)
            return fail("node name cannot be allocated");
        reader.Bytes(track.Name, length);
        track.Name[length] = '\0';
        // Moved into the list before further checks so that fail also frees this name.
        tracks.push_back(std::move(track));
        // An embedded zero would cut the name short for the string functions used elsewhere, so
        // the lengths must agree.
        if (std::strlen(tracks.back().Name) != length)
            return fail("holds a node name with a zero byte");
        for (int kind = 0; kind < ZPX_TRACK_KINDS; ++kind)
        {
            uint32_t keys = 0;
            // Bytes per key: the time plus its values, 20 for a rotation and 16 otherwise. The
            // 64-bit product cannot wrap, so the count is proven to fit the data before resize
            // allocates.
            uint64_t key_size = 4u * uint64_t(1 + kKindValues[kind]);
            if (!reader.U32(keys) || uint64_t(keys) * key_size > reader.Remaining())
                return fail("key count does not fit the chunk");
            std::vector<ZPX_ANIM_KEY>& out = tracks.back().Keys[kind];
            out.resize(keys);
            for (uint32_t k = 0; k < keys; ++k)
            {
                reader.F32(out[k].Time);
                reader.Floats(out[k].Values, kKindValues[kind]);
                // Strictly increasing times are what the binary searches and the division in
                // Evaluate need; equal times are refused as well.
                if (!std::isfinite(out[k].Time) || (k > 0 && !(out[k].Time > out[k - 1].Time)))
                    return fail("keys are not in increasing time order");
                if (kind == ZPX_TRACK_ROTATION)
                    Normalize_Quaternion(out[k].Values);
            }
        }
    }
    if (!reader.Ok() || reader.Remaining() != 0)
        return fail("has bytes after its tracks");
    Clear_Tracks();
    m_Tracks = std::move(tracks);
    return ZPX_OK;
}

// Duplicates names and keys so that both animations own their own data. Copying onto itself stops
// early, and a source of another class gets just the base copy. The old tracks survive if a name
// cannot be allocated.
int ZPX_NODE_ANIMATION::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::HANM))
        return result;
    auto* other = static_cast<ZPX_NODE_ANIMATION*>(source);
    std::vector<Track> tracks;
    for (const Track& track : other->m_Tracks)
    {
        Track copy;
        copy.Name = strdup(track.Name);
        if (copy.Name == nullptr)
        {
            for (Track& t : tracks)
                std::free(t.Name);
            return ZPX_ERROR_NO_MEMORY;
        }
        for (int kind = 0; kind < ZPX_TRACK_KINDS; ++kind)
            copy.Keys[kind] = track.Keys[kind];
        tracks.push_back(std::move(copy));
    }
    Clear_Tracks();
    m_Tracks = std::move(tracks);
    return ZPX_OK;
}

// --- Animation file -------------------------------------------------------------------------------------

ZPX_ANIMATION_FILE::~ZPX_ANIMATION_FILE()
{
    // Gives back the one reference that Add_Animation took for each entry.
    for (ZPX_NODE_ANIMATION* animation : m_Animations)
        animation->Release();
}

ZPX_CLASS(ZPX_ANIMATION_FILE, zpx_id::ANFL, zpx_id::NAME, ZPX_NO_FIELDS);

ZPX_NODE_ANIMATION* ZPX_ANIMATION_FILE::Get_Animation(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_Animations.size() ? m_Animations[size_t(index)] : nullptr;
}

// Takes its own reference and leaves the caller's alone. Adding the same animation twice makes two
// entries with a reference each.
int ZPX_ANIMATION_FILE::Add_Animation(ZPX_NODE_ANIMATION* animation)
{
    if (animation == nullptr)
        return ZPX_ERROR_FAILED;
    animation->Add_Ref();
    m_Animations.push_back(animation);
    return ZPX_OK;
}

// Returns the first animation whose root name matches, ignoring case, and skips those without one.
// No reference is added for the caller.
ZPX_NODE_ANIMATION* ZPX_ANIMATION_FILE::Find_Animation(const char* root_name) const
{
    if (root_name == nullptr)
        return nullptr;
    for (ZPX_NODE_ANIMATION* animation : m_Animations)
    {
        const char* root = animation->Get_Root_Name();
        if (root != nullptr && strcasecmp(root, root_name) == 0)
            return animation;
    }
    return nullptr;
}

int ZPX_ANIMATION_FILE::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    return zpx_core::Write_Animation_Slots(builder, m_Animations);
}

// Animation slots are handed one by one to Add_Animation and appended to the list; other chunks go
// to the base class.
int ZPX_ANIMATION_FILE::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != zpx_core::kAnimationSlot)
        return ZPXC_NAMABLE::Load_Chunk(id, storage);
    return zpx_core::Read_Animation_Slots(storage,
                                          [this](ZPX_NODE_ANIMATION* animation) { return Add_Animation(animation); });
}

// Replaces the list with references to the source's animations rather than clones, so a later
// change to an animation shows in both files. The self check matters because the list is cleared
// before the source is read.
int ZPX_ANIMATION_FILE::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::ANFL))
        return result;
    for (ZPX_NODE_ANIMATION* animation : m_Animations)
        animation->Release();
    m_Animations.clear();
    for (ZPX_NODE_ANIMATION* animation : static_cast<ZPX_ANIMATION_FILE*>(source)->m_Animations)
        (void)Add_Animation(animation); // a non-null animation is always taken
    return ZPX_OK;
}
