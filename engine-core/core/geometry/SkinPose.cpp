// Skins posed by their bones for drawing (see SkinPose.h).
#include "geometry/SkinPose.h"

#include "geometry/BoneRecordChunk.h"
#include "kernel/CoreLog.h"
#include "zpx/progressive.h"
#include "zpx/skin.h"

#include <cmath>

namespace
{
// The direction v turned by the matrix's 3x3 part, unit length again (left as turned when it has no length).
ZPX_VECTOR Skin_Pose_Turn(const ZPX_VECTOR& v, const ZPX_MATRIX& mx)
{
    // The vector is a row on the left, so x takes m[0], m[4] and m[8]. The translation in m[12] to
    // m[14] is left out because a direction has no place, and w passes through unchanged.
    const float* m = mx.m;
    ZPX_VECTOR out(v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                   v.x * m[2] + v.y * m[6] + v.z * m[10], v.w);
    const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
    // A zero length would divide by zero. A NaN length fails the first test and an infinite one
    // the second, so such vectors keep their turned value.
    if (length > 0.0f && std::isfinite(length))
    {
        out.x /= length;
        out.y /= length;
        out.z /= length;
    }
    return out;
}

// Copies the geometry's vertex data into the pose, its positions (and normals, when there is one per vertex)
// pointing at the pose's arrays, which start as the geometry's. False when memory runs out.
bool Skin_Pose_Start(const ZPX_VERTEX_DATA& data, zpx_core::Skin_Pose& pose, bool& normals)
{
    // This copies the pointers as well, so whatever is not redirected below still refers to the
    // geometry's own arrays, and the pose must not outlive them.
    pose.Data = data;
    const int32_t count = data.Positions != nullptr ? data.Position_Count : 0;
    // Fewer normals than positions count as no normals at all, since the posing loops index both
    // arrays by the same vertex number.
    normals = data.Normals != nullptr && data.Normal_Count >= count && count > 0;
    try
    {
        pose.Positions.assign(data.Positions, data.Positions + count);
        if (normals)
            pose.Normals.assign(data.Normals, data.Normals + count);
        else
            pose.Normals.clear();
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // The pointers are set only after the arrays are filled, because assign may move their
    // storage. A plain copy of a Skin_Pose would still point at the arrays of the pose it came
    // from.
    pose.Data.Positions = pose.Positions.empty() ? nullptr : pose.Positions.data();
    pose.Data.Position_Count = count;
    if (normals)
        pose.Data.Normals = pose.Normals.data();
    return true;
}

// Works in two passes: first each vertex is given the matrix that places it, then all vertices are
// transformed once. Where ranges overlap, the range with the higher index wins, as it writes its
// pointer last.
int Pose_Skinned_Primitive(ZPX_SKIN_MESH* node, ZPX_SKINNED_PRIMITIVE* skin, zpx_core::Skin_Pose& pose)
{
    // This has to come first: the loop below indexes by range without any bounds test of its own.
    int result = skin->Check_Ranges();
    if (result != ZPX_OK)
        return result;
    const ZPX_VERTEX_DATA& data = *skin->Get_Vertex_Data();
    bool normals = false;
    if (!Skin_Pose_Start(data, pose, normals))
        return ZPX_ERROR_NO_MEMORY;
    const int32_t count = pose.Data.Position_Count;
    // What no bone places follows the node, as the node alone would draw it.
    const ZPX_MATRIX own = *node->Get_Object_Matrix();
    std::vector<const ZPX_MATRIX*> placed(size_t(count), &own);
    const int ranges = skin->Bone_Range_Count();
    // Sized once for all ranges and never grown, since placed keeps pointers to its elements.
    std::vector<ZPX_MATRIX> matrices(static_cast<size_t>(ranges));
    for (int r = 0; r < ranges; ++r)
    {
        ZPX_BONE_RECORD range{};
        ZPX_NODE* bone = node->Get_Bone(r);
        if (!skin->Get_Bone_Range(r, &range) || bone == nullptr)
            continue;
        matrices[size_t(r)] = *bone->Get_Object_Matrix();
        for (int32_t v = range.First; v < range.First + range.Count; ++v) // Check_Ranges: inside the vertices
            placed[size_t(v)] = &matrices[size_t(r)];
    }
    for (int32_t v = 0; v < count; ++v)
    {
        // Reads from the geometry's positions and writes to the pose's, so the source stays
        // unposed and the next call starts from the same data.
        pose.Positions[size_t(v)] = data.Positions[v] * *placed[size_t(v)];
        if (normals)
            pose.Normals[size_t(v)] = Skin_Pose_Turn(data.Normals[v], *placed[size_t(v)]);
    }
    return ZPX_OK;
}

// Sums weighted positions and normals per vertex over all bones, then divides by the summed
// weight. Weights therefore need not add up to 1: entries of weight 1 and 3 that move a vertex to
// x = 0 and x = 4 give (0 + 12) / 4 = 3.
int Pose_Progressive_Skin(ZPX_SKIN_MESH* node, ZPX_PROGRESSIVE_SKIN_GEOM* skin, zpx_core::Skin_Pose& pose)
{
    const ZPX_VERTEX_DATA& data = *skin->Get_Vertex_Data();
    bool normals = false;
    if (!Skin_Pose_Start(data, pose, normals))
        return ZPX_ERROR_NO_MEMORY;
    const int32_t count = pose.Data.Position_Count;
    const ZPX_RECORD_ARRAY<ZPX_SKIN_WEIGHT>* weights = skin->Get_Weights();
    const int32_t entries = weights != nullptr && weights->Items != nullptr ? weights->Count : 0;
    std::vector<ZPX_VECTOR> position_sum(size_t(count), ZPX_VECTOR(0, 0, 0, 0));
    std::vector<ZPX_VECTOR> normal_sum(normals ? size_t(count) : 0, ZPX_VECTOR(0, 0, 0, 0));
    std::vector<float> total(size_t(count), 0.0f);
    for (int b = 0; b < skin->Bone_Count(); ++b)
    {
        const ZPX_BONE_RECORD* record = skin->Get_Bone(b);
        // Unlike in a skinned primitive, a bone record here spans entries of the weight list, not
        // vertices, so it is checked against the number of entries.
        if (!zpx_core::Vertex_Range_Fits(record->First, record->Count, entries))
        {
            zpx_core::Core_Log("ZPX_SCENE::Render: bone %d of '%s' (first %d, count %d) leaves its %d weights", b,
                               skin->Get_Name() != nullptr ? skin->Get_Name() : "", record->First, record->Count,
                               entries);
            return ZPX_ERROR_BAD_DATA;
        }
        ZPX_NODE* bone = node->Get_Bone(b);
        const ZPX_MATRIX* bind = node->Get_Bind_Matrix(b);
        if (bone == nullptr || bind == nullptr)
            continue;
        ZPX_MATRIX move;
        // With row vectors the left factor acts first: the inverse bind matrix takes the vertex
        // into the bone's space, then the bone's present world matrix takes it out again.
        move.Set_Mult(bind->Get_Inverse(), *bone->Get_World_Matrix());
        for (int32_t e = record->First; e < record->First + record->Count; ++e)
        {
            const ZPX_SKIN_WEIGHT& entry = weights->Items[e];
            // A vertex of a level not completed yet (a progressive skin no one set a level on) is not there.
            if (entry.Vertex >= uint32_t(count) || !(entry.Weight > 0.0f) || !std::isfinite(entry.Weight))
                continue;
            const size_t v = entry.Vertex;
            const ZPX_VECTOR moved = data.Positions[v] * move;
            position_sum[v] = position_sum[v] + moved * entry.Weight;
            if (normals)
                normal_sum[v] = normal_sum[v] + Skin_Pose_Turn(data.Normals[v], move) * entry.Weight;
            total[v] += entry.Weight;
        }
    }
    for (size_t v = 0; v < size_t(count); ++v)
    {
        // Vertices without any accepted weight keep the copy made by Skin_Pose_Start, which also
        // avoids a division by zero.
        if (!(total[v] > 0.0f))
            continue;
        ZPX_VECTOR p = position_sum[v] * (1.0f / total[v]);
        // The weighted sum ran over w too, so the original w is put back.
        p.w = data.Positions[v].w;
        pose.Positions[v] = p;
        if (normals)
        {
            // The identity matrix turns nothing; the call serves only to make the sum unit length.
            // That is also why the normals are not divided by the total weight.
            ZPX_VECTOR n = Skin_Pose_Turn(normal_sum[v], ZPX_MATRIX_IDENTITY);
            n.w = data.Normals[v].w;
            pose.Normals[v] = n;
        }
    }
    return ZPX_OK;
}
} // namespace

bool zpx_core::Poses_Skin(ZPX_NODE* node, ZPX_GEOMETRY* geometry)
{
    return node != nullptr && geometry != nullptr && node->Is_Kind_Of(zpx_id::MESK) &&
           (geometry->Is_Kind_Of(zpx_id::SKIM) || geometry->Is_Kind_Of(zpx_id::PSKM));
}

int zpx_core::Pose_Skin(ZPX_NODE* node, ZPX_GEOMETRY* geometry, Skin_Pose& pose)
{
    if (!Poses_Skin(node, geometry))
        return ZPX_ERROR_FAILED;
    auto* mesh = static_cast<ZPX_SKIN_MESH*>(node);
    // Skin_Pose_Start catches its own failures; this covers the working vectors of both posing
    // functions.
    try
    {
        if (geometry->Is_Kind_Of(zpx_id::SKIM))
            return Pose_Skinned_Primitive(mesh, static_cast<ZPX_SKINNED_PRIMITIVE*>(geometry), pose);
        // Poses_Skin let only two kinds through, so what is not a skinned primitive is a
        // progressive skin here.
        return Pose_Progressive_Skin(mesh, static_cast<ZPX_PROGRESSIVE_SKIN_GEOM*>(geometry), pose);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
}
