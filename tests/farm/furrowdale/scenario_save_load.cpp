// A player saves the running game, plays on and loads the save: the machines, the field, the money,
// the time of day, the storages and the land are to be as they were. Once with the
// console's quick save, once through the saved-games page of the menu screen over the paused game.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/system/command.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/fields/crops.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/cheats/cheats.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/flowmenus/loadgamemenu.h"
#include "farm/gamelogic/flowmenus/menutexts.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savedgame.h"
#include "farm/gamelogic/ui/ui.h"
#include "scenario_admin.h"
#include "scenario_fixture.h"
#include "scenario_quicksave.h"

namespace
{
// The ground of a field point: its surface kind, density and five layer values.
using TGround = std::array<int, 7>;

// A plant of the crops: where it stands, its crop type and its age in days.
struct TPlant
{
    float x = 0.0f, z = 0.0f;
    int type = 0, age = 0;
};

struct TFarmState
{
    float money = 0.0f;
    int day = 0;
    float minutes = 0.0f;
    std::vector<TVector> machines;
    std::vector<float> storages;
    std::vector<bool> land;
    std::vector<TGround> ground;
    std::vector<TPlant> plants;
};

// The corner of the home field (x 40 .. 160, z 60 .. 160) the game starts with no machine on: a strip
// is cultivated and partly sown before the save, the strip beside it is cultivated after it.
constexpr float kStripX0 = 126.0f, kStripX1 = 134.0f, kLaterX0 = 136.0f, kLaterX1 = 144.0f;
constexpr float kSavedStripZ0 = 126.0f, kSavedStripZ1 = 136.0f, kSownZ = 128.0f;
// The points read: beside the strips, on the cultivated, the sown and the later strip.
constexpr float kPointsX[] = {122.0f, 128.0f, 132.0f, 138.0f, 142.0f};
constexpr float kPointsZ[] = {124.0f, 128.0f, 131.0f, 134.0f, 140.0f};
const TName kSownWheat("plantproduct.grain.wheat");

TDynamicTerrain* GameTerrain() { return gDynamicTerrainManager->GetTerrain(); }

TGround GroundAt(float x, float z)
{
    const TFieldSample* sample = GameTerrain()->GetSampleAt(TVector(x, 0, z, 1), 0).sample;
    TGround g{sample->GetSurfaceKind(), sample->GetDensity()};
    for (int layer = 0; layer < 5; ++layer)
        g[2 + layer] = sample->GetLayerValue(layer);
    return g;
}

// The strip x0 .. x1 from z0 to z1 cultivated as the cultivator's tines leave it.
void Cultivate(float x0, float x1, float z0, float z1)
{
    TBoundingBox box;
    box.Set(TVector((x0 - x1) / 2, -0.5f, -0.5f, 1), TVector((x1 - x0) / 2, 0.5f, 0.5f, 1));
    for (float z = z0; z <= z1; z += kCultivatorStep)
    {
        const float x = (x0 + x1) / 2;
        TMatrix pose = TMatrix::cIdentity;
        pose.SetTranslation(TVector(x, GameTerrain()->GetSampleAt(TVector(x, 0, z, 1), 0).sample->GetHeight(), z, 1));
        GameTerrain()->CultivateSweep(pose, kCultivatorStep, box, 0.0f, 0.0f, 1);
    }
}

TTradeStorage* Storage(int i)
{
    return reinterpret_cast<TTradeStorage*>(gGameLogicManager->aTradeStorage[i]);
}

TFarmState Read()
{
    TFarmState s;
    const TGameStatus& status = gGameLogicManager->status;
    s.money = status.money;
    s.day = status.gametimeday;
    s.minutes = status.gametime;
    // The farm's vehicles, in their slots.
    for (int i = 0; i < kMachineryVehicleSlots; ++i)
        if (TGameVehicle* v = MachinerySystem.GetSlotVehicle(i))
            s.machines.push_back(v->GetPosition());
    for (int i = 0; i < gGameLogicManager->aTradeStorage.count; ++i)
        s.storages.push_back(Storage(i)->amount);
    for (int i = 0; i < gGameLogicManager->aGameLand.count; ++i)
        s.land.push_back(reinterpret_cast<TGameLand*>(gGameLogicManager->aGameLand[i])->IsOwned());
    for (float x : kPointsX)
        for (float z : kPointsZ)
            s.ground.push_back(GroundAt(x, z));
    for (TCropCluster* c : gCropManager->clusters)
        for (size_t i = 0; i < c->records.size(); ++i)
        {
            const TVector at = c->cells[i].v[0].GetMatrix().GetTranslation();
            s.plants.push_back({at.x, at.z, c->records[i].type, c->records[i].age});
        }
    return s;
}

// The achievements compare their counters with the thresholds a few seconds of real time after a
// counter changed, and pay one stage of an achievement at a time: the money the cheats give and take
// earns awards later, however many frames that is. Before a reading the due check is waited for;
// across a load, the awards paid since are counted.
void AwardChecksDone(TPlayScript& s)
{
    s.Until("the achievements' due check has run", [] { return !gAchievementSystem.changed; }, 3000);
}

// The farm after loading the save: as it was saved, but for the awards paid since the load began
// (`stages` as they were then).
void ExpectAsSaved(const TFarmState& saved, const std::vector<int>& stages)
{
    const TFarmState now = Read();
    EXPECT_FLOAT_EQ(now.money, saved.money + ScenarioTest::AwardMoneySince(stages));
    EXPECT_EQ(now.day, saved.day);
    // The clock has run on for the few frames since the load.
    EXPECT_NEAR(now.minutes, saved.minutes, 10.0f);
    ASSERT_EQ(now.machines.size(), saved.machines.size());
    for (size_t i = 0; i < now.machines.size(); ++i)
        EXPECT_LT(now.machines[i].Distance(saved.machines[i]), 0.2f) << "machine " << i;
    EXPECT_EQ(now.storages, saved.storages);
    EXPECT_EQ(now.land, saved.land);
    EXPECT_EQ(now.ground, saved.ground);
    ASSERT_EQ(now.plants.size(), saved.plants.size());
    for (size_t i = 0; i < now.plants.size(); ++i)
    {
        EXPECT_NEAR(now.plants[i].x, saved.plants[i].x, 0.01f) << "plant " << i;
        EXPECT_NEAR(now.plants[i].z, saved.plants[i].z, 0.01f) << "plant " << i;
        EXPECT_EQ(now.plants[i].type, saved.plants[i].type) << "plant " << i;
        EXPECT_EQ(now.plants[i].age, saved.plants[i].age) << "plant " << i;
    }
}

// What the field holds before the save: the cultivated points, the plants.
void ExpectTheFieldWorked(const TFarmState& s)
{
    int cultivated = 0;
    for (const TGround& g : s.ground)
        cultivated += g[0] == 3;
    EXPECT_EQ(cultivated, 6) << "the strip's points are cultivated, the others not";
    EXPECT_GT(s.plants.size(), 0u);
}

// The ground at (x, z), heading north.
TMatrix OnTheGround(float x, float z, float up)
{
    const TFieldSampleId ground = gDynamicTerrainManager->GetTerrain()->GetSampleAt(TVector(x, 0, z, 1), 0);
    TMatrix m = TMatrix::cIdentity;
    m.SetTranslation(TVector(x, ground.sample->GetHeight() + up, z, 1));
    return m;
}

// The first amount-based storage of the player's with room in it (the farm's silo bins).
TTradeStorage* PlayerBin()
{
    for (int i = 0; i < gGameLogicManager->aTradeStorage.count; ++i)
    {
        TTradeStorage* s = Storage(i);
        if (s->StorageType == kStorageAmountBased && s->playerowned && s->capacity > 0.0f)
            return s;
    }
    return nullptr;
}

// The trailer's load on its chassis: a storage of the machine that none of its attachments holds.
TTradeStorage* TrailerLoad()
{
    TNode* chassis = gNodeManager->FindNode(TName("TrailerChassis"));
    return chassis ? static_cast<TTradeStorage*>(chassis->FindObject(TName("TTradeStorage"))) : nullptr;
}

void LogIn()
{
    gCommandManager->ExecuteLine(kCheatLoginLine);
    ASSERT_EQ(gCheating, 1);
}

// The farm away from a new game's start: money, the clock at 14:00, grain in a bin and in the trailer.
void AwayFromTheStart(TPlayScript& s)
{
    s.Do("log in to the cheats", [] { LogIn(); });
    s.Command("cheating.money 12345");
    s.Command("cheating.sethour 14");
    s.Until("the clock has run to 14:00", [] { return gGameLogicManager->timeSkipHour == -1; });
    s.Do("grain in the first bin", [] {
        TTradeStorage* bin = PlayerBin();
        ASSERT_NE(bin, nullptr);
        bin->AmountSet(bin->capacity / 2.0f);
    });
    s.Do("grain in the trailer", [] {
        TTradeStorage* load = TrailerLoad();
        ASSERT_TRUE(load && load->pNode->IsVisible());
        load->AmountSet(load->capacity / 4.0f);
    });
    s.Do("a strip of the home field cultivated and part of it sown", [] {
        Cultivate(kStripX0, kStripX1, kSavedStripZ0, kSavedStripZ1);
        TMatrix row = TMatrix::cIdentity;
        for (int i = 0; i < 5; ++i)
        {
            const float x = (kStripX0 + kStripX1) / 2, z = kSownZ + 0.6f * float(i);
            row.SetTranslation(TVector(x, GameTerrain()->GetSampleAt(TVector(x, 0, z, 1), 0).sample->GetHeight(), z, 1));
            ASSERT_GT(gCropManager->Sow(row, 6.0f, 0.5f, TVector(0.03f, 0, 0.3f, 0), 1.9f, kSownWheat, 0), 0);
        }
    });
    // The crop manager counts the plants sown for the achievements in a later frame.
    s.Until("the sowing is counted", [] { return gAchievementSystem.GetCounter(TName("farming.crop.seed")) > 0.0f; });
    AwardChecksDone(s);
}

// Played on after the save: money spent, the evening, the bin and the trailer emptied.
void PlayOn(TPlayScript& s)
{
    s.Command("cheating.money -1");
    s.Command("cheating.sethour 18");
    s.Until("the clock has run to 18:00", [] { return gGameLogicManager->timeSkipHour == -1; });
    s.Do("the bin and the trailer emptied", [] {
        PlayerBin()->AmountSet(0.0f);
        TrailerLoad()->AmountSet(0.0f);
    });
    s.Do("the strip beside cultivated, the wheat grown", [] {
        Cultivate(kLaterX0, kLaterX1, kSavedStripZ0, kSavedStripZ1);
        gCropManager->AdvanceGrowth(8);
    });
    // The money the cheat took earns its awards before the farm is read or loaded over: an award paid
    // in the frames of a load would go to the game the load replaces.
    AwardChecksDone(s);
}

// The field after playing on: more ground cultivated, the plants older.
void ExpectTheFieldChanged(const TFarmState& saved)
{
    const TFarmState now = Read();
    EXPECT_NE(now.ground, saved.ground);
    ASSERT_EQ(now.plants.size(), saved.plants.size());
    EXPECT_EQ(now.plants[0].age, saved.plants[0].age + 8);
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, SaveAndLoadRestoresTheFarm)
{
    auto saved = std::make_shared<TFarmState>();
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    auto started = std::make_shared<std::vector<int>>();
    auto money = std::make_shared<float>(0.0f);
    // The money at the start holds the awards of the farm's own machines' brands paid so far.
    s.Do("the awards and the money at the start", [started, money] {
        *started = ScenarioTest::AwardStages();
        *money = gGameLogicManager->status.money;
    });
    AwayFromTheStart(s);
    s.Do("what the farm holds", [saved, started, money] {
        *saved = Read();
        // The money given, and the awards earned since the start (the sowing's).
        EXPECT_FLOAT_EQ(saved->money, *money + 12345.0f + ScenarioTest::AwardMoneySince(*started));
        EXPECT_NEAR(saved->minutes, 14 * 60.0f, 2.0f);
        EXPECT_GE(saved->machines.size(), 1u);
        ExpectTheFieldWorked(*saved);
    });
    QuickSave(s);
    s.Do("the save names the farm as its level", [] {
        TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        const auto* saved = dynamic_cast<const TFarmPlayerSavedGame*>(profile->GetSavedGame(0));
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(std::string(saved->level.GetString()), "data/tuscany2013.data");
    });
    PlayOn(s);
    s.Do("the farm has changed", [saved] {
        const TFarmState now = Read();
        EXPECT_LT(now.money, saved->money - 100000.0f);
        EXPECT_GT(now.minutes, saved->minutes + 200.0f);
        ExpectTheFieldChanged(*saved);
    });
    // The save loaded as the saved games menu's Load does it (opening the menu screen in the middle
    // of this game hangs the program's renderer for now).
    auto stages = std::make_shared<std::vector<int>>();
    s.Do("the awards' stages before the load", [stages] { *stages = ScenarioTest::AwardStages(); });
    LoadTheQuickSave(s);
    s.Wait(3);
    s.Do("the farm is as it was saved", [saved, stages] { ExpectAsSaved(*saved, *stages); });
    Play(s);
}

namespace
{
TUILoadGameMenu& SavedGamesPage() { return gUI->loadGameMenu; }

// The row control of the saved-games grid that shows a data row (null while it shows none).
UX::TControl* SavedGameRow(int row)
{
    auto* grid = SavedGamesPage().Control<UX::TGridView>(TUILoadGameMenu::kGrid);
    if (!grid)
        return nullptr;
    const int i = row - grid->firstRow;
    if (i < 0 || i >= grid->rowControlCount || i >= UX::kGridRowControls)
        return nullptr;
    return grid->aBoundRow[i] == row + UX::kGridBoundOffset ? grid->aDetail[i] : nullptr;
}

void OpenTheSavedGamesPage(TPlayScript& s)
{
    ScenarioTest::OpenTheMenuScreen(s);
    s.Click("Saved games", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kSavedGames); });
    s.Until("the saved-games page shows with its new-saved-game row", [] {
        return ScenarioTest::Shown(SavedGamesPage().Form()) && SavedGamesPage().GetRowOffset() == 1;
    }, 120);
    s.steps.back().explain = [] {
        return ScenarioTest::WhyNotShown(SavedGamesPage().Form()) + "; row offset " +
               std::to_string(SavedGamesPage().GetRowOffset()) + "; main panel: " +
               ScenarioTest::WhyNotShown(gUIMain.mainMenu.Panel());
    };
    s.Do("the new-saved-game row is selected", [] { EXPECT_EQ(SavedGamesPage().GetSelectedRow(), 0); });
}
}  // namespace

