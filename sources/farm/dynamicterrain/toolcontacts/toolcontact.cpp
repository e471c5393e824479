// The tool contact's record, its update on the terrain worker, lowering and raising, the main
// thread's part (queued storage work, storage reads) and the default services behind the seams.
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

namespace
{
struct TToolClass
{
    TToolClass()
    {
        TClassInfo* info = __GetTerrainToolClass();
        info->prototype = TDynamicTerrainTool::GetPrototype();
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
    switch (kind)
    {
    case kToolPlough:
    case kToolPloughOther: *angular = 15000.0f, *linear = 10.0f; break;
    case kToolCultivator: *angular = 500.0f, *linear = 0.5f; break;
    case kToolSower: *angular = 80.0f, *linear = 0.5f; break;
    default: *angular = 0.0f, *linear = 0.0f; break;
    }
}

void LogOnce(std::atomic<int>& said, const char* method, const char* what)
{
    if (said.exchange(1) == 0)
        LogError(method, "%s is not part of this program", what);
}

std::atomic<int> sSaidStorage, sSaidMachines, sSaidWheels, sSaidSize;

TDynamicTerrain* Terrain()
{
    return gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// The record

TDynamicTerrainTool::TDynamicTerrainTool()
    : kind(0), options(0), pBody(nullptr), pAttachment(nullptr), pMachineAction(nullptr), box(),
      pTradeStorage(nullptr), rate(0.0f), rateBySpeed(0), pStorageClass(nullptr), storageMode(0), aWorkJoint(),
      densityStep(0.0f), toolStep(0.0f), lowered(0), lastPosition(0, 0, 0, 0), lastEffectPosition(0, 0, 0, 0)
{
    box.Set(TVector(0, 0, 0, 1), TVector(0, 0, 0, 1));
}

TDynamicTerrainTool* TDynamicTerrainTool::GetPrototype()
{
    return TPrototypeHolder<TDynamicTerrainTool>::Get();
}

void TDynamicTerrainTool::_SetLastPosition(const TVector& p)
{
    lastPosition = TVector(p.x, p.y, p.z, 1.0f);
}

void TDynamicTerrainTool::Lower()
{
    TToolContactSeams& seams = gToolContactSeams;
    lowered = 1;
    if (pAttachment)
        if (TDynamicsBody* body = seams.machines->CoupledVehicleBody(pAttachment))
            pBody = body;
    float angular, linear;
    Drag(kind, &angular, &linear);
    seams.world->LockPhysics();
    if (aWorkJoint[0])
        seams.world->ShowNode(aWorkJoint[0]->pNode, 1);
    if (aWorkJoint[1] && pBody)
    {
        seams.world->BindJoint(aWorkJoint[1], pBody);
        seams.world->ShowNode(aWorkJoint[1]->pNode, 1);
    }
    if (pBody)
        seams.world->SetDamping(pBody, angular, linear);
    seams.world->UnlockPhysics();
}

void TDynamicTerrainTool::Raise()
{
    TToolContactSeams& seams = gToolContactSeams;
    seams.world->LockPhysics();
    lowered = 0;
    for (TDynamicsJoint* joint : aWorkJoint)
        if (joint)
            seams.world->ShowNode(joint->pNode, 0);
    if (pBody)
        seams.world->SetDamping(pBody, 0.0f, 0.0f);
    seams.world->UnlockPhysics();
}

float TDynamicTerrainTool::_MarkerPass(const TMatrix& pose, const TVector& from, float d)
{
    TDynamicTerrain* t = Terrain();
    if (d < 0.3f)
        return t->MarkSweep(pose, box, toolStep, densityStep);
    const TVector to = pose.GetTranslation();
    const TVector direction((to.x - from.x) / d, (to.y - from.y) / d, (to.z - from.z) / d, 0.0f);
    TMatrix at = pose;
    float sum = 0.0f;
    for (int k = 0; 0.3f * float(k) < d; ++k)
    {
        const float s = 0.3f * float(k);
        at.SetTranslation(TVector(from.x + direction.x * s, from.y + direction.y * s, from.z + direction.z * s, 1.0f));
        sum += t->MarkSweep(at, box, toolStep, densityStep);
    }
    return sum;
}

void TDynamicTerrainTool::Update(float dt)
{
    TNode* node = pNode;
    TDynamicTerrain* terrain = Terrain();
    if (!node || !node->IsVisible() || !terrain)
        return;
    TToolContactSeams& seams = gToolContactSeams;
    if (!__ToolSizeUsable(GetWidth()))
    {
        if (sSaidSize.exchange(1) == 0)
            LogError("TDynamicTerrainTool::Update", "'%s': a working width of %g is not worked with",
                     node->GetPath(), double(GetWidth()));
        return;
    }

    // Working state.
    bool always = false;
    if (pAttachment && seams.machines->AttachmentStatus(pAttachment) != 4)
    {
        if (lowered)
            Raise();
        return;
    }
    if (pMachineAction)
    {
        const bool on = seams.machines->ActionState(pMachineAction) == 3;
        if (on && !lowered)
            Lower();
        else if (!on && lowered)
            Raise();
    }
    else if (pAttachment && (options & 1))
    {
        const int hydraulics = seams.machines->HydraulicsLowered(pAttachment);
        if (hydraulics == 1 && !lowered)
            Lower();
        else if (hydraulics == 0 && lowered)
            Raise();
    }
    else
    {
        lowered = 1;
        always = true;
    }

    const TMatrix& pose = node->GetWorldMatrix();
    const TVector position = pose.GetTranslation();
    const TVector velocity = node->GetVelocity();
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    if (speed < 0.1f || position.y < -200.0f || !lowered)
        return;

    // Storage, as the main thread read it this frame; what is taken is queued for it.
    TName crop;
    if (pTradeStorage)
    {
        const TToolStorageState storage = gToolContacts.GetStorage(pTradeStorage);
        if ((storageMode == 1 && storage.empty) || (storageMode == 2 && storage.full))
            return;
        if (pStorageClass && storage.adopted != pStorageClass)
            return;
        if (kind != kToolHarvester && storage.adopted)
        {
            float amount = rate * dt;
            if (rateBySpeed)
                amount *= velocity.Length();
            gToolContacts.Queue({TToolQueuedWork::kTake, pTradeStorage, amount, TName()});
            crop = storage.adoptedName;
        }
    }

    // The first working update starts from where the contact is.
    if (lastPosition.w == 0.0f)
        _SetLastPosition(position);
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
        if (forward.Dot(velocity) > 0.0f && pose.m[1][1] > 0.5f)
        {
            if (d < 0.2f)
                return;
            const float ex = position.x - lastEffectPosition.x, ey = position.y - lastEffectPosition.y,
                        ez = position.z - lastEffectPosition.z;
            if (ex * ex + ey * ey + ez * ez > 0.3f * 0.3f && seams.machines->EffectsEnabled())
            {
                seams.machines->StartSoilEffect(pose, kind == kToolPloughOther ? 1 : 0);
                lastEffectPosition = position;
            }
            _SetLastPosition(position);
            const float area = terrain->PloughSweep(pose, speed, 0, kind == kToolPlough);
            const float side = kind == kToolPlough ? 0.5f : -0.5f;
            TMatrix at = pose;
            at.SetTranslation(TVector(position.x - forward.x * 0.2f + pose.m[0][0] * side,
                                      position.y - forward.y * 0.2f + pose.m[0][1] * side,
                                      position.z - forward.z * 0.2f + pose.m[0][2] * side, 1.0f));
            TBoundingBox grass;
            grass.Set(TVector(-0.4f, -0.4f, -0.4f, 1.0f), TVector(0.4f, 0.4f, 0.4f, 1.0f));
            seams.world->QueueGrass(at, grass, 0);
            seams.machines->AddWork(pAttachment, 0, area * 3.0f);
        }
        break;
    }
    case kToolCultivator:
        if (d < kCultivatorStep)
            return;
        _SetLastPosition(position);
        seams.machines->AddWork(pAttachment, 1, terrain->CultivateSweep(pose, d, box, toolStep, 0.0f, always));
        return;
    case kToolSower:
        if (d > 0.6f)
        {
            const int sown = seams.world->Sow(pose, GetWidth(), 0.6f, TVector(0.03f, 0.0f, 0.3f, 0.0f), 1.9f, crop);
            seams.machines->AddWork(pAttachment, 2, float(std::max(sown, 0)) * 0.5f);
            _SetLastPosition(position);
        }
        break;
    case kToolHarvester:
        if (!pTradeStorage)
            return;
        terrain->StripSweep(pose, speed, box);
        if (d > 0.2f)
        {
            TName harvested;
            const int n = seams.world->Harvest(pose, box, &harvested);
            seams.machines->AddWork(pAttachment, 3, float(n));
            if (n > 0)
                gToolContacts.Queue({TToolQueuedWork::kHarvest, pTradeStorage, float(n) * 0.96f, harvested});
            _SetLastPosition(position);
        }
        break;
    default: break;
    }

