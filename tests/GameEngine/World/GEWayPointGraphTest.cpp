// The waypoint graph: reading the waypoint file (names, positions, weights, links in a second pass),
// refusing counts and names the file cannot back, the best-first search on the worked graph, and the
// nearest waypoint to an actor.
#include "World/GEWayPointGraph.h"

#include "Foundation/GEParser.h"
#include "GameEngine/World/WayPointFixture.h"
#include "Media/GERegistries.h"
#include "World/GEActor.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace waypoint_test;

namespace
{
int LoadText(GEGraph& graph, const std::string& text)
{
    GEParser parser;
    EXPECT_EQ(parser.LoadFromMemory(text.data(), text.size()), 0);
    return graph.Load(parser);
}

/// The names along a path list.
std::vector<std::string> Names(GEMultiList& path)
{
    std::vector<std::string> names;
    for (GEMultiListNode* node = path.GetHead(); node != nullptr; node = node->next)
    {
        auto* entity = static_cast<GEEntity*>(node->data);
        names.push_back(entity->GetName() != nullptr ? entity->GetName() : "?");
    }
    return names;
}

std::vector<std::string> Search(GEGraph& graph, const char* from, const char* to, int* code = nullptr)
{
    GEMultiList path;
    const int result = graph.BestFirst(path, graph.Find(from), graph.Find(to));
    if (code != nullptr)
        *code = result;
    return Names(path);
}

void ExpectNoClosedFlag(const GEGraph& graph)
{
    for (int i = 0; i < graph.GetCount(); ++i)
    {
        EXPECT_EQ(graph.GetWayPoint(i)->m_bClosed, 0) << i;
        EXPECT_EQ(graph.GetWayPoint(i)->m_bOpen, 0) << i;
    }
}
} // namespace

TEST(GEGraph, ReadsWaypointsAndLinksInFileOrder)
{
    GEGraph graph;
    // Link blocks after all the waypoint blocks belong to the waypoints in order, as inside them.
    const std::string text = "[WAYP] 2\n[WAY_] First\n[VECTOR] 1 2 3\n[WEIGHT] 4.5\n[END_WAY]\n"
                             "[WAY_] Second\n[VECTOR] -1\n-2\n-3\n[WEIGHT] 0\n[END_WAY]\n"
                             "[LNK_] 2\n[NAME_DESTINATION] SECOND\n[DISTANCE] 7\n[NAME_DESTINATION] first\n"
                             "[DISTANCE] 0\n[END_LNK]\n[LNK_] 0\n[END_LNK]\n";
    ASSERT_EQ(LoadText(graph, text), 0);
    ASSERT_EQ(graph.GetCount(), 2);
    GEWayPoint* first = graph.GetWayPoint(0);
    GEWayPoint* second = graph.GetWayPoint(1);
    EXPECT_STREQ(first->GetName(), "First");
    EXPECT_EQ(first->m_Position[2], 3.0f);
    EXPECT_EQ(first->m_fWeight, 4.5f);
    EXPECT_EQ(second->m_Position[0], -1.0f);
    ASSERT_EQ(first->m_nLinkCount, 2);
    EXPECT_EQ(first->m_pLinks[0].m_pDestination, second);
    EXPECT_EQ(first->m_pLinks[0].m_fDistance, 7.0f);
    EXPECT_EQ(first->m_pLinks[1].m_pDestination, first);
    EXPECT_EQ(second->m_nLinkCount, 0);
    // Registered entities: saved actor paths find them by name.
    EXPECT_EQ(GEFindEntity("second"), static_cast<GENamedObject*>(second));
    EXPECT_TRUE(second->IsKindOf(&GEEntity::s_ClassInfo));

    // A second load replaces the first graph (its waypoints leave the entity list).
    ASSERT_EQ(LoadText(graph, WayPointText(WorkedGraph(0, 0))), 0);
    EXPECT_EQ(graph.GetCount(), 5);
    EXPECT_EQ(GEFindEntity("First"), nullptr);
    EXPECT_NE(GEFindEntity("WP_E"), nullptr);
}

