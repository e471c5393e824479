// The particle manager ("Particle"): the six object arrays, the pool of 512 effects, the frame update,
// the listeners and the console variables and commands.
#include <algorithm>
#include <cstdio>
#include <new>

#include "core/system/core.h"
#include "core/system/log.h"
#include "engine/render/canvas.h"
#include "engine/render/renderscene.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "ogame/particles/particles.h"

TParticleManager* gParticleManager = nullptr;
// Held around ReleaseAt by the frame update and by ClearEffects. ReleaseAt does not take it
// itself; that is left to its caller.
TCriticalSection gParticleLock;
int32_t gParticleShadowFlag = 1;


namespace
{
const char* const kInvalidPosition = "TParticleManager::ReleaseAt";
// Stands in pool.positions for a slot that is not in the active list.
const int32_t kNotInUse = int32_t(0xDEADBEEF);
const TName sAlphaBlendQueue("Alpha blend");
const TName sGlobalAreaClassName("TParticleGlobalArea");

const int kClassSoundData = 71;

// The class infos come before the manager, which declares its arrays with them.
TClusterClass<TParticleEmitterData, "TParticleEmitterData"> sDataInfo(TParticleEmitterData::GetPrototype());
TClusterClass<TParticleEmitterAnimation, "TParticleEmitterAnimation"> sAnimationInfo(
    TParticleEmitterAnimation::GetPrototype());
TClusterClass<TParticleEmitter, "TParticleEmitter"> sEmitterInfo(TParticleEmitter::GetPrototype());
TClusterClass<TParticleGlobalArea, "TParticleGlobalArea"> sAreaInfo(TParticleGlobalArea::GetPrototype());
TClusterClass<TParticleSystem, "TParticleSystem"> sSystemInfo(TParticleSystem::GetPrototype());
TClusterClass<TParticleNodeSystem, "TParticleNodeSystem"> sNodeSystemInfo(TParticleNodeSystem::GetPrototype());

// The references of an emitter-data record at a base offset, with a name prefix.
void AddDataReferences(TClassInfo* info, uint32_t base, const char* prefix)
{
    // AddMember gets pointers to these names, so they live in static storage. There is one row for
    // the plain emitter data and one for each animation frame, as many as TParticleClassMembers
    // asks for; further calls would overwrite the oldest row.
    static char names[kParticleAnimationFrames + 1][4][64];
    static int used = 0;
    char(&n)[4][64] = names[used++ % (kParticleAnimationFrames + 1)];
    snprintf(n[0], sizeof(n[0]), "%saTexture", prefix);
    snprintf(n[1], sizeof(n[1]), "%spEmitEmitter", prefix);
    snprintf(n[2], sizeof(n[2]), "%saSubEmitter", prefix);
    snprintf(n[3], sizeof(n[3]), "%spSoundData", prefix);
    // base is where the emitter-data record starts inside the class: 0 for the data class itself,
    // 84 + 788 * k for frame k of an animation. Frame 2 starts at 1660, so its aTexture is at 1660
    // + 436 = 2096.
    info->AddMember(kClusterMemberReference, base + 436, kTextureClassId, kParticleMaxTextures, n[0]);
    info->AddMember(kClusterMemberReference, base + 532, kClassParticleEmitterData, 1, n[1]);
    info->AddMember(kClusterMemberReference, base + 548, kClassParticleEmitterData, kParticleMaxSubEmitters, n[2]);
    info->AddMember(kClusterMemberReference, base + 776, kClassSoundData, 1, n[3]);
}

// Its constructor runs during static initialisation, after the class infos above and before the
// manager below, because objects of one source file are built in the order of their definitions.
// The infos are therefore complete when the manager declares its arrays with them.
struct TParticleClassMembers
{
    TParticleClassMembers()
    {
        TResource::DescribeClass(&sDataInfo);
        AddDataReferences(&sDataInfo, 0, "");
        TResource::DescribeClass(&sAnimationInfo);
        for (int k = 0; k < kParticleAnimationFrames; ++k)
        {
            const uint32_t base = 84 + 788 * uint32_t(k);
            // A frame embeds an emitter-data record, so that record's links and references are
            // listed again at the frame's own offset.
            sAnimationInfo.AddMember(kClusterMemberArray, base + 36, kResourceLinkClassId, 1,
                                     "TParticleEmitterData::TResource::TResourceLink");
            sAnimationInfo.AddMember(kClusterMemberArray, base + 48, kResourceLinkClassId, 1,
                                     "TParticleEmitterData::TResource::TResourceLink");
            AddDataReferences(&sAnimationInfo, base, "TParticleEmitterData::");
        }
        sEmitterInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sEmitterInfo.AddMember(kClusterMemberReference, 12, kClassParticleEmitterAnimation, 1, "pAnimation");
        sEmitterInfo.AddMember(kClusterMemberReference, 40, kClassParticleEmitterData, 1, "pEmitterData");
        sEmitterInfo.AddMember(kClusterMemberReference, 44, kClassParticleSystem, 1, "pSystem");
        sAreaInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sSystemInfo.AddMember(kClusterMemberReference, 12, kClassParticleEmitter, 1, "pEmitter");
        sSystemInfo.AddMember(kClusterMemberReference, 168, kTextureClassId, kParticleMaxTextures, "aTexture");
        sSystemInfo.AddMember(kClusterMemberReference, 188, kClassParticleSystem, kParticleMaxSubSystems, "aSubSystem");
        TClassInfo* n = &sNodeSystemInfo;
        n->AddMember(kClusterMemberReference, 4, kClassNode, 1, "TRenderObject::TNodeObject::pNode");
        n->AddMember(kClusterMemberReference, 12, kClassRenderQueue, 1, "TRenderObject::pRenderQueue");
        n->AddMember(kClusterMemberReference, 16, 0, 1, "TRenderObject::pPrev");
        n->AddMember(kClusterMemberReference, 20, 0, 1, "TRenderObject::pNext");
        n->AddMember(kClusterMemberReference, 28, kTextureClassId, 1, "pColor");
        n->AddMember(kClusterMemberReference, 32, kTextureClassId, 1, "pNormal");
        n->AddMember(kClusterMemberReference, 36, kTextureClassId, 1, "pMask");
        n->AddMember(kClusterMemberReference, 40, kClassParticleEmitterData, 1, "pEmitterData");
        n->AddMember(kClusterMemberReference, 52, kClassParticleSystem, 1, "pParticleSystem");
        n->AddMember(kClusterMemberReference, 160, kClassNode, 1, "pVisibilityDriver");
    }
} sParticleClassMembers;

TParticleManager sParticleManager;
}  // namespace


