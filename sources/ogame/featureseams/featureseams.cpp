// The game resets the curve lines at a cluster load through its game seams; the seam object passes the
// calls it does not serve on to the one it replaced.

#include "farm/gamelogic/gameseams.h"
#include "ogame/curveline/curveline.h"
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

struct TFeatureSeamsInstall
{
    TFeatureSeamsInstall()
    {
        sRender.previous = gGameSeams.render;
        gGameSeams.render = &sRender;
    }
} sInstall;
}  // namespace
