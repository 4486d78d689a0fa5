// Node trees: editing with the reference rules, sectors as members, searches, walks, matrices and flags.
#include "engine-core/scene/SceneFixture.h"

#include <pthread.h>
#include <string>
#include <vector>

using namespace scene_test;

namespace
{
std::vector<std::string> Child_Names(ZPX_NODE* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->Child_Count(); ++i)
        names.push_back(node->Get_Child(i)->Get_Name());
    return names;
}

ZPX_MATRIX Node_Translation(float x, float y, float z)
{
    ZPX_MATRIX m;
    m.Set_Translation(ZPX_VECTOR(x, y, z));
    return m;
}

void Expect_Near_Xyz(const ZPX_VECTOR& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}
} // namespace

TEST(NodeTree, ParentsHoldChildrenAndAMoveKeepsTheNodeAlive)
{
    auto* first = Make<ZPX_SCENE>(zpx_id::SCEN, "first");
    auto* second = Make<ZPX_SCENE>(zpx_id::SCEN, "second");
    auto* node = Make<ZPX_NODE>(zpx_id::NODE, "node");
    ASSERT_EQ(node->Set_Parent(first), 0);
    EXPECT_EQ(Count(node), 2);
    node->Release(); // only the parent holds it now
    EXPECT_EQ(Count(node), 1);
    // Moving between scenes: the new parent takes its reference before the old one drops its own.
    ASSERT_EQ(node->Set_Parent(second), 0);
    EXPECT_EQ(Count(node), 1);
    EXPECT_EQ(first->Child_Count(), 0);
    EXPECT_EQ(second->Get_Child(0), node);
    EXPECT_EQ(node->Get_Parent(), second);
    EXPECT_EQ(node->Get_Scene(), second);
    // Detach drops the parent's reference: whoever wants to keep the node takes one first.
    node->Add_Ref();
    EXPECT_EQ(node->Detach(), 0);
    EXPECT_EQ(Count(node), 1);
    EXPECT_EQ(node->Get_Parent(), nullptr);
    EXPECT_EQ(second->Child_Count(), 0);
    node->Release();
    first->Release();
    second->Release();
}

