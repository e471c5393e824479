// The animal controller: its states, the area scan, movement over the ground, the random target
// search and the obstacle probe; the animal area's containment test.
#include "farm/gamelogic/animals/animal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "core/system/log.h"
#include "ageia/dynamics.h"
#include "engine/system/prototype.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/economy/tradeitem.h"

// Runs each animal as a state machine split over two calls. Update moves the body and chooses the
// next state, while ThreadUpdate does the ray work: ground height, random targets and the obstacle
// probe. They meet in the atomic bits of Attribute, in groundHeight and in the random walk's
// target: Update asks with kAnimalTargetWanted, ThreadUpdate stores a target and answers with
// kAnimalTargetFound. ChangeState leaves the old state before entering the new one, and showing an
// animal links it into the active list and resets it to idle. World and physics are reached
// through gAnimalSeams.
const char* const kAnimalStateNames[kAnimalStates + 1] = {"idle",   "moverandom", "movedrag", "movewaypoint",
                                                          "movetradestorage", "flee", "attract", "wait",
                                                          "link",   "unlink",     "none"};

TAnimalList gActiveAnimals;

namespace
{
// The state names as hashed names, registered in state order.
struct TStateNames
{
    TStateNames()
    {
        for (const char* name : kAnimalStateNames)
            TName registered(name);
    }
} sStateNames;

const TName kChickenNode = TName::FromText("AnimalControl_chicken");
const TName kChickenClass = TName::FromText("animal.domestic.small.chicken");

// Attribute is a plain word that Update and ThreadUpdate both change. Going through atomic_ref
// makes each set or clear one indivisible step, so neither side loses the other's bits.
std::atomic_ref<uint32_t> Bits(uint32_t& word)
{
    return std::atomic_ref<uint32_t>(word);
}

float Uniform(float a, float b)
{
    // Maps Random() linearly onto the range: 0.5 between 2 and 6 gives 4.
    return a + (b - a) * gAnimalSeams.world->Random();
}

TVector Translation(const TMatrix& m)
{
    return TVector(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
}

// Height is left out, so a slope between two points does not count as distance still to walk.
float HorizontalDistance(const TVector& a, const TVector& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}
}  // namespace

// ---------------------------------------------------------------------------
// Areas

TAnimalArea::TAnimalArea() : flags(0), shape(0), radius(0.0f), box(), pClass(nullptr)
{
    box.Set(TVector(0, 0, 0, 1), TVector(0, 0, 0, 1));
}

TAnimalArea* TAnimalArea::GetPrototype()
{
    return TPrototypeHolder<TAnimalArea>::Get();
}

bool TAnimalArea::Contains(const TVector& p, float margin) const
{
    if (!pNode)
        return false;
    const TMatrix& m = pNode->GetWorldMatrix();
    const TVector origin = Translation(m);
    if (shape != 0)
        return p.Distance(origin) + margin <= radius;
    const TVector d(p.x - origin.x, p.y - origin.y, p.z - origin.z, 0.0f);
    // Dot products with the matrix rows turn the world offset into the node's axes; this equals
    // the inverse rotation as long as the rows have unit length.
    const float x = d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2];
    const float y = d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2];
    const float z = d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2];
    const TVector& lo = box.GetMin();
    const TVector& hi = box.GetMax();
    // The margin narrows the box in x and z, while the height is tested against the full box.
    return x >= lo.x + margin && x <= hi.x - margin && z >= lo.z + margin && z <= hi.z - margin && y >= lo.y &&
           y <= hi.y;
}

// ---------------------------------------------------------------------------
// The active list

TAnimalControl*& TAnimalList::First()
{
    // The list's ends live in the game logic manager and are looked up on first use, so the
    // manager must exist by then. Returning references lets Link and Unlink write the ends
    // directly.
    if (!head)
    {
        head = &gGameLogicManager->active.animalControls.head;
        tail = &gGameLogicManager->active.animalControls.tail;
    }
    return *head;
}

TAnimalControl*& TAnimalList::Last()
{
    First();
    return *tail;
}

// Inserts at the front; in an empty list the animal becomes the last one too. The animal must not
// be linked already, which OnVisibilityChanged checks with Contains.
void TAnimalList::Link(TAnimalControl* a)
{
    TAnimalControl*& first = First();
    a->pPrevActive = nullptr;
    a->pNextActive = first;
    (first ? first->pPrevActive : Last()) = a;
    // The head is replaced last because the line before still needs the old one.
    first = a;
}

void TAnimalList::Unlink(TAnimalControl* a)
{
    // An unlinked animal has two null neighbours, so going on would write null to both ends and
    // empty the list.
    if (!Contains(a))
        return;
    (a->pPrevActive ? a->pPrevActive->pNextActive : First()) = a->pNextActive;
    (a->pNextActive ? a->pNextActive->pPrevActive : Last()) = a->pPrevActive;
    // Contains relies on these being null for an animal that is out of the list.
    a->pPrevActive = a->pNextActive = nullptr;
}

