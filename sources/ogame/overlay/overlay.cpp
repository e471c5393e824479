/*
 * Answers the overlay's two queries from the collision manager and the shadow manager, either of
 * which may be absent; a query that fails returns 0 and leaves the caller's output untouched, so
 * read the output only after a 1.
 */
#include "ogame/overlay/overlay.h"

#include "ageia/collision.h"
#include "engine/render/rendertarget.h"
#include "ogame/shadow/shadow.h"

int TGameOverlay::RayCast(const TVector& origin, const TVector& direction, float length, TVector* hit)
{
    if (!gCollisionManager)
        return 0;
    TRay ray{origin, {direction.x, direction.y, direction.z}, length};
    TCollisionResult result{};
    // All 32 mask bits are set, so no collision group is left out.
    result.mask = 0xFFFFFFFFu;
    if (!gCollisionManager->Raycast(ray, &result))
        return 0;
    *hit = TVector(result.point[0], result.point[1], result.point[2], 1.0f);
    return 1;
}

int TGameOverlay::GetShadowMaps(TTexture* maps[3])
{
    const TShadowManager* shadows = gShadowManagerObject;
    if (!shadows || !shadows->targetsCreated)
        return 0;
    // A missing target gives a null entry although the result is 1.
    maps[0] = shadows->shadowMap ? shadows->shadowMap->GetTexture() : nullptr;
    maps[1] = shadows->masks[0] ? shadows->masks[0]->GetTexture() : nullptr;
    maps[2] = shadows->masks[1] ? shadows->masks[1]->GetTexture() : nullptr;
    return 1;
}

TGameOverlay& __GetGameOverlay()
{
    static TGameOverlay sOverlay;
    return sOverlay;
}
