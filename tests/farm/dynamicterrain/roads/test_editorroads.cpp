// The terrain editor's roads: records, preview, drawing, selection through the tool and creation.
#include <cmath>
#include <cstring>

#include "core/system/log.h"
#include "engine/console/recording_canvas.h"
#include "engine/system/log_capture.h"
#include "farm/dynamicterrain/roads/road_fixture.h"

namespace
{
// Maps world x and z one to one to screen x and y and drops the height, so canvas coordinates can
// be compared directly with metres in the drawing test.
bool Project(const TVector& world, float* x, float* y)
{
    *x = world.x;
    *y = world.z;
    return true;
}
}  // namespace

// Works on the global road list, the global projection hook and the block of the editor's link.
// Tests play the external tool through Tool() and read back what the editor sent it through
// Sent().
class EditorRoadsTest : public RoadTest
{
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        gRoadProject = Project;
        gEditorRoads.Clear();
    }
    void TearDown() override
    {
        gEditorRoads.Clear();
        gRoadProject = savedProject;
        // The link's block outlives a single test's roads, so it goes back to default settings
        // with index -1, which selects no road.
        Tool(TRoadSettings{}, -1, 0);
        RoadTest::TearDown();
    }
    // The editor's link to the external tool.
    static TEditorCommunicationThread& Link() { return gDynamicTerrainEditorManager->GetLink(); }
    // What the tool answers: its selected road, the road settings of its block and whether it changed
    // them.
    static void Tool(const TRoadSettings& settings, int selected, int changed)
    {
        TEditorAnswer answer;
        // Starting from the link's present block keeps every field that is not set below.
        answer.block = Link().GetBlock();
        // The brush values stay the editor's.
        const TEditorBrushValues& brush = gDynamicTerrainEditorManager->GetBrush();
        answer.block.inner = brush.inner;
        answer.block.outer = brush.outer;
        answer.block.power = brush.power;
        answer.block.spacing = brush.spacing;
        answer.block.maxDisplacement = brush.maxDisplacement;
        answer.block.selectedRoad = selected;
        answer.block.roadChanged = changed;
        // The block carries the road settings as raw bytes, so they are copied in whole rather
        // than field by field.
        memcpy(answer.block.road, &settings, sizeof(TRoadSettings));
        answer.valid = true;
        Link().Receive(answer);
    }
    // The road settings the link's block holds (what the editor sent the tool last).
    static TRoadSettings Sent()
    {
        TRoadSettings s;
        const TEditorStateBlock block = Link().GetBlock();
        memcpy(static_cast<void*>(&s), block.road, sizeof(s));
        return s;
    }
    // A straight road along z at x, from z0 to z1, control points every 10 m.
    TRoadCurve* AddStraight(const char* name, float x, float z0, float z1)
    {
        std::vector<TVector> points;
        // The small tolerance keeps the end point despite rounding: 10 to 50 gives five points, at
        // 10, 20, 30, 40 and 50.
        for (float z = z0; z <= z1 + 1e-3f; z += 10.0f)
            points.push_back(TVector(x, 0, z, 1));
        gEditorRoads.AddRoad(TName(name), points.data(), int(points.size()));
        // Relies on AddRoad appending, so the newest road is the last in the list.
        return gEditorRoads.roads[gEditorRoads.roads.GetCount() - 1];
    }

    // Initialised when the fixture is constructed, before SetUp installs the test projection, so
    // it holds the previous hook for TearDown to restore.
    bool (*savedProject)(const TVector&, float*, float*) = gRoadProject;
};

