// The terrain editor's roads: one record per curve of the level, its preview lines over the terrain,
// the selection and settings exchange with the external editor tool, and the creation of the current
// road along a path sampled every 0.1 m.
#include <cmath>
#include <cstring>

#include "core/system/log.h"
#include "engine/console/overlaycanvas.h"
#include "engine/render/camera.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/roads/roads.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/levelmeshes.h"

namespace
{
const float kWhite[4] = {1, 1, 1, 1};
const float kRed[4] = {1, 0, 0, 1};

// The point moved onto the terrain surface when the height query finds it.
TVector OnSurface(TVector p)
{
    TTerrainSurface surface;
    // Where the query finds nothing the point keeps its own height, so callers get a usable
    // position either way.
    if (gDynamicTerrainManager && gDynamicTerrainManager->GetHeightAt(p, &surface, 0, 0, 0))
        p.y = surface.height;
    p.w = 1.0f;
    return p;
}

// Takes a direction rather than two points, which lets CreateRoad flatten it first. Row 0 of the
// result is the direction across the road.
TMatrix FrameAt(const TVector& forward, const TVector& position)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetAxes(forward, TVector(0, 1, 0, 0));
    m.SetTranslation(position);
    return m;
}

void DrawLine(TOverlayCanvas* canvas, const DArray<TVector, 0>& line, const float colour[4])
{
    const TVector lift(0, 0.01f, 0, 0);
    for (int i = 1; i < line.GetCount(); ++i)
        canvas->DrawLine3D(line[i - 1] + lift, line[i] + lift, colour);
}

// A white square of the half size around a point's screen position.
void DrawSquare(TOverlayCanvas* canvas, const TVector& world, float half)
{
    float x, y;
    // A point that does not project leaves x and y unset, so the square is dropped whole.
    if (!gRoadProject(world, &x, &y))
        return;
    canvas->DrawLine(x - half, y - half, x + half, y - half, kWhite);
    canvas->DrawLine(x + half, y - half, x + half, y + half, kWhite);
    canvas->DrawLine(x + half, y + half, x - half, y + half, kWhite);
    canvas->DrawLine(x - half, y + half, x - half, y - half, kWhite);
}

bool CameraProject(const TVector& world, float* x, float* y)
{
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!camera || !gOverlayCanvas)
        return false;
    const TVector p = camera->GetViewProjection().Transform4(TVector(world.x, world.y, world.z, 1.0f));
    // Points behind the camera have w of 0 or less; they must go before the divide, which would
    // mirror them onto the screen or divide by zero.
    if (p.w <= 0.0f)
        return false;
    int width = 0, height = 0;
    // The mapping below turns -1..1 into pixels with y flipped: on a 1920 by 1080 device, 0, 0
    // lands at 960, 540 and y = 1 at the top row. Points beside the screen still answer true.
    if (gOverlayLink.getDeviceSize)
        gOverlayLink.getDeviceSize(&width, &height);
    *x = (p.x / p.w + 1.0f) * 0.5f * float(width);
    *y = (1.0f - p.y / p.w) * 0.5f * float(height);
    return true;
}

// The vegetation within the radius of a point goes, as the editor's vegetation tool removes it.
void ClearVegetation(const TVector& point, float radius)
{
    // The removed plants are collected first, then reported to the vegetation tool one by one by
    // position.
    DArray<TEditorPlant, 0> removed;
    __EditorRemovePlants(point, radius, nullptr, nullptr, &removed);
    for (const TEditorPlant& plant : removed)
        gDynamicTerrainEditorManager->GetVegetationTool().Removed(plant.position);
}

// The road settings of the link's state block.
TRoadSettings LinkSettings(TEditorCommunicationThread& link)
{
    TRoadSettings settings;
    // The block is held in a local for the copy. The bytes arrive unchecked, so both callers run
    // __CheckRoadSettings before storing them.
    const TEditorStateBlock block = link.GetBlock();
    memcpy(static_cast<void*>(&settings), block.road, sizeof(TRoadSettings));
    return settings;
}
}  // namespace

TEditorRoads gEditorRoads;
TRoadPathCache gRoadPath;
bool (*gRoadProject)(const TVector& world, float* x, float* y) = CameraProject;

