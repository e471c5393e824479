#pragma once
// Imposters ("Imposter"): distant props, vegetation and crops drawn as camera-facing billboards from
// imposter atlases. Producers add billboards while a pass collects (the renderers open it by setting
// the pending shader): imposter render objects in the "Normal" queue add one each, outside sources
// register ready-made arrays. After the scene's queues were drawn the manager draws them all through one
// dynamic buffer of packed 16-byte vertices.

#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "engine/render/device.h"
#include "engine/render/light.h"
#include "engine/render/renderscene.h"
#include "engine/system/manager.h"
#include "engine/system/prototype.h"
#include "engine/system/resourcemanager.h"

class TDynamicMeshData;
class TMesh;
class TNode;
class TShader;
class TTexture;

enum : int32_t
{
    kClassImposterData = 44,
    kClassImposter = 45,
    kImposterSlots = 12,
    kImposterMaxBillboards = 2000,
    kImposterMaxSources = 1024,
    kImposterMaxSizeTenths = 3270,  // the largest billboard size the size word holds: 327 units
    kImposterBufferVertices = 60000,
    kImposterPieceBillboards = 10000,
    kImposterDataVectors = 13,  // imposter data the shader parameters hold
    kImposterParameterVectors = 123,
    kImposterStateSize = 32,
};

// One billboard vertex (16 bytes); a billboard is six of them (its two triangles).
struct TImposterVertex
{
    int16_t position[3];  // position / quantisation step, truncated (clamped to the 16-bit range)
    int16_t size;         // size in tenths of a unit x 10 + corner index 0..5
    uint8_t pitch;        // asin(forward.y / |forward|) in degrees x 255 / 360 (+255 when negative)
    uint8_t yaw;          // atan2(forward.x, forward.z) in degrees x 255 / 360 (+255 when negative)
    uint8_t scale;        // length of the second axis x 50 (clamped to 255)
    uint8_t dataIndex;    // the imposter data drawn
    uint8_t color[4];     // r, g, b, alpha x fade

    // Encodes the first vertex and copies it to the other five with corner indices 1..5.
    static void SetQuad(TImposterVertex* six, const TMatrix& world, const TVector& colour, float fade, int dataIndex,
                        float quadSize);
    // Re-encodes position, angles and scale; size, data index and colour stay.
    static void SetQuadPosition(TImposterVertex* six, const TMatrix& world);
    TMatrix GetMatrix() const;
    TVector GetRawPosition() const;
    TVector GetPosition() const;

private:
    void EncodePlacement(const TMatrix& world);
};
ONDA_STORED_LAYOUT(TImposterVertex, 16, position, 0, size, 6, pitch, 8, yaw, 9, scale, 10, dataIndex, 11, color, 12);

// One imposter atlas (380 bytes, stored raw): its colour and normal textures and the parameters its
// shaders read.
struct TImposterData
{
    uint32_t word0;
    TTexture* pTextureColor;   // 4
    TTexture* pTextureNormal;  // 8
    int32_t atlasValue;        // 12: passed to the shaders as a float
    uint32_t word16;
    float atlas20[4];          // 20
    uint8_t unused36[240];
    float atlas276[4];         // 276
    float atlas292[4];         // 292
    TBoundingBox box;          // 308: the bounds its imposters report
    void* pSource;             // 372: the prop data it was captured from
    uint32_t word376;
};
ONDA_STORED_LAYOUT(TImposterData, 380, pTextureColor, 4, pTextureNormal, 8, atlasValue, 12, atlas20, 20, atlas276, 276,
                   atlas292, 292, box, 308, pSource, 372);

// The billboard of a prop: it joins the "Normal" queue while its fade is positive and adds one
// billboard whenever that queue is drawn.
class TImposter : public TRenderObject
{
public:
    TImposter();
    ~TImposter() override;
    ONDA_PROTOTYPE_GETTER(TImposter)

