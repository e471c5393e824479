#pragma once
// Roads cut into the terrain: the two road stamps (the level road of the console's curve roads and
// the editor road with its per-road settings), their process-wide stroke states, the roads built
// from the level's curves "curve1" to "curve9", and the terrain editor's road records with their
// preview lines, selection through the editor tool and creation along a sampled path.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/curve.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/name.h"
#include "core/system/templates/darray.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/editor/editorlink.h"
#include "farm/dynamicterrain/editor/tools.h"

class TNode;
class TOverlayCanvas;
class TEditorUndoQueue;

// The settings of one road, also carried in the editor link's state block (little-endian).
struct TRoadSettings
{
    int32_t type = 0;              // road type handed to the stamp (4 and above: tracks)
    float heightMax = 0.1f;        // height offset range over the road (metres)
    float heightMin = 0.0f;
    float heightFrequency = 1.0f;  // of the height noise
    float widthMax = 3.5f;         // width range (metres); the maximum is also the clearing radius
    float widthMin = 3.0f;
    float widthFrequency = 1.0f;
    float edgeOffset = 0.5f;       // noise offset of the second edge
    float shoulder = 0.7f;         // carried for the stamp
    float smooth = 4.6f;           // the smooth pass runs only when above 0
    int32_t heightPass = 1;        // terrain pass on; also: a repeated creation reuses the path
    int32_t surfacePass = 1;       // terrain pass on
    int32_t smoothPass = 1;
    int32_t centreSmoothPass = 1;
    int32_t clearVegetation = 0;
};
ONDA_STORED_LAYOUT(TRoadSettings, 60, type, 0, heightMax, 4, heightMin, 8, heightFrequency, 12, widthMax, 16,
                   widthMin, 20, widthFrequency, 24, edgeOffset, 28, shoulder, 32, smooth, 36, heightPass, 40,
                   surfacePass, 44, smoothPass, 48, centreSmoothPass, 52, clearVegetation, 56);

// Settings that came from outside: every real finite, the widths within 0-50 m.
bool __CheckRoadSettings(const TRoadSettings& settings);

// The stroke of the level road stamp.
struct TLevelRoadStroke
{
    TVector last{0, 0, 0, 1};
    float height = 0.0f;
    float texture = 0.0f;
    float phase[2] = {0.0f, 0.0f};
};
extern TLevelRoadStroke gLevelRoadStroke;

// The stroke of the editor road stamp.
struct TEditorRoadStroke
{
    TVector last{0, 0, 0, 1};
    TVector lastLeft{0, 0, 0, 1};
    TVector lastRight{0, 0, 0, 1};
    float height = 0.0f;
    float phase[2] = {0.0f, 0.0f};
    float texture = 0.0f;
    TEditorBrushContext smooth[2];
};
extern TEditorRoadStroke gEditorRoadStroke;

// The height noise of the stamps: FractalNoise1D(x, 2, 2, 3).
float __RoadNoise(float x);

// The curve a node carries, evaluated as a smooth curve through its points: false when the node
// carries none, or its length is not finite or reaches 10 km.
bool __GetNodeRoadCurve(TNode* node, SCurve<1024>* out);

// The ray the curve roads' second pass casts down against the collision world: non-zero on a hit.
extern int (*gRoadRayCast)(const TVector& origin, const TVector& direction, float length, TVector* hit);

enum : int
{
    kRoadCurveDone = 0,
    kRoadCurveNoNode = 1,
    kRoadCurveNotCurve = 2,
    kRoadMaxPoints = 1024,
};

// One road of the terrain editor.
class TRoadCurve
{
public:
    // Recomputes the length, and the three preview lines over the terrain.
    void RebuildPreview();
    // The preview lines, the control points when selected, and the cached path when it is this
    // road's.
    void Draw(TOverlayCanvas* canvas, int selected);

    TName name;
    SCurve<kRoadMaxPoints> curve;
    DArray<TVector, 0> rightEdge;
    DArray<TVector, 0> centreLine;
    DArray<TVector, 0> leftEdge;
    TRoadSettings settings;
};

// The path of the last created road: points about 0.1 m apart on the terrain surface.
struct TRoadPathCache
{
    const TRoadCurve* road = nullptr;
    DArray<TVector, 0> points;
};
extern TRoadPathCache gRoadPath;

// The terrain editor's roads: the records in level order and the current road.
class TEditorRoads
{
public:
    ~TEditorRoads();
    // A road of the level's curves: its kept control points (at most 1,024). A road of a name kept
    // already is replaced (the level was loaded again).
    void AddRoad(TName name, const TVector* points, int count);
    // The road names sent to the tool.
    void ListRoads(std::vector<std::string>* out);
    // One editor update in road mode: the selection and the settings exchange with the tool (the
    // editor's link, whose selected road and road settings it reads and answers).
    void UpdateSelection();
    void Draw(TOverlayCanvas* canvas);
    // Cuts the current road into the first terrain, each pass a step of the editor's undo queue.
    void CreateRoad();
    void Clear();
    bool IsValid(int index) const { return index >= 0 && index < roads.GetCount(); }

    DArray<TRoadCurve*, 0> roads;
    int32_t current = -1;
};
extern TEditorRoads gEditorRoads;

// Where a world point shows on the screen (the render camera's projection): false when it does not.
extern bool (*gRoadProject)(const TVector& world, float* x, float* y);