    if (kind == kToolMarker || toolStep > 0.0f)
    {
        const float area = _MarkerPass(pose, from, d);
        if (kind == kToolSower)
            seams.machines->AddWork(pAttachment, 2, area);
        else if (kind == kToolCounterA)
            seams.machines->AddWork(pAttachment, 4, area);
        else if (kind == kToolCounterB)
            seams.machines->AddWork(pAttachment, 5, area);
    }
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
    return reinterpret_cast<TDynamicTerrainTool* const*>(gDynamicTerrainManager->tools.GetData());
}
}  // namespace

void TToolContacts::UpdateTools(float step)
{
    int count;
    TDynamicTerrainTool* const* contacts = ManagerContacts(&count);
    for (int i = 0; i < count; ++i)
        contacts[i]->Update(step);
}

void TToolContacts::UpdateMain(float)
{
    Apply();
    int count;
    TDynamicTerrainTool* const* contacts = ManagerContacts(&count);
    ReadStorages(contacts, count);
}

void TToolContacts::ResetTools()
{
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
        std::lock_guard<std::mutex> lock(guard);
        applying.swap(queued);
    }
    TToolStorageSeam* seam = gToolContactSeams.storage;
    for (const TToolQueuedWork& work : applying)
    {
        if (work.what == TToolQueuedWork::kTake)
        {
            seam->Take(work.storage, work.amount);
            continue;
        }
        TTradeItemClass* itemClass = seam->ClassOfCrop(work.crop);
        if (itemClass && seam->IsClassAcceptable(work.storage, itemClass))
        {
            seam->AddAmount(work.storage, itemClass, work.amount);
            seam->RaiseAchievement("farming.crop.harvest", work.amount);
        }
    }
    applying.clear();
}

