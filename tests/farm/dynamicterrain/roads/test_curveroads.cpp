// The level's roads from its curves "curve1" to "curve9".
#include <cmath>

#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/roads/road_fixture.h"

namespace
{
struct TRay
{
    TVector origin, direction;
    float length;
};
std::vector<TRay> sRays;
float sHitHeight = 0.0f;

int FakeRayCast(const TVector& origin, const TVector& direction, float length, TVector* hit)
{
    sRays.push_back({origin, direction, length});
    *hit = TVector(origin.x, sHitHeight, origin.z, 1);
    return 1;
}
}  // namespace

class CurveRoadsTest : public RoadTest
{
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        savedRay = gRoadRayCast;
        gRoadRayCast = FakeRayCast;
        sRays.clear();
        sHitHeight = 0.0f;
    }
    void TearDown() override
    {
        gRoadRayCast = savedRay;
        gNodeManager->_ForgetDeferred();
        gNodeManager->nodes.DeleteAndFree();
        gNodeManager->firstNode = nullptr;
        RoadTest::TearDown();
    }
    TNode* Node(const char* name)
    {
        TNode* n = gNodeManager->CreateNode(TName(name));
        n->flags &= ~kNodeDeferredUpdate;
        return n;
    }
    // A node carrying a straight curve along z at x and height y, from z0 to z1.
    TNode* Curve(const char* name, float x, float y, float z0, float z1)
    {
        TNode* node = Node(name);
        const int count = 2;
        node->hasUserData = 1;
        node->userData._Resize((int(sizeof(TCurve)) + count * 16 + 15) / 16);
        node->userData.count = node->userData.GetCapacity();
        auto* header = reinterpret_cast<int32_t*>(node->userData.GetData());
        header[0] = cCurvePolyline;
        header[2] = count;
        auto* points = reinterpret_cast<TVector*>(header + 3);
        points[0] = TVector(x, y, z0, 1);
        points[1] = TVector(x, y, z1, 1);
        return node;
    }

    int (*savedRay)(const TVector&, const TVector&, float, TVector*) = nullptr;
};

TEST_F(CurveRoadsTest, TheCommandSkipsAMissingCurveAndGoesOn)
{
    Curve("curve1", 16, 0, 10, 20);
    Curve("curve2", 24, 0, 10, 20);
    Curve("curve3", 32, 0, 10, 20);
    Curve("curve5", 48, 0, 10, 20);
    gCommandManager->ExecuteLine("dynamic.terrain.create.roads");
    EXPECT_EQ(queue.GetStepCount(), 8) << "two steps a curve";
    for (float x : {16.0f, 24.0f, 32.0f, 48.0f})
        EXPECT_EQ(At(x, 15).GetSurfaceKind(), 2) << x;
    EXPECT_NE(At(40, 15).GetSurfaceKind(), 2);
}

TEST_F(CurveRoadsTest, ResultsOfTheCurveLookUp)
{
    Node("curve7");
    Curve("curve8", 32, 0, 10, 10.3f);
    EXPECT_EQ(terrain->CreateRoadFromCurve("curve6"), kRoadCurveNoNode);
    EXPECT_EQ(terrain->CreateRoadFromCurve("curve7"), kRoadCurveNotCurve);
    EXPECT_EQ(queue.GetStepCount(), 0);
    // 0.3 m: one point, nothing stamped, but both steps are recorded.
    const TFieldSample before = At(32, 10);
    EXPECT_EQ(terrain->CreateRoadFromCurve("curve8"), kRoadCurveDone);
    ASSERT_EQ(queue.GetStepCount(), 2);
    EXPECT_EQ(static_cast<TEditorTerrainUndo*>(queue.GetStep(0).record)->GetRecordCount(), 0);
    EXPECT_EQ(static_cast<TEditorTerrainUndo*>(queue.GetStep(1).record)->GetRecordCount(), 0);
    EXPECT_EQ(memcmp(before.bytes, At(32, 10).bytes, 16), 0);
    EXPECT_TRUE(sRays.empty());
}

TEST_F(CurveRoadsTest, ACurveFarAboveTheGroundComesDownToIt)
{
    // 12 m above: pulled down to 0.1 m above the ground; 8 m above: laid there.
    Curve("curve1", 20, 12.0f, 10, 30);
    Curve("curve2", 44, 8.0f, 10, 30);
    terrain->CreateRoadFromCurve("curve1");
    gLevelRoadStroke = {};
    terrain->CreateRoadFromCurve("curve2");
    EXPECT_NEAR(At(20, 20).GetHeight(), 0.2f, 0.1f);
    EXPECT_NEAR(At(44, 20).GetHeight(), 8.1f, 0.1f);
}

TEST_F(CurveRoadsTest, TheSecondPassCastsStraightDownAgainstTheCollisionWorld)
{
    Curve("curve1", 32, 0.0f, 10, 20);
    sHitHeight = 30.0f;  // a bridge deck far above the curve: the shoulders follow it
    terrain->CreateRoadFromCurve("curve1");
    ASSERT_EQ(sRays.size(), size_t(49));  // 5 a metre, the first point not stamped
    for (const auto& ray : sRays)
    {
        EXPECT_FLOAT_EQ(ray.direction.y, -1.0f);
        EXPECT_FLOAT_EQ(ray.length, 2000.0f);
        EXPECT_FLOAT_EQ(ray.origin.y, 1000.0f);
    }
    EXPECT_FLOAT_EQ(gLevelRoadStroke.last.y, 30.1f);
}

namespace
{
// The bytes of every page of every level, each page loaded.
std::vector<uint8_t> EveryLevelsBytes(TDynamicTerrain* terrain)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < terrain->GetPageCount(); ++i)
    {
        TPage* page = terrain->GetPageEntry(i);
        page->Load(terrain);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(page->data->samples);
        out.insert(out.end(), bytes, bytes + terrain->GetPageBytes());
    }
    return out;
}
}  // namespace

// The roads of the curves are undone with the editor's commands, one step after the other, down to the
// last byte of every level, and redone to the same roads; overlapping stamps of two roads come back too.
TEST_F(CurveRoadsTest, UndoRestoresEveryLevelAndRedoGivesTheRoadsBack)
{
    Curve("curve1", 24, 0, 8, 40);
    // A second road along x, across the first.
    TNode* across = Curve("curve2", 0, 0, 0, 0);
    auto* points = reinterpret_cast<TVector*>(reinterpret_cast<int32_t*>(across->userData.GetData()) + 3);
    points[0] = TVector(8, 0, 24, 1);
    points[1] = TVector(40, 0, 24, 1);
    const std::vector<uint8_t> before = EveryLevelsBytes(terrain);
    gCommandManager->ExecuteLine("dynamic.terrain.create.roads");
    const int steps = queue.GetStepCount();
    ASSERT_EQ(steps, 4);
    const std::vector<uint8_t> roads = EveryLevelsBytes(terrain);
    ASSERT_NE(roads, before);
    EXPECT_EQ(At(24, 24).GetSurfaceKind(), 2);
    for (int i = 0; i < steps; ++i)
        gCommandManager->ExecuteLine("editor.undo");
    const std::vector<uint8_t> undone = EveryLevelsBytes(terrain);
    ASSERT_EQ(undone.size(), before.size());
    size_t differing = 0;
    for (size_t i = 0; i < before.size(); ++i)
        differing += before[i] != undone[i];
    EXPECT_EQ(differing, 0u) << "bytes the undo left changed";
    for (int i = 0; i < steps; ++i)
        gCommandManager->ExecuteLine("editor.redo");
    EXPECT_EQ(EveryLevelsBytes(terrain), roads);
}
