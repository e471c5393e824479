#pragma once
// Farm animals: the controller of an animal item (class 167) that moves the animal's body over the
// ground by itself (idling, wandering, fleeing, following the pointer, walking into and out of
// storages) and the animal areas (class 168) that say where animals may wander and what they flee
// from or walk towards. Decisions run on the main thread each frame; ground heights, random targets
// and obstacle probes on the game logic manager's worker. What the controller needs of the camera,
// the physics and terrain queries, its skeleton and sounds, its item and the achievements goes
// through gAnimalSeams.

#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/system/name.h"
#include "engine/system/node.h"

class TAnimalControl;
class TAnimation;
class TDynamicsBody;
class TGameSoundNode;
class TSkeleton;
class TTradeItem;
class TTradeItemClass;

enum : int
{
    kClassAnimalControlRecord = 167,
    kClassAnimalAreaRecord = 168,
    kAnimalStates = 10,
    kAnimalStateNone = 10,
};

// States.
enum : int32_t
{
    kAnimalIdle,
    kAnimalMoveRandom,
    kAnimalMoveDrag,
    kAnimalMoveWaypoint,
    kAnimalMoveTradeStorage,
    kAnimalFlee,
    kAnimalAttract,
    kAnimalWait,
    kAnimalLink,
    kAnimalUnlink,
};

// Attribute bits.
enum : uint32_t
{
    kAnimalWander = 0x2,
    kAnimalAreaMarker = 0x4,
    kAnimalAttractSource = 0x8,
    kAnimalFleeSource = 0x10,
    kAnimalBlocked = 0x20,
    kAnimalWanderAnywhere = 0x40,
    kAnimalDragged = 0x80,
    kAnimalBitWalkIn = 0x100,
    kAnimalBitPlaceIn = 0x200,
    kAnimalBitBackwards = 0x400,
    kAnimalBitLeave = 0x800,
    kAnimalTargetWanted = 0x1000,
    kAnimalTargetFound = 0x2000,
    kAnimalAreaBits = 0x2 | 0x4 | 0x8 | 0x10,
};

// Animation and sound slots.
enum : int
{
    kAnimalAnimIdle = 0,
    kAnimalAnimWalk = 1,
    kAnimalAnimRun = 3,
    kAnimalAnimLying = 4,
    kAnimalSoundRandom = 0,
    kAnimalSoundAttract = 1,
    kAnimalSoundFlee = 2,
    kAnimalSoundTouch = 4,
};

// One state's record (72 bytes): its number, its controller and its timers.
struct TAnimalState
{
    int32_t state;
    TAnimalControl* owner;
    float elapsed;
    float duration;   // idle or move time
    float remaining;  // the move-random state's remaining distance
    float start;      // the flee state's start time
    TVector target;   // the move-random state's target
    uint8_t reserved[32];
};
ONDA_STORED_LAYOUT(TAnimalState, 72, state, 0, owner, 4, elapsed, 8, duration, 12, remaining, 16, start, 20, target,
                   24);

// An animal area (class 168, 92 bytes).
class TAnimalArea : public TNodeObject
{
public:
    TAnimalArea();
    static TAnimalArea* GetPrototype();
    // Whether the point lies in the area, its sphere or box shrunk by the margin (box: in x and z).
    bool Contains(const TVector& point, float margin) const;

    uint32_t flags;           // 12: 0x1 wandering, 0x2 flee source, 0x4 marker, 0x8 attract source
    int32_t shape;            // 16: 0 box, otherwise sphere
    float radius;             // 20
    TBoundingBox box;         // 24
    TTradeItemClass* pClass;  // 88
};
ONDA_STORED_LAYOUT(TAnimalArea, 92, flags, 12, shape, 16, radius, 20, box, 24, pClass, 88);

// The animal controller (class 167, 1080 bytes).
class TAnimalControl : public TNodeObject
{
public:
    TAnimalControl();
    static TAnimalControl* GetPrototype();

    // TNodeObject
    void OnVisibilityChanged(int shown) override;

    void Update(float dt);
    void ThreadUpdate(float dt);
    void EnterState(TAnimalState* state);
    void LeaveState(TAnimalState* state);
    // Leaves the current state and enters another.
    void ChangeState(int state);
    int GetMovementVector(TVector* out, int movementType);
    float MoveTowards(float dt, int speedIndex, int mode, int flag);
    void SetSimulated(int on);
    void SnapToGround(int recompute);
    void Reset();
    // Clean-up of a game: timers and distances 0, no state, area bits cleared.
    void Clean();
    void TouchCall();
    void DrawDebugLabel();

    // ---- helpers ----
    // The update interval in frames for a camera distance.
    static int IntervalFor(float distance);
    // Whether this frame is one of the animal's throttled frames.
    bool IsThrottledFrame() const;
    void ScanAreas();
    // Whether the area's class filter takes this animal's class (its parents walked at most 16 steps).
    bool AreaApplies(const TAnimalArea* area) const;
    float TurnFactor(float distance) const;
    TVector GetPosition() const;
    // The obstacle probe from p along u (unit, horizontal) over l metres: true when something is hit.
    bool Probe(const TVector& p, const TVector& u, float l) const;
    float ProbeHeight() const;
    void PlayAnimation(int slot, int randomStart, int backwards);
    void RandomCall(float dt);
    // The ground height under the probe nodes recomputed.
    void MeasureGround();
    // The animal's body (and node) placed at NewPos.
    void PlaceAtNewPos();