bool TAnimalList::Contains(const TAnimalControl* a) const
{
    // The sole animal of a list has no neighbours either, hence the extra comparison with the
    // head.
    return a->pPrevActive || a->pNextActive || const_cast<TAnimalList*>(this)->First() == a;
}

// ---------------------------------------------------------------------------
// The controller

TAnimalControl::TAnimalControl()
    : aState(), currstate(kAnimalStateNone), Attribute(0), pSkeleton(nullptr), pBody(nullptr), pClass(nullptr),
      pItem(nullptr), pArea(nullptr), pExitNode(nullptr), aAnimation(), speed{1.0f, 1.0f, 1.0f, 3.0f, 1.0f},
      walkRange{2.0f, 6.0f}, runRange{4.0f, 8.0f, 0.0f}, idleRange{2.0f, 6.0f}, turnCurve{1.0f, 5.0f, 4.0f, 1.0f},
      groundHeight(0.0f), viewFlag(0), lookAhead(1.0f), exitIndex(-1), reserved864(), aSound(), callInterval{5.0f, 20.0f},
      callTimer(0.0f), reserved932(0), aNode(), NewPos(0, 0, 0, 1), fleeSource(0, 0, 0, 0), attractSource(0, 0, 0, 0),
      chaseDistance(0.0f), updateInterval(1), pPrevActive(nullptr), pNextActive(nullptr), reserved1016()
{
    for (int i = 0; i < kAnimalStates; ++i)
    {
        aState[i].state = i;
        aState[i].owner = this;
    }
}

TAnimalControl* TAnimalControl::GetPrototype()
{
    return TPrototypeHolder<TAnimalControl>::Get();
}

int TAnimalControl::IntervalFor(float d)
{
    // Maps camera distance to a frame interval: 60 gives 30 frames, while 15 or less gives every
    // frame.
    return d > 200.0f ? 180 : d > 150.0f ? 120 : d > 100.0f ? 60 : d > 50.0f ? 30 : d > 30.0f ? 15 : d > 15.0f ? 5 : 1;
}

// True on the frames when the costly work is due, not on those to skip. The world index shifts the
// phase so that animals share the load: with interval 5, index 3 is due on frames 2, 7 and 12.
bool TAnimalControl::IsThrottledFrame() const
{
    const int interval = std::clamp<int>(updateInterval, 1, 180);
    const uint32_t k = uint32_t(gAnimalSeams.world->IndexOf(const_cast<TAnimalControl*>(this))) +
                       gAnimalSeams.world->FrameCounter();
    return k % uint32_t(interval) == 0;
}

TVector TAnimalControl::GetPosition() const
{
    // The physics pose comes before the node's matrix; with neither, the origin is returned.
    return pBody ? Translation(gAnimalSeams.body->GetPose(pBody)) : pNode ? Translation(pNode->GetWorldMatrix())
                                                                          : TVector(0, 0, 0, 1);
}

float TAnimalControl::ProbeHeight() const
{
    // Height of node 2 above the animal's position. Without that node it is 0, which folds the
    // lower rays of Probe onto the centre one.
    return aNode[2] ? aNode[2]->GetWorldMatrix().m[3][1] - GetPosition().y : 0.0f;
}

bool TAnimalControl::AreaApplies(const TAnimalArea* area) const
{
    if (!area->pClass)
        return true;
    const TTradeItemClass* c = pClass;
    // An area set for a class also takes its descendants. The step limit ends the walk even if the
    // parent chain loops.
    for (int step = 0; c && step < 16; ++step, c = c->pParent)
        if (c == area->pClass)
            return true;
    return false;
}

void TAnimalControl::ScanAreas()
{
    // Old results are dropped before the distance test, so an animal out of range ends up with no
    // area and no area bits.
    pArea = nullptr;
    Bits(Attribute).fetch_and(~uint32_t(kAnimalAreaBits));
    TAnimalWorldSeam* world = gAnimalSeams.world;
    const TVector p = GetPosition();
    // At 100 units from the camera an animal is scanned only with viewFlag set.
    if (p.Distance(world->CameraPosition()) > (viewFlag ? 300.0f : 75.0f))
        return;
    uint32_t bits = 0;
    for (int i = 0, n = world->GetAreaCount(); i < n; ++i)
    {
        TAnimalArea* area = world->GetArea(i);
        if (!area || !area->pNode || !area->pNode->IsVisible() || !AreaApplies(area) || !area->Contains(p, 0.0f))
            continue;
        const TVector at = Translation(area->pNode->GetWorldMatrix());
        if (area->flags & 0x1)
            bits |= kAnimalWander;
        if (area->flags & 0x4)
            bits |= kAnimalAreaMarker;
        if (area->flags & 0x2)
        {
            fleeSource = at;
            bits |= kAnimalFleeSource;
        }
        if (area->flags & 0x8)
        {
            attractSource = at;
            bits |= kAnimalAttractSource;
        }
        // With overlapping areas the bits add up, but pArea and the two source positions come from
        // the last matching area.
        pArea = area;
    }
    Bits(Attribute).fetch_or(bits);
}

