#pragma once
// The collision service over the physics layer: manager "Collision" with cooked collision meshes
// (class 64), collision mesh node objects (class 65), queued height fields, the queries and their
// filters, and the stream adaptor of cooked data. Also the controller records of manager
// "Controller" (class 27) and the debug canvas the dynamics manager draws on.

#include <cstdint>
#include <functional>

#include "ageia/dynamics.h"
#include "core/math/geometry.h"
#include "core/stream/stream.h"
#include "core/system/templates/sarray.h"
#include "engine/system/resource.h"

class TRepositoryWriter;

enum : int
{
    kClassController = 27,
    kClassCollisionMeshData = 64,
    kClassCollisionMesh = 65,
    kCollisionMaxHeightFields = 2048,
};

// Data types of cooked collision meshes.
enum : int32_t
{
    kCollisionConvex = 1,
    kCollisionTriangles = 2,
};

// ---------------------------------------------------------------------------
// The stream adaptor: cooked bytes through an engine stream, in the machine's byte order.

class TNxStream : public phl::ByteSource, public phl::ByteSink
{
public:
    explicit TNxStream(TStream* s) : stream(s) {}
    uint8_t readByte();
    uint16_t readWord();
    uint32_t readDword();
    float readFloat();
    double readDouble();
    void readBuffer(void* buffer, uint32_t size);
    TNxStream& storeByte(uint8_t v);
    TNxStream& storeWord(uint16_t v);
    TNxStream& storeDword(uint32_t v);
    TNxStream& storeFloat(float v);
    TNxStream& storeDouble(double v);
    TNxStream& storeBuffer(const void* buffer, uint32_t size);
    // The layer's side: bytes read (a short read is logged as readBuffer logs it).
    uint32_t Read(void* buffer, uint32_t size) override;
    bool Write(const void* buffer, uint32_t size) override;

    TStream* stream;

private:
    int _Read(void* buffer, int size);
    void _Write(const void* buffer, int size);
    // Exactly as many bytes as the type has; a short read leaves the value 0.
    template <class T>
    T _ReadValue()
    {
        T v{};
        _Read(&v, int(sizeof(T)));
        return v;
    }
    template <class T>
    TNxStream& _WriteValue(T v)
    {
        _Write(&v, int(sizeof(T)));
        return *this;
    }
};

// Starts the cooking library on first use (process-wide, never released).
void __InitializeCooking();
// Number of times the cooking library was started (1 after any cooking).
int __CookingStarts();

// ---------------------------------------------------------------------------
// Cooked collision meshes (class 64)

class TCollisionMeshData : public TResource
{
public:
    TCollisionMeshData();

    int32_t dataType;
    int32_t cookedSize;
    void* sdkMesh;  // phl::ConvexMesh or phl::TriangleMesh while loaded
    int32_t normalCount;
    const float* normals;
    int32_t indexCount;
    const uint16_t* indices;
};
ONDA_STORED_LAYOUT(TCollisionMeshData, 96, dataType, 68, cookedSize, 72, sdkMesh, 76, normalCount, 80, normals, 84,
                   indexCount, 88, indices, 92);

class TNxCollisionMeshData : public TCollisionMeshData
{
public:
    void OnResourceLoad() override;
    void OnResourceUnload() override;
};
static_assert(sizeof(TNxCollisionMeshData) == 96);

// ---------------------------------------------------------------------------
// Collision mesh node objects (class 65)

class TCollisionMesh : public TNodeObject
{
public:
    TCollisionMesh();
    virtual void SetGroupsMask(uint32_t mask) = 0;
    virtual uint32_t GetGroupsMask() = 0;
    virtual void SetGroup(uint16_t group) = 0;
    virtual uint16_t GetGroup() = 0;
    virtual void SetDominanceGroup(uint16_t group) = 0;
    virtual uint16_t GetDominanceGroup() = 0;
    virtual void SetGeometry(TDynamicsGeometry* geometry) = 0;
    virtual TDynamicsGeometry* GetGeometry() = 0;
    TCollisionMeshData* GetCollisionMeshData() const { return pCollisionMeshData; }

