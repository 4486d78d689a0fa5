// GEWayPoint: a node of the level's waypoint graph, the places the characters walk between. A waypoint is
// a registered entity (found by name with GEFindEntity) whose position is the entity position; it carries a
// weight added to the cost of every path step that enters it, its outgoing links in file order, and the
// scratch fields of the best-first search (GEWayPointGraph.h).
#pragma once

#include "World/GEEntity.h"

class GEWayPoint;

/// One outgoing link: the stored distance (read and kept; the search measures its own) and the destination.
struct GELink
{
    float m_fDistance = 0.0f;
    GEWayPoint* m_pDestination = nullptr;
};

class GEWayPoint : public GEEntity
{
public:
    static const GEClassInfo s_ClassInfo;

    /// Registered; weight, links, parent, cost and closed all zero.
    GEWayPoint() : GEEntity(true) {}
    /// Frees the links (never the waypoints they lead to).
    ~GEWayPoint() override { delete[] m_pLinks; }
    GEWayPoint(const GEWayPoint&) = delete;
    GEWayPoint& operator=(const GEWayPoint&) = delete;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }

    float m_fWeight = 0.0f;
    int32_t m_nLinkCount = 0;
    GELink* m_pLinks = nullptr; // m_nLinkCount links, owned
    // Search state, overwritten by every search.
    GEWayPoint* m_pParent = nullptr;
    float m_fCost = 0.0f;
    uint8_t m_bClosed = 0;
    uint8_t m_bOpen = 0; // in the running search's open list
};
