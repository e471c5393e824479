// The tool contact's record, its update on the terrain worker, lowering and raising, the driven
// vehicle's wheels, and the main thread's part (queued storage work, storage reads).
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "ageia/dynamics.h"
#include "core/system/log.h"
#include "engine/system/prototype.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/dirtclods.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/workers/aisystem.h"

namespace
{
struct TToolClass
{
    // Runs during static initialisation, through the global object below. The class info comes
    // from a function that registers it on its first call, so the order in which the source files
    // are initialised does not matter.
    TToolClass()
    {
        TClassInfo* info = __GetTerrainToolClass();
        info->prototype = TDynamicTerrainTool::GetPrototype();
        // The second argument is the member's byte offset in the 168-byte record, and 20, 24 and
        // 28 are neighbouring references of 4 bytes each. Moving or resizing a member means
        // changing these numbers too.
        info->AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        info->AddMember(kClusterMemberReference, 20, kClassDynamicsBody, 1, "pBody");
        info->AddMember(kClusterMemberReference, 24, kClassExtensionAttachment, 1, "pAttachment");
        info->AddMember(kClusterMemberReference, 28, kClassMachineAction, 1, "pMachineAction");
        info->AddMember(kClusterMemberReference, 96, kClassTradeStorage, 1, "pTradeStorage");
        info->AddMember(kClusterMemberReference, 108, kClassTradeItemClass, 1, "pStorageClass");
        info->AddMember(kClusterMemberReference, 116, kClassDynamicsJoint, 2, "aWorkJoint");
    }
} sToolClass;

// Working drag of the coupled vehicle by kind: angular, linear.
void Drag(int kind, float* angular, float* linear)
{
    // Lower puts these values on the coupled body and Raise sets both back to 0. A kind without an
    // entry gets 0, so lowering it clears the body's damping.
    switch (kind)
    {
    case kToolPlough:
    case kToolPloughOther: *angular = 15000.0f, *linear = 10.0f; break;
    case kToolCultivator: *angular = 500.0f, *linear = 0.5f; break;
    case kToolSower: *angular = 80.0f, *linear = 0.5f; break;
    default: *angular = 0.0f, *linear = 0.0f; break;
    }
}

// One flag serves both Update and SweepWheel, so after either has reported an unusable size the
// other stays silent.
std::atomic<int> sSaidSize;

TDynamicTerrain* Terrain()
{
    return gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
}

// The lowered state of the hydraulics of the connector the attachment is coupled to: 1, 0, or -1 with
// no connector.
int HydraulicsLowered(const TExtensionAttachment* attachment)
{
    const TVehicleConnector* c = attachment->pVehConnector;
    if (!c)
        return -1;
    // Every state other than msDown gives 0, so a contact works only once the hydraulics report
    // exactly that state.
    return c->Hydraulics.MovingState == msDown ? 1 : 0;
}

// The body of the machine the attachment's connector belongs to, or null.
TDynamicsBody* CoupledBody(const TExtensionAttachment* attachment)
{
    const TVehicleConnector* c = attachment->pVehConnector;
    if (!c)
        return nullptr;
    // The vehicle goes first. For a connector on an extension it is the extension's own body, not
    // that of the vehicle towing it, which carries the drag.
    if (c->pVehicle)
        return c->pVehicle->pBody;
    return c->pExtension ? c->pExtension->pBody : nullptr;
}

// Grass removed in the box under the matrix.
void RemoveGrass(const TMatrix& world, const TBoundingBox& box)
{
    if (gGrassSystem)
        gGrassSystem->QueueArea(world, box, 0);
}

void SetDamping(TDynamicsBody* body, float angular, float linear)
{
    body->SetAngularDamping(angular);
    body->SetLinearDamping(linear);
}
}  // namespace

// Credits work to the vehicle that does it, and for a tool behind an extension that is the towing
// vehicle. Update books ploughing as counter 0, cultivating as 1, sowing as 2, harvesting as 3,
// and the two counter kinds as 4 and 5. Work without a coupling or a vehicle is dropped.
void __BookToolWork(const TExtensionAttachment* attachment, int counter, float amount)
{
    const TVehicleConnector* c = attachment ? attachment->pVehConnector : nullptr;
    if (!c || !gAISystem)
        return;
    TGameVehicle* v = c->pVehicle ? c->pVehicle : c->pExtension ? c->pExtension->pTowingVehicle : nullptr;
    if (v)
        gAISystem->QueueWork(v, counter, amount);
}

