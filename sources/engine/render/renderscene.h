#pragma once
// Render objects, render queues and render scenes: everything the renderers draw is a render object
// linked into one named queue; a scene is an ordered set of queues. The render scene manager
// ("RenderScene") owns the stored queues and scenes and draws them with a given shader.

#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"

class TShader;
class TLightSet;
class TRenderQueue;

enum : int
{
    kClassRenderObject = 57,
    kClassRenderQueue = 58,
    kClassRenderScene = 59,
    kClassLightSet = 49,
    kRenderSceneMaxQueues = 24,
    kRenderSceneMaxListeners = 32,
    kRenderQueueSortCapacity = 2048,
};

// Render queue flags.
enum : uint32_t
{
    kRenderQueueInScene = 0x1,    // drawn when its scene is drawn
    kRenderQueueDefine = 0x2,     // its define is set to "1" while it is drawn
    kRenderQueueSorted = 0x4,     // visible objects are drawn by ascending distance key
    kRenderQueueNotify = 0x8,     // listeners are told before and after
};

// The frame's render counters (vertices, faces and batches of static and dynamic meshes, then the
// state changes of the device layer).
enum : int
{
    kRenderCounterVertices = 0,
    kRenderCounterFaces = 1,
    kRenderCounterBatches = 2,
    kRenderCounterDynamicVertices = 3,
    kRenderCounterDynamicFaces = 4,
    kRenderCounterDynamicBatches = 5,
    kRenderCounterTargetChanges = 6,
    kRenderCounterVertexShaders = 7,
    kRenderCounterVertexConstants = 8,
    kRenderCounterPixelShaders = 9,
    kRenderCounterPixelConstants = 10,
    kRenderCounterTextures = 11,
    kRenderCounterCount = 12,
};

class TRenderObject : public TNodeObject
{
public:
    TRenderObject();
    ~TRenderObject() override;

    void OnVisibilityChanged(int visible) override;
    // Draws with a shader the queue gives.
    virtual void RenderWithShader(TShader* shader) = 0;
    // Draws with the object's own materials (0 where not supported).
    virtual int Render();
    // The local box that the frustum test places by the world matrix.
    virtual const TBoundingBox& GetBoundingBox() = 0;
    virtual uint32_t GetMeshFlag();
    // Adds the references of the render-object part (node, queue, neighbours) to a derived class.
    static void DescribeClass(TClassInfo* info);
    // Non-zero for an object that blends its own colour over the lit scene (particles): a G-buffer holds
    // one surface per pixel, so the deferred renderer leaves it out of its G-buffer passes and draws it
    // over the finished transparency combine instead.
    virtual int BlendsOverLitScene() { return 0; }

    void SetRenderQueue(TRenderQueue* queue);
    TRenderQueue* GetRenderQueue() const { return pRenderQueue; }
    void __LinkToQueue();
    void _RemoveFromRenderQueue();
    // In its queue's list (it has a neighbour or is the first object).
    bool IsLinked() const;

    TRenderQueue* pRenderQueue;
    TRenderObject* pPrev;
    TRenderObject* pNext;
    TName typeName;
};
ONDA_STORED_LAYOUT(TRenderObject, 28, pRenderQueue, 12, pPrev, 16, pNext, 20, typeName, 24);

// Filter of a queue pass: non-zero when the object is to be drawn.
using TRenderFilter = int (*)(TRenderObject* object, const TMatrix& viewProjection, void* user);

class TRenderQueue
{
public:
    // The queue drawing step: listeners, define, filter, optional sort, instanced batches.
    static void _DrawObjects(TRenderQueue* queue, TShader* shader, TRenderFilter filter, void* user);
    // The default filter: the box of the object against the view-projection.
    static int _IsInFrustum(TRenderObject* object, const TMatrix& viewProjection, void* user);
    // Draws the queue through the frustum filter; the "Feather blend" queue is drawn a second time
    // with "DFeatherBlend" and "DAlphaBlend" set.
    static void Render(TShader* shader, TRenderQueue* queue);

    TName name;
    TName define;
    uint32_t flags;
    struct
    {
        TRenderObject* pFirst;
        TRenderObject* pLast;
    } lObject;
};
ONDA_STORED_LAYOUT(TRenderQueue, 20, name, 0, define, 4, flags, 8, lObject, 12);

// Activates the light set of a scene before its queues are drawn (the light system's
// TLightSet::Activate).
extern void (*gActivateLightSet)(TLightSet* lightSet);

class TRenderScene
{
public:
    static TRenderQueue* FindRenderQueue(TRenderScene* scene, TName name);

    uint32_t word;
    int32_t queueCount;
    TRenderQueue* aRenderQueue[kRenderSceneMaxQueues];
    TLightSet* pLightSet;
};
ONDA_STORED_LAYOUT(TRenderScene, 108, queueCount, 4, aRenderQueue, 8, pLightSet, 104);

class TRenderSceneMethods
{
public:
    virtual ~TRenderSceneMethods() {}
    virtual void OnRenderQueueBegin(TRenderQueue* queue) {}
    virtual void OnRenderQueueEnd(TRenderQueue* queue) {}
    // After the queues of a scene were drawn.
    virtual void OnRenderSceneEnd(TRenderScene* scene) {}
};

class TRenderSceneManager : public TManager
{
public:
    TRenderSceneManager();
    ~TRenderSceneManager() override;

    void FinalizeManager() override;
    int SetArray(int classId, void* elements, int count) override;

    void AddMethod(TRenderSceneMethods* method);
    int GetMethodCount() const { return methodCount; }
    TRenderSceneMethods* GetMethod(int index) const { return methods[index]; }

    void RenderScene(TShader* shader, TRenderScene* scene);
    void RenderSceneFiltered(TRenderScene* scene, TShader* shader, void* user);
    void RenderScenes(TShader* shader);

    int GetSceneCount() const { return scenes.GetCount(); }
    TRenderScene* GetScene(int index) const { return scenes[index]; }
    int GetQueueCount() const { return queues.GetCount(); }
    TRenderQueue* GetQueue(int index) const { return queues[index]; }
    TRenderScene* GetCurrentScene() const { return currentScene; }
    void SetCurrentScene(TRenderScene* scene) { currentScene = scene; }

    MArray<TRenderQueue, 1, 1024> queues;
    MArray<TRenderScene, 1, 1024> scenes;
    TRenderSceneMethods* methods[kRenderSceneMaxListeners];
    int32_t methodCount;
    TRenderScene* currentScene;
    int32_t counters[kRenderCounterCount];
    int32_t lastCounters[kRenderCounterCount];
};

extern TRenderSceneManager* gRenderSceneManager;

// The first queue of the name in the loaded render scenes, or null.
TRenderQueue* __FindSceneQueue(TName name);

// The forward renderer's filter for RenderSceneFiltered (null: the frustum filter).
extern TRenderFilter gForwardRenderFilter;

// The class info of render scenes (queues at 8, the light set at 104).
TClassInfo* GetRenderSceneClassInfo();

// Adds a draw to the frame's render counters (static or dynamic meshes).
void __CountDraw(int dynamic, uint32_t vertices, uint32_t faces);