    TAnimalState aState[kAnimalStates];  // 12
    int32_t currstate;                    // 732
    uint32_t Attribute;                   // 736
    TSkeleton* pSkeleton;                 // 740
    TDynamicsBody* pBody;                 // 744
    TTradeItemClass* pClass;              // 748
    TTradeItem* pItem;                    // 752
    TAnimalArea* pArea;                   // 756
    TNode* pExitNode;                     // 760
    TAnimation* aAnimation[5];            // 764
    float speed[5];                       // 784
    float walkRange[2];                   // 804
    float runRange[3];                    // 812
    float idleRange[2];                   // 824
    float turnCurve[4];                   // 832: d0, d1, k0, k1
    float groundHeight;                   // 848
    int32_t viewFlag;                     // 852
    float lookAhead;                      // 856
    int32_t exitIndex;                    // 860
    uint8_t reserved864[36];
    TGameSoundNode* aSound[5];            // 900
    float callInterval[2];                // 920
    float callTimer;                      // 928
    uint32_t reserved932;
    TNode* aNode[4];                      // 936
    TVector NewPos;                       // 952
    TVector fleeSource;                   // 968
    TVector attractSource;                // 984
    float chaseDistance;                  // 1000
    int32_t updateInterval;               // 1004
    TAnimalControl* pPrevActive;          // 1008
    TAnimalControl* pNextActive;          // 1012
    uint8_t reserved1016[64];
};
ONDA_STORED_LAYOUT(TAnimalControl, 1080, aState, 12, currstate, 732, Attribute, 736, pSkeleton, 740, pBody, 744, pClass,
                   748, pItem, 752, pArea, 756, pExitNode, 760, aAnimation, 764, speed, 784, walkRange, 804, runRange,
                   812, idleRange, 824, turnCurve, 832, groundHeight, 848, viewFlag, 852, lookAhead, 856, exitIndex,
                   860, aSound, 900, callInterval, 920, callTimer, 928, aNode, 936, NewPos, 952, fleeSource, 968,
                   attractSource, 984, chaseDistance, 1000, updateInterval, 1004, pPrevActive, 1008, pNextActive,
                   1012);

// The state names, registered as hashed names in state order ("none" last).
extern const char* const kAnimalStateNames[kAnimalStates + 1];

// ---------------------------------------------------------------------------
// What the animals ask of the rest of the game

// A ray's first hit.
struct TAnimalHit
{
    TVector point;
    TVector normal;
    float distance;
};

class TAnimalWorldSeam
{
public:
    virtual ~TAnimalWorldSeam() {}
    virtual TVector CameraPosition();
    // The camera's view ray (start and unit direction).
    virtual void CameraRay(TVector* start, TVector* direction);
    // The timer's frame counter.
    virtual uint32_t FrameCounter();
    virtual float Now();
    // [0, 1) random numbers.
    virtual float Random();
    // A ray against the physics scene (under the physics lock), ignoring one body; 0 when nothing is hit.
    virtual int RayPhysics(const TVector& start, const TVector& direction, float length, TDynamicsBody* ignore,
                           TAnimalHit* hit);
    // A ray against the terrain.
    virtual int RayTerrain(const TVector& start, const TVector& direction, float length, TAnimalHit* hit);
    // The player's own body, ignored by the drag ray.
    virtual TDynamicsBody* PlayerBody();
    virtual void ShowPointerHint(int hint);
    virtual void RaiseAchievement(const char* counter, float value);
    // The controller's place in the storage of controllers (its array index).
    virtual int IndexOf(TAnimalControl* animal);
    // The game logic manager's active areas.
    virtual int GetAreaCount();
    virtual TAnimalArea* GetArea(int index);
    virtual void DrawLabel(const TVector& at, const char* text);
    virtual void MarkNode(TNode* node);
};

// The animal's body, skeleton, sounds and item.
class TAnimalBodySeam
{
public:
    virtual ~TAnimalBodySeam() {}
    virtual TMatrix GetPose(TDynamicsBody* body);
    virtual void SetPose(TDynamicsBody* body, const TMatrix& pose);
    virtual int IsSimulated(TDynamicsBody* body);
    virtual void SetSimulated(TDynamicsBody* body, int on);
    virtual int GetDominanceGroup(TDynamicsBody* body);
    virtual void SetDominanceGroup(TDynamicsBody* body, int group);
    virtual void SetActorGroup(TDynamicsBody* body, int group);
    // Plays the animation on the skeleton, looped, from a random frame or the start, backwards or not.
    virtual void PlayAnimation(TSkeleton* skeleton, TAnimation* animation, int randomStart, int backwards);
    virtual int IsSoundPlaying(TGameSoundNode* sound);
    virtual void PlaySound(TGameSoundNode* sound);
    // The kind of the storage the item lies in, -1 when none.
    virtual int ItemStorageKind(TTradeItem* item);
    virtual void TieItem(TTradeItem* item);
    virtual void UntieItem(TTradeItem* item);
};

struct TAnimalSeams
{
    TAnimalWorldSeam* world;
    TAnimalBodySeam* body;
    void Reset();
};
extern TAnimalSeams gAnimalSeams;

// The list of active animals: the game logic manager's (links inside the controllers).
struct TAnimalList
{
    // The list's head and tail words (the game logic manager's list when null).
    TAnimalControl** head = nullptr;
    TAnimalControl** tail = nullptr;
    TAnimalControl*& First();
    TAnimalControl*& Last();
    void Link(TAnimalControl* animal);
    void Unlink(TAnimalControl* animal);
    bool Contains(const TAnimalControl* animal) const;
};
extern TAnimalList gActiveAnimals;
