// The debug overlay's shadow-map tiles show the shadow map and the two masks.

#include "engine/console/overlaycanvas.h"
#include "engine/render/rendertarget.h"
#include "ogame/atmosphere/atmosphere.h"
#include "ogame/curveline/curveline.h"
#include "ogame/shadow/shadow.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
int ShadowMaps(TTexture* maps[3])
{
    const TShadowManager* shadows = gShadowManagerObject;
    if (!shadows || !shadows->targetsCreated)
        return 0;
    maps[0] = shadows->shadowMap ? shadows->shadowMap->GetTexture() : nullptr;
    maps[1] = shadows->masks[0] ? shadows->masks[0]->GetTexture() : nullptr;
    maps[2] = shadows->masks[1] ? shadows->masks[1]->GetTexture() : nullptr;
    return 1;
}

struct TFeatureSeamsInstall
{
    TFeatureSeamsInstall()
    {
        gOverlayLink.getShadowMaps = &ShadowMaps;
    }
} sInstall;
}  // namespace