ONDA_VARIABLE(ofx_enable, TVariableValue::Int(1), 0, "Enable oFX.")
{
    if (gParticleManager)
        gParticleManager->SetEnabled(value.GetInt());
}

ONDA_VARIABLE(ofx_lod, TVariableValue::Float(1.0f), 0, "oFX LOD factor.")
{
    if (gParticleManager)
        gParticleManager->SetLodFactor(value.GetFloat());
}

ONDA_COMMAND(ofx_list, "list particle systems", "List all particle systems.", 0)
{
    if (flag || !gParticleManager || !gCommandManager)
        return 0;
    for (int i = 0; i < gParticleManager->GetSystemCount(); ++i)
    {
        const char* text = gParticleManager->GetSystem(i)->name.GetString();
        gCommandManager->Print("%s", text ? text : "");
    }
    return 0;
}

ONDA_COMMAND(ofx_restart, "list particle systems", "List all particle systems.", 0)
{
    if (flag || !gParticleManager)
        return 0;
    for (int i = 0; i < gParticleManager->GetSystemCount(); ++i)
        gParticleManager->GetSystem(i)->Restart();
    return 0;
}

// ---------------------------------------------------------------------------
// TParticleGlobalArea

TParticleGlobalArea::TParticleGlobalArea() : area(), word52(0), values{0, 0, 0}
{
    className = sGlobalAreaClassName;
}

TParticleGlobalArea::~TParticleGlobalArea() {}

// ---------------------------------------------------------------------------
// TParticleManager

TParticleManager::TParticleManager()
    : lodFactor(1.0f), enabled(1), liveCounter(0), clusterLoaded(0), workerRefused(0)
{
    gParticleManager = this;
    pool.highWater = 0;
    pool.freeCount = 0;
    pool.activeCount = 0;
    for (int i = 0; i < kParticlePoolSize; ++i)
    {
        pool.slots[i].system = nullptr;
        pool.slots[i].emitter = nullptr;
        pool.slots[i].node = nullptr;
        pool.positions[i] = kNotInUse;
    }
    rateClass = 0;
    AddArray(emitterData, &sDataInfo);
    AddArray(animations, &sAnimationInfo);
    AddArray(emitters, &sEmitterInfo);
    AddArray(globalAreas, &sAreaInfo);
    AddArray(systems, &sSystemInfo);
    AddArray(nodeSystems, &sNodeSystemInfo);
    // Registered last, when the six arrays are declared and the pool is empty. gManagerManager
    // must already exist.
    gManagerManager->AddManager("Particle", "", this);
}

