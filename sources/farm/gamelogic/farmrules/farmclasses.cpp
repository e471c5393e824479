// The cluster classes of the farm's level objects that the game logic manager holds: doors,
// day-time nodes, gardens with their beds and crops, and maintenance objects. Each gets its
// prototype (the virtual-table word loaded records take) and the descriptors of its references.
#include "engine/system/prototype.h"
#include "farm/gamelogic/farmrules/daytimenode.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/gamerecords.h"

namespace
{
// Ids naming the target class of a reference in the AddMember calls below. The farm classes' own
// ids come from their headers.
enum : int
{
    kClassNodeRecord = 18,
    kClassPropData = 29,
    kClassProp = 32,
    kClassSkeleton = 53,
    kClassAnimation = 56,
    kClassTradeItemClass = 160,
    kClassTradeStorage = 163,
    kClassGameLand = 188,
    kClassCircularMenu = 212,
};

// The static object sFarmClasses runs this constructor during static initialization, so nothing
// has to call it. Each AddMember gives the byte offset in the stored record, the target class and
// the number of consecutive references.
struct TFarmClasses
{
    TFarmClasses()
    {
        // The offsets repeat the stored layout asserted for TGameDoors, so a field moved there
        // must be moved here too.
        TClassInfo* doors = __DefineGameRecordClass<kClassGameDoors, TGameDoors>(TPrototypeHolder<TGameDoors>::Get());
        doors->AddMember(kClusterMemberReference, 4, kClassNodeRecord, 1, "TNodeObject::pNode");
        doors->AddMember(kClusterMemberReference, 20, kClassSkeleton, 1, "pSkeleton");
        // Two 4-byte references fill bytes 24 to 31, which is why pShowHideNode follows at 32.
        doors->AddMember(kClusterMemberReference, 24, kClassAnimation, 2, "aAnimation");
        doors->AddMember(kClusterMemberReference, 32, kClassNodeRecord, 1, "pShowHideNode");
        // Four references fill bytes 40 to 55, right up to State at 56. The word at 36 is reserved
        // and is not described.
        doors->AddMember(kClusterMemberReference, 40, kClassNodeRecord, 4, "aInsideNode");
        doors->AddMember(kClusterMemberReference, 68, kClassGameLand, 1, "pLand");

        // This class has no prototype, and its references begin at offset 0, where the other
        // records here leave the first word free.
        TClassInfo* dayTime = __DefineGameRecordClass<kClassDayTimeNode, TDayTimeNode>(nullptr);
        dayTime->AddMember(kClusterMemberReference, 0, kClassNodeRecord, 2, "pNodeShow");

        TClassInfo* garden = __DefineGameRecordClass<kClassGarden, TGarden>(TPrototypeHolder<TGarden>::Get());
        garden->AddMember(kClusterMemberReference, 4, kClassNodeRecord, 1, "TNodeObject::pNode");
        garden->AddMember(kClusterMemberReference, 12, kClassTradeStorage, 1, "pWaterStorage");
        // Garden and bed refer to each other: this array leads to the beds, and each bed's pGarden
        // leads back.
        garden->AddMember(kClusterMemberReference, 20, kClassGardenBed, kGardenBeds, "aGardenBed");

        TClassInfo* bed = __DefineGameRecordClass<kClassGardenBed, TGardenBed>(TPrototypeHolder<TGardenBed>::Get());
        bed->AddMember(kClusterMemberReference, 4, kClassNodeRecord, 1, "TNodeObject::pNode");
        // From here to pMenu the six references lie side by side, 4 bytes apart, from 68 to 88.
        bed->AddMember(kClusterMemberReference, 68, kClassGardenCrop, 1, "pCrop");
        bed->AddMember(kClusterMemberReference, 72, kClassTradeStorage, 1, "pTradeStorage");
        bed->AddMember(kClusterMemberReference, 76, kClassProp, 1, "pProp");
        bed->AddMember(kClusterMemberReference, 80, kClassGarden, 1, "pGarden");
        bed->AddMember(kClusterMemberReference, 84, kClassNodeRecord, 1, "pSprinklerNode");
        bed->AddMember(kClusterMemberReference, 88, kClassCircularMenu, 1, "pMenu");

        TClassInfo* crop = __DefineGameRecordClass<kClassGardenCrop, TGardenCrop>(TPrototypeHolder<TGardenCrop>::Get());
        crop->AddMember(kClusterMemberReference, 4, kClassNodeRecord, 1, "TNodeObject::pNode");
        crop->AddMember(kClusterMemberReference, 36, kClassTradeItemClass, 1, "pTradeItemClass");
        // The number of stages comes from the shared constant, so changing it changes both this
        // descriptor and the stored record's meaning.
        crop->AddMember(kClusterMemberReference, 44, kClassPropData, kGardenCropStages, "aPropStage");

        TClassInfo* maintenance = __DefineGameRecordClass<kClassMaintenanceObject, TMaintenanceObject>(
            TPrototypeHolder<TMaintenanceObject>::Get());
        maintenance->AddMember(kClusterMemberReference, 4, kClassNodeRecord, 1, "TNodeObject::pNode");
        // LinkPoints also fills this field, but only where it is still null.
        maintenance->AddMember(kClusterMemberReference, 44, kClassCircularMenu, 1, "pMenu");
    }
} sFarmClasses;
}  // namespace