// Turning is stronger close to the target. With the constructor's curve a distance up to 1 gives
// 4, 5 or more gives 1, and 3 gives 4 - 3 * 2 / 4 = 2.5. A curve whose ends coincide or are
// swapped skips the division and yields k0 or k1.
float TAnimalControl::TurnFactor(float e) const
{
    const float d0 = turnCurve[0], d1 = turnCurve[1], k0 = turnCurve[2], k1 = turnCurve[3];
    if (e < d0)
        return k0;
    if (e > d1 || !(d1 > d0))
        return k1;
    return k0 + (k1 - k0) * (e - d0) / (d1 - d0);
}

void TAnimalControl::PlayAnimation(int slot, int randomStart, int backwards)
{
    TAnimation* animation = aAnimation[slot];
    if (slot == kAnimalAnimLying && !animation)
        animation = aAnimation[kAnimalAnimIdle];
    gAnimalSeams.body->PlayAnimation(pSkeleton, animation, randomStart, backwards);
}

void TAnimalControl::RandomCall(float dt)
{
    callTimer -= dt;
    if (callTimer > 0.0f)
        return;
    // A new wait is drawn even if no sound is set or one is still playing, so a missed call is not
    // made up for.
    callTimer = Uniform(callInterval[0], callInterval[1]);
    TGameSoundNode* sound = aSound[kAnimalSoundRandom];
    if (sound && !gAnimalSeams.body->IsSoundPlaying(sound))
        gAnimalSeams.body->PlaySound(sound);
}

void TAnimalControl::TouchCall()
{
    TGameSoundNode* sound = aSound[kAnimalSoundTouch];
    if (sound && !gAnimalSeams.body->IsSoundPlaying(sound))
        gAnimalSeams.body->PlaySound(sound);
}

// Takes one step towards NewPos and returns the horizontal distance measured before that step.
// Without a body it returns 0, which the storage and unlink states read as having arrived. Mode 4
// walks backwards.
float TAnimalControl::MoveTowards(float dt, int i, int mode, int)
{
    if (!pBody)
        return 0.0f;
    TAnimalBodySeam* body = gAnimalSeams.body;
    TMatrix pose = body->GetPose(pBody);
    const TVector p = Translation(pose);
    TVector u(NewPos.x - p.x, 0.0f, NewPos.z - p.z, 0.0f);
    const float e = std::sqrt(u.x * u.x + u.z * u.z);
    TVector forward(pose.m[2][0], 0.0f, pose.m[2][2], 0.0f);
    // Exactly on the target there is no direction to normalise, so the current facing is kept.
    if (e > 0.0f)
        u = u * (1.0f / e);
    else
        u = forward;
    float v = speed[std::clamp(i, 0, 4)];
    if (mode == 4)
    {
        // Direction and speed are both negated: the body faces away from the target, yet still
        // moves towards it, tail first.
        u = u * -1.0f;
        v = -v;
    }
    // Share of the turn made this frame. At a turn factor of 1 and dt 0.02 it is 0.08, at factor 4
    // it is 0.32; the cap at 1 stops a long frame from turning past the target.
    const float blend = std::clamp(TurnFactor(e) * dt * 4.0f, 0.0f, 1.0f);
    TVector f(forward.x + (u.x - forward.x) * blend, 0.0f, forward.z + (u.z - forward.z) * blend, 0.0f);
    const float length = std::sqrt(f.x * f.x + f.z * f.z);
    // Facing directly away with a blend of 0.5 cancels to a zero vector; the wanted direction is
    // then taken as it is.
    f = length > 1e-6f ? f * (1.0f / length) : u;
    const TVector up(0, 1, 0, 0);
    // The axes are rebuilt from the flat facing and world up, which keeps the body upright
    // whatever tilt the old pose had.
    const TVector right = up.Cross(f);
    pose.SetRow(0, TVector(right.x, right.y, right.z, 0));
    pose.SetRow(1, TVector(0, 1, 0, 0));
    pose.SetRow(2, TVector(f.x, f.y, f.z, 0));
    // The step follows the facing, not the straight line to the target, so a turning animal walks
    // an arc.
    pose.SetTranslation(TVector(p.x + f.x * dt * v, p.y, p.z + f.z * dt * v, 1.0f));
    body->SetPose(pBody, pose);
    // The height comes from groundHeight, kept current by MeasureGround, and not from NewPos.
    pose.m[3][1] = groundHeight;
    body->SetPose(pBody, pose);
    return e;
}

void TAnimalControl::SetSimulated(int on)
{
    // Both sides are reduced to true or false first, so the body is touched only on a real change.
    if (pBody && (gAnimalSeams.body->IsSimulated(pBody) != 0) != (on != 0))
        gAnimalSeams.body->SetSimulated(pBody, on);
}

