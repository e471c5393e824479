/*
 * Makes the showroom's record class known through a single call. The class is built on the first
 * call and merely returned on later ones, so installing twice defines nothing twice.
 */
#include "farm/gamelogic/showroom/showroomseams.h"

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

}  // namespace

void __InstallShowRoomSeams()
{
    __ShowRoomRecordClass();
}
