/*
 * Wears, pays and repairs a farm object by the farm clock, which counts minutes.
 * OnVisibilityChanged sets the state bits from the owner prop and dates the next wear and payment;
 * Check then compares the clock with those dates, or waits for the end of a repair. A repair runs
 * from OnMenuAction, which asks the price question, through OnRepairAnswer to StartRepair, and
 * ends when Check calls FinishRepair. The condition ties the parts together: it scales the
 * revenue, sets the price and decides whether a repair is offered.
 */
#include "farm/gamelogic/farmrules/maintenance.h"

#include <cmath>
#include <cstdio>

#include "core/system/log.h"
#include "core/system/random.h"
#include "engine/render/prop.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/farmrules/farmgame.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/farmrules/infowindows.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
const TName kReasonExpense("locaMsgBuildingExpense");
const TName kReasonRevenue("locaMsgBuildingRevenue");
const TName kReasonRepair("locaMsgPayRepair");
const TName kBroken("locaMaintenanceObjectBroken");
const TName kNoMoney("locaMsgNotEnoughtMoney");
const TName kNeutral("neutral");

// The first property value of the first prop above the object: 1 "neutral", 0 any other or none,
// -1 no prop.
int OwnerPropNeutral(TMaintenanceObject* object)
{
    TProp* prop = __FindOwnerProp(object->pNode);
    if (!prop)
        return -1;
    // The property is compared with the name's 32-bit value, not as a string. A prop with an empty
    // map gives 0, the same as one with another value.
    return prop->mapCount > 0 && int32_t(prop->map[0].value) == int32_t(kNeutral.GetValue()) ? 1 : 0;
}

void ShowRepairPoint(TMaintenanceObject* object, int shown)
{
    if (object->pMenu)
        __ShowFarmNode(object->pMenu->pNode, shown);
}

void AddLogMessage(TName key)
{
    if (TGameStatus* status = __FarmStatus())
        status->AddLogMessage(key, TName(), 0, 0);
}

int SaveError(const char* field)
{
    LogError("TMaintenanceObject::OnSaveGame", "save context write error (%s)", field);
    return 1;
}

// Returns 1 so that OnLoadGame can log and leave in one statement; markContext also puts error 8
// on the context itself.
int LoadError(TGameSaveContext* context, const char* field, int markContext)
{
    LogError("TMaintenanceObject::OnLoadGame", "load context read error (%s)", field);
    if (markContext)
        context->SetError(8);
    return 1;
}
}  // namespace

// No state bit is set at first, so Check does nothing until OnVisibilityChanged or a loaded game
// sets one.
TMaintenanceObject::TMaintenanceObject()
    : damagemin(0), damagemax(0), repairpricefull(0.0f), repairpricezero(0.0f), reserved28(0), repairtimebase(0.0f),
      repairtimespan(0.0f), money(0.0f), pMenu(nullptr), Attribute(0), condition(1.0f), hourspassed(0),
      damageday(0.0f), revenueday(0.0f), repairtime(0.0f), repairtimestart(0.0f), repairfactor(0.0f)
{
    className = TName("TMaintenanceObject");
}

void TMaintenanceObject::ScheduleWear(float now)
{
    // Limits that are equal or reversed give a span of 0; the generator is then not asked and the
    // wear comes after exactly damagemin days. With damagemin 3 and a draw of 2 the date is now +
    // 5 * 1440 = now + 7200 minutes.
    const int span = damagemax > damagemin ? damagemax - damagemin : 0;
    damageday = now + float(damagemin + (span ? int(gRandom.GetInt(uint32_t(span))) : 0)) * kMinutesPerDay;
}

void TMaintenanceObject::OnVisibilityChanged(int visible)
{
    if (!visible)
        return;
    // An object without a prop (-1) passes both branches and keeps the bits it has.
    const int neutral = OwnerPropNeutral(this);
    // The repairing bit is set as well. In a fresh object repairtime is 0, so the first Check with
    // the clock above 0 runs FinishRepair, which clears the bit and leaves the object in service.
    if (neutral == 0)
        Attribute |= kMaintenanceInService | kMaintenanceRepairing;
    else if (neutral == 1)
    {
        Attribute &= ~(kMaintenanceInService | kMaintenanceRepairing);
        ShowRepairPoint(this, 0);
        return;
    }
    if (!(Attribute & (kMaintenanceInService | kMaintenanceRepairing)))
        return;
    const float now = __FarmMinutes();
    // Both dates start again whenever an object with a state bit becomes visible, so its next
    // payment is a full 43200 minutes away.
    revenueday = now + kPaymentPeriod;
    ScheduleWear(now);
    ShowRepairPoint(this, 0);
}

