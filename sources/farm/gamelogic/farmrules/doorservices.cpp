// The doors in the running game: their place in the frame, the saved game and the session.
#include "core/system/log.h"
#include "engine/input/input.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/tutorial/tutorial.h"

namespace
{
TGameDoors* Door(void* record)
{
    return static_cast<TGameDoors*>(record);
}

TGameDoors* DoorAt(int index)
{
    TGameLogicManager* game = gGameLogicManager;
    return game && index >= 0 && index < game->aGameDoors.count ? Door(game->aGameDoors[index]) : nullptr;
}
}  // namespace

void __DoorOnInput(TGameDoors* door, TInputAction* action)
{
    static const TName kOpenDoor("OpenDoor");
    if (!action || !action->IsPressed())
        return;
    if (gTutorialManager && !gTutorialManager->FilterControl(kOpenDoor, -1))
        return;
    door->OnOpenDoorAction();
}

int __DoorCount()
{
    return gGameLogicManager ? gGameLogicManager->aGameDoors.count : 0;
}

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
        door->opentime = 0.0f;
        door->RequestOpen();
    }
    else
        door->RequestClose();
}
