#pragma once
// Doors of buildings (class 177): opened by the player on foot or from a vehicle, by themselves when
// someone comes near (automatic doors), by hired workers' machines; kept shut on land the player
// does not own. The door's animations, the player, vehicles, workers, land, log and the session are
// reached through TDoorSeam. The record is stored raw in level data.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/math/vector.h"
#include "engine/system/node.h"

class TGameSaveContext;
class TSkeleton;
class TAnimation;
class TGameDoors;
struct TInputAction;

enum : uint32_t
{
    kClassGameDoors = 177,
    kDoorOnFoot = 0x1,
    kDoorFromVehicle = 0x2,
    kDoorAutomatic = 0x4,
};

enum : int32_t
{
    kDoorClosed = 0,
    kDoorOpening = 1,
    kDoorOpen = 2,
    kDoorClosing = 3,
    kDoorMessageId = 110,
    kDoorMessageSize = 20,
    kDoorMessageKind = 1,
};

constexpr float kDoorCloseDelay = 60.0f;
constexpr float kDoorNearness = 50.0f;

// The door message (id 110), little-endian.
struct TDoorMessage
{
    uint16_t messageId;
    uint16_t size;
    int32_t playerId;
    int32_t kind;
    int32_t doorIndex;
    int32_t open;
};
static_assert(sizeof(TDoorMessage) == kDoorMessageSize);

class TDoorSeam
{
public:
    virtual ~TDoorSeam() {}
    // Plays the door's animation (0 opening, 1 closing) once / whether it still plays.
    virtual void PlayAnimation(TGameDoors* door, int index) = 0;
    virtual int IsPlaying(TGameDoors* door, int index) = 0;
    // The player: on foot (1) or driving (2), else 0, and the position of the body or vehicle.
    virtual int GetPlayerMode(TVector* position) = 0;
    // Whether any vehicle or implement lies within the radius of the point.
    virtual int AnyMachineNear(const TVector& point, float radius) = 0;
    // Whether an active hired worker lies within the radius of the point.
    virtual int AnyWorkerNear(const TVector& point, float radius) = 0;
    virtual int IsLandOwned(void* land) = 0;
    virtual void AddLog(const char* key) = 0;
    // The session: running, the local player id and sending a message to the other side.
    virtual int SessionRunning() = 0;
    virtual int LocalPlayerId() = 0;
    virtual void Send(const TDoorMessage& message) = 0;
};

extern TDoorSeam* gDoorSeam;

class TGameDoors : public TNodeObject
{
public:
    TGameDoors();

    void Update(float dt);
    void RequestOpen();
    void RequestClose();
    // The "OpenDoor" action, allowed by the tutorial.
    void OnOpenDoorAction();

    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    // The door's world position and a point in its frame.
    TVector GetPosition() const;
    TVector ToLocal(const TVector& world) const;

    int32_t index;
    uint32_t flags;
    TSkeleton* pSkeleton;
    TAnimation* aAnimation[2];
    TNode* pShowHideNode;
    uint32_t reserved36;
    TNode* aInsideNode[4];
    int32_t State;
    int32_t request;
    float opentime;
    void* pLand;

private:
    bool MayClose(float radius);
    void Test(const TVector& position, float halfWidth, bool automaticNeedsNearness);
    void SendState(int open);
};
ONDA_STORED_LAYOUT(TGameDoors, 72, pNode, 4, index, 12, flags, 16, pSkeleton, 20, aAnimation, 24, pShowHideNode, 32,
                   aInsideNode, 40, State, 56, request, 60, opentime, 64, pLand, 68);

// The doors of the running game (doorservices.cpp): a door's "OpenDoor" input (allowed by the
// tutorial), the doors' count, their saved state, and a request from the session (an open clears the
// open time).
void __DoorOnInput(TGameDoors* door, TInputAction* openDoorAction);
int __DoorCount();
int __SaveDoor(int index, TGameSaveContext* context);
int __LoadDoor(int index, TGameSaveContext* context);
void __ApplyDoorRequest(int index, int open);

// A received door message: applied (0) or dropped with a log line (1) when it is not a well-formed
// kind-1 message with value 0 or 1 for a door of the list.
int __ReceiveDoorMessage(const void* data, int size, TGameDoors* const* doors, int doorCount);