// ---------------------------------------------------------------------------
// The record

TDynamicTerrainTool::TDynamicTerrainTool()
    : kind(0), options(0), pBody(nullptr), pAttachment(nullptr), pMachineAction(nullptr), box(),
      pTradeStorage(nullptr), rate(0.0f), rateBySpeed(0), pStorageClass(nullptr), storageMode(0), aWorkJoint(),
      densityStep(0.0f), toolStep(0.0f), lowered(0), lastPosition(0, 0, 0, 0), lastEffectPosition(0, 0, 0, 0)
{
    // The box starts as a single point at the origin. The w of 0 in lastPosition means that no
    // position has been taken yet.
    box.Set(TVector(0, 0, 0, 1), TVector(0, 0, 0, 1));
}

TDynamicTerrainTool* TDynamicTerrainTool::GetPrototype()
{
    return TPrototypeHolder<TDynamicTerrainTool>::Get();
}

void TDynamicTerrainTool::_SetLastPosition(const TVector& p)
{
    // The w of 1 marks the position as valid, whatever w the given vector has; Raise sets it back
    // to 0.
    lastPosition = TVector(p.x, p.y, p.z, 1.0f);
}

// Switches the contact to working: it takes over the body of the machine it is coupled to, shows
// and binds the work joints and puts the kind's drag on the body. Update calls it only on the
// change from raised to lowered.
void TDynamicTerrainTool::Lower()
{
    lowered = 1;
    // Without a coupled body the present pBody stays, so a contact that was given its own body
    // keeps it.
    if (pAttachment)
        if (TDynamicsBody* body = CoupledBody(pAttachment))
            pBody = body;
    float angular, linear;
    Drag(kind, &angular, &linear);
    // Held to the end of the method, so that binding the joint and setting the damping happen
    // under one lock.
    TPhysicsLock lock;
    if (aWorkJoint[0] && aWorkJoint[0]->pNode)
        aWorkJoint[0]->pNode->SetVisible(1, 0);
    if (aWorkJoint[1] && pBody)
    {
        // The joint's node goes to the body's world pose and the joint binds to the body.
        TDynamicsJoint* joint = aWorkJoint[1];
        if (joint->pNode && pBody->pNode)
            joint->pNode->SetWorldMatrix(pBody->pNode->GetWorldMatrix(), TName());
        // The cast is not checked at run time: a joint put into aWorkJoint[1] must be a
        // TNxDynamicsJoint.
        static_cast<TNxDynamicsJoint*>(joint)->SetBodyBInPlace(pBody);
        if (joint->pNode)
            joint->pNode->SetVisible(1, 0);
    }
    if (pBody)
        SetDamping(pBody, angular, linear);
}

// Undoes Lower, apart from pBody, which stays as Lower set it. The damping is therefore taken off
// the same body that received it, even when the coupling is already gone.
void TDynamicTerrainTool::Raise()
{
    TPhysicsLock lock;
    lowered = 0;
    // The way it travels raised is not worked: the next lowered update starts where the contact is.
    lastPosition.w = 0.0f;
    for (TDynamicsJoint* joint : aWorkJoint)
        if (joint && joint->pNode)
            joint->pNode->SetVisible(0, 0);
    if (pBody)
        SetDamping(pBody, 0.0f, 0.0f);
}

// Marks the way from the last position to the present one in stamps 0.3 apart and returns the sum
// of their areas. All stamps use the present orientation; only the place changes.
float TDynamicTerrainTool::_MarkerPass(const TMatrix& pose, const TVector& from, float d)
{
    TDynamicTerrain* t = Terrain();
    // A short way gets one stamp at the present pose. This also keeps the division by d below away
    // from 0.
    if (d < 0.3f)
        return t->MarkSweep(pose, box, toolStep, densityStep);
    const TVector to = pose.GetTranslation();
    const TVector direction((to.x - from.x) / d, (to.y - from.y) / d, (to.z - from.z) / d, 0.0f);
    TMatrix at = pose;
    float sum = 0.0f;
    // The stamps begin at the old position and stop short of the new one. With d = 1.0 they lie at
    // 0, 0.3, 0.6 and 0.9.
    for (int k = 0; 0.3f * float(k) < d; ++k)
    {
        const float s = 0.3f * float(k);
        at.SetTranslation(TVector(from.x + direction.x * s, from.y + direction.y * s, from.z + direction.z * s, 1.0f));
        sum += t->MarkSweep(at, box, toolStep, densityStep);
    }
    return sum;
}