// LinkSettings and UpdateSelection copy the settings as raw bytes, so a field added on one side
// alone must fail to build.
static_assert(sizeof(TRoadSettings) == kEditorRoadSettingsSize);

// ---------------------------------------------------------------------------
// A road

void TRoadCurve::RebuildPreview()
{
    curve.UpdateLength();
    curve.SetType(cCurveCatmullRom);
    if (curve.GetPointCount() == 0)
        return;
    rightEdge.Clear();
    centreLine.Clear();
    leftEdge.Clear();
    // The points moved onto the terrain are written back into the curve, so Draw and CreateRoad
    // use them too, not just the preview.
    for (int i = 0; i < curve.GetPointCount(); ++i)
        curve.SetPoint(i, OnSurface(curve.GetControlPoint(i)), false);
    const TRoadSettings& s = settings;
    // About one point a metre: a length of 25.7 gives n = 25 and points j = 1 to 24. Below 2 m the
    // three lines stay empty.
    const int n = int(std::floor(curve.GetLength()));
    TVector previous = curve.GetPoint(0.0f);
    for (int j = 1; j < n; ++j)
    {
        const TVector p = OnSurface(curve.GetPoint(float(j) / float(n)));
        const TMatrix frame = FrameAt(p - previous, p);
        const TVector right(frame.m[0][0], frame.m[0][1], frame.m[0][2], 0.0f);
        // The noise is mapped from -1..1 to 0..1 and then into the height range: with the
        // defaults, noise 0 gives 0.05 m. j stands in for the metres travelled that
        // StampEditorRoad puts into the same formula.
        const float h =
            s.heightMin + (s.heightMax - s.heightMin) * (__RoadNoise(s.heightFrequency * float(j) * 0.1f) + 1.0f) / 2.0f;
        const TVector c = p + TVector(0, h, 0, 0);
        const float a = (__RoadNoise(s.widthFrequency * float(j) * 0.1f) + 1.0f) / 2.0f;
        // The same noise read edgeOffset further on, so the two edges wander separately; an offset
        // of 0 would make them mirror each other.
        const float b = (__RoadNoise(s.widthFrequency * float(j) * 0.1f + s.edgeOffset) + 1.0f) / 2.0f;
        const float half = (s.widthMax - s.widthMin) / 2.0f;
        // Half the minimum width plus a share of half the range: with the defaults an edge lies
        // 1.5 to 1.75 m from the centre, for a road 3 to 3.5 m wide.
        rightEdge.Add(c + right * (half * a + s.widthMin / 2.0f));
        // The centre line stays on the terrain, without the height offset the two edges get.
        centreLine.Add(p);
        leftEdge.Add(c - right * (half * b + s.widthMin / 2.0f));
        previous = p;
    }
}

void TRoadCurve::Draw(TOverlayCanvas* canvas, int selected)
{
    DrawLine(canvas, rightEdge, kWhite);
    DrawLine(canvas, centreLine, kRed);
    DrawLine(canvas, leftEdge, kWhite);
    // The two cross lines close the outline at its ends; empty edges have no first or last point
    // to join.
    if (rightEdge.GetCount() > 0 && leftEdge.GetCount() > 0)
    {
        const TVector lift(0, 0.01f, 0, 0);
        canvas->DrawLine3D(rightEdge[0] + lift, leftEdge[0] + lift, kWhite);
        canvas->DrawLine3D(rightEdge[rightEdge.GetCount() - 1] + lift, leftEdge[leftEdge.GetCount() - 1] + lift,
                           kWhite);
    }
    if (selected)
        for (int i = 0; i < curve.GetPointCount(); ++i)
            DrawSquare(canvas, curve.GetControlPoint(i), 3.0f);
    if (gRoadPath.road == this)
        for (int i = 0; i < gRoadPath.points.GetCount(); ++i)
        {
            DrawSquare(canvas, gRoadPath.points[i], 2.0f);
            // A 100 m road has about 1,000 path points of four lines each, so the lines are
            // flushed every 100 points instead of piling up to the end.
            if (i % 100 == 0)
                canvas->Flush();
        }
}