namespace
{
// The nearer of a physics and a terrain hit of a ray; 0 when neither hits.
int NearestHit(const TVector& start, const TVector& direction, float length, TDynamicsBody* ignore, TAnimalHit* hit)
{
    // On equal distances the physics hit wins. The caller's hit is left untouched when both rays
    // miss.
    TAnimalWorldSeam* world = gAnimalSeams.world;
    TAnimalHit physics, terrain;
    const int a = world->RayPhysics(start, direction, length, ignore, &physics);
    const int b = world->RayTerrain(start, direction, length, &terrain);
    if (!a && !b)
        return 0;
    *hit = a && (!b || physics.distance <= terrain.distance) ? physics : terrain;
    return 1;
}
}  // namespace

void TAnimalControl::MeasureGround()
{
    // Without the first probe node the last measured height stays in force.
    if (!aNode[0])
        return;
    // Rays 3 m down from above each ground probe (node 0 counts twice without node 1).
    const float top = (aNode[2] ? aNode[2]->GetWorldMatrix().m[3][1] : GetPosition().y) + 0.05f;
    float heights[2];
    for (int k = 0; k < 2; ++k)
    {
        TNode* probe = aNode[k] ? aNode[k] : aNode[0];
        const TVector at = Translation(probe->GetWorldMatrix());
        TAnimalHit hit;
        // The animal's own body is ignored, or the ray would stop on it. A ray that finds nothing
        // uses the probe node's own height.
        heights[k] =
            NearestHit(TVector(at.x, top, at.z, 1), TVector(0, -1, 0, 0), 3.0f, pBody, &hit) ? hit.point.y : at.y;
    }
    // Heights of 1.0 and 1.4 give 1.2. Relaxed order is enough because no other data is published
    // together with this value.
    std::atomic_ref<float>(groundHeight).store((heights[0] + heights[1]) * 0.5f, std::memory_order_relaxed);
}

void TAnimalControl::SnapToGround(int recompute)
{
    if (recompute)
        MeasureGround();
    if (pBody)
    {
        TMatrix pose = gAnimalSeams.body->GetPose(pBody);
        pose.m[3][1] = groundHeight;
        gAnimalSeams.body->SetPose(pBody, pose);
    }
}

// Casts five parallel rays along u: through p, to either side, and at 0.3 and 0.6 of the probe
// height below. For a probe height of 1 the side offset is 0.2. One physics hit within l counts as
// blocked; terrain is not tested.
bool TAnimalControl::Probe(const TVector& p, const TVector& u, float l) const
{
    const float a = ProbeHeight();
    const float c = std::clamp(0.2f * a, 0.05f, 0.3f);
    const TMatrix pose = pBody ? gAnimalSeams.body->GetPose(pBody) : TMatrix::cIdentity;
    const TVector right(pose.m[0][0], pose.m[0][1], pose.m[0][2], 0), up(pose.m[1][0], pose.m[1][1], pose.m[1][2], 0);
    const TVector starts[5] = {p, p + right * c, p - up * (0.6f * a), p - right * c, p - up * (0.3f * a)};
    for (const TVector& s : starts)
    {
        TAnimalHit hit;
        if (gAnimalSeams.world->RayPhysics(TVector(s.x, s.y, s.z, 1), u, l, pBody, &hit))
            return true;
    }
    return false;
}

// Tries up to ten random directions and lengths and keeps the first that stays in the area and has
// a free way. Returns 0 on a frame that is not due or when all tries fail; out is written on
// success alone.
int TAnimalControl::GetMovementVector(TVector* out, int type)
{
    if (!IsThrottledFrame())
        return 0;
    const float* range = walkRange;
    // Any type but 1 and 3 is logged and then handled with the walk range.
    if (type == 3)
        range = runRange;
    else if (type != 1)
        LogError("TAnimalControl::GetMovementVector", "Invalid animation state!");
    // The distance between nodes 2 and 3 serves both as the margin to the area's edge and as the
    // length of the obstacle rays.
    const float s = aNode[2] && aNode[3] ? Translation(aNode[2]->GetWorldMatrix()).Distance(
                                               Translation(aNode[3]->GetWorldMatrix()))
                                         : 0.1f;
    const TVector base = GetPosition();
    const float lift = 0.6f * ProbeHeight();
    const TVector from = aNode[2] ? Translation(aNode[2]->GetWorldMatrix()) : base;
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        TVector d(Uniform(-1.0f, 1.0f), 0.0f, Uniform(-1.0f, 1.0f), 0.0f);
        const float n = std::sqrt(d.x * d.x + d.z * d.z);
        // A zero vector cannot be normalised; it simply uses up one of the tries.
        if (!(n > 0.0f))
            continue;
        d = d * (1.0f / n);
        const float length = Uniform(range[0], range[1]);
        const TVector candidate(base.x + d.x * length + lift, base.y + lift, base.z + d.z * length + lift, 1.0f);
        // An animal without an area may wander anywhere, subject to the probe alone.
        if (pArea && !pArea->Contains(candidate, s))
            continue;
        if (Probe(from, d, s))
            continue;
        *out = candidate;
        return 1;
    }
    return 0;
}

