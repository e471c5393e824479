/*
 * Objects join a queue through an intrusive doubly linked list that runs through their own pPrev
 * and pNext, so the list holds just the visible ones and linking allocates nothing. A scene draw
 * activates the scene's light set, walks its queue slots in order and hands the flagged queues to
 * one drawing step, which filters, optionally sorts and draws with the caller's shader. Listeners,
 * counters and the stored arrays live in a single static manager reached through
 * gRenderSceneManager. The sort buffer is shared by the whole process, so a sorted queue must not
 * be drawn from inside another one's draw.
 */
#include "engine/render/renderscene.h"

#include <algorithm>

#include "core/system/fatal.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/system/prototype.h"

TRenderSceneManager* gRenderSceneManager = nullptr;
TRenderFilter gForwardRenderFilter = nullptr;

namespace
{
const TName sRenderObjectClassName("TRenderObject");
const TName sFeatherBlend("Feather blend");
const TName sFeatherBlendDefine("DFeatherBlend");
const TName sAlphaBlendDefine("DAlphaBlend");
// The value of queue defines.
const TName sDefineOn("1");

TClassInfo sRenderObjectInfo("TRenderObject", kClassRenderObject, 28, nullptr, 0);
TClusterClass<TRenderQueue, "TRenderQueue"> sRenderQueueInfo(nullptr);
TClusterClass<TRenderScene, "TRenderScene"> sRenderSceneInfo(nullptr);

// Must stay below the three class infos: statics of one source file are constructed in order of
// definition, and this constructor uses them.
struct TRenderSceneClassMembers
{
    TRenderSceneClassMembers()
    {
        sRenderObjectInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sRenderObjectInfo.AddMember(kClusterMemberReference, 12, kClassRenderQueue, 1, "pRenderQueue");
        sRenderObjectInfo.AddMember(kClusterMemberReference, 16, 0, 1, "pPrev");
        sRenderObjectInfo.AddMember(kClusterMemberReference, 20, 0, 1, "pNext");
        sRenderQueueInfo.AddMember(kClusterMemberReference, 12, 0, 1, "lObject.pFirst");
        sRenderQueueInfo.AddMember(kClusterMemberReference, 16, 0, 1, "lObject.pLast");
        // The offsets follow the stored layout with 4-byte references: 24 queue slots from byte 8
        // end at 8 + 24 * 4 = 104, where the light set reference lies. A change to
        // kRenderSceneMaxQueues moves both.
        sRenderSceneInfo.AddMember(kClusterMemberReference, 8, kClassRenderQueue, kRenderSceneMaxQueues,
                                   "aRenderQueue");
        sRenderSceneInfo.AddMember(kClusterMemberReference, 104, kClassLightSet, 1, "pLightSet");
    }
} sRenderSceneClassMembers;

// The sort buffer of sorted queue passes (one for the process: queue drawing does not nest).
struct TSortRecord
{
    TRenderObject* object;
    // Squared distance to the sort origin; the square root is left out because it would not change
    // the order.
    float key;
};
TSortRecord sSortBuffer[kRenderQueueSortCapacity];

// Without a render camera the identity is used, so boxes are then tested as if world space were
// clip space.
const TMatrix& RenderViewProjection()
{
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    return camera ? camera->GetViewProjection() : TMatrix::cIdentity;
}

// The point sorted queues measure from: the render camera's position in the world.
TVector SortOrigin()
{
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    return camera ? camera->GetCameraWorld().GetTranslation() : TVector(0, 0, 0, 1);
}

void NotifySceneEnd(TRenderScene* scene)
{
    if (!gRenderSceneManager)
        return;
    for (int i = 0; i < gRenderSceneManager->methodCount; ++i)
        gRenderSceneManager->methods[i]->OnRenderSceneEnd(scene);
}

void Notify(TRenderQueue* queue, bool begin)
{
    if (!gRenderSceneManager)
        return;
    for (int i = 0; i < gRenderSceneManager->methodCount; ++i)
    {
        if (begin)
            gRenderSceneManager->methods[i]->OnRenderQueueBegin(queue);
        else
            gRenderSceneManager->methods[i]->OnRenderQueueEnd(queue);
    }
}

// Defined last because its constructor passes the queue and scene infos to AddArray, after their
// members have been added above.
TRenderSceneManager sRenderSceneManager;
}  // namespace