    TName gameMaterial;
    uint16_t materialIndex;
    uint16_t padMaterial;
    TCollisionMeshData* pCollisionMeshData;
    TDynamicsGeometry* pGeometry;
    int32_t reserved;
    uint32_t groupsMask;
    uint16_t group;
    uint16_t padGroup;
    phl::Actor* actor;  // run time only
    phl::Shape* shape;  // run time only
    int32_t bodyGeometry;
    TNxUserData userData;
};
ONDA_STORED_LAYOUT(TCollisionMesh, 60, gameMaterial, 12, materialIndex, 16, pCollisionMeshData, 20, pGeometry, 24,
                   reserved, 28, groupsMask, 32, group, 36, actor, 40, shape, 44, bodyGeometry, 48, userData, 52);

class TNxCollisionMesh : public TCollisionMesh
{
public:
    void OnVisibilityChanged(int visible) override;
    void OnNodeUpdate(TName reason) override;
    void SetGroupsMask(uint32_t mask) override;
    uint32_t GetGroupsMask() override;
    void SetGroup(uint16_t group) override;
    uint16_t GetGroup() override;
    void SetDominanceGroup(uint16_t group) override;
    uint16_t GetDominanceGroup() override;
    void SetGeometry(TDynamicsGeometry* geometry) override;
    TDynamicsGeometry* GetGeometry() override;

    void __Create();
    void __Delete();
};
static_assert(sizeof(TNxCollisionMesh) == 60);

// ---------------------------------------------------------------------------
// Height fields

class TCollisionHeightField
{
public:
    virtual int IsCreated() = 0;
    // Queues the creation; the samples (engine memory) belong to the height field from here on.
    virtual void Create(const TMatrix& matrix, int rows, int columns, const TVector& size, uint32_t* samples,
                        int byteCount) = 0;
    virtual void Delete() = 0;
    virtual void Reserved4(int, int, int, int, int, int) {}
    virtual void Reserved5(int, int, int, int, int) {}
};

struct TNxHeightFieldRequest;

class TNxHeightField final : public TCollisionHeightField
{
public:
    TNxHeightField() : flags(0), field(nullptr), shape(nullptr), actor(nullptr), userData{0, nullptr} {}
    int IsCreated() override { return field != nullptr; }
    void Create(const TMatrix& matrix, int rows, int columns, const TVector& size, uint32_t* samples,
                int byteCount) override;
    void Delete() override;

    void __Build(const TNxHeightFieldRequest& request);
    void __Release();
    // Moves the built actor into another world (the samples stay with the layer's height field).
    void __Recreate(phl::World* world);

    uint32_t flags;  // bit 0 creation queued, bit 1 release queued
    phl::HeightField* field;
    phl::Shape* shape;
    phl::Actor* actor;
    TNxUserData userData;
    // The placement and scales of the built field (for re-creation and drawing).
    TMatrix matrix;
    phl::HeightFieldShapeDesc shapeDesc;
};

struct TNxHeightFieldRequest
{
    TNxHeightField* field;
    TMatrix matrix;
    int32_t rows;
    int32_t columns;
    float size[4];
    uint32_t* samples;
    int32_t byteCount;
};

// The shared request lists, under "__CSHeightField".
extern TCriticalSection __CSHeightField;
int __HeightFieldCreateCount();
int __HeightFieldReleaseCount();
// Carries out the queued releases, then the creations (the dynamics manager, between steps).
void __ProcessHeightFields();
// Empties both lists: queued releases are carried out, creations dropped and their samples freed.
void __ClearHeightFieldRequests();

// One patch sample of a terrain value v (0..65535, metres = v x 100 / 65535 - 50): the 16-bit height
// v - 32767.5 and the tessellation flag.
uint32_t __PatchSample(double terrainValue, int tessellation);
// Writes terrain heights (metres per terrain row and column) as patch samples: terrain value, the
// patch's 16-bit height, the sample of row r and column c at index c x side + r.
void __EncodePatchSamples(uint32_t* samples, int side, const std::function<float(int row, int column)>& metres);
// The level's ground until the terrain's patches exist: one flat height field of side x side samples
// at the node's height, its corner at the node, queued like a terrain patch.
TCollisionHeightField* __QueueGround(TNode* node, int side = 256, float samplesPerMetre = 1);

// ---------------------------------------------------------------------------
// Queries

struct TRay
{
    TVector origin;
    float direction[3];
    float length;
};
static_assert(sizeof(TRay) == 32);