TParticleManager::~TParticleManager()
{
    // ReleaseAt would touch parent nodes, which may no longer exist at this point.
    ResetPool();
    if (gParticleManager == this)
        gParticleManager = nullptr;
}

// Joins the listener lists. The cluster must exist by now; the resource, device and state managers
// may be absent. The casts pick the matching base, as the manager has several.
void TParticleManager::BeginManager()
{
    if (gResourceManager)
        gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    if (gDeviceManager)
        gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
    if (gStateManager)
        gStateManager->AddMethod(static_cast<TStateMethods*>(this));
}

void TParticleManager::RenderManager()
{
    if (enabled && gCanvasManager)
        gCanvasManager->Flush();
}

void TParticleManager::UpdateManager(float dt)
{
    ThreadUpdateManager(dt);
}

// One frame in a fixed order: effects lost to a clear are started again, node systems follow their
// visibility drivers, the placed systems and then the pooled effects advance, and last the change
// flags of the emitter data are cleared.
void TParticleManager::ThreadUpdateManager(float dt)
{
    // Drawing reads the pooled effects that the update releases: the update stays on the main thread.
    if (!__IsMainThread())
    {
        if (!workerRefused)
            LogError("TParticleManager::ThreadUpdateManager", "'Particle' runs on the main thread only; the worker "
                                                              "list entry is ignored");
        workerRefused = 1;
        return;
    }
    if (!enabled)
        return;
    // Effects released by a clear come back on the main thread, with the device there again.
    if (clusterLoaded && !restartAfterClear.empty())
        for (int i = 0; i < nodeSystems.GetCount(); ++i)
        {
            TParticleNodeSystem* n = nodeSystems[i];
            // The saved pointers are compared with the live array and not followed, so an entry
            // that has left the array has no effect.
            const bool lost = std::find(restartAfterClear.begin(), restartAfterClear.end(), n) != restartAfterClear.end();
            // A node system that was stopped, hidden or given a new effect since the clear is
            // passed over.
            if (lost && n->started && !n->pParticleSystem && n->pNode && n->pNode->IsVisible())
                n->Start();
        }
    // Emptied even when nothing could start, so a lost effect gets one chance, in the first
    // enabled update after the clear.
    restartAfterClear.clear();
    for (int i = 0; i < nodeSystems.GetCount(); ++i)
    {
        TParticleNodeSystem* n = nodeSystems[i];
        if (n->pNode && n->pNode->IsVisible() && n->pVisibilityDriver)
        {
            if (n->pVisibilityDriver->IsVisible())
                n->Start();
            else
                n->Stop(0);
        }
    }
    for (int i = 0; i < systems.GetCount(); ++i)
        systems[i]->Update(dt);
    // i stays put after a release because the list closes the gap: with slots 4, 7, 9 active,
    // releasing position 0 moves slot 7 there, and advancing would skip its update.
    for (int i = 0; i < pool.activeCount;)
    {
        TParticleSystem* system = pool.slots[pool.active[i]].system;
        if (system->state == kParticleSystemFinished || system->Update(dt))
        {
            // Its sub-effects, released with it, stand after it in the list (taken later).
            gParticleLock.Enter();
            ReleaseAt(i);
            gParticleLock.Leave();
            continue;
        }
        ++i;
    }
    // Cleared after all the updates, so that the emitters sharing the data can see the change
    // within this frame.
    for (int i = 0; i < emitterData.GetCount(); ++i)
        emitterData[i]->flags &= ~(kParticleParameterChanged | kParticleRateChanged);
}

// Absolute sets 1 for a value of exactly 1 and 0 otherwise. Relative counts, so calls must be
// paired: from 1, two calls with 0 give -1, and two with 1 bring it back to 1.
void TParticleManager::SetLive(int value, int absolute)
{
    if (absolute)
        liveCounter = value == 1 ? 1 : 0;
    else
        liveCounter += value ? 1 : -1;
}

