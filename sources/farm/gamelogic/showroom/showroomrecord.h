#pragma once
// The level's showroom record (class 166) as level data holds it: the scene's camera, nodes and
// props, the entry and the upgrade room's icons, and the paint room's palette. The run-time fields
// keep their places in the record and load as zero; the room itself runs in gShowRoom, which takes
// the stored fields from the level's first record when the level is prepared.
//
//     TShowRoomRecord* record = ...;          // gGameLogicManager->aShowRoom[0]
//     gShowRoom.TakeRecord(*record);
//     gShowRoom.Initialize();

#include <cstdint>

#include "core/cluster/cluster.h"
#include "farm/gamelogic/showroom/showroom.h"

class TShowRoomRecord
{
public:
    TShowRoomRecord();
    virtual ~TShowRoomRecord() {}

    TNodeObject* pCamera;
    TNodeObject* savedCamera;
    TNode* pNodeMachinery;
    TNode* pNodeUpgrades;
    TNode* pUpgradeEnterance;
    TProp* pShowPropVeh;
    TProp* pShowPropExt;
    int32_t active;
    int32_t ready;
    int32_t listIndex;
    float yaw;
    void* aRotateAction[4];
    void* aMoveAction[4];
    void* aMouseButton[2];
    int32_t listCount;
    TMachineShopItem* aList[kShowRoomListSize];
    int32_t filterCount;
    TShowRoomFilter aFilter[kShowRoomFilters];
    TNode* pShowRoomProp;
    TNode* pEntryPoint;
    TTexture* pEntryIcon;
    TTexture* pUpgradeIcon;
    int32_t refreshCountdown;
    int32_t clickCountdown;
    int32_t enterRequested;
    uint8_t reserved[40];
    // 32 x 32 colours row by row, red in the lowest byte.
    uint32_t aPalette[kShowRoomPaletteSize * kShowRoomPaletteSize];
};
ONDA_STORED_LAYOUT(TShowRoomRecord, 5668, pCamera, 4, pNodeMachinery, 12, pNodeUpgrades, 16, pUpgradeEnterance, 20,
                   pShowPropVeh, 24, pShowPropExt, 28, aList, 92, aFilter, 1120, pShowRoomProp, 1504, pEntryPoint,
                   1508, pEntryIcon, 1512, pUpgradeIcon, 1516, refreshCountdown, 1520, aPalette, 1572);

// The class of the records with its prototype and the descriptors of its references; the game and
// the content build call it before a level is loaded or written.
TClassInfo* __ShowRoomRecordClass();
