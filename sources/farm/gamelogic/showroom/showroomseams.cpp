#include "farm/gamelogic/showroom/showroomseams.h"

#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/showroom/showroomrecord.h"
#include "farm/gamelogic/showroom/upgraderoom.h"

namespace
{
// gShowRoom for the level's first showroom record, else null.
TShowRoom* RoomOf(void* record)
{
    TGameLogicManager* g = gGameLogicManager;
    return g && record && g->aShowRoom.count > 0 && record == g->aShowRoom[0] ? &gShowRoom : nullptr;
}

// At the level's load: the first showroom, then the upgrade room on the same scene.
class TShowRoomGame : public TMachinerySeamChain
{
public:
    void PrepareShowRoom(void* record) override
    {
        previous->PrepareShowRoom(record);
        if (TShowRoom* room = RoomOf(record))
        {
            room->TakeRecord(*static_cast<TShowRoomRecord*>(record));
            room->Initialize();
        }
    }
    void PrepareUpgradeRoom() override
    {
        previous->PrepareUpgradeRoom();
        gUpgradeRoom.Initialize();
    }
};

TShowRoomGame sGame;
}  // namespace

void __InstallShowRoomSeams()
{
    __ShowRoomRecordClass();
    __ChainSeam(&sGame, gGameSeams.machinery);
}
