// The terrain brush: one circular stroke that raises, lowers, smooths, roughens or paints the
// level-0 samples. Each touched sample is kept in the editor's open undo step first and the stroke
// works from that kept value, so that passing a sample again within one step does not pile up.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/math/noise.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/levelmeshes.h"
#include "farm/dynamicterrain/terrainmethods.h"

namespace
{
// Blends one layer weight by the brush amount m, measured from the kept sample `old` but compared
// with the current weight. With a kept weight of 0.2 and m of 0.3 the weight rises to 0.5, and a
// second pass finds 0.5 again instead of reaching 0.8.
void Paint(TFieldSample* sample, const TFieldSample& old, float m, int type, int layer)
{
    // Clearing ignores both m and type: a touched sample loses its layer weights and both road
    // mapping pairs at once, with no fall-off towards the rim.
    if (layer == 100)
    {
        const float none[5] = {0, 0, 0, 0, 0};
        sample->SetLayerWeights(none);
        sample->SetRoadMappingPair(0, 0.0f, 0.0f);
        sample->SetRoadMappingPair(1, 0.0f, 0.0f);
        return;
    }
    if (type >= 3 || layer < 0 || layer > 4)
        return;
    float w[5], o[5];
    sample->GetLayerWeights(w);
    old.GetLayerWeights(o);
    const bool add = type != 1;
    if (layer == 0)
    {
        if (add)
            w[0] = std::min(w[0], o[0] - m);
        else
            for (int i = 0; i < 4; ++i)
                w[i] = std::max(w[i], o[i] + m);
    }
    else
    {
        // Layers 1 to 4 are stored at indices 0 to 3.
        const int i = layer - 1;
        w[i] = add ? std::max(w[i], o[i] + m) : std::min(w[i], o[i] - m);
    }
    sample->SetLayerWeights(w);
}
}  // namespace

TVector TDynamicTerrain::Brush(const TVector& centre, float a, float b, float c, float d, int mode, int type,
                               int layer)
{
    float f, g;
    WorldToSample(centre, &f, &g);
    const int fc = __TerrainTrunc(f), gc = __TerrainTrunc(g);
    const float s = spacing > 0.0f ? spacing : 1.0f;
    // A diameter beyond any terrain (or not a number) works nothing.
    if (!(b > 0.0f) || !(b / s < float(kTerrainMaxSide)) || !std::isfinite(a) || !std::isfinite(c) ||
        std::isnan(d))
        return centre;
    // Half the side of the square that is scanned, in samples. A diameter b of 10 at a spacing of
    // 0.5 gives 11, one more than the radius of 10, so truncating the centre cuts nothing off.
    const int rb = int(b / s * 0.5f + 1.0f);
    int ra = __TerrainTrunc(a / s * 0.5f + 1.0f);
    if (mode == 0 && type == 2)
    {
        ra /= 4;
        c *= 0.25f;
    }
    const int h = rb / 2;
    // Hardness of the height brush, from 0 to 1. With rb 11, h is 5: an inner size giving ra 5
    // yields 0, and ra 10 or more yields 1.
    const float u = h > 0 ? std::clamp(float(ra - h) / float(h), 0.0f, 1.0f) : 1.0f;
    const float v = std::clamp((a / b * 0.5f) * (a / b * 0.5f), 0.0f, 1.0f);
    const float radius = b / s * 0.5f;
    const float halfPi = std::numbers::pi_v<float> * 0.5f;

    for (int y = gc - rb; y <= gc + rb - 1; ++y)
        for (int x = fc - rb; x <= fc + rb - 1; ++x)
        {
            const float t = std::sqrt((float(y) - g) * (float(y) - g) + (float(x) - f) * (float(x) - f)) / radius;
            if (t > 1.0f)
                continue;
            const float k = std::cos(t * halfPi);
            if (k < 0.0001f)
                continue;
            // Both profiles fall from the centre to the rim. For heights the exponent runs from
            // 10.4 (soft, u 0) to 0.4 (hard, u 1): at k 0.5 the weight is about 0.0007 or 0.76.
            float w = mode == 1 ? std::cos(std::pow(1.0f - k, v) * halfPi) : std::pow(k, 10.4f - 10.0f * u);
            w = std::clamp(w, 0.0f, 1.0f);
            const float m = w * c;
            if (m < 0.01f)
                continue;
            TFieldSampleId id = GetSample(x, y, 1);
            if (id.IsEmpty())
                continue;
            const TFieldSample* kept = gTerrainEditor->SaveSample(id);
            // A copy, because the live sample is changed below.
            const TFieldSample old = kept ? *kept : *id.sample;
            if (mode == 0)
            {
                const float now = id.sample->GetHeight(), before = old.GetHeight();
                float height = now;
                switch (type)
                {
                // With a kept height of 10, m 0.5 and d 2 this gives 10.5 however often it is
                // passed; a larger m raises it further, up to 12.
                case 0: height = std::min(std::max(now, before + m), before + d); break;
                case 1: height = std::max(std::min(now, before - m), before - d); break;
                case 2:
                {
                    // Smoothing starts from the current height, so repeated passes go on
                    // flattening. The nearer average counts twice.
                    const float avg = (2.0f * GetAverageHeight(x, y, ra / 2) + GetAverageHeight(x, y, ra)) / 3.0f;
                    const float r = std::clamp(c * 0.1f, 0.0f, 1.0f);
                    const float strength = std::clamp(r * float(ra), 0.0f, 1.0f);
                    height = now + strength * (avg - now);
                    break;
                }
                // Also added to the current height, so roughening does build up.
                case 3: height = now + FractalNoise2D(float(x) * 0.1f, float(y) * 0.1f, 2.0f, 2.0f, 3) * w * c; break;
                default: break;
                }
                id.sample->SetHeight(height, x, y, this);
            }
            else if (mode == 1)
                Paint(id.sample, old, m, type, layer);
            id.UpdateLevels();
        }

    {
        // The marks are read under their lock, after the page lock (the terrain's lock order).
        TTerrainLock page(kTerrainLockPage, "TDynamicTerrain::Brush");
        TTerrainLock mark(kTerrainLockMark, "TDynamicTerrain::Brush");
        InvalidatePatches();
    }
    gTerrainLevelMeshes.RefreshMeshes(this, 0);
    TVector result = centre;
    // Read after the stroke, so the caller gets the new ground height under the brush.
    const TFieldSampleId middle = GetSample(fc, gc, 0);
    if (!middle.IsEmpty())
        result.y = middle.GetHeight();
    return result;
}
