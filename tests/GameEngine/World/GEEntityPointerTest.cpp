// The entity pointer: registered with the core, hung on every node of a hierarchy, read back from a node,
// refused on nodes that carry a plug-in already, taken off again, and the reference rule.
#include "World/GEEntityPointer.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GEEngineHooks.h"
#include "World/GEAnimatedValue.h"
#include "World/GEEntity.h"
#include "World/GEWorldHooks.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/node.h"

#include <gtest/gtest.h>

namespace
{
class GEEntityPointerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0);
        if (GEKernel->Find_Class_Info(GE_ENTITY_POINTER_ID) == nullptr)
        {
            ASSERT_EQ(GEKernel->Register_Class(&GEEntityPointer::Class_Info), 0);
        }
        // Top, with the children A (holding A1) and B, and a camera C.
        m_Top = Make<ZPX_NODE>(zpx_id::NODE, "Top");
        m_A = Make<ZPX_NODE>(zpx_id::NODE, "A");
        m_A1 = Make<ZPX_NODE>(zpx_id::NODE, "A1");
        m_B = Make<ZPX_NODE>(zpx_id::NODE, "B");
        m_C = Make<ZPX_NODE>(zpx_id::CAME, "C");
        m_A->Set_Parent(m_Top);
        m_A1->Set_Parent(m_A);
        m_B->Set_Parent(m_Top);
        m_C->Set_Parent(m_Top);
    }
    void TearDown() override
    {
        for (ZPX_NODE* node : {m_C, m_B, m_A1, m_A, m_Top})
            node->Release();
    }
    template <class T> static T* Make(ZPX_ID id, const char* name)
    {
        auto* object = static_cast<T*>(GEKernel->Create_Object(id));
        object->Add_Ref();
        object->Set_Name(name);
        return object;
    }
    ZPX_NODE *m_Top = nullptr, *m_A = nullptr, *m_A1 = nullptr, *m_B = nullptr, *m_C = nullptr;
};
} // namespace

TEST_F(GEEntityPointerTest, TheRecordAndTheReferenceRule)
{
    const ZPX_CLASS_INFO* info = GEKernel->Find_Class_Info(GE_ENTITY_POINTER_ID);
    ASSERT_EQ(info, &GEEntityPointer::Class_Info);
    const unsigned char* id = reinterpret_cast<const unsigned char*>(&info->Id);
    EXPECT_EQ(id[0], 'G');
    EXPECT_EQ(id[1], 'E');
    EXPECT_EQ(id[2], 'P');
    EXPECT_EQ(id[3], 0xCC);
    EXPECT_STREQ(info->Name, "GameEngine Entity pointer");
    EXPECT_EQ(info->Parent_Id, zpx_id::PLUG);
    ASSERT_NE(info->Parent, nullptr); // linked by the kernel

    ZPX_REFERENCE* object = GEKernel->Create_Object(GE_ENTITY_POINTER_ID);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->Is_Kind_Of(zpx_id::PLUG));
    auto* pointer = static_cast<GEEntityPointer*>(object);
    EXPECT_EQ(pointer->Get_Ref_Count(), 0);
    EXPECT_EQ(pointer->m_pEntity, nullptr);
    EXPECT_EQ(pointer->Load_Chunk(0, nullptr), ZPX_NOT_HANDLED);
    EXPECT_EQ(pointer->Copy(nullptr, nullptr), ZPX_NOT_HANDLED);
    EXPECT_EQ(pointer->Save_Chunks(nullptr), 0);
    EXPECT_EQ(pointer->Attach(0, nullptr), 0);
    EXPECT_EQ(pointer->Add_Ref(), 1);
    EXPECT_EQ(pointer->Add_Ref(), 2);
    EXPECT_EQ(pointer->Release(), 1);
    EXPECT_EQ(pointer->Release(), 0); // deleted (the sanitizer build checks it)
}

TEST_F(GEEntityPointerTest, AnEntityIsFoundFromItsNodesAndBack)
{
    GEEntity entity(false);
    entity.SetName("Chest");
    ASSERT_EQ(GEAttachEntityPointers(m_Top, &entity), 0);
    for (ZPX_NODE* node : {m_Top, m_A, m_A1, m_B, m_C})
    {
        EXPECT_EQ(GEGetNodeEntity(node), &entity) << node->Get_Name();
        auto* pointer = static_cast<GEEntityPointer*>(node->Get_Custom());
        EXPECT_EQ(pointer->m_pNode, node);
        EXPECT_EQ(pointer->Get_Ref_Count(), 1); // held by the node alone
    }
    // Objects that are not nodes get no pointer and do not stop the walk.
    ZPX_REFERENCE* material = GEKernel->Create_Object(zpx_id::MATL);
    material->Add_Ref();
    EXPECT_EQ(GEAttachEntityPointer(material, &entity), 0);
    EXPECT_EQ(static_cast<ZPXC_DYNAMIC*>(material)->Get_Custom(), nullptr);
    EXPECT_EQ(GEGetNodeEntity(material), nullptr);
    material->Release();
    EXPECT_EQ(GEGetNodeEntity(nullptr), nullptr);

    // Taking the pointer off clears the mapping.
    EXPECT_EQ(GEDetachEntityPointer(m_A1), 0);
    EXPECT_EQ(GEGetNodeEntity(m_A1), nullptr);
    EXPECT_EQ(m_A1->Get_Custom(), nullptr);
    EXPECT_EQ(GEDetachEntityPointer(m_A1), ZPX_ERROR_NOT_FOUND);
    EXPECT_EQ(GEGetNodeEntity(m_A), &entity);
}

TEST_F(GEEntityPointerTest, NodesThatCarryAPlugInAlreadyAreRefused)
{
    GEEntity first(false), second(false);
    ASSERT_EQ(GEAttachEntityPointers(m_A, &first), 0);
    // The walk goes top, then the children from the last: C and B get pointers, A stops it.
    EXPECT_EQ(GEAttachEntityPointers(m_Top, &second), GE_NODE_PLUGIN_ALREADY_ATTACHED);
    EXPECT_EQ(GEGetNodeEntity(m_Top), &second);
    EXPECT_EQ(GEGetNodeEntity(m_C), &second);
    EXPECT_EQ(GEGetNodeEntity(m_B), &second);
    EXPECT_EQ(GEGetNodeEntity(m_A), &first);
    EXPECT_EQ(GEGetNodeEntity(m_A1), &first);
    // Another kind of custom plug-in is not taken for an entity pointer, and is not taken off.
    ZPX_REFERENCE* other = GEKernel->Create_Object(zpx_id::MATL);
    ASSERT_EQ(GEDetachEntityPointer(m_B), 0);
    m_B->Set_Custom(other);
    EXPECT_EQ(GEGetNodeEntity(m_B), nullptr);
    EXPECT_EQ(GEDetachEntityPointer(m_B), ZPX_ERROR_NOT_FOUND);
    EXPECT_EQ(GEAttachEntityPointer(m_B, &first), GE_NODE_PLUGIN_ALREADY_ATTACHED);
    EXPECT_EQ(m_B->Get_Custom(), other);
}

TEST_F(GEEntityPointerTest, TheWorldHooksGiveTheRecordAndUpdateValues)
{
    GEInstallWorldHooks();
    EXPECT_EQ(gEngineHooks.EntityPointerClass(), &GEEntityPointer::Class_Info);
    GESmoothedValue value(true);
    value.SetFactor(1.0f);
    value.SetTarget(2.0f);
    EXPECT_EQ(gEngineHooks.UpdateAnimatedValues(0.1f), 0);
    EXPECT_EQ(value.GetValue(), 2.0f);
}
