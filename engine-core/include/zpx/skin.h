// Skinned geometry and skinned mesh nodes.
//
// A skinned primitive ('SKIM') is a primitive whose vertices follow bones. The skin builder has the strip builder
// make its primitives as skinned ones by redirecting 'PRIM' to 'SKIM' (ZPX_KERNEL::Redirect_Class) for the length
// of its call. Besides a primitive's vertex data, commands and index stream it keeps:
// - segments (ZPX_SKIN_SEGMENT): one per bone, a bounding sphere and a consecutive vertex range;
// - bone records (ZPX_BONE_RECORD): five words of bone data and the bone's vertex range (first, count).
// Segment i and bone record i move with bone node i of the skinned mesh node that shows the primitive, and are
// the same 28 bytes: a segment's sphere words stand where a bone record keeps its bone data. The skin builder
// writes segments only; the progressive mesh export writes bone records only. Readers of a skin's bone ranges
// take them through Bone_Range_Count / Get_Bone_Range, which give the bone records, or the segments read as
// bone records where the skin has none, so that either maker's skin feeds the tools that follow.
// Ranges are checked against the vertex count by Check_Ranges before anyone walks them: a stored file may
// carry any numbers.
//
// A skinned mesh node ('MESK', ZPX_SKIN_MESH) is a mesh with an ordered list of bone nodes; a progressive skin
// mesh node ('PMSK', ZPX_PROGRESSIVE_SKIN_MESH) is one showing a progressive skin geometry, with the
// level-of-detail fields of 'MESP'. A skin node holds a reference on each of its bones except on itself (a
// mesh may be one of its own bones).
//
// The scene draws a skin posed by the node's bones (engine-core/docs/progressive.md, "Drawing skins"): a skinned
// primitive's bone range r holds vertices in the space of bone node r, placed by that node's object matrix; a
// progressive skin holds world positions of the pose its bones had when it was made, which the node keeps as
// each bone's bind matrix (its world matrix when the bone was given), so that a vertex is placed by
// inverse(bind) x the bone's world matrix now, summed over its weights.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/geometry.h"
#include "zpx/progressive.h"

#include <vector>

class ZPX_SKIN_MESH;

class ZPX_EXPORT ZPX_SKINNED_PRIMITIVE : public ZPX_PRIMITIVE
{
public:
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the primitive, its segments, bone records and bind pose.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] virtual int Segment_Count() const { return static_cast<int>(m_Segments.size()); }
    /// Segment at index, null out of range.
    virtual ZPX_SKIN_SEGMENT* Get_Segment(int index);
    virtual ZPX_SKIN_SEGMENT* Get_Segments() { return m_Segments.empty() ? nullptr : m_Segments.data(); }
    /// Replaces the segments by a copy of count records (count 0 or null: none). 5 for a negative count.
    [[nodiscard]] virtual int Set_Segments(const ZPX_SKIN_SEGMENT* segments, int count);

    [[nodiscard]] virtual int Bone_Count() const { return static_cast<int>(m_Bones.size()); }
    /// Bone record at index, null out of range.
    virtual ZPX_BONE_RECORD* Get_Bone(int index);
    /// Appends count bone records (copied). 5 for a negative count or null records with a count.
    [[nodiscard]] virtual int Add_Bones(const ZPX_BONE_RECORD* records, int count);

    /// The number of bone ranges: the bone records, or the segments when the skin has no bone record.
    [[nodiscard]] int Bone_Range_Count() const;
    /// Bone range index as a bone record (a segment is copied byte for byte); false out of range.
    bool Get_Bone_Range(int index, ZPX_BONE_RECORD* record) const;

    /// Binds the skin to a skinned mesh node and its bone nodes (bone_count entries) in their current pose:
    /// the world matrix of each bone is kept as its bind matrix. 5 (logged) when a segment has no bone node
    /// or the ranges do not fit the vertices; 1 for a null node.
    [[nodiscard]] virtual int Bind(ZPX_SKIN_MESH* node, ZPX_NODE* const* bones, int bone_count);
    /// The same with the node's own bones.
    [[nodiscard]] int Bind(ZPX_SKIN_MESH* node, ZPX_NODE* const* bones);
    /// Bind matrix of bone index (null when not bound or out of range).
    const ZPX_MATRIX* Get_Bind_Matrix(int index) const;

    /// 0 when every segment and bone range lies inside the vertex positions (first >= 0, count >= 0, first +
    /// count <= vertex count); 5 otherwise, with a log line naming the range.
    [[nodiscard]] int Check_Ranges() const;

