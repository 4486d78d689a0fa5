// A small level made in code for the collision tests: nodes with collision meshes (walls, floors, boxes)
// under an engine scene, and actors whose prune top node carries an entity pointer and a 'CLST' mesh.
#pragma once

#include "Foundation/GECoreLoader.h"
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "World/GEEntityPointer.h"
#include "zpx/collision.h"
#include "zpx/kernel.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace collision_test
{
/// A new node of the class, named, hung under parent at a translation (the parent holds it).
inline ZPX_NODE* AddNode(ZPX_NODE* parent, ZPX_ID kind, const char* name, float x = 0, float y = 0, float z = 0)
{
    auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(kind));
    if (name != nullptr)
    {
        EXPECT_EQ(node->Set_Name(name), 0);
    }
    ZPX_MATRIX m;
    m.Set_Translation(ZPX_VECTOR(x, y, z));
    EXPECT_EQ(node->Set_Local_Matrix(&m), 0);
    EXPECT_EQ(node->Set_Parent(parent), 0);
    return node;
}

/// A collision mesh of the kind made of quads given by their four corners each.
inline ZPX_COLLISION_MESH* MakeMesh(ZPX_ID kind, std::initializer_list<std::initializer_list<ZPX_VECTOR>> quads)
{
    auto* mesh = static_cast<ZPX_COLLISION_MESH*>(GEKernel->Create_Object(kind));
    for (const auto& quad : quads)
    {
        const ZPX_VECTOR* q = quad.begin();
        EXPECT_EQ(mesh->Add_Triangle(q[0], q[1], q[2]), 0);
        EXPECT_EQ(mesh->Add_Triangle(q[0], q[2], q[3]), 0);
    }
    return mesh;
}

/// A box mesh of the kind from lo to hi.
inline ZPX_COLLISION_MESH* MakeBox(ZPX_ID kind, ZPX_VECTOR lo, ZPX_VECTOR hi)
{
    auto c = [&](int i) { return ZPX_VECTOR(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    return MakeMesh(kind, {{c(0), c(1), c(3), c(2)},
                           {c(4), c(6), c(7), c(5)},
                           {c(0), c(4), c(5), c(1)},
                           {c(2), c(3), c(7), c(6)},
                           {c(0), c(2), c(6), c(4)},
                           {c(1), c(5), c(7), c(3)}});
}

/// Gives the node the mesh (the node holds it).
inline void SetMesh(ZPX_NODE* node, ZPX_COLLISION_MESH* mesh)
{
    EXPECT_EQ(node->Set_Collision(mesh), 0);
}

/// A wall: the plane x = 0 of the node, from y -half to half and z 0 to height.
inline ZPX_COLLISION_MESH* Wall(ZPX_ID kind, float half, float height)
{
    return MakeMesh(kind, {{ZPX_VECTOR(0, -half, 0), ZPX_VECTOR(0, half, 0), ZPX_VECTOR(0, half, height),
                            ZPX_VECTOR(0, -half, height)}});
}

/// An actor with a prune top node under the scene at (x, y, z) holding a child "Body" with a box 'CLST' mesh
/// of half size s, entity pointers on every node, and a bounding sphere of radius 2s.
struct TestActor
{
    GEActor actor{true};
    ZPX_NODE* top = nullptr;
    ZPX_NODE* body = nullptr;

    TestActor(ZPX_NODE* scene, const char* name, float x, float y, float z, float s)
    {
        EXPECT_EQ(actor.SetName(name), 0);
        top = AddNode(scene, zpx_id::PRUN, name, x, y, z);
        actor.SetTopNode(top);
        static_cast<ZPX_PRUNE*>(top)->Get_Sphere()->radius = 2 * s;
        body = AddNode(top, zpx_id::NODE, "Body");
        SetMesh(body, MakeBox(zpx_id::CLST, ZPX_VECTOR(-s, -s, -s), ZPX_VECTOR(s, s, s)));
        EXPECT_EQ(GEAttachEntityPointers(top, &actor), 0);
        actor.m_bCollidable = 1;
    }
    void MoveTo(float x, float y, float z)
    {
        ZPX_MATRIX m;
        m.Set_Translation(ZPX_VECTOR(x, y, z));
        EXPECT_EQ(top->Set_Local_Matrix(&m), 0);
    }
};
} // namespace collision_test
