// The terrain manager "DynamicTerrain": its cluster classes, the worker and main-thread updates, the
// level's terrain at cluster load, the ground queries, the saved game's terrain changes, the
// vegetation file, the console variables and commands, the shader parameters and the overlay.
#include "farm/dynamicterrain/terrainmanager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "ageia/collision.h"
#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "core/system/path.h"
#include "core/system/timer.h"
#include "engine/render/shader.h"
#include "engine/system/command.h"
#include "engine/system/prototype.h"
#include "farm/dynamicterrain/levelmeshes.h"

namespace
{
// ---------------------------------------------------------------------------
// Cluster classes (defined before the manager, which declares their arrays)

TDynamicTerrain sTerrainPrototype;
TClusterClass<TDynamicTerrain, "TDynamicTerrain"> sTerrainInfo(&sTerrainPrototype);
TDynamicTerrainCollision sPatchPrototype;
TClusterClass<TDynamicTerrainCollision, "TDynamicTerrainCollision"> sPatchInfo(&sPatchPrototype);

struct TTerrainClassMembers
{
    // The second argument is a byte offset into the stored record: 48 is where the patch's stored
    // layout puts pControllerBody, so moving a field means changing its offset here as well. The
    // patch's leader, members, height field and terrain pointers are not registered; they are
    // run-time state that _ResetRuntime clears.
    TTerrainClassMembers()
    {
        sTerrainInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TRenderObject::TNodeObject::pNode");
        sTerrainInfo.AddMember(kClusterMemberReference, 12, kClassRenderQueue, 1, "TRenderObject::pRenderQueue");
        sTerrainInfo.AddMember(kClusterMemberReference, 16, 0, 1, "TRenderObject::pPrev");
        sTerrainInfo.AddMember(kClusterMemberReference, 20, 0, 1, "TRenderObject::pNext");
        sTerrainInfo.AddMember(kClusterMemberReference, 28, 36, 15, "aTexture");
        sPatchInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sPatchInfo.AddMember(kClusterMemberReference, 48, kClassDynamicsBody, 1, "pControllerBody");
    }
} sTerrainClassMembers;

// Microseconds between two readings of the processor's time-stamp counter.
double Microseconds(uint64_t from, uint64_t to)
{
    // A rate of zero gives 0 instead of a division by zero. With 3,000,000 cycles per millisecond,
    // a difference of 6,000 cycles becomes 6,000 * 1000 / 3,000,000 = 2 microseconds.
    const double perMillisecond = TCycleTimer::GetCyclesPerMillisecond();
    return perMillisecond > 0 ? double(to - from) * 1000.0 / perMillisecond : 0.0;
}

TDynamicTerrainManager sManager;
}  // namespace

TClassInfo* __GetTerrainToolClass()
{
    static const uint32_t kZeroPrototype[1] = {0};
    // A function-local static is built on the first call, so it is ready when the manager's
    // constructor asks for it during static initialization.
    static TClassInfo info("TDynamicTerrainTool", 154, int(sizeof(TTerrainToolRecord)),
                           const_cast<uint32_t*>(kZeroPrototype), 1);
    return &info;
}

// Initialized with a constant address, so the pointer is already set when the manager's
// constructor hands its address to the manager list, although it is defined further down.
TDynamicTerrainManager* gDynamicTerrainManager = &sManager;
TLink<TTerrainEditorMethods> gTerrainEditor("TTerrainEditorMethods");
TLink<TTerrainToolMethods> gTerrainTools("TTerrainToolMethods");

// ---------------------------------------------------------------------------
// Console variables, commands and the shader parameters

ONDA_VARIABLE(dynamicterrain_shadow, TVariableValue::Int(1), 0, "Enable terrain shadow")
{
    if (gDynamicTerrainManager)
        gDynamicTerrainManager->shadow = value.GetInt();
}

ONDA_VARIABLE(dynamicterrain_info, TVariableValue::Int(0), 0, "Show dynamic terrain information") {}

ONDA_VARIABLE(terrain_detail, TVariableValue::Int(2), 0, "Terrain detail")
{
    gTerrainLevelMeshes.OnDetailChanged(value);
}

ONDA_VARIABLE(terrain_fallout, TVariableValue::Float(1.8f), 0, "Terrain fallout")
{
    gTerrainLevelMeshes.OnFalloutChanged(value);
}

