/*
 * Builds and describes the level's showroom record and moves its stored fields into the running
 * room. The descriptors cover the references, while TakeRecord copies them with the palette and
 * resets run state left from an earlier level.
 */
#include "farm/gamelogic/showroom/showroomrecord.h"

#include <cstring>

#include "engine/system/prototype.h"
#include "farm/gamelogic/gamerecords.h"

namespace
{
enum : int
{
    kClassNodeRecord = 18,
    kClassProp = 32,
    kClassTexture = 36,
    kClassCamera = 48,
};
}  // namespace

TShowRoomRecord::TShowRoomRecord()
{
    // Clearing starts at pCamera to spare the virtual table pointer before it: 5668 - 4 = 5664
    // bytes. The countdowns must be set afterwards.
    std::memset(static_cast<void*>(&pCamera), 0, sizeof(*this) - ONDA_RECORD_OFFSET(TShowRoomRecord, pCamera));
    refreshCountdown = kShowRoomRefreshFrames;
    clickCountdown = kShowRoomClickFrames;
}

TClassInfo* __ShowRoomRecordClass()
{
    // The static makes the definition run once; later calls return the same class.
    static TClassInfo* info = []() {
        TClassInfo* c = __DefineGameRecordClass<kShowRoomClassId, TShowRoomRecord>(
            TPrototypeHolder<TShowRoomRecord>::Get());
        auto add = [c](size_t offset, int target, int count, const char* name) {
            c->AddMember(kClusterMemberReference, uint32_t(offset), uint32_t(target), uint32_t(count), name);
        };
        add(ONDA_RECORD_OFFSET(TShowRoomRecord, pCamera), kClassCamera, 1, "pCamera");
        // One descriptor spans three neighbouring pointers, at offsets 12, 16 and 20, so these
        // fields must stay adjacent and in order. The pairs below rely on the same.
        add(ONDA_RECORD_OFFSET(TShowRoomRecord, pNodeMachinery), kClassNodeRecord, 3, "pNodeMachinery");
        add(ONDA_RECORD_OFFSET(TShowRoomRecord, pShowPropVeh), kClassProp, 2, "pShowPropVeh");
        add(ONDA_RECORD_OFFSET(TShowRoomRecord, pShowRoomProp), kClassNodeRecord, 2, "pShowRoomProp");
        add(ONDA_RECORD_OFFSET(TShowRoomRecord, pEntryIcon), kClassTexture, 2, "pEntryIcon");
        return c;
    }();
    return info;
}

void TShowRoom::TakeRecord(const TShowRoomRecord& record)
{
    pCamera = record.pCamera;
    pNodeMachinery = record.pNodeMachinery;
    pNodeUpgrades = record.pNodeUpgrades;
    pUpgradeEnterance = record.pUpgradeEnterance;
    pShowPropVeh = record.pShowPropVeh;
    pShowPropExt = record.pShowPropExt;
    pShowRoomProp = record.pShowRoomProp;
    pEntryPoint = record.pEntryPoint;
    pEntryIcon = record.pEntryIcon;
    pUpgradeIcon = record.pUpgradeIcon;
    std::memcpy(aPalette, record.aPalette, sizeof(aPalette));
    // A new level: nothing of the previous one's run stays.
    active = 0;
    listIndex = 0;
    // The items belong to the earlier level, so their pointers must not be kept.
    list.Clear();
    filters.Clear();
    refreshCountdown = kShowRoomRefreshFrames;
    clickCountdown = kShowRoomClickFrames;
    enterRequested = 0;
    savedCamera = nullptr;
}