TParticleEmitterData* TParticleManager::CreateEmitterData(TName dataName)
{
    TParticleEmitterData* data = emitterData.Add();
    data->name = dataName;
    return data;
}

TParticleEmitterAnimation* TParticleManager::CreateAnimation(TName animationName)
{
    TParticleEmitterAnimation* animation = animations.Add();
    animation->name = animationName;
    return animation;
}

TParticleEmitter* TParticleManager::CreateEmitter(TNode* node, TParticleEmitterData* data)
{
    TParticleEmitter* emitter = emitters.Add();
    if (node)
        node->AddObject(emitter);
    emitter->SetEmitterData(data);
    return emitter;
}

TParticleGlobalArea* TParticleManager::CreateGlobalArea(TNode* node)
{
    TParticleGlobalArea* area = globalAreas.Add();
    if (node)
        node->AddObject(area);
    area->values[0] = 0.0f;
    area->values[1] = 1.0f;
    area->values[2] = 0.5f;
    return area;
}

TParticleSystem* TParticleManager::CreateSystem(TParticleEmitter* emitter)
{
    TParticleSystem* system = systems.Add();
    system->SetEmitter(emitter);
    return system;
}

// Builds a node system for the queue named "Alpha blend"; if there is no such queue, none is set.
// A given colour texture replaces the whole set, so normal and mask are cleared with it; without
// one the three stay as the new object has them.
TParticleNodeSystem* TParticleManager::CreateNodeSystem(TNode* node, TParticleEmitterData* data, TTexture* color)
{
    TParticleNodeSystem* system = nodeSystems.Add();
    system->pEmitterData = data;
    if (color)
    {
        system->pColor = color;
        system->pNormal = system->pMask = nullptr;
    }
    TRenderQueue* queue = nullptr;
    if (gRenderSceneManager)
        for (int i = 0; i < gRenderSceneManager->GetQueueCount() && !queue; ++i)
            if (gRenderSceneManager->GetQueue(i)->name == sAlphaBlendQueue)
                queue = gRenderSceneManager->GetQueue(i);
    if (queue)
        system->SetRenderQueue(queue);
    if (node)
        node->AddObject(system);
    return system;
}

// ---------------------------------------------------------------------------
// The effect pool

int TParticleManager::TakeSlot()
{
    // The slot freed last is reused first; the high-water mark grows when none is free. The caller
    // must have checked activeCount against kParticlePoolSize: with an empty free stack all slots
    // below the mark are active, so the mark is then below the pool size too.
    const int index = pool.freeCount > 0 ? pool.freeStack[--pool.freeCount] : pool.highWater++;
    TParticleEffectSlot& slot = pool.slots[index];
    // The objects are built in the slot's own bytes, so they must end by explicit destructor
    // calls, as in ReleaseAt and ResetPool, and not by delete.
    slot.system = ::new (slot.systemBytes) TParticleSystem();
    slot.emitter = ::new (slot.emitterBytes) TParticleEmitter();
    slot.node = ::new (slot.nodeBytes) TNode();
    slot.node->flags &= ~kNodeDeferredUpdate;
    // positions is the inverse of active: active[positions[index]] == index for a slot in use.
    // ReleaseAt has to keep both in step.
    pool.positions[index] = pool.activeCount;
    pool.active[pool.activeCount++] = index;
    return index;
}

// Searches the active list, so a pointer that is not there gives -1 without being followed.
int TParticleManager::SlotOfSystem(const TParticleSystem* system) const
{
    for (int i = 0; i < pool.activeCount; ++i)
        if (pool.slots[pool.active[i]].system == system)
            return pool.active[i];
    return -1;
}