// Lays out the existing terrain record again and does not make a new one: without a terrain the
// command does nothing.
ONDA_COMMAND(dynamic_terrain_create, "", "", 0)
{
    TDynamicTerrain* t = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    if (flag || !t)
        return 0;
    TMatrix m = TMatrix::cIdentity;
    m.SetTranslation(TVector(-512.0f, 0.0f, -512.0f));
    TBoundingBox box;
    box.Set(TVector(-512, -512, -512, 1), TVector(512, 512, 512, 1));
    t->Initialize(m, box, 4);
    return 0;
}

// The first parameter is the base name, or the terrain's own name if it is left out.
// "dynamic_terrain_save field compress" writes field.save and field.vegetation, and only the first
// of them gets the compress switch.
ONDA_COMMAND(dynamic_terrain_save, "", "", 0)
{
    TDynamicTerrain* t = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    if (flag || !t)
        return 0;
    const char* fileName = instruction->parameterCount > 0 ? instruction->GetText(0) : t->name.GetString();
    // The limit applies to the base name before a suffix is added: 128 characters pass, 129 are
    // refused and nothing is written.
    if (strlen(fileName) > 128)
    {
        gCommandManager->PrintError("terrain name longer than 128 characters");
        return 0;
    }
    const std::string base = fileName;
    // Compression is looked for in the second place only, so a name has to be given to ask for it.
    const int compress = instruction->parameterCount > 1 && strcmp(instruction->GetText(1), "compress") == 0;
    t->SaveChanges((base + ".save").c_str(), compress);
    gDynamicTerrainManager->SaveVegetation((base + ".vegetation").c_str());
    return 0;
}

class TDynTerrainParams : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        if (gDynamicTerrainManager)
            parameter->SetVectorArray(6, gDynamicTerrainManager->shaderParameters);
    }
};
ONDA_SHADER_PLUGIN(TDynTerrainParams);

// ---------------------------------------------------------------------------
// The manager

TDynamicTerrainManager::TDynamicTerrainManager()
    : nextRegroupTime(0.0f), shadow(1), brushActive(0), brushPosition(0, 0, 0, 0), brushInner(0), brushOuter(0),
      firstPatch(nullptr), lastPatch(nullptr), firstIndependent(nullptr), lastIndependent(nullptr)
{
    memset(statistics, 0, sizeof(statistics));
    memset(phaseTime, 0, sizeof(phaseTime));
    brushFactor[0] = brushFactor[1] = 0.0f;
    for (TVector& v : shaderParameters)
        v = TVector(0, 0, 0, 0);
    AddArray(terrains, &sTerrainInfo);
    AddArray(patches, &sPatchInfo);
    AddArray(tools, __GetTerrainToolClass());
    // The worker update (pending height changes, tool contacts, the physics patches) runs on update
    // worker 3; a manager without a worker number never gets its worker update.
    workerNumber = 3;
    gManagerManager->AddManager("DynamicTerrain", "DynamicTerrain", &gDynamicTerrainManager, this);
}

TDynamicTerrainManager::~TDynamicTerrainManager()
{
    // The console callbacks and the shader plug-in test this pointer, so clearing it keeps them
    // off a destroyed manager. The comparison leaves the pointer alone if it refers to another
    // instance.
    if (gDynamicTerrainManager == this)
        gDynamicTerrainManager = nullptr;
}

void TDynamicTerrainManager::Stat(int which, int amount)
{
    // The addition is atomic so that counts from several threads are not lost. Relaxed order is
    // enough because the counters do not publish other data.
    std::atomic_ref<int32_t>(statistics[which]).fetch_add(amount, std::memory_order_relaxed);
}

// Called when a loaded block is installed, before its references are relinked and its virtual
// tables restored: the records are not objects yet, and only their data words are reset here.
__attribute__((no_sanitize("vptr"))) int TDynamicTerrainManager::SetArray(int classId, void*, int)
{
    // Loaded records: the run-time fields start empty.
    if (classId == kClassDynamicTerrain)
        for (int i = 0; i < terrains.GetCount(); ++i)
            terrains[i]->_ResetRuntime();
    // The block and count arguments are ignored and the manager's whole array is walked, so
    // _ResetRuntime has to tolerate records that were reset before.
    if (classId == kClassDynamicTerrainCollision)
        for (int i = 0; i < patches.GetCount(); ++i)
            patches[i]->_ResetRuntime();
    return 0;
}