TEST(NodeTree, InsertRemoveAndRefusedCycles)
{
    Census census;
    auto* root = Make<ZPX_NODE>(zpx_id::NODE, "root");
    auto* a = Make<ZPX_NODE>(zpx_id::NODE, "a");
    auto* b = Make<ZPX_NODE>(zpx_id::NODE, "b");
    auto* c = Make<ZPX_NODE>(zpx_id::NODE, "c");
    for (ZPX_NODE* node : {root, a, b, c})
        census.Watch(node);
    EXPECT_EQ(root->Add_Child(a), 0);
    EXPECT_EQ(root->Add_Child(c), 0);
    EXPECT_EQ(root->Insert_Child(1, b), 0);
    EXPECT_EQ(Child_Names(root), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(root->Insert_Child(0, c), 0); // moving within the same parent
    EXPECT_EQ(Child_Names(root), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(root->Insert_Child(99, a), 0); // clamped to the end
    EXPECT_EQ(Child_Names(root), (std::vector<std::string>{"c", "b", "a"}));

    // A node cannot go below itself or its own descendants.
    ASSERT_EQ(b->Add_Child(a), 0);
    EXPECT_NE(a->Add_Child(root), 0);
    EXPECT_NE(a->Set_Parent(a), 0);
    EXPECT_EQ(root->Get_Parent(), nullptr);
    EXPECT_EQ(a->Get_Parent(), b);

    EXPECT_EQ(root->Remove_Child(a), 4); // not a direct child
    EXPECT_EQ(root->Remove_Child_Node(a), 0);
    EXPECT_EQ(b->Child_Count(), 0);
    EXPECT_EQ(root->Remove_Child(b), 0);
    EXPECT_EQ(root->Remove_Child_Node(b), 4);
    EXPECT_EQ(Child_Names(root), (std::vector<std::string>{"c"}));
    for (ZPX_NODE* node : {root, a, b, c})
        node->Release();
    EXPECT_EQ(census.Alive(), 0);
}

TEST(NodeTree, SectorsJoinTheMemberListAndWalksMeetEveryNodeOnce)
{
    Test_Scene t;
    t.Build();
    // The sector went to the scene's members, not its children.
    EXPECT_EQ(t.Scene->Member_Count(), 1);
    EXPECT_EQ(t.Scene->Get_Sector(0), t.Sector);
    EXPECT_EQ(Child_Names(t.Scene), (std::vector<std::string>{"Camera", "Group", "Prune"}));
    // A sector under a plain node is an ordinary child.
    auto* plain = Make<ZPX_NODE>(zpx_id::NODE, "plain");
    auto* sub = Make<ZPX_SECTOR>(zpx_id::SECT, "sub");
    sub->Set_Parent(plain);
    EXPECT_EQ(plain->Child_Count(), 1);
    EXPECT_EQ(plain->Member_List_Count(), 0);
    // A sub-sector of a sector is a member of it.
    sub->Set_Parent(t.Sector);
    EXPECT_EQ(t.Sector->Member_Count(), 1);
    EXPECT_EQ(t.Sector->Child_Count(), 1); // "Inner"

    // Searches cover children and members, exactly or ignoring case.
    EXPECT_EQ(t.Scene->Find_Child("Inner"), t.Sector->Get_Child(0));
    EXPECT_EQ(t.Scene->Find_Child("sub"), sub);
    EXPECT_EQ(t.Scene->Find_Child("BOX"), nullptr);
    EXPECT_EQ(t.Scene->Find_Child("BOX", ZPX_FIND_NO_CASE), t.Box);
    EXPECT_EQ(t.Scene->Find_Node("pArTs"), t.Parts);
    EXPECT_EQ(t.Scene->Find_Child("Root"), nullptr); // the node itself is not searched
    EXPECT_EQ(t.Group->Find_Child("Parts"), nullptr);
    EXPECT_EQ(t.Scene->Find_Child(nullptr), nullptr);
    EXPECT_EQ(t.Sector->Get_Child(0)->Get_Scene(), t.Scene);
    plain->Release();
    sub->Release();
    t.Release();
}

TEST(NodeTree, WorldMatricesFollowEveryAncestor)
{
    auto* root = Make<ZPX_NODE>(zpx_id::NODE, "root");
    auto* arm = Make<ZPX_NODE>(zpx_id::NODE, "arm");
    auto* hand = Make<ZPX_NODE>(zpx_id::NODE, "hand");
    arm->Set_Parent(root);
    hand->Set_Parent(arm);
    ZPX_MATRIX m = Node_Translation(0, 2, 0);
    hand->Set_Local_Matrix(&m);
    // arm turned a quarter about Z and moved: row vectors, so the hand's offset turns first, then moves.
    ZPX_MATRIX turn;
    turn.Set_Rotation_Z(1.5707963f);
    turn.Set_Translation(ZPX_VECTOR(5, 0, 0));
    arm->Set_Local_Matrix(&turn);
    Expect_Near_Xyz(hand->Get_World_Position(), 3, 0, 0);
    // Writing the root's matrix through the handed-out pointer moves the hand too.
    root->Get_Local_Matrix()->m[14] = 7;
    Expect_Near_Xyz(hand->Get_World_Position(), 3, 0, 7);
    // A point through the world matrix.
    ZPX_VECTOR tip = ZPX_VECTOR(0, 1, 0) * *hand->Get_World_Matrix();
    Expect_Near_Xyz(tip, 2, 0, 7);
    // Reparenting: the world follows the new chain at once.
    hand->Set_Parent(root);
    Expect_Near_Xyz(hand->Get_World_Position(), 0, 2, 7);
    // Edits between Begin and End show in the world matrix.
    ZPX_MATRIX* edit = hand->Begin_Matrix_Edit();
    edit->m[12] = 1;
    hand->End_Matrix_Edit();
    Expect_Near_Xyz(hand->Get_World_Position(), 1, 2, 7);
    EXPECT_EQ(hand->Get_Transform()->flags, 0x301u);
    // The object matrix puts the offset first.
    EXPECT_FALSE(hand->Has_Offset_Matrix());
    ZPX_MATRIX offset = Node_Translation(0, 0, 1);
    hand->Set_Offset_Matrix(&offset);
    Expect_Near_Xyz(hand->Get_Object_Matrix()->Get_Translation(), 1, 2, 8);
    Expect_Near_Xyz(hand->Get_World_Position(), 1, 2, 7);
    hand->Set_Offset_Matrix(nullptr);
    EXPECT_EQ(hand->Get_Offset_Matrix(), nullptr);
    for (ZPX_NODE* node : {root, arm, hand})
        node->Release();
}

TEST(NodeTree, FlagsModeAndVisibilityAreFields)
{
    auto* node = Make<ZPX_NODE>(zpx_id::NODE, "n");
    EXPECT_TRUE(node->Is_Visible());
    node->Set_Flags(0x10);
    node->Set_Flags(0x400);
    node->Clear_Flags(0x10);
    EXPECT_EQ(node->Get_Flags(), 0x400u);
    node->Set_Flag_Word(3072);
    EXPECT_EQ(node->Get_Flags(), 3072u);
    node->Hide();
    node->Set_Mode(5);
    EXPECT_EQ(*static_cast<int32_t*>(node->Get_Field_Value(zpx_field::Node_Flags)), 3072);
    EXPECT_EQ(*static_cast<int32_t*>(node->Get_Field_Value(zpx_field::Node_Visible)), 0);
    EXPECT_EQ(*static_cast<int32_t*>(node->Get_Field_Value(zpx_field::Node_Mode)), 5);
    ZPX_MATRIX* pivot = node->Create_Pivot();
    EXPECT_EQ(node->Get_Pivot(), pivot);
    EXPECT_EQ(node->Create_Pivot(), pivot);
    EXPECT_FALSE(node->Has_Extra());
    node->Set_Extra(42);
    EXPECT_TRUE(node->Has_Extra());
    EXPECT_EQ(node->Get_Extra(), 42u);
    node->Release();
}

TEST(NodeTree, PruneSphereIsAFieldAndRefreshEnclosesTheMeshesBelow)
{
    Test_Scene t;
    t.Build();
    const float sphere[5] = {1, 2, 3, 1, 180};
    EXPECT_EQ(t.Prune->Set_Field_Value(zpx_field::Sphere, sphere), 0);
    EXPECT_FLOAT_EQ(t.Prune->Get_Sphere()->radius, 180);
    EXPECT_FLOAT_EQ(t.Prune->Get_Sphere()->centre.y, 2);
    // "Parts" holds a unit quad and a triangle at the origin: its sphere lies near the origin.
    ZPX_MATRIX at = Node_Translation(0, 0, 4);
    t.Parts->Set_Local_Matrix(&at);
    EXPECT_EQ(t.Prune->Refresh(), 0);
    EXPECT_NEAR(t.Prune->Get_Sphere()->centre.z, 4, 1e-5f);
    EXPECT_LT(t.Prune->Get_Sphere()->radius, 2.0f);
    EXPECT_GT(t.Prune->Get_Sphere()->radius, 0.0f);
    t.Release();
}

// A chain of meshes, each aiming a look-at control at the one before it, released from its far end: each
// destruction lets the next mesh go. Destruction must not nest along the chain, so it runs on a thread
// with a small stack (a nested release would need hundreds of bytes per link).
TEST(NodeTree, ReleasingALongChainKeepsTheStackFlat)
{
    constexpr int kLinks = 50000;
    Census census;
    struct Work
    {
        Census* Watcher;
        bool Done = false;
    } work{&census};
    auto body = [](void* argument) -> void*
    {
        auto* work = static_cast<Work*>(argument);
        ZPX_NODE* previous = nullptr;
        for (int i = 0; i < kLinks; ++i)
        {
            auto* mesh = Make<ZPX_NODE>(zpx_id::NODE);
            if (i % 1000 == 0)
                work->Watcher->Watch(mesh);
            if (previous != nullptr)
            {
                auto* look = Make<ZPX_LOOK_CONTROL>(zpx_id::LOOK);
                EXPECT_EQ(look->Set_Target(previous), ZPX_OK);
                EXPECT_EQ(mesh->Add_Control(look, zpx_plug::Transform), ZPX_OK);
                look->Release();
                previous->Release(); // the control now holds it alone
            }
            previous = mesh;
        }
        previous->Release(); // the last one: the whole chain goes
        work->Done = true;
        return nullptr;
    };
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &work), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(work.Done);
    EXPECT_EQ(census.Alive(), 0);
}

namespace
{
// An object that notes when it is destroyed and lets the objects it holds go then.
constexpr ZPX_ID kTracked = ZPX_ID_OF("TRKD");
ZPX_CLASS_INFO g_Tracked_Info = {kTracked, nullptr, nullptr, "TRACKED", 0, nullptr, nullptr, zpx_id::SELF, 0};

class Tracked final : public ZPXC_REFERENCE
{
public:
    Tracked(int id, std::vector<int>* destroyed) : m_Id(id), m_Destroyed(destroyed) { Add_Ref(); }
    ~Tracked() override
    {
        m_Destroyed->push_back(m_Id);
        for (Tracked* held : Held)
            held->Release();
    }
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return &g_Tracked_Info; }
    std::vector<Tracked*> Held;

private:
    int m_Id;
    std::vector<int>* m_Destroyed;
};
} // namespace

// Objects let go while another is being destroyed are destroyed after it, in the order they were let go,
// however many wait at once and however many join the queue while it drains.
TEST(NodeTree, ObjectsAreDestroyedInTheOrderTheyWereLetGo)
{
    constexpr int kChildren = 1000;
    constexpr int kGrandchildren = 600; // held by the first children, one each
    std::vector<int> destroyed;
    auto* root = new Tracked(0, &destroyed);
    for (int i = 1; i <= kChildren; ++i)
    {
        auto* child = new Tracked(i, &destroyed);
        if (i <= kGrandchildren)
            child->Held.push_back(new Tracked(kChildren + i, &destroyed));
        root->Held.push_back(child);
    }
    root->Release();
    ASSERT_EQ(destroyed.size(), size_t(1 + kChildren + kGrandchildren));
    for (size_t i = 0; i < destroyed.size(); ++i)
        ASSERT_EQ(destroyed[i], int(i)) << "at " << i;
}
