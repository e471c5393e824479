#pragma once
// The vegetation's ground ray: a ray query against the collision group 128 (the ground the vegetation
// stands on). The vegetation areas and the height map measure the ground through it.

#include <cstdint>

#include "ageia/collision.h"

enum : uint32_t
{
    kVegetationGroundMask = 128,
};

// Casts the ray; on a hit fills the result (its point) and returns true. The collision ground by
// default; the program adds the ground of its terrain; replaceable for tests.
using TVegetationRayCast = bool (*)(const TRay& ray, TCollisionResult* result);
extern TVegetationRayCast gVegetationRayCast;
// The ray against the collision group of the vegetation's ground.
bool VegetationCollisionRayCast(const TRay& ray, TCollisionResult* result);

// The ray from the point straight down over the length.
TRay VegetationDownRay(const TVector& from, float length);