void TAnimalControl::EnterState(TAnimalState* s)
{
    TAnimalBodySeam* body = gAnimalSeams.body;
    switch (s->state)
    {
    case kAnimalIdle:
        s->elapsed = 0.0f;
        s->duration = Uniform(idleRange[0], idleRange[1]);
        // Clearing both bits drops a target that was requested or found in an earlier state.
        Bits(Attribute).fetch_and(~uint32_t(kAnimalTargetWanted | kAnimalTargetFound));
        PlayAnimation(kAnimalAnimIdle, 1, 0);
        break;
    case kAnimalMoveRandom:
        s->elapsed = 0.0f;
        s->duration = Uniform(idleRange[0], idleRange[1]);
        // Zero means no step made yet. The arrival test in Update needs a value above 0, so it
        // cannot fire before the first step.
        s->remaining = 0.0f;
        PlayAnimation(kAnimalAnimWalk, 0, 0);
        Bits(Attribute).fetch_and(~uint32_t(kAnimalTargetWanted | kAnimalTargetFound));
        break;
    case kAnimalMoveDrag: PlayAnimation(kAnimalAnimIdle, 1, 0); break;
    case kAnimalMoveTradeStorage:
        Bits(Attribute).fetch_and(~uint32_t(kAnimalBitWalkIn | kAnimalBitPlaceIn));
        PlayAnimation(kAnimalAnimWalk, 0, 0);
        if (pBody)
        {
            // LeaveState lowers the group by one again, so the two must stay a pair. Actor group 8
            // outlasts this state and is put back to 0 when the unlink state is left.
            body->SetDominanceGroup(pBody, body->GetDominanceGroup(pBody) + 1);
            body->SetActorGroup(pBody, 8);
        }
        break;
    case kAnimalFlee:
        PlayAnimation(pNode && pNode->GetName() == kChickenNode ? kAnimalAnimRun : kAnimalAnimWalk, 0, 0);
        if (aSound[kAnimalSoundFlee] && !body->IsSoundPlaying(aSound[kAnimalSoundFlee]))
            body->PlaySound(aSound[kAnimalSoundFlee]);
        // Update measures the minimum flight time from here.
        s->start = gAnimalSeams.world->Now();
        break;
    case kAnimalAttract:
        PlayAnimation(kAnimalAnimIdle, 1, 0);
        if (aSound[kAnimalSoundAttract] && !body->IsSoundPlaying(aSound[kAnimalSoundAttract]))
            body->PlaySound(aSound[kAnimalSoundAttract]);
        break;
    case kAnimalLink:
        // An item in storage of kind 1 stands idle, others lie down; Update repeats this choice
        // while the animal is linked.
        if (body->ItemStorageKind(pItem) == 1)
            PlayAnimation(kAnimalAnimIdle, 1, 0);
        else
            PlayAnimation(kAnimalAnimLying, 0, 0);
        // A leave or backwards request from before the link is dropped, so both must be set while
        // the animal is linked to take effect.
        Bits(Attribute).fetch_and(~uint32_t(kAnimalBitBackwards | kAnimalBitLeave));
        if (pItem)
            body->TieItem(pItem);
        break;
    case kAnimalUnlink:
        if (pItem)
            body->UntieItem(pItem);
        PlayAnimation(kAnimalAnimWalk, 0, (Attribute & kAnimalBitBackwards) ? 1 : 0);
        break;
    default: break;
    }
}

// Undoes what the state set up. Bits cleared here cannot leak into the next state, since
// ChangeState calls this before EnterState.
void TAnimalControl::LeaveState(TAnimalState* s)
{
    TAnimalBodySeam* body = gAnimalSeams.body;
    switch (s->state)
    {
    case kAnimalIdle:
    case kAnimalMoveRandom: Bits(Attribute).fetch_and(~uint32_t(kAnimalTargetWanted | kAnimalTargetFound)); break;
    case kAnimalMoveDrag: Bits(Attribute).fetch_and(~uint32_t(kAnimalBlocked)); break;
    case kAnimalMoveTradeStorage:
        Bits(Attribute).fetch_and(~uint32_t(kAnimalBitWalkIn | kAnimalBitPlaceIn));
        if (pBody)
            body->SetDominanceGroup(pBody, body->GetDominanceGroup(pBody) - 1);
        break;
    case kAnimalLink: Bits(Attribute).fetch_and(~uint32_t(kAnimalBitLeave)); break;
    case kAnimalUnlink:
        Bits(Attribute).fetch_and(~uint32_t(kAnimalBitWalkIn | kAnimalBitPlaceIn));
        // Gives the exit up: its node is shown again and the index goes back to -1.
        if (pExitNode)
            pExitNode->SetVisible(1, 0);
        exitIndex = -1;
        if (pBody)
            body->SetActorGroup(pBody, 0);
        break;
    default: break;
    }
}

