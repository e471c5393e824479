// The road stamps: a cross-section of road laid into the level-0 samples at one frame of a path.
// Each touched sample is kept in the editor's open undo step before it changes and written into
// every level at once; a sample the open step already holds is left alone, so the overlapping
// stamps of one step do not pile up.
#include <algorithm>
#include <cmath>

#include "core/math/noise.h"
#include "farm/dynamicterrain/roads/roads.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/editor/editormanager.h"

// Lays one cross-section of road per call, while these two strokes carry height, texture position
// and last position from stamp to stamp, so that a row of calls reads as one road. StampRoad and
// StampEditorRoad share a plan: build the edges, limit the cross slope, leave if the terrain has
// no sample there, advance the stroke, then change samples by pass. The stamps must come in path
// order, since a left edge more than 10 m from the last centre starts a new stroke; a road begun
// nearer than that continues the old one.
TLevelRoadStroke gLevelRoadStroke;
TEditorRoadStroke gEditorRoadStroke;

namespace
{
// The cross axis from L to R, its vertical part limited to 0.1; L and R placed again half their
// distance either side of their midpoint. Answers the vertical part.
float LimitCrossSlope(TVector* left, TVector* right, float half)
{
    TVector across = (*right - *left).GetNormalized();
    if (std::fabs(across.y) > 0.1f)
    {
        // Normalising again lifts the part a little above 0.1: (0.8, 0.6, 0) becomes (0.8, 0.1, 0)
        // and then about (0.992, 0.124, 0).
        across.y = across.y > 0.0f ? 0.1f : -0.1f;
        across = across.GetNormalized();
        // Taken before left is overwritten, since right is placed from the same midpoint.
        const TVector mid = (*left + *right) * 0.5f;
        *left = mid - across * half;
        *right = mid + across * half;
        left->w = right->w = 1.0f;
    }
    return across.y;
}

// The smoothed stroke height follows the centre by half the distance moved, at most all the way.
float Follow(float height, float target, float moved)
{
    // From height 2 towards 3, a move of 0.3 m gives 2.15; from 2 m on the target is reached in
    // one stamp. Short bumps are thus smoothed out along the road.
    return height + (target - height) * std::min(moved * 0.5f, 1.0f);
}

// A level-0 sample the stamp may change: it exists and the open undo step does not hold it yet.
// Its old value is kept in the step.
bool TakeSample(TDynamicTerrain* t, const TVector& p, TFieldSampleId* id)
{
    *id = t->GetSampleAt(p, 1);
    // The sample is saved before the caller changes it, so undo gets the old value. With
    // overlapping stamps, the first to reach a sample within a step decides it.
    if (id->IsEmpty() || gDynamicTerrainEditorManager->GetSavedSample(id->x, id->y))
        return false;
    gDynamicTerrainEditorManager->SaveSample(*id);
    return true;
}

bool HasSample(TDynamicTerrain* t, const TVector& p)
{
    return !t->GetSampleAt(p, 1).IsEmpty();
}

// w = 0 makes it a direction, which a sum with a point leaves as a point.
TVector Row(const TMatrix& m, int i)
{
    return TVector(m.m[i][0], m.m[i][1], m.m[i][2], 0.0f);
}

TVector Point(const TVector& v)
{
    return TVector(v.x, v.y, v.z, 1.0f);
}

// The depth of the two ruts of a track across the road (0 at the edges, 1 in the wheel tracks).
float RutDepth(float u)
{
    // The thresholds run from the top down and the first one passed decides: u = 0.75 and u = 0.25
    // give 1, the ridge at 0.5 gives 0.6, and the band's margins outside 0 to 1 give 0.
    if (u > 1.0f)
        return 0.0f;
    if (u > 0.9f)
        return 0.3f;
    if (u > 0.8f)
        return 0.9f;
    if (u > 0.7f)
        return 1.0f;
    if (u > 0.6f)
        return 0.9f;
    if (u > 0.4f)
        return 0.6f;
    if (u > 0.3f)
        return 0.9f;
    if (u > 0.2f)
        return 1.0f;
    if (u > 0.1f)
        return 0.9f;
    if (u > 0.0f)
        return 0.3f;
    return 0.0f;
}

void AddWeights(TFieldSample* s, const float add[5])
{
    float w[5];
    s->GetLayerWeights(w);
    for (int i = 0; i < 5; ++i)
        w[i] += add[i];
    s->SetLayerWeights(w);
}

// The road band's surface: no vegetation, and the road kind and flag inside the edges.
void LaySurface(TFieldSample* s, float u)
{
    s->SetDensity(0);
    if (u >= 0.0f && u <= 1.0f)
    {
        s->SetSurfaceKind(2);
        s->SetRoadFlag(1);
    }
}
}  // namespace

