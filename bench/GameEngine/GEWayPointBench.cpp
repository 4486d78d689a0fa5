// The waypoint search on a 10,000-waypoint graph beside Dijkstra and A* of the Boost Graph Library, in the
// same run and on the same costs (a step costs the distance to the waypoint it enters plus that waypoint's
// weight).
//
// The graph: a 100 x 100 grid 100 units apart, each waypoint shifted by up to 30 units, weighted 0 to 50,
// linked both ways to its four neighbours and, one waypoint in three, to a diagonal neighbour. It is written
// as a waypoint file and read by GEGraph, then copied into a Boost adjacency list.
//
// Each benchmark runs the same 32 searches between far-apart waypoints. Counters: "cost_ratio" is the total
// cost of the paths found over the total of Dijkstra's (optimal) paths, "excess_ppm" the waypoint search's
// excess in millionths; "nodes" the graph size. With weights that are never negative the waypoint search
// expands waypoints in cost order, so its paths are optimal up to its float sums; it pays for its sorted
// list (linear insertion) in time.
#include "Foundation/GEParser.h"
#include "World/GEWayPointGraph.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int kSide = 100;
constexpr int kNodes = kSide * kSide;
constexpr int kSearches = 32;

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, double>>;
using Vertex = boost::graph_traits<BoostGraph>::vertex_descriptor;

struct Fixture
{
    GEGraph graph;
    BoostGraph boost{kNodes};
    std::vector<std::pair<int, int>> searches;
    std::vector<double> x, y, z;

    Fixture()
    {
        std::mt19937 random(20261215u);
        std::uniform_real_distribution<float> shift(-30.0f, 30.0f), weight(0.0f, 50.0f);
        auto name = [](int i) { return "W" + std::to_string(i); };
        std::vector<std::vector<int>> links(kNodes);
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
            {
                const int i = r * kSide + c;
                auto link = [&](int rr, int cc)
                {
                    if (rr >= 0 && rr < kSide && cc >= 0 && cc < kSide)
                        links[i].push_back(rr * kSide + cc);
                };
                link(r - 1, c);
                link(r + 1, c);
                link(r, c - 1);
                link(r, c + 1);
                if (i % 3 == 0)
                    link(r + 1, c + 1);
            }
        std::string text = "[WAYP] " + std::to_string(kNodes) + "\n";
        for (int i = 0; i < kNodes; ++i)
        {
            const float px = float(i % kSide) * 100.0f + shift(random);
            const float py = float(i / kSide) * 100.0f + shift(random);
            text += "[WAY_] " + name(i) + "\n[VECTOR] " + std::to_string(px) + " " + std::to_string(py) +
                    " 0\n[WEIGHT] " + std::to_string(weight(random)) + "\n[LNK_] " + std::to_string(links[i].size()) +
                    "\n";
            for (int to : links[i])
                text += "[NAME_DESTINATION] " + name(to) + "\n[DISTANCE] 1\n";
            text += "[END_LNK]\n[END_WAY]\n";
        }
        GEParser parser;
        if (parser.LoadFromMemory(text.data(), text.size()) != 0 || graph.Load(parser) != 0 ||
            graph.GetCount() != kNodes)
            std::abort();
        for (int i = 0; i < kNodes; ++i)
        {
            const GEWayPoint* p = graph.GetWayPoint(i);
            x.push_back(p->m_Position[0]);
            y.push_back(p->m_Position[1]);
            z.push_back(p->m_Position[2]);
        }
        for (int i = 0; i < kNodes; ++i)
        {
            const GEWayPoint* p = graph.GetWayPoint(i);
            for (int k = 0; k < p->m_nLinkCount; ++k)
            {
                const GEWayPoint* q = p->m_pLinks[k].m_pDestination;
                const int j = Index(q);
                boost::add_edge(Vertex(i), Vertex(j), Distance(i, j) + double(q->m_fWeight), boost);
            }
        }
        std::uniform_int_distribution<int> corner(0, kSide / 5 - 1);
        for (int s = 0; s < kSearches; ++s)
        {
            // From near one corner to near the opposite one.
            const int from = corner(random) * kSide + corner(random);
            const int to = (kSide - 1 - corner(random)) * kSide + (kSide - 1 - corner(random));
            searches.emplace_back(s % 2 == 0 ? from : to, s % 2 == 0 ? to : from);
        }
    }