TEST_F(EditorRoadsTest, SettingsRecordHasItsDefaults)
{
    const TRoadSettings s;
    EXPECT_EQ(s.type, 0);
    EXPECT_FLOAT_EQ(s.heightMax, 0.1f);
    EXPECT_FLOAT_EQ(s.widthMax, 3.5f);
    EXPECT_FLOAT_EQ(s.widthMin, 3.0f);
    EXPECT_FLOAT_EQ(s.edgeOffset, 0.5f);
    EXPECT_FLOAT_EQ(s.shoulder, 0.7f);
    EXPECT_FLOAT_EQ(s.smooth, 4.6f);
    // With flags of 0 or 1, a sum of 4 means that all four passes are on by default.
    EXPECT_EQ(s.heightPass + s.surfacePass + s.smoothPass + s.centreSmoothPass, 4);
    EXPECT_EQ(s.clearVegetation, 0);
}

TEST_F(EditorRoadsTest, PointsWithinFiveMetresOfTheLastKeptAreDropped)
{
    // Distance counts from the last kept point, not from the previous one. The steps are 3 m, so
    // 13 is dropped, 16 lies 6 m from 10 and is kept, and 19 is only 3 m from 16 and is dropped.
    const TVector points[] = {{10, 0, 10, 1}, {10, 0, 13, 1}, {10, 0, 16, 1}, {10, 0, 19, 1}};
    TVector kept[4];
    ASSERT_EQ(__FilterRoadPoints(points, 2, kept), 1);
    ASSERT_EQ(__FilterRoadPoints(points, 4, kept), 2);
    EXPECT_FLOAT_EQ(kept[1].z, 16.0f);
}

TEST_F(EditorRoadsTest, PreviewEdgesLieHalfTheWidthFromTheRaisedCentre)
{
    TRoadCurve* road = AddStraight("curve1", 32, 10, 50);
    // Equal minimum and maximum leave one possible value, which makes the expected half width
    // exactly 2 m. The preview already exists from AddRoad, so it must be rebuilt after this
    // direct change.
    road->settings.widthMin = road->settings.widthMax = 4.0f;
    road->settings.heightMin = road->settings.heightMax = 0.5f;
    road->RebuildPreview();
    ASSERT_EQ(road->centreLine.GetCount(), 39);  // floor(40 m) - 1
    for (int i = 0; i < road->centreLine.GetCount(); ++i)
    {
        // The centre line itself stays on the ground; only the edges are lifted by the road's
        // height, so the distance is taken from a raised copy.
        const TVector raised = road->centreLine[i] + TVector(0, 0.5f, 0, 0);
        EXPECT_NEAR(road->rightEdge[i].Distance(raised), 2.0f, 1e-3f);
        EXPECT_NEAR(road->leftEdge[i].Distance(raised), 2.0f, 1e-3f);
        EXPECT_NEAR(road->centreLine[i].y, 0.0f, 0.01f) << "on the terrain";
    }
    // Across the road: the right edge is +x for a road running along +z.
    EXPECT_GT(road->rightEdge[5].x, road->leftEdge[5].x);
}

TEST_F(EditorRoadsTest, DrawShowsEdgesCentreControlPointsAndThePath)
{
    TRoadCurve* road = AddStraight("curve1", 32, 10, 50);
    TRecordingCanvas canvas;
    road->Draw(&canvas, 0);
    const auto lines3d = canvas.OfKind("line3d");
    // 39 points make 38 segments in each of three lines, 114 in all, and two further segments
    // complete the 116.
    ASSERT_EQ(lines3d.size(), size_t(3 * 38 + 2));  // 39 points a line
    int red = 0;
    for (const TCanvasCall& c : lines3d)
        red += c.color[0] == 1 && c.color[1] == 0;
    EXPECT_EQ(red, 38) << "the centre line";
    EXPECT_TRUE(canvas.OfKind("line").empty()) << "no control points unless selected";

    canvas.calls.clear();
    road->Draw(&canvas, 1);
    const auto squares = canvas.OfKind("line");
    // Four lines for each of the five control points. The projection leaves x = 32 unchanged, so a
    // square 6 wide runs from 29 to 35.
    ASSERT_EQ(squares.size(), size_t(4 * 5));
    EXPECT_FLOAT_EQ(squares[0].x, 32.0f - 3.0f);
    EXPECT_FLOAT_EQ(squares[0].x1, 32.0f + 3.0f);

    // The path is drawn for the road it belongs to, so both are set by hand. Drawing unselected
    // below keeps the control point squares out of the count, leaving four lines for each path
    // point.
    gRoadPath.road = road;
    gRoadPath.points.Clear();
    for (int i = 0; i < 250; ++i)
        gRoadPath.points.Add(TVector(1, 0, float(i), 1));
    canvas.calls.clear();
    road->Draw(&canvas, 0);
    const auto path = canvas.OfKind("line");
    ASSERT_EQ(path.size(), size_t(4 * 250));
    EXPECT_FLOAT_EQ(path[0].x1 - path[0].x, 4.0f);
    EXPECT_EQ(canvas.OfKind("flush").size(), size_t(3)) << "after points 0, 100 and 200";
}