TEST(GEGraph, RefusesWhatTheFileCannotBack)
{
    struct Case
    {
        const char* what;
        std::string text;
        int code;
        int count; // waypoints kept
    };
    const std::string one = "[WAY_] P1\n[VECTOR] 0 0 0\n[WEIGHT] 1\n";
    const Case cases[] = {
        {"no [WAYP]", "[WAY_] P1\n", 13, 0},
        {"negative count", "[WAYP] -1\n", 7, 0},
        {"count beyond the text", "[WAYP] 100000000\n" + one + "[END_WAY]\n", 7, 0},
        {"missing [END_WAY]", "[WAYP] 1\n" + one, 13, 1},
        {"fewer blocks than counted", "[WAYP] 3\n" + one + "[END_WAY]\n[LNK_] 0\n[END_LNK]\n", 13, 2},
        {"missing vector value", "[WAYP] 1\n[WAY_] P1\n[VECTOR] 1 2\n[WEIGHT] 1\n[END_WAY]\n", 7, 1},
        {"unknown destination",
         "[WAYP] 1\n" + one + "[LNK_] 1\n[NAME_DESTINATION] Nowhere\n[DISTANCE] 3\n[END_LNK]\n[END_WAY]\n", 36, 1},
        {"negative link count", "[WAYP] 1\n" + one + "[LNK_] -2\n[END_LNK]\n[END_WAY]\n", 7, 1},
        {"link count beyond the text", "[WAYP] 1\n" + one + "[LNK_] 9999\n[END_LNK]\n[END_WAY]\n", 7, 1},
        {"missing [END_LNK]", "[WAYP] 1\n" + one + "[LNK_] 0\n[END_WAY]\n", 13, 1},
    };
    for (const Case& c : cases)
    {
        GEGraph graph;
        EXPECT_EQ(LoadText(graph, c.text), c.code) << c.what;
        // What was made so far is kept and counted; no entry under the count is empty.
        ASSERT_EQ(graph.GetCount(), c.count) << c.what;
        for (int i = 0; i < graph.GetCount(); ++i)
            EXPECT_NE(graph.GetWayPoint(i), nullptr) << c.what;
        for (int i = 0; i < graph.GetCount(); ++i)
            for (int j = 0; j < graph.GetWayPoint(i)->m_nLinkCount; ++j)
                EXPECT_NE(graph.GetWayPoint(i)->m_pLinks[j].m_pDestination, nullptr) << c.what;
        EXPECT_EQ(graph.GetNearestWaypoint(nullptr), nullptr);
    }
}

TEST(GEGraph, ADuplicateNameLeavesTheWaypointUnnamedAndUnreachableByName)
{
    GEGraph graph;
    const std::string text = "[WAYP] 3\n"
                             "[WAY_] Twin\n[VECTOR] 0 0 0\n[WEIGHT] 0\n[LNK_] 1\n[NAME_DESTINATION] Last\n[DISTANCE] "
                             "1\n[END_LNK]\n[END_WAY]\n"
                             "[WAY_] TWIN\n[VECTOR] 5 0 0\n[WEIGHT] 0\n[LNK_] 1\n[NAME_DESTINATION] twin\n[DISTANCE] "
                             "1\n[END_LNK]\n[END_WAY]\n"
                             "[WAY_] Last\n[VECTOR] 9 0 0\n[WEIGHT] 0\n[LNK_] 1\n[NAME_DESTINATION] Twin\n[DISTANCE] "
                             "1\n[END_LNK]\n[END_WAY]\n";
    ASSERT_EQ(LoadText(graph, text), 0);
    ASSERT_EQ(graph.GetCount(), 3);
    EXPECT_EQ(graph.GetWayPoint(1)->GetName(), nullptr);
    // Links naming the twin all go to the named one.
    EXPECT_EQ(graph.GetWayPoint(1)->m_pLinks[0].m_pDestination, graph.GetWayPoint(0));
    EXPECT_EQ(graph.GetWayPoint(2)->m_pLinks[0].m_pDestination, graph.GetWayPoint(0));
    EXPECT_EQ(graph.Find("twin"), graph.GetWayPoint(0));
}

TEST(GEGraph, BestFirstFollowsWeightsNotStoredDistances)
{
    struct Case
    {
        float weightB, weightC, distanceAB, distanceAC;
        std::vector<std::string> path;
    };
    const Case cases[] = {
        // Cheaper through C (B's weight).
        {50, 0, 100, 100, {"WP_A", "WP_C", "WP_D"}},
        // The stored distances change nothing.
        {50, 0, 1, 100000, {"WP_A", "WP_C", "WP_D"}},
        // Cheaper through B (C's weight).
        {0, 50, 100, 100, {"WP_A", "WP_B", "WP_D"}},
        {0, 50, 100000, 1, {"WP_A", "WP_B", "WP_D"}},
        // Equal costs: C entered the open list after B but goes before it, so D is reached through C
        // first and B's equal offer does not replace it.
        {0, 0, 100, 100, {"WP_A", "WP_C", "WP_D"}},
    };
    for (const Case& c : cases)
    {
        GEGraph graph;
        ASSERT_EQ(LoadText(graph, WayPointText(WorkedGraph(c.weightB, c.weightC, c.distanceAB, c.distanceAC))), 0);
        int code = -1;
        EXPECT_EQ(Search(graph, "WP_A", "WP_D", &code), c.path) << c.weightB << " " << c.weightC;
        EXPECT_EQ(code, 0);
        EXPECT_NEAR(graph.Find("WP_D")->m_fCost, 200.0f + (c.path[1] == "WP_B" ? c.weightB : c.weightC), 1e-3f);
        ExpectNoClosedFlag(graph);
    }

    GEGraph graph;
    ASSERT_EQ(LoadText(graph, WayPointText(WorkedGraph(50, 0))), 0);
    int code = -1;
    // From a waypoint to itself: a path of one.
    EXPECT_EQ(Search(graph, "WP_B", "WP_B", &code), std::vector<std::string>{"WP_B"});
    EXPECT_EQ(code, 0);
    // Nothing reaches E; D reaches nothing.
    EXPECT_TRUE(Search(graph, "WP_A", "WP_E", &code).empty());
    EXPECT_EQ(code, GE_NO_PATH);
    ExpectNoClosedFlag(graph);
    EXPECT_TRUE(Search(graph, "WP_D", "WP_A", &code).empty());
    EXPECT_EQ(code, GE_NO_PATH);
    // Through E and A.
    EXPECT_EQ(Search(graph, "WP_E", "WP_D", &code), (std::vector<std::string>{"WP_E", "WP_A", "WP_C", "WP_D"}));
    GEMultiList path;
    EXPECT_EQ(graph.BestFirst(path, nullptr, graph.Find("WP_D")), GE_NO_PATH);
}

