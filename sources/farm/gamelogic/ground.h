#pragma once
// The ground under the game: rays against the physics scene and the terrain, and what the terrain
// holds under a point.

#include <cstdint>

#include "core/math/vector.h"

class TNode;

// What the terrain holds under a point: the surface kind, the depth a tool worked it to (metres)
// and the weights (0..1) of its layers 0 and 3.
struct TGroundSample
{
    int32_t kind;
    float toolDepth;
    float layer0;
    float layer3;
};

// The physics scene's nearest shape on the segment from `from` to `to` whose groups meet the mask,
// skipping the shapes on the ignored node or below it: nonzero on a hit, the point in `hit`.
int __PhysicsRayCast(const TVector& from, const TVector& to, uint32_t mask, TNode* ignore, TVector* hit);
// The terrain's first point on the segment from `from` to `to`: nonzero on a hit, the point in `hit`.
int __TerrainRayCast(const TVector& from, const TVector& to, TVector* hit);
// The terrain's sample under a world position: 1 with the sample, 0 where the terrain has none.
int __TerrainSample(const TVector& position, TGroundSample* sample);
