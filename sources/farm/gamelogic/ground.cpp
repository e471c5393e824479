#include "farm/gamelogic/ground.h"

#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/gamedynamics.h"

int __PhysicsRayCast(const TVector& from, const TVector& to, uint32_t mask, TNode* ignore, TVector* hit)
{
    TVector direction(to.x - from.x, to.y - from.y, to.z - from.z, 0.0f);
    const float length = direction.Length();
    if (!gGameDynamics || !(length > 0.0f))
        return 0;
    direction = direction.GetScaled(1.0f / length);
    TGameRayHit result = {};
    if (!gGameDynamics->RayCast(from, direction, length, mask, ignore, &result))
        return 0;
    if (hit)
        *hit = result.point;
    return 1;
}

int __TerrainRayCast(const TVector& from, const TVector& to, TVector* hit)
{
    if (!gDynamicTerrainManager)
        return 0;
    const TVector d = to - from;
    const float length = d.Length();
    TTerrainSegment segment{from, {0, 0, 0}, length};
    if (length > 0)
        for (int k = 0; k < 3; ++k)
            segment.direction[k] = (&d.x)[k] / length;
    return gDynamicTerrainManager->RayCast(segment, hit);
}

// The sample under a wheel: its surface kind, the depth a tool worked it to (the first of the four
// 14-bit values at byte 3, v x 0.001 - 8 m) and the weights of layers 0 and 3.
int __TerrainSample(const TVector& position, TGroundSample* sample)
{
    TTerrainSurface surface{};
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(position, &surface, 0, 0, 0) ||
        !surface.sample)
        return 0;
    const TFieldSample& s = *surface.sample;
    sample->kind = s.GetSurfaceKind();
    sample->toolDepth = s.GetRoadMapping(0);
    sample->layer0 = float(s.GetLayerValue(0)) / 31.0f;
    sample->layer3 = float(s.GetLayerValue(3)) / 31.0f;
    return 1;
}
