// The level's roads from its curves "curve1" to "curve9": each is stamped into the first terrain at
// five points a metre, once following the terrain and once following the collision geometry, each
// pass one undo step of the terrain editor.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ageia/collision.h"
#include "core/system/log.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/editor/undoqueue.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/roads/roads.h"
#include "farm/dynamicterrain/terrainmanager.h"

namespace
{
// Answers 0 without a collision manager or on a miss and leaves hit unwritten, so callers read hit
// after a non-zero answer alone.
int CollisionRayCast(const TVector& origin, const TVector& direction, float length, TVector* hit)
{
    if (!gCollisionManager)
        return 0;
    TRay ray{origin, {direction.x, direction.y, direction.z}, length};
    TCollisionResult result{};
    result.mask = 8192;
    if (!gCollisionManager->Raycast(ray, &result))
        return 0;
    *hit = TVector(result.point[0], result.point[1], result.point[2], 1.0f);
    return 1;
}

// The frame sits at the end of the segment. StampRoad reads its row 0 as the direction across the
// road and row 2 as the direction along it.
TMatrix Frame(const TVector& from, const TVector& to)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetAxes(to - from, TVector(0, 1, 0, 0));
    m.SetTranslation(to);
    return m;
}
}  // namespace

int (*gRoadRayCast)(const TVector& origin, const TVector& direction, float length, TVector* hit) = CollisionRayCast;

bool __GetNodeRoadCurve(TNode* node, SCurve<kRoadMaxPoints>* out)
{
    const TCurve* curve = __NodeCurve(node);
    if (!curve)
        return false;
    out->SetPointCount(0);
    for (int i = 0; i < curve->GetPointCount(); ++i)
    {
        const TVector& p = curve->GetControlPoint(i);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
        out->SetPoint(i, TVector(p.x, p.y, p.z, 1.0f), false);
    }
    out->SetType(cCurveCatmullRom);
    out->UpdateLength();
    // The bound also caps the work: at five points a metre, a curve under 10,000 m gives fewer
    // than 50,000 points a pass.
    return std::isfinite(out->GetLength()) && out->GetLength() < 10000.0f;
}

int TDynamicTerrain::CreateRoadFromCurve(const char* nodeName)
{
    TNode* node = gNodeManager ? gNodeManager->FindNode(TName(nodeName)) : nullptr;
    if (!node)
        return kRoadCurveNoNode;
    // One buffer serves all calls and is refilled by each, so the function must not run on two
    // threads at once.
    static SCurve<kRoadMaxPoints> curve;
    if (!__GetNodeRoadCurve(node, &curve))
    {
        // Both failures return the same code; asking for the curve again tells a bad curve, which
        // is logged, from a node without one, which stays silent.
        if (__NodeCurve(node))
            LogError("TDynamicTerrain::CreateRoadFromCurve", "'%s': the curve is not finite or 10 km long or more",
                     nodeName);
        return kRoadCurveNotCurve;
    }
    TEditorUndoQueue* undo = &gDynamicTerrainEditorManager->GetUndoQueue();
    // A 10 m curve gives n = 50 and stamps at i = 1 to 49, 0.2 m apart. Under 0.4 m nothing is
    // stamped, yet both undo steps still open and close.
    const int n = int(curve.GetLength() * 5.0f);

    // Pass 0: the road follows the terrain where the curve lies far from it.
    undo->BeginStep(kUndoStepTerrain);
    // The points are gathered before the first stamp, so no height query of this pass reads ground
    // the pass has already raised.
    DArray<TVector, 0> points;
    for (int i = 1; i < n; ++i)
    {
        TVector p = curve.GetPoint(float(i) / float(n));
        TTerrainSurface surface;
        if (gDynamicTerrainManager && gDynamicTerrainManager->GetHeightAt(p, &surface, 0, 0, 0))
        {
            const TVector ground(p.x, surface.height, p.z, 1.0f);
            // ground shares p's x and z, so this is the vertical gap: a point at 30 over terrain
            // at 12 is 18 m off and moves to 12.1, while one at 20 stays.
            if (ground.Distance(p) > 10.0f)
                p = ground + TVector(0, 0.1f, 0, 0);
        }
        points.Add(p);
    }
    TVector previous = curve.GetPoint(0.0f);
    for (const TVector& p : points)
    {
        StampRoad(Frame(previous, p), 10.0f, 0);
        previous = p;
    }
    undo->EndStep();

    // Pass 1: the shoulders follow the collision geometry.
    undo->BeginStep(kUndoStepTerrain);
    previous = curve.GetPoint(0.0f);
    for (int i = 1; i < n; ++i)
    {
        TVector p = curve.GetPoint(float(i) / float(n));
        TVector hit;
        // The ray starts 1,000 m above the point and ends 1,000 m below it, so for a point at
        // height 50 it covers 1,050 down to -950.
        if (gRoadRayCast(p + TVector(0, 1000.0f, 0, 0), TVector(0, -1, 0, 0), 2000.0f, &hit) &&
            hit.Distance(p) > 10.0f)
            p = hit + TVector(0, 0.1f, 0, 0);
        StampRoad(Frame(previous, p), 10.0f, 1);
        previous = p;
    }
    undo->EndStep();
    return kRoadCurveDone;
}

ONDA_COMMAND(dynamic_terrain_create_roads, "", "", 0)
{
    TDynamicTerrain* t = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    if (flag || !t)
        return 0;
    // The result is ignored, so a missing number does not stop the later curves.
    for (int i = 1; i <= 9; ++i)
    {
        char name[16];
        snprintf(name, sizeof(name), "curve%d", i);
        t->CreateRoadFromCurve(name);
    }
    return 0;
}
