#pragma once
// Rain ("DynamicWeather"): one mesh of randomly placed drops inside a cube of 60 units, drawn once per rain
// layer; each layer falls at its own speed and drifts with a wind of smooth value noise, and the shader wraps
// the drops into the cube around the camera. The weather values (rain amount, drop shape, opacity, wind, the
// rain texture) come every frame from the current effect settings. The nearest occlusion box gives the shader
// a volume without rain.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/math/matrix.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "engine/system/resourcemanager.h"

class TDynamicMeshData;

enum : int32_t
{
    kClassWeatherOcclusionBox = 118,
    kWeatherSectionId = 118,
    kWeatherLayers = 20,
    kWeatherBlockVectors = 20,
    kWeatherTransitionSize = 128,
};

// A reference to a cluster object inside stored records (8 bytes): its handle, and a word for a cached
// address. The address is resolved on each use; the word stays 0 in every copy and in what is stored.
struct TObjectLink
{
    TClusterHandle handle;
    uint32_t cached;

    bool IsSet() const { return !handle.IsNull(); }
    // The object, or null when the handle names no loaded object.
    void* Get() const;
};
ONDA_STORED_LAYOUT(TObjectLink, 8, handle, 0, cached, 4);

// The weather values and the rain texture (40 bytes), as the effect settings carry them.
struct TWeatherBlock
{
    float fallSpeed;
    float rainAmount;     // layers drawn: rounded up; the last fades in with the fraction
    float dropScale;
    float streakScale;
    float opacity;
    float windStrength;
    float thinningSpeed;  // camera speed above which rain thins
    float thinningRange;
    TObjectLink rainTexture;
};
ONDA_STORED_LAYOUT(TWeatherBlock, 40, rainAmount, 4, thinningRange, 28, rainTexture, 32);

// The manager's dynamic section in cluster data (128 bytes).
struct TWeatherTransition
{
    float duration;
    float elapsed;
    TWeatherBlock from;
    TWeatherBlock to;
    TWeatherBlock current;
};
ONDA_STORED_LAYOUT(TWeatherTransition, kWeatherTransitionSize, from, 8, to, 48, current, 88);

// A volume without rain (28 bytes, stored raw): half sizes along its node's axes.
class TWeatherOcclusionBox : public TNodeObject
{
public:
    TWeatherOcclusionBox();
    ~TWeatherOcclusionBox() override;
    ONDA_PROTOTYPE_GETTER(TWeatherOcclusionBox)

    float halfSize[3];  // 12
    float unread24;
};
ONDA_STORED_LAYOUT(TWeatherOcclusionBox, 28, halfSize, 12, unread24, 24);

// One drop vertex (16 bytes): position and a corner code.
struct TRainVertex
{
    float x, y, z;
    int16_t u, v;
};
static_assert(sizeof(TRainVertex) == 16);

class TDynamicWeatherManager : public TManager, public TResourceMethods, public TClusterMethods
{
public:
    TDynamicWeatherManager();
    ~TDynamicWeatherManager() override;

    int GetSectionCount() override { return 1; }
    int GetSectionsSize() override { return kWeatherTransitionSize; }
    int GetSection(int index, void** data, int* size) override;
    // Only a section of exactly 128 bytes is taken; its links' cached words are cleared.
    int SetSection(int index, void* data, int size) override;
    void BeginManager() override;
    void RenderManager() override;
    void UpdateManager(float dt) override;
    void OnClusterClear() override;

    // The current block, copied with its link's cached word cleared.
    void SetWeather(const TWeatherBlock& block);
    // Drops of a detail level: 2000 .. 10000.
    static int DropCount(int detailLevel);
    // Smooth one-dimensional value noise of a phase (65536 units per lattice step), in -1..1.
    static float Noise(int32_t n);
    // The opacity of layer j: the visibility times the opacity, the last layer by the fraction of the amount.
    float LayerAlpha(int j) const;
    // Camera speed to rain visibility (0.8..1).
    float Visibility(float speed) const;
    void BuildMesh();
    void UpdateOcclusion(const TVector& camera);

    TWeatherTransition transition;
    TDynamicMeshData* mesh;
    int32_t dropCount;
    int32_t vertexCount;
    int32_t indexCount;
    TMatrix occlusion;
    float cubeSize;
    float frameTime;
    float noisePhase[3];
    int32_t layerCount;
    float layerSpeed[kWeatherLayers];
    TVector layerWind[kWeatherLayers];
    TVector layerOffset[kWeatherLayers];
    TVector layerBase[kWeatherLayers];
    float visibility;
    TVector previousCamera;
    TMatrix previousViewProjection;
    float firstFrame;
    MArray<TWeatherOcclusionBox, 1, 1024> boxes;
    // Draws of the last frame (layers drawn).
    int32_t drawnLayers;
    // Scratch copy of the section as stored.
    TWeatherTransition stored;
};

extern TDynamicWeatherManager* gDynamicWeatherManager;
// The weather shader block (TShaderWeatherSettings).
extern TVector gWeatherBlock[kWeatherBlockVectors];
