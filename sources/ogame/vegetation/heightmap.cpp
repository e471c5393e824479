/*
 * Gives vegetation shaders a grid of ground distances under the drawn object, measured with 64
 * downward rays when its position is not cached and served from a sorted array otherwise. Set
 * looks the position up by bisection; on a miss Measure fills the plugin's own grid, which goes to
 * the shader and is then inserted at its sorted place. The array, its count and the stamp counter
 * are state shared by these steps. Insertion and eviction must both keep the keys in byte order,
 * because the lookup depends on it.
 */
#include "ogame/vegetation/heightmap.h"

#include <algorithm>
#include <cstring>

#include "core/math/geometry.h"
#include "core/system/core.h"
#include "engine/render/renderscene.h"
#include "engine/render/shader.h"
#include "engine/system/node.h"
#include "ogame/vegetation/groundray.h"

namespace
{
// Entries sorted by the bytes of their keys.
THeightMapEntry sCache[kHeightMapCacheSize];
int32_t sCacheCount = 0;

// The first entry whose key is not below the key (byte order), found by bisection.
int32_t LowerBound(const float key[4])
{
    // The byte order is not the numeric order of the floats; it only has to be the same for search
    // and insertion. The result is sCacheCount when every key is lower, hence the range test in
    // Matches.
    int32_t low = 0, high = sCacheCount;
    while (low < high)
    {
        const int32_t middle = (low + high) / 2;
        if (memcmp(sCache[middle].key, key, sizeof(sCache[middle].key)) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool Matches(int32_t index, const float key[4])
{
    return index < sCacheCount && memcmp(sCache[index].key, key, sizeof(sCache[index].key)) == 0;
}

// Drops the grid used least recently (the first of equal stamps), moving the later ones down.
void EvictOldest()
{
    int32_t oldest = 0;
    for (int32_t i = 1; i < sCacheCount; ++i)
        if (sCache[i].time < sCache[oldest].time)
            oldest = i;
    // With 256 entries and the oldest at index 10, the 245 entries after it move down one place
    // and stay sorted.
    memmove(&sCache[oldest], &sCache[oldest + 1], size_t(sCacheCount - oldest - 1) * sizeof(THeightMapEntry));
    --sCacheCount;
}

// Uses are stamped by a counter, not by the game clock, which stands still while the game is paused
// (every stamp would then tie). A float counts exactly below 2^24: before that the stamps are
// renumbered 0, 1, ... in their order, which keeps the order of use.
const uint32_t kStampLimit = 1u << 24;
uint32_t sNextStamp = 0;

float NextStamp()
{
    if (sNextStamp >= kStampLimit)
    {
        int32_t order[kHeightMapCacheSize];
        for (int32_t i = 0; i < sCacheCount; ++i)
            order[i] = i;
        // Entries stamped 5, 900 and 70 become 0, 2 and 1, and the next stamp is 3.
        std::stable_sort(order, order + sCacheCount,
                         [](int32_t a, int32_t b) { return sCache[a].time < sCache[b].time; });
        for (int32_t rank = 0; rank < sCacheCount; ++rank)
            sCache[order[rank]].time = float(rank);
        sNextStamp = uint32_t(sCacheCount);
    }
    return float(sNextStamp++);
}

class TVegetationHeightMap : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject* object, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        if (!object || !object->GetNode())
            return;
        const TMatrix& world = object->GetNode()->GetWorldMatrix();
        const float key[4] = {world.m[3][0], world.m[3][1], world.m[3][2], 1.0f};
        int32_t at = LowerBound(key);
        if (Matches(at, key))
        {
            sCache[at].time = NextStamp();
            parameter->SetVectorArray(kHeightMapVectors, reinterpret_cast<const TVector*>(sCache[at].grid));
            return;
        }
        Measure(object, world);
        parameter->SetVectorArray(kHeightMapVectors, reinterpret_cast<const TVector*>(grid));
        if (sCacheCount > kHeightMapCacheSize - 1)
        {
            EvictOldest();
            // The eviction may have moved the entries below this place down by one, so the index
            // found earlier can be one too high.
            at = LowerBound(key);
        }
        // At most 255 entries are left here, so opening the gap moves the last one to index 255 at
        // the furthest.
        memmove(&sCache[at + 1], &sCache[at], size_t(sCacheCount - at) * sizeof(THeightMapEntry));
        THeightMapEntry& entry = sCache[at];
        memcpy(entry.key, key, sizeof(entry.key));
        entry.time = time;
        memcpy(entry.carried, carried, sizeof(carried));
        memcpy(entry.grid, grid, sizeof(grid));
        ++sCacheCount;
    }

private:
    void Measure(TRenderObject* object, const TMatrix& world)
    {
        time = NextStamp();
        const TBoundingBox& box = object->GetBoundingBox();
        const TVector& c = box.GetCentre();
        const TVector& s = box.GetSize();
        const float step = 1.0f / float(kHeightMapSide);
        for (int32_t r = 0; r < kHeightMapSide; ++r)
            for (int32_t k = 0; k < kHeightMapSide; ++k)
            {
                // Samples lie at the centres of the grid's cells, on the bottom of the box: with a
                // size of 8 along x, column 0 is 0.5 from the low edge and column 7 is 7.5 from
                // it.
                const TVector local(c.x - s.x * 0.5f + (float(k) + 0.5f) * s.x * step, c.y - s.y * 0.5f,
                                    c.z - s.z * 0.5f + (float(r) + 0.5f) * s.z * step, 1.0f);
                const TVector p = world.TransformPoint(local);
                // The ray starts 100 above the sample and ends 100 below it, so ground higher than
                // the bottom of the box is found too.
                const TRay ray = VegetationDownRay(TVector(p.x, p.y + 100.0f, p.z, 1.0f), 200.0f);
                TCollisionResult result;
                memset(&result, 0, sizeof(result));
                float value = 0.0f;
                if (gVegetationRayCast && gVegetationRayCast(ray, &result))
                {
                    const float dx = result.point[0] - ray.origin.x, dy = result.point[1] - ray.origin.y,
                                dz = result.point[2] - ray.origin.z;
                    // A hit 103 along the ray gives 3 (ground below the sample), one at 98 gives
                    // -2. A miss leaves 0, the same value as ground exactly at the sample.
                    value = TVector(dx, dy, dz, 0.0f).Length() - 100.0f;
                }
                grid[r * kHeightMapSide + k] = value;
            }
    }

    float time = 0.0f;
    uint8_t carried[16] = {};
    float grid[kHeightMapValues] = {};
};
ONDA_SHADER_PLUGIN(TVegetationHeightMap);
}  // namespace

int32_t VegetationHeightMapCacheCount()
{
    return sCacheCount;
}