// Ends one pooled effect and the sub-effects under it, drops the pointers to it, destroys the
// slot's three objects and closes the gap in the active list. position is a place in that list,
// not a slot index.
void TParticleManager::ReleaseAt(int position)
{
    if (position < 0 || position >= pool.activeCount)
    {
        LogError(kInvalidPosition, "no effect at position %d of %d", position, pool.activeCount);
        return;
    }
    const int index = pool.active[position];
    TParticleEffectSlot& slot = pool.slots[index];
    TParticleSystem* system = slot.system;
    // Its own sub-effects go first, so that no node is destroyed with children and no entry of its list
    // names a slot that is built again later.
    for (int k = 0; k < system->subSystemCount; ++k)
    {
        TParticleSystem* sub = system->aSubSystem[k];
        system->aSubSystem[k] = nullptr;
        const int subIndex = sub ? SlotOfSystem(sub) : -1;
        // The position is looked up anew for each sub-effect because a release shifts the places
        // behind it.
        if (subIndex >= 0)
            ReleaseAt(pool.positions[subIndex]);
    }
    // Entries of other effects that name this one are cleared: the slot is built again when taken.
    for (int i = 0; i < pool.activeCount; ++i)
    {
        TParticleSystem* other = pool.slots[pool.active[i]].system;
        for (int k = 0; k < other->subSystemCount; ++k)
            if (other->aSubSystem[k] == system)
                other->aSubSystem[k] = nullptr;
    }
    // Read again, since position is out of date once a sub-effect standing before this one has
    // gone.
    const int at = pool.positions[index];
    TNode* node = slot.node;
    if (node->GetParent())
        node->DetachFromParent();
    node->SetVisible(0, 0);
    system->state = kParticleSystemReleased;
    // A node system holds a plain pointer into the slot; null also tells ThreadUpdateManager that
    // the node system has no effect and may be started again.
    for (int i = 0; i < nodeSystems.GetCount(); ++i)
        if (nodeSystems[i]->pParticleSystem == system)
            nodeSystems[i]->pParticleSystem = nullptr;
    pool.freeStack[pool.freeCount++] = index;
    // The emitter hangs on the node and must come off while both are still alive; the destructors
    // follow.
    while (node->objectCount > 0)
        node->DeleteObject(node->aObject[0]);
    node->~TNode();
    slot.emitter->~TParticleEmitter();
    system->~TParticleSystem();
    slot.node = nullptr;
    slot.emitter = nullptr;
    slot.system = nullptr;
    // Shifting, instead of moving the last entry into the gap, keeps the order that puts
    // sub-effects after their parent.
    for (int i = at; i + 1 < pool.activeCount; ++i)
        pool.active[i] = pool.active[i + 1];
    --pool.activeCount;
    pool.positions[index] = kNotInUse;
    // With slots 4, 7, 9 active, releasing position 1 leaves 4, 9 and lowers positions[9] from 2
    // to 1.
    for (int i = 0; i < pool.activeCount; ++i)
        if (pool.positions[pool.active[i]] > at)
            --pool.positions[pool.active[i]];
}

// The parents of the pooled nodes may be gone (a cleared cluster, the end of the process): they are not
// touched.
void TParticleManager::ResetPool()
{
    // Unlike ReleaseAt this detaches nothing and leaves the pointers held by node systems as they
    // are; OnClusterLoad sets those to null itself.
    for (int i = 0; i < pool.activeCount; ++i)
    {
        const int index = pool.active[i];
        TParticleEffectSlot& slot = pool.slots[index];
        if (slot.node)
        {
            // Its only object is the slot's emitter, destroyed below.
            slot.node->objectCount = 0;
            slot.node->~TNode();
        }
        if (slot.emitter)
            slot.emitter->~TParticleEmitter();
        if (slot.system)
            slot.system->~TParticleSystem();
        slot.node = nullptr;
        slot.emitter = nullptr;
        slot.system = nullptr;
        pool.positions[index] = kNotInUse;
    }
    // With the mark back at 0, TakeSlot hands out slots from index 0 again and the old free-stack
    // entries are not read.
    pool.activeCount = pool.highWater = pool.freeCount = 0;
}

void TParticleManager::ClearEffects()
{
    // Must come before the release, which sets pParticleSystem to null and would leave nothing to
    // remember. ThreadUpdateManager starts these again.
    for (int i = 0; i < nodeSystems.GetCount(); ++i)
        if (nodeSystems[i]->pParticleSystem && nodeSystems[i]->started)
            restartAfterClear.push_back(nodeSystems[i]);
    gParticleLock.Enter();
    while (pool.activeCount > 0)
        ReleaseAt(0);
    gParticleLock.Leave();
}

TParticleSystem* TParticleManager::CreateEffect(TParticleEmitterData* data, TTexture* color, TTexture* normal,
                                                TTexture* mask, const TMatrix& world, TNode* parent)
{
    // Long enough for any nesting: each level of the recursion holds an active slot, so the pool
    // is full before depth could reach kParticlePoolSize.
    TParticleEmitterData* path[kParticlePoolSize];
    return _CreateEffect(data, color, normal, mask, world, parent, path, 0);
}

