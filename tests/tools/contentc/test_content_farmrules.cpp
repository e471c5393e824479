// The farm's clock-rule objects of a manifest: trade settings in the trade logic manager; doors,
// day-time nodes, maintenance objects and gardens in the game logic manager; bad entries refused.
#include "content_fixture.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/daytimenode.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/farmrules/tradesettings.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"

// Two tests follow farm rule objects from manifest text to live objects. The first compiles one
// manifest, loads the repository and compares the loaded fields with the numbers in the text.
// Trade settings take one step more: their storages are read only after the trade logic manager
// has been told of the load. The second hands short faulty manifests to the fixture, each with the
// message the compiler must give. Results are read from the global managers, so the load has to
// succeed before anything else is looked at.
TEST_F(ContentTest, FarmRuleObjectsLandInTheirManagers)
{
    // Entries refer to each other through nodes: the door's land is the node that carries the land
    // entry, and the names in trade_settings are nodes with a trade_storage. The garden names its
    // bed before the garden_bed entry appears, so the order of entries in the text must not
    // matter.
    Write("m.toml",
          "[repository]\nid = 66\n"
          "[[node]]\nname = \"House\"\n[[node]]\nname = \"Run\"\n[[node]]\nname = \"Pasture\"\n"
          "[[node]]\nname = \"Plot\"\n[[node]]\nname = \"PlotOutline\"\nparent = \"Plot\"\n[[node]]\nname = \"Barn\"\n[[node]]\nname = \"Lamp\"\n"
          "[[node]]\nname = \"Shed\"\n[[node]]\nname = \"Garden\"\n[[node]]\nname = \"Bed\"\n"
          "[[node]]\nname = \"Tomato\"\n"
          "[[trade_storage]]\nnode = \"House\"\ntype = \"items\"\n[[trade_storage]]\nnode = \"Run\"\ntype = \"items\"\n"
          "[[trade_storage]]\nnode = \"Pasture\"\ntype = \"items\"\n"
          "[[land]]\nnode = \"Plot\"\nname = \"locaLandNorth\"\nprice = 5000.0\n"
          "outline = [[0.0, 0.0, 0.0], [10.0, 0.0, 0.0], [10.0, 0.0, 10.0]]\n"
          "[[trade_settings]]\nchicken_inner = \"House\"\nchicken_outer = \"Run\"\npastures = [\"Pasture\"]\n"
          "[[door]]\nnode = \"Barn\"\nflags = 5\nland = \"Plot\"\n"
          "[[day_time_node]]\nshow = \"Lamp\"\nstart = [18.0, 19.5]\nend = [22.0, 23.0]\n"
          "[[maintenance_object]]\nnode = \"Shed\"\ndamage_days = [10, 30]\nrepair_price = [1000.0, 5000.0]\n"
          "repair_time = [2.0, 10.0]\nmoney = -250.0\nin_service = true\n"
          "[[garden_crop]]\nnode = \"Tomato\"\nname = \"tomato\"\ndays = 8.0\nprice = 20.0\nproduce_price = 10.0\n"
          "[[garden]]\nnode = \"Garden\"\nbeds = [\"Bed\"]\n[[garden_bed]]\nnode = \"Bed\"\n");
    TCompileResult result;
    // The first error is read only when the assertion fails, so an empty list after a good compile
    // is not indexed.
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);

    // (The program's managers listen to the cluster; here the load notice is given by hand.)
    ASSERT_EQ(gTradeLogicManager->aSettings.count, 1);
    gTradeLogicManager->OnClusterLoad();
    TTradeSettings* settings = gTradeLogicManager->pSettings;
    ASSERT_EQ(settings, gTradeLogicManager->aSettings[0]);
    ASSERT_NE(settings->pChickenInnerStorage, nullptr);
    EXPECT_EQ(settings->pChickenInnerStorage->pNode->GetName(), TName("House"));
    // The manifest has no key for ownership; a storage named by the trade settings must still come
    // out as the player's.
    EXPECT_EQ(settings->pChickenInnerStorage->playerowned, 1);
    EXPECT_EQ(settings->pChickenOuterStorage->pNode->GetName(), TName("Run"));
    ASSERT_EQ(settings->aPastureStorage.count, 1);
    EXPECT_EQ(settings->aPastureStorage[0]->pNode->GetName(), TName("Pasture"));
    // The entry has no 'eggs' key, and a storage left out stays null.
    EXPECT_EQ(settings->pEggStorage, nullptr);

    TGameLogicManager* game = gGameLogicManager;
    ASSERT_EQ(game->aGameDoors.count, 1);
    auto* door = reinterpret_cast<TGameDoors*>(game->aGameDoors[0]);
    EXPECT_EQ(door->pNode->GetName(), TName("Barn"));
    // 5 is 4 + 1, so both named bits together must make up the number in the manifest.
    EXPECT_EQ(door->flags, uint32_t(kDoorOnFoot | kDoorAutomatic));
    EXPECT_EQ(door->index, 0);
    ASSERT_NE(door->pLand, nullptr);
    // The price tells that the pointer leads to the land on "Plot" and not just to some object.
    EXPECT_EQ(static_cast<TGameLand*>(door->pLand)->Price, 5000.0f);

    ASSERT_EQ(game->aDayTimeNode.count, 1);
    auto* lamp = reinterpret_cast<TDayTimeNode*>(game->aDayTimeNode[0]);
    EXPECT_EQ(lamp->pNodeShow->GetName(), TName("Lamp"));
    // Only 'show' was given; the node to hide is optional.
    EXPECT_EQ(lamp->pNodeHide, nullptr);
    // Each pair is a range of hours: 19.5 is the second number of 'start', 22.0 the first of
    // 'end'.
    EXPECT_FLOAT_EQ(lamp->startmax, 19.5f);
    EXPECT_FLOAT_EQ(lamp->endmin, 22.0f);

    ASSERT_EQ(game->aMaintenanceObject.count, 1);
    auto* shed = reinterpret_cast<TMaintenanceObject*>(game->aMaintenanceObject[0]);
    EXPECT_EQ(shed->damagemax, 30);
    EXPECT_FLOAT_EQ(shed->repairpricezero, 5000.0f);
    // The second number of 'repair_time' is kept as a span and not as an upper end, unlike the 30
    // of 'damage_days' above.
    EXPECT_FLOAT_EQ(shed->repairtimespan, 10.0f);
    EXPECT_FLOAT_EQ(shed->money, -250.0f);
    // The single key 'in_service' must set both bits.
    EXPECT_EQ(shed->Attribute, uint32_t(kMaintenanceInService | kMaintenanceRepairing));

    ASSERT_EQ(game->aGarden.count, 1);
    auto* garden = reinterpret_cast<TGarden*>(game->aGarden[0]);
    ASSERT_EQ(garden->aGardenBed.count, 1);
    TGardenBed* bed = garden->aGardenBed[0];
    // The bed points back to the garden that lists it, though its own entry does not name one.
    EXPECT_EQ(bed->pGarden, garden);
    EXPECT_EQ(bed->pNode->GetName(), TName("Bed"));
    ASSERT_EQ(game->aGardenCrop.count, 1);
    auto* crop = reinterpret_cast<TGardenCrop*>(game->aGardenCrop[0]);
    EXPECT_EQ(crop->name, TName("tomato"));
    EXPECT_FLOAT_EQ(crop->days, 8.0f);
    EXPECT_FLOAT_EQ(crop->produceprice, 10.0f);
}

