// The terrain's ground-work sweeps: plough, cultivator, marker, stripping and wheel, and the field
// work's tool passes over them. Heights change only through pending changes; the other fields of a
// sample are written at once. Every sweep runs inside an edit mark so that the worked area is
// re-meshed and re-collided.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/math/noise.h"
#include "core/system/log.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/levelmeshes.h"

float __ToolRamp(float x, float x0, float x1, float y0, float y1)
{
    // Outside the range the end values hold. x0 must lie below x1, or the division breaks down
    // where they meet. The range 1 to 5 with values 0 to 0.9 gives 0.45 at x = 3.
    if (x < x0)
        return y0;
    if (x > x1)
        return y1;
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

bool __ToolSizeUsable(float metres)
{
    // Bounds the sweeps' loops too: 50 m in steps of 0.05 m makes 1001 columns. A NaN or infinite
    // size fails here.
    return std::isfinite(metres) && metres >= 0.0f && metres <= 50.0f;
}

namespace
{
// The number of points of a run from 0 to length in steps (both ends included when they fall on a
// step; a small tolerance keeps 0.8 / 0.05 from losing its last point to rounding).
int Steps(float length, float step)
{
    return int(std::floor(length / step + 1.0e-3f)) + 1;
}

bool IsFieldSoil(const TFieldSample* s)
{
    float w[5];
    s->GetLayerWeights(w);
    // Weights are stored in steps of 1/31, so a stored 3 (0.097) still passes and a 4 (0.129)
    // fails.
    return w[0] <= 0.1f && w[2] <= 0.1f;
}

void AddLayer3(TFieldSample* s, float amount)
{
    float w[5];
    s->GetLayerWeights(w);
    // SetLayerWeights clamps to 0..1, so repeated additions saturate and negative amounts stop at
    // zero.
    w[3] += amount;
    s->SetLayerWeights(w);
}

TVector Row(const TMatrix& m, int i)
{
    return TVector(m.m[i][0], m.m[i][1], m.m[i][2], 0.0f);
}

TVector Position(const TMatrix& m)
{
    return TVector(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
}

TVector Add(const TVector& a, const TVector& b, float s)
{
    return TVector(a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, 1.0f);
}

int Truncate(float v)
{
    return __TerrainTrunc(v);
}

// One rebuild of the terrain's patches after a sweep.
void Finished(TDynamicTerrain* t)
{
    std::atomic_ref<int32_t>(t->editCounter).fetch_add(1, std::memory_order_relaxed);
}

void LogUnusable(const char* method, const char* what, float value)
{
    // One count serves all callers: after eight messages the log stays quiet, however many frames
    // a bad size keeps coming.
    static std::atomic<int> said{0};
    if (said.fetch_add(1) < 8)
        LogError(method, "%s %g is not worked with", what, double(value));
}

// The marker's and the stripping sweep's grid: 9 rows across the width in steps of 0.05 m.
template <class F>
void ForGrid(const TMatrix& pose, float width, F&& point)
{
    const TVector p = Position(pose), across = Row(pose, 0), forward = Row(pose, 2);
    const int columns = Steps(width, 0.05f);
    for (int row = 0; row < 9; ++row)
    {
        const float e = -0.2f + 0.05f * float(row);
        for (int c = 0; c < columns; ++c)
        {
            // Centres the columns on the pose: a width of 0.8 gives 17 points from -0.4 to 0.4.
            // The callback gets the world point and its two local offsets.
            const float s = -width * 0.5f + 0.05f * float(c);
            point(Add(Add(p, across, s), forward, e), s, e);
        }
    }
}

// The ridge rows: offset b across, height h, noise amplitude a, density d, layer-3 weight w.
struct TRidgeRow
{
    float b, h, a, d, w;
};
// Heights climb to 0.25 around b = -0.60 and fall off on both sides. Rows with h = 0 still add
// noise but do not turn the soil to kind 1. d is scaled by 16 when applied, so 0.5 adds 8 to the
// density.
constexpr TRidgeRow kRidge[17] = {
    {-0.35f, 0.01f, 0.01f, 0.0f, 1.0f},  {-0.40f, 0.05f, 0.01f, 0.5f, 1.0f},  {-0.45f, 0.16f, 0.03f, 0.3f, 1.0f},
    {-0.50f, 0.20f, 0.03f, 0.5f, 1.0f},  {-0.55f, 0.22f, 0.05f, 0.8f, 0.3f},  {-0.60f, 0.25f, 0.05f, 0.7f, 0.2f},
    {-0.65f, 0.25f, 0.03f, 0.6f, 0.1f},  {-0.70f, 0.21f, 0.03f, 0.5f, -0.1f}, {-0.75f, 0.20f, 0.04f, 0.5f, -0.1f},
    {-0.80f, 0.18f, 0.04f, 0.4f, -0.1f}, {-0.85f, 0.15f, 0.05f, 0.3f, -0.1f}, {-0.90f, 0.10f, 0.05f, 0.2f, -0.1f},
    {-0.95f, 0.05f, 0.05f, 0.2f, 0.0f},  {-1.00f, 0.02f, 0.05f, 0.1f, 0.0f},  {-1.05f, 0.0f, 0.04f, 0.1f, 0.0f},
    {-1.10f, 0.0f, 0.04f, 0.1f, 0.0f},   {-1.15f, 0.0f, 0.03f, 0.0f, 0.0f},
};
}  // namespace

float TDynamicTerrain::PloughSweep(const TMatrix& pose, float v, int tagOffset, int flip)
{
    // Written as negated tests so that NaN is refused too. With a unit up axis, the limit of 0.5
    // refuses a plough tilted by more than 60 degrees.
    if (!(v >= 0.5f) || !(pose.m[1][1] >= 0.5f))
        return 0.0f;
    // Flattened and brought back to unit length so that a rolled plough still cuts its full width
    // on the ground. flip then mirrors it to the other side.
    TVector across(pose.m[0][0], 0.0f, pose.m[0][2], 0.0f);
    const float length = across.Length();
    if (!(length > 0.0f))
        return 0.0f;
    across = across * ((flip ? -1.0f : 1.0f) / length);
    const TVector forward = Row(pose, 2);
    TVector work = Add(Position(pose), forward, flip ? -0.3f : 0.3f);

    // A single point 0.4 m ahead decides for the whole pass. It is tested before MarkAreaStart, so
    // the early return leaves no mark open.
    const TFieldSampleId probe = GetSampleAt(Add(work, forward, 0.4f), 0);
    if (!probe.sample || probe.sample->GetSurfaceKind() == 2 || !IsFieldSoil(probe.sample))
        return 0.0f;

    MarkAreaStart(0);
    int count = 0;
    float depth = 0.0f;
    for (int row = 0; row < 27; ++row)
    {
        // Rows run from 0.4 m ahead to 0.38 m behind. The cut widens by one point a row, from 1 to
        // 18 as depth reaches 0.51, then keeps that width, which gives it a slanted front edge.
        const float u = 0.4f - 0.03f * float(row);
        const int points = Steps(depth, 0.03f);
        for (int k = 0; k < points; ++k)
        {
            const float s = -0.1f - 0.03f * float(k);
            TFieldSampleId* c = GetUpdateSample(Add(Add(work, forward, u), across, s), kUpdateTagAny, 1);
            // Grid points 0.03 m apart can hit one sample several times; the tag set below lets it
            // be lowered just once.
            if (!c || c->tag != 0 || c->sample->GetRoadFlag())
                continue;
            TFieldSample* sample = c->sample;
            const int kind = sample->GetSurfaceKind();
            if (kind == 1)
                continue;
            AddLayer3(sample, 1.0f);
            // The returned area counts kind 0 ground; other kinds are cut but add nothing to it.
            if (kind == 0)
                ++count;
            sample->SetDensity(0);
            sample->SetSurfaceKind(1);
            c->duration = 0.02f;
            c->tag = 1;
            // Start and target drop together, so the ridge rows, which build on start, rise from
            // the lowered floor where they overlap the cut.
            c->start -= 0.3f;
            c->target -= 0.3f;
            sample->SetToolValue(64);
        }
        if (depth < 0.5f)
            depth += 0.03f;
    }

    // Moves the origin for the second pass. The first ridge row then lies 0.60 across from the old
    // origin, at the far edge of the cut (0.61), and the last one at 1.40.
    work = Add(Add(work, across, -0.25f), forward, -0.4f);
    for (const TRidgeRow& r : kRidge)
        for (int k = 1; k <= 3; ++k)
        {
            const float f = 0.1f * float(k);
            const float n = (FractalNoise2D((work.x + r.b) * 3.0f, (work.z + f) * 3.0f, 2.0f, 2.0f, 3) + 1.0f) * 0.5f;
            TFieldSampleId* c = GetUpdateSample(Add(Add(work, across, r.b), forward, f), kUpdateTagAny, 1);
            // Accepts untouched or freshly cut samples. The tag set below then shuts out later
            // ridge points, as long as 11 + tagOffset is neither 0 nor 1.
            if (!c || (c->tag != 0 && c->tag != 1) || c->sample->GetRoadFlag())
                continue;
            TFieldSample* sample = c->sample;
            const float candidate = c->start + r.h + r.a * n;
            if (r.h > 0.0f)
                sample->SetSurfaceKind(1);
            c->weight = 0.4f;
            sample->SetDensity(Truncate(float(sample->GetDensity()) + r.d * 16.0f));
            AddLayer3(sample, r.w);
            c->elapsed = 0.0f;
            c->duration = 0.3f;
            c->target = std::max(c->target, candidate);
            c->tag = uint8_t(11 + tagOffset);
        }
    MarkAreaEnd();
    Finished(this);
    return spacing * spacing * float(count);
}

float TDynamicTerrain::CultivateSweep(const TMatrix& pose, float distance, const TBoundingBox& box, float k, float,
                                      int strong)
{
    // The contact sweeps every kCultivatorStep of its way (a frame moves it a few centimetres).
    if (!(std::fabs(distance) >= kCultivatorStep))
        return 0.0f;
    const float width = box.GetSize().x;
    if (!__ToolSizeUsable(width))
    {
        LogUnusable("TDynamicTerrain::CultivateSweep", "a working width of", width);
        return 0.0f;
    }
    MarkAreaStart(0);
    const TVector p = Position(pose);
    int count = 0;
    ForGrid(pose, width, [&](const TVector& at, float s, float e) {
        const float n = FractalNoise2D((p.x + s) * 4.0f, (p.z + e) * 4.0f, 2.0f, 2.0f, 3);
        TFieldSampleId* c = GetUpdateSample(at, kUpdateTagNew, 1);
        if (!c || c->sample->GetRoadFlag())
            return;
        TFieldSample* sample = c->sample;
        // A k of 0.1 adds 25.5 per hit. The cap of 128 is cut to 127 by SetToolValue.
        const float t1 = std::clamp(float(sample->GetToolValue()) + k * 255.0f, 0.0f, 128.0f);
        sample->SetToolValue(int(t1));
        // The four factors sum to 1, so level ground keeps its height apart from the noise term,
        // while bumps are smoothed out.
        c->target = 0.1f * GetAverageHeight(c->x, c->y, 5) + 0.2f * GetAverageHeight(c->x, c->y, 4) +
                    0.3f * GetAverageHeight(c->x, c->y, 3) + 0.4f * GetAverageHeight(c->x, c->y, 2) + 0.03f * n;
        // Read before the change below: ploughed soil counts towards the area now and, once turned
        // to kind 3, no more.
        const int kind = sample->GetSurfaceKind();
        if (kind == 1)
            ++count;
        // Height target and tool value have changed by now; the layers, kind and density depend on
        // this soil test.
        if (IsFieldSoil(sample))
        {
            float w[5];
            sample->GetLayerWeights(w);
            if (kind == 1 || strong)
            {
                // Layer 3 gains more than 1 and so saturates at once, while the others fade: a
                // full layer 1 drops to 0.56 before rounding.
                const float change[5] = {-0.22f, -0.44f, -0.44f, 1.1f, -0.44f};
                for (int i = 0; i < 5; ++i)
                    w[i] += change[i];
                sample->SetSurfaceKind(3);
            }
            else
            {
                const float change[5] = {0.0f, -0.8f, -0.8f, 0.8f, -0.8f};
                for (int i = 0; i < 5; ++i)
                    w[i] += change[i];
                // Adds the gain a second time for unploughed soil when strong is off: k = 0.1 from
                // 0 stores 51 rather than 25.
                sample->SetToolValue(int(std::clamp(t1 + k * 255.0f, 0.0f, 128.0f)));
            }
            sample->SetLayerWeights(w);
            sample->SetDensity(5);
        }
    });
    MarkAreaEnd();
    Finished(this);
    return spacing * spacing * float(count);
}

float TDynamicTerrain::MarkSweep(const TMatrix& pose, const TBoundingBox& box, float k, float densityStep)
{
    const float width = box.GetSize().x;
    if (!__ToolSizeUsable(width))
    {
        LogUnusable("TDynamicTerrain::MarkSweep", "a working width of", width);
        return 0.0f;
    }
    MarkAreaStart(1);
    int count = 0;
    ForGrid(pose, width, [&](const TVector& at, float, float) {
        TFieldSampleId* c = GetUpdateSample(at, kUpdateTagAny, 1);
        // Tag 5 marks a sample as done, so grid points that share one do not add twice. It is set
        // before the road test, so a road sample is passed over early the next time as well.
        if (!c || c->tag == 5)
            return;
        c->tag = 5;
        TFieldSample* sample = c->sample;
        if (sample->GetRoadFlag())
            return;
        if (densityStep != 0.0f)
            sample->SetDensity(Truncate(float(sample->GetDensity()) + densityStep * 5.0f));
        const int old = sample->GetToolValue();
        sample->SetToolValue(int(std::clamp(k * 255.0f + float(old), 0.0f, 128.0f)));
        // Samples that had no tool value count, so going over ground that already holds one adds
        // no area.
        if (old == 0)
            ++count;
    });
    MarkAreaEnd();
    Finished(this);
    return spacing * spacing * float(count);
}

float TDynamicTerrain::StripSweep(const TMatrix& pose, float speed, const TBoundingBox& box)
{
    if (!(std::fabs(speed) >= 0.5f))
        return 0.0f;
    const float width = box.GetSize().x;
    if (!__ToolSizeUsable(width))
    {
        LogUnusable("TDynamicTerrain::StripSweep", "a working width of", width);
        return 0.0f;
    }
    MarkAreaStart(0);
    ForGrid(pose, width, [&](const TVector& at, float, float) {
        TFieldSampleId* c = GetUpdateSample(at, kUpdateTagNew, 1);
        if (!c || c->sample->GetRoadFlag())
            return;
        const int kind = c->sample->GetSurfaceKind();
        if (kind == 1 || kind == 3)
            c->sample->SetSurfaceKind(0);
        c->sample->SetDensity(2);
    });
    MarkAreaEnd();
    Finished(this);
    return 0.0f;
}

float TDynamicTerrain::WheelSweep(const TMatrix& pose, const TVector& velocity, float W, float R, float c, float g,
                                  float L, int contact, int)
{
    if (!__ToolSizeUsable(W) || !__ToolSizeUsable(R))
    {
        LogUnusable("TDynamicTerrain::WheelSweep", "a tyre of width and radius", !__ToolSizeUsable(W) ? W : R);
        return 0.0f;
    }
    const TVector p = Position(pose), across = Row(pose, 0), forward = Row(pose, 2);
    const float horizontal = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    if (horizontal > 0.5f && velocity.Dot(forward) < 0.0f)
        c = -c;
    float s = std::max(0.0f, std::trunc(std::max(0.0f, std::fabs(c) - 0.3f) - g));
    // Truncation makes s and skid whole steps: c = 3.5 with g = 1 gives 2.2, so s = 2. skid
    // depends on the sign of c: with g = 4 it is 1 at c = 1 but 5 at c = -1.
    float skid = std::trunc(std::max(0.0f, g - 1.9f * c - 0.5f));
    if (!contact)
        s = skid = 0.0f;
    const bool spinning = s > 0.5f;
    const float speed = velocity.Length();
    // With a unit forward axis this is the cosine of the angle between travel and heading, so
    // sliding needs more than about 26 degrees. Standing still counts as straight, which avoids a
    // division by zero.
    const float along = speed > 0.0f ? std::fabs(velocity.Dot(forward) / speed) : 1.0f;
    const bool sliding = along < 0.9f && std::fabs(g) > 2.0f;

    int count = 0;
    const int across_points = Steps(W, 0.1f);
    for (int i = 0; i < across_points; ++i)
    {
        const float a = -W * 0.5f + 0.1f * float(i);
        const bool edge = a - (-W * 0.5f) < 0.15f || W * 0.5f - a < 0.15f;
        const TVector centre = Add(p, across, a);
        for (int j = 0; j < 7; ++j)
        {
            const float b = -0.3f + 0.1f * float(j);
            TVector at = Add(centre, forward, b);
            const TFieldSampleId id = GetSampleAt(at, 1);
            if (!id.sample)
                continue;
            TFieldSample* sample = id.sample;
            const float h = sample->GetHeight();
            // Puts the point on the ground before measuring, so q includes the wheel point's
            // height above the soil and a lifted wheel falls outside the limits below.
            at.y = h;
            const float q = at.Distance(centre);
            const int kind = sample->GetSurfaceKind();
            if (sample->GetRoadFlag())
            {
                if (kind == 2 && (spinning || sliding || skid > 1.0f) && q < R / 3.0f + 0.1f)
                {
                    int rgb[3];
                    for (int k = 0; k < 3; ++k)
                    {
                        // Colours are stored in steps of 8, so taking 10 drops two steps: 248
                        // becomes 238 and reads back as 232. Channels at 80 or below are left
                        // alone, which ends the darkening.
                        rgb[k] = sample->GetColorValue(k) * 8;
                        if (rgb[k] > 80)
                            rgb[k] -= 10;
                    }
                    sample->SetColor(rgb[0], rgb[1], rgb[2]);
                    id.UpdateLevels();
                }
                continue;
            }
            if (kind == 2 || !IsFieldSoil(sample))
                continue;
            // Density 0 is worked as 4, which is also the value the lowered density below starts
            // from.
            const int e = sample->GetDensity() == 0 ? 4 : sample->GetDensity();
            const bool ploughed = kind == 1;
            const float rate = ploughed ? 0.5f : 0.4f;
            const float share = ploughed ? 0.2f : 0.1f;
            float base = ploughed ? 0.5f : 0.4f;
            const float rampStart = ploughed ? 0.5f : 2.0f, rampEnd = ploughed ? 2.0f : 5.0f;
            // 0.00125 is 1/800, so L from 200 to 1000 blends from 0.05 to the full base: 600 on
            // ploughed soil gives 0.275.
            base = L < 200.0f ? 0.05f : L > 1000.0f ? base : 0.05f + (base - 0.05f) * (L - 200.0f) * 0.00125f;
            const float speedTerm = __ToolRamp(g, rampStart, rampEnd, 0.0f, share);
            const float spinTerm = s < 0.2f ? 0.0f : s > 2.0f ? 1.5f : (s - 0.2f) * 0.8333333f;
            const float densityFactor = e < 3 ? 0.1f : e > 10 ? 0.3f : 0.1f + float(e - 3) * 0.02857143f;
            const float sink = (spinTerm + speedTerm + base) * densityFactor;
            if (q > R * 0.5f + 0.2f)
                continue;
            // The sink in density steps; below 0.0375 it gives 0 and the height target is left
            // alone. Ploughed soil with L = 1000, density 4 and neither spin nor g sinks by 0.5 x
            // 0.1286 = 0.064, so m is 1 and the target drops by 3.2 cm.
            const int m = int(std::trunc(sink * 16.0f + 0.4f));
            if (m < 1)
            {
                TFieldSampleId* r = GetUpdateSample(at, kUpdateTagNew, 1);
                if (!r)
                    continue;
                if (!edge)
                    r->weight = 1.0f;
                if (sliding)
                    AddLayer3(sample, __ToolRamp(g, 1.0f, 5.0f, 0.0f, 0.9f));
                else if (kind == 0)
                    AddLayer3(sample, __ToolRamp(g, 1.0f, 3.0f, 0.0f, 0.03f));
                ++count;
            }
            else if (q <= R * 0.5f + 0.05f)
            {
                TFieldSampleId* r = GetUpdateSample(at, kUpdateTagNew, 1);
                if (!r)
                    continue;
                r->target = h - sink * rate;
                r->duration = 0.1f;
                r->weight = edge ? 0.3f : 1.0f;
                sample->SetDensity(e - m);
                // The middle point's rim lies to the right (its own line would raise the rut).
                const float side = a < 0.0f ? -1.0f : 1.0f;
                // The rim sits W + 0.1 from the centre line, which is 0.3 m outside the tyre's
                // edge for W = 0.4.
                if (TFieldSampleId* rim = GetUpdateSample(Add(Add(p, forward, b), across, side * (W + 0.1f)),
                                                          kUpdateTagAny, 1))
                {
                    // Adds rather than assigns: the deep points of one side and row share this rim
                    // position, so a wider tyre piles it higher.
                    rim->target += sink * 0.1f;
                    rim->duration = 0.1f;
                    rim->weight = 0.5f;
                    rim->sample->SetDensity(e + std::max(1, m / 2));
                }
                float layer = 0.0f;
                if (spinning)
                    layer += 0.3f;
                if (skid > 0.0f && q < R * 0.5f + 0.1f)
                    layer += 0.2f * std::clamp(skid, 0.0f, 1.0f);
                if (sliding)
                    layer += __ToolRamp(g, 1.0f, 5.0f, 0.0f, 0.9f);
                if (layer != 0.0f)
                    AddLayer3(sample, layer);
                ++count;
            }
        }
    }
    Finished(this);
    return spacing * spacing * float(count);
}

void TDynamicTerrain::ClearToolValues()
{
    bool any = false;
    for (int i = 0; i < pages.GetCount(); ++i)
    {
        TPage* page = &pages.data[i];
        // Pages of the changes file hold tool values as well as pages changed since it was written.
        if (!(page->LoadFlags() & (kPageChanged | kPageInChanges)))
            continue;
        // Remembered so that a page loaded just for this scan is dropped again if it held no tool
        // values.
        const bool wasLoaded = page->IsLoaded();
        if (!wasLoaded)
            _LoadPage(page);
        if (!page->IsLoaded() || !page->data || !page->data->samples)
            continue;
        bool changed = false;
        TFieldSample* samples = page->data->samples;
        for (int k = 0, n = GetPageSamples(); k < n; ++k)
            if (samples[k].GetToolValue() != 0)
            {
                samples[k].SetToolValue(0);
                changed = true;
            }
        if (changed)
        {
            // A changed page stays in memory until it is saved (eviction keeps unsaved pages).
            page->RaiseFlags(kPageMeshRefresh | kPageChanged);
            any = true;
        }
        else if (!wasLoaded)
            page->Unload(this);
    }
    // Forced: the pages' whole refresh flags are the work, with no rectangle queued.
    if (any)
        gTerrainLevelMeshes.RefreshMeshes(this, 1);
}

float TDynamicTerrain::ApplyTool(const TMatrix& tool, float contact, int kind, int reversed)
{
    // contact takes the place of v and must reach 0.5, kind shifts the ridge tag up from 11, and
    // reversed is the mirror flag.
    return PloughSweep(tool, contact, kind, reversed);
}

float TDynamicTerrain::ApplyBox(const TMatrix& tool, float contact, const TBoundingBox& box, float strength,
                                float value, int flag)
{
    // contact arrives as the distance, so calls below kCultivatorStep do nothing; flag becomes
    // strong.
    return CultivateSweep(tool, contact, box, strength, value, flag);
}

void TDynamicTerrain::UpdateChanges(float step)
{
    ThreadUpdate(step);
    UnloadIdlePages(step);
}