float __RoadNoise(float x)
{
    return FractalNoise1D(x, 2.0f, 2.0f, 3);
}

bool __CheckRoadSettings(const TRoadSettings& s)
{
    const float reals[] = {s.heightMax, s.heightMin, s.heightFrequency, s.widthMax, s.widthMin,
                           s.widthFrequency, s.edgeOffset, s.shoulder, s.smooth};
    for (float r : reals)
        if (!std::isfinite(r))
            return false;
    // The order of the two widths is not checked: with the minimum above the maximum, the noise
    // just runs the other way between them.
    return s.widthMin >= 0.0f && s.widthMin <= 50.0f && s.widthMax >= 0.0f && s.widthMax <= 50.0f;
}

void TDynamicTerrain::StampRoad(const TMatrix& frame, float width, int pass)
{
    // Written as a negation so that a NaN width is refused too. The width is a gate and nothing
    // more; the road laid below is 4 m wide.
    if (!(std::fabs(width) >= 0.5f))
        return;
    const TVector across = Row(frame, 0), along = Row(frame, 2), centre = Point(frame.GetTranslation());
    TVector left = centre - across * 2.0f, right = centre + across * 2.0f;
    left.w = right.w = 1.0f;
    const float slope = LimitCrossSlope(&left, &right, 2.0f);
    // Leaves before the stroke is touched, so a road crossing a hole in the terrain resumes from
    // its last good stamp, or restarts if the gap is over 10 m.
    if (!HasSample(this, centre) || !HasSample(this, left) || !HasSample(this, right))
        return;

    TLevelRoadStroke& k = gLevelRoadStroke;
    left.y += 0.05f * __RoadNoise(k.phase[0]);
    right.y += 0.05f * __RoadNoise(k.phase[1]);
    // After a restart the distance moved comes out 0, so Follow leaves the height at the centre's
    // own.
    if (left.Distance(k.last) > 10.0f)
    {
        k.last = centre;
        k.height = centre.y;
        k.texture = 0.0f;
        k.phase[0] = k.phase[1] = 0.0f;
    }
    const float moved = k.last.Distance(centre);
    k.last = centre;
    // A quarter per metre matches v below, which divides by 4 m, so the texture runs on from stamp
    // to stamp without a jump.
    k.texture += moved * 0.25f;
    k.height = Follow(k.height, centre.y, moved);
    k.height += 0.05f * __RoadNoise(k.phase[0]);

    // The brushes sit 2.2 m from the centre, just outside the road's 2 m edges. The stroke has
    // already moved on, as in pass 0.
    if (pass == 1)
    {
        Brush(centre - across * 2.2f, 1.6f, 5.5f, 7.0f, 1.0f, 0, 2, 0);
        Brush(centre + across * 2.2f, 1.6f, 5.5f, 7.0f, 1.0f, 0, 2, 0);
        return;
    }
    if (pass != 0)
        return;

    // The left edge, so u is 0 there and 1 at the right edge: c = -2 gives 0 and c = 2 gives 1.
    const TVector origin = centre - across * 2.0f;
    for (int row = 0; row <= 5; ++row)
    {
        // Six rows from -0.1 to 0.1 m, as long as the 0.2 m between the stamps of
        // CreateRoadFromCurve, so the strips meet.
        const float n = -0.1f + 0.04f * float(row);
        for (int column = 0; column <= 400; ++column)
        {
            const float c = -8.0f + 0.04f * float(column);
            const TVector p = Point(centre + across * c + along * n);
            TFieldSampleId id;
            if (!TakeSample(this, p, &id))
                continue;
            TFieldSample* s = id.sample;
            const TVector d = p - origin;
            const float u = d.Dot(across) / 4.0f, v = d.Dot(along) / 4.0f;
            // The slope adds nothing at the left edge and its full value at the right: with 0.1,
            // the right edge lies 0.1 m higher.
            const float h = k.height + 0.1f + (c + 2.0f) * slope * 0.25f;
            if (u >= -0.1f && u <= 1.1f)
            {
                // The weight fades over the outer part of the band: 0 at u = -0.1, 0.5 on the edge
                // at u = 0, 1 from u = 0.1 to 0.9, and back to 0 at 1.1.
                float f = 1.0f;
                if (u < 0.1f)
                    f = (u + 0.1f) * 5.0f;
                else if (u > 0.9f)
                    f = 1.0f - (u - 0.9f) * 5.0f;
                s->SetHeight(h, id.x, id.y, this);
                float w[5];
                s->GetLayerWeights(w);
                // The larger value is kept, so a sample already richer in these layers does not
                // lose any where the road fades out.
                w[3] = std::max(w[3], 1.2f * f);
                w[4] = std::max(w[4], 1.2f * f);
                s->SetLayerWeights(w);
                LaySurface(s, u);
            }
            // The first pair is filled only while both values read are 0, whereas the second takes
            // the new mapping each time. Both are written over the full 16 m strip, not just the
            // band, so u runs from -1.5 to 2.5.
            if (s->GetRoadValue(0) == 0 && s->GetRoadValue(1) == 0)
                s->SetRoadMappingPair(0, u + 1.0f, v + k.texture);
            s->SetRoadMappingPair(1, u + 1.0f, v + k.texture);
            id.UpdateLevels();
        }
    }
}

