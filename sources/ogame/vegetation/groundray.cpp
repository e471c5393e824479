#include "ogame/vegetation/groundray.h"

#include <cstring>

bool VegetationCollisionRayCast(const TRay& ray, TCollisionResult* result)
{
    if (!gCollisionManager)
        return false;
    memset(result, 0, sizeof(*result));
    result->mask = kVegetationGroundMask;
    // The static ground only: the placement worker and the height map run beside the physics step.
    return gCollisionManager->RaycastStatic(ray, result);
}

TVegetationRayCast gVegetationRayCast = VegetationCollisionRayCast;

TRay VegetationDownRay(const TVector& from, float length)
{
    TRay ray;
    ray.origin = TVector(from.x, from.y, from.z, 1.0f);
    ray.direction[0] = 0.0f;
    ray.direction[1] = -1.0f;
    ray.direction[2] = 0.0f;
    ray.length = length;
    return ray;
}