    void RenderWithShader(TShader* shader) override;
    int Render() override;
    const TBoundingBox& GetBoundingBox() override;
    // Imposters always cast shadows.
    uint32_t GetMeshFlag() override { return 1; }

    // fade > 0: stored as clamp(fade x 1.3) with the blend, and the imposter joins the queue; else it leaves it.
    static void SetFade(TImposter* imposter, float fade, float blend);
    static void SetLodValue(TImposter* imposter, float value);
    // The slots find their meshes in the prop copy's node tree.
    static void LinkInstance(TImposter* imposter, TNode* copyRoot);

    TImposterData* pImposterData;  // 28
    float colour[4];               // 32
    float fade;                    // 48
    float blend;                   // 52
    int32_t inQueue;               // 56
    int32_t slotOffsets[kImposterSlots];  // 60
    float lodValue;                // 108
    int32_t slotCount;             // 112
    TMesh* slots[kImposterSlots];  // 116
    uint32_t word164;
};
ONDA_STORED_LAYOUT(TImposter, 168, pImposterData, 28, colour, 32, fade, 48, blend, 52, inQueue, 56, slotOffsets, 60,
                   lodValue, 108, slotCount, 112, slots, 116);

// A source of ready-made billboards (vegetation clusters, crops).
class TImposterRenderObject
{
public:
    virtual ~TImposterRenderObject() {}
    virtual int GetBillboardCount() = 0;
    // Six vertices (96 bytes) per billboard.
    virtual const TImposterVertex* GetBillboards() = 0;
};

// The manager's state block: the level's manager data (32 bytes).
struct TImposterState
{
    float step[3];
    float fourth;
    float distanceRange[2];
    float further[2];
};
static_assert(sizeof(TImposterState) == kImposterStateSize);

class TImposterManager : public TManager,
                         public TResourceMethods,
                         public TClusterMethods,
                         public TDeviceMethods,
                         public TRenderSceneMethods
{
public:
    TImposterManager();
    ~TImposterManager() override;

    // TManager
    void BeginManager() override;
    int GetSectionCount() override { return 1; }
    int GetSectionsSize() override { return kImposterStateSize; }
    int GetSection(int index, void** data, int* size) override;
    // Only a section of exactly 32 bytes is taken (anything else is logged and ignored).
    int SetSection(int index, void* data, int size) override;
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;
    // TDeviceMethods
    void OnDeviceReset() override;
    void OnDeviceRestored() override;
    // TRenderSceneMethods
    void OnRenderSceneEnd(TRenderScene* scene) override;

    void AddBillboard(TImposterData* data, const TMatrix& world, const TVector& colour, float fade);
    void AddSource(TImposterRenderObject* source);
    void RenderBillboards(TShader* shader, int pass);
    // Room for n vertices in the shared buffer (the pending ones are drawn first when it is full).
    TImposterVertex* AllocVertices(int n);
    void FlushBatch();
    int DataIndex(const TImposterData* data) const;
    // The shader parameter vectors (TImposterDataParameters).
    void FillParameters(TVector out[kImposterParameterVectors]);

    MArray<TImposterData, 1, 1024> data;
    MArray<TImposter, 1, 1024> imposters;
    TRenderQueue* normalQueue;
    int32_t billboardCount;
    TImposterVertex billboards[kImposterMaxBillboards][6];
    int32_t sourceCount;
    TImposterRenderObject* sources[kImposterMaxSources];
    TImposterState state;
    // The shared buffer and its batch.
    TDynamicMeshData* buffer;
    TImposterVertex* locked;
    int32_t pending;
    TShader* batchShader;
    TTexture* batchTexture;
    int32_t currentPass;
    int32_t droppedDataLogged;
    // The crops' drawing, called once per imposter pass with its shader and pass index.
    void (*renderCallback)(TShader* shader, int pass);
};

extern TImposterManager* gImposterManager;
// Restarts a mesh's level-of-detail blend towards a target (installed where meshes blend; without it the
// blend is not restarted, logged once).
extern void (*gMeshLodBlend)(TMesh* mesh, float target, float position, float step);