// Runs on the terrain worker. It first settles whether the contact is lowered, then leaves if it
// is too slow or its storage forbids work, and then does the work of its kind over the way since
// lastPosition. Storages and vehicle counters are not changed here but queued.
void TDynamicTerrainTool::Update(float dt)
{
    TNode* node = pNode;
    if (!node || !node->IsVisible())
        return;
    // Tested before the working state, so a contact of such a width is neither lowered nor raised.
    if (!__ToolSizeUsable(GetWidth()))
    {
        if (sSaidSize.exchange(1) == 0)
            LogError("TDynamicTerrainTool::Update", "'%s': a working width of %g is not worked with",
                     node->GetPath(), double(GetWidth()));
        return;
    }

    // Working state.
    bool always = false;
    // An attachment works in status 4 only. In any other status a lowered contact is raised first,
    // so that its drag and visible joints do not stay behind.
    if (pAttachment && pAttachment->Status != 4)
    {
        if (lowered)
            Raise();
        return;
    }
    // A machine action decides alone, even when the hydraulics option is set. Lower and Raise run
    // on a change only, which keeps the physics lock and the joint binding out of the ordinary
    // updates.
    if (pMachineAction)
    {
        const bool on = pMachineAction->State == 3;
        if (on && !lowered)
            Lower();
        else if (!on && lowered)
            Raise();
    }
    else if (pAttachment && (options & 1))
    {
        // The answer -1, for no connector, matches neither test and leaves the state as it is.
        const int hydraulics = HydraulicsLowered(pAttachment);
        if (hydraulics == 1 && !lowered)
            Lower();
        else if (hydraulics == 0 && lowered)
            Raise();
    }
    else
    {
        // With nothing to control it the contact always works. The flag is set directly, without
        // Lower, so no drag is applied and no joint is bound.
        lowered = 1;
        always = true;
    }

    const TMatrix& pose = node->GetWorldMatrix();
    const TVector position = pose.GetTranslation();
    const TVector velocity = node->GetVelocity();
    // Horizontal speed only, so that a machine which just drops or bounces does not count as
    // moving.
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    TDynamicTerrain* terrain = Terrain();
    // Leaving here keeps lastPosition, so a way crept below 0.1 still counts in the distance of
    // the next working update.
    if (speed < 0.1f || position.y < -200.0f || !lowered || !terrain)
        return;

    // Storage, as the main thread read it this frame; what is taken is queued for it.
    TName crop;
    if (pTradeStorage)
    {
        // A copy, so the main thread can replace its list meanwhile. A storage not read yet
        // answers neither empty nor full, with no adopted class.
        const TToolStorageState storage = gToolContacts.GetStorage(pTradeStorage);
        // Mode 1 needs something in the storage and mode 2 needs room in it; other modes ignore
        // the level.
        if ((storageMode == 1 && storage.empty) || (storageMode == 2 && storage.full))
            return;
        if (pStorageClass && storage.adopted != pStorageClass)
            return;
        // A harvester fills its storage, so it takes nothing out here.
        if (kind != kToolHarvester && storage.adopted)
        {
            float amount = rate * dt;
            // With a rate of 2 and dt of 0.02 the amount is 0.04; by speed, at a speed of 3, it is
            // 0.12. The speed here includes the vertical part.
            if (rateBySpeed)
                amount *= velocity.Length();
            // Queued ahead of the distance tests below, so material is used by time, also in
            // updates that move too little to work the ground.
            gToolContacts.Queue({TToolQueuedWork::kTake, pTradeStorage, amount, TName()});
            crop = storage.adoptedName;
        }
    }

    // The first working update starts from where the contact is.
    if (lastPosition.w == 0.0f)
        _SetLastPosition(position);
    // A copy, because the cases below overwrite lastPosition before _MarkerPass needs the old
    // start. After a fresh start it equals the present position, so d is 0 and the kinds with a
    // minimum step wait.
    const TVector from = lastPosition;
    const float d = std::sqrt((position.x - from.x) * (position.x - from.x) +
                              (position.y - from.y) * (position.y - from.y) +
                              (position.z - from.z) * (position.z - from.z));

    switch (kind)
    {
    case kToolPlough:
    case kToolPloughOther:
    {
        const TVector forward(pose.m[2][0], pose.m[2][1], pose.m[2][2], 0.0f);
        // The plough works only while moving along its forward axis, row 2, and while its up axis
        // is within 60 degrees of vertical.
        if (forward.Dot(velocity) > 0.0f && pose.m[1][1] > 0.5f)
        {
            // lastPosition is kept, so short moves add up: at 0.08 per update the third one, with
            // d = 0.24, does the work.
            if (d < 0.2f)
                return;
            const float ex = position.x - lastEffectPosition.x, ey = position.y - lastEffectPosition.y,
                        ez = position.z - lastEffectPosition.z;
            // Clods keep a distance of their own, compared as squares to save the root. With
            // passes 0.24 apart every second pass drops one.
            if (ex * ex + ey * ey + ez * ez > 0.3f * 0.3f)
            {
                __QueueDirtClod(pose, kind == kToolPloughOther ? 1 : 0);
                lastEffectPosition = position;
            }
            _SetLastPosition(position);
            const float area = terrain->PloughSweep(pose, speed, 0, kind == kToolPlough);
            // The two plough kinds turn the soil to opposite sides. The grass is cleared in a cube
            // of 0.8, placed 0.2 behind the contact and 0.5 to that side.
            const float side = kind == kToolPlough ? 0.5f : -0.5f;
            TMatrix at = pose;
            at.SetTranslation(TVector(position.x - forward.x * 0.2f + pose.m[0][0] * side,
                                      position.y - forward.y * 0.2f + pose.m[0][1] * side,
                                      position.z - forward.z * 0.2f + pose.m[0][2] * side, 1.0f));
            TBoundingBox grass;
            grass.Set(TVector(-0.4f, -0.4f, -0.4f, 1.0f), TVector(0.4f, 0.4f, 0.4f, 1.0f));
            RemoveGrass(at, grass);
            __BookToolWork(pAttachment, 0, area * 3.0f);
        }
        break;
    }
    case kToolCultivator:
        // The return also skips the marker pass at the end; the cultivator hands its toolStep to
        // CultivateSweep instead.
        if (d < kCultivatorStep)
            return;
        _SetLastPosition(position);
        __BookToolWork(pAttachment, 1, terrain->CultivateSweep(pose, d, box, toolStep, 0.0f, always));
        return;
    case kToolSower:
        // The way must exceed the same 0.6 that Sow is given. lastPosition moves on even when
        // nothing was sown, so the next pass does not try the same stretch again.
        if (d > 0.6f)
        {
            const int sown =
                gCropManager ? gCropManager->Sow(pose, GetWidth(), 0.6f, TVector(0.03f, 0.0f, 0.3f, 0.0f), 1.9f, crop, 0) : 0;
            // Half a unit is booked per plant sown, and a negative result counts as 0.
            __BookToolWork(pAttachment, 2, float(std::max(sown, 0)) * 0.5f);
            _SetLastPosition(position);
        }
        break;
    case kToolHarvester:
        if (!pTradeStorage)
            return;
        // Stripping runs in every working update, while the harvest below waits until 0.2 has been
        // covered.
        terrain->StripSweep(pose, speed, box);
        if (d > 0.2f)
        {
            TName harvested;
            const int n = gCropManager ? gCropManager->Harvest(pose, box, &harvested) : 0;
            __BookToolWork(pAttachment, 3, float(n));
            // The storage receives 96 percent of the count, so 100 harvested give 96, while the
            // work counter above is given the full 100. The crop travels as a name because its
            // item class is looked up on the main thread.
            if (n > 0)
                gToolContacts.Queue({TToolQueuedWork::kHarvest, pTradeStorage, float(n) * 0.96f, harvested});
            _SetLastPosition(position);
        }
        break;
    default: break;
    }

    // A marker always passes here, other kinds only with a tool step of their own. A sower books
    // this area on counter 2 in addition to its plants; the area of a plough or harvester is not
    // booked.
    if (kind == kToolMarker || toolStep > 0.0f)
    {
        const float area = _MarkerPass(pose, from, d);
        if (kind == kToolSower)
            __BookToolWork(pAttachment, 2, area);
        else if (kind == kToolCounterA)
            __BookToolWork(pAttachment, 4, area);
        else if (kind == kToolCounterB)
            __BookToolWork(pAttachment, 5, area);
    }
    // The kinds left out moved lastPosition themselves once their minimum way was covered. Moving
    // it here in each update would keep a slow sower from ever reaching 0.6.
    if (kind != kToolPlough && kind != kToolPloughOther && kind != kToolCultivator && kind != kToolSower &&
        kind != kToolHarvester)
        _SetLastPosition(position);
}

