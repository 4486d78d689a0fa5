// GEMeshPieceList: collecting pieces and updating their level of detail.
#include "World/GEMeshPieceList.h"

#include "Media/GEScene.h"
#include "zpx/geometry.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cmath>
#include <cstring>

GEMeshPieceList gMeshPieceList;

namespace
{
constexpr ZPX_ID kMeshPiece = ZPX_ID_OF("MESP");
constexpr ZPX_ID kFov = ZPX_ID_OF("Afov");
constexpr ZPX_ID kDetailScale = ZPX_ID_OF("Avsq");
constexpr ZPX_ID kDetailValue = ZPX_ID_OF("Auve");

void CollectTree(GEPtrArray& pieces, ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    if (node->Is_Kind_Of(kMeshPiece))
    {
        // Every re-initialisation of the world (when the game opens its in-game menu over the live level, at
        // a quick save and its restore) runs the actors' start of play again: appending a piece already listed
        // would grow the list by every piece each time, for the rest of the level, and update each piece once
        // per copy every frame. A listed piece stays listed once. A full list only misses the piece; its field
        // is set all the same.
        if (pieces.Find(node) < 0)
            (void)pieces.Add(node);
        const int32_t yes = 1;
        (void)node->Set_Field_Value(GE_MESH_PIECE_COLLECTED_FIELD, &yes);
    }
    for (int i = node->Child_Count() - 1; i >= 0; --i)
        CollectTree(pieces, node->Get_Child(i));
}

float FloatField(ZPXC_DYNAMIC* object, ZPX_ID id)
{
    const void* value = object->Get_Field_Value(id);
    float result = 0.0f;
    if (value != nullptr)
        std::memcpy(&result, value, sizeof result);
    return result;
}
} // namespace

float GEFastSqrt(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits >> 1) + 0x1fc00000u;
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

ZPX_NODE* GEMeshPieceList::Get(int index) const
{
    return index >= 0 && index < m_Pieces.count ? static_cast<ZPX_NODE*>(m_Pieces.items[index]) : nullptr;
}

void GEMeshPieceList::Collect(ZPX_NODE* node)
{
    CollectTree(m_Pieces, node);
}

void GEMeshPieceList::UpdateLevelOfDetail(GEScene* scene, float frameTime)
{
    if (scene == nullptr || scene->GetEngineScene() == nullptr)
        return;
    ZPX_CAMERA* camera = scene->GetEngineScene()->Get_Camera();
    if (camera == nullptr)
        return;
    for (int i = 0; i < m_Pieces.count; ++i)
    {
        auto* piece = static_cast<ZPX_NODE*>(m_Pieces.items[i]);
        float t = std::tan(FloatField(camera, kFov) * 0.5f);
        const ZPX_MATRIX& c = *camera->Get_World_Matrix();
        const ZPX_MATRIX& p = *piece->Get_World_Matrix();
        float dx = c.m[12] - p.m[12], dy = c.m[13] - p.m[13], dz = c.m[14] - p.m[14];
        float dist = GEFastSqrt(dx * dx + dy * dy + dz * dz);
        float radius = 0.0f;
        if (piece->Is_Kind_Of(zpx_id::MESH))
            if (ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(piece)->Get_Geometry())
                radius = geometry->Get_Bounding_Sphere()->radius;
        // The ratio divides by the distance and the view's tangent: either at 0 (or a piece without size)
        // leaves the distance as it is rather than scaling it by an infinite factor.
        if (radius > 0.0f && dist > 0.0f && t > 0.0f)
        {
            float ratio = radius / dist / t;
            if (ratio < 0.05f)
                dist = dist * (0.05f / ratio);
        }
        float value = FloatField(piece, kDetailScale) * t * dist;
        if (frameTime > 0.033f)
            value *= 6.0f;
        (void)piece->Set_Field_Value(kDetailValue, &value);
    }
}
