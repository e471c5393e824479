#pragma once
// The post effects ("Effects"): the full-screen stages of the deferred renderer (haze, depth of field,
// deferred water, overlay, edge anti-aliasing, object and screen-space motion blur, tone mapping, film
// grain, ambient occlusion, screen-space grass). The system script places the manager several times in the
// render list; the value of each entry picks the stage it runs. The manager also owns the named effect
// settings with their timed transitions, which hand the cloud values to the sky and the weather block to the
// rain every frame, and the motion-blur objects.

#include <cstdint>

#include "core/math/matrix.h"
#include "engine/render/device.h"
#include "engine/render/renderscene.h"
#include "engine/system/manager.h"
#include "engine/system/prototype.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"
#include "ogame/weather/weather.h"

class TDynamicsBody;
class TDynamicsGeometry;
class TMesh;
class TRenderTarget;
class TShader;
class TSkeleton;

enum : int32_t
{
    kClassEffectArea = 104,
    kClassEffectSettings = 105,
    kClassMotionBlurObject = 119,
    kEffectsSectionId = 104,
    kEffectSettingsSize = 244,
    kEffectsStateSize = 744,
    kEffectsStatePass = 3,
    kEffectStages = 10,
    kLuminanceTargets = 6,
};

// Stage flags of the settings.
enum : uint32_t
{
    kEffectDepthOfField = 0x1,
    kEffectHaze = 0x2,
    kEffectOverlay = 0x4,
    kEffectDepthOfFieldTextures = 0x8,
};

// Named post-effect parameters (244 bytes, stored raw).
struct TEffectSettings
{
    TName name;                // 0
    uint32_t flags;            // 4
    float defaultTime;         // 8: seconds of a transition to it
    float reserved[4];         // 12
    TObjectLink overlayTexture;       // 28
    TObjectLink depthOfFieldTexture;  // 36
    TVector haze[4];           // 44
    TObjectLink hazeTexture;   // 108
    TVector ambientOcclusion[4];  // 116
    TWeatherBlock weather;     // 180
    float sky[2];              // 220: the sky's cloud amount and extra cloud amount
    float unread[2];           // 228
    TObjectLink linked;        // 236: the object whose blend weight (the float at its byte 36) follows
};
ONDA_STORED_LAYOUT(TEffectSettings, kEffectSettingsSize, flags, 4, defaultTime, 8, overlayTexture, 28,
                   depthOfFieldTexture, 36, haze, 44, hazeTexture, 108, ambientOcclusion, 116, weather, 180, sky, 220,
                   unread, 228, linked, 236);
// The settings' defaults (the weather values 8, 0, 0.05, 0.5, 0, 0, 30, 80; all else 0).
TEffectSettings DefaultEffectSettings();
// Copies a record with its links' cached words cleared.
void CopyEffectSettings(TEffectSettings* to, const TEffectSettings& from);

// Settings placed in the level (260 bytes, stored raw); kept, not evaluated.
class TEffectArea : public TNodeObject
{
public:
    TEffectArea();
    ~TEffectArea() override;
    ONDA_PROTOTYPE_GETTER(TEffectArea)

    TEffectSettings settings;  // 12
    uint32_t word256;
};
ONDA_STORED_LAYOUT(TEffectArea, 260, settings, 12, word256, 256);

// The running transition and the current settings (744 bytes: the state block).
struct TEffectTransition
{
    float elapsed;
    int32_t active;
    float duration;
    TEffectSettings from;
    TEffectSettings to;
    TEffectSettings current;
};
ONDA_STORED_LAYOUT(TEffectTransition, kEffectsStateSize, from, 12, to, 256, current, 500);

// A render object drawn by the object motion-blur stage with two matrices of its rotation and motion
// (124 bytes, stored raw).
class TMotionBlurObject : public TRenderObject
{
public:
    TMotionBlurObject();
    ~TMotionBlurObject() override;
    ONDA_PROTOTYPE_GETTER(TMotionBlurObject)