void TMaintenanceObject::Check(float dt)
{
    if (!(Attribute & (kMaintenanceInService | kMaintenanceRepairing)))
        return;
    const float now = __FarmMinutes();
    if (Attribute & kMaintenanceRepairing)
    {
        // Nothing wears or pays during a repair, because the branch returns whether or not the
        // repair has just ended.
        if (now > repairtime)
            FinishRepair();
        return;
    }
    // At condition 0 the wear stops and no new date is drawn until a repair restores the object.
    if (now >= damageday && condition > 0.0f)
    {
        ShowRepairPoint(this, 1);
        condition = condition - kWearStep > 0.0f ? condition - kWearStep : 0.0f;
        // Five steps end at exactly 0 (0.2 is not exact in binary).
        if (condition < 1e-4f)
            condition = 0.0f;
        ScheduleWear(now);
    }
    if ((Attribute & kMaintenanceInService) && now >= revenueday)
    {
        // An expense is charged in full whatever the condition; only revenue is scaled. With money
        // 500 and condition 0.6 the farm earns 300, and at condition 0 it gets the broken message
        // instead.
        if (money < 0.0f)
            __FarmSpend(-money, kReasonExpense, TName());
        else if (money > 0.0f)
        {
            const float revenue = condition * money;
            if (revenue > 0.0f)
                __FarmEarn(revenue, kReasonRevenue, TName());
            else
                AddLogMessage(kBroken);
        }
        // The next period counts from now, not from the missed date, so a clock that jumps over
        // several periods brings one payment.
        revenueday = now + kPaymentPeriod;
    }
}

float TMaintenanceObject::RepairPrice() const
{
    // Linear between repairpricefull at condition 1 and repairpricezero at condition 0. With 100
    // and 600, condition 0.4 costs 500 * 0.6 + 100 = 400.
    return (repairpricezero - repairpricefull) * (1.0f - condition) + repairpricefull;
}

void TMaintenanceObject::StartRepair()
{
    // The repair starts only when it was paid.
    if (__FarmSpend(RepairPrice(), kReasonRepair, TName()) != 0)
    {
        // A nonzero result means the money was not taken; the object keeps its condition and its
        // state bits.
        AddLogMessage(kNoMoney);
        return;
    }
    const float now = __FarmMinutes();
    // A span not above the base time gives the base time.
    const float range = repairtimespan - repairtimebase;
    const float extra = range > 0.0f ? condition * 3600.0f / range : 0.0f;
    repairtime = repairtimestart = now + repairtimebase + extra;
    // The inverse of the worn share: condition 0.6 gives 1 / 0.4 = 2.5. The test keeps a condition
    // of 1 from dividing by zero.
    repairfactor = condition < 1.0f ? 1.0f / (1.0f - condition) : 0.0f;
    Attribute |= kMaintenanceRepairing;
}

void TMaintenanceObject::FinishRepair()
{
    condition = 1.0f;
    repairtime = 0.0f;
    // A new wear date is needed because the old one may have passed during the repair, and Check
    // would then wear the renewed object at once.
    ScheduleWear(__FarmMinutes());
    ShowRepairPoint(this, 0);
    Attribute &= ~kMaintenanceRepairing;
}

float TMaintenanceObject::RemainingRepairHours()
{
    // Negative once the end has passed, and also when repairtime is 0 and the clock is not;
    // InfoView hides such values.
    return (repairtime - __FarmMinutes()) / 60.0f;
}

void TMaintenanceObject::InfoView(TMaintenanceInfoView* view)
{
    *view = TMaintenanceInfoView{};
    // The full bar is 195 units wide, so condition 0.6 gives 117.
    view->conditionWidth = condition * 195.0f;
    view->moneyLabel = money > 0.0f ? 1 : money < 0.0f ? -1 : 0;
    view->moneyAmount = int(money < 0.0f ? -money : money);
    const float hours = RemainingRepairHours();
    view->repairShown = (Attribute & kMaintenanceRepairing) && hours >= 0.0f;
    // The cast drops the fraction: 90 minutes left show as 1 hour, and the last hour shows as 0.
    view->repairHours = view->repairShown ? int(hours) : 0;
}

