#pragma once
// Meshes and their geometry: vertex layouts with the key that names them for shader variants, mesh
// data (one vertex and one 16-bit index buffer with up to 16 surfaces), instancing objects that
// batch draws of mesh data holding several copies of a mesh, dynamic mesh data written each frame,
// and meshes: render objects that draw mesh data with levels of detail and a texture animation.
// The records of mesh data, instancing objects, surfaces and meshes are stored raw in cluster data.

#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "engine/render/renderscene.h"
#include "engine/render/shader.h"
#include "engine/render/vertexformat.h"
#include "engine/system/manager.h"
#include "engine/system/prototype.h"
#include "engine/system/resource.h"

class TShader;
class TMaterial;
class TSkeleton;
struct TSkeletonMeshData;
class TMesh;

enum : int
{
    kClassMaterial = 39,
    kClassMeshSurface = 40,
    kClassMeshDataInstancing = 41,
    kClassMeshData = 42,
    kClassMesh = 43,
    kClassShader = 35,
    kClassSkeletonMeshData = 52,
    kClassSkeleton = 53,
    // The declaration built from a layout has room for 16 entries, the last being the end entry.
    kMeshDataMaxElements = 15,
    kMeshDataMaxSurfaces = 16,
    kMeshLodLevels = 4,
    kInstanceChunk = 48,
    kInstanceBatchLimit = 256,
    kInstancingPendingLists = 512,
    kDynamicMeshRecords = 4096,
};

// Mesh data flags.
enum : uint32_t
{
    kMeshDataRenderFlag = 0x1,   // what a mesh answers to GetMeshFlag
    kMeshDataNoCull = 0x14,      // exempt from the small-object cull
};

// Vertex element usage codes (the declaration usage plus 1).
enum : int32_t
{
    kUsagePosition = 1,
    kUsageBlendWeight = 2,
    kUsageBlendIndices = 3,
    kUsageNormal = 4,
    kUsageTexCoord = 6,
    kUsageTangent = 7,
    kUsageBinormal = 8,
    kUsageColor = 11,
    kUsageLast = 14,
};

// Vertex element type codes.
enum : int32_t
{
    kTypeFloat1 = 1,
    kTypeFloat2 = 2,
    kTypeFloat3 = 3,
    kTypeFloat4 = 4,
    kTypeColor = 5,
    kTypeUByte4 = 6,
    kTypeShort2 = 7,
    kTypeShort4 = 8,
    kTypeUByte4N = 9,
    kTypeShort2N = 10,
    kTypeShort4N = 11,
    kTypeUShort2N = 12,
    kTypeUShort4N = 13,
    kTypeDec3N = 14,
    kTypeFloat16x2 = 15,
    kTypeFloat16x4 = 16,
    kTypeLast = 16,
};

// The block of ten vectors (and a name) that the mesh settings plugin hands to the shaders.
struct TMeshSettings
{
    TVector vector[10];
    TName name;
};
ONDA_STORED_LAYOUT(TMeshSettings, 164, name, 160);
// All 0, vector 4 = (1, 1, 1, 1), vector 5's y = 0.5, name "Default".
void InitMeshSettings(TMeshSettings* settings);

struct TMeshSurface
{
    int32_t minIndex;
    int32_t baseVertex;
    uint32_t vertexCount;
    uint32_t startIndex;
    uint32_t primitiveCount;
    TMaterial* pMaterial;
};
ONDA_STORED_LAYOUT(TMeshSurface, 24, pMaterial, 20);

class TMeshDataInstancing;

// A stored element of the declaration the layout becomes (stream, offset, type, method, usage, index).
struct TDeclarationEntry
{
    uint16_t stream;
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usageIndex;
};
ONDA_STORED_LAYOUT(TDeclarationEntry, 8);

class TMeshData : public TResource
{
public:
    TMeshData();
    ~TMeshData() override;

    // Copies the layout and rebuilds the declaration entries; a layout of more than 15 elements is
    // refused (error) and the mesh data keeps its layout.
    virtual int SetVertexLayout(const TVertexFormat* layout) = 0;
    virtual TMeshDataInstancing* CreateInstancing(int capacity, const TMeshSettings* settings) = 0;
    virtual void* LockIndices() = 0;
    virtual void UnlockIndices() = 0;
    virtual void* LockVertices() = 0;
    virtual void UnlockVertices() = 0;
    virtual int Draw(const TMatrix& matrix, TRenderObject* object) = 0;
    virtual int DrawWithShader(const TMatrix& matrix, TShader* shader, TRenderObject* object) = 0;

