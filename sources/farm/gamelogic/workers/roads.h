#pragma once
// The level's roads and the route search over them. Roads are curves below the level node "AI" /
// "Roads" (slow roads below "SlowRoad", off-road tracks below "OffRoad"), resampled into points 3 m
// apart on the terrain; road ends within 3 m of each other are linked. A search builds a graph of
// every road point, adds the start and the goal joined to their nearest nodes, and runs a best-first
// search whose costs prefer roads over slow roads over tracks.

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/templates/sarray.h"

class TNode;

enum : int32_t
{
    kRoadPoints = 512,
    kRoadLinks = 6,
    kRoads = 256,
    kRouteNodes = 8192,
    kRouteNodeLinks = 7,
    kRoadKindRoad = 1,
    kRoadKindSlow = 2,
    kRoadKindOffRoad = 3,
};

// The cost factor of a road kind: 1 road, 2 slow road, 4 off-road track, 2 any other.
float RoadCostFactor(int kind);

struct TAIRoad
{
    int32_t kind;
    SArray<TVector, kRoadPoints, 0> points;
    SArray<int32_t, kRoadLinks, 0> startLinks;     // later roads whose first point is near our first
    SArray<int32_t, kRoadLinks, 0> startEndLinks;  // later roads whose last point is near our first
    SArray<int32_t, kRoadLinks, 0> endStartLinks;  // later roads whose first point is near our last
    SArray<int32_t, kRoadLinks, 0> endLinks;       // later roads whose last point is near our last
};

struct TRouteNode
{
    uint16_t index;
    uint8_t state;  // 0 unseen, 1 open, 2 closed
    uint8_t kind;   // road kind, 0 for added points
    TVector position;
    float factor;
    float g;
    float f;
    int32_t linkCount;
    int32_t links[kRouteNodeLinks];
};

// A search graph. It is large (about 700 KB): callers keep one and rebuild it for every search.
struct TRouteGraph
{
    int32_t nodeCount = 0;
    TRouteNode nodes[kRouteNodes];
    int32_t openCount = 0;
    int32_t open[kRouteNodes];
    int32_t parent[kRouteNodes];
    int32_t routeCount = 0;
    int32_t route[kRouteNodes];  // from the goal back to the node after the start

    void Clear() { nodeCount = openCount = routeCount = 0; }
    // One node per point with the kind's factor, linked along the polyline. -1 when the graph is full
    // (points past its capacity are dropped and logged).
    int AddPolyline(int kind, int count, const TVector* points, int* first, int* last);
    // A node without links; -1 when the graph is full (logged).
    int AddNode(const TVector& position, float factor);
    // A node of the kind linked to its k nearest unseen nodes (not of the excluded kind when that is
    // not 0).
    int AddPoint(const TVector& position, int k, float factor, int excludedKind, int kind);
    // Links a and b both ways; a link past a node's seven is dropped (logged).
    void LinkNodes(int a, int b);
    // 1 with the route filled, 0 when the goal cannot be reached.
    int FindRoute(int start, int goal);
};

// The roads of the hired-worker system.
struct TRoadNetwork
{
    SArray<TAIRoad, kRoads, 0> roads;

    // Loads the roads below "AI"/"Roads" of the node tree under root (null: every node of the node
    // manager) and links their ends.
    void Load();
    void LoadFrom(TNode* ai);
    // Appends a road from a polyline (kind 1..3), its points resampled 3 m apart on the terrain; 0, or
    // 1 when 256 roads exist (logged).
    int AddRoad(int kind, int count, const TVector* points);
    void LinkEnds();
    void BuildGraph(TRouteGraph& graph) const;
};