// The menu screen over the paused game is the way to the menus while a game runs: its saved-games
// page saves the game, the player goes back to the farm and plays on, opens the page again and loads
// the saved game. The money given at the start earns awards: the next one must not come up over the
// menu screen and take its clicks.
TEST_F(FurrowdaleScenario, TheSavedGamesPageSavesAndLoadsTheFarm)
{
    auto saved = std::make_shared<TFarmState>();
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    AwayFromTheStart(s);
    s.Do("what the farm holds", [saved] {
        *saved = Read();
        ExpectTheFieldWorked(*saved);
    });

    OpenTheSavedGamesPage(s);
    s.Click("Save", [] { return SavedGamesPage().Control(TUILoadGameMenu::kSave); }, 120);
    s.Click("the name prompt's OK", DialogYes, 120);
    s.Until("the profile holds the saved game", [] {
        TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        return profile && profile->GetSavedGameCount() == 1;
    }, 120);
    s.Do("the page lists it under the name offered", [] {
        EXPECT_EQ(SavedGamesPage().GetRowCount(), 2);
        auto* game = dynamic_cast<TFarmPlayerSavedGame*>(gPlayerProfileManager->GetSelectedProfile()->GetSavedGame(0));
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(std::u16string(game->name.GetString()), std::u16string(MenuText("locNewSavedGame")));
    });
    s.Click("Back", [] { return SavedGamesPage().Control(TUILoadGameMenu::kBack); }, 120);
    s.Click("Continue", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kContinue); }, 120);
    s.Until("the game runs again", [] { return !IsMenuScreenShown() && !gGame.paused; }, 60);

    PlayOn(s);
    s.Do("the first machine moved", [saved] {
        const TVector at = saved->machines[0];
        MachinerySystem.GetSlotVehicle(0)->Teleport(OnTheGround(at.x + 12.0f, at.z, 0.3f), 0, 0);
    });
    s.Wait(2);
    s.Do("the farm has changed", [saved] {
        const TFarmState now = Read();
        EXPECT_LT(now.money, saved->money - 100000.0f);
        EXPECT_GT(now.minutes, saved->minutes + 200.0f);
        ExpectTheFieldChanged(*saved);
    });

    OpenTheSavedGamesPage(s);
    s.Click("the saved game's row", [] { return SavedGameRow(1); }, 120);
    auto stages = std::make_shared<std::vector<int>>();
    s.Do("the awards so far", [stages] { *stages = ScenarioTest::AwardStages(); });
    s.Click("Load", [] { return SavedGamesPage().Control(TUILoadGameMenu::kLoad); }, 120);
    s.Until("the game runs with the menu closed and nothing left to set up", [] {
        return gGame.state == kGameStateRunning && gGame.request == kGameRequestNone && !gGame.paused &&
               !IsMenuScreenShown();
    }, 300);
    s.Wait(3);
    s.Do("the farm is as it was saved", [saved, stages] { ExpectAsSaved(*saved, *stages); });
    Play(s);
}
