// GEMultiList: cursor rules, edge cases, and views that survive members leaving during a walk (run these
// under the asan preset: a view touching a freed node fails there).
#include "Foundation/GEMultiList.h"

#include "LogCapture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{
int g_items[16];
void* Item(int i)
{
    return &g_items[i];
}
int IndexOf(void* p)
{
    return p == nullptr ? -1 : static_cast<int>(static_cast<int*>(p) - g_items);
}

// Walks the list (or view) from its cursor to the end, as item indices.
std::vector<int> Walk(GEMultiList& list)
{
    std::vector<int> out;
    for (void* p = list.GetNext(); p != nullptr; p = list.GetNext())
        out.push_back(IndexOf(p));
    return out;
}

// The list's members from its head, without touching its cursors.
std::vector<int> Contents(const GEMultiList& list)
{
    std::vector<int> out;
    for (GEMultiListNode* n = list.GetHead(); n != nullptr; n = n->next)
        out.push_back(IndexOf(n->data));
    return out;
}

void ExpectCursorsAtHead(const GEMultiList& list)
{
    // The next GetNext of a list whose cursors are at the head returns the head's data.
    GEMultiList view(list);
    if (list.GetHead() == nullptr)
        EXPECT_EQ(view.GetNext(), nullptr);
    else
        EXPECT_EQ(view.GetNext(), list.GetHead()->data);
    EXPECT_EQ(list.GetCurrent(), list.GetHead());
    EXPECT_EQ(list.GetPrevious(), list.GetHead());
}
} // namespace

TEST(GEMultiList, NewListIsEmptyAndOwning)
{
    GEMultiList list;
    EXPECT_FALSE(list.IsCopy());
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetNext(), nullptr);
    EXPECT_EQ(list.GetCurrent(), nullptr);
}

TEST(GEMultiList, AddStartPutsTheNewestFirstAndAddEndAppends)
{
    GEMultiList list;
    list.AddStart(Item(1));
    list.AddStart(Item(2));
    list.AddEnd(Item(3));
    list.AddStart(Item(4));
    list.AddEnd(Item(5));
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(Walk(list), (std::vector<int>{4, 2, 1, 3, 5}));
}

TEST(GEMultiList, GetNextTracksCurrentAndPreviousAndStopsAtTheEndWithoutMoving)
{
    GEMultiList list;
    list.AddEnd(Item(1));
    list.AddEnd(Item(2));
    GEMultiListNode* first = list.GetHead();
    GEMultiListNode* second = first->next;
    EXPECT_EQ(list.GetNext(), Item(1));
    EXPECT_EQ(list.GetCurrent(), first);
    EXPECT_EQ(list.GetPrevious(), first); // previous := the old current, which was the head
    EXPECT_EQ(list.GetNext(), Item(2));
    EXPECT_EQ(list.GetCurrent(), second);
    EXPECT_EQ(list.GetPrevious(), first);
    EXPECT_EQ(list.GetNext(), nullptr);
    EXPECT_EQ(list.GetNext(), nullptr);
    EXPECT_EQ(list.GetCurrent(), second);
    EXPECT_EQ(list.GetPrevious(), first);
}

TEST(GEMultiList, EveryChangeResetsTheCursorsToTheHead)
{
    GEMultiList list;
    list.AddEnd(Item(1));
    list.AddEnd(Item(2));
    list.AddEnd(Item(3));
    list.GetNext();
    list.GetNext();
    list.AddEnd(Item(4));
    ExpectCursorsAtHead(list);
    EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 3, 4}));

    list.GetNext();
    list.Remove(Item(3));
    ExpectCursorsAtHead(list);
    EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 4}));

    list.RemoveStart();
    ExpectCursorsAtHead(list);
    EXPECT_EQ(Walk(list), (std::vector<int>{2, 4}));
}

TEST(GEMultiList, AddStartDuringAnIterationRestartsItAtTheNewHead)
{
    GEMultiList list;
    list.AddStart(Item(1));
    list.AddStart(Item(2));
    EXPECT_EQ(list.GetNext(), Item(2));
    list.AddStart(Item(3));
    EXPECT_EQ(Walk(list), (std::vector<int>{3, 2, 1}));
}

