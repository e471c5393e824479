// The farm's own machines in the running game: a new game makes them into machine slots where the
// level places them; one of them is sold from the machine-actions window by the showroom; a bought
// tractor coupled to the farm's cultivator is coupled again after a save is loaded.
#include <SDL.h>

#include <cmath>
#include <memory>
#include <string>

#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "scenario_fixture.h"
#include "scenario_machines.h"
#include "scenario_quicksave.h"

namespace
{
struct TFarmMachine
{
    const char* root;
    const char* item;
    bool vehicle;
};
const TFarmMachine kFarmMachines[] = {
    {"Lynx", "Tractor110", true},     {"Ferrox", "Tractor150", true},    {"Corvion", "Combine5", true},
    {"Header", "Header6", false},     {"Cultivator", "Cultivator300", false}, {"Sower", "Sower300", false},
    {"Trailer", "Trailer8", false},
};

TGameVehicle* FarmVehicle(const char* root)
{
    return ShownMachine<TGameVehicle>(gGameLogicManager->aGameVehicle, root);
}

TGameVehicleExtension* FarmImplement(const char* root)
{
    return ShownMachine<TGameVehicleExtension>(gGameLogicManager->aGameVehicleExtension, root);
}

float Across(const TVector& a, const TVector& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// The sell entry of the machine-actions window for the vehicle (null while the window shows none).
UX::TControl* SellButtonOf(TGameVehicle* vehicle)
{
    TMachineActionsWindow* window = GetMachineActionsWindow();
    if (!window || !window->IsVisible() || !vehicle)
        return nullptr;
    for (int g = 0; g < kMachineGroups; ++g)
        for (int i = 0; i < kMachineGroupButtons; ++i)
        {
            UX::TMachineButton* button = TMachineActionsWindow::ButtonOf(window->Group(g), i);
            if (button && button->text.key == TName("locaSell") && button->pMachine &&
                button->pMachine->GetVehicle() == vehicle && ScenarioTest::Shown(button))
                return button->aButton[4];
        }
    return nullptr;
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

// A new game puts every machine of the farm into a machine slot at its place in the level. The
// combine's neighbour by the showroom, the bigger tractor, is sold from the machine-actions window
// while the player sits in it there: it leaves its slot and the farm is paid 70 % of its price.
TEST_F(FurrowdaleScenario, ANewGamePutsTheFarmsMachinesInSlotsAndOneIsSoldByTheShowroom)
{
    auto money = std::make_shared<float>(0.0f);
    auto slot = std::make_shared<int>(-1);
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Wait(5);
    s.Do("the farm's machines stand in their slots where the level places them", [] {
        for (const TFarmMachine& m : kFarmMachines)
        {
            SCOPED_TRACE(m.root);
            TGameVehicle* v = m.vehicle ? FarmVehicle(m.root) : nullptr;
            TGameVehicleExtension* e = m.vehicle ? nullptr : FarmImplement(m.root);
            ASSERT_TRUE(v || e);
            const int index = v ? v->SlotIndex : e->SlotIndex;
            ASSERT_GE(index, m.vehicle ? 0 : kMachineryVehicleSlots);
            ASSERT_LT(index, m.vehicle ? kMachineryVehicleSlots : kMachinerySlots);
            EXPECT_EQ(MachinerySystem.aSlot[index].ShopItem.name, TName(m.item));
            const TVector root = (v ? v->GetRootMatrix() : __RootOfBody(e->BodyOffset, e->pBody)).GetTranslation();
            TNode* start = gNodeManager->FindNode(TName(("Start" + std::string(m.root)).c_str()));
            ASSERT_NE(start, nullptr);
            EXPECT_LT(Across(root, start->GetWorldMatrix().GetTranslation()), 1.0f);
        }
    });
    s.Do("the player sits in the bigger tractor by the showroom", [money, slot] {
        TGameVehicle* ferrox = FarmVehicle("Ferrox");
        ASSERT_NE(ferrox, nullptr);
        *slot = ferrox->SlotIndex;
        *money = gGameLogicManager->status.money;
        gGameLogicManager->EnterVehicle(ferrox);
    });
    s.Until("the showroom's entry is in reach", [] {
        return gGameLogicManager->pVehicle && TShowRoom::sEntryInRange;
    }, 120);
    s.KeyDown(SDL_SCANCODE_X);
    s.ClickHeld("the sell entry of the bigger tractor", [] { return SellButtonOf(FarmVehicle("Ferrox")); }, 120);
    s.Until("the sale pays 70 % of its price", [money] {
        if (gGameLogicManager->status.money == *money)
            return false;
        EXPECT_FLOAT_EQ(gGameLogicManager->status.money - *money, 68000.0f * 0.7f);
        return true;
    }, 60);
    s.KeyUp(SDL_SCANCODE_X);
    s.Do("the tractor has left its slot and the player is on foot", [slot] {
        EXPECT_FALSE(MachinerySystem.IsOccupied(*slot));
        EXPECT_EQ(FarmVehicle("Ferrox"), nullptr);
        EXPECT_EQ(gGameLogicManager->pVehicle, nullptr);
        EXPECT_NE(FarmVehicle("Lynx"), nullptr) << "the others stay";
    });
    Play(s);
}

// A tractor bought for the farm couples the farm's cultivator; the game is saved, the tractor lets
// the cultivator go, and the save is loaded: the two are coupled again, every farm machine in its slot.
TEST_F(FurrowdaleScenario, ABoughtTractorCoupledToTheFarmsCultivatorLoadsCoupled)
{
    struct TSlots
    {
        int tractor = -1, cultivator = -1;
    };
    auto slots = std::make_shared<TSlots>();
    const auto coupled = [slots] {
        TGameVehicle* tractor = MachinerySystem.GetSlotVehicle(slots->tractor);
        TGameVehicleExtension* cultivator = MachinerySystem.GetSlotExtension(slots->cultivator);
        if (!tractor || !cultivator || tractor->aVehicleConnector.count < 1)
            return false;
        const TVehicleConnector* rear = tractor->aVehicleConnector[0];
        return rear->_Status == mcsConnected && rear->pExtAttachment == cultivator->aExtensionAttachment[0];
    };
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Wait(5);
    s.Do("a tractor delivered to the farm, the farm's cultivator put behind it", [slots] {
        const TMachineShopItem* item = FindShopItem(TName("Tractor110"));
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(MachinerySystem.SpawnMachine(1, *item, &slots->tractor), 0);
        TGameVehicle* tractor = MachinerySystem.GetSlotVehicle(slots->tractor);
        TGameVehicleExtension* cultivator = FarmImplement("Cultivator");
        ASSERT_TRUE(tractor && cultivator);
        EXPECT_NE(tractor, FarmVehicle("Lynx")) << "the farm's own comes first";
        slots->cultivator = cultivator->SlotIndex;
        TMatrix behind = TMatrix::cIdentity, place;
        behind.SetTranslation(TVector(0, 0, -4.5f, 1));
        place.SetProduct(behind, tractor->GetRootMatrix());
        cultivator->Reset(place, 0, 0);
    });
    s.Wait(30);
    s.Do("the tractor's lift couples the cultivator", [slots] {
        TGameVehicle* tractor = MachinerySystem.GetSlotVehicle(slots->tractor);
        TGameVehicleExtension* cultivator = MachinerySystem.GetSlotExtension(slots->cultivator);
        ASSERT_TRUE(tractor && cultivator);
        EXPECT_EQ(tractor->aVehicleConnector[0]->Connect(cultivator->aExtensionAttachment[0]), 1);
    });
    s.Until("they are coupled", coupled, 600);
    QuickSave(s);
    s.Do("the tractor lets the cultivator go", [slots] {
        MachinerySystem.GetSlotVehicle(slots->tractor)->aVehicleConnector[0]->Disconnect(1);
    });
    s.Until("they are apart", [coupled] { return !coupled(); }, 60);
    LoadTheQuickSave(s);
    s.Until("the bought tractor holds the farm's cultivator again", coupled, 60);
    s.Do("every machine of the farm is in its slot", [slots] {
        for (const TFarmMachine& m : kFarmMachines)
        {
            SCOPED_TRACE(m.root);
            const int index = m.vehicle ? (FarmVehicle(m.root) ? FarmVehicle(m.root)->SlotIndex : -1)
                                        : (FarmImplement(m.root) ? FarmImplement(m.root)->SlotIndex : -1);
            EXPECT_GE(index, 0);
        }
        EXPECT_EQ(FarmImplement("Cultivator")->SlotIndex, slots->cultivator);
    });
    Play(s);
}