TEST_F(EditorRoadsTest, SelectionSendsTheRoadsSettingsAndTakesTheToolsChanges)
{
    AddStraight("curve1", 20, 10, 50);
    TRoadCurve* second = AddStraight("curve2", 40, 10, 50);
    second->settings.widthMax = 7.0f;

    // With the change flag at 0 the settings travel from the road to the tool: the defaults put in
    // the block here are replaced by the road's own, with its width of 7.
    Tool(TRoadSettings{}, 1, 0);
    gEditorRoads.UpdateSelection();
    EXPECT_FLOAT_EQ(Sent().widthMax, 7.0f);
    EXPECT_EQ(gEditorRoads.current, 1);

    // The tool changes the width: the road takes it and its preview follows.
    TRoadSettings wide = Sent();
    // With the flag at 1 the direction reverses. The edges end up a full 6 m apart without a call
    // to RebuildPreview here, because UpdateSelection does that too.
    wide.widthMin = wide.widthMax = 6.0f;
    Tool(wide, 1, 1);
    gEditorRoads.UpdateSelection();
    EXPECT_FLOAT_EQ(second->settings.widthMin, 6.0f);
    EXPECT_NEAR(second->rightEdge[3].Distance(second->leftEdge[3]), 6.0f, 1e-3f);
    EXPECT_EQ(Link().TakeRoadChanged(), 0) << "taken";

    // Settings out of range stay with the tool.
    {
        TLogCapture log;
        TRoadSettings bad = wide;
        // NaN makes every ordered comparison false, so a range check must be written to reject it
        // rather than let it slip through.
        bad.widthMax = NAN;
        Tool(bad, 1, 1);
        gEditorRoads.UpdateSelection();
        EXPECT_FLOAT_EQ(second->settings.widthMax, 6.0f);
        EXPECT_EQ(log.Count("keeps its settings"), 1);
    }

    // An index outside the list is kept, nothing is sent.
    TRoadSettings marker;
    // A width that neither road has: if UpdateSelection sent any road's settings for index 5, this
    // value would be overwritten.
    marker.widthMax = 1.25f;
    Tool(marker, 5, 0);
    gEditorRoads.UpdateSelection();
    EXPECT_EQ(gEditorRoads.current, 5);
    EXPECT_FLOAT_EQ(Sent().widthMax, 1.25f);
}

