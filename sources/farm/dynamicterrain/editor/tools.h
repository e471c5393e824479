#pragma once
// The editor's tools: what one application of the brush does to the terrain samples under it
// (height, flatten, offset, layer and colour paint), how a fast pointer movement is split into
// stamps, and the occupancy grid that limits the vegetation the editor plants per 2 m cell.

#include <cstdint>
#include <vector>

#include "core/math/vector.h"
#include "farm/dynamicterrain/dynamicterrain.h"

class TEditorUndoQueue;

// Tool modes and terrain sub-tools.
enum : int
{
    kEditorModeTerrain = 0,
    kEditorModeLayer = 1,
    kEditorModeColor = 2,
    kEditorModeProp = 3,
    kEditorModeVegetation = 5,
    kEditorModeRoads = 6,
    kEditorToolHeight = 0,
    kEditorToolFlatten = 1,
    kEditorToolOffset = 2,
    // Brush operations.
    kEditorOperationPlain = 0,
    kEditorOperationLower = 1,   // "LCtrl" held
    kEditorOperationSmooth = 2,  // "LShift" held
};

// What the external editor tool selected (all zero without a tool: the height brush, no limits, no
// noise).
struct TEditorToolSettings
{
    int32_t mode;
    int32_t subTool;
    int32_t layer;
    float offset;
    float minHeight;
    float maxHeight;
    float noiseAmplitude;
    float noiseFrequency;
    uint8_t color[3];
    int32_t propPool;
    // Vegetation: the block's own copies of the brush values, and the look of what is planted.
    float outer;
    float inner;
    float power;
    float spacing;
    float scaleMin, scaleMax;
    int32_t listSelector;  // non-zero: the second kind list, counted per cell
    uint32_t kindMask;     // bits 0-30
    float brightnessMin, brightnessMax;
    float channelMin[3], channelMax[3];
};

// The manager's brush values.
struct TEditorBrushValues
{
    float inner = 5.0f;
    float outer = 10.0f;
    float power = 1.0f;
    float spacing = 0.1f;
    float maxDisplacement = 1.0f;
};

// What every sample callback reads.
struct TEditorBrushContext
{
    int32_t operation = kEditorOperationPlain;
    float pickedHeight = 0.0f;
    TEditorBrushValues brush;
    TEditorToolSettings tool = {};
};

// The sample callbacks of the terrain's area pass; user is the TEditorBrushContext.
void __EditorHeightBrush(TDynamicTerrain* terrain, TFieldSampleId* id, float t, void* user);
void __EditorFlattenBrush(TDynamicTerrain* terrain, TFieldSampleId* id, float t, void* user);
void __EditorOffsetBrush(TDynamicTerrain* terrain, TFieldSampleId* id, float t, void* user);
void __EditorLayerBrush(TDynamicTerrain* terrain, TFieldSampleId* id, float t, void* user);
void __EditorColorBrush(TDynamicTerrain* terrain, TFieldSampleId* id, float t, void* user);

// The keys a stroke reads.
class TEditorKeys
{
public:
    virtual ~TEditorKeys() {}
    virtual bool IsHeld(const char* name) = 0;
};

// One application of a terrain, layer or colour tool.
struct TEditorStroke
{
    TVector brush;          // the brush position now
    TVector previous;       // the brush position of the previous frame
    int leftWentDown = 0;   // the stroke starts this frame
};

class TEditorTerrainTools
{
public:
    // Applies the tool the context selects along the stroke: 0 when the tool applies nothing.
    int Apply(TEditorBrushContext* context, const TEditorStroke& stroke, TEditorKeys* keys, TEditorUndoQueue* queue);
};

class TEditorVegetationGrid;
// Vegetation per 2 m cell of the first terrain's box: bit 0 a single-per-cell instance stands in
// the cell, bits 1-7 twice the counted instances.
class TEditorVegetationGrid
{
public:
    // Built once, zeroed, over the box (x and z).
    void Build(const TBoundingBox& box);
    bool IsBuilt() const { return side > 0; }
    // The cell's index, or -1 outside the grid.
    int CellOf(const TVector& position) const;
    // Whether one more instance fits the cell (a counted one: at most 21; a single one: none there
    // yet); taking it records it.
    bool TakeCounted(const TVector& position);
    bool TakeSingle(const TVector& position);
    // An instance in the cell was removed.
    void Release(const TVector& position);
    int GetCell(const TVector& position) const;

private:
    int side = 0;
    float minX = 0, minZ = 0, sizeX = 0, sizeZ = 0;
    std::vector<uint8_t> cells;
};

// The vegetation tool: planting and erasing around the brush, limited per cell.
class TEditorVegetationTool
{
public:
    // One frame of the tool at the brush (the manager's outer size sets how many are planted).
    // Answers the number of instances planted or removed.
    int Apply(TEditorBrushContext* context, const TVector& brush, int leftWentDown, TEditorKeys* keys,
              TEditorUndoQueue* queue);
    // The occupancy bookkeeping of a removed instance.
    void Removed(const TVector& position) { grid.Release(position); }
    // The kind of a kind bit in map A (list selector 0) or B.
    int KindOf(int list, int bit);

    TVector lastStamp{0, 0, 0, 1};
    bool used = false;
    std::vector<int> maps[2];  // per index of the terrain's kind lists: the vegetation kind, or -1
    TEditorVegetationGrid grid;

private:
    // The removal filter of the erase.
    static bool _Keep(void* user, const struct TEditorPlant& plant);
    TVector eraseCentre;
    float eraseInner = 0.0f, eraseOuter = 0.0f;
};
