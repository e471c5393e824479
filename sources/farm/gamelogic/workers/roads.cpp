// Roads and the route search.
#include "farm/gamelogic/workers/roads.h"

#include <cstring>

#include "core/math/curve.h"
#include "core/system/log.h"
#include "engine/system/node.h"
#include "farm/gamelogic/workers/workergame.h"

namespace
{
// Road ends link only when strictly nearer than this, so ends exactly 3 m apart stay separate.
const float kLinkDistance = 3.0f;
const float kRoadSpacing = 3.0f;
// Size of the stack buffer in LoadCurves; at 16 bytes a point it takes 16 KB.
const int kCurveControlPoints = 1024;

// The curve a road node carries as user data: type, length, point count, then 16-byte points.
struct TCurveData
{
    int32_t type;
    float length;
    // The one header field LoadCurves uses; it is checked against the size of the user data before
    // any point is copied.
    int32_t count;
};
// The points are read from the byte right after the header, so padding or a new field here would
// shift every one of them.
static_assert(sizeof(TCurveData) == 12);

// The resampled curve; large, so one kept for the main thread.
SCurve<kRouteNodes> sResampled;

// Adds one road for each direct child of parent that carries curve data. It doesn't descend
// further, so each group node needs its own call, and a missing group (null parent) simply adds
// nothing.
void LoadCurves(TRoadNetwork& network, TNode* parent, int kind)
{
    if (!parent)
        return;
    for (int i = 0; i < parent->GetChildCount(); ++i)
    {
        TNode* child = parent->GetChild(i);
        const uint8_t* data = static_cast<const uint8_t*>(child ? child->GetUserData() : nullptr);
        if (!data)
            continue;
        TCurveData header;
        std::memcpy(&header, data, sizeof(header));
        // The count stored in the data is checked against the bytes the node really holds. With 60
        // bytes, (60 - 12) / 16 allows 3 points, so a header claiming 4 is taken for something
        // other than a curve.
        const int bytes = child->userData.count * int(sizeof(TUserData));
        if (header.count < 1 || header.count > (bytes - int(sizeof(header))) / 16)
            continue;  // not a curve
        int count = header.count;
        if (count > kCurveControlPoints)
        {
            LogWarning("TAISystem::LoadRoads", "curve '%s' has %d points, the first %d are used", child->GetPath(),
                       count, kCurveControlPoints);
            count = kCurveControlPoints;
        }
        TVector points[kCurveControlPoints];
        std::memcpy(points, data + sizeof(header), sizeof(TVector) * size_t(count));
        network.AddRoad(kind, count, points);
    }
}
}  // namespace

// Multiplies distance in the search, so the ratios decide how long a detour pays off: 100 m of
// track costs 400, as much as 400 m of road.
float RoadCostFactor(int kind)
{
    switch (kind)
    {
    case kRoadKindRoad: return 1.0f;
    case kRoadKindSlow: return 2.0f;
    case kRoadKindOffRoad: return 4.0f;
    default: return 2.0f;
    }
}

// ---- roads

void TRoadNetwork::Load()
{
    roads.count = 0;
    TNode* ai = gNodeManager ? gNodeManager->FindNode(TName("AI")) : nullptr;
    LoadFrom(ai);
}

void TRoadNetwork::LoadFrom(TNode* ai)
{
    roads.count = 0;
    TNode* root = ai ? ai->FindChild(TName("Roads")) : nullptr;
    if (!root)
        return;
    // The groups SlowRoad and OffRoad are children of this node too, so this call also visits
    // them; without user data of their own they are skipped here and loaded by the next two calls.
    LoadCurves(*this, root, kRoadKindRoad);
    LoadCurves(*this, root->FindChild(TName("SlowRoad")), kRoadKindSlow);
    LoadCurves(*this, root->FindChild(TName("OffRoad")), kRoadKindOffRoad);
    // Must follow the last AddRoad, because links are stored as road indices and compare the ends
    // of roads already loaded.
    LinkEnds();
}