void TDynamicTerrain::StampEditorRoad(const TMatrix& frame, TRoadSettings settings, int pass, float travelled)
{
    const TRoadSettings& S = settings;
    const TVector across = Row(frame, 0), along = Row(frame, 2);
    // The same formulas as RebuildPreview, with the real distance in place of its point number, so
    // road and preview vary alike.
    const float offset =
        S.heightMin + (S.heightMax - S.heightMin) * (__RoadNoise(S.heightFrequency * travelled * 0.1f) + 1.0f) / 2.0f;
    const TVector C = Point(frame.GetTranslation() + TVector(0.0f, offset, 0.0f, 0.0f));
    const float a = (__RoadNoise(S.widthFrequency * travelled * 0.1f) + 1.0f) / 2.0f;
    const float b = (__RoadNoise(S.widthFrequency * travelled * 0.1f + S.edgeOffset) + 1.0f) / 2.0f;
    const float half = (S.widthMax - S.widthMin) / 2.0f;
    const float r = half * a + S.widthMin / 2.0f, l = half * b + S.widthMin / 2.0f;
    const float W = r + l;
    // W divides the mapping and the slope below, so a road of no width has to stop here.
    if (!(W > 0.0f) || !std::isfinite(W))
        return;
    // r is the distance to L and l the distance to R. They differ with the noise, so the centre is
    // generally not midway between the edges.
    TVector L = Point(C - across * r), R = Point(C + across * l);
    const float slope = LimitCrossSlope(&L, &R, W * 0.5f);
    if (!HasSample(this, C) || !HasSample(this, L) || !HasSample(this, R))
        return;

    TEditorRoadStroke& k = gEditorRoadStroke;
    L.y += 0.05f * __RoadNoise(k.phase[0]);
    R.y += 0.05f * __RoadNoise(k.phase[1]);
    // The three last points are reset together, so both distances below come out 0 and neither
    // phases nor texture move on this stamp.
    if (L.Distance(k.last) > 10.0f)
    {
        k.last = C;
        k.lastLeft = L;
        k.lastRight = R;
        k.height = C.y;
        k.texture = 0.0f;
        k.phase[0] = k.phase[1] = 0.0f;
    }
    const float d = k.last.Distance(C), dl = k.lastLeft.Distance(L);
    k.phase[0] += dl;
    k.phase[1] += dl;
    k.texture += 0.25f * d;
    k.height = Follow(k.height, C.y, d);
    k.height += 0.05f * __RoadNoise(k.phase[1]);
    const float angle = std::atan2(across.z, across.x);
    // A third of the terrain's sample spacing, so that stepping along a turned frame does not skip
    // samples; repeated hits on one sample are refused by TakeSample.
    const float e = spacing / 3.0f;

    if (pass == 1 || pass == 2)
    {
        // The smoothing passes' diameter: the editor's outer brush size.
        const float diameter = gDynamicTerrainEditorManager->GetBrush().outer;
        // Each smoothing pass has its own context, kept in the stroke from stamp to stamp.
        TEditorBrushContext& context = k.smooth[pass - 1];
        context.operation = kEditorOperationSmooth;
        // For W = 3.3, pass 1 works 1.85 m from the centre, 0.2 m beyond half the width, and pass
        // 2 at 1.1 m, inside the road, with a third brush on the centre.
        const float reach = pass == 1 ? W / 2.0f + 0.2f : W / 3.0f;
        if (gDynamicTerrainManager)
        {
            gDynamicTerrainManager->ForEachSample(Point(C - across * reach), diameter, __EditorHeightBrush, &context);
            gDynamicTerrainManager->ForEachSample(Point(C + across * reach), diameter, __EditorHeightBrush, &context);
            if (pass == 2)
                gDynamicTerrainManager->ForEachSample(C, diameter, __EditorHeightBrush, &context);
        }
    }
    else if (pass == 0 && e > 0.0f)
    {
        // The mapping is measured on the level, so a tilted cross axis does not squeeze it.
        TVector flat(across.x, 0.0f, across.z, 0.0f);
        flat = flat.GetNormalized();
        const TVector forward(-flat.z, 0.0f, flat.x, 0.0f);
        // Half a width to the left and half a width back, so the centre C maps to u = 0.5, v =
        // 0.5.
        const TVector origin = C - flat * (W * 0.5f) - forward * (W * 0.5f);
        // With spacing 0.3 and W = 3, e is 0.1: rows is 8, for n from -0.4 to 0.4, and columns
        // 120, for c from -6 to 6. The small addition keeps a quotient like 7.99999 from losing
        // the last row.
        const int rows = int(std::floor(0.8f / e + 1e-4f)), columns = int(std::floor(4.0f * W / e + 1e-4f));
        for (int i = 0; i <= rows; ++i)
        {
            const float n = -0.4f + e * float(i);
            for (int j = 0; j <= columns; ++j)
            {
                const float c = -2.0f * W + e * float(j);
                const TVector p = Point(C + across * (c + spacing / 2.0f) + along * (n + spacing / 2.0f));
                TFieldSampleId id;
                if (!TakeSample(this, p, &id))
                    continue;
                TFieldSample* s = id.sample;
                const TVector q = p - origin;
                const float u = q.Dot(flat) / W, v = q.Dot(forward) / W;
                const float h = ((W / 2.0f + c) / W) * slope + k.height + 0.1f;
                // The band reaches a tenth of the width past each edge, 0.3 m for a 3 m road.
                const bool band = u >= -0.1f && u <= 1.1f;
                if (S.type < 4)
                {
                    // The texture gains a quarter per metre, so times 4 / W it is distance over
                    // width, the scale of v: at W = 4, 2 m add 0.5. The remainder by 4 wraps it
                    // every 16 m.
                    const float u2 = u + 1.0f, v2 = std::fmod(k.texture, 4.0f) / W * 4.0f + v;
                    if (band)
                    {
                        if (S.heightPass)
                            s->SetHeight(h, id.x, id.y, this);
                        // Mode 2 writes the mapping within the band alone and leaves density, kind
                        // and flag as they are.
                        if (S.surfacePass == 2)
                        {
                            s->SetRoadMappingPair(0, u2, v2);
                            s->SetRoadMappingPair(1, angle, float(S.type));
                        }
                        else if (S.surfacePass)
                            LaySurface(s, u);
                    }
                    // Mode 1 maps the whole strip, two widths either side of the centre, beyond
                    // the band whose surface was laid above.
                    if (S.surfacePass == 1)
                    {
                        s->SetRoadMappingPair(0, u2, v2);
                        s->SetRoadMappingPair(1, angle, float(S.type));
                    }
                }
                else if (band)
                {
                    const float rut = RutDepth(u);
                    // h already includes 0.1 m, so the deepest part of a rut comes back down to
                    // the stroke height and the rest stands above it.
                    if (S.heightPass)
                        s->SetHeight(h - 0.1f * rut, id.x, id.y, this);
                    if (S.surfacePass)
                    {
                        if (S.type == 4)
                        {
                            const float add[5] = {-0.5f, -0.5f, -0.5f, -0.5f, -0.5f};
                            AddWeights(s, add);
                        }
                        else if (S.type == 5)
                        {
                            const float add[5] = {0, 0, 0.5f, 0, 0};
                            AddWeights(s, add);
                        }
                        else if (S.type == 6)
                        {
                            // The rut depth itself feeds layer 3, so the wheel tracks gain 1 and
                            // the ridge between them 0.6 while the other layers give way. Types
                            // above 6 change the height alone.
                            const float add[5] = {-0.1f, -0.2f, -0.2f, rut, -0.2f};
                            AddWeights(s, add);
                        }
                    }
                }
                id.UpdateLevels();
            }
        }
    }
    // Stored at the end, after the distances were taken from the old values, and by the smoothing
    // passes as well, so a pass starting far from the last stamp begins a new stroke.
    k.last = C;
    k.lastLeft = L;
    k.lastRight = R;
}
