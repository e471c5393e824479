// The editor's sample callbacks, the stamping of a stroke and the vegetation occupancy grid.
#include "farm/dynamicterrain/editor/tools.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/math/noise.h"
#include "core/system/random.h"
#include "farm/dynamicterrain/editor/undoqueue.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/terrainmanager.h"

namespace
{
// The falloffs run a distance of 0 to 1 through a quarter turn, so the cosine goes from 1 at the
// centre to 0 at the rim.
constexpr float kHalfPi = std::numbers::pi_v<float> * 0.5f;

// Samples of a diameter: trunc(d / spacing x 0.5 + 1).
int SamplesOf(float diameter, float spacing)
{
    // With a 20 m diameter and 1 m spacing this gives 11: the radius in samples plus one, never
    // the full width.
    return __TerrainTrunc(diameter / spacing * 0.5f + 1.0f);
}

// The cosine-power falloff; negative when the sample is left alone.
float CosineFalloff(const TEditorBrushContext& c, float spacing, float t)
{
    // Hardness compares the inner count with half the outer count. For spacing 1, outer 20 and
    // inner 10, that is 6 against 5, so hardness 0.2 and exponent 8.4; inner 20 reaches hardness 1
    // and exponent 0.4, a much flatter top.
    const int inner = SamplesOf(c.brush.inner, spacing), half = SamplesOf(c.brush.outer, spacing) / 2;
    const float hardness = half > 0 ? std::clamp(float(inner - half) / float(half), 0.0f, 1.0f) : 1.0f;
    const float k = std::cos(t * kHalfPi);
    // Stops at the rim and beyond, where a negative cosine under a fractional power would give
    // NaN.
    if (k < 0.0001f)
        return -1.0f;
    return std::clamp(std::pow(k, 10.4f - 10.0f * hardness), 0.0f, 1.0f);
}

// Full strength inside the inner diameter, then a straight ramp to 0 at the outer one: inner 4,
// outer 10 and t 0.7 give 1 - 3/6 = 0.5. Past the rim the result is negative, so callers must
// reject or clamp it.
float LinearFalloff(const TEditorBrushContext& c, float t)
{
    const float inner = c.brush.inner, outer = c.brush.outer;
    if (inner > outer * t)
        return 1.0f;
    // Without a ramp between the diameters the division below would be by zero or by a negative
    // width.
    if (!(outer > inner))
        return 0.0f;
    return 1.0f - (outer * t - inner) / (outer - inner);
}

// The noise is sampled at the sample's own grid coordinates, not relative to the brush, so
// overlapping stamps ask for the same value at a sample.
float Noise(const TEditorBrushContext& c, const TDynamicTerrain* t, const TFieldSampleId& id)
{
    if (c.tool.noiseAmplitude == 0.0f)
        return 0.0f;
    const float scale = t->spacing * c.tool.noiseFrequency;
    return FractalNoise2D(float(id.x) * scale, float(id.y) * scale, 2.0f, 2.0f, 3) * c.tool.noiseAmplitude;
}

// The sample's value kept by the open undo step (kept now when it was not).
TFieldSample Original(const TFieldSampleId& id)
{
    // On null the current value stands in, and the callbacks then measure their change from that.
    const TFieldSample* kept = gDynamicTerrainEditorManager->SaveSample(id);
    return kept ? *kept : *id.sample;
}

void WriteHeight(const TEditorBrushContext& c, TDynamicTerrain* t, TFieldSampleId* id, float h)
{
    // Both limits at 0 mean no limit. Once either is set both apply, so 0 and 50 also stops
    // heights below 0.
    if (c.tool.minHeight != 0.0f || c.tool.maxHeight != 0.0f)
        h = std::min(std::max(h, c.tool.minHeight), c.tool.maxHeight);
    id->sample->SetHeight(h, id->x, id->y, t);
    id->UpdateLevels();
}
}  // namespace