// Runs the polyline through the shared sResampled curve, then copies the evenly spaced points into
// a new entry of roads. The caller's points are left unchanged.
int TRoadNetwork::AddRoad(int kind, int count, const TVector* points)
{
    if (roads.count >= kRoads)
    {
        LogError("TAISystem::LoadRoads", "more than %d roads, the road is dropped", int(kRoads));
        return 1;
    }
    sResampled.SetPointCount(0);
    sResampled.SetType(cCurvePolyline);
    for (int i = 0; i < count; ++i)
        sResampled.SetPoint(i, points[i], false);
    // The length has to be current before Resample spreads points along it.
    sResampled.UpdateLength();
    sResampled.Resample(kRoadSpacing);
    TAIRoad& road = roads.Add();
    road.kind = kind;
    road.startLinks.count = road.startEndLinks.count = road.endStartLinks.count = road.endLinks.count = 0;
    int n = sResampled.GetPointCount();
    // At 3 m spacing, 512 points cover about 1533 m. A longer road keeps its beginning, and its
    // last kept point then serves as its end in LinkEnds.
    if (n > kRoadPoints)
    {
        LogError("TAISystem::LoadRoads", "a road of %d points: the points past %d are dropped", n, int(kRoadPoints));
        n = kRoadPoints;
    }
    road.points.count = n;
    for (int i = 0; i < n; ++i)
    {
        TVector p = sResampled.GetControlPoint(i);
        float height;
        // Points sit half a metre above the ground. Where no ground height is found, the curve's
        // own height stays.
        if (__WorkerGroundHeight(p, &height))
            p.y = height + 0.5f;
        road.points[i] = p;
    }
    return 0;
}

// Rebuilds all links from scratch, so it can be run again after more roads are added.
void TRoadNetwork::LinkEnds()
{
    for (TAIRoad& r : roads)
        r.startLinks.count = r.startEndLinks.count = r.endStartLinks.count = r.endLinks.count = 0;
    const auto link = [](SArray<int32_t, kRoadLinks, 0>& list, int j) {
        if (list.count >= kRoadLinks)
        {
            LogError("TAISystem::LoadRoads", "more than %d links at a road end, road %d is not linked",
                     int(kRoadLinks), j);
            return;
        }
        list.Add(j);
    };
    for (int i = 0; i < roads.count; ++i)
    {
        TAIRoad& a = roads[i];
        if (a.points.count == 0)
            continue;
        const TVector& firstA = a.points[0];
        const TVector& lastA = a.points[a.points.count - 1];
        // Starting at i + 1 records each pair once, on the earlier road. That is enough, since
        // BuildGraph joins the nodes in both directions.
        for (int j = i + 1; j < roads.count; ++j)
        {
            const TAIRoad& b = roads[j];
            if (b.points.count == 0)
                continue;
            const TVector& firstB = b.points[0];
            const TVector& lastB = b.points[b.points.count - 1];
            // A pair gets at most one link, from the first test that matches, in the order
            // start-start, start-end, end-start, end-end.
            if (firstA.Distance(firstB) < kLinkDistance)
                link(a.startLinks, j);
            else if (firstA.Distance(lastB) < kLinkDistance)
                link(a.startEndLinks, j);
            else if (lastA.Distance(firstB) < kLinkDistance)
                link(a.endStartLinks, j);
            else if (lastA.Distance(lastB) < kLinkDistance)
                link(a.endLinks, j);
        }
    }
}

// Appends to whatever the graph already holds, so the caller clears it first. All roads get their
// nodes in a first pass because links point to later roads, whose node numbers are not known until
// then.
void TRoadNetwork::BuildGraph(TRouteGraph& graph) const
{
    int first[kRoads], last[kRoads];
    for (int r = 0; r < roads.count; ++r)
    {
        // Stays -1 for a road without points or one that found the graph full; join then skips its
        // links.
        first[r] = last[r] = -1;
        if (roads[r].points.count > 0)
            graph.AddPolyline(roads[r].kind, roads[r].points.count, roads[r].points.items, &first[r], &last[r]);
    }
    const auto join = [&graph](int a, int b) {
        if (a >= 0 && b >= 0)
            graph.LinkNodes(a, b);
    };
    for (int r = 0; r < roads.count; ++r)
    {
        const TAIRoad& road = roads[r];
        for (int j : road.startLinks)
            join(first[r], first[j]);
        for (int j : road.startEndLinks)
            join(first[r], last[j]);
        for (int j : road.endStartLinks)
            join(last[r], first[j]);
        for (int j : road.endLinks)
            join(last[r], last[j]);
    }
}

// ---- the search graph

int TRouteGraph::AddNode(const TVector& position, float factor)
{
    if (nodeCount >= kRouteNodes)
    {
        LogError("TRouteGraph::AddNode", "more than %d nodes, the point is dropped", int(kRouteNodes));
        return -1;
    }
    const int n = nodeCount++;
    TRouteNode& node = nodes[n];
    node.index = uint16_t(n);
    node.state = 0;
    node.kind = 0;
    node.position = position;
    node.factor = factor;
    node.g = node.f = 0.0f;
    // Resetting the count is enough; old entries in links are never read beyond it.
    node.linkCount = 0;
    return n;
}

