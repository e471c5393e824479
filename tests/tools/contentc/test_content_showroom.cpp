// The level's showroom record: its scene's camera, nodes, props, icons and palette relinked after a
// load, its mistakes refused; and the demo farm's showroom with the machines it offers.
#include <set>

#include "content_fixture.h"
#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "engine/render/texture.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinery.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/showroom/showroomrecord.h"

namespace
{
// Compiles showroom sections and checks both the refusals and the records that come back from a
// load. The first two tests build a manifest from a head, a small scene and the text of Room(), so
// the expected error lines depend on how long those pieces are. The last one loads the demo farm's
// built data, hands its record to the global showroom, and compares the machines with a table
// before showing, buying and giving back a copy of those in the table. That test works on the
// globals gShowRoom and MachinerySystem, and resets the showroom's ready flag and the machinery
// system at its end.
const char* const kShowroomHead = "[repository]\nid = 5\n";  // lines 1 and 2

// Lines 3 .. 23: the scene, a camera and an icon.
const char* const kScene =
    "[[node]]\nname = \"ShowRoom1\"\n"
    "[[node]]\nname = \"Stand\"\nparent = \"ShowRoom1\"\n"
    "[[node]]\nname = \"Vehicle\"\nparent = \"Stand\"\n"
    "[[node]]\nname = \"Implement\"\nparent = \"Stand\"\n"
    "[[node]]\nname = \"Eye\"\nparent = \"ShowRoom1\"\n"
    "[[camera]]\nnode = \"Eye\"\n"
    "[[node]]\nname = \"Entry\"\n"
    "[[texture]]\nname = \"icon\"\nsource = \"icon.png\"\n";

std::string Room(const std::string& extra)
{
    return "[showroom]\ncamera = \"Eye\"\nmachinery = \"Stand\"\nvehicle_prop = \"Vehicle\"\n"
           "implement_prop = \"Implement\"\nentry = \"Entry\"\n" +
           extra;
}

// Writes the icon.png that kScene names before a test body runs, so that a compile does not stop
// at a missing picture instead of the showroom mistake under test.
class ContentShowRoomTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a picture that cannot be
        // saved is reported here and not as a compile error later.
        ASSERT_EQ(SavePng(Path("icon.png"), Pattern(8, 8)), "");
    }
};
}  // namespace

TEST_F(ContentShowRoomTest, MistakesNameTheirLine)
{
    const std::string head = std::string(kShowroomHead) + kScene;
    const TMistake cases[] = {
        {"no camera", "[showroom]\ncamera = \"Entry\"\nmachinery = \"Stand\"\nvehicle_prop = \"Vehicle\"\n"
                      "implement_prop = \"Implement\"\nentry = \"Entry\"\n",
         24, "showroom: no camera on node 'Entry'"},
        {"unknown node", Room("upgrades = \"Nowhere\"\n"), 24, "showroom: unknown node 'Nowhere'"},
        {"one prop for both", "[showroom]\ncamera = \"Eye\"\nmachinery = \"Stand\"\nvehicle_prop = \"Vehicle\"\n"
                              "implement_prop = \"Vehicle\"\nentry = \"Entry\"\n",
         24, "showroom: the vehicle and the implement need props of their own"},
        {"icon", Room("entry_icon = \"nothere\"\n"), 24, "showroom: no texture 'nothere'"},
        {"palette", Room("palette = [1, -2]\n"), 30, "showroom: 'palette' must be at most 1024 colours 0 .. 0xFFFFFFFF"},
        {"missing field", "[showroom]\ncamera = \"Eye\"\n", 24, "showroom without 'machinery'"},
    };
    ExpectMistakes(head, cases);
    // A level without the scene node has no showroom to run.
    std::string noScene = std::string(kShowroomHead) + kScene;
    // Twelve characters are the quoted name, 11, plus its newline. The loop then renames the
    // places where it is a parent, so the children still have one and the missing scene node is
    // the first error. It ends because the new name does not contain the old one, and the line
    // count stays the same.
    noScene.replace(noScene.find("\"ShowRoom1\"\n"), 12, "\"Hall\"\n");
    for (size_t at = noScene.find("\"ShowRoom1\""); at != std::string::npos; at = noScene.find("\"ShowRoom1\""))
        noScene.replace(at, 11, "\"Hall\"");
    ExpectFirstError(noScene + Room(""), 24, "showroom: the level needs the scene node 'ShowRoom1'");
    std::string big = std::string(kShowroomHead) + kScene + Room("palette = [");
    for (int i = 0; i < 1025; ++i)
        big += "1, ";
    ExpectFirstError(big + "1]\n", 30, "showroom: 'palette' must be at most 1024 colours 0 .. 0xFFFFFFFF");
}