// Raising and lowering measure from the height kept by the undo step, so overlapping stamps do not
// add up. With an original of 10 and no noise, a stamp of strength 2 gives 12, and a later one of
// strength 1 leaves 12 because the higher value wins. The displacement limit is also counted from
// the original.
void __EditorHeightBrush(TDynamicTerrain* t, TFieldSampleId* id, float distance, void* user)
{
    const TEditorBrushContext& c = *static_cast<TEditorBrushContext*>(user);
    const float f = CosineFalloff(c, t->spacing, distance);
    if (f < 0.0f)
        return;
    const float power = c.operation == kEditorOperationSmooth ? c.brush.power * 4.0f : c.brush.power;
    const float a = f * power;
    if (a < 0.01f)
        return;
    // Original must run before the write below, since it is what puts the old value into the undo
    // step.
    const float orig = Original(*id).GetHeight(), cur = id->sample->GetHeight(), n = Noise(c, t, *id);
    const float m = c.brush.maxDisplacement;
    float h;
    if (c.operation == kEditorOperationLower)
        h = std::max(std::min(cur, orig - a + n), orig - m);
    else if (c.operation == kEditorOperationSmooth)
    {
        const int inner = SamplesOf(c.brush.inner, t->spacing);
        // The narrow average counts twice and the wide one once: 10 and 13 give (20 + 13) / 3 =
        // 11.
        const float target =
            (2.0f * t->GetAverageHeight(id->x, id->y, inner / 2) + t->GetAverageHeight(id->x, id->y, inner)) / 3.0f + n;
        // Power is already multiplied by four here, so a brush power of 1 gives 0.4 at the centre.
        // The blend starts from the current height, so smoothing does build up from stamp to
        // stamp, and the displacement limit does not apply to it.
        const float blend = std::clamp(std::clamp(0.1f * power, 0.0f, 1.0f) * f, 0.0f, 1.0f);
        h = cur + blend * (target - cur);
    }
    else
        h = std::min(std::max(cur, orig + a + n), orig + m);
    WriteHeight(c, t, id, h);
}

// Moves each sample from its original height towards the picked one, and never back within a step.
// Original 10, target 20 and falloff 0.5 give 15; a sample already at 17 stays there, unless a
// displacement limit of 4 holds it at 14.
void __EditorFlattenBrush(TDynamicTerrain* t, TFieldSampleId* id, float distance, void* user)
{
    const TEditorBrushContext& c = *static_cast<TEditorBrushContext*>(user);
    float f = LinearFalloff(c, distance);
    // Written as a negated comparison so that NaN is refused as well.
    if (!(f >= 0.01f))
        return;
    f = std::min(f, 1.0f);
    const float orig = Original(*id).GetHeight(), cur = id->sample->GetHeight();
    const float target = c.pickedHeight + Noise(c, t, *id);
    const float r = orig + (target - orig) * f;
    const float m = c.brush.maxDisplacement;
    const float h = orig < target ? std::min(std::max(r, cur), orig + m) : std::max(std::min(r, cur), orig - m);
    WriteHeight(c, t, id, h);
}

// The current height plays no part: each stamp recomputes the sample from its original, so the
// last stamp decides. Original 10, offset 3 and strength 0.5 give 11.5; strength above 1 adds no
// more than the full offset.
void __EditorOffsetBrush(TDynamicTerrain* t, TFieldSampleId* id, float distance, void* user)
{
    const TEditorBrushContext& c = *static_cast<TEditorBrushContext*>(user);
    const float power = c.operation == kEditorOperationSmooth ? c.brush.power * 4.0f : c.brush.power;
    const float f = std::clamp(LinearFalloff(c, distance), 0.0f, 1.0f) * power;
    if (f < 0.01f)
        return;
    const float orig = Original(*id).GetHeight();
    const float offset = c.operation == kEditorOperationLower ? -c.tool.offset : c.tool.offset;
    WriteHeight(c, t, id, orig + std::min(f, 1.0f) * offset + Noise(c, t, *id));
}