struct TCollisionResult
{
    uint32_t mask;
    int32_t hit;
    float point[4];
    float normal[4];
    float barycentric[4];
    int32_t face;
    void* object;
    TDynamicsGeometry* geometry;
};
ONDA_STORED_LAYOUT(TCollisionResult, 68, mask, 0, hit, 4, point, 8, normal, 24, barycentric, 40, face, 56, object, 60,
                   geometry, 64);

class TCollisionFilter
{
public:
    virtual ~TCollisionFilter() {}
    // Non-zero rejects a hit on a shape whose owner sits on node.
    virtual int Reject(TNode* node, const void* hit) = 0;
};

class TNodeCollisionFilter : public TCollisionFilter
{
public:
    explicit TNodeCollisionFilter(TNode* n) : node(n) {}
    int Reject(TNode* hitNode, const void*) override { return hitNode && node && hitNode->HasAncestor(node); }
    TNode* node;
};

class TNodesCollisionFilter : public TCollisionFilter
{
public:
    explicit TNodesCollisionFilter(TNode* const* n) : nodes(n) {}
    int Reject(TNode* hitNode, const void*) override;
    TNode* const* nodes;
};

// Per-shape form: (triangles in the batch, owner's node, owner kind, owner, 0, value). Per-triangle
// form: (triangle index, null, three positions, three normals, material, value). Non-zero stops.
struct TCollisionTriangle
{
    TVector position[3];
    TVector normal[3];
    uint16_t material;
};
using TCollisionTriangleCallback = int (*)(int count, TNode* node, int kind, void* owner,
                                           const TCollisionTriangle* triangle, void* value);

// ---------------------------------------------------------------------------
// Managers

class TCollisionManager : public TManager
{
public:
    virtual int GetCollisionMeshDataCount() = 0;
    virtual TCollisionMeshData* GetCollisionMeshData(int index) = 0;
    // Cooks a mesh into a new resource written into the repository being built. vertices: the
    // source vertex stream (positions first, normals at byte 12 for triangle meshes), vertexStride
    // its stride (flags bit 0 makes it 24), instances the source's instance count (0 or 1: none).
    virtual TCollisionMeshData* CreateCollisionMeshData(TName name, int vertexCount, int vertexStride,
                                                        const void* vertices, int indexCount,
                                                        const uint16_t* indices, int instances,
                                                        TRepositoryWriter* repository, int dataType,
                                                        uint32_t flags) = 0;
    virtual int GetCollisionMeshCount() = 0;
    virtual TCollisionMesh* GetCollisionMesh(int index) = 0;
    virtual TCollisionMesh* CreateCollisionMesh(TNode* node, TCollisionMeshData* data, int attachToBody) = 0;
    virtual int GetHeightFieldCount() = 0;
    virtual TCollisionHeightField* GetHeightField(int index) = 0;
    virtual TCollisionHeightField* CreateHeightField() = 0;
    virtual void SetMeshPairCollision(TCollisionMesh* a, TCollisionMesh* b, int enable) = 0;
    virtual void SetGroupCollision(int g1, int g2, int enable) = 0;

    virtual bool Raycast(const TRay& ray, TCollisionResult* result, TNode* const* nodes) = 0;
    virtual bool Raycast(const TRay& ray, TCollisionResult* result, TNode* node) = 0;
    virtual bool Raycast(const TRay& ray, TCollisionResult* result, TCollisionFilter* filter) = 0;
    virtual bool Raycast(const TRay& ray, TCollisionResult* result) = 0;
    // The closest hit of the result's mask on the static world only (level meshes and height fields, no
    // bodies). It does not take the physics lock: it runs beside a step, for the workers and the render
    // that look for the ground.
    virtual bool RaycastStatic(const TRay& ray, TCollisionResult* result) = 0;
    virtual bool Sphere(const float* centre, float radius, TCollisionResult* result, TCollisionFilter* filter) = 0;
    virtual bool Sphere(const float* centre, float radius, TCollisionResult* result) = 0;
    virtual bool Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result,
                     TNode* const* nodes) = 0;
    virtual bool Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result, TNode* node) = 0;
    virtual bool Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result,
                     TCollisionFilter* filter) = 0;
    virtual bool Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result) = 0;
    virtual bool Capsule(const TVector* capsule, TCollisionResult* result, TCollisionFilter* filter) = 0;
    virtual bool Capsule(const TVector* capsule, TCollisionResult* result) = 0;
    virtual int RaycastQueued(const TRay& ray, TCollisionResult* result) = 0;
    virtual void ExecuteQueries() = 0;
    virtual bool FinishQueries(bool block) = 0;
    virtual bool CheckSphere(const float* centre, float radius, const uint32_t* mask) = 0;
    virtual bool BoxTriangles(const TMatrix& matrix, const TBoundingBox& box, const uint32_t* mask,
                              TCollisionTriangleCallback callback, void* value) = 0;
    virtual bool CheckBox(const TMatrix& matrix, const TBoundingBox& box, const uint32_t* mask) = 0;
    virtual bool CheckCapsule(const TVector* capsule, const uint32_t* mask) = 0;
};