TEST_F(ContentShowRoomTest, TheRecordComesBackWithItsSceneAndTheRoomTakesIt)
{
    // Both icons name the same texture so that the loaded pointers can be compared. The upgrades
    // field is left out on purpose of the null check on pNodeUpgrades.
    Write("m.toml", std::string(kShowroomHead) + kScene +
                        Room("building = \"ShowRoom1\"\nentry_icon = \"icon\"\nupgrade_icon = \"icon\"\n"
                             "palette = [0xFF0000FF, 0x00FF00, 0xFFFFFFFF]\n"));
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    TGameLogicManager* g = gGameLogicManager;
    ASSERT_EQ(g->aShowRoom.count, 1);
    // The manager's list does not hold the record type itself, so the entry is cast. The count is
    // asserted first because entry 0 is read.
    auto* record = reinterpret_cast<TShowRoomRecord*>(g->aShowRoom[0]);
    ASSERT_NE(record->pCamera, nullptr);
    EXPECT_EQ(record->pCamera->GetNode()->GetName(), TName("Eye"));
    EXPECT_NE(dynamic_cast<TCamera*>(record->pCamera), nullptr);
    EXPECT_EQ(record->pNodeMachinery->GetName(), TName("Stand"));
    // An optional node that the manifest does not name comes back as null, so code using the
    // record has to expect that.
    EXPECT_EQ(record->pNodeUpgrades, nullptr);
    ASSERT_NE(record->pShowPropVeh, nullptr);
    ASSERT_NE(record->pShowPropExt, nullptr);
    EXPECT_EQ(record->pShowPropVeh->GetNode()->GetName(), TName("Vehicle"));
    EXPECT_EQ(record->pShowPropExt->GetNode()->GetName(), TName("Implement"));
    EXPECT_EQ(record->pShowRoomProp->GetName(), TName("ShowRoom1"));
    EXPECT_EQ(record->pEntryPoint->GetName(), TName("Entry"));
    ASSERT_NE(record->pEntryIcon, nullptr);
    EXPECT_EQ(record->pEntryIcon, record->pUpgradeIcon);
    EXPECT_EQ(record->aPalette[0], 0xFF0000FFu);
    // Colours are stored as written: 0x00FF00 gets no alpha added and stays 0x0000FF00.
    EXPECT_EQ(record->aPalette[1], 0x0000FF00u);
    EXPECT_EQ(record->aPalette[2], 0xFFFFFFFFu);
    // Three colours were given, and the entry after them reads as zero.
    EXPECT_EQ(record->aPalette[3], 0u);
    EXPECT_EQ(record->active, 0);
    EXPECT_EQ(record->refreshCountdown, kShowRoomRefreshFrames);

    TShowRoom room;
    // Both flags are set beforehand, so the zeros expected after TakeRecord prove that it clears
    // them and did not merely find them clear.
    room.active = 1;
    room.enterRequested = 1;
    room.TakeRecord(*record);
    // The room shares the record's objects: the pointers are equal, while the palette values are
    // there to read in the room itself.
    EXPECT_EQ(room.pShowPropExt, record->pShowPropExt);
    EXPECT_EQ(room.pEntryIcon, record->pEntryIcon);
    EXPECT_EQ(room.aPalette[1], 0x0000FF00u);
    EXPECT_EQ(room.active, 0) << "a new level starts outside the room";
    EXPECT_EQ(room.enterRequested, 0);
}