// ---------------------------------------------------------------------------
// The service

TToolContacts gToolContacts;

namespace
{
TDynamicTerrainTool* const* ManagerContacts(int* count)
{
    if (!gDynamicTerrainManager)
    {
        *count = 0;
        return nullptr;
    }
    *count = gDynamicTerrainManager->tools.GetCount();
    // The manager knows the records only as 168 raw bytes and its list holds pointers to them. The
    // cast relies on each of them being a TDynamicTerrainTool.
    return reinterpret_cast<TDynamicTerrainTool* const*>(gDynamicTerrainManager->tools.GetData());
}
}  // namespace

// The worker's half of the exchange: the contacts read the storage states and add to the queue,
// both under the guard, while UpdateMain does the rest.
void TToolContacts::UpdateTools(float step)
{
    int count;
    TDynamicTerrainTool* const* contacts = ManagerContacts(&count);
    for (int i = 0; i < count; ++i)
        contacts[i]->Update(step);
}

void TToolContacts::UpdateMain(float)
{
    // Applied before reading, so that the states the worker sees next already include what it took
    // and harvested.
    Apply();
    int count;
    TDynamicTerrainTool* const* contacts = ManagerContacts(&count);
    ReadStorages(contacts, count);
}

void TToolContacts::ResetTools()
{
    // Both lists hold pointers to storages from before the load. Until the next UpdateMain,
    // GetStorage answers with its default for every storage.
    std::lock_guard<std::mutex> lock(guard);
    queued.clear();
    storages.clear();
}