// ---------------------------------------------------------------------------
// The roads

TEditorRoads::~TEditorRoads()
{
    Clear();
}

void TEditorRoads::Clear()
{
    for (TRoadCurve* road : roads)
        delete road;
    roads.Clear();
    current = -1;
    // The cache knows its road by address alone. A later record could be allocated at the same
    // address, and CreateRoad would then take the old path for its own.
    gRoadPath.road = nullptr;
    gRoadPath.points.Clear();
}

void TEditorRoads::AddRoad(TName name, const TVector* points, int count)
{
    if (count > kRoadMaxPoints)
    {
        LogWarning("TEditorRoads::AddRoad", "road '%s' keeps its first %d of %d points", name.GetString(),
                   kRoadMaxPoints, count);
        count = kRoadMaxPoints;
    }
    TRoadCurve* road = nullptr;
    for (TRoadCurve* r : roads)
        if (r->name == name)
            road = r;
    // A known name keeps its record, and with it its index and settings; just the points are
    // replaced. The cached path must be disowned because it followed the old points while the
    // address stays the same.
    if (!road)
        road = roads.Add(new TRoadCurve);
    else if (gRoadPath.road == road)
        gRoadPath.road = nullptr;
    road->name = name;
    // Emptied first, so a shorter new curve does not keep the tail of the old one.
    road->curve.SetPointCount(0);
    for (int i = 0; i < count; ++i)
        road->curve.SetPoint(i, points[i], false);
    road->RebuildPreview();
}

void TEditorRoads::ListRoads(std::vector<std::string>* out)
{
    // Sent in the order of the array, since the tool's selectedRoad is used as an index into it.
    for (const TRoadCurve* road : roads)
        out->push_back(road->name.GetString());
}

void TEditorRoads::UpdateSelection()
{
    TEditorCommunicationThread& link = gDynamicTerrainEditorManager->GetLink();
    // A newly connected tool has not been sent the settings yet. Forgetting the current road makes
    // its selection count as a change below, which sends them.
    if (link.TakeNewConnection())
        current = -1;
    const int selected = link.GetBlock().selectedRoad;
    if (selected != current)
    {
        current = selected;
        if (IsValid(current))
        {
            uint8_t bytes[kEditorRoadSettingsSize];
            memcpy(bytes, &roads[current]->settings, sizeof(bytes));
            link.SelectRoad(bytes);
        }
        // A change flagged up to now may belong to the road selected before; dropping it keeps
        // those values off the newly selected road.
        link.TakeRoadChanged();
        return;
    }
    // The flag is taken first, so it is consumed even when no valid road is selected and cannot
    // hit a road chosen later.
    if (!link.TakeRoadChanged() || !IsValid(current))
        return;
    const TRoadSettings settings = LinkSettings(link);
    // Settings are taken whole or not at all: one bad value leaves the stored ones and the preview
    // as they were.
    if (!__CheckRoadSettings(settings))
    {
        LogWarning("TEditorRoads::UpdateSelection", "road '%s' keeps its settings: the tool's are out of range",
                   roads[current]->name.GetString());
        return;
    }
    roads[current]->settings = settings;
    roads[current]->RebuildPreview();
}

void TEditorRoads::Draw(TOverlayCanvas* canvas)
{
    for (int i = 0; i < roads.GetCount(); ++i)
        roads[i]->Draw(canvas, i == current);
    canvas->Flush();
}

