// Waypoint files written by the tests, and a worked graph:
//
//   A (0,0,0) ---> B (100,0,0) ---> D (100,100,0)
//      \                          ^
//       `-------> C (0,100,0) ---'
//
// A links to B then C, B and C link to D; E (500,500,0) links back to A and nothing reaches it. The weights
// are given per case.
#pragma once

#include <string>
#include <vector>

namespace waypoint_test
{
struct Link
{
    std::string to;
    float distance;
};

struct Point
{
    std::string name;
    float x, y, z;
    float weight;
    std::vector<Link> links;
};

/// The waypoint file text, each link block inside its waypoint's block.
inline std::string WayPointText(const std::vector<Point>& points)
{
    std::string text = "[WAYP] " + std::to_string(points.size()) + "\n";
    for (const Point& p : points)
    {
        text += "[WAY_] " + p.name + "\n[VECTOR] " + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
                std::to_string(p.z) + "\n[WEIGHT] " + std::to_string(p.weight) + "\n[LNK_] " +
                std::to_string(p.links.size()) + "\n";
        for (const Link& l : p.links)
            text += "[NAME_DESTINATION] " + l.to + "\n[DISTANCE] " + std::to_string(l.distance) + "\n";
        text += "[END_LNK]\n[END_WAY]\n";
    }
    return text;
}

/// The worked graph with the weights of B and C and the stored distances of A's links.
inline std::vector<Point> WorkedGraph(float weightB, float weightC, float distanceAB = 100, float distanceAC = 100)
{
    return {{"WP_A", 0, 0, 0, 0, {{"WP_B", distanceAB}, {"WP_C", distanceAC}}},
            {"WP_B", 100, 0, 0, weightB, {{"WP_D", 100}}},
            {"WP_C", 0, 100, 0, weightC, {{"wp_d", 100}}},
            {"WP_D", 100, 100, 0, 0, {}},
            {"WP_E", 500, 500, 0, 0, {{"WP_A", 1}}}};
}
} // namespace waypoint_test