    int Index(const GEWayPoint* p) const { return std::stoi(p->GetName() + 1); }
    double Distance(int a, int b) const
    {
        return std::sqrt((x[a] - x[b]) * (x[a] - x[b]) + (y[a] - y[b]) * (y[a] - y[b]) + (z[a] - z[b]) * (z[a] - z[b]));
    }
    /// The cost of a path of waypoints, summed in double.
    double PathCost(GEMultiList& path) const
    {
        double cost = 0.0;
        int previous = -1;
        for (GEMultiListNode* node = path.GetHead(); node != nullptr; node = node->next)
        {
            const auto* p = static_cast<GEWayPoint*>(static_cast<GEEntity*>(node->data));
            const int i = Index(p);
            if (previous >= 0)
                cost += Distance(previous, i) + double(p->m_fWeight);
            previous = i;
        }
        return cost;
    }
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

struct Found
{
};

class StopAtGoal : public boost::default_dijkstra_visitor
{
public:
    explicit StopAtGoal(Vertex goal) : m_Goal(goal) {}
    void examine_vertex(Vertex u, const BoostGraph&)
    {
        if (u == m_Goal)
            throw Found();
    }

private:
    Vertex m_Goal;
};

class StopAtGoalAStar : public boost::default_astar_visitor
{
public:
    explicit StopAtGoalAStar(Vertex goal) : m_Goal(goal) {}
    void examine_vertex(Vertex u, const BoostGraph&)
    {
        if (u == m_Goal)
            throw Found();
    }

private:
    Vertex m_Goal;
};

/// Dijkstra from a to b (stopping at b); the cost of the path found.
double DijkstraCost(const Fixture& f, int a, int b, std::vector<Vertex>& parents, std::vector<double>& costs)
{
    try
    {
        boost::dijkstra_shortest_paths(
            f.boost, Vertex(a),
            boost::predecessor_map(parents.data()).distance_map(costs.data()).visitor(StopAtGoal(Vertex(b))));
    }
    catch (const Found&)
    {
    }
    return costs[size_t(b)];
}

class Heuristic : public boost::astar_heuristic<BoostGraph, double>
{
public:
    Heuristic(const Fixture& f, int goal) : m_Fixture(&f), m_Goal(goal) {}
    double operator()(Vertex u) const { return m_Fixture->Distance(int(u), m_Goal); }

private:
    const Fixture* m_Fixture;
    int m_Goal;
};

double AStarCost(const Fixture& f, int a, int b, std::vector<Vertex>& parents, std::vector<double>& costs)
{
    try
    {
        boost::astar_search(
            f.boost, Vertex(a), Heuristic(f, b),
            boost::predecessor_map(parents.data()).distance_map(costs.data()).visitor(StopAtGoalAStar(Vertex(b))));
    }
    catch (const Found&)
    {
    }
    return costs[size_t(b)];
}

double OptimalTotal(const Fixture& f)
{
    static double total = -1.0;
    if (total < 0.0)
    {
        std::vector<Vertex> parents(kNodes);
        std::vector<double> costs(kNodes);
        total = 0.0;
        for (const auto& [a, b] : f.searches)
            total += DijkstraCost(f, a, b, parents, costs);
    }
    return total;
}

void BM_WayPointBestFirst(benchmark::State& state)
{
    Fixture& f = Shared();
    double total = 0.0;
    for (auto _ : state)
    {
        total = 0.0;
        for (const auto& [a, b] : f.searches)
        {
            GEMultiList path;
            if (f.graph.BestFirst(path, f.graph.GetWayPoint(a), f.graph.GetWayPoint(b)) != 0)
                state.SkipWithError("no path");
            total += f.PathCost(path);
            benchmark::DoNotOptimize(path.GetCount());
        }
    }
    state.counters["cost_ratio"] = total / OptimalTotal(f);
    state.counters["excess_ppm"] = (total / OptimalTotal(f) - 1.0) * 1e6;
    state.counters["nodes"] = kNodes;
}

void BM_BoostDijkstra(benchmark::State& state)
{
    Fixture& f = Shared();
    std::vector<Vertex> parents(kNodes);
    std::vector<double> costs(kNodes);
    double total = 0.0;
    for (auto _ : state)
    {
        total = 0.0;
        for (const auto& [a, b] : f.searches)
            total += DijkstraCost(f, a, b, parents, costs);
        benchmark::DoNotOptimize(total);
    }
    state.counters["cost_ratio"] = total / OptimalTotal(f);
    state.counters["nodes"] = kNodes;
}

void BM_BoostAStar(benchmark::State& state)
{
    Fixture& f = Shared();
    std::vector<Vertex> parents(kNodes);
    std::vector<double> costs(kNodes);
    double total = 0.0;
    for (auto _ : state)
    {
        total = 0.0;
        for (const auto& [a, b] : f.searches)
            total += AStarCost(f, a, b, parents, costs);
        benchmark::DoNotOptimize(total);
    }
    state.counters["cost_ratio"] = total / OptimalTotal(f);
    state.counters["nodes"] = kNodes;
}
} // namespace

BENCHMARK(BM_WayPointBestFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostDijkstra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostAStar)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