TToolStorageState TToolContacts::GetStorage(TTradeStorage* storage)
{
    std::lock_guard<std::mutex> lock(guard);
    for (const auto& entry : storages)
        if (entry.first == storage)
            return entry.second;
    // A storage that is not listed blocks neither mode, but with no adopted class nothing is taken
    // from it.
    return TToolStorageState{0, 0, nullptr, TName()};
}

void TToolContacts::Queue(const TToolQueuedWork& work)
{
    std::lock_guard<std::mutex> lock(guard);
    queued.push_back(work);
}

void TToolContacts::Apply()
{
    {
        // Only the swap needs the guard, so the worker can go on queuing while the storages are
        // changed. applying was left empty by the last call, so the queue starts empty and both
        // vectors keep their memory.
        std::lock_guard<std::mutex> lock(guard);
        applying.swap(queued);
    }
    for (const TToolQueuedWork& work : applying)
    {
        TTradeStorage* storage = work.storage;
        if (work.what == TToolQueuedWork::kTake)
        {
            storage->Take(work.amount);
            continue;
        }
        // The harvested crop as a trade item class, into a storage that accepts it (adopted when it
        // holds none), up to its capacity.
        TTradeItemClass* itemClass = gTradeSystem.FindClass(work.crop);
        // A crop without an item class, or one the storage does not accept, is dropped and does
        // not count for the achievement.
        if (itemClass && storage->isClassAcceptable(itemClass, 1))
        {
            if (!storage->pAdoptedClass)
                storage->pAdoptedClass = itemClass;
            storage->AddAmount(itemClass, work.amount);
            gAchievementSystem.AddCounter(TName("farming.crop.harvest"), work.amount);
        }
    }
    applying.clear();
}

void TToolContacts::ReadStorages(TDynamicTerrainTool* const* contacts, int count)
{
    // After the swap below this member holds the previous list, whose memory is used again here.
    // The storages are asked without the guard, so a slow answer does not hold up the worker.
    std::vector<std::pair<TTradeStorage*, TToolStorageState>>& read = reading;
    read.clear();
    for (int i = 0; i < count; ++i)
    {
        TTradeStorage* storage = contacts[i]->pTradeStorage;
        // Several contacts can share a storage, which is then read once.
        if (!storage || std::any_of(read.begin(), read.end(), [&](const auto& e) { return e.first == storage; }))
            continue;
        TToolStorageState state;
        state.empty = storage->isEmpty(nullptr);
        state.full = storage->isFull(nullptr);
        state.adopted = storage->pAdoptedClass;
        state.adoptedName = storage->pAdoptedClass ? storage->pAdoptedClass->Name : TName();
        read.emplace_back(storage, state);
    }
    // The worker finds either the whole old list or the whole new one.
    std::lock_guard<std::mutex> lock(guard);
    storages.swap(read);
}