// Builds the effect for data and then one for each sub-emitter, attached under its node. Null
// comes back for a full pool, null data or data already on the path, so a tree may be built in
// part.
TParticleSystem* TParticleManager::_CreateEffect(TParticleEmitterData* data, TTexture* color, TTexture* normal,
                                                 TTexture* mask, const TMatrix& world, TNode* parent,
                                                 TParticleEmitterData** path, int depth)
{
    if (pool.activeCount >= kParticlePoolSize || !data)
        return nullptr;
    // path holds the data from the top effect down to here; the same data in two separate branches
    // is allowed.
    for (int i = 0; i < depth; ++i)
        if (path[i] == data)
        {
            LogError("TParticleManager::CreateEffect", "'%s': sub-emitters lead back to it", data->GetName().GetString());
            return nullptr;
        }
    path[depth] = data;
    const int index = TakeSlot();
    TParticleEffectSlot& slot = pool.slots[index];
    TNode* node = slot.node;
    // Below a parent, world is not applied here; the node is attached instead.
    if (parent)
        parent->AttachChild(node, 1);
    else
        node->SetWorldMatrix(world, gNodeForceUpdate);
    if (slot.emitter->pNode != node)
        node->AddObject(slot.emitter);
    slot.emitter->SetEmitterData(data);
    TParticleSystem* system = slot.system;
    if (!system->pEmitter)
        system->SetEmitter(slot.emitter);
    system->SetTexture(color, 0);
    system->SetTexture(normal, 1);
    system->SetTexture(mask, 2);
    system->state = kParticleSystemRunning;
    system->Start();
    for (int i = 0; i < data->subEmitterCount && i < kParticleMaxSubEmitters; ++i)
    {
        // May be null; ReleaseAt skips such entries. Sub-effects take their slots after this one,
        // so they stand behind it in the active list.
        TParticleSystem* sub = _CreateEffect(data->aSubEmitter[i], color, normal, mask, world, node, path, depth + 1);
        if (system->subSystemCount < kParticleMaxSubSystems)
            system->aSubSystem[system->subSystemCount++] = sub;
    }
    return system;
}

// ---------------------------------------------------------------------------
// Listeners

void TParticleManager::OnClusterLoad()
{
    clusterLoaded = 1;
    liveCounter = 1;
    restartAfterClear.clear();
    gParticleBatch.Prepare();
    ResetPool();
    gParticleBatch.Reset();
    // The counts are clamped before the node systems start below, because building an effect loops
    // over its sub-emitters.
    for (int i = 0; i < emitterData.GetCount(); ++i)
        emitterData[i]->ClampCounts();
    for (int i = 0; i < systems.GetCount(); ++i)
    {
        TParticleSystem* system = systems[i];
        if (system->subSystemCount < 0 || system->subSystemCount > kParticleMaxSubSystems)
        {
            LogError("TParticleManager::OnClusterLoad", "a particle system with %d sub-systems", system->subSystemCount);
            system->subSystemCount = system->subSystemCount < 0 ? 0 : kParticleMaxSubSystems;
        }
        if (system->IsActive())
            system->EnsureStorage();
    }
    for (int i = 0; i < nodeSystems.GetCount(); ++i)
    {
        TParticleNodeSystem* n = nodeSystems[i];
        if (n->driverCount < 0 || n->driverCount > kParticleMaxDrivers)
        {
            LogError("TParticleManager::OnClusterLoad", "a particle node system with %d drivers", n->driverCount);
            n->driverCount = n->driverCount < 0 ? 0 : kParticleMaxDrivers;
        }
        // The pool was emptied above, so whatever pointer the node system carries names no effect.
        n->pParticleSystem = nullptr;
        if (n->pNode && n->pNode->IsVisible())
        {
            if (n->GetRenderQueue() && !n->IsLinked())
                n->__LinkToQueue();
            n->Start();
        }
    }
}

// Pass 0 drops the pooled effects. With a cluster loaded, the next enabled update starts them
// again for node systems that are still started and visible.
int TParticleManager::OnStateSave(int pass, TStream* stream)
{
    if (pass == 0)
        ClearEffects();
    return 0;
}

int TParticleManager::OnStateLoad(int pass, TStream* stream)
{
    if (pass == 0)
        ClearEffects();
    return 0;
}