class TNxCollisionManager : public TCollisionManager,
                            public TClusterMethods,
                            public TStateMethods,
                            public TDynamicsSceneMethods
{
public:
    TNxCollisionManager();
    ~TNxCollisionManager() override;

    // TClusterManager
    int SetArray(int classId, void* elements, int count) override;
    // TManager
    int InitializeManager() override { return 0; }
    void FinalizeManager() override {}
    void BeginManager() override;
    void EndManager() override;
    // TCollisionManager
    int GetCollisionMeshDataCount() override { return meshData.GetCount(); }
    TCollisionMeshData* GetCollisionMeshData(int index) override { return meshData[index]; }
    TCollisionMeshData* CreateCollisionMeshData(TName name, int vertexCount, int vertexStride, const void* vertices,
                                                int indexCount, const uint16_t* indices, int instances,
                                                TRepositoryWriter* repository, int dataType,
                                                uint32_t flags) override;
    int GetCollisionMeshCount() override { return meshes.GetCount(); }
    TCollisionMesh* GetCollisionMesh(int index) override { return meshes[index]; }
    TCollisionMesh* CreateCollisionMesh(TNode* node, TCollisionMeshData* data, int attachToBody) override;
    int GetHeightFieldCount() override { return heightFields.GetCount(); }
    TCollisionHeightField* GetHeightField(int index) override { return &heightFields[index]; }
    TCollisionHeightField* CreateHeightField() override;
    void SetMeshPairCollision(TCollisionMesh* a, TCollisionMesh* b, int enable) override;
    void SetGroupCollision(int g1, int g2, int enable) override;
    bool Raycast(const TRay& ray, TCollisionResult* result, TNode* const* nodes) override;
    bool Raycast(const TRay& ray, TCollisionResult* result, TNode* node) override;
    bool Raycast(const TRay& ray, TCollisionResult* result, TCollisionFilter* filter) override;
    bool Raycast(const TRay& ray, TCollisionResult* result) override;
    bool RaycastStatic(const TRay& ray, TCollisionResult* result) override;
    bool Sphere(const float* centre, float radius, TCollisionResult* result, TCollisionFilter* filter) override;
    bool Sphere(const float* centre, float radius, TCollisionResult* result) override;
    bool Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result, TNode* const* nodes) override;
    bool Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result, TNode* node) override;
    bool Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result,
             TCollisionFilter* filter) override;
    bool Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result) override;
    bool Capsule(const TVector* capsule, TCollisionResult* result, TCollisionFilter* filter) override;
    bool Capsule(const TVector* capsule, TCollisionResult* result) override;
    int RaycastQueued(const TRay& ray, TCollisionResult* result) override;
    void ExecuteQueries() override;
    bool FinishQueries(bool block) override;
    bool CheckSphere(const float* centre, float radius, const uint32_t* mask) override;
    bool BoxTriangles(const TMatrix& matrix, const TBoundingBox& box, const uint32_t* mask,
                      TCollisionTriangleCallback callback, void* value) override;
    bool CheckBox(const TMatrix& matrix, const TBoundingBox& box, const uint32_t* mask) override;
    bool CheckCapsule(const TVector* capsule, const uint32_t* mask) override;
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;
    // TStateMethods
    int OnStateSave(int pass, TStream* stream) override { return 0; }
    int OnStateLoad(int pass, TStream* stream) override;
    // TDynamicsSceneMethods: meshes and height fields follow the world when it is replaced.
    void OnSceneReplacing(phl::World* old) override;
    void OnSceneReplaced(phl::World* fresh) override;

    MArray<TNxCollisionMeshData, 1, 1024> meshData;
    MArray<TNxCollisionMesh, 1, 1024> meshes;
    SArray<TNxHeightField, kCollisionMaxHeightFields, 1> heightFields;
    TNode* groundNode;  // the node whose ground is queued since the last clear
};