TGameVehicle* TToolContacts::GetDrivenVehicle()
{
    return gGameLogicManager ? TGameVehicle::From(gGameLogicManager->pVehicle) : nullptr;
}

TDynamicsBody* TToolContacts::GetVehicleBody(TGameVehicle* vehicle)
{
    return vehicle ? vehicle->pBody : nullptr;
}

void TToolContacts::WheelSweep(TDynamicTerrain* terrain, TGameVehicle* vehicle, int index)
{
    TToolWheel wheel;
    // The record is filled only in part when __ToolWheelOf fails, so it is used on success alone.
    if (terrain && __ToolWheelOf(vehicle, index, &wheel))
        SweepWheel(terrain, wheel, index);
}

void TToolContacts::SweepWheel(TDynamicTerrain* terrain, const TToolWheel& wheel, int index)
{
    if (!__ToolSizeUsable(wheel.width) || !__ToolSizeUsable(wheel.radius))
    {
        if (sSaidSize.exchange(1) == 0)
            LogError("TDynamicTerrain::WheelSweep", "wheel %d: a tyre of width %g and radius %g is not worked with",
                     index, double(wheel.width), double(wheel.radius));
        return;
    }
    TBoundingBox grass;
    grass.Set(TVector(-0.2f, -0.2f, -0.2f, 1.0f), TVector(0.2f, 0.2f, 0.2f, 1.0f));
    // Grass goes from a cube of 0.4 around the wheel's centre, turned with its pose, whether or
    // not the wheel touches the ground.
    RemoveGrass(wheel.pose, grass);
    const float ground = wheel.velocity.Length();
    // The fifth value is half the speed of the rim: a rolling rate of 10 with a radius of 0.8
    // gives 4.
    terrain->WheelSweep(wheel.pose, wheel.velocity, wheel.width, wheel.radius, wheel.rolling * wheel.radius * 0.5f,
                        ground, wheel.load, wheel.contact, index);
}

// ---------------------------------------------------------------------------
// The driven vehicle's wheels

namespace
{
// A wheel counts as touching the ground while its lowest point is this close to the terrain.
constexpr float kWheelContactGap = 0.1f;

// The wheel's tyre from its body's first shape: a capsule or a cylinder-like wheel gives its radius
// and, as twice its half height, the tyre's width; a sphere its radius and a third of it as width.
bool TyreOf(TDynamicsBody* wheel, float* width, float* radius)
{
    // Only the first shape counts; further shapes on the wheel's body are ignored.
    TDynamicsGeometry* g = wheel->GetGeometryCount() > 0 ? wheel->GetGeometry(0) : nullptr;
    if (!g)
        return false;
    const TVector size = g->GetSize();
    switch (g->GetType())
    {
    // A half height of 0.15 gives a tyre 0.3 wide.
    case kGeometryCapsule:
        *radius = size.x;
        *width = 2.0f * size.y;
        return true;
    case kGeometrySphere:
        *radius = size.x;
        *width = size.x / 3.0f;
        return true;
    // The wheel shape's own radius goes first and size.x stands in when it is not positive. A
    // missing width becomes a third of the radius chosen.
    case kGeometryWheel:
        *radius = g->GetWheelValue(4) > 0.0f ? g->GetWheelValue(4) : size.x;
        *width = size.y > 0.0f ? size.y : *radius / 3.0f;
        return true;
    default:
        // Any other shape gives no tyre, and the wheel is then not swept.
        return false;
    }
}

// The share of the weight a wheel at a place carries: the machine's wheels in front of the centre of
// mass (along the body's forward axis) carry together the part of the weight that balances those behind
// it about the centre, in equal parts; a machine whose wheels all stand on one side shares it equally.
float WheelShare(const float* along, int count, int index)
{
    int front = 0, back = 0;
    float frontArm = 0.0f, backArm = 0.0f;
    // Both arms are summed as positive lengths; a wheel exactly at the centre counts as front.
    for (int i = 0; i < count; ++i)
        if (along[i] >= 0.0f)
            ++front, frontArm += along[i];
        else
            ++back, backArm -= along[i];
    // With wheels on one side only there is nothing to balance. The count is at least 1, since the
    // wheel asked about is always among them.
    if (front == 0 || back == 0 || frontArm + backArm <= 0.0f)
        return 1.0f / float(count);
    frontArm /= float(front);
    backArm /= float(back);
    // The nearer side carries more. With two wheels 1 in front and two 2 behind, the front part is
    // 2 / 3, so each front wheel gets 1 / 3 and each rear wheel 1 / 6, together 1.
    const float frontPart = backArm / (frontArm + backArm);
    return along[index] >= 0.0f ? frontPart / float(front) : (1.0f - frontPart) / float(back);
}
}  // namespace

