// The debug overlay's shadow-map tiles show the shadow map and the two masks. The game reaches the
// environment capture ("F3", the showroom), the curve lines of its line nodes and the tint of its
// machines' tyre tracks through its frame seams, and resets the curve lines at a cluster load through its game seams. Each
// seam object passes the calls it does not serve on to the one it replaced.

#include "core/system/log.h"
#include "engine/console/overlaycanvas.h"
#include "engine/render/rendertarget.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameseams.h"
#include "ogame/curveline/curveline.h"
#include "ogame/decal/trackdecal.h"
#include "ogame/environment/environment.h"
#include "ogame/shadow/shadow.h"

namespace
{
bool sNoCurveLogged = false;

class TFeatureEffects : public TFrameEffectsSeam
{
public:
    void* FindEffects(TName name) override { return previous->FindEffects(name); }
    void SetWeatherStrength(void* item, float strength) override { previous->SetWeatherStrength(item, strength); }
    void StartTransition(void* item, float duration) override { previous->StartTransition(item, duration); }
    void ApplyEffects(void* item) override { previous->ApplyEffects(item); }
    void AtmosphereSetTimeOfDay(float dayFraction) override { previous->AtmosphereSetTimeOfDay(dayFraction); }
    void AtmosphereUpdate(float dt) override { previous->AtmosphereUpdate(dt); }
    void RenderEnvironment(const TMatrix& matrix, float a, float b, float c) override
    {
        if (gEnvironmentManager)
            gEnvironmentManager->RenderEnvironment(matrix, a, b, c);
    }
    void DrawCurveLine(TNode* node) override
    {
        const TCurve* curve = gCurveOfNode && node ? gCurveOfNode(node) : nullptr;
        if (curve)
            DrawCurveLines(*curve, node->GetWorldMatrix());
        else if (!sNoCurveLogged)
        {
            sNoCurveLogged = true;
            LogError("TFeatureEffects::DrawCurveLine", "no curve for the line node (curve objects are not installed)");
        }
    }
    void TrackDecalSetColor(void* decal, const TColor& color) override
    {
        if (decal)
            static_cast<TTrackDecal*>(decal)->SetColor(color);
    }
    TFrameEffectsSeam* previous = nullptr;
} sEffects;

class TFeatureRender : public TRenderFeaturesSeam
{
public:
    void ResetCurveLines() override { InitCurveLines(); }
    void SetVegetationPreDrawNone() override { previous->SetVegetationPreDrawNone(); }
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
        sEffects.previous = gFrameSeams.effects;
        gFrameSeams.effects = &sEffects;
        sRender.previous = gGameSeams.render;
        gGameSeams.render = &sRender;
    }
} sInstall;
}  // namespace
