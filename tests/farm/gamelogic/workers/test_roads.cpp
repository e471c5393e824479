// Roads and the route search: end links, cost factors and routes.
#include <memory>

#include "farm/gamelogic/workers/roads.h"
#include "farm/gamelogic/workers/workers_fixture.h"

namespace
{
// Gives each caller a fresh network without roads, so the first road a test adds is `roads[0]` and
// later ones follow in the order of the calls.
std::unique_ptr<TRoadNetwork> Network()
{
    return std::make_unique<TRoadNetwork>();
}

// A failed ASSERT in here returns only from this helper; the calling test runs on.
void Road(TRoadNetwork& network, int kind, std::initializer_list<TVector> points)
{
    std::vector<TVector> p(points);
    ASSERT_EQ(network.AddRoad(kind, int(p.size()), p.data()), 0);
}

// Reads the end from the stored points, since resampling decides where the last one lies. The road
// must have at least one point.
const TVector& Last(const TAIRoad& road)
{
    return road.points[road.points.count - 1];
}
}  // namespace

TEST(Roads, ResampledOnTheTerrain)
{
    TRecordingServices services;
    // The ground rises half a metre per metre of x, so a height taken from the terrain can't be
    // mistaken for the curve's constant 9.
    services.Ground([](float x, float) { return x * 0.5f; });
    auto network = Network();
    Road(*network, kRoadKindRoad, {TVector(0, 9, 0, 1), TVector(30, 9, 0, 1)});
    const TAIRoad& road = network->roads[0];
    ASSERT_GE(road.points.count, 10);
    EXPECT_NEAR(road.points[1].x - road.points[0].x, 3.0f, 1e-3f);
    // The road lies 0.5 m above the ground: at x = 6 the ground is at 3 and the point at 3.5.
    EXPECT_NEAR(road.points[2].y, road.points[2].x * 0.5f + 0.5f, 0.01f);
    // Without a ground height the second road keeps the curve's own y, and the 0.5 m lift isn't
    // added either.
    services.Ground(nullptr);
    Road(*network, kRoadKindRoad, {TVector(0, 9, 0, 1), TVector(30, 9, 0, 1)});
    EXPECT_FLOAT_EQ(network->roads[1].points[3].y, 9.0f);  // the curve's height
}

// Only ends within 3 m link, and only the earlier road records the link.
TEST(Roads, EndLinks)
{
    TRecordingServices services;
    struct Case
    {
        // The limit itself is excluded: a gap of 2.9 links, one of exactly 3.0 does not.
        float gap;
        bool linked;
    } cases[] = {{2.9f, true}, {3.0f, false}};
    for (const Case& c : cases)
    {
        auto network = Network();
        Road(*network, kRoadKindRoad, {TVector(0, 0, 0, 1), TVector(30, 0, 0, 1)});
        // The gap is measured from the stored end rather than from x = 30, so resampling can't
        // shift a case across the limit.
        const float end = Last(network->roads[0]).x;
        Road(*network, kRoadKindRoad, {TVector(end + c.gap, 0, 0, 1), TVector(end + 30, 0, 0, 1)});
        // A road starting beside the middle of the first one.
        Road(*network, kRoadKindRoad, {TVector(15, 0, 1, 1), TVector(15, 0, 30, 1)});
        // Linking compares the roads with each other, so it runs once all three are added, and
        // before BuildGraph, whose routes depend on these links.
        network->LinkEnds();
        const TAIRoad& a = network->roads[0];
        EXPECT_EQ(a.endStartLinks.count, c.linked ? 1 : 0) << c.gap;
        EXPECT_EQ(a.startLinks.count + a.startEndLinks.count + a.endLinks.count, 0);
        EXPECT_EQ(network->roads[1].endStartLinks.count + network->roads[1].startLinks.count, 0);
        EXPECT_EQ(network->roads[2].startLinks.count + network->roads[2].endLinks.count, 0);

        auto graph = std::make_unique<TRouteGraph>();
        network->BuildGraph(*graph);
        const int start = 0;
        // Graph nodes are numbered road by road in point order, so this is the last point of the
        // second road: with 11 and 10 points, 11 + 10 - 1 = 20.
        const int goal = network->roads[0].points.count + network->roads[1].points.count - 1;
        EXPECT_EQ(graph->FindRoute(start, goal), c.linked ? 1 : 0) << c.gap;
    }
}

TEST(Roads, CostFactors)
{
    EXPECT_FLOAT_EQ(RoadCostFactor(kRoadKindRoad), 1.0f);
    EXPECT_FLOAT_EQ(RoadCostFactor(kRoadKindSlow), 2.0f);
    EXPECT_FLOAT_EQ(RoadCostFactor(kRoadKindOffRoad), 4.0f);
    // A kind outside the known ones costs as much as a slow road.
    EXPECT_FLOAT_EQ(RoadCostFactor(7), 2.0f);

    // An added point of factor 2 beside a road node costs the mean factor per metre.
    auto graph = std::make_unique<TRouteGraph>();
    const TVector p[1] = {TVector(0, 0, 0, 1)};
    int first, last;
    graph->AddPolyline(kRoadKindRoad, 1, p, &first, &last);
    const int added = graph->AddPoint(TVector(10, 0, 0, 1), 1, 2.0f, 0, 0);
    // AddPoint has linked the new node to the road node by itself; the test makes no LinkNodes
    // call.
    ASSERT_EQ(graph->nodes[added].linkCount, 1);
    ASSERT_EQ(graph->FindRoute(first, added), 1);
    // 10 m at the mean of the factors 1 and 2 is 10 * 1.5 = 15.
    EXPECT_FLOAT_EQ(graph->nodes[added].g, 15.0f);
}