// ---------------------------------------------------------------------------
// TRenderObject

TRenderObject::TRenderObject() : pRenderQueue(nullptr), pPrev(nullptr), pNext(nullptr), typeName()
{
    className = sRenderObjectClassName;
}

TRenderObject::~TRenderObject() {}

int TRenderObject::Render()
{
    return 0;
}

// Repeats the base offsets for a derived class, so they hold only where the TRenderObject part
// starts at byte 0 of the object.
void TRenderObject::DescribeClass(TClassInfo* info)
{
    info->AddMember(kClusterMemberReference, 4, kClassNode, 1, "TRenderObject::TNodeObject::pNode");
    info->AddMember(kClusterMemberReference, 12, kClassRenderQueue, 1, "TRenderObject::pRenderQueue");
    info->AddMember(kClusterMemberReference, 16, 0, 1, "TRenderObject::pPrev");
    info->AddMember(kClusterMemberReference, 20, 0, 1, "TRenderObject::pNext");
}

uint32_t TRenderObject::GetMeshFlag()
{
    return 0;
}

// A lone object has no neighbours, so the check against pFirst is what recognises it. A set
// pRenderQueue alone proves nothing, since a hidden object keeps it.
bool TRenderObject::IsLinked() const
{
    return pRenderQueue && (pPrev || pNext || pRenderQueue->lObject.pFirst == this);
}

// Hiding unlinks the object but leaves pRenderQueue set, which is how showing it finds the way
// back. It returns at the tail, so its place in an unsorted queue can change.
void TRenderObject::OnVisibilityChanged(int visible)
{
    if (!pRenderQueue)
        return;
    if (visible)
        __LinkToQueue();
    else
        _RemoveFromRenderQueue();
}

void TRenderObject::SetRenderQueue(TRenderQueue* queue)
{
    // Must precede the assignment, because the removal repairs the list of the queue that
    // pRenderQueue still names.
    _RemoveFromRenderQueue();
    pRenderQueue = queue;
    if (!queue)
        return;
    // An object without a node counts as visible. A hidden one just remembers the queue and is
    // linked when it is shown.
    if (!pNode || pNode->IsVisible())
        __LinkToQueue();
}

void TRenderObject::__LinkToQueue()
{
    // Linking twice would overwrite the neighbours and break the list, so a linked object is left
    // where it is.
    if (!pRenderQueue || IsLinked())
        return;
    TRenderQueue* queue = pRenderQueue;
    pNext = nullptr;
    pPrev = queue->lObject.pLast;
    if (pPrev)
        pPrev->pNext = this;
    else
        queue->lObject.pFirst = this;
    queue->lObject.pLast = this;
}

// Works for any position: taking B out of A, B, C joins A to C, and taking out a sole object
// leaves both ends null. For an object that is not linked nothing changes, as its neighbours are
// null and neither end points to it. pRenderQueue is kept on purpose.
void TRenderObject::_RemoveFromRenderQueue()
{
    TRenderQueue* queue = pRenderQueue;
    if (!queue)
        return;
    if (queue->lObject.pFirst == this)
        queue->lObject.pFirst = pNext;
    if (queue->lObject.pLast == this)
        queue->lObject.pLast = pPrev;
    if (pPrev)
        pPrev->pNext = pNext;
    if (pNext)
        pNext->pPrev = pPrev;
    pPrev = nullptr;
    pNext = nullptr;
}

// ---------------------------------------------------------------------------
// TRenderQueue

int TRenderQueue::_IsInFrustum(TRenderObject* object, const TMatrix& viewProjection, void* user)
{
    // Any result but cClipOutside passes. The user pointer is not used by this filter.
    return __BoxClipTest(object->GetBoundingBox(), object->GetWorldMatrix(), viewProjection) != cClipOutside;
}