void TEditorRoads::CreateRoad()
{
    if (!IsValid(current))
        return;
    TRoadCurve* road = roads[current];
    // The block is read again here, so the road is cut with the tool's present values even if
    // UpdateSelection has not taken them yet. Values out of range fall back to the stored ones.
    const TRoadSettings settings = LinkSettings(gDynamicTerrainEditorManager->GetLink());
    if (__CheckRoadSettings(settings))
        road->settings = settings;
    else
        LogWarning("TEditorRoads::CreateRoad", "road '%s' keeps its settings: the tool's are out of range",
                   road->name.GetString());
    const TRoadSettings& s = road->settings;
    TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    if (!terrain)
        return;
    TEditorUndoQueue* undo = &gDynamicTerrainEditorManager->GetUndoQueue();

    // The path: points 0.1 m apart along the curve, on the terrain surface.
    DArray<TVector, 0>& path = gRoadPath.points;
    // With the height pass on, a repeat reuses the path and so the ground heights from before the
    // first cut. The stamp lays the road about 0.1 m above its path, so a path sampled anew would
    // climb with each repeat.
    if (!(gRoadPath.road == road && s.heightPass))
    {
        const TCurve& curve = road->curve;
        // A 5 m curve gives n = 50 and is walked in 100 steps of about 0.05 m. Under 0.1 m it
        // returns before the cached path is touched.
        const int n = int(std::floor(curve.GetLength() * 10.0f));
        if (n <= 0)
            return;
        path.Clear();
        path.Reserve(2 * n);
        TVector q = curve.GetPoint(0.0f);
        path.Add(q);
        // The distance not yet turned into points. It carries over from one step to the next, so
        // steps shorter than 0.1 m add up until a point is due.
        float r = 0.0f;
        for (int i = 1; i < 2 * n; ++i)
        {
            const TVector p = curve.GetPoint(float(i) / float(2 * n));
            const TVector d = p - q;
            const float length = d.Length();
            // Coinciding curve points have no direction, and dividing by their length would give
            // infinities or NaN.
            const TVector u = length < 1e-30f ? d : d * (1.0f / length);
            float at = r;
            r += length;
            while (r > 0.1f)
            {
                path.Add(OnSurface(q + u * at));
                r -= 0.1f;
                at += 0.1f;
            }
            q = p;
        }
        // Set once the points are filled, so a cached road has at least its start point, which the
        // passes below read as path[0].
        gRoadPath.road = road;
    }
    const int count = path.GetCount();
    const auto status = [count](const char* text, int i) {
        gDynamicTerrainEditorManager->SetStatus(text, float(i + 1) * 100.0f / float(count));
    };

    // Height and surface share one run of pass 0; the stamp tests the two flags itself.
    if (s.heightPass || s.surfacePass)
    {
        undo->BeginStep(kUndoStepTerrain);
        float travelled = 0.0f;
        TVector previous = path[0];
        int stamps = 0;
        // Every third point is a stamp about 0.3 m on. The stamp reaches 0.4 m before and behind
        // its centre, so neighbouring stamps overlap and leave no gap.
        for (int i = 3; i < count; i += 3)
        {
            travelled += path[i].Distance(previous);
            TVector forward = path[i] - previous;
            // Flattened so that the frame stays level along the road; the climb comes from the
            // stamp positions. travelled above still counts the full distance.
            forward.y = 0.0f;
            terrain->StampEditorRoad(FrameAt(forward.GetNormalized(), path[i]), s, 0, travelled);
            previous = path[i];
            if (stamps++ % 20 == 0)
                status("Create road (terrain)", i);
        }
        undo->EndStep();
    }
    if (s.clearVegetation)
    {
        undo->BeginStep(kUndoStepTerrain);
        // Every fifth point is about 0.5 m on, and at the default radius of 3.5 m the cleared
        // circles overlap widely.
        for (int i = 1; i < count; i += 5)
        {
            status("Create road (remove vegetation)", i);
            ClearVegetation(path[i], s.widthMax);
        }
        undo->EndStep();
    }
    // Runs one smoothing pass as its own undo step, stamping at every path point. The travelled
    // distance stays 0, so the width and height noise is the same along the whole road.
    const auto smooth = [&](int pass, const char* text) {
        undo->BeginStep(kUndoStepTerrain);
        for (int i = 1; i < count; ++i)
        {
            terrain->StampEditorRoad(FrameAt(path[i] - path[i - 1], path[i]), s, pass, 0.0f);
            if (i % 50 == 0)
                status(text, i);
        }
        undo->EndStep();
    };
    if (s.smoothPass && s.smooth > 0.0f)
        smooth(1, "Create road (smooth)");
    // The smoothing passes come after pass 0 has closed its step, so they work on the road as
    // already cut.
    if (s.centreSmoothPass)
        smooth(2, "Create road (center smooth)");
    gTerrainLevelMeshes.ResetMeshes(terrain);
}
