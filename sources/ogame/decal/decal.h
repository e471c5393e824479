#pragma once
// Decals ("Decal"): flat textured triangles laid onto collision surfaces. Tyre tracks lay them at run
// time into vertex rings, one per (surface node, decal data) pair; levels carry precomputed ones as
// resources. Everything is drawn through one shared dynamic buffer of 7,500 vertices with the shader
// "Decals_normal".

#include <cstdint>
#include <vector>

#include "core/math/geometry.h"
#include "core/system/link.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "engine/system/resource.h"
#include "engine/system/resourcemanager.h"
#include "ogame/decal/decalgeometry.h"

class TDynamicMeshData;
class TShader;
class TTexture;
class TTrackDecal;
struct TTrackSegment;

enum : int32_t
{
    kClassDecalData = 91,
    kClassDecal = 92,
    kClassTrackDecal = 93,
    kClassStaticDecalPool = 94,
    kResourceTypeStaticDecalPool = 18,
    kDecalEntries = 16,
    kDecalEntryMaterials = 8,
    kDecalPoolCapacity = 16000,
    kDecalPoolMax = 64,
    kDecalKeyMax = 128,
    kDecalBatchVertices = 7500,
    kDecalCollisionMask = 32,
    kDecalMaxShapes = 4,
    kDecalMaxShapeVertices = 256,
    // The kind of the ground's surface (a height field's owner kind).
    kDecalGroundKind = 4,
};

// Decal appearance: colour, normal and mask textures, then 16 entries of 100 bytes starting at byte
// 100 x k (entry 0's first bytes are the texture references). An entry's band start and end are the
// texture u of its first atlas column (further columns follow at the same width); its material ids
// pick the column.
class TDecalData
{
public:
    TTexture* pTextureColor;    // 0
    TTexture* pTextureNormal;   // 4
    TTexture* pTextureMask;     // 8
    uint8_t entryBytes[1612];   // 12

    float BandStart(int entry) const { return Float(entry, 28); }
    float BandEnd(int entry) const { return Float(entry, 36); }
    // The id at index j (0..7) of an entry's material list.
    int32_t Material(int entry, int j) const;
    // The column a surface material selects: its index in the entry's list (a 0 ends it), else 0.
    int Column(int entry, int32_t material) const;
    // An entry index outside 0..15 reads entry 0.
    static int ClampEntry(int entry) { return entry >= 0 && entry < kDecalEntries ? entry : 0; }

private:
    float Float(int entry, int offset) const;
};
ONDA_STORED_LAYOUT(TDecalData, 1624, pTextureColor, 0, pTextureNormal, 4, pTextureMask, 8);

// A decal: its data and the entry to use.
class TDecal
{
public:
    uint32_t unread0[2];
    TDecalData* pDecalData;  // 8
    int32_t entry;           // 12
};
ONDA_STORED_LAYOUT(TDecal, 16, pDecalData, 8, entry, 12);

// One vertex of pool storage, static pool data and the shared buffer (64 bytes).
struct TDecalVertex
{
    float position[3];    // 0
    uint16_t basis1[4];   // 12: the frame's second axis
    uint16_t basis0[4];   // 20: the frame's first axis (negated for tyre tracks)
    uint16_t basis2[4];   // 28: the frame's third axis
    float u, v;           // 36
    float zero[2];        // 44
    float one[2];         // 52
    uint32_t colour;      // 60: A8B8G8R8
};
static_assert(sizeof(TDecalVertex) == 64);

// A ring of decal vertices of one surface node and one decal data.
class TDecalPool : public TNodeObject
{
public:
    TDecalPool();
    ~TDecalPool() override;

    // Clips the surface triangles to the segment's quad and appends the result.
    void Append(const TClipVertex* triangles, int count, const TTrackSegment& segment, const TDecal& decal);
    // The same with the quad's clip planes (QuadClipPlanes of the segment's quad) and the triangles'
    // distances to them (one entry per triangle; null: measured here) already at hand.
    void Append(const TClipVertex* triangles, int count, const TTriangleDistances* distances,
                const TVector planes[4], const TTrackSegment& segment, const TDecal& decal);
    // Writes n vertices by the ring rules: from 0 again when they do not fit behind the write position.
    TDecalVertex* Reserve(int n);
    const TDecalVertex* Vertices() const { return reinterpret_cast<const TDecalVertex*>(storage.data()); }

    TNode* surface;
    TDecalData* pDecalData;
    int32_t appendedLast;
    int32_t writePosition;
    int32_t used;
    int32_t capacity;
    std::vector<uint8_t> storage;
    // Working arrays of the clipping, kept between appends.
    TClipScratch scratch;
};