// The filter must not be null, while the shader may be: the define is then skipped and null is
// passed on to the objects.
void TRenderQueue::_DrawObjects(TRenderQueue* queue, TShader* shader, TRenderFilter filter, void* user)
{
    if (queue->flags & kRenderQueueNotify)
        Notify(queue, true);
    const TMatrix& viewProjection = RenderViewProjection();
    if (shader && (queue->flags & kRenderQueueDefine))
        shader->SetDefine(queue->define, sDefineOn);
    if (queue->flags & kRenderQueueSorted)
    {
        const TVector origin = SortOrigin();
        int count = 0;
        // The capacity counts objects that passed the filter, not those visited. Once 2048 are
        // collected the walk stops, and the rest of the list is not drawn in this pass.
        for (TRenderObject* o = queue->lObject.pFirst; o && count < kRenderQueueSortCapacity; o = o->pNext)
        {
            if (!filter(o, viewProjection, user))
                continue;
            const TVector p = o->GetWorldMatrix().GetTranslation();
            const float dx = p.x - origin.x, dy = p.y - origin.y, dz = p.z - origin.z;
            // An object offset by (3, 4, 0) from the origin gets key 25 and is drawn before one at
            // (0, 0, 6) with key 36. Equal keys come out in no fixed order.
            sSortBuffer[count++] = {o, dx * dx + dy * dy + dz * dz};
        }
        std::sort(sSortBuffer, sSortBuffer + count,
                  [](const TSortRecord& a, const TSortRecord& b) { return a.key < b.key; });
        for (int i = 0; i < count; ++i)
            sSortBuffer[i].object->RenderWithShader(shader);
    }
    else
    {
        // A draw may unlink its own object but not the following one: removal clears that one's
        // pNext, and the walk would end there early.
        for (TRenderObject* o = queue->lObject.pFirst; o;)
        {
            // The next object is taken first: a draw may unlink the object it draws.
            TRenderObject* next = o->pNext;
            if (filter(o, viewProjection, user))
                o->RenderWithShader(shader);
            o = next;
        }
    }
    // Flushed while the define is still set and before listeners hear of the end, so that batched
    // meshes belong to this queue's pass.
    if (gMeshManager)
        gMeshManager->FlushInstancing();
    if (shader && (queue->flags & kRenderQueueDefine))
        shader->RemoveDefine(queue->define);
    if (queue->flags & kRenderQueueNotify)
        Notify(queue, false);
}

void TRenderQueue::Render(TShader* shader, TRenderQueue* queue)
{
    _DrawObjects(queue, shader, &_IsInFrustum, nullptr);
    // Other queues are done after one pass. The feather queue goes through the whole step again,
    // so its listeners, if flagged, are also told twice.
    if (queue->name != sFeatherBlend)
        return;
    if (shader)
    {
        shader->SetDefine(sFeatherBlendDefine, sDefineOn);
        shader->SetDefine(sAlphaBlendDefine, sDefineOn);
    }
    _DrawObjects(queue, shader, &_IsInFrustum, nullptr);
    if (shader)
    {
        shader->RemoveDefine(sFeatherBlendDefine);
        shader->RemoveDefine(sAlphaBlendDefine);
    }
}

// ---------------------------------------------------------------------------
// TRenderScene

TRenderQueue* TRenderScene::FindRenderQueue(TRenderScene* scene, TName queueName)
{
    // The stored count is clamped to the array: 30 becomes 24 and -1 becomes 0. Empty slots are
    // skipped.
    const int count = std::min<int>(std::max<int>(scene->queueCount, 0), kRenderSceneMaxQueues);
    for (int i = 0; i < count; ++i)
        if (scene->aRenderQueue[i] && scene->aRenderQueue[i]->name == queueName)
            return scene->aRenderQueue[i];
    return nullptr;
}

