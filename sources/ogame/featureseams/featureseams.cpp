// The machines start, stop and
// steer their particle node systems through the frame seams. The game reaches the
// effect settings and their transitions, the sky's day time and update, the environment capture ("F3", the showroom), the curve lines of its line nodes and the tint of its
// machines' tyre tracks
// through its frame seams, and resets the curve lines at a cluster load through its game seams. Each
// seam object passes the calls it does not serve on to the one it replaced.

#include "core/system/log.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameseams.h"
#include "ogame/atmosphere/atmosphere.h"
#include "ogame/curveline/curveline.h"
#include "ogame/decal/trackdecal.h"
#include "ogame/environment/environment.h"
#include "ogame/posteffects/posteffects.h"
#include "ogame/particles/particles.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
bool sNoCurveLogged = false;
const TName sNodeSystemClass("TParticleNodeSystem");

class TFeatureEffects : public TFrameEffectsSeam
{
public:
    void* FindEffects(TName name) override { return gEffectsManager ? gEffectsManager->FindEffects(name) : nullptr; }
    // The strength a weather day gives a setting is kept in its first unread value.
    void SetWeatherStrength(void* item, float strength) override
    {
        if (item)
            static_cast<TEffectSettings*>(item)->unread[0] = strength;
    }
    void StartTransition(void* item, float duration) override
    {
        if (item && gEffectsManager)
            gEffectsManager->StartTransition(*static_cast<const TEffectSettings*>(item), duration);
    }
    void ApplyEffects(void* item) override
    {
        if (!item || !gEffectsManager)
            return;
        gEffectsManager->SetSettings(*static_cast<const TEffectSettings*>(item));
        gEffectsManager->UpdateManager(0.0f);
    }
    void AtmosphereSetTimeOfDay(float dayFraction) override
    {
        if (gAtmosphereManager)
            gAtmosphereManager->dayTime = dayFraction;
    }
    void AtmosphereUpdate(float dt) override
    {
        if (gAtmosphereManager)
            gAtmosphereManager->UpdateManager(dt);
    }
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
    void ParticleStart(void* system) override
    {
        if (TParticleNodeSystem* n = NodeSystem(system, "TFeatureEffects::ParticleStart"))
            n->Start();
    }
    void ParticleStop(void* system) override
    {
        if (TParticleNodeSystem* n = NodeSystem(system, "TFeatureEffects::ParticleStop"))
            n->Stop(0);
    }
    // Parameter 12 takes the vector; the others its first two values. Sub-emitters follow.
    void ParticleSetParameter(void* system, int id, const TVector& value) override
    {
        TParticleNodeSystem* n = NodeSystem(system, "TFeatureEffects::ParticleSetParameter");
        if (n && n->pEmitterData)
            n->pEmitterData->SetParameter(id, value.x, value.y, 1, &value);
    }
    // The machines hold their particle effects as node objects.
    static TParticleNodeSystem* NodeSystem(void* object, const char* method)
    {
        TNodeObject* o = static_cast<TNodeObject*>(object);
        if (!o)
            return nullptr;
        if (o->GetClassName() != sNodeSystemClass)
        {
            LogError(method, "'%s' is not a particle node system", o->GetClassName().GetString());
            return nullptr;
        }
        return static_cast<TParticleNodeSystem*>(o);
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
    // The game draws the vegetation areas without preparing anything first.
    void SetVegetationPreDrawNone() override { gVegetationPreDraw = &NoPreDraw; }
    static void NoPreDraw() {}
    TRenderFeaturesSeam* previous = nullptr;
} sRender;

struct TFeatureSeamsInstall
{
    TFeatureSeamsInstall()
    {
        sEffects.previous = gFrameSeams.effects;
        gFrameSeams.effects = &sEffects;
        sRender.previous = gGameSeams.render;
        gGameSeams.render = &sRender;
    }
} sInstall;
}  // namespace
