// GEGraph: the level's waypoint graph, read from a waypoint file and searched by the characters.
//
// Waypoint file (keyword text, each key searched forward from the previous one):
//   [WAYP] n                                   number of waypoints
//   n times: [WAY_] name [VECTOR] x y z [WEIGHT] w [END_WAY]
//   links, read in a second pass from [WAYP]: for each waypoint in order
//     [LNK_] k, then k times [NAME_DESTINATION] name [DISTANCE] d, then [END_LNK]
// The i-th [LNK_] after [WAYP] belongs to the i-th waypoint, so a link block may stand inside or after its
// waypoint's block. Destinations are matched by name ignoring case, the first waypoint in file order wins.
//
// Unsound input is refused or made harmless rather than trusted:
// - a waypoint whose name another entity already has keeps no name; it can still be linked from, but no
//   link can name it (matching skips unnamed waypoints);
// - a negative or non-finite [WEIGHT] counts as 0 (a negative weight lets the search lower a cost around a
//   cycle, which then closes the parent chain on itself);
// - a count below 0 or larger than the text can hold gives 7;
// - a load that fails keeps the waypoints made so far and counts only them, so no empty entry is ever seen.
//
// The search (BestFirst) is a best-first search on accumulated cost with a sorted open list; it is not
// guaranteed to find the cheapest path: a waypoint once expanded is reopened only when reached again more
// cheaply, and the search stops as soon as the goal leaves the open list.
#pragma once

#include "Foundation/GEMultiList.h"
#include "World/GEWayPoint.h"

#include <cstdint>

class GEActor;

/// Code of a link naming no waypoint: "Can't find wanted waypoint".
constexpr int GE_WAYPOINT_NOT_FOUND = 36;
/// Code of a search that finds no path.
constexpr int GE_NO_PATH = 41;

class GEGraph
{
public:
    GEGraph() = default;
    /// Release.
    ~GEGraph() { Release(); }
    GEGraph(const GEGraph&) = delete;
    GEGraph& operator=(const GEGraph&) = delete;

    /// Reads the waypoint file (a data path), replacing any graph loaded before. 0, the parser's code, 7 for
    /// a count the file cannot hold, 36 for a link to an unknown waypoint.
    int Load(const char* fileName);
    /// The same from a parser already holding the text.
    int Load(class GEParser& parser);
    /// Pushes the path from `from` to `to` at the front of path (pass an empty list): the list then reads
    /// from `from` to `to`. 0, or 41 when to cannot be reached (or either end is null).
    int BestFirst(GEMultiList& path, GEWayPoint* from, GEWayPoint* to);
    /// The waypoint nearest to the actor's position (squared 3D distance; the first of equals in array
    /// order); null for a null actor or an empty graph.
    GEWayPoint* GetNearestWaypoint(const GEActor* actor) const;
    /// Deletes every waypoint and the array.
    void Release();

    int32_t GetCount() const { return m_nCount; }
    GEWayPoint* GetWayPoint(int index) const { return index >= 0 && index < m_nCount ? m_ppWayPoints[index] : nullptr; }
    /// The first waypoint named name ignoring case (unnamed waypoints never match); null when none.
    GEWayPoint* Find(const char* name) const;

private:
    void ClearClosedFlags();

    int32_t m_nCount = 0;
    GEWayPoint** m_ppWayPoints = nullptr; // m_nCount waypoints, owned
};

/// The level's graph: made by the decor's load, deleted (and cleared) with the decor.
extern GEGraph* gWayPointGraph;
/// Deletes the level's graph and clears the pointer.
void GEReleaseWayPointGraph();