// The casts pick the base-class part that each list expects. The device and resource managers may
// be absent, but the cluster is used without a test and must exist by now.
void TDynamicTerrainManager::BeginManager()
{
    if (gDeviceManager)
        gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    if (gResourceManager)
        gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    __InstallTerrainContactModify();
}

void TDynamicTerrainManager::EndManager()
{
    for (int i = 0; i < terrains.GetCount(); ++i)
        terrains[i]->_Release();
}

void TDynamicTerrainManager::OnDeviceCreate()
{
    for (int i = 0; i < terrains.GetCount(); ++i)
        gTerrainLevelMeshes.ResetMeshes(terrains[i]);
}

// A reset (a resized window) makes the patches' dynamic meshes again, empty: the level meshes are
// built anew, as after a new device, or the ground would no longer be drawn.
void TDynamicTerrainManager::OnDeviceReset()
{
    OnDeviceCreate();
}

void TDynamicTerrainManager::OnClusterClear()
{
    // Pages are unloaded while the terrain still has its files and memory, which _Release gives up
    // just below.
    if (TDynamicTerrain* t = GetTerrain())
        t->UnloadAllPages(1);
    // The records go with the cluster: their files and memory go now. The collision manager
    // releases the patches' height fields itself.
    for (int i = 0; i < terrains.GetCount(); ++i)
        terrains[i]->_Release();
    for (int i = 0; i < patches.GetCount(); ++i)
        patches[i]->_ResetRuntime();
    _ResetPatchBookkeeping();
    vegetationData.Clear();
}

// The order matters: list heads and patch state are emptied together, then bodies are mapped, then
// the terrain is laid out, and last the patches on visible nodes are told they are visible, since
// that step needs all the others.
void TDynamicTerrainManager::OnClusterLoad()
{
    _ResetPatchBookkeeping();
    for (int i = 0; i < patches.GetCount(); ++i)
    {
        TDynamicTerrainCollision* p = patches[i];
        p->_ResetRuntime();
        // pControllerBody is a cluster reference and is still used after the reset. Once the map
        // is full, further bodies are left out and FindPatch returns null for them.
        if (p->pControllerBody && bodyPatches.GetCount() < bodyPatches.GetCapacity())
            bodyPatches.Insert({p->pControllerBody, p});
    }
    if (TDynamicTerrain* t = GetTerrain())
    {
        TBoundingBox unit;
        unit.Set(TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1));
        t->Initialize(TMatrix::cIdentity, unit, 4);
    }
    // The patches are rebuilt once the terrain is there.
    for (int i = 0; i < patches.GetCount(); ++i)
        if (patches[i]->NodeActive())
            patches[i]->OnVisibilityChanged(1);
}

// ---------------------------------------------------------------------------
// Updates

