// The terrain as the ground of the tyre tracks: its sample grid's triangles under a track's quad, split
// as its drawn mesh splits them.
#include "farm/dynamicterrain/decalground.h"

#include <algorithm>
#include <cmath>

#include "farm/dynamicterrain/levelmeshes.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "ogame/decal/decal.h"

namespace
{
// The height of a sample corner: the terrain's own (interpolation is exact there); false when the page
// under it is not at hand.
bool CornerHeight(TDynamicTerrainManager& manager, TVector* p)
{
    TTerrainSurface surface{0.0f, 0.0f, 0.0f, 0.0f, nullptr};
    if (!manager.GetHeightAt(*p, &surface, 0, 0, 0))
        return false;
    p->y = surface.height;
    return true;
}
}  // namespace

void TTerrainDecalGround::GroundTriangles(const TVector& lo, const TVector& hi, TDecalManager& decals)
{
    TDynamicTerrain* t = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    if (!t || t->columns <= 0 || t->rows <= 0)
        return;
    // The box's extent in sample coordinates (the terrain's axes need not be the world's).
    float u0 = 1e30f, u1 = -1e30f, v0 = 1e30f, v1 = -1e30f;
    for (int i = 0; i < 4; ++i)
    {
        float u, v;
        t->WorldToSample(TVector(i & 1 ? hi.x : lo.x, lo.y, i & 2 ? hi.z : lo.z, 1.0f), &u, &v);
        u0 = std::fmin(u0, u), u1 = std::fmax(u1, u);
        v0 = std::fmin(v0, v), v1 = std::fmax(v1, v);
    }
    const int c0 = std::max(0, int(std::floor(u0))), c1 = std::min(t->columns - 1, int(std::ceil(u1)) - 1);
    const int r0 = std::max(0, int(std::floor(v0))), r1 = std::min(t->rows - 1, int(std::ceil(v1)) - 1);
    // A quad of a track spans a few cells; a box much larger is no track's and is not searched.
    if (c1 < c0 || r1 < r0 || (c1 - c0 + 1) * (r1 - r0 + 1) > kDecalGroundCells)
        return;
    // Each sample corner once: neighbouring cells share their corners. At most the cells' count allows,
    // a strip one cell wide has the most corners: twice one more than its cells.
    constexpr int kCorners = 2 * (kDecalGroundCells + 1);
    const int across = c1 - c0 + 2, down = r1 - r0 + 2;
    if (across * down > kCorners)
        return;
    TVector corners[kCorners];
    bool known[kCorners];
    for (int r = 0; r < down; ++r)
        for (int c = 0; c < across; ++c)
        {
            TVector& q = corners[r * across + c];
            q = t->SampleToWorld(float(c0 + c), float(r0 + r));
            known[r * across + c] = CornerHeight(*gDynamicTerrainManager, &q);
        }
    for (int r = 0; r < down - 1; ++r)
        for (int c = 0; c < across - 1; ++c)
        {
            const int at[4] = {r * across + c, r * across + c + 1, (r + 1) * across + c, (r + 1) * across + c + 1};
            TVector p[4];
            bool all = true, below = true, above = true;
            for (int k = 0; k < 4; ++k)
            {
                p[k] = corners[at[k]];
                all = all && known[at[k]];
                below = below && p[k].y < lo.y;
                above = above && p[k].y > hi.y;
            }
            if (!all || below || above)
                continue;
            // The cell split along the diagonal its drawn mesh takes (heights normalised over the 100 m).
            auto n = [](const TVector& q) { return (q.y + 50.0f) * 0.01f; };
            const bool ok = __TerrainQuadDiagonal(n(p[0]), n(p[1]), n(p[2]), n(p[3]))
                                ? decals.AddGroundTriangle(p[0], p[1], p[2]) && decals.AddGroundTriangle(p[1], p[3], p[2])
                                : decals.AddGroundTriangle(p[0], p[1], p[3]) && decals.AddGroundTriangle(p[0], p[3], p[2]);
            if (!ok)
                return;
        }
}

TTerrainDecalGround& TerrainDecalGround()
{
    static TTerrainDecalGround ground;
    return ground;
}
