#pragma once
// The information overlay's way to the physics and the render features: the location page's ray
// cast through the collision manager, the shadow-map tiles from the shadow manager.

#include "engine/console/overlaycanvas.h"

class TGameOverlay : public TOverlayMethods
{
public:
    // The closest shape the ray hits, of every collision group.
    int RayCast(const TVector& origin, const TVector& direction, float length, TVector* hit) override;
    // The shadow map and the two masks, while the shadow manager's targets exist.
    int GetShadowMaps(TTexture* maps[3]) override;
};

// The one overlay implementation the program installs.
TGameOverlay& __GetGameOverlay();