int TMaintenanceObject::OnMenuAction(int action)
{
    switch (action)
    {
    case kMaintenanceShowInfo:
    case kMaintenanceHideInfo:
        if (TMaintenanceInfoWindow* window = __MaintenanceInfoWindow())
        {
            // When the player cannot see, a show request falls to the second test, which hides the
            // window only if it is showing this object. Another object's figures stay up.
            if (action == kMaintenanceShowInfo && __FarmPlayerCanSee())
                window->Show(this);
            else if (action == kMaintenanceHideInfo || window->pObject == this)
                window->Show(nullptr);
        }
        return 0;
    case kMaintenanceRepair:
    {
        if (Attribute & kMaintenanceRepairing)
            return 1;
        // An object as good as new counts as handled, but no question opens.
        if (condition >= 1.0f)
            return 0;
        char text[32];
        // Rounds the price to a whole number for display: 412.6 becomes "413". StartRepair works
        // the price out again when the answer comes, so wear in between changes what is paid.
        snprintf(text, sizeof(text), "%2.f", double(RepairPrice()));
        TFarmMenu& menu = gFarmMenus.repairMenu;
        TCircularMenuItem* root = menu.Begin(TName("building.repair"), TName(text));
        menu.Add(root, TName("general.yes"), TName(), 1);
        menu.Add(root, TName("general.dummy"), TName(), 1);
        menu.Add(root, TName("general.no"), TName(), 1);
        menu.Open(this);
        return 0;
    }
    }
    return 1;
}

void TMaintenanceObject::OnRepairAnswer(TName entry)
{
    // Other entries, such as "general.dummy", do nothing.
    if (entry == TName("general.yes"))
        StartRepair();
    else if (entry == TName("general.no"))
        gUICircularMenu.Close();
}

int TMaintenanceObject::OnSaveGame(TGameSaveContext* context)
{
    // OnLoadGame reads the fields in this same order and with the same types, so a change here
    // needs the same change there. Prices, times and wear limits are not written.
    if (context->WriteInt(int32_t(Attribute)))
        return SaveError("Attribute");
    if (context->WriteFloat(condition))
        return SaveError("condition");
    if (context->WriteInt(hourspassed))
        return SaveError("hourspassed");
    if (context->WriteFloat(damageday))
        return SaveError("damageday");
    if (context->WriteFloat(revenueday))
        return SaveError("revenueday");
    if (context->WriteFloat(repairtime))
        return SaveError("repairtime");
    if (context->WriteFloat(repairtimestart))
        return SaveError("repairtimestart");
    if (context->WriteFloat(repairfactor))
        return SaveError("repairfactor");
    return 0;
}

int TMaintenanceObject::OnLoadGame(TGameSaveContext* context)
{
    // Everything is read into locals first, so a failed read or a refused value leaves the object
    // as it was.
    int32_t attribute = 0;
    float values[6] = {};
    if (context->ReadInt(&attribute))
        return LoadError(context, "Attribute", 1);
    if (context->ReadFloat(&values[0]))
        return LoadError(context, "condition", 1);
    int32_t hours = 0;
    if (context->ReadInt(&hours))
        return LoadError(context, "hourspassed", 1);
    static const char* const kNames[5] = {"damageday", "revenueday", "repairtime", "repairtimestart", "repairfactor"};
    for (int i = 0; i < 5; ++i)
        if (context->ReadFloat(&values[1 + i]))
            return LoadError(context, kNames[i], 0);
    // Non-finite values are refused; the condition stays within 0..1.
    for (float v : values)
        if (!std::isfinite(v))
        {
            LogError("TMaintenanceObject::OnLoadGame", "non-finite value refused");
            return 1;
        }
    Attribute = uint32_t(attribute);
    condition = values[0] < 0.0f ? 0.0f : values[0] > 1.0f ? 1.0f : values[0];
    hourspassed = hours;
    damageday = values[1];
    revenueday = values[2];
    repairtime = values[3];
    repairtimestart = values[4];
    repairfactor = values[5];
    // A worn object needs its repair point back, since Check would show it only at the next wear.
    if (condition < 1.0f)
        ShowRepairPoint(this, 1);
    return 0;
}