// Precomputed decal vertices of a level, in the repository data.
class TStaticDecalPool : public TResource
{
public:
    TStaticDecalPool();
    ~TStaticDecalPool() override;
    ONDA_PROTOTYPE_GETTER(TStaticDecalPool)

    void OnResourceLoad() override;
    void OnResourceUnload() override;

    TNode* pNode;                      // 68
    TDecalData* pDecalData;            // 72
    int32_t vertexCount;               // 76
    const TDecalVertex* vertices;      // 80 (run time)
};
ONDA_STORED_LAYOUT(TStaticDecalPool, 84, pNode, 68, pDecalData, 72, vertexCount, 76, vertices, 80);

// A node object whose construction sets eight values to 1; kept by the manager, emptied on every load.
class TDynamicDecal : public TNodeObject
{
public:
    TDynamicDecal();
    float one[8];
    float zero[8];
};

// One surface collected under a decal's box.
struct TDecalSurface
{
    TNode* node;
    TMatrix world;
    bool identity;  // the world matrix is the identity: positions are taken as they are
    int32_t kind;
    int32_t material;
    int32_t first;  // first vertex in the collected list
    int32_t count;
};

class TDecalManager : public TManager, public TResourceMethods, public TClusterMethods
{
public:
    TDecalManager();
    ~TDecalManager() override;

    void BeginManager() override;
    void RenderManager() override;
    void OnClusterClear() override;
    void OnClusterLoad() override;

    // The pool of a (surface node, decal data) pair, made when new; null when all 64 are taken.
    TDecalPool* GetPool(TNode* surface, TDecalData* data);
    // Lays the segment's quad onto the surfaces inside the box (the collision meshes of the decal mask,
    // then the level's ground): true when a surface was found.
    bool AddDecal(const TDecal& decal, const TBoundingBox& box, const TTrackSegment& segment);
    // While a decal is laid: one triangle of the level's ground (world positions), collected as one
    // more surface without a node. False when the collection is full and the ground's further triangles
    // are not wanted.
    bool AddGroundTriangle(const TVector& a, const TVector& b, const TVector& c);
    // One triangle (world positions) of the last collected surface: false when the vertices are full.
    bool CollectTriangle(const TVector world[3]);
    void ClearPools();
    // Removes every run-time pool and its key, as a cluster load does.
    void EmptyPools();
    void RenderPool(const TDecalPool& pool);
    void RenderStaticPool(const TStaticDecalPool& pool);

    // The shared buffer.
    void BeginBatch(TShader* shader, const TDecalData* data);
    TDecalVertex* AllocVertices(int n);
    void FlushBatch();

    MArray<TDecalData, 1, 1024> decalData;
    MArray<TDecal, 1, 1024> decals;
    MArray<TTrackDecal, 1, 4096> trackDecals;
    std::vector<TDynamicDecal> dynamicDecals;
    TDecalPool pools[kDecalPoolMax];
    int32_t poolCount;
    MArray<TStaticDecalPool, 1, 4096> staticPools;
    // The key map: (surface node, decal data) as 8 bytes, sorted as unsigned bytes, to a pool index.
    struct TKey
    {
        uint8_t bytes[8];
        int32_t pool;
    };
    TKey keys[kDecalKeyMax];
    int32_t keyCount;

    TDynamicMeshData* buffer;
    int32_t pending;
    TShader* batchShader;
    const TDecalData* batchData;
    // A refused 65th pool is logged once per load.
    bool poolLimitLogged;
    // The collection buffer of the overlap query.
    TDecalSurface surfaces[kDecalMaxShapes];
    int32_t surfaceCount;
    void* collectingOwner;
    // The index of the ground's surface among those collected for the decal being laid, -1 before it.
    int32_t groundSurface;
    TClipVertex collected[kDecalMaxShapeVertices];
    int32_t collectedCount;
    // The clip planes of the quad being laid: triangles wholly behind one of them are not collected; the
    // distances of the collected ones to them, one entry per triangle, go on to the clipping.
    TVector collectPlanes[4];
    TTriangleDistances collectedDistances[kDecalMaxShapeVertices / 3];
    // The plane that refused the last triangle, tried first on the next.
    int32_t refusingPlane;
};

extern TDecalManager* gDecalManager;

// The level's ground where it is no collision mesh (the terrain, which is a collision shape only in
// patches around the bodies standing on it): tracks are laid on it as on a collision surface.
class TDecalGroundMethods
{
public:
    virtual ~TDecalGroundMethods() = default;
    // Hands each ground triangle that overlaps the world box [lo, hi] to
    // `TDecalManager::AddGroundTriangle` until it refuses one.
    virtual void GroundTriangles(const TVector& lo, const TVector& hi, TDecalManager& decals) = 0;
};
extern TLink<TDecalGroundMethods> gDecalGround;

// effect.trackdecals: decals are drawn and tracks laid.
bool DecalTracksEnabled();
