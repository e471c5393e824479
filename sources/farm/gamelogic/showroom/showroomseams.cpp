#include "farm/gamelogic/showroom/showroomseams.h"

#include "core/system/core.h"
#include "core/system/timer.h"
#include "farm/gamelogic/frameseamchain.h"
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

float InputStep() { return gTimer ? gTimer->GetFrameTime() : 0.0f; }

class TShowRoomFrame : public TFrameMachinerySeamChain
{
public:
    int ShowRoomIsActive(void* record) override
    {
        TShowRoom* room = RoomOf(record);
        return room && room->active;
    }
    int ShowRoomOpenRequested(void* record) override
    {
        TShowRoom* room = RoomOf(record);
        return room && room->enterRequested;
    }
    void ShowRoomClearOpenRequest(void* record) override
    {
        if (TShowRoom* room = RoomOf(record))
            room->enterRequested = 0;
    }
    int ShowRoomShowsMachine(void* record) override
    {
        TShowRoom* room = RoomOf(record);
        return room && room->ready;
    }
    int ShowRoomMachinePosition(void* record, TVector* out) override
    {
        TShowRoom* room = RoomOf(record);
        if (!room || !room->active)
            return 0;
        if (TGameVehicle* tractor = room->GetVehicle())
            *out = tractor->GetPosition();
        else if (TGameVehicleExtension* implement = room->GetExtension())
            *out = implement->GetPosition();
        else
            return 0;
        return 1;
    }
    void ShowRoomOpen(void* record) override
    {
        if (TShowRoom* room = RoomOf(record))
            room->Enter();
    }
    void ShowRoomLeave(void* record) override
    {
        if (TShowRoom* room = RoomOf(record))
            room->Leave();
    }
    void ShowRoomOnInput(void* record) override
    {
        if (TShowRoom* room = RoomOf(record))
            room->UpdateInput(InputStep());
    }
    void ShowRoomUpdate(void* record, float dt) override
    {
        TShowRoom* room = RoomOf(record);
        if (room && dt > 0.0f)
            room->Update(dt);
    }
    // The entry icon is drawn and tested, then tested once more (so drawn twice a frame).
    void ShowRoomRender(void* record) override
    {
        if (TShowRoom* room = RoomOf(record))
        {
            room->UpdateEntry();
            room->TestEntry();
        }
    }
    // Set by the entry test of the showroom's render step.
    int ShowRoomInRange() override { return TShowRoom::sEntryInRange; }
    int UpgradeRoomExists() override { return gUpgradeRoom.ready; }
    int UpgradeRoomIsActive() override { return gUpgradeRoom.active; }
    void UpgradeRoomUpdate(float dt) override
    {
        if (dt > 0.0f)
            gUpgradeRoom.Update(dt);
    }
    void UpgradeRoomLeave() override { gUpgradeRoom.Leave(); }
    void UpgradeRoomOnInput() override { gUpgradeRoom.UpdateInput(InputStep()); }
    void UpgradeRoomRender() override { gUpgradeRoom.TestEntrance(); }
};

TShowRoomFrame sFrame;
}  // namespace

void __InstallShowRoomSeams()
{
    __ShowRoomRecordClass();
    __ChainSeam(&sFrame, gFrameSeams.machinery);
}