void __EditorLayerBrush(TDynamicTerrain*, TFieldSampleId* id, float distance, void* user)
{
    const TEditorBrushContext& c = *static_cast<TEditorBrushContext*>(user);
    const int layer = c.tool.layer;
    // Layers 1 to 4 have a weight of their own, 0 stands for the absence of those four, and 100
    // and 101 clear the sample.
    if (layer < 0 || (layer > 4 && layer != 100 && layer != 101))
        return;
    // A wider inner diameter gives a larger exponent and so a stronger brush away from the centre.
    // Equal diameters give 0.25, which leaves a strength of about 0.40 halfway out, before power.
    const float e = c.brush.outer != 0.0f
                        ? std::clamp((c.brush.inner / c.brush.outer * 0.5f) * (c.brush.inner / c.brush.outer * 0.5f),
                                     0.0f, 1.0f)
                        : 1.0f;
    const float k = std::cos(distance * kHalfPi);
    if (k < 0.0001f)
        return;
    const float s = std::clamp(std::cos(std::pow(1.0f - k, e) * kHalfPi), 0.0f, 1.0f) * c.brush.power;
    if (s < 0.01f)
        return;
    const TFieldSample old = Original(*id);
    TFieldSample* sample = id->sample;
    // Clearing is all or nothing: any sample that passed the strength test is reset whole,
    // whatever the operation. Only 101 also drops the road mapping.
    if (layer >= 100)
    {
        const float none[5] = {0, 0, 0, 0, 0};
        sample->SetSurfaceKind(0);
        sample->SetLayerWeights(none);
        sample->SetRoadFlag(0);
        if (layer == 101)
            sample->ClearRoadMapping();
        id->UpdateLevels();
        return;
    }
    float w[5], o[5];
    sample->GetLayerWeights(w);
    old.GetLayerWeights(o);
    // Layer n lives in w[n - 1]. The fifth weight is read and written back without being changed
    // here.
    const int own = layer - 1;  // -1 for layer 0
    if (c.operation == kEditorOperationLower)
    {
        if (layer == 0)
            for (int i = 0; i < 4; ++i)
                w[i] = std::max(w[i], o[i] + s);
        else
            w[own] = std::min(w[own], o[own] - s);
    }
    else
    {
        if (layer == 0)
            w[0] = std::min(w[0], o[0] - s);
        else
            w[own] = std::max(w[own], o[own] + s);
        // Only the plain operation pushes the other layers down; with "LShift" they keep their
        // weights. For layer 0, w[0] was lowered above, so the loop skips it.
        if (c.operation == kEditorOperationPlain)
            for (int i = 0; i < 4; ++i)
                if (i != own && (layer != 0 || i != 0))
                    w[i] = std::min(w[i], o[i] - s);
    }
    sample->SetLayerWeights(w);
    id->UpdateLevels();
}

void __EditorColorBrush(TDynamicTerrain* t, TFieldSampleId* id, float distance, void* user)
{
    const TEditorBrushContext& c = *static_cast<TEditorBrushContext*>(user);
    const float f = CosineFalloff(c, t->spacing, distance);
    // Power only decides whether the sample is touched; the mix below uses the falloff alone.
    if (f < 0.0f || f * c.brush.power < 0.01f)
        return;
    const TFieldSample old = Original(*id);
    int result[3];
    for (int i = 0; i < 3; ++i)
    {
        // The tool's colour is stored in the opposite channel order to the sample's.
        const int target = c.tool.color[2 - i];
        const int cur = id->sample->GetColorValue(i) * 8, orig = old.GetColorValue(i) * 8;
        // Mixed from the original, so overlapping stamps keep the strongest result: original 80,
        // target 200 and falloff 0.5 give 140, while a current 160 stays.
        const int fresh = uint8_t(int(float(orig) + float(target - orig) * f));
        result[i] = orig < target ? std::max(cur, fresh) : std::min(cur, fresh);
    }
    id->sample->SetColor(result[0], result[1], result[2]);
    id->UpdateLevels();
}

