// GEGraph: the waypoint file and the best-first search.
#include "World/GEWayPointGraph.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GETimer.h"
#include "Foundation/GEVector3.h"
#include "World/GEActor.h"

#include <cmath>
#include <list>
#include <new>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

const GEClassInfo GEWayPoint::s_ClassInfo = {"GEWayPoint", &GEEntity::s_ClassInfo};

GEGraph* gWayPointGraph = nullptr;

void GEReleaseWayPointGraph()
{
    delete gWayPointGraph;
    gWayPointGraph = nullptr;
}

namespace
{
/// Code of a count the text cannot hold.
constexpr int kBadCount = 7;

/// Shortest text a waypoint block and a link take: the keys "[WAY_]" and "[NAME_DESTINATION]".
constexpr size_t kWayPointKeyBytes = 6;
constexpr size_t kLinkKeyBytes = 18;

/// True when count items of at least bytesEach bytes of text fit in the parser's text.
bool CountFits(const GEParser& parser, int count, size_t bytesEach)
{
    return count >= 0 && size_t(count) <= parser.GetLength() / bytesEach;
}

/// The name with ASCII letters lowered, as the case-blind comparison sees it.
std::string Lower(const char* name)
{
    std::string lowered = name != nullptr ? name : "";
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lowered;
}

float Distance(const GEWayPoint& a, const GEWayPoint& b)
{
    const float dx = a.m_Position[0] - b.m_Position[0];
    const float dy = a.m_Position[1] - b.m_Position[1];
    const float dz = a.m_Position[2] - b.m_Position[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

void GEGraph::Release()
{
    for (int i = 0; i < m_nCount; ++i)
        delete m_ppWayPoints[i];
    delete[] m_ppWayPoints;
    m_ppWayPoints = nullptr;
    m_nCount = 0;
}

GEWayPoint* GEGraph::Find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (int i = 0; i < m_nCount; ++i)
    {
        const char* own = m_ppWayPoints[i]->GetName();
        if (own != nullptr && strcasecmp(own, name) == 0)
            return m_ppWayPoints[i];
    }
    return nullptr;
}

int GEGraph::Load(const char* fileName)
{
    GEParser parser;
    if (int result = parser.Load(fileName))
        return result;
    return Load(parser);
}

int GEGraph::Load(GEParser& parser)
{
    Release();
    int count = 0;
    if (int result = parser.GetInt("[WAYP]", &count, true))
        return result;
    if (!CountFits(parser, count, kWayPointKeyBytes))
    {
        GELog("GEGraph::Load : waypoint count %d does not fit the file", count);
        return kBadCount;
    }
    m_ppWayPoints = new (std::nothrow) GEWayPoint*[size_t(count) + 1];
    if (m_ppWayPoints == nullptr)
        return 1;

    // First pass: the waypoints. Only the waypoints made so far are counted, so a failure leaves no hole.
    for (int i = 0; i < count; ++i)
    {
        auto* point = new (std::nothrow) GEWayPoint();
        if (point == nullptr)
            return 1;
        m_ppWayPoints[m_nCount++] = point;
        if (int result = parser.GetString("[WAY_]", false, false))
            return result;
        if (point->SetName(parser.GetLastString()) != 0)
            GELog("GEGraph::Load : waypoint name %s already used, the waypoint stays unnamed", parser.GetLastString());
        GEVector3 position;
        if (int result = parser.GetVector("[VECTOR]", &position, false))
            return result;
        point->m_Position[0] = position.x;
        point->m_Position[1] = position.y;
        point->m_Position[2] = position.z;
        float weight = 0.0f;
        if (int result = parser.GetFloat("[WEIGHT]", &weight, false))
            return result;
        // Mend: with a negative (or not a number) weight a cycle of links lowers its cost at every turn, so
        // the search reopens its waypoints for ever and never ends; such a weight counts as 0.
        if (!(weight >= 0.0f) || !std::isfinite(weight))
        {
            GELog("GEGraph::Load : weight %f of waypoint %s counts as 0", double(weight), point->GetLogName());
            weight = 0.0f;
        }
        point->m_fWeight = weight;
        if (int result = parser.FindKey("[END_WAY]", nullptr, false))
            return result;
    }

    // Destinations by name ignoring case, the first waypoint of a name in array order (unnamed ones never).
    std::unordered_map<std::string, GEWayPoint*> byName;
    byName.reserve(size_t(m_nCount));
    for (int i = 0; i < m_nCount; ++i)
        if (const char* name = m_ppWayPoints[i]->GetName())
            byName.emplace(Lower(name), m_ppWayPoints[i]);

    // Second pass: the links, the i-th [LNK_] after [WAYP] for the i-th waypoint.
    if (int result = parser.FindKey("[WAYP]", nullptr, true))
        return result;
    for (int i = 0; i < count; ++i)
    {
        GEWayPoint* point = m_ppWayPoints[i];
        int links = 0;
        if (int result = parser.GetInt("[LNK_]", &links, false))
            return result;
        if (!CountFits(parser, links, kLinkKeyBytes))
        {
            GELog("GEGraph::Load : link count %d of waypoint %s does not fit the file", links, point->GetLogName());
            return kBadCount;
        }
        point->m_pLinks = new (std::nothrow) GELink[size_t(links) + 1];
        if (point->m_pLinks == nullptr)
            return 1;
        for (int j = 0; j < links; ++j)
        {
            if (int result = parser.GetString("[NAME_DESTINATION]", false, false))
                return result;
            const auto found = byName.find(Lower(parser.GetLastString()));
            GEWayPoint* destination = found != byName.end() ? found->second : nullptr;
            float distance = 0.0f;
            if (int result = parser.GetFloat("[DISTANCE]", &distance, false))
                return result;
            if (destination == nullptr)
            {
                GELog("GEGraph::Load : no waypoint named %s",
                      parser.GetLastString() != nullptr ? parser.GetLastString() : "");
                return GE_WAYPOINT_NOT_FOUND;
            }
            point->m_pLinks[j].m_fDistance = distance;
            point->m_pLinks[j].m_pDestination = destination;
            point->m_nLinkCount = j + 1;
        }
        if (int result = parser.FindKey("[END_LNK]", nullptr, false))
            return result;
    }
    return 0;
}

void GEGraph::ClearClosedFlags()
{
    for (int i = 0; i < m_nCount; ++i)
        m_ppWayPoints[i]->m_bClosed = 0;
}

int GEGraph::BestFirst(GEMultiList& path, GEWayPoint* from, GEWayPoint* to)
{
    if (from == nullptr || to == nullptr)
        return GE_NO_PATH;
    if (from == to)
    {
        path.AddStart(static_cast<GEEntity*>(from));
        return 0;
    }
    GETimer timer;
    timer.Start();
    auto profile = [&timer]()
    { GELogFile("c:\\profile.log", "%s%08.2f : GEGraph::BestFirst", "", double(timer.GetElapsedNow(false))); };

    // The open list, sorted by cost; a waypoint's open flag stands for the membership test.
    std::list<GEWayPoint*> open;
    std::vector<GEWayPoint*> opened; // every waypoint flagged open, to clear the flags at the end
    auto clearOpen = [&opened]()
    {
        for (GEWayPoint* point : opened)
            point->m_bOpen = 0;
    };
    from->m_pParent = nullptr;
    from->m_fCost = 0.0f;
    open.push_back(from);
    from->m_bOpen = 1;
    opened.push_back(from);
    while (!open.empty())
    {
        GEWayPoint* current = open.front();
        open.pop_front();
        current->m_bOpen = 0;
        if (current == to)
        {
            path.AddStart(static_cast<GEEntity*>(to));
            // The chain cannot loop (weights are never negative and self-links are skipped); the bound only
            // guards the walk.
            int steps = m_nCount;
            for (GEWayPoint* p = to->m_pParent; p != nullptr && p != from && steps-- > 0; p = p->m_pParent)
                path.AddStart(static_cast<GEEntity*>(p));
            path.AddStart(static_cast<GEEntity*>(from));
            ClearClosedFlags();
            clearOpen();
            profile();
            return 0;
        }
        for (int i = 0; i < current->m_nLinkCount; ++i)
        {
            GEWayPoint* next = current->m_pLinks[i].m_pDestination;
            // Mend: a link back to the waypoint being expanded would make it its own parent, and the walk
            // up the parents that builds the path would never end.
            if (next == nullptr || next == current)
                continue;
            const float cost = Distance(*next, *current) + next->m_fWeight + current->m_fCost;
            const bool inOpen = next->m_bOpen != 0;
            if ((next->m_bClosed || inOpen) && !(next->m_fCost > cost))
                continue;
            next->m_pParent = current;
            next->m_fCost = cost;
            next->m_bClosed = 0;
            if (!inOpen)
            {
                auto at = open.begin();
                while (at != open.end() && !((*at)->m_fCost >= cost))
                    ++at;
                open.insert(at, next);
                next->m_bOpen = 1;
                opened.push_back(next);
            }
        }
        current->m_bClosed = 1;
    }
    ClearClosedFlags();
    clearOpen();
    profile();
    return GE_NO_PATH;
}

GEWayPoint* GEGraph::GetNearestWaypoint(const GEActor* actor) const
{
    if (actor == nullptr)
        return nullptr;
    GEWayPoint* best = nullptr;
    float bestDistance = 0.0f;
    for (int i = 0; i < m_nCount; ++i)
    {
        GEWayPoint* point = m_ppWayPoints[i];
        const float dx = point->m_Position[0] - actor->m_Position[0];
        const float dy = point->m_Position[1] - actor->m_Position[1];
        const float dz = point->m_Position[2] - actor->m_Position[2];
        const float d = dx * dx + dy * dy + dz * dz;
        if (best == nullptr || d < bestDistance)
        {
            best = point;
            bestDistance = d;
        }
    }
    return best;
}