void TToolContacts::ReadStorages(TDynamicTerrainTool* const* contacts, int count)
{
    std::vector<std::pair<TTradeStorage*, TToolStorageState>> read;
    for (int i = 0; i < count; ++i)
    {
        TTradeStorage* storage = contacts[i]->pTradeStorage;
        if (!storage || std::any_of(read.begin(), read.end(), [&](const auto& e) { return e.first == storage; }))
            continue;
        TToolStorageState state{0, 0, nullptr, TName()};
        gToolContactSeams.storage->Read(storage, &state);
        read.emplace_back(storage, state);
    }
    std::lock_guard<std::mutex> lock(guard);
    storages.swap(read);
}

void TToolContacts::WheelSweep(TDynamicTerrain* terrain, void* vehicle, int index)
{
    TToolWheel wheel;
    if (!terrain || !gToolContactSeams.wheels->GetWheel(vehicle, index, &wheel))
        return;
    if (!__ToolSizeUsable(wheel.width) || !__ToolSizeUsable(wheel.radius))
    {
        if (sSaidSize.exchange(1) == 0)
            LogError("TDynamicTerrain::WheelSweep", "wheel %d: a tyre of width %g and radius %g is not worked with",
                     index, double(wheel.width), double(wheel.radius));
        return;
    }
    TBoundingBox grass;
    grass.Set(TVector(-0.2f, -0.2f, -0.2f, 1.0f), TVector(0.2f, 0.2f, 0.2f, 1.0f));
    gToolContactSeams.world->QueueGrass(wheel.pose, grass, 0);
    const float ground = wheel.velocity.Length();
    terrain->WheelSweep(wheel.pose, wheel.velocity, wheel.width, wheel.radius, wheel.rolling * wheel.radius * 0.5f,
                        ground, wheel.load, wheel.contact, index);
}