// ---------------------------------------------------------------------------
// Strokes

int TEditorTerrainTools::Apply(TEditorBrushContext* c, const TEditorStroke& stroke, TEditorKeys* keys,
                               TEditorUndoQueue* queue)
{
    TDynamicTerrainManager* manager = gDynamicTerrainManager;
    TDynamicTerrain* terrain = manager ? manager->GetTerrain() : nullptr;
    const int mode = c->tool.mode;
    if (!terrain || (mode != kEditorModeTerrain && mode != kEditorModeRoads && mode != kEditorModeLayer &&
                     mode != kEditorModeColor))
        return 0;
    // "LCtrl" wins when both keys are held. The keys are read on every call, so the operation can
    // change during a stroke.
    c->operation = keys->IsHeld("LCtrl")    ? kEditorOperationLower
                   : keys->IsHeld("LShift") ? kEditorOperationSmooth
                                            : kEditorOperationPlain;
    TTerrainSampleCallback callback = nullptr;
    if (mode == kEditorModeLayer)
        callback = __EditorLayerBrush;
    else if (mode == kEditorModeColor)
        callback = __EditorColorBrush;
    else if (c->tool.subTool == kEditorToolHeight)
        callback = __EditorHeightBrush;
    else if (c->tool.subTool == kEditorToolFlatten)
    {
        // The height is picked only on the press, so the whole drag levels to one height. A press
        // with "LCtrl" keeps the height picked earlier.
        if (stroke.leftWentDown && c->operation != kEditorOperationLower)
            c->pickedHeight = stroke.brush.y;
        callback = c->operation == kEditorOperationSmooth ? __EditorHeightBrush : __EditorFlattenBrush;
    }
    else if (c->tool.subTool == kEditorToolOffset)
        callback = __EditorOffsetBrush;
    if (!callback)
        return 0;
    terrain->ClearPendingChanges();
    const TVector path = stroke.brush - stroke.previous;
    const float d = std::sqrt(path.x * path.x + path.y * path.y + path.z * path.z);
    // A spacing of nothing would never advance: the link allows 0.01 m at least.
    const float spacing = std::max(c->brush.spacing, 0.01f);
    if (d > spacing)
    {
        // Stamps start at the previous position and stop short of the end: a path of 2.5 with
        // spacing 1 is stamped at 0, 1 and 2.
        for (float s = 0.0f; s < d; s += spacing)
        {
            TVector at = stroke.previous + path * (s / d);
            at.w = 1.0f;
            manager->ForEachSample(at, c->brush.outer, callback, c);
            if (keys->IsHeld("Escape"))
            {
                // The open step is closed before being undone, and the loop ends so that no
                // further stamp writes over the restored terrain.
                queue->EndStep();
                queue->Undo();
                break;
            }
        }
    }
    else
        manager->ForEachSample(stroke.brush, c->brush.outer, callback, c);
    return 1;
}

// ---------------------------------------------------------------------------
// Vegetation occupancy

void TEditorVegetationGrid::Build(const TBoundingBox& box)
{
    minX = box.box.min.x;
    minZ = box.box.min.z;
    sizeX = box.box.max.x - box.box.min.x;
    sizeZ = box.box.max.z - box.box.min.z;
    // The side comes from the x extent alone and serves both axes: 1024 by 512 m gives 512 by 512
    // cells of 2 by 1 m. An unusable size leaves side 0, and every lookup then fails.
    const float n = std::floor(sizeX / 2.0f);
    side = n >= 1.0f && n <= 65536.0f && sizeZ > 0.0f ? int(n) : 0;
    cells.assign(size_t(side) * size_t(side), 0);
}

