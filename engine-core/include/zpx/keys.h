// Key tracks and the interpolator that plays them on a plug of its host.
//
// A key track ('TRAK') is a list of keys in time order. Two kinds are here:
// - text keys ('TXTK'): one line of text per key. A node's user text is the text keys of the interpolators
//   in its '@txt' plugs, one line per key; processors read the lines and may empty one in place (its first
//   character becomes 0), so the line of a key is writable;
// - morph keys ('MORK'): morph targets (geometries holding the vertex positions, and normals when they
//   have them, of one shape of the morphed vertices) and keys that pick a shape over time. The morphed
//   vertices are the target's vertex count of vertices of the host's geometry starting at the first vertex.
//   A key's value is a target number; between two keys the value is interpolated linearly, and a
//   fractional value mixes the two neighbouring targets.
//
// An interpolator ('IERP') holds one track. Put on a plug of a host (its ' vtx' plug for a morph), Update
// plays the track at the interpolator's time: morph keys reshape the host mesh's geometry, text keys
// change nothing.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/reference.h"

#include <cstdint>
#include <vector>

class ZPX_GEOMETRY;

namespace zpx_id
{
constexpr ZPX_ID TRAK = ZPX_ID_OF("TRAK"); // key track base
constexpr ZPX_ID TXTK = ZPX_ID_OF("TXTK"); // text keys
constexpr ZPX_ID MORK = ZPX_ID_OF("MORK"); // morph keys
constexpr ZPX_ID IERP = ZPX_ID_OF("IERP"); // interpolator
} // namespace zpx_id

/// A text key: a time and one zero-terminated line (owned by the track, malloc'd, writable in place).
struct ZPX_TEXT_KEY
{
    float Time;
    char* Line;
};

/// A morph key: a time and the target number shown then (fractional values mix two targets).
struct ZPX_MORPH_KEY
{
    float Time;
    float Target;
};

/// The key track base ('TRAK', parent 'NAME'): no keys of its own.
class ZPX_EXPORT ZPX_KEY_TRACK : public ZPXC_NAMABLE
{
public:
    ZPX_CLASS_RECORD;
    [[nodiscard]] virtual int Key_Count() const { return 0; }
    /// The key record at index (ZPX_TEXT_KEY or ZPX_MORPH_KEY by the track's kind), null out of range.
    virtual void* Get_Key(int /*index*/) { return nullptr; }
    /// Appends a copy of the key record; 1 when the track takes no keys.
    [[nodiscard]] virtual int Add_Key(const void* /*key*/) { return ZPX_ERROR_FAILED; }
    /// Writes the track's value at time into value (what value points at depends on the kind); 3 when the
    /// track has nothing to write. cursor is a hint kept by the caller (may be null).
    [[nodiscard]] virtual int Evaluate(float /*time*/, void* /*value*/, int* /*cursor*/) { return ZPX_NOT_HANDLED; }
    /// What a time before the first key (side -1) or after the last (side 1) becomes: ZPX_END_CLAMP,
    /// ZPX_END_LOOP or ZPX_END_PING_PONG (zpx/anim.h); -1 for another side. Tracks without keyed values
    /// answer 0.
    [[nodiscard]] virtual int Get_Out_Of_Range(int side) const { return side == -1 || side == 1 ? 0 : -1; }
    /// 1 for another side or mode, 3 when the track has no such setting.
    [[nodiscard]] virtual int Set_Out_Of_Range(int /*side*/, int /*mode*/) { return ZPX_NOT_HANDLED; }
    /// The quantisation records of a packed track (zpx/value_keys.h); 3 for a track that is not packed.
    [[nodiscard]] virtual int Set_Packing(const float* /*records*/) { return ZPX_NOT_HANDLED; }
};

/// Text keys ('TXTK', parent 'TRAK'): one line per key.
class ZPX_EXPORT ZPX_TEXT_KEYS : public ZPX_KEY_TRACK
{
public:
    ~ZPX_TEXT_KEYS() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] int Key_Count() const override { return static_cast<int>(m_Keys.size()); }
    /// A ZPX_TEXT_KEY*, null out of range.
    void* Get_Key(int index) override { return Get_Line(index); }
    /// Appends a copy of a ZPX_TEXT_KEY (its line duplicated; a null line becomes an empty one).
    [[nodiscard]] int Add_Key(const void* key) override;

    [[nodiscard]] virtual int Line_Count() const { return Key_Count(); }
    virtual ZPX_TEXT_KEY* Get_Line(int index);
    /// Appends the line at time 0.
    [[nodiscard]] virtual int Add_Line(const char* line);

protected:
    void Clear();
    std::vector<ZPX_TEXT_KEY> m_Keys;
};

