// The animals' classes and field tables, their place in the trade system (its animal seam), and the
// default services behind gAnimalSeams.
#include <atomic>
#include <cmath>

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "core/system/random.h"
#include "engine/render/animation.h"
#include "engine/render/camera.h"
#include "engine/render/skeleton.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/economy/tradecarry.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradeseams.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"
#include "ogame/sound/gamesound.h"

namespace
{
// The constructor runs during static initialization, through the one instance declared with the
// type. The byte offsets it passes repeat those of the ONDA_STORED_LAYOUT lists in animal.h, so a
// field that moves there has to be changed here too.
struct TAnimalClasses
{
    TAnimalClasses()
    {
        TClassInfo* control = __DefineGameRecordClass<kClassAnimalControlRecord, TAnimalControl>(
            TAnimalControl::GetPrototype());
        // The second argument is the field's byte offset and the fourth its number of consecutive
        // pointers: aAnimation has 5 entries from 764, and speed follows at 784. Offset 4 is the
        // inherited node pointer.
        control->AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        control->AddMember(kClusterMemberReference, 740, 53, 1, "pSkeleton");
        control->AddMember(kClusterMemberReference, 744, 80, 1, "pBody");
        control->AddMember(kClusterMemberReference, 748, 160, 1, "pClass");
        control->AddMember(kClusterMemberReference, 752, 161, 1, "pItem");
        control->AddMember(kClusterMemberReference, 764, 56, 5, "aAnimation");
        control->AddMember(kClusterMemberReference, 900, 129, 5, "aSound");
        control->AddMember(kClusterMemberReference, 936, kClassNode, 4, "aNode");
        TClassInfo* area = __DefineGameRecordClass<kClassAnimalAreaRecord, TAnimalArea>(TAnimalArea::GetPrototype());
        area->AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        area->AddMember(kClusterMemberReference, 88, 160, 1, "pClass");
    }
} sAnimalClasses;

// A result other than null also proves that gCameraManager exists, which is why the callers use
// the manager without testing it again.
TCamera* RenderCamera()
{
    return gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
}

// The trade system's animal seam.
class TAnimalTrade : public TTradeAnimalSeam
{
public:
    void Reset(TAnimalControl* a) override { a->Reset(); }
    void SnapToGround(TAnimalControl* a, int recompute) override { a->SnapToGround(recompute); }
    void SetSimulated(TAnimalControl* a, int on) override { a->SetSimulated(on); }
    int GetState(TAnimalControl* a) override { return a->currstate; }
    void SetState(TAnimalControl* a, int state) override
    {
        // kAnimalStateNone (10) is accepted although aState has no record for it; 11 or -1 is
        // logged and becomes kAnimalIdle. Only the number is stored, and the state's entry code
        // runs when EnterCurrentState is called afterwards.
        if (state < 0 || state > kAnimalStateNone)
        {
            LogError("TAnimalControl::SetState", "a saved state %d is not a state: idle instead", state);
            state = kAnimalIdle;
        }
        a->currstate = state;
    }
    void EnterCurrentState(TAnimalControl* a) override
    {
        // With no state the number is 10, one past the last of the ten records, so nothing is
        // entered.
        if (a->currstate >= 0 && a->currstate < kAnimalStates)
            a->EnterState(&a->aState[a->currstate]);
    }
    uint32_t GetAttribute(TAnimalControl* a) override { return std::atomic_ref<uint32_t>(a->Attribute).load(); }
    // The store replaces the whole word, so the caller has to pass every bit that should stay set,
    // not just the changed ones.
    void SetAttribute(TAnimalControl* a, uint32_t bits) override { std::atomic_ref<uint32_t>(a->Attribute).store(bits); }
    TVector GetNewPos(TAnimalControl* a) override { return a->NewPos; }
    // w is forced to 1, so the target is a point whatever w the caller's vector carries.
    void SetNewPos(TAnimalControl* a, const TVector& p) override { a->NewPos = TVector(p.x, p.y, p.z, 1.0f); }
    void SetPose(TAnimalControl* a, const TMatrix& pose) override
    {
        if (a->pBody)
            gAnimalSeams.body->SetPose(a->pBody, pose);
    }
    void SetExit(TAnimalControl* a, TNode* exitNode, int index) override
    {
        a->pExitNode = exitNode;
        a->exitIndex = index;
    }
    void Show(TAnimalControl* a) override { a->OnVisibilityChanged(1); }
    TVector GetPosition(TAnimalControl* a) override { return a->GetPosition(); }
};

TAnimalTrade sTrade;

struct TAnimalInstall
{
    TAnimalInstall()
    {
        // sTrade is defined above this installer, so it is already constructed when its address is
        // published.
        gTradeSeams.animals = &sTrade;
    }
} sAnimalInstall;
}  // namespace