void TAnimalControl::ChangeState(int next)
{
    // Coming from none there is nothing to leave, and the range test also protects the index.
    if (currstate >= 0 && currstate < kAnimalStates)
        LeaveState(&aState[currstate]);
    // Entering the storage walk clears its request bits: a request to be placed at once is kept
    // here and carried out right after.
    const bool place = next == kAnimalMoveTradeStorage && (Attribute & kAnimalBitPlaceIn);
    currstate = next;
    if (next >= 0 && next < kAnimalStates)
        EnterState(&aState[next]);
    // The nested call goes to the link state, for which place is false, so the recursion ends
    // after one level.
    if (place)
    {
        PlaceAtNewPos();
        ChangeState(kAnimalLink);
    }
}

// Changes the position alone and keeps the rotation. Unlike MoveTowards it takes the height from
// NewPos too.
void TAnimalControl::PlaceAtNewPos()
{
    if (!pBody)
        return;
    TMatrix pose = gAnimalSeams.body->GetPose(pBody);
    pose.SetTranslation(TVector(NewPos.x, NewPos.y, NewPos.z, 1.0f));
    gAnimalSeams.body->SetPose(pBody, pose);
}

void TAnimalControl::Update(float dt)
{
    if (!pNode || !pNode->IsVisible() || currstate < 0 || currstate >= kAnimalStates)
        return;
    TAnimalWorldSeam* world = gAnimalSeams.world;
    const TVector p = GetPosition();
    // Refreshed here from the camera distance and used by IsThrottledFrame to space out the ray
    // work.
    updateInterval = IntervalFor(p.Distance(world->CameraPosition()));
    // Area bits last for one update; states that do not call ScanAreas run without them.
    Bits(Attribute).fetch_and(~uint32_t(kAnimalAreaBits));
    TAnimalState& s = aState[currstate];
    // A case only notes the next state. The change happens once, after the switch, so s stays the
    // current state throughout the case.
    int next = -1;
    auto bits = [&] { return Bits(Attribute).load(); };
    switch (currstate)
    {
    case kAnimalIdle:
    {
        ScanAreas();
        s.elapsed += dt;
        // One snapshot, taken after the scan so that it holds the fresh area bits. The tests go by
        // priority: drag, storage, flee, attract, then wandering. A blocked animal skips fleeing
        // and does not wait out its rest but asks for a target at once.
        const uint32_t a = bits();
        if (a & kAnimalDragged)
            next = kAnimalMoveDrag;
        else if (a & (kAnimalBitWalkIn | kAnimalBitPlaceIn))
            next = kAnimalMoveTradeStorage;
        else if ((a & kAnimalFleeSource) && !(a & kAnimalBlocked))
            next = kAnimalFlee;
        else if (a & kAnimalAttractSource)
            next = kAnimalAttract;
        else if ((s.elapsed < s.duration || !(a & (kAnimalWander | kAnimalWanderAnywhere))) && !(a & kAnimalBlocked))
        {
        }
        else if (a & kAnimalTargetFound)
        {
            // The worker leaves its target in the random walk's state. The first step is made
            // here, and entering that state then clears the target bits.
            NewPos = aState[kAnimalMoveRandom].target;
            MoveTowards(dt, kAnimalAnimWalk, 0, 0);
            next = kAnimalMoveRandom;
        }
        else
            Bits(Attribute).fetch_or(kAnimalTargetWanted);
        RandomCall(dt);
        break;
    }
    case kAnimalMoveRandom:
    {
        ScanAreas();
        s.elapsed += dt;
        const uint32_t a = bits();
        if (a & kAnimalBlocked)
        {
            // Cleared before going idle, so the animal rests its normal time instead of asking for
            // a target at once.
            Bits(Attribute).fetch_and(~uint32_t(kAnimalBlocked));
            next = kAnimalIdle;
        }
        else if (a & kAnimalDragged)
            next = kAnimalMoveDrag;
        else if (a & (kAnimalBitWalkIn | kAnimalBitPlaceIn))
            next = kAnimalMoveTradeStorage;
        else if (a & kAnimalFleeSource)
            next = kAnimalFlee;
        else if (a & kAnimalAttractSource)
            next = kAnimalAttract;
        else if (s.elapsed < s.duration)
        {
            // Uses the distance returned by the last step; 0 is excluded because it marks a walk
            // that has not started.
            if (s.remaining > 0.0f && s.remaining < 0.2f)
            {
                // Arrived: on to a new target once the worker found one, else rest.
                if (a & kAnimalTargetFound)
                {
                    Bits(Attribute).fetch_and(~uint32_t(kAnimalTargetWanted | kAnimalTargetFound));
                    NewPos = s.target;
                    s.remaining = MoveTowards(dt, kAnimalAnimWalk, 0, 0);
                }
                else
                {
                    Bits(Attribute).fetch_or(kAnimalTargetWanted);
                    next = kAnimalIdle;
                }
            }
            else
            {
                RandomCall(dt);
                NewPos = s.target;
                s.remaining = MoveTowards(dt, kAnimalAnimWalk, 0, 0);
            }
        }
        else
            next = kAnimalIdle;
        break;
    }
    case kAnimalMoveDrag:
    {
        const uint32_t a = bits();
        if (a & kAnimalBlocked)
        {
            Bits(Attribute).fetch_and(~uint32_t(kAnimalBlocked));
            next = kAnimalIdle;
        }
        else if (a & kAnimalDragged)
        {
            TVector start, direction;
            world->CameraRay(&start, &direction);
            TAnimalHit physics, terrain;
            // The player's body is ignored, as it could stand in the way of the camera ray; hits
            // further than 25 units do not count.
            const int onPhysics = world->RayPhysics(start, direction, 25.0f, world->PlayerBody(), &physics);
            const int onTerrain = world->RayTerrain(start, direction, 25.0f, &terrain);
            int hit = 0;
            TAnimalHit h;
            if (onPhysics && (!onTerrain || physics.distance <= terrain.distance))
            {
                // A steep face is nothing to stand on.
                hit = physics.normal.y >= 0.8f;
                h = physics;
            }
            else if (onTerrain)
            {
                hit = 1;
                h = terrain;
            }
            // Within half a unit of the pointed spot the animal stands still instead of walking on
            // the spot.
            if (hit && HorizontalDistance(h.point, p) > 0.5f)
            {
                NewPos = TVector(h.point.x, h.point.y, h.point.z, 1.0f);
                MoveTowards(dt, kAnimalAnimWalk, 0, 0);
            }
            else
            {
                PlayAnimation(kAnimalAnimIdle, 0, 0);
                // The hint is for a pointer with nowhere to stand, not for an animal that is
                // already close enough.
                if (!hit)
                    world->ShowPointerHint(7);
            }
        }
        else if (HorizontalDistance(NewPos, p) > 0.5f)
            MoveTowards(dt, kAnimalAnimWalk, 0, 0);
        else
            next = kAnimalIdle;
        break;
    }
    case kAnimalMoveTradeStorage:
    {
        const uint32_t a = bits();
        if (a & kAnimalDragged)
            next = kAnimalMoveDrag;
        else if (a & kAnimalBitPlaceIn)
        {
            // Handles a request that arrives during the walk; one already set on entry is carried
            // out by ChangeState.
            PlaceAtNewPos();
            next = kAnimalLink;
        }
        else if (MoveTowards(dt, kAnimalAnimWalk, 0, 1) < 0.2f)
        {
            // Closes the remaining gap of less than 0.2 so that the animal is linked exactly at
            // NewPos.
            PlaceAtNewPos();
            next = kAnimalLink;
        }
        break;
    }
    case kAnimalFlee:
    {
        if (bits() & kAnimalBlocked)
        {
            // The blocked bit is left set: idle then does not flee again at once and looks for a
            // new target without resting.
            next = kAnimalIdle;
            break;
        }
        ScanAreas();
        // The flight lasts at least 1.5 after its start, even once the animal is out of the area;
        // fleeSource keeps its last position meanwhile.
        if (!(bits() & kAnimalFleeSource) && world->Now() - s.start >= 1.5f)
        {
            next = kAnimalIdle;
            // Reset on a finished flight alone, so one cut short by an obstacle goes on adding to
            // the same chase.
            chaseDistance = 0.0f;
            break;
        }
        TVector away(p.x - fleeSource.x, p.y - fleeSource.y, p.z - fleeSource.z, 0.0f);
        const float n = away.Length();
        // An animal exactly on the source has no direction away from it and runs along z.
        away = n > 0.0f ? away * (1.0f / n) : TVector(0, 0, 1, 0);
        // The flight distance is the length of the whole range vector: 4, 8 and 0 give about 8.9.
        const float l = std::sqrt(runRange[0] * runRange[0] + runRange[1] * runRange[1] + runRange[2] * runRange[2]);
        NewPos = TVector(p.x + away.x * l, p.y + away.y * l, p.z + away.z * l, 1.0f);
        MoveTowards(dt, kAnimalAnimRun, 0, 0);
        // Adds the ground really covered by this step, comparing the new position with the one
        // from the start of the update.
        chaseDistance += HorizontalDistance(GetPosition(), p);
        if (pClass && pClass->Name == kChickenClass)
            world->RaiseAchievement("challanges.chickenchase", std::min(chaseDistance, 20.0f));
        break;
    }
    case kAnimalAttract:
    {
        ScanAreas();
        if (!(bits() & kAnimalAttractSource))
        {
            next = kAnimalIdle;
            break;
        }
        TVector towards(p.x - attractSource.x, p.y - attractSource.y, p.z - attractSource.z, 0.0f);
        const float n = towards.Length();
        towards = n > 0.0f ? towards * (1.0f / n) : TVector(0, 0, 1, 0);
        // A point two units from the source, on the animal's side. With the source at x 0 and the
        // animal at x 10 the point is x 2, and the animal runs until it is within 3 of it, at
        // about x 5.
        const TVector point(attractSource.x + towards.x * 2.0f, attractSource.y + towards.y * 2.0f,
                            attractSource.z + towards.z * 2.0f, 1.0f);
        if (p.Distance(point) > 3.0f)
        {
            PlayAnimation(kAnimalAnimRun, 0, 0);
            NewPos = point;
            MoveTowards(dt, kAnimalAnimRun, 0, 0);
        }
        else
            PlayAnimation(kAnimalAnimIdle, 0, 0);
        break;
    }
    case kAnimalLink:
        if (gAnimalSeams.body->ItemStorageKind(pItem) == 1)
            PlayAnimation(kAnimalAnimIdle, 1, 0);
        else
            PlayAnimation(kAnimalAnimLying, 0, 0);
        if (bits() & kAnimalBitLeave)
            next = kAnimalUnlink;
        break;
    case kAnimalUnlink:
    {
        const int backwards = (bits() & kAnimalBitBackwards) ? 1 : 0;
        PlayAnimation(kAnimalAnimWalk, 0, backwards);
        // NewPos is not set in this state, so it must hold the way out before the state is
        // entered.
        if (MoveTowards(dt, kAnimalAnimWalk, backwards ? 4 : 0, 1) < 0.2f)
            next = kAnimalIdle;
        break;
    }
    default: break;
    }
    if (next >= 0)
        ChangeState(next);
}