TEST_F(EditorRoadsTest, CreateRoadCutsTheRoadWithItsPassesAndRebuildsTheMeshes)
{
    AddStraight("curve1", 32, 10, 50);
    Tool(TRoadSettings{}, 0, 0);
    gEditorRoads.UpdateSelection();
    TRoadSettings s = Sent();
    s.widthMin = s.widthMax = 4.0f;
    s.clearVegetation = 1;
    // The flag stays 0 and UpdateSelection is not called again, so these settings exist only in
    // the link's block, and CreateRoad has to take them from there.
    Tool(s, 0, 0);
    // Plants on the road's line go, those 10 m beside it stay.
    for (float z = 12; z <= 48; z += 4)
    {
        // Ten pairs are planted, at z = 12, 16 and so on to 48. The kind tells them apart
        // afterwards: 1 on the road, 2 beside it.
        __EditorPlacePlant(TEditorPlant{TVector(32, 0, z, 1), 1, 0.0f, 1.0f, 0xFF000000u});
        __EditorPlacePlant(TEditorPlant{TVector(42, 0, z, 1), 2, 0.0f, 1.0f, 0xFF000000u});
    }
    gEditorRoads.CreateRoad();

    // About 400 path points 0.1 m apart along the 40 m road.
    EXPECT_NEAR(gRoadPath.points.GetCount(), 400, 3);
    EXPECT_NEAR(gRoadPath.points[1].Distance(gRoadPath.points[2]), 0.1f, 0.01f);
    // Height and surface share the one terrain step; clearing the vegetation and the two smoothing
    // passes record their own.
    EXPECT_EQ(queue.GetStepCount(), 4) << "terrain, vegetation, smooth and centre smooth";
    const std::vector<TEditorPlant> left = VegetationPlants();
    EXPECT_EQ(left.size(), 10u);
    for (const TEditorPlant& plant : left)
        EXPECT_EQ(plant.kind, 2);
    // The last pass's status reaches the tool.
    EXPECT_EQ(Link().GetStatus().rfind("Create road (center smooth)", 0), 0u) << Link().GetStatus();
    // The viewer is put far outside the 64 m terrain, which is how the rebuild shows here.
    EXPECT_EQ(gTerrainLevelMeshes.viewer.x, -1000.0f) << "the meshes are built anew";
    // The road lies in the terrain along the curve.
    EXPECT_EQ(At(32, 30).GetSurfaceKind(), 2);
    EXPECT_EQ(At(32, 30).GetRoadFlag(), 1);
    // 6 m from the centre, well past the half width of 2 m.
    EXPECT_NE(At(38, 30).GetSurfaceKind(), 2);
    // One undo for each of the four steps counted above.
    queue.Undo();
    queue.Undo();
    queue.Undo();
    queue.Undo();
    EXPECT_NE(At(32, 30).GetSurfaceKind(), 2) << "undone";
}

TEST_F(EditorRoadsTest, ASecondCreationReusesThePathWhileTheHeightFlagIsSet)
{
    AddStraight("curve1", 32, 10, 30);
    Tool(TRoadSettings{}, 0, 0);
    gEditorRoads.UpdateSelection();
    TRoadSettings s = Sent();
    // The height pass stays on, since that flag decides whether the cached path is used again.
    s.smoothPass = s.centreSmoothPass = 0;
    Tool(s, 0, 0);
    gEditorRoads.CreateRoad();
    ASSERT_GT(gRoadPath.points.GetCount(), 0);
    // Sampling the curve again would put x back to 32, so a surviving 99 proves the reuse.
    gRoadPath.points[0].x = 99.0f;  // marks the cached path
    gEditorRoads.CreateRoad();
    EXPECT_FLOAT_EQ(gRoadPath.points[0].x, 99.0f);
    s.heightPass = 0;
    Tool(s, 0, 0);
    gEditorRoads.CreateRoad();
    EXPECT_FLOAT_EQ(gRoadPath.points[0].x, 32.0f) << "sampled anew";
}

TEST_F(EditorRoadsTest, ShortRoadsAndInvalidIndicesCreateNothing)
{
    const TVector point(32, 0, 32, 1);
    gEditorRoads.AddRoad(TName("dot"), &point, 1);
    // The list holds one road, so -1 and 1 fall outside it, while 0 is a valid index whose single
    // point gives no length to build along. Setting the index directly bypasses the tool's
    // selection.
    for (int index : {-1, 1, 0})
    {
        gEditorRoads.current = index;
        gEditorRoads.CreateRoad();
        EXPECT_EQ(queue.GetStepCount(), 0) << index;
        EXPECT_EQ(gRoadPath.road, nullptr) << index;
    }
    // CreateRoad gives up before reporting anything to the tool.
    EXPECT_EQ(Link().GetStatus(), "");
}