// ---------------------------------------------------------------------------
// Default services

TVector TAnimalWorldSeam::CameraPosition()
{
    TCamera* camera = RenderCamera();
    return camera ? gCameraManager->GetRenderCameraMatrix().GetTranslation() : TVector(0, 0, 0, 1);
}

void TAnimalWorldSeam::CameraRay(TVector* start, TVector* direction)
{
    // The view direction is the matrix's third row, its z axis, with w 0 because it is a
    // direction. Without a camera the identity gives a ray from the origin along +z.
    const TMatrix m = RenderCamera() ? gCameraManager->GetRenderCameraMatrix() : TMatrix::cIdentity;
    *start = m.GetTranslation();
    *direction = TVector(m.m[2][0], m.m[2][1], m.m[2][2], 0.0f);
}

uint32_t TAnimalWorldSeam::FrameCounter()
{
    return gTimer ? gTimer->GetFrameCounter() : 0;
}

float TAnimalWorldSeam::Now()
{
    return gTimer ? float(gTimer->GetRealTime()) : 0.0f;
}

float TAnimalWorldSeam::Random()
{
    // One generator with a fixed seed, created on the first call, serves all callers, so an
    // additional call anywhere shifts the numbers that the later callers get.
    static TRandom random(1167);
    return random.GetRange(0.0f, 1.0f);
}

int TAnimalWorldSeam::RayPhysics(const TVector& start, const TVector& direction, float length, TDynamicsBody* ignore,
                                 TAnimalHit* hit)
{
    if (!gCollisionManager)
        return 0;
    TRay ray;
    ray.origin = TVector(start.x, start.y, start.z, 1.0f);
    ray.direction[0] = direction.x;
    ray.direction[1] = direction.y;
    ray.direction[2] = direction.z;
    ray.length = length;
    TCollisionResult result{};
    // The body to ignore is named to the ray cast by its node; a null body, or one without a node,
    // means a ray that excludes nothing. On a miss the caller's hit is left untouched.
    const bool found = ignore && ignore->pNode ? gCollisionManager->Raycast(ray, &result, ignore->pNode)
                                               : gCollisionManager->Raycast(ray, &result);
    if (!found)
        return 0;
    hit->point = TVector(result.point[0], result.point[1], result.point[2], 1.0f);
    hit->normal = TVector(result.normal[0], result.normal[1], result.normal[2], 0.0f);
    hit->distance = hit->point.Distance(ray.origin);
    return 1;
}