protected:
    std::vector<ZPX_SKIN_SEGMENT> m_Segments;
    std::vector<ZPX_BONE_RECORD> m_Bones;
    std::vector<ZPX_MATRIX> m_Bind;
};

/// Names the skinned primitive is also known by.
using ZPX_PRIMITIVE_SKIN_GEOM = ZPX_SKINNED_PRIMITIVE;
using ZPX_SKIN_PRIMITIVE = ZPX_SKINNED_PRIMITIVE;

namespace zpx_id
{
constexpr ZPX_ID MESK = ZPX_ID_OF("MESK");
constexpr ZPX_ID PMSK = ZPX_ID_OF("PMSK");
} // namespace zpx_id

/// A skinned mesh node ('MESK'): a mesh whose geometry follows an ordered list of bone nodes.
class ZPX_EXPORT ZPX_SKIN_MESH : public ZPX_MESH
{
public:
    ~ZPX_SKIN_MESH() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the mesh; each bone becomes its copy under the cloning context when there is one (the source
    /// itself becomes this node), else stays the same node.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] virtual int Bone_Count() const { return static_cast<int>(m_Bones.size()); }
    /// Bone node at index, null out of range.
    virtual ZPX_NODE* Get_Bone(int index) const;
    /// The bone nodes (Bone_Count entries; null when there is none).
    virtual ZPX_NODE* const* Get_Bones() const { return m_Bones.empty() ? nullptr : m_Bones.data(); }
    /// Replaces the bones by count nodes. 5 for a negative count, null nodes with a count or a null entry.
    [[nodiscard]] virtual int Set_Bones(ZPX_NODE* const* bones, int count);
    /// Appends count bone nodes (same checks as Set_Bones). Each bone's world matrix now becomes its bind matrix.
    [[nodiscard]] virtual int Add_Bones(ZPX_NODE* const* bones, int count);

    /// The world matrix bone index had when it was given (or when Bind_Pose last ran, or as stored with the
    /// node): the pose a progressive skin's world positions were made in. Null out of range.
    const ZPX_MATRIX* Get_Bind_Matrix(int index) const;
    /// Takes the bones' current world matrices as their bind matrices.
    void Bind_Pose();

protected:
    void Release_Bones();
    std::vector<ZPX_NODE*> m_Bones; // held, except entries that are this node
    std::vector<ZPX_MATRIX> m_Bind; // one per bone: its world matrix in the pose the skin was made in
};

/// A progressive skin mesh node ('PMSK'): a skinned mesh showing a progressive skin geometry, with the
/// level-of-detail fields of a progressive mesh node ("fov", "visual_error", "uve", "collected").
class ZPX_EXPORT ZPX_PROGRESSIVE_SKIN_MESH : public ZPX_SKIN_MESH
{
public:
    ZPX_PROGRESSIVE_SKIN_MESH();
    ZPX_CLASS_RECORD;

    /// Chooses the detail of a progressive skin geometry ('PSKM') as the game chooses a 'MESP' piece's: with a
    /// camera, the detail value 'Auve' := 'Avsq' x tan(camera fov / 2) x the node's distance to the camera (for a node
    /// whose sphere covers a ratio under 5 % of the view, that distance times 5 % over the ratio), written
    /// into the node; then the geometry shows the level that value chooses (ZPX_PROGRESSIVE_GEOM::Set_Error_Level,
    /// so a value of 0 shows every split). Without a camera (or a field of view of 0) the value the node holds is
    /// used. 0 also without such a geometry; otherwise Set_Error_Level's code.
    [[nodiscard]] virtual int Show_Detail(ZPX_NODE* camera);

protected:
    float m_Fov = 0.0f;
    float m_Visual_Error = 0.0f;
    float m_Uve = 0.0f;
    int32_t m_Collected = 0;
};