    void RenderWithShader(TShader* shader) override;
    int Render() override;
    const TBoundingBox& GetBoundingBox() override;

    // The motion of the mesh node's parent since the last update.
    void Track();
    // The two matrices of the draw; false when the mesh's node is hidden (nothing drawn).
    bool ComputeMotion();

    TMesh* pMesh;                 // 28
    TDynamicsBody* pBody;         // 32
    TDynamicsGeometry* pWheel;    // 36
    TSkeleton* pSkeleton;         // 40
    int32_t unread44;
    TVector previousPosition;     // 48
    TVector previousSpin;         // 64: wrapped turns, unwrapped turns (twice), 1
    TVector positionChange;       // 80
    TVector spinChange;           // 96: turns
    float velocityScale;          // 112
    float rotationScale;          // 116
    float fixedAngle;             // 120: degrees, 0 = none
};
ONDA_STORED_LAYOUT(TMotionBlurObject, 124, pMesh, 28, pBody, 32, pWheel, 36, pSkeleton, 40, previousPosition, 48,
                   previousSpin, 64, positionChange, 80, spinChange, 96, velocityScale, 112, rotationScale, 116,
                   fixedAngle, 120);
// The two matrices of the motion-blur draw (TMotionBlurObjectParam).
extern TMatrix gMotionBlurMatrices[2];

class TEffectsManager : public TManager,
                        public TStateMethods,
                        public TResourceMethods,
                        public TClusterMethods,
                        public TDeviceMethods
{
public:
    TEffectsManager();
    ~TEffectsManager() override;

    // The current settings as the manager's one cluster section.
    int GetSectionCount() override { return 1; }
    int GetSectionsSize() override { return kEffectSettingsSize; }
    int GetSection(int index, void** data, int* size) override;
    int SetSection(int index, void* data, int size) override;
    void BeginManager() override;
    void RenderManager() override;
    void UpdateManager(float dt) override;
    // TStateMethods: pass 3 writes the transition record.
    int OnStateSave(int pass, TStream* stream) override;
    int OnStateLoad(int, TStream*) override { return 0; }
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;
    // TDeviceMethods
    void OnDeviceChanging() override;
    void OnDeviceRestored() override;

    TEffectSettings* FindEffects(TName name);
    // The settings at once, without a transition.
    void SetSettings(const TEffectSettings& settings);
    // A transition to the settings over the seconds (negative: the settings' own time).
    void StartTransition(const TEffectSettings& settings, float duration);
    void UpdateTransition(float dt);
    void Blend(float t);
    // The settings of the stages' previous frame: from while a transition runs, else current.
    const TEffectSettings& PreviousSettings() const { return transition.active ? transition.from : transition.current; }

    // Stages.
    void RunStage(int value);
    void Haze();
    void DepthOfField();
    void Water();
    void ForwardWater();
    void Overlay();
    void EdgeAntialiasing();
    void MotionBlur();
    void ToneMapping();
    void FilmGrain();
    void AmbientOcclusion();
    void GrassScreenSpace();

    void CreateAmbientOcclusionTargets();
    void ReleaseAmbientOcclusionTargets();
    void CreateLuminanceTargets();
    void ReleaseLuminanceTargets();
    void SetAmbientOcclusionFactor(float factor);

    TEffectTransition transition;
    MArray<TEffectArea, 1, 1024> areas;
    MArray<TEffectSettings, 1, 1024> settings;
    MArray<TMotionBlurObject, 1, 1024> motionBlurObjects;
    TRenderTarget* luminance[kLuminanceTargets];
    TRenderTarget* adaptation;
    TRenderTarget* ambientOcclusionTargets[2];
    float ambientOcclusionFactor;
    float waterPhase[4];
    TMatrix previousFrame;
    // Scratch copies of the section and the state block, as they are stored.
    TEffectSettings storedSection;
    TEffectTransition storedState;
};

extern TEffectsManager* gEffectsManager;