int TAnimalWorldSeam::RayTerrain(const TVector& start, const TVector& direction, float length, TAnimalHit* hit)
{
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetTerrain())
        return 0;
    // The terrain's ray cast walks the samples the ray crosses: a ray straight down crosses none,
    // and the height under its start answers it.
    if (std::fabs(direction.x) < 1e-4f && std::fabs(direction.z) < 1e-4f)
    {
        TTerrainSurface surface;
        if (!gDynamicTerrainManager->GetHeightAt(start, &surface, 0, 0, 0))
            return 0;
        // The drop is measured along the ray, so ground behind the start comes out negative and
        // counts as a miss. From y 12 over ground at 10, a ray down gives 2 and hits if length is
        // at least 2, while a ray up gives -2.
        const float drop = direction.y < 0.0f ? start.y - surface.height : surface.height - start.y;
        if (drop < 0.0f || drop > length)
            return 0;
        hit->point = TVector(start.x, surface.height, start.z, 1.0f);
        // The normal is plain up, not the slope of the ground; the ray cast branch below reports
        // the same.
        hit->normal = TVector(0, 1, 0, 0);
        hit->distance = drop;
        return 1;
    }
    TTerrainSegment segment;
    segment.start = TVector(start.x, start.y, start.z, 1.0f);
    segment.direction[0] = direction.x;
    segment.direction[1] = direction.y;
    segment.direction[2] = direction.z;
    segment.length = length;
    TVector at;
    if (!gDynamicTerrainManager->RayCast(segment, &at))
        return 0;
    hit->point = TVector(at.x, at.y, at.z, 1.0f);
    hit->normal = TVector(0, 1, 0, 0);
    hit->distance = hit->point.Distance(segment.start);
    return 1;
}

TDynamicsBody* TAnimalWorldSeam::PlayerBody()
{
    // With null here, a ray that is given this body to ignore excludes nothing.
    return nullptr;
}

// The pointer icon of the player on foot, the one the carrying on foot sets.
void TAnimalWorldSeam::ShowPointerHint(int hint)
{
    gTradeCarrySeam->SetPointerIcon(hint);
}

void TAnimalWorldSeam::RaiseAchievement(const char* counter, float value)
{
    const TName name(counter);
    // The counter only rises, so it keeps the highest value reported: at 5, a report of 3 changes
    // nothing.
    if (gAchievementSystem.GetCounter(name) < value)
        gAchievementSystem.SetCounter(name, value, 0);
}

int TAnimalWorldSeam::IndexOf(TAnimalControl* animal)
{
    if (!gGameLogicManager)
        return 0;
    // A linear search that compares addresses, treating each stored record as the controller
    // itself. An animal that is not in the array gets 0, the same as the first one.
    const MArray<TGameRecord<167>>& all = gGameLogicManager->aAnimalControl;
    for (int i = 0; i < all.count; ++i)
        if (reinterpret_cast<TAnimalControl*>(all.items[i]) == animal)
            return i;
    return 0;
}

int TAnimalWorldSeam::GetAreaCount()
{
    return gGameLogicManager ? gGameLogicManager->aAnimalArea.count : 0;
}

TAnimalArea* TAnimalWorldSeam::GetArea(int index)
{
    // The index must lie below GetAreaCount(). Without a manager that count is 0, so a loop over
    // it never reaches this dereference.
    return reinterpret_cast<TAnimalArea*>(gGameLogicManager->aAnimalArea.items[index]);
}

void TAnimalWorldSeam::DrawLabel(const TVector& at, const char* text)
{
    LogMessage("TAnimalControl", "%s at %.1f %.1f %.1f", text, double(at.x), double(at.y), double(at.z));
}

void TAnimalWorldSeam::MarkNode(TNode*) {}

TMatrix TAnimalBodySeam::GetPose(TDynamicsBody* body)
{
    // The pose is that of the body's node, and identity stands in when there is no node. The body
    // itself must not be null.
    return body->pNode ? body->pNode->GetWorldMatrix() : TMatrix::cIdentity;
}

void TAnimalBodySeam::SetPose(TDynamicsBody* body, const TMatrix& pose)
{
    if (body->pNode)
        body->pNode->SetWorldMatrix(pose, gNodeForceUpdate);
}

int TAnimalBodySeam::IsSimulated(TDynamicsBody* body)
{
    return body->IsDynamic() ? 1 : 0;
}