void TRouteGraph::LinkNodes(int a, int b)
{
    // Each direction is stored on its own node, so if only one of the two is full, the other still
    // keeps its half of the link.
    const auto add = [this](int from, int to) {
        TRouteNode& node = nodes[from];
        if (node.linkCount >= kRouteNodeLinks)
        {
            LogError("TRouteGraph::LinkNodes", "node %d has %d links, the link to %d is dropped", from,
                     int(kRouteNodeLinks), to);
            return;
        }
        node.links[node.linkCount++] = to;
    };
    add(a, b);
    add(b, a);
}

// On a full graph the nodes added so far stay linked, and first and last name the ends of that
// part.
int TRouteGraph::AddPolyline(int kind, int count, const TVector* points, int* first, int* last)
{
    const float factor = RoadCostFactor(kind);
    int previous = -1;
    *first = *last = -1;
    for (int i = 0; i < count; ++i)
    {
        const int n = AddNode(points[i], factor);
        if (n < 0)
            return -1;
        nodes[n].kind = uint8_t(kind);
        if (previous >= 0)
            LinkNodes(previous, n);
        else
            *first = n;
        previous = n;
        *last = n;
    }
    return 0;
}

int TRouteGraph::AddPoint(const TVector& position, int k, float factor, int excludedKind, int kind)
{
    // State doubles as the "already picked" mark. For k above 1 the marks are cleared, so a goal
    // added after the start may link straight to it. With k of 1, marks from earlier calls remain
    // and those nodes are passed over.
    if (k > 1)
        for (int i = 0; i < nodeCount; ++i)
            nodes[i].state = 0;
    const int added = AddNode(position, factor);
    if (added < 0)
        return -1;
    nodes[added].kind = uint8_t(kind);
    // Marked at once, or the new node would be its own nearest neighbour at distance 0.
    nodes[added].state = 1;
    for (int round = 0; round < k; ++round)
    {
        int best = -1;
        float bestDistance = 0.0f;
        for (int i = 0; i < nodeCount; ++i)
        {
            const TRouteNode& n = nodes[i];
            if (n.state != 0 || (excludedKind != 0 && n.kind == excludedKind))
                continue;
            const float d = n.position.Distance(position);
            if (best < 0 || d < bestDistance)
            {
                best = i;
                bestDistance = d;
            }
        }
        // Fewer than k candidates: the node keeps the links it has, possibly none.
        if (best < 0)
            break;
        nodes[best].state = 1;
        LinkNodes(added, best);
    }
    return added;
}

// Keeps an unsorted open list and scans it for the lowest f at each step. A start equal to the
// goal returns 1 with an empty route.
int TRouteGraph::FindRoute(int start, int goal)
{
    openCount = 0;
    routeCount = 0;
    if (start < 0 || goal < 0 || start >= nodeCount || goal >= nodeCount)
        return 0;
    for (int i = 0; i < nodeCount; ++i)
        parent[i] = -1;
    nodes[start].state = 1;
    nodes[start].g = nodes[start].f = 0.0f;
    open[openCount++] = start;
    // Clears the marks AddPoint left. A node still at state 1 with g 0 would look open at a better
    // cost and never be entered.
    for (int i = 0; i < nodeCount; ++i)
        nodes[i].state = 0;
    const TRouteNode& target = nodes[goal];
    while (openCount > 0)
    {
        int best = 0;
        for (int i = 1; i < openCount; ++i)
            if (nodes[open[i]].f < nodes[open[best]].f)
                best = i;
        const int current = open[best];
        open[best] = open[--openCount];
        if (current == goal)
        {
            // The start has no parent, which ends the walk and keeps it out of the route: for
            // start A, then B, then goal C, route holds C, B.
            for (int n = goal; parent[n] != -1 && routeCount < kRouteNodes; n = parent[n])
                route[routeCount++] = n;
            return 1;
        }
        TRouteNode& node = nodes[current];
        node.state = 2;
        for (int l = 0; l < node.linkCount; ++l)
        {
            const int next = node.links[l];
            TRouteNode& n = nodes[next];
            if (n.state == 2)
                continue;
            // Each step costs its length times the mean factor of both nodes: 3 m from road to
            // track is 3 * (1 + 4) / 2 = 7.5, against 3 along a road.
            const float g = node.g + node.position.Distance(n.position) * (node.factor + n.factor) * 0.5f;
            if (n.state != 0 && !(n.state == 1 && n.g > g))
                continue;
            parent[next] = current;
            // The old entry goes before the node is added again, so no node is listed twice and
            // open can't outgrow its array.
            if (n.state == 1)
                for (int i = 0; i < openCount; ++i)
                    if (open[i] == next)
                    {
                        open[i] = open[--openCount];
                        break;
                    }
            const TVector d = n.position - target.position;
            n.state = 1;
            n.g = g;
            n.f = g + d.Dot(d) * (target.factor + n.factor) * 0.5f;
            open[openCount++] = next;
        }
    }
    return 0;
}
