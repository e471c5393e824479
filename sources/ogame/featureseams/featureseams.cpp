// The debug overlay's shadow-map tiles show the shadow map and the two masks. The game resets the curve
// lines at a cluster load through its game seams; the seam object passes the calls it does not serve
// on to the one it replaced.

#include "engine/console/overlaycanvas.h"
#include "engine/render/rendertarget.h"
#include "farm/gamelogic/gameseams.h"
#include "ogame/curveline/curveline.h"
#include "ogame/shadow/shadow.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
class TFeatureRender : public TRenderFeaturesSeam
{
public:
    void ResetCurveLines() override { InitCurveLines(); }
    // The game draws the vegetation areas without preparing anything first.
    void SetVegetationPreDrawNone() override { gVegetationPreDraw = &NoPreDraw; }
    static void NoPreDraw() {}
    TRenderFeaturesSeam* previous = nullptr;
} sRender;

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
        sRender.previous = gGameSeams.render;
        gGameSeams.render = &sRender;
    }
} sInstall;
}  // namespace