void TAnimalBodySeam::SetSimulated(TDynamicsBody* body, int on)
{
    // The lock is a local object, so it covers the change below and is released on return.
    TPhysicsLock lock;
    body->SetDynamic(on ? 1 : 0);
}

int TAnimalBodySeam::GetDominanceGroup(TDynamicsBody* body)
{
    return body->GetDominanceGroup();
}

void TAnimalBodySeam::SetDominanceGroup(TDynamicsBody* body, int group)
{
    TPhysicsLock lock;
    // Groups are 16 bits wide, so only the low 16 bits of the number are kept.
    body->SetDominanceGroup(uint16_t(group));
}

void TAnimalBodySeam::SetActorGroup(TDynamicsBody* body, int group)
{
    TPhysicsLock lock;
    body->SetGroup(uint16_t(group));
}

void TAnimalBodySeam::PlayAnimation(TSkeleton* skeleton, TAnimation* animation, int randomStart, int backwards)
{
    if (!skeleton || !animation)
        return;
    // The animation the skeleton already plays only turns its way: asked again every update (a
    // linked animal), it must not jump back to its start or to another random frame.
    const bool playing = skeleton->function.count == 1 && skeleton->function.aAnimation[0] == animation &&
                         animation->state == kAnimationPlaying;
    // Whether the animation is already playing has to be worked out before this call, which may
    // change the very skeleton fields that the test reads.
    skeleton->SetAnimation(animation);
    if (playing)
    {
        // Stop, the speed reset and the random start are all left out here, so the animation goes
        // on from its present frame and only its direction is set.
        animation->Play(1, backwards ? kPlayBackwards : 0);
        return;
    }
    animation->Stop();
    animation->Play(1, kPlayResetSpeed | (backwards ? kPlayBackwards : 0));
    // The random number stays below 1, so the start lies before the animation's end: 0.5 with a
    // length of 80 gives 40.
    if (randomStart)
        animation->SetTime(gAnimalSeams.world->Random() * float(animation->GetLength()));
}

int TAnimalBodySeam::IsSoundPlaying(TGameSoundNode* sound)
{
    return sound && sound->pGameSound && sound->pGameSound->playing > 0 ? 1 : 0;
}

void TAnimalBodySeam::PlaySound(TGameSoundNode* sound)
{
    if (sound)
        sound->Play(0);
}

int TAnimalBodySeam::ItemStorageKind(TTradeItem* item)
{
    // Both a null item and an item outside any storage give -1.
    return item && item->pStorage ? item->pStorage->kind : -1;
}

void TAnimalBodySeam::TieItem(TTradeItem* item)
{
    // Unlike ItemStorageKind, tying and untying need an item that is not null.
    item->TieToStorage(1);
}

void TAnimalBodySeam::UntieItem(TTradeItem* item)
{
    item->TieToStorage(0);
}

namespace
{
TAnimalWorldSeam sWorld;
TAnimalBodySeam sBody;

// The carrying on foot: an animal picked up or bought calls (its touch call).
class TAnimalCarrySeam : public TTradeCarrySeam
{
public:
    void PlaySoundIfIdle(TAnimalControl* animal) override
    {
        if (animal)
            animal->TouchCall();
    }
};

TAnimalCarrySeam sCarry;

struct TInstallCarry
{
    // From here on ShowPointerHint also reaches this object; its class overrides only
    // PlaySoundIfIdle, so SetPointerIcon stays the base class's.
    TInstallCarry() { gTradeCarrySeam = &sCarry; }
} sInstallCarry;
}  // namespace

// The table holds just two addresses of static objects, so it is filled before any constructor of
// the program runs.
TAnimalSeams gAnimalSeams = {&sWorld, &sBody};

// Puts the default services back after either pointer has been replaced.
void TAnimalSeams::Reset()
{
    *this = {&sWorld, &sBody};
}