/// Morph keys ('MORK', parent 'TRAK'): targets (held) and keys picking among them.
class ZPX_EXPORT ZPX_MORPH_KEYS : public ZPX_KEY_TRACK
{
public:
    ~ZPX_MORPH_KEYS() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the keys and the first vertex; each target becomes its copy under the cloning context (the
    /// copy mapped to it there, else a new copy), or stays shared without a context.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] int Key_Count() const override { return static_cast<int>(m_Keys.size()); }
    /// A ZPX_MORPH_KEY*, null out of range.
    void* Get_Key(int index) override;
    /// Inserts a copy of a ZPX_MORPH_KEY in time order (a key at a time already there replaces it); 1 for a
    /// time or target that is not a finite number.
    [[nodiscard]] int Add_Key(const void* key) override;
    /// Reshapes the geometry value points at (a ZPX_GEOMETRY*) to the mix of targets at time: the morphed
    /// vertices get the mixed positions (and normals when the geometry and the targets have them); where
    /// only the first of the two mixed targets has a vertex, that target's alone. Vertices past the
    /// geometry's end are left out. 3 without keys or targets, 1 for a null value.
    [[nodiscard]] int Evaluate(float time, void* value, int* cursor) override;

    [[nodiscard]] virtual int Target_Count() const { return static_cast<int>(m_Targets.size()); }
    virtual ZPX_GEOMETRY* Get_Target(int index) const;
    /// Appends a target (held); 1 for null.
    [[nodiscard]] virtual int Add_Target(ZPX_GEOMETRY* target);
    /// The number of the host geometry's first morphed vertex.
    [[nodiscard]] virtual int Get_First_Vertex() const { return m_First_Vertex; }
    /// 1 for a negative number.
    [[nodiscard]] virtual int Set_First_Vertex(int first);
    /// The target number the keys give at time (clamped to the first and last key), -1 without keys.
    float Target_At(float time) const;

protected:
    void Clear_Targets();
    std::vector<ZPX_MORPH_KEY> m_Keys;
    std::vector<ZPX_GEOMETRY*> m_Targets;
    int32_t m_First_Vertex = 0;
};

/// The interpolator ('IERP', parent 'NAME'): one track (held) played on the plug it is attached to.
class ZPX_EXPORT ZPX_INTERPOLATOR : public ZPXC_NAMABLE
{
public:
    ~ZPX_INTERPOLATOR() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Takes the source's clock, and its track's copy under the cloning context (the copy already mapped
    /// there, else a new one); without a context the track is shared.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;
    /// Remembers the host and plug it plays on (the host holds the interpolator, so it outlives the link).
    [[nodiscard]] int Attach(ZPX_ID id, ZPX_REFERENCE* host) override;
    /// Plays the track at the current time on the host: morph keys reshape the host mesh's geometry.
    void Update() override;

    virtual ZPX_KEY_TRACK* Get_Keys() const { return m_Keys; }
    /// Holds the track (the old one released); null clears.
    [[nodiscard]] virtual int Set_Keys(ZPX_KEY_TRACK* keys);
    /// The clock object of the scene (held); null clears.
    [[nodiscard]] virtual int Set_Animation(ZPX_REFERENCE* animation);
    virtual ZPX_REFERENCE* Get_Animation() const { return m_Animation; }
    /// The time Update plays the track at.
    virtual void Set_Time(float time) { m_Time = time; }
    virtual float Get_Time() const { return m_Time; }

protected:
    ZPX_KEY_TRACK* m_Keys = nullptr;
    ZPX_REFERENCE* m_Animation = nullptr;
    ZPX_REFERENCE* m_Host = nullptr; // not held: the host holds this
    ZPX_ID m_Plug = 0;
    float m_Time = 0.0f;
};

/// The text keys of an interpolator plug (a '@txt' plug's object), null when it holds no text keys.
inline ZPX_TEXT_KEYS* Zpx_Text_Keys_Of(ZPX_REFERENCE* object)
{
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::IERP))
        return nullptr;
    ZPX_KEY_TRACK* keys = static_cast<ZPX_INTERPOLATOR*>(object)->Get_Keys();
    return keys != nullptr && keys->Is_Kind_Of(zpx_id::TXTK) ? static_cast<ZPX_TEXT_KEYS*>(keys) : nullptr;
}

/// The morph keys of an interpolator plug (a ' vtx' plug's object), null when it holds no morph keys.
inline ZPX_MORPH_KEYS* Zpx_Morph_Keys_Of(ZPX_REFERENCE* object)
{
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::IERP))
        return nullptr;
    ZPX_KEY_TRACK* keys = static_cast<ZPX_INTERPOLATOR*>(object)->Get_Keys();
    return keys != nullptr && keys->Is_Kind_Of(zpx_id::MORK) ? static_cast<ZPX_MORPH_KEYS*>(keys) : nullptr;
}
