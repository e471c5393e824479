#pragma once
// Maintenance objects (class 213): a farm building that earns or costs money carries one. Its
// condition wears down by a fifth on random days; every 30 game days it pays its revenue scaled by
// the condition, or charges its expense in full; when worn its repair point offers a repair whose
// price grows as the condition falls, and after the repair time it is as new. The object works with
// the game status's clock and money, its repair point, the circular menu and the info window.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "engine/system/node.h"

class TCircularMenu;
class TGameSaveContext;
class TMaintenanceObject;

enum : uint32_t
{
    kClassMaintenanceObject = 213,
    kMaintenanceInService = 0x1,
    kMaintenanceRepairing = 0x2,
};

enum : int
{
    kMaintenanceShowInfo = 0,
    kMaintenanceHideInfo = 1,
    kMaintenanceRepair = 2,
};

// What the info window shows of an object.
struct TMaintenanceInfoView
{
    float conditionWidth;  // of the 195-unit bar
    int moneyLabel;        // 1 "locaRevenue", -1 "locaExpenses", 0 hidden
    int moneyAmount;       // the whole amount a period
    int repairShown;       // "locaRepairTime" with the remaining whole hours
    int repairHours;
};

constexpr float kMinutesPerDay = 1440.0f;
constexpr float kPaymentPeriod = 43200.0f;
constexpr float kWearStep = 0.2f;

class TMaintenanceObject : public TNodeObject
{
public:
    TMaintenanceObject();

    void OnVisibilityChanged(int visible) override;
    // The frame's check (while in service or under repair).
    void Check(float dt);
    void StartRepair();
    void FinishRepair();
    float RemainingRepairHours();
    float RepairPrice() const;
    // The info window's figures.
    void InfoView(TMaintenanceInfoView* view);
    // The circular menu's handler: 0 handled, 1 not (see kMaintenance*).
    int OnMenuAction(int action);
    // The repair question's answer: "general.yes" starts the repair, "general.no" closes the menu.
    void OnRepairAnswer(TName entry);

    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    int32_t damagemin;
    int32_t damagemax;
    float repairpricefull;
    float repairpricezero;
    uint32_t reserved28;
    float repairtimebase;
    float repairtimespan;
    float money;
    TCircularMenu* pMenu;
    uint32_t Attribute;
    float condition;
    int32_t hourspassed;
    float damageday;
    float revenueday;
    float repairtime;
    float repairtimestart;
    float repairfactor;

private:
    void ScheduleWear(float now);
};
ONDA_STORED_LAYOUT(TMaintenanceObject, 80, pNode, 4, damagemin, 12, damagemax, 16, repairpricefull, 20, repairpricezero,
                   24, reserved28, 28, repairtimebase, 32, repairtimespan, 36, money, 40, pMenu, 44, Attribute, 48,
                   condition, 52, hourspassed, 56, damageday, 60, revenueday, 64, repairtime, 68, repairtimestart, 72,
                   repairfactor, 76);