void TAnimalControl::ThreadUpdate(float)
{
    // Read once, as Update may change the state while this runs; both tests below then see the
    // same value.
    const int state = currstate;
    if (state == kAnimalMoveRandom || state == kAnimalMoveDrag || state == kAnimalMoveTradeStorage ||
        state == kAnimalFlee || state == kAnimalAttract || state == kAnimalUnlink)
    {
        // Standing states keep their last height and save the rays.
        MeasureGround();
    }
    if (Bits(Attribute).load() & kAnimalTargetWanted)
    {
        TVector target;
        if (GetMovementVector(&target, 1))
        {
            // The target is stored before the bit is set, so whoever sees kAnimalTargetFound finds
            // a complete target.
            aState[kAnimalMoveRandom].target = target;
            Bits(Attribute).fetch_or(kAnimalTargetFound);
        }
        else
            Bits(Attribute).fetch_and(~uint32_t(kAnimalTargetFound));
        // While a target is wanted, the obstacle probe below is not run.
        return;
    }
    if ((state == kAnimalMoveRandom || state == kAnimalMoveDrag || state == kAnimalFlee || state == kAnimalAttract) &&
        IsThrottledFrame() && aNode[2])
    {
        const TVector from = Translation(aNode[2]->GetWorldMatrix());
        TVector u(NewPos.x - from.x, 0.0f, NewPos.z - from.z, 0.0f);
        const float n = std::sqrt(u.x * u.x + u.z * u.z);
        // With lookAhead at 1 a fleeing animal looks 2 units ahead and the others half a unit.
        // Update reacts to the bit on a later pass.
        if (n > 0.0f && Probe(from, u * (1.0f / n), lookAhead * (state == kAnimalFlee ? 2.0f : 0.5f)))
            Bits(Attribute).fetch_or(kAnimalBlocked);
    }
}

