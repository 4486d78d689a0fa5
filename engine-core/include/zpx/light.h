// Light sets ('LSET'): the lights a mesh is lit by.
//
// A light set holds each of its lights (one reference each). Lights are nodes; a set made from a subtree
// takes the nodes of the light family ('LIGH') below it.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/node.h"

namespace zpx_id
{
constexpr ZPX_ID LIGH = ZPX_ID_OF("LIGH");
constexpr ZPX_ID LOMN = ZPX_ID_OF("LOMN");
constexpr ZPX_ID LSPO = ZPX_ID_OF("LSPO");
constexpr ZPX_ID LAMB = ZPX_ID_OF("LAMB");
constexpr ZPX_ID LDIR = ZPX_ID_OF("LDIR");
} // namespace zpx_id

namespace zpx_field
{
constexpr ZPX_ID Light_Color = ZPX_MAKE_ID('$', 'c', 'o', 'l');      // LIGH: colour (r, g, b, a)
constexpr ZPX_ID Light_Multiplier = ZPX_MAKE_ID('A', 'm', 'u', 'l'); // LIGH: intensity the colour is scaled by
constexpr ZPX_ID Light_Fade_Start = ZPX_MAKE_ID('A', 'a', 'f', 's'); // LOMN: distance where the fading begins
constexpr ZPX_ID Light_Fade_End = ZPX_MAKE_ID('A', 'a', 'f', 'e');   // LOMN: distance where the light is gone
constexpr ZPX_ID Light_Cone = ZPX_MAKE_ID('A', 'c', 'o', 'n');       // LSPO: half angle of the cone, radians
} // namespace zpx_field

/// Light flag (the node flag word): the light is shadow-tested when a mesh's lighting is computed (the
/// static lighting sets it while it bakes).
constexpr uint32_t ZPX_LIGHT_FLAG_SHADOWS = 0x8;

/// A light ('LIGH'): a node with a colour and a multiplier. Its kinds:
/// - 'LAMB' ambient: lights every vertex alike;
/// - 'LOMN' omni: shines from the node's position; full strength up to the fade start, falling linearly to
///   nothing at the fade end (the range);
/// - 'LSPO' spot: an omni light that only reaches points inside a cone around the node's -Z axis;
/// - 'LDIR' directional: parallel rays along the node's -Z axis, no fading.
class ZPX_EXPORT ZPX_LIGHT : public ZPX_NODE
{
public:
    ZPX_LIGHT();
    ZPX_CLASS_RECORD;

    const ZPX_COLOR& Get_Color() const { return m_Color; }
    float Get_Multiplier() const { return m_Multiplier; }
    float Get_Fade_Start() const { return m_Fade_Start; }
    /// The distance past which the light reaches nothing (the fade end).
    float Get_Range() const { return m_Fade_End; }
    float Get_Cone() const { return m_Cone; }

protected:
    ZPX_COLOR m_Color;
    float m_Multiplier;
    float m_Fade_Start;
    float m_Fade_End;
    float m_Cone;
};

class ZPX_EXPORT ZPX_OMNI_LIGHT : public ZPX_LIGHT
{
public:
    ZPX_CLASS_RECORD;
};

class ZPX_EXPORT ZPX_SPOT_LIGHT : public ZPX_OMNI_LIGHT
{
public:
    ZPX_CLASS_RECORD;
};

class ZPX_EXPORT ZPX_AMBIENT_LIGHT : public ZPX_LIGHT
{
public:
    ZPX_CLASS_RECORD;
};

class ZPX_EXPORT ZPX_DIRECTIONAL_LIGHT : public ZPX_LIGHT
{
public:
    ZPX_CLASS_RECORD;
};

class ZPX_EXPORT ZPX_LIGHT_SET : public ZPXC_REFERENCE
{
public:
    ~ZPX_LIGHT_SET() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Shares the lights: a light that was copied in the same cloning takes its copy's place.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] virtual int Light_Count() const { return static_cast<int>(m_Count); }
    virtual ZPX_NODE* Get_Light(int index) const;
    /// Appends the light and holds it; a light already in the set is not added twice. 1 for null.
    [[nodiscard]] virtual int Add_Light(ZPX_NODE* light);
    /// Takes the light at index out and releases it; 4 out of range.
    [[nodiscard]] virtual int Remove_Light(int index);
    /// Takes that light out; 4 when it is not in the set.
    [[nodiscard]] virtual int Remove_Light_Object(ZPX_NODE* light);
    virtual bool Contains(const ZPX_NODE* light) const;
    bool Has_Light(const ZPX_NODE* light) const { return Contains(light); }
    /// Adds every light of the subtree below node (node included).
    [[nodiscard]] virtual int Assign(ZPX_NODE* node);
    /// Gives this set to every mesh of the subtree below node (node included).
    [[nodiscard]] virtual int Apply(ZPX_NODE* node);

protected:
    ZPX_NODE** m_Lights = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
};

/// Shadow snapshots: a copy of the collision triangles of the tree below root, in world space, with a
/// bounding volume hierarchy, that ZPX_MESH::Compute_Lighting then tests its shadow segments against for
/// every mesh of that tree (instead of walking the tree's collision objects for each segment). The caller
/// takes one while the collision stays as it is, for a batch of meshes (the static lighting takes one for its
/// walk), and ends it. 0; 10 without memory; 1 for null or a root that has one already.
ZPX_EXPORT int Zpx_Begin_Shadow_Snapshot(ZPX_NODE* root);
/// Drops the snapshot of root (nothing when it has none).
ZPX_EXPORT void Zpx_End_Shadow_Snapshot(ZPX_NODE* root);
/// Whether the segment from a to b meets the collision of the tree below root: through its snapshot when
/// it has one, else through ZPX_NODE::Collide. The shadow test of Compute_Lighting.
ZPX_EXPORT bool Zpx_Shadow_Blocked(ZPX_NODE* root, const ZPX_VECTOR& a, const ZPX_VECTOR& b);