int TEditorVegetationGrid::CellOf(const TVector& p) const
{
    if (side <= 0)
        return -1;
    const float column = std::floor(float(side) * (p.x - minX) / sizeX);
    const float row = std::floor(float(side) * (p.z - minZ) / sizeZ);
    // Tested as floats before the cast, which also refuses NaN. A point exactly on the maximum
    // edge is outside.
    if (!(column >= 0.0f && column < float(side) && row >= 0.0f && row < float(side)))
        return -1;
    return int(row) * side + int(column);
}

int TEditorVegetationGrid::GetCell(const TVector& p) const
{
    const int cell = CellOf(p);
    return cell < 0 ? -1 : cells[size_t(cell)];
}

bool TEditorVegetationGrid::TakeCounted(const TVector& p)
{
    const int cell = CellOf(p);
    // Bit 0 of a cell marks a single plant and the bits above it hold the count, so each plant
    // adds 2. A cell at 42, or 21 plants, is full.
    if (cell < 0 || (cells[size_t(cell)] & 0xFE) > 41)
        return false;
    cells[size_t(cell)] = uint8_t(cells[size_t(cell)] + 2);
    return true;
}

bool TEditorVegetationGrid::TakeSingle(const TVector& p)
{
    const int cell = CellOf(p);
    // Also refused when the cell already has its single plant; counted plants block it only
    // through the shared limit.
    if (cell < 0 || (cells[size_t(cell)] & 0xFE) > 41 || (cells[size_t(cell)] & 1))
        return false;
    cells[size_t(cell)] = uint8_t((cells[size_t(cell)] + 2) | 1);
    return true;
}

void TEditorVegetationGrid::Release(const TVector& p)
{
    const int cell = CellOf(p);
    if (cell < 0)
        return;
    uint8_t& b = cells[size_t(cell)];
    // The mark is cleared whichever sort of plant went, then one is taken off the count without
    // passing below zero: 5 becomes 4, then 2.
    b = uint8_t(b & ~1);
    if (b > 1)
        b = uint8_t(b - 2);
}

// ---------------------------------------------------------------------------
// Vegetation

namespace
{
float Draw()
{
    // A draw close to the top can round to exactly 1 as a float, so an index made from it needs
    // clamping.
    return float(double(gRandom.GetUInt()) / 4294967296.0);
}
}  // namespace

int TEditorVegetationTool::KindOf(int list, int bit)
{
    std::vector<int>& map = maps[list ? 1 : 0];
    if (bit < 0)
        return -1;
    // A kind not in the map is added with the value 0.
    if (size_t(bit) >= map.size())
        map.resize(size_t(bit) + 1, 0);
    return map[size_t(bit)];
}

// Returns true for a plant that stays. The distance is doubled to compare with diameters: inner 4,
// outer 10 and a plant 3.5 m away give t 0.5, so it survives about half the time. Apply must set
// the erase fields first.
bool TEditorVegetationTool::_Keep(void* user, const TEditorPlant& plant)
{
    TEditorVegetationTool* tool = static_cast<TEditorVegetationTool*>(user);
    const TVector d = plant.position - tool->eraseCentre;
    const float a = 2.0f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (a <= tool->eraseInner)
        return false;
    const float span = tool->eraseOuter - tool->eraseInner;
    const float t = span > 0.0f ? (a - tool->eraseInner) / span : 1.0f;
    return Draw() > t;
}

