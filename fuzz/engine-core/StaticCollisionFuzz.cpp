// Fuzz target of the static collision chunk ('cstt' of 'CSTC'): the bytes are read as a scene file; every
// static collision found, on a node or as the root, is asked for its members (each face's element, each
// octree leaf's face numbers) and queried with a segment, a sphere and a capsule, reporting and responding,
// through the node walk and directly.
#include "SceneBytes.h"
#include "zpx/collision.h"
#include "zpx/scene.h"

#include <cstddef>
#include <cstdint>

namespace
{
void Exercise(ZPX_STATIC_COLLISION* collision, const ZPX_MATRIX* matrix)
{
    const ZPX_STATIC_COLLISION_DATA data = collision->Get_Static();
    volatile uint32_t sum = 0;
    for (int f = 0; f < data.Face_Count; ++f)
    {
        sum = sum + data.Faces[f].Vertex[0] + data.Faces[f].Plane + data.Face_Elements[f];
        (void)collision->Get_Face_Element(f);
    }
    for (int n = 0; n < data.Node_Count; ++n)
    {
        const ZPX_STATIC_OCTREE_NODE& node = data.Nodes[n];
        if (node.Words[0] != 0)
            continue;
        // A leaf: its face numbers are checked against the face index array when read.
        for (uint32_t k = 0; k < node.Words[1]; ++k)
            sum = sum + data.Node_Faces[node.Words[2] + k];
    }
    for (int shape : {ZPX_COLLIDE_SEGMENT, ZPX_COLLIDE_SPHERE, ZPX_COLLIDE_CAPSULE})
        for (int mode : {ZPX_COLLIDE_REPORT, ZPX_COLLIDE_RESPOND})
        {
            ZPX_COLLISION_QUERY query;
            query.Shape = shape;
            query.Mode = mode;
            query.Segment_Start = query.Capsule_Start = ZPX_VECTOR(0.2f, 0.2f, 50, 1);
            query.Segment_End = query.Capsule_End = ZPX_VECTOR(0.2f, 0.2f, -50, 1);
            query.Sphere_Centre = ZPX_VECTOR(0.2f, 0.2f, 0.2f, 1);
            query.Sphere_Radius = query.Capsule_Radius = 0.5f;
            (void)collision->Collide(&query, matrix);
        }
    const ZPX_VECTOR point(0.2f, 0.2f, 0.2f, 1);
    (void)collision->Is_Point_Inside(&point, matrix);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZPX_REFERENCE* root = fuzz_scene::Load_Root(data, size);
    if (root != nullptr)
    {
        fuzz_scene::For_Each_Collision<ZPX_STATIC_COLLISION>(root, zpx_id::CSTC, Exercise);
        root->Release();
    }
    return 0;
}