TEST_F(ContentTest, BadFarmRuleObjectsAreRefused)
{
    const std::string node = "[[node]]\nname = \"N\"\n";
    // Several values lie just past a limit: flags 8 over 7, a repair base of 0, 0.5 days under 1.
    // The 'start' pair has both hours in range but in falling order, and the garden names a node
    // that exists yet carries no garden_bed.
    struct Case
    {
        std::string text;
        const char* reason;
    } cases[] = {
        {node + "[[door]]\nnode = \"N\"\nflags = 8\n", "door: 'flags' must be 0 .. 7"},
        {node + "[[door]]\nnode = \"N\"\nflags = 1\nland = \"L\"\n", "door: unknown land node 'L'"},
        {"[[trade_settings]]\neggs = \"Box\"\n", "trade_settings: unknown storage node 'Box'"},
        {node + "[[day_time_node]]\nshow = \"N\"\nstart = [20.0, 18.0]\nend = [22.0, 23.0]\n",
         "day_time_node: 'start' must be two hours 0 .. 24, the first not above the second"},
        {node + "[[day_time_node]]\nshow = \"N\"\n", "day_time_node: 'start' and 'end' are needed"},
        {node + "[[maintenance_object]]\nnode = \"N\"\nrepair_time = [0.0, 1.0]\n",
         "maintenance_object: 'repair_time' must be a base above 0 hours and a span from 0"},
        {node + "[[garden_crop]]\nnode = \"N\"\nname = \"x\"\ndays = 0.5\n", "garden_crop: 'days' must be 1 or more"},
        {node + "[[garden]]\nnode = \"N\"\nbeds = [\"N\"]\n", "garden: no garden_bed on node 'N'"},
    };
    // The repository header goes in front of every text, so a case holds just the entries that
    // matter to its mistake.
    for (const Case& c : cases)
        ExpectRefused("[repository]\nid = 67\n" + c.text, c.reason);
}