TRenderQueue* __FindSceneQueue(TName name)
{
    for (int s = 0; gRenderSceneManager && s < gRenderSceneManager->GetSceneCount(); ++s)
        if (TRenderQueue* queue = TRenderScene::FindRenderQueue(gRenderSceneManager->GetScene(s), name))
            return queue;
    return nullptr;
}

// ---------------------------------------------------------------------------
// TRenderSceneManager

TRenderSceneManager::TRenderSceneManager() : methods(), methodCount(0), currentScene(nullptr), counters(), lastCounters()
{
    gRenderSceneManager = this;
    AddArray(queues, &sRenderQueueInfo);
    AddArray(scenes, &sRenderSceneInfo);
    gManagerManager->AddManager("RenderScene", "", this);
    gManagerManager->SetRenderCounters(counters, lastCounters);
}

TRenderSceneManager::~TRenderSceneManager()
{
    if (gRenderSceneManager == this)
        gRenderSceneManager = nullptr;
}

TClassInfo* GetRenderSceneClassInfo()
{
    return &sRenderSceneInfo;
}

int TRenderSceneManager::SetArray(int classId, void* elements, int count)
{
    return 0;
}

void TRenderSceneManager::FinalizeManager()
{
    // Listeners are forgotten here and have to be added again to be called afterwards.
    methodCount = 0;
}

void TRenderSceneManager::AddMethod(TRenderSceneMethods* method)
{
    // Checked before the write, so the 33rd listener aborts instead of landing past the array.
    // Duplicates are not detected: a listener added twice is called twice.
    if (methodCount >= kRenderSceneMaxListeners)
        ONDA_ABORT("TRenderSceneManager::AddMethod", "count too big");
    methods[methodCount++] = method;
}

void TRenderSceneManager::RenderScene(TShader* shader, TRenderScene* scene)
{
    // Comes before the queues so that they draw under this scene's lights. A scene without a light
    // set activates nothing and leaves the current state alone.
    if (scene->pLightSet && gActivateLightSet)
        gActivateLightSet(scene->pLightSet);
    const int count = std::min<int>(std::max<int>(scene->queueCount, 0), kRenderSceneMaxQueues);
    for (int i = 0; i < count; ++i)
    {
        TRenderQueue* queue = scene->aRenderQueue[i];
        if (queue && (queue->flags & kRenderQueueInScene))
            TRenderQueue::Render(shader, queue);
    }
    NotifySceneEnd(scene);
}

void TRenderSceneManager::RenderSceneFiltered(TRenderScene* scene, TShader* shader, void* user)
{
    if (scene->pLightSet && gActivateLightSet)
        gActivateLightSet(scene->pLightSet);
    // Chosen on every call, so a filter installed later takes effect at the next scene.
    TRenderFilter filter = gForwardRenderFilter ? gForwardRenderFilter : &TRenderQueue::_IsInFrustum;
    const int count = std::min<int>(std::max<int>(scene->queueCount, 0), kRenderSceneMaxQueues);
    for (int i = 0; i < count; ++i)
    {
        TRenderQueue* queue = scene->aRenderQueue[i];
        // Calls the drawing step directly rather than Render, so the feather queue gets no second
        // pass here.
        if (queue && (queue->flags & kRenderQueueInScene))
            TRenderQueue::_DrawObjects(queue, shader, filter, user);
    }
    NotifySceneEnd(scene);
}

void TRenderSceneManager::RenderScenes(TShader* shader)
{
    for (int i = 0; i < scenes.GetCount(); ++i)
        RenderScene(shader, scenes[i]);
}

void __CountDraw(int dynamic, uint32_t vertices, uint32_t faces)
{
    if (!gRenderSceneManager)
        return;
    // Relies on each group keeping the order vertices, faces, batches. A dynamic draw of 24
    // vertices and 12 faces starts at counter 3 and adds 24, 12 and 1 to counters 3, 4 and 5.
    int32_t* c = gRenderSceneManager->counters + (dynamic ? kRenderCounterDynamicVertices : kRenderCounterVertices);
    c[0] += int32_t(vertices);
    c[1] += int32_t(faces);
    c[2] += 1;
}