void TAnimalControl::Reset()
{
    for (int i = 0; i < kAnimalStates; ++i)
    {
        aState[i].state = i;
        aState[i].owner = this;
    }
    if (pBody)
        groundHeight = Translation(gAnimalSeams.body->GetPose(pBody)).y;
    SnapToGround(0);
    aState[kAnimalMoveRandom].remaining = 5.0f;
    // Set directly and not through ChangeState, so LeaveState is not run for the former state.
    currstate = kAnimalIdle;
    EnterState(&aState[kAnimalIdle]);
}

void TAnimalControl::Clean()
{
    for (TAnimalState& s : aState)
        s.elapsed = s.duration = s.remaining = s.start = 0.0f;
    // With no state Update returns at once, until Reset makes the animal idle again.
    currstate = kAnimalStateNone;
    Bits(Attribute).fetch_and(~uint32_t(kAnimalAreaBits));
}

void TAnimalControl::OnVisibilityChanged(int shown)
{
    if (!shown)
    {
        gActiveAnimals.Unlink(this);
        return;
    }
    // Being shown twice must not link the animal twice, but it is reset each time.
    if (!gActiveAnimals.Contains(this))
        gActiveAnimals.Link(this);
    Reset();
    if (pBody && pBody->pNode)
        pBody->pNode->SetVisible(1, 0);
}

void TAnimalControl::DrawDebugLabel()
{
    TAnimalWorldSeam* world = gAnimalSeams.world;
    if (pBody)
        world->MarkNode(pBody->pNode);
    world->MarkNode(aNode[0]);
    world->MarkNode(aNode[2]);
    char text[64];
    // A state outside the table is shown as none instead of reading past the names.
    const int state = currstate >= 0 && currstate <= kAnimalStateNone ? currstate : kAnimalStateNone;
    snprintf(text, sizeof(text), "%s %d", kAnimalStateNames[state], int(viewFlag));
    world->DrawLabel(GetPosition(), text);
}
