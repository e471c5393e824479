#pragma once
// The scene lights as the renderers read them: the light node object (stored raw, class 50), the light
// sets (class 49) that switch groups of lights on, the light manager's list ("Light"), the light
// constant block both renderers fill, and the narrow shadow and imposter services the renderers call.
// Shadow maps and imposter captures belong to the render features and fill these in.

#include <cstdint>

#include "core/math/matrix.h"
#include "engine/render/renderscene.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"

class TShader;
class TTexture;

enum : int32_t
{
    kClassLight = 50,
    kLightTypeCount = 6,
    kLightManagerMaxLights = 1024,
    kLightBlockVectors = 20,
};

// Light types.
enum : int32_t
{
    kLightAmbient = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    kLightSpot = 3,
    kLightArea = 4,
    kLightVolume = 5,
};

// Light-set flags.
enum : int32_t
{
    kLightSetActive = 0x1,
    kLightSetExclusive = 0x2,
};

// A group of lights (32 bytes, stored raw): its lights are drawn while it is active. The scene that
// holds it activates it before its queues are drawn.
class TLightSet
{
public:
    // Makes the set active (nothing when it is already): an exclusive set first deactivates every other
    // active set of the light manager; the set's counters are added to the manager's totals.
    static void Activate(TLightSet* set);

    int32_t flags;                      // 0: kLightSetActive, kLightSetExclusive
    int32_t word4;                      // 4
    int32_t counters[kLightTypeCount];  // 8: the set's visible lights by type
};
ONDA_STORED_LAYOUT(TLightSet, 32, flags, 0, word4, 4, counters, 8);

// A light: a node object whose record (268 bytes) is stored raw in cluster data.
class TLight : public TNodeObject
{
public:
    TLight();
    ~TLight() override;
    ONDA_PROTOTYPE_GETTER(TLight)

    // Drawn at all: node active and visible, enabled bit set, detail level not above the given one.
    bool IsDrawable(int maxDetailLevel) const;
    // Enabled: no light set, or its set is active.
    bool IsEnabled() const { return !pSettings || (pSettings->flags & kLightSetActive); }

    int32_t type;            // 12
    int32_t word16;          // 16
    int32_t detailLevel;     // 20
    int32_t mode;            // 24: 1 = subtractive spot light
    float range;             // 28
    float intensity;         // 32
    float power;             // 36
    int32_t castsShadow;     // 40
    float word44[4];         // 44
    float value60;           // 60
    float word64;            // 64
    float colorGroup[4][4];  // 68, 84 (colour), 100, 116
    TLightSet* pSettings;    // 132: the light's set, drawn while the set is active (none: always)
    TTexture* pTexture;      // 136
    float group140[2][4];    // 140, 156
    float word172[2];        // 172
    float coneAngles[2];     // 180, 184: degrees
    float group188[5][4];    // 188, 204, 220 (the shadow record), 236, 252
};
ONDA_STORED_LAYOUT(TLight, 268, type, 12, detailLevel, 20, mode, 24, range, 28, intensity, 32, power, 36, castsShadow,
                   40, value60, 60, colorGroup, 68, pSettings, 132, pTexture, 136, group140, 140, coneAngles, 180,
                   group188, 188);

// The manager of the scene lights ("Light"): the lights in registration order and the current detail level.
class TLightManager : public TManager
{
public:
    TLightManager();
    ~TLightManager() override;

    // Loaded light sets: the first becomes the current set; loaded lights: drawn in their stored order.
    int SetArray(int classId, void* elements, int count) override;
    // Appends a light (registration order is the drawing order); fatal beyond the capacity.
    void AddLight(TLight* light);
    void RemoveLight(TLight* light);
    void ClearLights() { lightCount = 0; }
    int GetLightCount() const { return lightCount; }
    TLight* GetLight(int index) const { return lights[index]; }

    int32_t lightCount;
    TLight* lights[kLightManagerMaxLights];
    int32_t detailLevel;
    MArray<TLight, 1, 1024> loaded;
    MArray<TLightSet, 1, 256> lightSets;
    TLightSet* currentLightSet;
    // The visible lights of the active sets by type.
    int32_t totals[kLightTypeCount];
};
extern TLightManager* gLightManager;

// The shadow service the renderers call: off until the shadow maps exist.
class TShadowManager
{
public:
    virtual ~TShadowManager() {}
    virtual int AreShadowsOn() { return 0; }
    // The shadow map of the opaque (0) or the transparent (1) lighting.
    virtual TTexture* GetShadowMap(int which) { return nullptr; }
    virtual void SetShadows(int on) {}
    // The screen-space shadow step over the "Temp3" positions.
    virtual void RenderScreenSpaceShadows();
};
extern TShadowManager* gShadowManager;

enum : int32_t
{
    kImposterDataMax = 40,
    kImposterParameterVectors = 3 * kImposterDataMax + 3,
};

// The imposter service: the shader imposters draw with in the current pass, and what the imposter shaders
// read through "TImposterDataParameters": three vectors per imposter data (none are loaded in this build),
// then the first light's axis and parameters while shadows are on, and the distance range.
struct TImposterService
{
    TShader* shader = nullptr;
    float distanceRange[2] = {3000.0f, 4000.0f};
    float furtherValues[2] = {0.0f, 0.0f};
    // The parameter vectors as the plugin writes them.
    void FillParameters(TVector out[kImposterParameterVectors]) const;
};
extern TImposterService gImposterService;

// The process-wide light constant block the light shaders read ("TLightSettings").
extern TVector gLightBlock[kLightBlockVectors];

// Fills vectors 0 to 10 of the block from a light, its node and its record; the deferred form of
// vector 1's fourth component (power x intensity) and vector 6 (the shadow record, its first component
// 0 when the light casts no shadow here).
void __FillLightBlockCommon(const TLight* light, float vector1W, bool shadowed);