void TToolContacts::ClearToolValues(TDynamicTerrain* terrain)
{
    if (terrain)
        terrain->ClearToolValues();
}

// ---------------------------------------------------------------------------
// Default services

int TToolMachineSeam::AttachmentStatus(TExtensionAttachment*)
{
    LogOnce(sSaidMachines, "TDynamicTerrainTool::Update", "the machines' couplings and actions");
    return 0;
}

int TToolMachineSeam::ActionState(TMachineAction*)
{
    LogOnce(sSaidMachines, "TDynamicTerrainTool::Update", "the machines' couplings and actions");
    return 0;
}

int TToolMachineSeam::HydraulicsLowered(TExtensionAttachment*)
{
    LogOnce(sSaidMachines, "TDynamicTerrainTool::Update", "the machines' couplings and actions");
    return -1;
}

TDynamicsBody* TToolMachineSeam::CoupledVehicleBody(TExtensionAttachment*)
{
    LogOnce(sSaidMachines, "TDynamicTerrainTool::Lower", "the machines' couplings and actions");
    return nullptr;
}

void TToolMachineSeam::AddWork(TExtensionAttachment* attachment, int, float)
{
    if (attachment)
        LogOnce(sSaidStorage, "TDynamicTerrainTool::Update", "the hired workers' work record");
}

void TToolMachineSeam::StartSoilEffect(const TMatrix&, int)
{
    LogOnce(sSaidMachines, "TDynamicTerrainTool::Update", "the soil effects");
}

int TToolWorldSeam::Sow(const TMatrix& pose, float width, float step, const TVector& offset, float value, TName crop)
{
    return gCropManager ? gCropManager->Sow(pose, width, step, offset, value, crop, 0) : 0;
}

int TToolWorldSeam::Harvest(const TMatrix& pose, const TBoundingBox& box, TName* crop)
{
    return gCropManager ? gCropManager->Harvest(pose, box, crop) : 0;
}

void TToolWorldSeam::QueueGrass(const TMatrix& world, const TBoundingBox& box, int value)
{
    if (gGrassSystem)
        gGrassSystem->QueueArea(world, box, value);
}

void TToolWorldSeam::LockPhysics()
{
    if (gNxDynamicsManager)
        gNxDynamicsManager->Lock();
}

void TToolWorldSeam::UnlockPhysics()
{
    if (gNxDynamicsManager)
        gNxDynamicsManager->Unlock();
}

void TToolWorldSeam::ShowNode(TNode* node, int shown)
{
    if (node)
        node->SetVisible(shown, 0);
}

void TToolWorldSeam::BindJoint(TDynamicsJoint* joint, TDynamicsBody* body)
{
    if (joint->pNode && body->pNode)
        joint->pNode->SetWorldMatrix(body->pNode->GetWorldMatrix(), TName());
    static_cast<TNxDynamicsJoint*>(joint)->SetBodyBInPlace(body);
}

void TToolWorldSeam::SetDamping(TDynamicsBody* body, float angular, float linear)
{
    body->SetAngularDamping(angular);
    body->SetLinearDamping(linear);
}

int TToolWheelSeam::GetWheel(void*, int, TToolWheel*)
{
    LogOnce(sSaidWheels, "TDynamicTerrain::WheelSweep", "the driven vehicle's wheel data");
    return 0;
}

namespace
{
TToolStorageSeam sStorage;
TToolMachineSeam sMachines;
TToolWorldSeam sWorld;
TToolWheelSeam sWheels;
}  // namespace

TToolContactSeams gToolContactSeams = {&sStorage, &sMachines, &sWorld, &sWheels};

void TToolContactSeams::Reset()
{
    *this = {&sStorage, &sMachines, &sWorld, &sWheels};
}