int TEditorVegetationTool::Apply(TEditorBrushContext* c, const TVector& brush, int leftWentDown, TEditorKeys* keys,
                                 TEditorUndoQueue* queue)
{
    TDynamicTerrainManager* manager = gDynamicTerrainManager;
    TDynamicTerrain* terrain = manager ? manager->GetTerrain() : nullptr;
    const TEditorToolSettings& s = c->tool;
    if (!used)
    {
        // The first call starts at the brush itself, so nothing is stamped until a press or enough
        // movement.
        used = true;
        lastStamp = brush;
    }
    if (maps[0].empty() && terrain)
        for (int k = 0; k < 2; ++k)
        {
            maps[k].clear();
            for (int i = 0; i < terrain->nameList[k].GetCount(); ++i)
                maps[k].push_back(__EditorPlantKind(terrain->nameList[k][i].GetString()));
        }
    const int operation = keys->IsHeld("LCtrl") ? 1 : keys->IsHeld("LShift") ? 2 : 0;
    const TVector step = brush - lastStamp;
    if (!(std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z) > s.spacing) && !leftWentDown)
        return 0;
    if (operation == 1)
    {
        eraseCentre = brush;
        eraseInner = s.inner;
        eraseOuter = s.outer;
        DArray<TEditorPlant, 0> removed;
        __EditorRemovePlants(brush, s.outer * 0.5f, _Keep, this, &removed);
        // Gives the cells back, so that new plants can take the place of the erased ones.
        for (const TEditorPlant& plant : removed)
            grid.Release(plant.position);
        const int n = removed.GetCount();
        removed.Clear();
        lastStamp = brush;
        return n;
    }
    const uint32_t mask = s.kindMask & 0x7FFFFFFFu;
    const int kinds = __builtin_popcount(mask);
    // The number of attempts grows with the area: power 10 and outer 10 give a spread of 5 and 78
    // attempts, while small values still give one.
    const float spread = 0.1f * s.power * c->brush.outer * 0.5f;
    const int count = std::max(1, int(std::floor(std::numbers::pi_v<float> * spread * spread)));
    if (terrain && !grid.IsBuilt())
        grid.Build(terrain->box);
    int planted = 0;
    for (int i = 0; i < count; ++i)
    {
        // The radius is drawn evenly, not corrected for area, so plants gather towards the centre.
        // Each attempt takes ten draws even if it is refused later, which keeps the random
        // sequence in step.
        const float r1 = Draw();
        Draw();  // drawn and not used
        const float rotation = Draw() * 360.0f;
        const float scale = s.scaleMin + Draw() * (s.scaleMax - s.scaleMin);
        const float direction = Draw() * 2.0f * std::numbers::pi_v<float>;
        TVector position = brush + TVector(std::sin(direction) * r1 * c->brush.outer * 0.5f, 0.0f,
                                           std::cos(direction) * r1 * c->brush.outer * 0.5f, 0.0f);
        position.w = 1.0f;
        TTerrainSurface surface;
        if (manager && manager->GetHeightAt(position, &surface, 0, 0, 0))
            position.y = surface.height;
        int k = kinds > 0 ? std::clamp(int(Draw() * float(kinds)), 0, kinds - 1) : (Draw(), 0);
        int bit = 0;
        // Drops the lowest set bit until the k-th is reached: mask 10110 in binary with k 1 gives
        // bit 2. An empty mask leaves bit 0.
        for (uint32_t m = mask; m; m &= m - 1, --k)
            if (k == 0)
            {
                bit = __builtin_ctz(m);
                break;
            }
        const float bright = s.brightnessMin + Draw() * (s.brightnessMax - s.brightnessMin);
        uint32_t colour = 0xFF000000u;
        for (int ch = 0; ch < 3; ++ch)
        {
            const float v = (s.channelMin[ch] + Draw() * (s.channelMax[ch] - s.channelMin[ch])) * bright * 255.0f;
            const int value = std::isfinite(v) ? std::clamp(int(std::floor(v)), 0, 255) : 0;
            colour |= uint32_t(value) << (16 - 8 * ch);
        }
        const int kind = KindOf(s.listSelector, bit);
        if (kind < 0 || !terrain)
            continue;
        // The cell is taken only after the kind is known, so a skipped plant uses no room.
        const bool taken = s.listSelector ? grid.TakeCounted(position) : grid.TakeSingle(position);
        if (!taken)
            continue;
        // Saved before placing, so the undo step is told of the spot before it changes.
        queue->SaveVegetation(position);
        __EditorPlacePlant(TEditorPlant{position, kind, rotation, scale, colour});
        ++planted;
    }
    lastStamp = brush;
    return planted;
}