// A route along a road: from the goal back to the node after the start, each step a link.
TEST(Roads, RouteAlongARoad)
{
    TRecordingServices services;
    auto network = Network();
    Road(*network, kRoadKindRoad, {TVector(0, 0, 0, 1), TVector(30, 0, 0, 1), TVector(30, 0, 30, 1)});
    auto graph = std::make_unique<TRouteGraph>();
    network->BuildGraph(*graph);
    // Taken before the start and goal are added, so it counts road nodes only.
    const int roadNodes = graph->nodeCount;
    const int start = graph->AddPoint(TVector(-5, 0, 0, 1), 2, 4.0f, 0, 0);
    const int goal = graph->AddPoint(TVector(35, 0, 35, 1), 2, 4.0f, 0, 0);
    ASSERT_EQ(graph->FindRoute(start, goal), 1);
    // A shortcut from start to goal would leave very few entries; at least half the road's nodes
    // shows that the route follows the road.
    ASSERT_GE(graph->routeCount, roadNodes / 2);
    EXPECT_EQ(graph->route[0], goal);
    for (int i = 0; i < graph->routeCount; ++i)
    {
        // The route is stored goal first, so the node before `route[i]` in travel is `route[i +
        // 1]`. The last entry is reached from the start, which the route leaves out.
        const int from = i + 1 < graph->routeCount ? graph->route[i + 1] : start;
        const TRouteNode& n = graph->nodes[from];
        bool linked = false;
        for (int l = 0; l < n.linkCount; ++l)
            linked |= n.links[l] == graph->route[i];
        EXPECT_TRUE(linked) << i;
        EXPECT_NE(graph->route[i], start);
    }
}

// With no road nodes in the graph the search still succeeds, and the single entry is the goal
// itself.
TEST(Roads, NoRoadRouteIsTheGoal)
{
    auto graph = std::make_unique<TRouteGraph>();
    const int start = graph->AddPoint(TVector(0, 0, 0, 1), 2, 4.0f, 0, 0);
    const int goal = graph->AddPoint(TVector(50, 0, 0, 1), 2, 4.0f, 0, 0);
    ASSERT_EQ(graph->FindRoute(start, goal), 1);
    ASSERT_EQ(graph->routeCount, 1);
    EXPECT_EQ(graph->route[0], goal);
}

// Capacities: links past seven and nodes past 8192 are dropped.
TEST(Roads, GraphCapacities)
{
    auto graph = std::make_unique<TRouteGraph>();
    for (int i = 0; i < 9; ++i)
        graph->AddNode(TVector(float(i), 0, 0, 1), 1.0f);
    for (int i = 1; i < 9; ++i)
        graph->LinkNodes(0, i);
    // Node 0 is offered eight links and keeps the first seven.
    EXPECT_EQ(graph->nodes[0].linkCount, 7);
    // Node 8 still records its link to node 0 although node 0 had no room for the return link, so
    // a full node leaves a one-way link.
    EXPECT_EQ(graph->nodes[8].linkCount, 1);
    graph->Clear();
    std::vector<TVector> many(kRouteNodes + 5, TVector(0, 0, 0, 1));
    int first, last;
    // An overflowing polyline reports -1, but the nodes that fitted stay in the graph.
    EXPECT_EQ(graph->AddPolyline(kRoadKindRoad, int(many.size()), many.data(), &first, &last), -1);
    EXPECT_EQ(graph->nodeCount, kRouteNodes);
    EXPECT_EQ(graph->AddNode(TVector(0, 0, 0, 1), 1.0f), -1);
}

// Roads load from the curves below "AI"/"Roads": those directly below with kind 1, below
// "SlowRoad" with kind 2 and below "OffRoad" with kind 3; nodes without a curve are skipped.
TEST(Roads, LoadedFromLevelNodes)
{
    TRecordingServices services;
    TTestNodes level;
    TNode* ai = level.Node("AI");
    TNode* roads = level.Node("Roads", ai);
    level.Curve("Lane", roads, {TVector(0, 0, 0, 1), TVector(30, 0, 0, 1)});
    TNode* slow = level.Node("SlowRoad", roads);
    level.Curve("Track", slow, {TVector(30, 0, 0, 1), TVector(30, 0, 60, 1)});
    TNode* off = level.Node("OffRoad", roads);
    level.Curve("Meadow", off, {TVector(0, 0, 0, 1), TVector(0, 0, -30, 1)});
    auto network = Network();
    // LoadFrom takes the parent of "Roads" and links the road ends itself, as the link counts
    // below show without a LinkEnds call.
    network->LoadFrom(ai);
    ASSERT_EQ(network->roads.count, 3);
    EXPECT_EQ(network->roads[0].kind, kRoadKindRoad);
    EXPECT_EQ(network->roads[1].kind, kRoadKindSlow);
    EXPECT_EQ(network->roads[2].kind, kRoadKindOffRoad);
    EXPECT_EQ(network->roads[0].endStartLinks.count, 1);  // lane end to track start
    EXPECT_EQ(network->roads[0].startLinks.count, 1);     // lane start to meadow start
    auto none = Network();
    // A node with no "Roads" below it leaves the network empty.
    none->LoadFrom(level.Node("Elsewhere"));
    EXPECT_EQ(none->roads.count, 0);
}
