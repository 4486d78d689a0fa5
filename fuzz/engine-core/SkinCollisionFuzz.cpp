// Fuzz target of the skin collision chunks ('sksg', 'skmx', 'skbn' and the followed skin of 'CLSK'): the bytes
// are read as a scene file; every skin collision found, on a node or as the root, is posed and queried with a
// segment, a sphere and a capsule through the node walk and directly, and asked whether a point is inside.
#include "SceneBytes.h"
#include "zpx/collision.h"
#include "zpx/scene.h"

#include <cstddef>
#include <cstdint>

namespace
{
void Exercise(ZPX_SKIN_COLLISION* collision, const ZPX_MATRIX* matrix)
{
    (void)collision->Pose(matrix);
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
    volatile int seen = collision->Face_Count() + collision->Bone_Count() + collision->Segment_Count();
    (void)seen;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZPX_REFERENCE* root = fuzz_scene::Load_Root(data, size);
    if (root != nullptr)
    {
        fuzz_scene::For_Each_Collision<ZPX_SKIN_COLLISION>(root, zpx_id::CLSK, Exercise);
        root->Release();
    }
    return 0;
}