bool __ToolWheelOf(TGameVehicle* v, int index, TToolWheel* out)
{
    if (!v || index < 0 || index >= kVehicleWheels)
        return false;
    TDynamicsBody* wheel = v->aWheelBody[index];
    if (!wheel || !wheel->pNode || !v->pBody || !v->pBody->pNode)
        return false;
    if (!TyreOf(wheel, &out->width, &out->radius))
        return false;
    // The drive model's own wheel radius, where its record has that wheel.
    const float radius = v->pVehicle ? v->pVehicle->GetWheelRadius(index) : 0.0f;
    // The width stays the shape's, even where it was derived from the shape's radius.
    if (radius > 0.0f)
        out->radius = radius;
    // The wheel's frame turned a quarter about its up axis: the rolling direction becomes row 0.
    const TMatrix frame = wheel->pNode->GetWorldMatrix();
    // Rows 0 and 2 are exchanged with one sign changed, read from the untouched frame because each
    // row needs the other's old value. The up axis and the place stay.
    out->pose = frame;
    for (int c = 0; c < 3; ++c)
    {
        out->pose.m[0][c] = -frame.m[2][c];
        out->pose.m[2][c] = frame.m[0][c];
    }
    // The chassis velocity, not the wheel body's, so the wheel's own movement against the chassis
    // is left out.
    out->velocity = v->pBody->GetLinearVelocity();
    const TVector spin = wheel->GetAngularVelocity();
    // The part of the spin about the axle, row 0 of the wheel's frame; steering and tilting turns
    // drop out.
    out->rolling = spin.x * frame.m[0][0] + spin.y * frame.m[0][1] + spin.z * frame.m[0][2];
    // The weight the wheel carries, in kilograms: the chassis and the wheels shared over the wheels by
    // their places along the chassis about its centre of mass.
    const TMatrix& chassis = v->pBody->pNode->GetWorldMatrix();
    const TVector centre = chassis.TransformPoint(v->pBody->GetMassCenter());
    const TVector forward(chassis.m[2][0], chassis.m[2][1], chassis.m[2][2], 0.0f);
    float mass = v->pBody->GetMass();
    float along[kVehicleWheels] = {};
    // Missing wheels are skipped, so places in along can differ from wheel indices: with wheel 1
    // missing, wheel 3 has place 2. self keeps that place, and it is always found because the
    // wheel was checked above.
    int count = 0, self = -1;
    for (int i = 0; i < kVehicleWheels; ++i)
    {
        TDynamicsBody* w = v->aWheelBody[i];
        if (!w || !w->pNode)
            continue;
        mass += w->GetMass();
        if (i == index)
            self = count;
        along[count++] = (w->pNode->GetWorldMatrix().GetTranslation() - centre).Dot(forward);
    }
    // A total of 3000 and a share of 1 / 6 give a load of 500.
    out->load = mass * WheelShare(along, count, self);
    out->contact = 0;
    const TVector middle = frame.GetTranslation();
    TTerrainSurface ground;
    // Contact stays 0 where no height is found. A centre at 10.8 with a radius of 0.8 has its
    // lowest point at 10.0, so ground at 9.95 still counts as touched and ground at 9.8 does not.
    if (gDynamicTerrainManager && gDynamicTerrainManager->GetHeightAt(middle, &ground, 0, 0, 0))
        out->contact = middle.y - out->radius <= ground.height + kWheelContactGap ? 1 : 0;
    out->driven = 1;
    return true;
}