TEST(GEMultiList, RemoveOfAnAbsentPointerOnlyResetsTheCursors)
{
    GEMultiList list;
    list.AddEnd(Item(1));
    list.AddEnd(Item(2));
    EXPECT_EQ(list.GetNext(), Item(1));
    EXPECT_EQ(list.GetNext(), Item(2));
    list.Remove(Item(9));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Walk(list), (std::vector<int>{1, 2}));
}

TEST(GEMultiList, RemoveTakesTheFirstOfRepeatedPointers)
{
    GEMultiList list;
    list.AddEnd(Item(1));
    list.AddEnd(Item(2));
    list.AddEnd(Item(1));
    list.Remove(Item(1));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Walk(list), (std::vector<int>{2, 1}));
}

TEST(GEMultiList, RemoveStartReturnsTheNewHead)
{
    GEMultiList list;
    EXPECT_EQ(list.RemoveStart(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    list.AddEnd(Item(1));
    list.AddEnd(Item(2));
    GEMultiListNode* head = list.RemoveStart();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->data, Item(2));
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.RemoveStart(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHead(), nullptr);
}

TEST(GEMultiList, RemoveAllEmptiesTheList)
{
    GEMultiList list;
    for (int i = 0; i < 5; ++i)
        list.AddEnd(Item(i));
    list.GetNext();
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetCurrent(), nullptr);
    EXPECT_EQ(list.GetNext(), nullptr);
    list.AddEnd(Item(7));
    EXPECT_EQ(Walk(list), (std::vector<int>{7}));
}

TEST(GEMultiList, CopyIsANonOwningViewThatDoesNotDisturbTheListsCursors)
{
    GEMultiList list;
    for (int i = 0; i < 4; ++i)
        list.AddEnd(Item(i));
    EXPECT_EQ(list.GetNext(), Item(0));
    {
        GEMultiList view(list);
        EXPECT_TRUE(view.IsCopy());
        EXPECT_EQ(view.GetCount(), 4);
        EXPECT_EQ(view.GetHead(), list.GetHead());
        // The view starts where the list's cursor stood.
        EXPECT_EQ(Walk(view), (std::vector<int>{1, 2, 3}));
    }
    // Destroying the view left the list intact, cursors included.
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Contents(list), (std::vector<int>{0, 1, 2, 3}));
}

TEST(GEMultiList, EmptyViewAndViewOfAView)
{
    GEMultiList list;
    GEMultiList empty(list);
    EXPECT_EQ(empty.GetNext(), nullptr);
    list.AddEnd(Item(1));
    list.AddEnd(Item(2));
    GEMultiList view(list);
    EXPECT_EQ(view.GetNext(), Item(1));
    GEMultiList viewOfView(view);
    EXPECT_TRUE(viewOfView.IsCopy());
    list.Remove(Item(2));
    EXPECT_EQ(view.GetNext(), nullptr);
    EXPECT_EQ(viewOfView.GetNext(), nullptr);
}

// Mend: the visited member leaves the list during the walk (the engine's rule forbade it; a member's
// destructor does exactly that).
TEST(GEMultiList, ViewSurvivesRemovalOfTheVisitedMember)
{
    GEMultiList list;
    for (int i = 0; i < 5; ++i)
        list.AddEnd(Item(i));
    GEMultiList view(list);
    std::vector<int> seen;
    for (void* p = view.GetNext(); p != nullptr; p = view.GetNext())
    {
        seen.push_back(IndexOf(p));
        if (IndexOf(p) % 2 == 0)
            list.Remove(p);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 3}));
}

