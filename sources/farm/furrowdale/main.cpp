// Furrowdale 2013: the program entry.

#include "ageia/collision.h"
#include "core/system/sync.h"
#include "engine/console/overlaycanvas.h"
#include "farm/gamelogic/application.h"

namespace
{
// One game per user at a time: the lock is taken by static initialisation and held until exit.
TMutex gSingleInstance("Global\\Quellmark.Furrowdale 2013");

// The location page's pick: the closest shape the ray hits, through the collision manager.
int OverlayRayCast(const TVector& origin, const TVector& direction, float length, TVector* hit)
{
    if (!gCollisionManager)
        return 0;
    TRay ray{origin, {direction.x, direction.y, direction.z}, length};
    TCollisionResult result{};
    result.mask = 0xFFFFFFFFu;
    if (!gCollisionManager->Raycast(ray, &result))
        return 0;
    *hit = TVector(result.point[0], result.point[1], result.point[2], 1.0f);
    return 1;
}
}  // namespace

// The entry reads none of its arguments: the engine reads the command line.
int WinMain(void* instance, void* previousInstance, char* commandLine, int show)
{
    gOverlayLink.rayCast = &OverlayRayCast;
    return __GameMain(&gSingleInstance);
}

int main()
{
    return WinMain(nullptr, nullptr, nullptr, 0);
}