    TVertexFormat* GetVertexFormat() { return &layout; }
    TMeshDataInstancing* GetInstancing() const { return pInstancing; }

    int32_t vertexCount;
    int32_t indexCount;
    uint32_t flags;
    TVertexFormat layout;
    TBoundingBox box;
    int32_t surfaceCount;
    TMeshSurface surfaces[kMeshDataMaxSurfaces];
    TMeshDataInstancing* pInstancing;
    TSkeletonMeshData* pSkeletonMeshData;
    int32_t completedReads;   // run time
    void* declaration;        // run time
    void* vertexBuffer;       // run time
    void* indexBuffer;        // run time
    TDeclarationEntry declarationEntries[kVertexFormatMaxElements];
    uint32_t reserved;
    uint32_t storedVertexSize;  // 0: both parts stored uncompressed
    uint32_t storedIndexSize;
};
ONDA_STORED_LAYOUT(TMeshData, 980, vertexCount, 68, indexCount, 72, flags, 76, layout, 80, box, 364, surfaceCount,
                   428, surfaces, 432, pInstancing, 816, pSkeletonMeshData, 820, completedReads, 824, declaration,
                   828, vertexBuffer, 832, indexBuffer, 836, declarationEntries, 840, reserved, 968,
                   storedVertexSize, 972, storedIndexSize, 976);

class TMeshDataInstancing
{
public:
    TMeshDataInstancing();
    virtual ~TMeshDataInstancing();
    virtual int GetCapacity() { return capacity; }
    virtual int GetCount() { return pending; }
    virtual void SetEnabled(int flag) { enabled = flag ? 1u : 0u; }
    virtual void Flush() = 0;
    virtual void AddInstance(const TMatrix& matrix, TShader* shader, const float* color) = 0;

    TMeshSettings settings;
    uint32_t enabled;
    int32_t capacity;
    TShader* batchShader;  // run time
    TMeshData* pMeshData;
    int32_t pending;       // run time
    TMatrix* matrices;     // run time
    TVector* colors;       // run time
};
ONDA_STORED_LAYOUT(TMeshDataInstancing, 196, settings, 4, enabled, 168, capacity, 172, batchShader, 176, pMeshData,
                   180, pending, 184, matrices, 188, colors, 192);

// Told when a texture animation wraps, with the rotation step of the frame.
class TMeshWrapListener
{
public:
    virtual ~TMeshWrapListener() {}
    virtual void OnMeshWrap(TMesh* mesh, const TVector& rotationStep) = 0;
};

class TMesh : public TRenderObject
{
public:
    TMesh();
    ~TMesh() override;
    ONDA_PROTOTYPE_GETTER(TMesh)

    void OnVisibilityChanged(int visible) override;
    void RenderWithShader(TShader* shader) override;
    int Render() override;
    const TBoundingBox& GetBoundingBox() override;
    uint32_t GetMeshFlag() override;

    static void _RenderLod(TMesh* mesh, const TMatrix& world, TShader* shader);
    // The mesh to draw at a distance: `fallback` at full detail, a level mesh (possibly null) else.
    static TMesh* _SelectLod(TMesh* mesh, float distance, TMesh* fallback);

    // Camera distance of the node times the mesh manager's distance factor.
    float _CameraDistance() const;
    bool _NodeShown() const;
    bool _InAnimatedList() const;

    TMeshData* pMeshData;
    TSkeleton* pSkeleton;
    TName animationName;
    float translationSpeed[4];
    float rotationSpeed[3];
    float unused68;
    float wrapLimit[3];
    float stopAtLimit;
    TMatrix textureMatrix;
    TMeshWrapListener* wrapListener;
    int32_t animationActive;
    TMeshSettings settings;
    TName name324;
    uint8_t boundJointCount;
    uint8_t boundJointIndex;
    uint8_t unused330[6];
    float lodScale;
    int32_t lodCount;
    TMesh* aMeshLod[kMeshLodLevels];
    TMesh* animatedNext;
    TMesh* animatedPrev;
    int32_t unused368;
};
ONDA_STORED_LAYOUT(TMesh, 372, pMeshData, 28, pSkeleton, 32, animationName, 36, translationSpeed, 40, rotationSpeed,
                   56, wrapLimit, 72, stopAtLimit, 84, textureMatrix, 88, wrapListener, 152, animationActive, 156,
                   settings, 160, name324, 324, boundJointCount, 328, boundJointIndex, 329, lodScale, 336, lodCount,
                   340, aMeshLod, 344, animatedNext, 360, animatedPrev, 364);