// Mend: another member than the visited one leaves (the next one, the head, the tail): the view must not
// touch its freed node and must not return it.
TEST(GEMultiList, ViewSurvivesRemovalOfOtherMembers)
{
    GEMultiList list;
    for (int i = 0; i < 6; ++i)
        list.AddEnd(Item(i));
    GEMultiList view(list);
    std::vector<int> seen;
    for (void* p = view.GetNext(); p != nullptr; p = view.GetNext())
    {
        int i = IndexOf(p);
        seen.push_back(i);
        if (i == 1)
        {
            list.Remove(Item(2)); // the next one
            list.Remove(Item(3)); // and the one after it
            list.RemoveStart();   // the head (0), already visited
        }
        if (i == 4)
            list.Remove(Item(5)); // the tail
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 4}));
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(GEMultiList, ViewSurvivesRemoveAllAndMeetsMembersAppendedAfterwards)
{
    GEMultiList list;
    for (int i = 0; i < 3; ++i)
        list.AddEnd(Item(i));
    GEMultiList view(list);
    EXPECT_EQ(view.GetNext(), Item(0));
    list.RemoveAll();
    list.AddEnd(Item(8));
    list.AddStart(Item(9)); // in front: behind the walk
    EXPECT_EQ(Walk(view), (std::vector<int>{8}));
    EXPECT_EQ(Contents(list), (std::vector<int>{9, 8}));
}

TEST(GEMultiList, ViewWhoseNextNodeWasALeftTailStillMeetsLaterAppends)
{
    GEMultiList list;
    list.AddEnd(Item(0));
    list.AddEnd(Item(1));
    GEMultiList view(list);
    EXPECT_EQ(view.GetNext(), Item(0)); // the view's cursor is now the tail
    list.Remove(Item(1));               // the tail leaves
    list.AddEnd(Item(2));
    list.Remove(Item(2)); // an appended member leaves again
    list.AddEnd(Item(3));
    EXPECT_EQ(Walk(view), (std::vector<int>{3}));
}

TEST(GEMultiList, ViewThatReachedTheEndStaysThereLikeTheEngines)
{
    GEMultiList list;
    list.AddEnd(Item(0));
    GEMultiList view(list);
    EXPECT_EQ(view.GetNext(), Item(0));
    EXPECT_EQ(view.GetNext(), nullptr);
    list.AddEnd(Item(1));
    EXPECT_EQ(view.GetNext(), nullptr);
}

TEST(GEMultiList, ViewThatOutlivesItsListBecomesEmpty)
{
    auto list = std::make_unique<GEMultiList>();
    list->AddEnd(Item(1));
    list->AddEnd(Item(2));
    GEMultiList view(*list);
    EXPECT_EQ(view.GetNext(), Item(1));
    list->Remove(Item(2)); // parked for the view
    list.reset();          // frees its nodes and the parked one
    EXPECT_EQ(view.GetNext(), nullptr);
    EXPECT_EQ(view.GetCount(), 0);
    GEMultiList copy(view);
    EXPECT_EQ(copy.GetNext(), nullptr);
}

TEST(GEMultiList, ParkedNodesAreFreedWhenTheLastViewGoes)
{
    // Checked by the leak sanitizer and by the list staying usable: a node parked for two views survives
    // the first view's end and is freed with the second.
    GEMultiList list;
    list.AddEnd(Item(1));
    list.AddEnd(Item(2));
    auto a = std::make_unique<GEMultiList>(list);
    auto b = std::make_unique<GEMultiList>(list);
    list.Remove(Item(1));
    a.reset();
    EXPECT_EQ(Walk(*b), (std::vector<int>{2}));
    b.reset();
    list.Remove(Item(2)); // no view: freed at once
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(GEMultiList, AViewRefusesChangesAndRemoveAllOnlyEmptiesTheView)
{
    GEMultiList list;
    list.AddEnd(Item(1));
    list.AddEnd(Item(2));
    GEMultiList view(list);
    LogCapture capture;
    view.AddStart(Item(3));
    view.AddEnd(Item(4));
    view.Remove(Item(1));
    EXPECT_EQ(view.RemoveStart(), nullptr);
    EXPECT_EQ(capture.lines.size(), 4u);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(view.GetCount(), 2);
    view.RemoveAll();
    EXPECT_EQ(view.GetCount(), 0);
    EXPECT_EQ(view.GetNext(), nullptr);
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 2}));
}

