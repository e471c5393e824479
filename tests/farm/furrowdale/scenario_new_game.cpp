// A player starts the program, sees the intro and the main menu, starts a new game on the demo farm
// through the menus with the pointer, and arrives on the farm.
#include <SDL.h>

#include <string>
#include <vector>

#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/farmrules/tradesettings.h"
#include "farm/gamelogic/flowmenus/newgamemenu.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/ui/ui.h"
#include "scenario_fixture.h"
#include "ux/controls/ux.control.button.h"

namespace
{
// A UTF-16 name as ASCII (enough for the account names of the test machines).
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += char(*text < 128 ? *text : '?');
    return out;
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, NewGameFromTheMainMenuArrivesOnTheFarm)
{
    TPlayScript s;
    // The menu the program starts with shows the profile's name and the version, and offers no
    // Continue: no game runs and the new profile has no saved game.
    s.Until("the main menu at start names the profile", [] {
        const auto* name = gUIMain.mainMenu.Control<UX::TLabel>(TUIMainMenu::kProfileName);
        const TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        return IsMenuScreenShown() && name && profile && name->text.GetText() &&
               std::u16string(name->text.GetText()) == profile->name.GetString();
    });
    s.Do("the version shows and Continue is off", [] {
        const auto* version = gUIMain.mainMenu.Control<UX::TLabel>(TUIMainMenu::kVersion);
        ASSERT_NE(version, nullptr);
        ASSERT_NE(version->text.GetText(), nullptr);
        EXPECT_NE(std::u16string(version->text.GetText()), u"");
        EXPECT_TRUE(Shown(gUIMain.mainMenu.Control(TUIMainMenu::kVersion)));
        EXPECT_FALSE(gUIMain.mainMenu.Control(TUIMainMenu::kContinue)->Flags & UX::kEnabled);
    });
    StartNewGameFromTheMenu(s);
    s.Wait(5);
    s.Do("the farm with its start", [] {
        // The map's repository is the one the program started with, not loaded again over itself.
        EXPECT_EQ(gUI->newGameMenu.chosenMap, TName("data/tuscany2013.data"));
        int farms = 0;
        for (int i = 0; i < gResourceManager->GetRepositoryCount(); ++i)
            farms += gResourceManager->GetRepository(i)->name == TName("data/tuscany2013.data");
        EXPECT_EQ(farms, 1);
        // The default profile, named after the account, is the current one.
        TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(Narrow(profile->name.GetString()), __GetAccountName());
        // A new game's money (with the awards its machines' brands earned) and clock (10:00 of day 0).
        const TGameStatus& status = gGameLogicManager->status;
        EXPECT_FLOAT_EQ(status.money, 800000.0f + AwardMoneySince(std::vector<int>(size_t(gAchievementSystem.GetAchievementCount()), 0)));
        EXPECT_EQ(status.gametimeday, 0);
        EXPECT_NEAR(status.gametime, 600.0f, 5.0f);
        // The farm's tractor stands in the yard, in the first machine slot; the player starts on
        // foot, driving nothing.
        ASSERT_NE(MachinerySystem.GetSlotVehicle(0), nullptr);
        EXPECT_EQ(gGameLogicManager->pVehicle, nullptr);
        EXPECT_NE(gGameLogicManager->pPlayer, nullptr);
        const TVector tractor = MachinerySystem.GetSlotVehicle(0)->GetPosition();
        EXPECT_NEAR(tractor.x, 0.0f, 1.0f);
        EXPECT_NEAR(tractor.z, 40.0f, 1.0f);
    });
    Play(s);
}

TEST_F(FurrowdaleScenario, TheHourlyRulesRunAndTheCoopsPaidChicksHatchInTheRun)
{
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Wait(5);
    float money = 0.0f;
    const auto held = [] { return gGameLogicManager->status.money + gGameLogicManager->status.smallCredit; };
    s.Do("two game hours pass and the coop breeds five chicks", [&] {
        // The trade logic manager has begun: the level's settings reach the rules and the coop.
        ASSERT_NE(gTradeLogicManager->pSettings, nullptr);
        ASSERT_NE(gTradeLogicManager->coop.settings, nullptr);
        gGameLogicManager->status.gametime += 120.0f;
        money = held();
        gTradeLogicManager->coop.OnSelect(TName("trade.chicken.breed"));
        gTradeLogicManager->coop.OnSelect(TName("trade.breed.chicken.5"));
        EXPECT_FLOAT_EQ(held(), money - 100.0f);
    });
    s.Wait(3);
    s.Do("the hours were ruled; three days on", [&] {
        const TGameStatus& status = gGameLogicManager->status;
        EXPECT_EQ(gTradeLogicState.previoushour, status.gametimeday * 24 + int(status.gametime / 60.0f));
        gGameLogicManager->status.gametimeday += 3;
    });
    s.Wait(3);
    s.Do("five chickens stand in the run; two sell for 30", [&] {
        TTradeStorage* run = gTradeLogicManager->pSettings->pChickenOuterStorage;
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(gTradeLogicManager->coop.breedinprogress, 0);
        EXPECT_EQ(run->aItem.count, 5);
        EXPECT_FLOAT_EQ(held(), money - 100.0f) << "none is paid back";
        for (int i = 0; i < 2; ++i)
        {
            gTradeLogicManager->coop.OnSelect(TName("trade.chicken.sell"));
            gTradeLogicManager->coop.OnSelect(TName("trade.sell.chicken.1"));
        }
        EXPECT_EQ(run->aItem.count, 3);
        EXPECT_FLOAT_EQ(held(), money - 70.0f);
    });
    Play(s);
}

TEST_F(FurrowdaleScenario, AnOnionPlantedThroughTheGardenMenuGrowsDayByDayAndIsHarvestedIntoTheCrate)
{
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Wait(5);
    const auto bed = [] { return reinterpret_cast<TGardenBed*>(gGameLogicManager->aGardenBed[0]); };
    s.Do("the garden menu plants an onion and waters it", [&] {
        ASSERT_EQ(bed()->Stage, kBedEmpty);
        const float money = gGameLogicManager->status.money + gGameLogicManager->status.smallCredit;
        gFarmMenus.garden.Select(bed(), TName(), TName("garden.plant.onion"));
        gFarmMenus.garden.Select(bed(), TName("garden.grow.water"), TName("garden.grow.water.3"));
        ASSERT_EQ(bed()->Stage, kBedGrowing);
        EXPECT_LT(gGameLogicManager->status.money + gGameLogicManager->status.smallCredit, money) << "the seed is paid";
    });
    // The days break as the clock breaks them; the plant grows through its stages.
    int stage = -1;
    for (int day = 0; day < 8; ++day)
    {
        s.Do("a day breaks", [&] {
            gGameLogicManager->status.StartDay();
            EXPECT_GE(bed()->curplantstage, stage);
            stage = bed()->curplantstage;
        });
        s.Wait(1);
    }
    s.Do("the ripe onions are harvested into the crate", [&] {
        ASSERT_EQ(bed()->Stage, kBedMatured);
        EXPECT_EQ(stage, kGardenCropStages - 1);
        TTradeStorage* crate = bed()->pTradeStorage;
        ASSERT_NE(crate, nullptr);
        gFarmMenus.garden.Select(bed(), TName("garden.matured.harvest"), TName("general.yes"));
        EXPECT_EQ(bed()->Stage, kBedEmpty);
        int onions = 0;
        for (int i = 0; i < crate->aItem.count; ++i)
            onions += crate->aItem[i]->GetClassName() == TName("plantproduct.vegetable.onion");
        EXPECT_EQ(onions, 4);
    });
    Play(s);
}
