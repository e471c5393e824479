// A player on the demo farm opens the showroom with its key, and buys the machine on show with the
// pointer: the money falls by its price and the machine is placed at the farm's first free delivery place.
// The administration view's key does nothing while the showroom is open.
#include <SDL.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/showroom/showroomwindow.h"
#include "scenario_fixture.h"

namespace
{
TShowRoomWindow* Window()
{
    return TShowRoomWindow::sInstance;
}

TShowRoom* ShowRoom()
{
    return gGameLogicManager->aShowRoom.count > 0 ? &gShowRoom : nullptr;
}

// Where the machine of a slot stands (its root), as the machinery finds a free delivery place.
bool SlotPosition(int slot, TVector* at)
{
    if (TGameVehicle* v = MachinerySystem.GetSlotVehicle(slot))
        *at = v->GetRootMatrix().GetTranslation();
    else if (TGameVehicleExtension* e = MachinerySystem.GetSlotExtension(slot))
        *at = __RootOfBody(e->BodyOffset, e->pBody).GetTranslation();
    else
        return false;
    return true;
}

float HorizontalDistance(const TVector& a, const TVector& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, BuyingAMachineInTheShowroomPutsItOnTheFarm)
{
    struct TBefore
    {
        float money = 0.0f;
        float price = 0.0f;
        std::set<int> slots;
        TLogLines lines;
        TVector place;
        int placeIndex = -1;
        int bought = -1;
    };
    auto before = std::make_shared<TBefore>();

    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Press(SDL_SCANCODE_O);
    s.Until(
        "the showroom shows a machine and its price",
        [] {
            TShowRoom* room = ShowRoom();
            return room && room->active && Window() && Window()->pCurrentItem &&
                   (room->GetVehicle() || room->GetExtension()) && Shown(Window()->Control(TShowRoomWindow::kPrice));
        },
        300);
    s.Do("the farm before the purchase", [before] {
        before->money = gGameLogicManager->status.money;
        before->lines = LogLinesNow();
        // The price is the machine's and that of the options chosen on show (its first colour).
        const TMachineShopItem* item = Window()->pCurrentItem;
        before->price = item->price;
        for (int i = 0; i < item->GetUsedOptions(); ++i)
            if (item->options[i].selected)
                before->price += item->options[i].price;
        ASSERT_GT(before->price, 0.0f);
        ASSERT_LE(before->price, before->money);
        for (int i = 0; i < MachinerySystem.slotCount; ++i)
            if (MachinerySystem.IsOccupied(i))
                before->slots.insert(i);
        // The delivery place: the first of the farm's places with no machine within 8 m.
        for (int n = 0; n < MachinerySystem.farmNodeCount && before->placeIndex < 0; ++n)
        {
            const TVector place = MachinerySystem.aFarmNode[n]->GetWorldMatrix().GetTranslation();
            bool taken = false;
            for (int slot : before->slots)
            {
                TVector at;
                if (SlotPosition(slot, &at))
                    taken = taken || (at - place).Length() < 8.0f;
            }
            if (!taken)
            {
                before->place = place;
                before->placeIndex = n;
            }
        }
        ASSERT_GE(before->placeIndex, 0) << "the farm has a free delivery place";
    });
    s.ClickHeld("the showroom's Buy", [] { return Window() ? Window()->Control(TShowRoomWindow::kBuy) : nullptr; });
    s.Until("the money is taken", [before] {
        if (gGameLogicManager->status.money == before->money)
            return false;
        ExpectCharged(before->lines, before->money, before->price);
        return true;
    }, 60);
    s.Do("the bought machine is at its delivery place", [before] {
        std::set<int> added;
        for (int i = 0; i < MachinerySystem.slotCount; ++i)
            if (MachinerySystem.IsOccupied(i) && !before->slots.count(i))
                added.insert(i);
        ASSERT_EQ(added.size(), 1u) << "one machine is bought";
        before->bought = *added.begin();
        TVector at;
        ASSERT_TRUE(SlotPosition(*added.begin(), &at));
        EXPECT_LT(HorizontalDistance(at, before->place), 1.5f)
            << "at (" << at.x << ", " << at.y << ", " << at.z << "), delivery place " << before->placeIndex;
        EXPECT_NEAR(at.y, before->place.y, 1.5f);
        // The machine on show stays: the showroom still offers it.
        EXPECT_TRUE(ShowRoom()->active);
        EXPECT_TRUE(ShowRoom()->GetVehicle() || ShowRoom()->GetExtension());
    });
    // The administration view's key does nothing over the open showroom.
    s.Press(SDL_SCANCODE_M);
    s.Wait(5);
    s.Do("M leaves the showroom open and the administration view off", [] {
        EXPECT_TRUE(ShowRoom()->active);
        EXPECT_FALSE(AdminSystem.IsActive());
    });
    // Its key leaves the showroom, also after a click on the window; Esc too.
    s.Press(SDL_SCANCODE_O);
    s.Until("O leaves the showroom", [] { return !ShowRoom()->active; }, 60);
    s.Press(SDL_SCANCODE_O);
    s.Until("O opens it again", [] { return ShowRoom()->active; }, 60);
    s.Press(SDL_SCANCODE_ESCAPE);
    s.Until("Esc leaves the showroom", [] { return !ShowRoom()->active; }, 60);
    // The bought machine stays on the ground at its place.
    s.Wait(40);
    s.Do("the bought machine still stands at its delivery place", [before] {
        TVector at;
        ASSERT_TRUE(SlotPosition(before->bought, &at));
        EXPECT_LT(HorizontalDistance(at, before->place), 1.5f);
        EXPECT_NEAR(at.y, before->place.y, 1.5f) << "at (" << at.x << ", " << at.y << ", " << at.z << ")";
    });
    Play(s);
}
