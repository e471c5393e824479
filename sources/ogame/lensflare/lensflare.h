#pragma once
// Lens flares ("LensFlare"): textured sprites at node positions (sun glints, lamp halos). A flare fades with
// the visible part of a small test square at its position, measured by an occlusion query one frame late,
// and with the angle between the camera and the flare node's z axis. The visible flares are drawn after
// the scene in one batched pass through a dynamic buffer of 3072 vertices.

#include <cstdint>
#include <unordered_set>

#include "core/math/matrix.h"
#include "engine/render/device.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "engine/system/resourcemanager.h"

class TDynamicMeshData;
class TRenderQuery;
class TShader;
class TTexture;

enum : int32_t
{
    kClassLensFlare = 117,
    kLensFlareBatchVertices = 3072,
    kLensFlareOcclusionQuery = 4,
};

// A flare (104 bytes, stored raw).
class TLensFlare : public TNodeObject
{
public:
    TLensFlare();
    ~TLensFlare() override;
    ONDA_PROTOTYPE_GETTER(TLensFlare)

    // Joins the visible list when shown, leaves it when hidden; the visibility starts again at 0.
    void OnVisibilityChanged(int visible) override;
    bool InList() const;

    int32_t orientation;     // 12: 0 facing the camera, 1 the node's x/z plane, 2 camera right and node z
    int32_t blend;           // 16: 0, 1 or 2
    TTexture* pTexture;      // 20
    TRenderQuery* query;     // 24 (run time)
    float visibility;        // 28 (run time)
    float colour[4];         // 32
    float width;             // 48
    float height;            // 52
    float testHalfSize;      // 56: 0 or less: no occlusion test
    float unread60;
    float testOffset[3];     // 64: along the node's x, y, z axes
    float unread76;
    float fadeIn;            // 80: seconds
    float fadeOut;           // 84
    float angleFadeStart;    // 88: cosine
    float angleFadeEnd;      // 92
    TLensFlare* pPrev;       // 96 (run time)
    TLensFlare* pNext;       // 100 (run time)
};
ONDA_STORED_LAYOUT(TLensFlare, 104, orientation, 12, blend, 16, pTexture, 20, query, 24, visibility, 28, colour, 32,
                   width, 48, height, 52, testHalfSize, 56, testOffset, 64, fadeIn, 80, fadeOut, 84, angleFadeStart, 88,
                   angleFadeEnd, 92, pPrev, 96, pNext, 100);

// One sprite vertex (28 bytes).
struct TLensFlareVertex
{
    float x, y, z, w;
    float u, v;
    uint32_t color;
};
static_assert(sizeof(TLensFlareVertex) == 28);

class TLensFlareManager : public TManager, public TResourceMethods, public TClusterMethods
{
public:
    TLensFlareManager();
    ~TLensFlareManager() override;

    void BeginManager() override;
    void RenderManager() override;
    void OnClusterClear() override;
    void OnClusterLoad() override;

    void Append(TLensFlare* flare);
    void Unlink(TLensFlare* flare);
    void DrawFlare(TLensFlare* flare);
    // Occlusion and fade of one flare; false when it is not drawn in this frame.
    bool UpdateVisibility(TLensFlare* flare, const TVector& flarePosition, const TMatrix& cameraWorld);
    void FlushBatch();
    TShader* OcclusionShader();

    MArray<TLensFlare, 1, 1024> flares;
    TLensFlare* first;
    TLensFlare* last;
    TShader* occlusionShader;
    // The batch.
    TDynamicMeshData* batch;
    int32_t written;
    TLensFlareVertex* lockedVertices;
    TTexture* batchTexture;
    TShader* batchShader;
    int32_t queryCount;
    // The flares whose query was issued and not read yet, and those whose query was ever issued.
    std::unordered_set<const TLensFlare*> issued;
    std::unordered_set<const TLensFlare*> measured;
};

extern TLensFlareManager* gLensFlareManager;

// A8R8G8B8 of a float colour, each channel x 255 clamped to 0..255.
uint32_t LensFlareColor(float r, float g, float b, float a);