namespace
{
// The registration idiom: instances join a global list on construction and leave it on destruction.
struct Registered
{
    static GEMultiList s_list;
    explicit Registered(int id) : m_id(id) { s_list.AddStart(this); }
    ~Registered() { s_list.Remove(this); }
    int m_id;
};
GEMultiList Registered::s_list;
} // namespace

TEST(GEMultiList, PassOverInstancesMayDeleteTheVisitedAndOtherInstances)
{
    std::vector<Registered*> all;
    for (int i = 0; i < 6; ++i)
        all.push_back(new Registered(i)); // list order: 5 4 3 2 1 0
    std::vector<int> seen;
    std::set<Registered*> deleted;
    {
        GEMultiList pass(Registered::s_list);
        for (void* p = pass.GetNext(); p != nullptr; p = pass.GetNext())
        {
            auto* r = static_cast<Registered*>(p);
            seen.push_back(r->m_id);
            if (r->m_id == 4)
            {
                // Kills the next instance (3) and itself.
                delete all[3];
                deleted.insert(all[3]);
                delete r;
                deleted.insert(r);
            }
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{5, 4, 2, 1, 0}));
    EXPECT_EQ(Registered::s_list.GetCount(), 4);
    for (Registered* r : all)
        if (deleted.count(r) == 0)
            delete r;
    EXPECT_EQ(Registered::s_list.GetCount(), 0);
}

// Random changes to the list during view walks: a view returns only members present at that moment,
// each at most once, in list order. Under the sanitizers this also proves no freed node is touched.
TEST(GEMultiList, RandomChangesDuringWalksNeverExposeLeftMembers)
{
    std::mt19937 rng(12345);
    GEMultiList list;
    std::vector<int> model; // the list's contents, in order
    for (int round = 0; round < 300; ++round)
    {
        while (model.size() < 6)
        {
            int v = static_cast<int>(rng() % 16);
            if (std::find(model.begin(), model.end(), v) != model.end())
                continue;
            if (rng() % 2)
            {
                list.AddStart(Item(v));
                model.insert(model.begin(), v);
            }
            else
            {
                list.AddEnd(Item(v));
                model.push_back(v);
            }
        }
        auto view = std::make_unique<GEMultiList>(list);
        std::unique_ptr<GEMultiList> second;
        std::set<int> returned;
        int lastPos = -1;
        for (void* p = view->GetNext(); p != nullptr; p = view->GetNext())
        {
            int v = IndexOf(p);
            auto it = std::find(model.begin(), model.end(), v);
            ASSERT_NE(it, model.end()) << "a view returned a member that left";
            EXPECT_TRUE(returned.insert(v).second);
            int pos = static_cast<int>(it - model.begin());
            EXPECT_GT(pos, lastPos) << "order";
            lastPos = pos;
            switch (rng() % 6)
            {
            case 0:
                list.Remove(p);
                model.erase(it);
                --lastPos;
                break;
            case 1:
                if (!model.empty())
                {
                    int victim = model[rng() % model.size()];
                    auto vit = std::find(model.begin(), model.end(), victim);
                    if (vit - model.begin() <= lastPos)
                        --lastPos;
                    model.erase(vit);
                    list.Remove(Item(victim));
                }
                break;
            case 2:
                if (!model.empty())
                {
                    list.RemoveStart();
                    model.erase(model.begin());
                    if (lastPos >= 0)
                        --lastPos;
                }
                break;
            case 3:
                if (rng() % 8 == 0)
                {
                    list.RemoveAll();
                    model.clear();
                    lastPos = -1;
                }
                break;
            case 4:
                if (!second)
                    second = std::make_unique<GEMultiList>(*view);
                break;
            default:
                break;
            }
            ASSERT_EQ(list.GetCount(), static_cast<int>(model.size()));
            if (rng() % 4 == 0)
                second.reset();
        }
        second.reset();
        view.reset();
        EXPECT_EQ(Contents(list), model);
    }
}