// The demo farm: the showroom's record with its scene, and the machines it offers, each a record set
// of the level (shop item, vehicle or implement with its bodies, machine actions).
TEST_F(ContentShowRoomTest, TheDemoFarmOffersItsMachinesInTheShowroom)
{
    // The program defines the showroom's record class (its references) before any level loads.
    __ShowRoomRecordClass();
    const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
    // Id 1 is tied to its file before farm.data is loaded, so that a lookup in repository 1 during
    // the load can find it.
    gResourceManager->Associate(1, (data + "engine.data").c_str());
    ASSERT_EQ(gResourceManager->LoadRepository((data + "farm.data").c_str(), 0), 0);
    TGameLogicManager* g = gGameLogicManager;
    // Called by hand once the level is loaded, ahead of the checks that read the machinery
    // system's slots and farm nodes.
    __MachineryClusterLoad();

    ASSERT_EQ(g->aShowRoom.count, 1);
    auto* record = reinterpret_cast<TShowRoomRecord*>(g->aShowRoom[0]);
    ASSERT_NE(record->pCamera, nullptr);
    EXPECT_EQ(record->pCamera->GetNode()->GetName(), TName("CameraShowRoom"));
    EXPECT_EQ(record->pNodeMachinery->GetName(), TName("ShowRoomMachineryPosition"));
    EXPECT_EQ(record->pEntryPoint->GetName(), TName("ShowRoomEntry"));
    EXPECT_NE(record->pEntryIcon, nullptr);
    // Index 1023 is the last of the 1024 colours. A shorter palette would leave a zero there, as
    // the small record in the test above shows for its fourth entry.
    EXPECT_NE(record->aPalette[32 * 32 - 1], 0u) << "a full palette";
    // The room takes the level's record and finds its scene; every machine of the level is offered.
    gShowRoom.TakeRecord(*record);
    // Comes after TakeRecord, since the camera it ends up with must be the one of the record. It
    // also raises ready, which is checked next.
    gShowRoom.Initialize();
    EXPECT_EQ(gShowRoom.ready, 1);
    EXPECT_EQ(gShowRoom.pCamera, record->pCamera);
    EXPECT_EQ(gShowRoom.pNodeUpgrades->GetName(), TName("ShowRoomUpgradePosition"));
    gShowRoom.RebuildList();
    EXPECT_EQ(gShowRoom.list.GetCount(), g->aMachineShopItem.count);
    // Lowered while the level's records are inspected, and raised again by hand before machines
    // are put on the stand.
    gShowRoom.ready = 0;

    // What a machine is expected to look like. The item is the name in the shop and root the name
    // of the machine's top node; they differ, for example Tractor110 and Lynx, and the searches
    // below use one or the other.
    struct TMachine
    {
        const char* item;
        const char* root;
        bool vehicle;
        const char* category;
        int bodies;  // the main body and the wheel bodies
        const char* action;  // one of its machine actions (none: the yard tractor has none)
    };
    const TMachine machines[] = {
        {"Tractor110", "Lynx", true, "locaTractor", 5, nullptr},
        {"Tractor150", "Ferrox", true, "locaTractor", 5, "WorkLamp"},
        {"Combine5", "Corvion", true, "locaHarvester", 5, "Unload"},
        {"Header6", "Header", false, "locaExtension", 1, "Cutter"},
        {"Cultivator300", "Cultivator", false, "locaExtension", 1, "Lift"},
        {"Sower300", "Sower", false, "locaExtension", 1, "Sowing"},
        {"Trailer8", "Trailer", false, "locaExtension", 1, "Tip"},
    };
    std::set<TName> categories;
    for (const TMachine& m : machines)
    {
        SCOPED_TRACE(m.item);
        TMachineShopItem* item = nullptr;
        // The loop stops at the first match, because the condition also tests that nothing has
        // been found yet.
        for (int i = 0; i < g->aMachineShopItem.count && !item; ++i)
            if (reinterpret_cast<TMachineShopItem*>(g->aMachineShopItem[i])->name == TName(m.item))
                item = reinterpret_cast<TMachineShopItem*>(g->aMachineShopItem[i]);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->flags & kShopItemInShowroom);
        EXPECT_EQ(item->category, TName(m.category));
        EXPECT_GT(item->price, 0.0f);
        EXPECT_GE(item->GetUsedOptions(), 1);
        categories.insert(item->category);

        // Borrowed from the vehicle or the implement found below, so that one search for the
        // action at the end serves both kinds.
        TMachineAction* const* actions = nullptr;
        int actionCount = 0;
        if (m.vehicle)
        {
            TGameVehicle* vehicle = nullptr;
            // The vehicle is found by its root node, and its ShopItem name is then compared with
            // the table. This checks the link between the two names and not just that both exist.
            for (int i = 0; i < g->aGameVehicle.count && !vehicle; ++i)
                if (TGameVehicle::From(g->aGameVehicle[i])->GetNode()->GetName() == TName(m.root))
                    vehicle = TGameVehicle::From(g->aGameVehicle[i]);
            ASSERT_NE(vehicle, nullptr);
            EXPECT_EQ(vehicle->ShopItem.name, TName(m.item));
            ASSERT_NE(vehicle->pBody, nullptr);
            // Five bodies mean one main body and four wheels, so w runs from 0 to 3.
            for (int w = 0; w < m.bodies - 1; ++w)
                EXPECT_NE(vehicle->aWheelBody[w], nullptr) << "wheel " << w;
            EXPECT_GT(vehicle->aPaintMesh.count, 0);
            actions = vehicle->aMachineAction.GetData();
            actionCount = vehicle->aMachineAction.count;
        }
        else
        {
            TGameVehicleExtension* implement = nullptr;
            for (int i = 0; i < g->aGameVehicleExtension.count && !implement; ++i)
                if (TGameVehicleExtension::From(g->aGameVehicleExtension[i])->GetNode()->GetName() == TName(m.root))
                    implement = TGameVehicleExtension::From(g->aGameVehicleExtension[i]);
            ASSERT_NE(implement, nullptr);
            EXPECT_EQ(implement->ShopItem.name, TName(m.item));
            ASSERT_NE(implement->pBody, nullptr);
            actions = implement->aMachineAction.GetData();
            actionCount = implement->aMachineAction.count;
        }
        // Starts as true when the table names no action, and the loop is then skipped. Empty
        // entries in the action list are passed over before their name is read.
        bool found = !m.action;
        for (int a = 0; m.action && a < actionCount; ++a)
            found = found || (actions[a] && actions[a]->name == TName(m.action));
        EXPECT_TRUE(found) << "its action " << (m.action ? m.action : "");
    }
    // The table holds three distinct categories, so the set reaches exactly 3 when the items match
    // it.
    EXPECT_GE(categories.size(), 3u) << "tractors, a harvester and implements";

    // Each offered machine has its model's ready copies: the stand shows one, and buying places
    // another in a slot at a farm spawn place, a working machine with its actions and, for a
    // vehicle, the engine sounds of its name.
    ASSERT_EQ(MachinerySystem.slotCount, 48) << "32 vehicle slots, 16 implement slots";
    ASSERT_EQ(MachinerySystem.farmNodeCount, 3);
    // ShowMachine is used from here on, so the flag cleared after the list was checked is set
    // again.
    gShowRoom.ready = 1;
    for (int index = 0; index < gShowRoom.list.GetCount(); ++index)
    {
        const TMachineShopItem* item = gShowRoom.list[index];
        SCOPED_TRACE(item->name.GetString());
        const TMachine* m = nullptr;
        // Runs through the whole table and keeps the match it has found. The item names in the
        // table are unique, so no later row replaces it.
        for (const TMachine& candidate : machines)
            m = TName(candidate.item) == item->name ? &candidate : m;
        if (!m)
            continue;  // the bale fork: a machine of the yard only
        TPropDataPool* pool = gPropManager->FindPropDataPool(item->model);
        ASSERT_NE(pool, nullptr);
        // The free count tracks the copies through the pass: 3 at the start, 2 with one on the
        // stand, 1 after the purchase, and 3 again once both are returned.
        EXPECT_EQ(pool->freeCount, 3);

        gShowRoom.ShowMachine(index, 1);
        // Asks for the vehicle or the implement by the kind in the table. An empty stand gives
        // null, which the ASSERT below reports instead of the test crashing on GetNode.
        TNode* shown = m->vehicle ? (gShowRoom.GetVehicle() ? gShowRoom.GetVehicle()->GetNode() : nullptr)
                                  : (gShowRoom.GetExtension() ? gShowRoom.GetExtension()->GetNode() : nullptr);
        ASSERT_NE(shown, nullptr) << "on the stand";
        EXPECT_EQ(shown->GetName(), TName(m->root));
        EXPECT_TRUE(shown->IsVisible());
        EXPECT_EQ(pool->freeCount, 2);

        int slot = -1;
        ASSERT_EQ(MachinerySystem.SpawnMachine(1, *item, &slot), 0);
        // Vehicle slots come first and implement slots after them, so the slot index alone tells
        // the kind. The comparison fails both for a vehicle in an implement slot and for the
        // reverse.
        EXPECT_EQ(slot >= kMachineryVehicleSlots, !m->vehicle);
        TMachineAction* const* actions = nullptr;
        int actionCount = 0;
        TNode* root = nullptr;
        TVector placed;  // where its body puts the machine's root (the nodes follow at the next update)
        if (m->vehicle)
        {
            TGameVehicle* v = MachinerySystem.GetSlotVehicle(slot);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->ShopItem.name, item->name);
            EXPECT_NE(v->pBody, nullptr);
            EXPECT_NE(v->aWheelBody[3], nullptr);
            actions = v->aMachineAction.GetData();
            actionCount = v->aMachineAction.count;
            root = v->GetNode();
            placed = v->GetRootMatrix().GetTranslation();
            bool sounds = false;
            // A set counts if it carries the name of the machine's root node, not of the shop
            // item, and has an engine idle sound.
            for (int i = 0; i < gSoundPlayer->sets.GetCount(); ++i)
                sounds = sounds || (gSoundPlayer->sets[i]->name == root->GetName() && gSoundPlayer->sets[i]->pEngineIdle);
            EXPECT_TRUE(sounds) << "its engine sound set";
        }
        else
        {
            TGameVehicleExtension* e = MachinerySystem.GetSlotExtension(slot);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->ShopItem.name, item->name);
            EXPECT_NE(e->pBody, nullptr);
            actions = e->aMachineAction.GetData();
            actionCount = e->aMachineAction.count;
            root = e->GetNode();
            // An implement's root position is worked out from its body and the body offset, as the
            // node itself has not moved yet.
            placed = __RootOfBody(e->BodyOffset, e->pBody).GetTranslation();
        }
        // The two nodes have the same name, so comparing pointers is what shows that the bought
        // machine is not the one on the stand.
        EXPECT_NE(root, shown) << "a copy of its own";
        EXPECT_EQ(root->GetName(), TName(m->root));
        EXPECT_TRUE(root->IsVisible());
        // Farm 1 in the SpawnMachine call corresponds to aFarmNode[0]. The slot is released at the
        // end of the pass, and the next machine is expected at the same place.
        const TVector at = MachinerySystem.aFarmNode[0]->GetWorldMatrix().GetTranslation();
        EXPECT_LT(placed.Distance(at), 0.5f) << "at the first farm place";
        bool found = !m->action;
        for (int a = 0; m->action && a < actionCount; ++a)
            found = found || (actions[a] && actions[a]->name == TName(m->action));
        EXPECT_TRUE(found) << "its action " << (m->action ? m->action : "");
        EXPECT_EQ(pool->freeCount, 1);
        // Slot and stand each hold a copy, so both have to be given back; leaving out one of the
        // calls would leave the pool at 2.
        MachinerySystem.ReleaseSlot(slot);
        gShowRoom.ShowMachine(index, 0);
        EXPECT_EQ(pool->freeCount, 3) << "both copies given back";
    }
    gShowRoom.ready = 0;
    // Replaces the global with a fresh one, so that slots and farm nodes of this level are not
    // carried into a later test.
    MachinerySystem = TMachinerySystem();
}
