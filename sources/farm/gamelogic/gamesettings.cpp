/*
 * Describes the reference members of TGameSettings to the cluster's class system. A macro turns a
 * member into a table row of offset, target class id, entry count and name. The table is walked
 * once, on the first call of GetClassInfo, and each row becomes one AddMember call; later calls
 * hand out the same static description.
 */
#include "farm/gamelogic/gamesettings.h"

#include "engine/system/prototype.h"
#include "farm/gamelogic/gamerecords.h"

namespace
{
// Class ids of the reference targets.
enum
{
    kClassNode = 18,
    kClassPropData = 29,
    kClassProp = 32,
    kClassTexture = 36,
    kClassDynamicsMaterial = 78,
    kClassDynamicsGeometry = 79,
    kClassPropDataRender = 125,
};

struct TGameSettingsField
{
    // Byte offset inside TGameSettings, which the stored layout fixes: aWheelMaterial starts at 52
    // and its 7 four-byte pointers end at 80, where aCouplingTexture begins.
    uint32_t offset;
    uint32_t target;
    // Number of consecutive pointers from the offset on; 1 for a plain pointer.
    uint32_t count;
    const char* name;
};

#define GAME_SETTINGS_FIELD(member, target, count) \
    {uint32_t(offsetof(TGameSettings, member)), target, count, #member}

const TGameSettingsField kFields[] = {
    GAME_SETTINGS_FIELD(pWashNode, kClassNode, 1),
    GAME_SETTINGS_FIELD(pPointArrow, kClassTexture, 1),
    GAME_SETTINGS_FIELD(pPointOverlayArrow, kClassTexture, 1),
    GAME_SETTINGS_FIELD(pPointInterestBase, kClassTexture, 1),
    GAME_SETTINGS_FIELD(pPointInterestHighlight, kClassTexture, 1),
    GAME_SETTINGS_FIELD(pFieldPole, kClassPropData, 1),
    GAME_SETTINGS_FIELD(pLandMarker, kClassPropData, 1),
    GAME_SETTINGS_FIELD(pFieldPoleRender, kClassPropDataRender, 1),
    GAME_SETTINGS_FIELD(pLandMarkerRender, kClassPropDataRender, 1),
    GAME_SETTINGS_FIELD(pHelpMarker, kClassPropData, 1),
    GAME_SETTINGS_FIELD(pHelpMarkerRender, kClassPropDataRender, 1),
    GAME_SETTINGS_FIELD(aWheelMaterial, kClassDynamicsMaterial, 7),
    GAME_SETTINGS_FIELD(aCouplingTexture, kClassTexture, 16),
    GAME_SETTINGS_FIELD(aPointerTexture, kClassTexture, 8),
    GAME_SETTINGS_FIELD(aBuildingIconTexture, kClassTexture, 6),
    GAME_SETTINGS_FIELD(aLocationNode, kClassNode, 8),
    GAME_SETTINGS_FIELD(aPlowEffect, kClassProp, 128),
    GAME_SETTINGS_FIELD(pPlaceableObjectTest, kClassDynamicsGeometry, 1),
};
static_assert(sizeof(kFields) / sizeof(kFields[0]) == 18);
}  // namespace

TClassInfo* TGameSettings::GetClassInfo()
{
    static TClusterClass<TGameSettings, "TGameSettings"> info(nullptr);
    // The lambda runs once, as the initialiser of a function-local static, so repeated calls do
    // not add the members twice.
    static bool described = [] {
        // The render descriptions of props are named here before their own system registers them:
        // until then the references load as null.
        __GetGameRecordClass(kClassPropDataRender);
        for (const TGameSettingsField& field : kFields)
            info.AddMember(kClusterMemberReference, field.offset, field.target, field.count, field.name);
        return true;
    }();
    (void)described;
    return &info;
}
