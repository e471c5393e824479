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
    kLightTypeNone = 6,  // never counted
    kLightManagerDataSize = 24,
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

    // Counts the light in its set while it is visible (type 6 never; types outside 0..6 are logged).
    void OnVisibilityChanged(int visible) override;
    // Drawn at all: node active and visible, enabled bit set, detail level not above the given one.
    bool IsDrawable(int maxDetailLevel) const;
    // The two channel-mask vectors of the shadow masks (mask 0, mask 1).
    float* MaskVector(int which) { return group188[3 + which]; }
    // Enabled: no light set, or its set is active.
    bool IsEnabled() const { return !pSettings || (pSettings->flags & kLightSetActive); }

    int32_t type;            // 12
    int32_t word16;          // 16
    int32_t detailLevel;     // 20
    int32_t mode;            // 24: 1 = subtractive spot light
    float range;             // 28: also the pull-back distance of directional shadows
    float intensity;         // 32
    float power;             // 36: the intensity scale; below 0.5 the light casts no shadow
    int32_t castsShadow;     // 40
    float shadowBias;        // 44
    float shadowSoftness;    // 48
    float shadowRange;       // 52: times the shadow distance factor
    float secondBias;        // 56
    float fadeStart;         // 60: fraction of the shadow distance where the shadow starts to fade
    int32_t splitCount;      // 64: cascaded splits of a directional light
    float colorGroup[4][4];  // 68, 84 (colour), 100, 116
    TLightSet* pSettings;    // 132: the light's set, drawn while the set is active (none: always)
    TTexture* pTexture;      // 136
    float group140[2][4];    // 140, 156
    float word172[2];        // 172
    float coneAngles[2];     // 180, 184: degrees
    float group188[5][4];    // 188, 204, 220 (the shadow record), 236 and 252 (the shadow-mask channels)
};
ONDA_STORED_LAYOUT(TLight, 268, type, 12, detailLevel, 20, mode, 24, range, 28, intensity, 32, power, 36, castsShadow,
                   40, shadowBias, 44, shadowSoftness, 48, shadowRange, 52, secondBias, 56, fadeStart, 60, splitCount,
                   64, colorGroup, 68, pSettings, 132, pTexture, 136, group140, 140, coneAngles, 180,
                   group188, 188);

// The manager of the scene lights ("Light"): the lights in registration order, the current detail level
// (`light.optimization`) and the visible lights of the active sets by type, which the cluster data
// keeps as the manager's one 24-byte section.
class TLightManager : public TManager
{
public:
    TLightManager();
    ~TLightManager() override;

    int GetSectionCount() override { return 1; }
    int GetSectionsSize() override { return kLightManagerDataSize; }
    int GetSection(int index, void** data, int* size) override;
    // Only a section of exactly 24 bytes is taken (anything else is logged and ignored).
    int SetSection(int index, void* data, int size) override;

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

// A manager's one state block as its cluster data section: section 0 is the block; a stored section is
// taken only at the block's exact size (anything else is logged and ignored, 1 returned).
int __GetStateSection(int index, void* block, int blockSize, void** data, int* size);
int __SetStateSection(const char* method, int index, void* block, int blockSize, const void* data, int size);

// The shadow service the renderers call. The render features install the shadow manager ("Shadow");
// without it shadows stay off.
class TShadowService
{
public:
    virtual ~TShadowService() {}
    // Shadows enabled (the deferred renderer then calls RenderShadows after its G-buffer pass).
    virtual int AreShadowsOn() { return 0; }
    // The texture of shadow mask 0 or 1 (one light's shadow per colour channel), or null.
    virtual TTexture* GetShadowMap(int which) { return nullptr; }
    virtual void SetEnabled(int on) {}
    // Renders the masks of the frame's shadowed lights.
    virtual void RenderShadows() {}
    // Shadow casters moved or changed: the cached caster lists are rebuilt.
    virtual void Invalidate() {}
    // 1 while the shadow maps are drawn (render objects choose their shadow technique by it).
    virtual int IsShadowPass() { return 0; }
};
extern TShadowService* gShadowManager;

// The imposter pass the renderers open: the shader the imposter billboards of the pass are drawn with
// (null: no pass collecting) and the pass index (0 scene, 1 shadow). The imposter manager draws and
// clears it after the scene's queues were drawn.
struct TImposterService
{
    TShader* shader = nullptr;
    int32_t pass = 0;
};
extern TImposterService gImposterService;

// The process-wide light constant block the light shaders read ("TLightSettings").
extern TVector gLightBlock[kLightBlockVectors];

// Fills vectors 0 to 10 of the block from a light, its node and its record; the deferred form of
// vector 1's fourth component (power x intensity) and vector 6 (the shadow record, its first component
// 0 when the light casts no shadow here).
void __FillLightBlockCommon(const TLight* light, float vector1W, bool shadowed);
