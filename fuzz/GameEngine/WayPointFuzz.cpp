// Fuzz target: a waypoint file read by GEGraph, then searched from its first waypoint to its last and asked
// for the waypoint nearest to an actor.
#include "Foundation/GEParser.h"
#include "World/GEActor.h"
#include "World/GEWayPointGraph.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    GEParser parser;
    if (parser.LoadFromMemory(data, size) != 0)
        return 0;
    GEGraph graph;
    // A failed load keeps what it read: search that too.
    (void)graph.Load(parser);
    if (graph.GetCount() > 0)
    {
        GEMultiList path;
        (void)graph.BestFirst(path, graph.GetWayPoint(0), graph.GetWayPoint(graph.GetCount() - 1));
        GEActor actor(false);
        (void)graph.GetNearestWaypoint(&actor);
    }
    return 0;
}