TEST(GEGraph, ALowerCostFoundLaterTakesTheNewParent)
{
    // P is expanded first (cost 10) and offers F at 140; Q (cost 20) then offers F at 120, which replaces
    // both the cost and the parent.
    const std::vector<Point> points = {{"A", 0, 0, 0, 0, {{"P", 1}, {"Q", 1}}},
                                       {"P", -10, 0, 0, 0, {{"F", 1}}},
                                       {"Q", 20, 0, 0, 0, {{"F", 1}}},
                                       {"F", 120, 0, 0, 0, {}}};
    GEGraph graph;
    ASSERT_EQ(LoadText(graph, WayPointText(points)), 0);
    EXPECT_EQ(Search(graph, "A", "F"), (std::vector<std::string>{"A", "Q", "F"}));
    EXPECT_NEAR(graph.Find("F")->m_fCost, 120.0f, 1e-3f);
    // A weight on Q sends the path through P.
    graph.Find("Q")->m_fWeight = 30.0f;
    EXPECT_EQ(Search(graph, "A", "F"), (std::vector<std::string>{"A", "P", "F"}));
    EXPECT_NEAR(graph.Find("F")->m_fCost, 140.0f, 1e-3f);
}

TEST(GEGraph, NegativeWeightsAndSelfLinksCannotLoopTheSearch)
{
    // A cycle A -> B -> C -> A whose weights sum below zero, self-links on every waypoint, and a goal no link
    // reaches: every search ends.
    const std::vector<Point> points = {{"A", 0, 0, 0, 0, {{"A", 0}, {"B", 1}}},
                                       {"B", 10, 0, 0, -1000, {{"B", 0}, {"C", 1}}},
                                       {"C", 0, 10, 0, -1000, {{"C", 0}, {"A", 1}}},
                                       {"Goal", 99, 99, 0, 0, {{"Goal", 0}}}};
    GEGraph graph;
    ASSERT_EQ(LoadText(graph, WayPointText(points)), 0);
    EXPECT_EQ(graph.Find("B")->m_fWeight, 0.0f);
    EXPECT_EQ(graph.Find("C")->m_fWeight, 0.0f);
    int code = -1;
    EXPECT_TRUE(Search(graph, "A", "Goal", &code).empty());
    EXPECT_EQ(code, GE_NO_PATH);
    EXPECT_EQ(Search(graph, "B", "A", &code), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(code, 0);
    for (int i = 0; i < graph.GetCount(); ++i)
        EXPECT_NE(graph.GetWayPoint(i)->m_pParent, graph.GetWayPoint(i)) << i;
}

TEST(GEGraph, NearestWaypointToAnActor)
{
    GEGraph graph;
    GEActor actor(false);
    EXPECT_EQ(graph.GetNearestWaypoint(&actor), nullptr);
    ASSERT_EQ(LoadText(graph, WayPointText(WorkedGraph(0, 0))), 0);
    struct Case
    {
        float x, y, z;
        const char* nearest;
    };
    const Case cases[] = {{1, 1, 0, "WP_A"},
                          {90, 95, 40, "WP_D"},
                          {400, 400, 0, "WP_E"},
                          // Halfway between A and B: the first in array order.
                          {50, 0, 0, "WP_A"}};
    for (const Case& c : cases)
    {
        actor.m_Position[0] = c.x;
        actor.m_Position[1] = c.y;
        actor.m_Position[2] = c.z;
        ASSERT_NE(graph.GetNearestWaypoint(&actor), nullptr);
        EXPECT_STREQ(graph.GetNearestWaypoint(&actor)->GetName(), c.nearest) << c.x << " " << c.y;
    }
    EXPECT_EQ(graph.GetNearestWaypoint(nullptr), nullptr);
}