extern TNxCollisionManager* gNxCollisionManager;
extern TCollisionManager* gCollisionManager;

// Cooks a source into the resource data (cooked bytes, then the normals and indices of triangle
// meshes) and sets the record's counts; false when cooking failed.
bool __CookCollisionMeshData(TCollisionMeshData* data, int vertexCount, int vertexStride, const void* vertices,
                             int indexCount, const uint16_t* indices, int instances, uint32_t flags,
                             TMemoryStream* out);

// The layer mesh of a cooked resource for a body geometry of type 2 or 6 (loads the resource).
void* __CollisionMeshForGeometry(TDynamicsGeometry* geometry);

// ---------------------------------------------------------------------------
// Controllers (class 27): records only.

class TController : public TNodeObject
{
public:
    TController() : reserved{0, 0, 0} { className = TName("TController"); }
    void OnVisibilityChanged(int visible) override {}
    void OnNodeUpdate(TName reason) override {}
    virtual void Reserved0(int) {}
    virtual void Reserved1(int) {}
    virtual void Reserved2(int) {}
    virtual void Reserved3(int) {}
    virtual void Reserved4(int) {}
    virtual void GetReservedVector(TVector* out, int) { *out = TVector(0, 0, 0, 1); }
    virtual int Reserved6(int, int, int) { return 1; }
    virtual int Reserved7(int, int) { return 1; }
    virtual void Reserved8(int) {}
    virtual void Reserved9(int) {}

    int32_t reserved[3];
};
ONDA_STORED_LAYOUT(TController, 24, reserved, 12);

class TNxController : public TController
{
};

class TControllerManager : public TManager
{
public:
    virtual int GetControllerCount() = 0;
    virtual TController* GetController(int index) = 0;
    virtual void OnStaticGeometryMoved() = 0;
    virtual TController* CreateController(TNode* node) = 0;
    virtual TController* FindController(TName name) = 0;
};

class TNxControllerManager : public TControllerManager, public TClusterMethods
{
public:
    TNxControllerManager();
    int InitializeManager() override { return 0; }
    void FinalizeManager() override {}
    void BeginManager() override;
    void EndManager() override {}
    void ThreadUpdateManager(float) override {}
    void UpdateManager(float) override {}
    int GetControllerCount() override { return controllers.GetCount(); }
    TController* GetController(int index) override { return controllers[index]; }
    void OnStaticGeometryMoved() override { ++staticMoves; }
    TController* CreateController(TNode* node) override;
    TController* FindController(TName name) override;
    void OnClusterClear() override {}
    void OnClusterLoad() override {}

    MArray<TNxController, 1, 1> controllers;
    int32_t staticMoves;  // notifications received (inspection only)
};

extern TNxControllerManager* gNxControllerManager;

// ---------------------------------------------------------------------------
// Debug drawing: the canvas the dynamics manager draws on (the render side provides it).

enum : uint32_t
{
    kCanvasWhite = 0xFFFFFFFFu,
    kCanvasBlack = 0xFF000000u,
    kCanvasBlue = 0xFFFF0000u,
    kCanvasRed = 0xFF0000FFu,
};

class TDebugCanvas
{
public:
    virtual ~TDebugCanvas() {}
    virtual void SelectFont(const char* face, int size) = 0;
    virtual void PolyLine(const TVector* points, int count, uint32_t colour) = 0;
    virtual void Line(const TVector& a, const TVector& b, uint32_t colour) = 0;
    virtual void Axes(const TMatrix& frame, float size) = 0;
    virtual void Sphere(const TVector& centre, float radius, uint32_t colour) = 0;
    // A box from min to max in the frame.
    virtual void Box(const TMatrix& frame, const TVector& min, const TVector& max, uint32_t colour) = 0;
    virtual void Text(const TVector& position, uint32_t colour, const char* text) = 0;
    // Screen position of a world point; false when it is behind the view.
    virtual bool Project(const TVector& position, float* x, float* y) = 0;
    virtual void ScreenText(float x, float y, uint32_t colour, const char* text) = 0;
    virtual void Flush() = 0;
};

// The canvas in use (null: nothing is drawn).
extern TDebugCanvas* gDebugCanvas;
// Draws the physics scene at a drawing level (the value of dynamics.debug).
void __DrawDynamicsDebug(TDebugCanvas* canvas, int level);
