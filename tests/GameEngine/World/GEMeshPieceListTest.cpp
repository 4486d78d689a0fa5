// The mesh-piece list across the world's re-initialisations: every start of play collects the actors' trees
// again (the game re-initialises the world when its in-game menu opens, at a quick save and its restore), and
// a piece already listed stays listed once, while a piece new to the tree joins.
#include "World/GEMeshPieceList.h"

#include "Foundation/GECoreLoader.h"
#include "zpx/kernel.h"
#include "zpx/node.h"

#include <gtest/gtest.h>

namespace
{
ZPX_NODE* MeshPieceListNode(ZPX_ID kind, const char* name, ZPX_NODE* parent)
{
    auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(kind));
    EXPECT_NE(node, nullptr);
    if (node == nullptr)
        return nullptr;
    EXPECT_EQ(node->Set_Name(name), 0);
    if (parent != nullptr)
    {
        EXPECT_EQ(node->Set_Parent(parent), 0);
    }
    else
        node->Add_Ref();
    return node;
}
} // namespace

TEST(GEMeshPieceList, CollectingATreeAgainKeepsEachPieceOnceAndAddsNewOnes)
{
    ASSERT_EQ(ZpxLoadCore(), 0);
    ZPX_NODE* top = MeshPieceListNode(zpx_id::NODE, "Top", nullptr);
    ASSERT_NE(top, nullptr);
    ZPX_NODE* urn = MeshPieceListNode(ZPX_ID_OF("MESP"), "Urn", top);
    ZPX_NODE* lid = MeshPieceListNode(ZPX_ID_OF("MESP"), "Lid", urn);
    MeshPieceListNode(zpx_id::NODE, "Arm", top);

    GEMeshPieceList pieces;
    for (int start = 0; start < 3; ++start)
    {
        SCOPED_TRACE(start);
        pieces.Collect(top);
        ASSERT_EQ(pieces.GetCount(), 2);
        EXPECT_EQ(pieces.Get(0), urn);
        EXPECT_EQ(pieces.Get(1), lid);
        for (ZPX_NODE* piece : {urn, lid})
            EXPECT_EQ(*static_cast<const int32_t*>(piece->Get_Field_Value(GE_MESH_PIECE_COLLECTED_FIELD)), 1);
    }
    // A piece hung into the tree since the last start of play joins at the next.
    ZPX_NODE* handle = MeshPieceListNode(ZPX_ID_OF("MESP"), "Handle", top);
    pieces.Collect(top);
    ASSERT_EQ(pieces.GetCount(), 3);
    EXPECT_EQ(pieces.Get(0), urn);
    EXPECT_EQ(pieces.Get(1), lid);
    EXPECT_EQ(pieces.Get(2), handle);

    pieces.Clear();
    EXPECT_EQ(pieces.GetCount(), 0);
    top->Release();
}