void TDynamicTerrainManager::ThreadUpdateManager(float dt)
{
    // Also guards terrains[0] below; the wheel sweeps and the edit counter use that first terrain
    // only.
    if (terrains.GetCount() == 0)
        return;
    TDynamicTerrain* first = terrains[0];
    uint64_t mark = TCycleTimer::ReadTimeStamp();
    // Charges the time since the last mark to the given phase and moves the mark, so each call
    // closes the work above it. Marks at 100, 130 and 190 microseconds give phases of 30 and 60.
    // The value is assigned, not summed.
    auto phase = [&](int which) {
        const uint64_t now = TCycleTimer::ReadTimeStamp();
        phaseTime[which] = float(Microseconds(mark, now));
        mark = now;
    };
    for (int i = 0; i < terrains.GetCount(); ++i)
        terrains[i]->ThreadUpdate(dt);
    phase(kTerrainPhaseMain);

    if (TGameVehicle* vehicle = gTerrainTools->GetDrivenVehicle())
    {
        // The start and end marks bracket all four wheels, so the sweeps count as one marked area.
        TDynamicTerrain::MarkAreaStart(1);
        for (int wheel = 0; wheel < 4; ++wheel)
            gTerrainTools->WheelSweep(first, vehicle, wheel);
        TDynamicTerrain::MarkAreaEnd();
        // The request is made before the walk that calls Rebuild. FindPatch accepts a null body
        // and returns null for a body without a patch.
        if (TDynamicTerrainCollision* p = FindPatch(gTerrainTools->GetVehicleBody(vehicle)))
            p->RequestRebuild(1);
    }
    phase(kTerrainPhaseWheels);

    // Members are not visited: they share the patch of their leader, which is in this list.
    for (TDynamicTerrainCollision* p = firstIndependent; p; p = p->nextIndependent)
        p->Rebuild();
    phase(kTerrainPhaseUpload);

    for (TDynamicTerrainCollision* p = firstIndependent; p; p = p->nextIndependent)
    {
        // A parked leader keeps the field while members stand on it.
        if (p->pControllerBody && !p->BodyGate() && p->GetMemberCount() == 0 && p->heightField &&
            p->heightField->IsCreated())
            p->ReleaseHeightField();
        // The flag is consumed here, so several moves by members since the last update lead to one
        // request for the group.
        if (p->IsActive() && p->GetMemberCount() > 0 && (p->flags & kPatchRegroup))
        {
            if (p->BodyGate())
                p->RequestRebuild(1);
            p->flags &= ~kPatchRegroup;
        }
    }
    phase(kTerrainPhaseAttributes);

    gTerrainTools->UpdateTools(dt);
    phase(kTerrainPhaseTools);

    // Regrouping and the edit check come after the last phase call, so their time is in none of
    // the phases.
    const float now = __TerrainNow();
    if (now >= nextRegroupTime)
    {
        // Counted from now and not from the missed due time, so a stall is followed by one pass
        // instead of a burst: due at 10.0 but reached at 13.2, the next is at 13.7.
        nextRegroupTime = now + 0.5f;
        RegroupPatches();
    }
    // However many edits were counted, every listed patch gets one unforced request, and the
    // counter starts again from zero.
    if (first->editCounter != 0)
    {
        RequestRebuildAll(0);
        first->editCounter = 0;
    }
}

void TDynamicTerrainManager::UpdateManager(float dt)
{
    // Advanced before the early return, so the clock keeps running while there is no terrain.
    __AdvanceTerrainClock(dt);
    if (terrains.GetCount() == 0)
        return;
    // Counters and phase times are cleared once per main update, so statistics cover the work done
    // since the previous one.
    memset(statistics, 0, sizeof(statistics));
    memset(phaseTime, 0, sizeof(phaseTime));
    for (int i = 0; i < terrains.GetCount(); ++i)
        terrains[i]->UnloadIdlePages(dt);
    gTerrainTools->UpdateMain(dt);
}

void TDynamicTerrainManager::ClearPendingChanges()
{
    for (int i = 0; i < terrains.GetCount(); ++i)
        terrains[i]->ClearPendingChanges();
}

void TDynamicTerrainManager::PointerMarker(int on, int mode, const TVector& position, const TVector& sizes)
{
    // Only mode 2 shows the brush. When it is off, the old position and sizes stay in place, so
    // readers must check brushActive first.
    brushActive = on && mode == 2 ? 1 : 0;
    if (!brushActive)
        return;
    brushPosition = TVector(position.x, position.y, position.z, 1.0f);
    brushInner = sizes.x;
    brushOuter = sizes.y;
    brushFactor[0] = sizes.z;
    brushFactor[1] = sizes.w;
}

void TDynamicTerrainManager::DropChanges()
{
    // Queued changes go first, or a later worker update could apply them to the ground that was
    // just reset. The meshes follow last, since they are built from the heights.
    ClearPendingChanges();
    if (TDynamicTerrain* t = GetTerrain())
    {
        t->ResetChanges(nullptr);
        gTerrainLevelMeshes.ResetMeshes(t);
    }
}

// ---------------------------------------------------------------------------
// Patches

void TDynamicTerrainManager::_ResetPatchBookkeeping()
{
    // Clears only the map and the list heads, so callers pair it with _ResetRuntime on the
    // patches. A patch that kept kPatchListed would be turned away by AddPatch and stay out of the
    // emptied list.
    bodyPatches.Clear();
    firstPatch = lastPatch = firstIndependent = lastIndependent = nullptr;
}

using TAllPatches = TTerrainList<TDynamicTerrainCollision, &TDynamicTerrainCollision::previousAll,
                                 &TDynamicTerrainCollision::nextAll>;
