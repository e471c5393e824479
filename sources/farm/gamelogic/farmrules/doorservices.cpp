// The doors in the running game: their animations on the door's skeleton, the player on foot or
// driving, the game's machines and hired workers near them, land ownership, the game log and the
// session's door message; and the doors' place in the frame, the saved game and the session.
#include "core/system/log.h"
#include "engine/input/input.h"
#include "engine/render/animation.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
// Compares squared distances, so no root is taken, and a point exactly on the radius counts as
// inside. With radius 50 and offsets 30, 0 and 40, 900 + 0 + 1600 = 2500 equals 50 x 50 and the
// result is true.
bool Within(const TVector& a, const TVector& b, float radius)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz <= radius * radius;
}

// Holds no fields: each answer is read from the door passed in or from the game's globals at the
// time of the call, so the single static object below can serve all doors.
class TGameDoorServices : public TDoorSeam
{
public:
    // An index other than 0 or 1, or an empty animation slot, plays nothing, and IsPlaying then
    // answers 0 for the same index.
    void PlayAnimation(TGameDoors* door, int index) override
    {
        TAnimation* animation = index >= 0 && index < 2 ? door->aAnimation[index] : nullptr;
        if (!animation)
            return;
        // The skeleton is given the animation before it starts; a door without a skeleton still
        // has its animation played.
        if (door->pSkeleton)
            door->pSkeleton->SetAnimation(animation);
        animation->Play(0, kPlayResetSpeed);
    }
    // A missing animation reads the same as one that is not playing, so a door waiting for the end
    // of its movement is not held up by an empty slot.
    int IsPlaying(TGameDoors* door, int index) override
    {
        const TAnimation* animation = index >= 0 && index < 2 ? door->aAnimation[index] : nullptr;
        return animation && animation->state == kAnimationPlaying ? 1 : 0;
    }
    // The vehicle is tested before the player, so a game that has both set reports driving. The
    // position is written on each path, including mode 0.
    int GetPlayerMode(TVector* position) override
    {
        TGameLogicManager* game = gGameLogicManager;
        if (game && game->pVehicle)
        {
            *position = TGameVehicle::From(game->pVehicle)->GetPosition();
            return 2;
        }
        if (game && game->pPlayer)
        {
            // A player without a body node still counts as on foot, with the zero vector as the
            // position.
            TNode* body = reinterpret_cast<TFPPlayer*>(game->pPlayer)->GetBodyNode();
            *position = body ? body->GetWorldMatrix().GetTranslation() : TVector::cZero;
            return 1;
        }
        *position = TVector(0, 0, 0, 1);
        return 0;
    }
    // Stops at the first machine found, vehicles before implements. Each machine is measured by
    // its single GetPosition point, not by its extent.
    int AnyMachineNear(const TVector& point, float radius) override
    {
        TGameLogicManager* game = gGameLogicManager;
        if (!game)
            return 0;
        for (int i = 0; i < game->aGameVehicle.count; ++i)
            if (Within(TGameVehicle::From(game->aGameVehicle[i])->GetPosition(), point, radius))
                return 1;
        for (int i = 0; i < game->aGameVehicleExtension.count; ++i)
            if (Within(TGameVehicleExtension::From(game->aGameVehicleExtension[i])->GetPosition(), point, radius))
                return 1;
        return 0;
    }
    int AnyWorkerNear(const TVector& point, float radius) override
    {
        if (!gAISystem)
            return 0;
        for (int i = 0; i < gAISystem->AgentCount(); ++i)
            if (Within(gAISystem->AgentAt(i)->Position(), point, radius))
                return 1;
        return 0;
    }
    // The door keeps its land as an untyped pointer, so the caller must pass a TGameLand and must
    // rule out null first: the pointer is used at once.
    int IsLandOwned(void* land) override { return static_cast<TGameLand*>(land)->IsOwned() ? 1 : 0; }
    void AddLog(const char* key) override
    {
        if (gGameLogicManager)
            gGameLogicManager->status.AddLogMessage(TName(key), TName(), 0, 0);
    }
    int SessionRunning() override { return gSession->IsActive(); }
    int LocalPlayerId() override { return gSession->GetLocalPlayerId(); }
    // The door message carries the game messages' header.
    void Send(const TDoorMessage& message) override
    {
        // The message comes in as const while the send goes through a non-const header pointer, so
        // a local copy is sent. Its size is the 20 bytes asserted beside TDoorMessage.
        TDoorMessage sent = message;
        reinterpret_cast<TMultiPlayerMessage*>(&sent)->SendToServer(int(sizeof(sent)));
    }
};

TGameDoorServices sDoorServices;

// The manager's list holds doors as raw records; the cast only changes the type and checks
// nothing.
TGameDoors* Door(void* record)
{
    return static_cast<TGameDoors*>(record);
}

// The one bounds check for all calls that name a door by index. With three doors, 0 to 2 give a
// door, while -1, 3 or a missing game give null.
TGameDoors* DoorAt(int index)
{
    TGameLogicManager* game = gGameLogicManager;
    return game && index >= 0 && index < game->aGameDoors.count ? Door(game->aGameDoors[index]) : nullptr;
}
}  // namespace

// The address is a constant, so the pointer is already set when constructors of other static
// objects run.
TDoorSeam* gDoorSeam = &sDoorServices;

void __DoorOnInput(TGameDoors* door, TInputAction* action)
{
    static const TName kOpenDoor("OpenDoor");
    if (!action || !action->IsPressed())
        return;
    // The tutorial is asked only after a real press, and a zero answer from it swallows the press.
    // Without a tutorial manager the press goes through.
    if (gTutorialManager && !gTutorialManager->FilterControl(kOpenDoor, -1))
        return;
    door->OnOpenDoorAction();
}

int __DoorCount()
{
    return gGameLogicManager ? gGameLogicManager->aGameDoors.count : 0;
}

// Passes on the door's own result code; an index without a door gives 1.
int __SaveDoor(int index, TGameSaveContext* context)
{
    TGameDoors* door = DoorAt(index);
    return door ? door->OnSaveGame(context) : 1;
}

int __LoadDoor(int index, TGameSaveContext* context)
{
    TGameDoors* door = DoorAt(index);
    return door ? door->OnLoadGame(context) : 1;
}

void __ApplyDoorRequest(int index, int open)
{
    TGameDoors* door = DoorAt(index);
    if (!door)
    {
        LogError("__ApplyDoorRequest", "no door %d: the request is dropped", index);
        return;
    }
    if (open)
    {
        // The time is cleared before the request, so RequestOpen already works with a fresh open
        // time.
        door->opentime = 0.0f;
        door->RequestOpen();
    }
    else
        door->RequestClose();
}