// The mesh manager ("Mesh"): mesh data, instancing objects and meshes, the level-of-detail distance
// factor, the texture-animation list and the instanced batches waiting to be drawn.
class TMeshManager : public TManager, public TClusterMethods
{
public:
    TMeshManager();
    ~TMeshManager() override;

    virtual int GetMeshDataCount() = 0;
    virtual TMeshData* GetMeshData(int index) = 0;
    virtual TMeshData* CreateMeshData(TName name) = 0;
    virtual TMeshData* FindMeshData(TName name) = 0;
    virtual int GetMeshCount() = 0;
    virtual TMesh* GetMesh(int index) = 0;
    virtual TMesh* CreateMesh(TMeshData* meshData) = 0;
    virtual TMesh* FindMeshByNode(TName name) = 0;
    virtual TMesh* FindMesh(TName name) = 0;
    virtual void AllocateInstanceStores() = 0;
    virtual void FlushInstancing() = 0;

    // The texture animation of every mesh of the animated list.
    void UpdateManager(float step) override;
    void OnClusterClear() override;
    void OnClusterLoad() override;

    void _AddAnimated(TMesh* mesh);
    void _RemoveAnimated(TMesh* mesh);

    float lodDistanceFactor;
    TMeshSettings* currentSettings;
    TMesh* animatedFirst;
    TMesh* animatedLast;
};

extern TMeshManager* gMeshManager;

// The texture matrix of the latest mesh draw.
extern TMatrix gCurrentTextureMatrix;

// Dynamic mesh data: geometry written by the program every frame into dynamic buffers.
enum : int32_t
{
    kPrimitivePoints = 0,
    kPrimitiveLines = 1,
    kPrimitiveLineStrip = 2,
    kPrimitiveTriangles = 3,
    kPrimitiveTriangleStrip = 4,
};

enum : uint32_t
{
    kDynamicVerticesAppended = 0x1,
    kDynamicIndicesAppended = 0x2,
    kDynamicVertexRange = 0x4,
    kDynamicIndexRange = 0x8,
};

class TDynamicMeshData : public TResource
{
public:
    TDynamicMeshData();
    ~TDynamicMeshData() override;

    virtual int IsCreated() = 0;
    virtual void Setup(int maxVertices, int maxIndices, const TVertexFormat* format, TShader* shader) = 0;
    virtual void Release() = 0;
    virtual void* AppendIndices(int n) = 0;
    virtual void* AppendVertices(int n) = 0;
    virtual void UnlockAll() = 0;
    virtual void Reset() = 0;
    virtual void* LockVertices(int first, int count) = 0;
    virtual void UnlockVertices() = 0;
    virtual void* LockIndices(int first, int count) = 0;
    virtual void UnlockIndices() = 0;
    virtual void Draw(int vertices, int indices, int reset) = 0;

    int32_t verticesWritten;
    int32_t indicesWritten;
    int32_t maxVertices;
    int32_t maxIndices;
    TShader* shader;
    // Texture slots the draw takes over the shader's (null: the shader's own).
    TMaterial* material;
    int32_t primitive;
    TVertexFormat layout;
    uint32_t vertexPosition;
    uint32_t indexPosition;
    uint32_t lockFlags;
    void* declaration;
    void* vertexBuffer;
    void* indexBuffer;
};

class TDynamicMeshManager : public TManager
{
public:
    TDynamicMeshManager();
    ~TDynamicMeshManager() override;
    virtual int GetMeshDataCount() = 0;
    virtual TDynamicMeshData* GetMeshData(int index) = 0;
    virtual TDynamicMeshData* CreateMeshData() = 0;
    virtual void DeleteMeshData(TDynamicMeshData* data) = 0;
};

extern TDynamicMeshManager* gDynamicMeshManager;

// The shared vertex batches of the render features: a dynamic mesh of a capacity, a layout and a primitive
// type (null without the dynamic mesh manager), and the draw of its pending vertices with a shader whose
// texture slot 0 holds the batch texture for the draw and gets its own texture back afterwards.
TDynamicMeshData* __CreateDynamicBatch(int vertices, int elementCount, const TVertexElementEntry* elements,
                                       int primitive);
void __DrawDynamicBatch(TDynamicMeshData* batch, TShader* shader, TTexture* texture, int vertices);

// Class infos of mesh data and meshes.
TClassInfo* GetMeshDataClassInfo();
TClassInfo* GetMeshClassInfo();