using TIndependentPatches = TTerrainList<TDynamicTerrainCollision, &TDynamicTerrainCollision::previousIndependent,
                                         &TDynamicTerrainCollision::nextIndependent>;

// The flag records membership because the links cannot: a patch alone in the list has null links,
// like one outside it. It also makes a second call harmless.
void TDynamicTerrainManager::AddPatch(TDynamicTerrainCollision* p)
{
    if (p->flags & kPatchListed)
        return;
    p->flags |= kPatchListed;
    TAllPatches::Append(firstPatch, lastPatch, p);
}

void TDynamicTerrainManager::RemovePatch(TDynamicTerrainCollision* p)
{
    if (!(p->flags & kPatchListed))
        return;
    p->flags &= ~kPatchListed;
    TAllPatches::Unlink(firstPatch, lastPatch, p);
}

// Uses its own flag and pair of links, so a patch can be in this list and in the list of all
// patches at once.
void TDynamicTerrainManager::AddIndependent(TDynamicTerrainCollision* p)
{
    if (p->flags & kPatchIndependent)
        return;
    p->flags |= kPatchIndependent;
    TIndependentPatches::Append(firstIndependent, lastIndependent, p);
}

void TDynamicTerrainManager::RemoveIndependent(TDynamicTerrainCollision* p)
{
    if (!(p->flags & kPatchIndependent))
        return;
    p->flags &= ~kPatchIndependent;
    TIndependentPatches::Unlink(firstIndependent, lastIndependent, p);
}

TDynamicTerrainCollision* TDynamicTerrainManager::FindPatch(TDynamicsBody* body)
{
    if (!body)
        return nullptr;
    TDynamicTerrainCollision** found = bodyPatches.FindValue(body);
    return found ? *found : nullptr;
}

void TDynamicTerrainManager::RequestRebuildAll(int force)
{
    // nextAll is read after the call, so RequestRebuild must not take the patch out of this list.
    for (TDynamicTerrainCollision* p = firstPatch; p; p = p->nextAll)
        p->RequestRebuild(force);
}

void TDynamicTerrainManager::ReleaseAllHeightFields()
{
    for (TDynamicTerrainCollision* p = firstPatch; p; p = p->nextAll)
        p->ReleaseHeightField();
}

// Works in two steps: the walk dissolves inactive groups and collects active leaders and
// standalone patches, then the candidates are merged pairwise. The array is a snapshot, so merging
// may change the independent list freely. Patches beyond the first 256 candidates are not
// considered in this pass.
void TDynamicTerrainManager::RegroupPatches()
{
    TDynamicTerrainCollision* candidates[kPatchMaxMembers];
    int count = 0;
    for (TDynamicTerrainCollision* p = firstIndependent; p;)
    {
        // Read before Dissolve, which can change the list being walked.
        TDynamicTerrainCollision* next = p->nextIndependent;
        if (!p->IsActive())
        {
            if (p->GetMemberCount() > 0)
                p->Dissolve();
        }
        else if (!p->leader && count < kPatchMaxMembers)
            candidates[count++] = p;
        p = next;
    }
    for (int a = 0; a < count; ++a)
    {
        TDynamicTerrainCollision* A = candidates[a];
        // An earlier round may have made this candidate a member, and a member must not lead a
        // group of its own.
        if (A->leader)
            continue;
        for (int b = 0; b < count && !A->leader; ++b)
        {
            TDynamicTerrainCollision* B = candidates[b];
            // Both sides are checked for room because either one may end up as the leader that
            // takes the other in.
            if (B == A || B->leader || A->GetMemberCount() >= kPatchMaxMembers ||
                B->GetMemberCount() >= kPatchMaxMembers || !A->Overlaps(B))
                continue;
            // Groups stay one level deep, so two groups are not nested: B is dissolved and only B
            // itself joins A. If A has 3 members and B has 2, B's two former members are not among
            // the candidates and wait for a later pass. If only B has members, A joins B, which
            // ends A's inner loop; otherwise A leads.
            if (B->GetMemberCount() > 0 && A->GetMemberCount() > 0)
            {
                B->Dissolve();
                A->Join(B);
            }
            else if (B->GetMemberCount() > 0)
                B->Join(A);
            else
                A->Join(B);
        }
        A->Regroup();
    }
}
