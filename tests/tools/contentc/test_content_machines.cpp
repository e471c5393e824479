// Machines of the manifests: shop items, vehicles, implements and fork lifters written with the
// machinery's classes, their errors, and the build's machines repository read back by the engine.
#include <cstring>

#include "content_fixture.h"
#include "engine/render/mesh.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/forklifter.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinery.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "engine/render/prop.h"
#include "ogame/particles/particles.h"

namespace
{
const char* const kMachinesHead = "[repository]\nid = 5\n";

const char* const kFork =
    "[[node]]\nname = \"Fork\"\n"
    "[[node]]\nname = \"Frame\"\nparent = \"Fork\"\nposition = [0.0, 1.0, 0.0]\n"
    "[[node]]\nname = \"Pin\"\nparent = \"Frame\"\nposition = [0.0, 0.0, 1.0]\n"
    "[[node]]\nname = \"Catch\"\nparent = \"Frame\"\nvisible = false\n"
    "[[body]]\nnode = \"Frame\"\n"
    "[[geometry]]\nnode = \"Frame\"\nbody = \"Frame\"\ntype = \"box\"\n"
    "[[geometry]]\nnode = \"Pin\"\nbody = \"Frame\"\ntype = \"box\"\n"
    "[[joint]]\nnode = \"Catch\"\ntype = \"d6\"\nbody_a = \"Frame\"\n";

// One joint node serves as catch, carry and drive, and one geometry as pin and collision, which
// keeps the test level small.
const char* const kSide = "[[fork_lifter.side]]\ncatch = \"Catch\"\ncarry = \"Catch\"\ndrive = \"Catch\"\n"
                          "pin = \"Pin\"\ncollision = \"Pin\"\nlift = \"Frame\"\n";

// Adds nothing to ContentTest; it gives the machine tests a suite name of their own, by which they
// can be filtered.
class ContentMachinesTest : public ContentTest
{
};
}  // namespace

TEST_F(ContentMachinesTest, MistakesNameTheirLine)
{
    const TMistake cases[] = {
        {"unknown shop item", std::string(kMachinesHead) + kFork + "[[game_implement]]\nnode = \"Fork\"\nbody = \"Frame\"\nshop_item = \"Nope\"\n", 31,
         "game_implement: unknown shop item 'Nope'"},
        {"no body", std::string(kMachinesHead) + kFork + "[[game_vehicle]]\nnode = \"Fork\"\nbody = \"Pin\"\n", 31,
         "game_vehicle: no body on node 'Pin'"},
        {"twice", std::string(kMachinesHead) + "[[shop_item]]\nname = \"A\"\nmodel = \"a\"\n[[shop_item]]\nname = \"A\"\nmodel = \"b\"\n",
         6, "shop_item: name 'A' is used twice"},
        {"kind", std::string(kMachinesHead) + "[[shop_item]]\nname = \"A\"\nmodel = \"a\"\n[[shop_item.option]]\nname = \"O\"\nkind = \"paint\"\n",
         6, "shop_item.option: 'kind' must be color or upgrade"},
        {"colours", std::string(kMachinesHead) + "[[shop_item]]\nname = \"A\"\nmodel = \"a\"\n[[shop_item.option]]\nname = \"O\"\ncolors = [1, 2, 3]\n",
         8, "shop_item.option: 'colors' must be four colours 0 .. 0xFFFFFFFF"},
        {"upgrade", std::string(kMachinesHead) + "[[shop_item]]\nname = \"A\"\nmodel = \"a\"\n[[shop_item.option]]\nname = \"O\"\nkind = \"upgrade\"\n",
         6, "shop_item.option without 'action'"},
        {"pin", std::string(kMachinesHead) + kFork + "[[fork_lifter]]\nnode = \"Fork\"\n" +
                    "[[fork_lifter.side]]\ncatch = \"Catch\"\ncarry = \"Catch\"\ndrive = \"Catch\"\npin = \"Fork\"\n"
                    "collision = \"Pin\"\nlift = \"Frame\"\n",
         33, "fork_lifter.side: no geometry on node 'Fork'"},
        {"fastened", std::string(kMachinesHead) + kFork + "[[node]]\nname = \"Shown\"\n[[joint]]\nnode = \"Shown\"\ntype = \"d6\"\n"
                         "body_a = \"Frame\"\n[[fork_lifter]]\nnode = \"Fork\"\n[[fork_lifter.side]]\ncatch = \"Catch\"\n"
                         "carry = \"Shown\"\ndrive = \"Catch\"\npin = \"Pin\"\ncollision = \"Pin\"\nlift = \"Frame\"\n",
         39, "fork_lifter.side: joint node 'Shown' must be hidden (visible = false): nothing is fastened"},
        {"no smoke", std::string(kMachinesHead) + kFork + "[[game_vehicle]]\nnode = \"Fork\"\nbody = \"Frame\"\n"
                         "engine_smoke = [\"Pin\"]\n", 31, "game_vehicle: no particle node system on node 'Pin'"},
        {"copy of no machine", std::string(kMachinesHead) + kFork + "[[machine_model]]\nmodel = \"m\"\ncopies = [\"Frame\"]\n", 31,
         "machine_model: no machine on node 'Frame'"},
        {"shown copy", std::string(kMachinesHead) + kFork + "[[game_implement]]\nnode = \"Fork\"\nbody = \"Frame\"\n"
                           "[[machine_model]]\nmodel = \"m\"\ncopies = [\"Fork\"]\n",
         34, "machine_model: the copy 'Fork' must be hidden (visible = false)"},
        {"no copies", std::string(kMachinesHead) + "[[machine_model]]\nmodel = \"m\"\ncopies = []\n", 5,
         "machine_model: 'copies' must name at least one machine"},
        {"slot node", std::string(kMachinesHead) + "[[node]]\nname = \"Slots\"\n[machine_slots]\nnode = \"Slots\"\nvehicles = 2\n", 5,
         "machine_slots: the machinery finds its slots under the node '$machineryrootnode'"},
        {"start at no node", std::string(kMachinesHead) + "[[shop_item]]\nname = \"A\"\nmodel = \"a\"\n"
                                 "[[start_machine]]\nnode = \"Home\"\nshop_item = \"A\"\n", 6,
         "start_machine: unknown node 'Home'"},
        {"start without copies", std::string(kMachinesHead) + "[[shop_item]]\nname = \"A\"\nmodel = \"a\"\n"
                                     "[[node]]\nname = \"Home\"\n[[start_machine]]\nnode = \"Home\"\nshop_item = \"A\"\n", 8,
         "start_machine: the shop item's model has no ready copies ([[machine_model]])"},
        {"implement range", std::string(kMachinesHead) + "[[node]]\nname = \"$machineryrootnode\"\n[machine_slots]\n"
                                "node = \"$machineryrootnode\"\nvehicles = 2\nimplements = 1\n", 5,
         "machine_slots: 'vehicles' must be 0 .. 32 and 'implements' 0 .. 96; with implements 'vehicles' must be 32"},
    };
    ExpectMistakes("", cases);
    // One option more than the eight allowed. All nine share a name, and the first error must
    // still be the one about their number.
    std::string nine = std::string(kMachinesHead) + "[[shop_item]]\nname = \"A\"\nmodel = \"a\"\n";
    for (int i = 0; i < 9; ++i)
        nine += "[[shop_item.option]]\nname = \"O\"\n";
    Write("m.toml", nine);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    EXPECT_EQ(result.errors[0].reason, "shop_item: at most 8 options");
}

TEST_F(ContentMachinesTest, AForkLifterPinBecomesATriggerInItsNodesPlace)
{
    // The implement finds its fork lifter by the name of the node that carries it, here the same
    // Fork node that carries the implement.
    Write("m.toml", std::string(kMachinesHead) + kFork + "[[fork_lifter]]\nnode = \"Fork\"\n" + kSide +
                        "[[game_implement]]\nnode = \"Fork\"\nbody = \"Frame\"\nfork_lifter = \"Fork\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    TGameLogicManager* g = gGameLogicManager;
    ASSERT_EQ(g->aForkLifterControl.count, 1);
    ASSERT_EQ(g->aGameVehicleExtension.count, 1);
    auto* fork = reinterpret_cast<TForkLifterControl*>(g->aForkLifterControl[0]);
    auto* implement = TGameVehicleExtension::From(g->aGameVehicleExtension[0]);
    EXPECT_EQ(implement->pForkLifterControl, fork);
    // The first [[fork_lifter.side]] of the manifest fills side 0. Its pin was written as an
    // ordinary box geometry of Frame's body, and the fork lifter entry is what turns it into a
    // trigger.
    TDynamicsGeometry* pin = fork->aSide[0].aPin[0];
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(pin->IsTrigger());
    // The pose is relative to the body: Pin stands at z 1 under Frame, and Frame carries the body,
    // so the 1 must survive the change into a trigger.
    EXPECT_FLOAT_EQ(pin->desc.localPose.t.z, 1.0f);
    EXPECT_FALSE(fork->aSide[0].aBaleJoint[0]->pNode->IsVisible()) << "nothing fastened";
    // The manifest describes one side only, and the pins of the other must stay null.
    EXPECT_EQ(fork->aSide[1].aPin[0], nullptr);
}

namespace
{
// A level with two ready copies of a plough, its shop item and 32 + 3 machine slots.
std::string PloughLevel()
{
    // Builds the copies as Plough.1 with Frame.1 and Plough.2 with Frame.2. Each root is hidden,
    // because the compiler refuses a ready copy that is visible.
    std::string text = std::string(kMachinesHead) + "[[node]]\nname = \"Copies\"\n";
    for (int i = 1; i <= 2; ++i)
    {
        const std::string n = std::to_string(i);
        text += "[[node]]\nname = \"Plough." + n + "\"\nparent = \"Copies\"\nvisible = false\n"
                "[[node]]\nname = \"Frame." + n + "\"\nparent = \"Plough." + n + "\"\nposition = [0.0, 1.0, 0.0]\n"
                "[[body]]\nnode = \"Frame." + n + "\"\n"
                "[[geometry]]\nnode = \"Frame." + n + "\"\nbody = \"Frame." + n + "\"\ntype = \"box\"\n"
                "[[game_implement]]\nnode = \"Plough." + n + "\"\nbody = \"Frame." + n + "\"\nshop_item = \"Plough\"\n";
    }
    // The implements above already name this shop item, so references may point forward in the
    // manifest. The slots ask for 32 vehicles because implements are accepted only with the full
    // vehicle range; three implements then take slots 32 to 34.
    text += "[[shop_item]]\nname = \"Plough\"\nmodel = \"plough\"\ncategory = \"locaExtension\"\nprice = 900.0\n"
            "[[machine_model]]\nmodel = \"plough\"\ncopies = [\"Plough.1\", \"Plough.2\"]\nroot_name = \"Plough\"\n"
            "[[node]]\nname = \"$machineryrootnode\"\n"
            "[machine_slots]\nnode = \"$machineryrootnode\"\nvehicles = 32\nimplements = 3\n";
    return text;
}
}  // namespace

// A model's ready copies and the level's machine slots: the pool hands its copies to the slots,
// whose proxies find the machine of the copy they took; a model without a free copy creates nothing.
TEST_F(ContentMachinesTest, SlotsTakeTheReadyCopiesOfAModel)
{
    Write("m.toml", PloughLevel());
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    TGameLogicManager* g = gGameLogicManager;
    TPropDataPool* pool = gPropManager->FindPropDataPool(TName("plough"));
    ASSERT_NE(pool, nullptr);
    // Both copies are free after the load: the implements in the level are stock for the slots and
    // not machines in use.
    EXPECT_EQ(pool->freeCount, 2);
    EXPECT_EQ(g->aGameVehicleProxy.count, 32);
    EXPECT_EQ(g->aGameVehicleExtensionProxy.count, 3);
    // Must run before machines are created: it fills MachinerySystem from the loaded level, and
    // the 35 slots are the 32 vehicle and 3 implement proxies counted above.
    __MachineryClusterLoad();
    ASSERT_EQ(MachinerySystem.slotCount, 35);
    // The first and last slot of each range, so a boundary shifted by one shows up in the type of
    // the proxy.
    for (int slot : {0, 31, 32, 34})
    {
        TProp* prop = MachinerySystem.aSlot[slot].pProp;
        EXPECT_FALSE(prop->IsShown()) << slot << ": free";
        EXPECT_TRUE(prop->flags & kPropInstantNow) << slot;
        // The cast succeeds only for an implement's proxy, and the comparison demands that in
        // slots 32 and up and forbids it below.
        EXPECT_EQ(dynamic_cast<TGameVehicleExtensionProxy*>(prop->pProxy) != nullptr, slot >= 32) << slot;
    }

    const auto& item = *reinterpret_cast<TMachineShopItem*>(g->aMachineShopItem[0]);
    TGameVehicleExtension* made[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        // Starts at -1 so that a slot number can only come from the call. The failed creation
        // further down must leave the -1 untouched.
        int slot = -1;
        TMatrix at = TMatrix::cIdentity;
        // Sets the two ploughs ten units apart, at x 0 and x 10.
        at.SetTranslation(TVector(10.0f * i, 0.0f, 0.0f));
        ASSERT_EQ(MachinerySystem.CreateMachine(at, item, 0, &slot), 0);
        // An implement takes the lowest free slot of its own range, so the first goes to 32 and
        // the second to 33 although the vehicle slots 0 to 31 are empty.
        EXPECT_EQ(slot, 32 + i);
        made[i] = MachinerySystem.GetSlotExtension(slot);
        ASSERT_NE(made[i], nullptr);
        EXPECT_EQ(made[i]->SlotIndex, slot);
        EXPECT_EQ(made[i]->ShopItem.name, TName("Plough"));
        // The copies are called Plough.1 and Plough.2 in the manifest; once in a slot the root
        // bears the root_name of the machine model.
        EXPECT_EQ(made[i]->GetNode()->GetName(), TName("Plough")) << "the copy's root carries the model's name";
        EXPECT_TRUE(made[i]->GetNode()->IsVisible());
    }
    EXPECT_NE(made[0], made[1]) << "a copy each";
    EXPECT_EQ(pool->freeCount, 0);
    int slot = -1;
    // Slot 34 is still free, so the refusal comes from the empty pool and not from a lack of
    // slots. The checks after it make sure that the failed call has not taken that slot.
    EXPECT_EQ(MachinerySystem.CreateMachine(TMatrix::cIdentity, item, 0, &slot), 2) << "no copy left";
    EXPECT_EQ(slot, -1);
    EXPECT_FALSE(MachinerySystem.IsOccupied(34));

    // Released slots give their copies back; a slot binds the machine of the copy it takes next.
    MachinerySystem.ReleaseSlot(32);
    // Released second, so its copy, made[1], is on top of the pool. The next creation reuses slot
    // 32 but receives that copy, which shows that a slot does not keep the machine it held before.
    MachinerySystem.ReleaseSlot(33);
    EXPECT_EQ(pool->freeCount, 2);
    EXPECT_EQ(MachinerySystem.GetSlotExtension(32), nullptr);
    EXPECT_FALSE(made[0]->GetNode()->IsVisible());
    ASSERT_EQ(MachinerySystem.CreateMachine(TMatrix::cIdentity, item, 0, &slot), 0);
    EXPECT_EQ(slot, 32);
    EXPECT_EQ(MachinerySystem.GetSlotExtension(32), made[1]) << "the copy last given back";
    EXPECT_EQ(made[0]->pProxy, nullptr) << "the copy given back belongs to no slot";
    // The machinery system and the active lists are globals that outlive the test. The slots are
    // released while the system still knows them, and only then are both reset, so that no pointer
    // into this level reaches the next test.
    MachinerySystem.ReleaseAll();
    MachinerySystem = TMachinerySystem();
    g->active = {};
}

// A start machine is the level's preset of its shop item at its node; a new game makes it from a
// ready copy into the first implement slot, at the node's place, with the item's figures.
TEST_F(ContentMachinesTest, AStartMachineBecomesAPresetThatANewGameMakesInASlot)
{
    // Home stands away from the origin and is turned by 90 degrees, so a machine left at the place
    // of its copy, or put at the origin, fails the position checks.
    Write("m.toml", PloughLevel() + "[[node]]\nname = \"Home\"\nposition = [5.0, 0.0, 7.0]\n"
                                    "rotation = [0.0, 90.0, 0.0]\n"
                                    "[[start_machine]]\nnode = \"Home\"\nshop_item = \"Plough\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    TGameLogicManager* g = gGameLogicManager;
    ASSERT_EQ(g->aCreateMachinery.count, 1);
    auto* preset = reinterpret_cast<TCreateMachinery*>(g->aCreateMachinery[0]);
    ASSERT_NE(preset->pNode, nullptr);
    EXPECT_EQ(preset->pNode->GetName(), TName("Home"));
    // The preset carries its own record of the shop item, so name, category and price are each
    // compared with the [[shop_item]] entry.
    EXPECT_EQ(preset->item.name, TName("Plough"));
    EXPECT_EQ(preset->item.category, TName("locaExtension"));
    EXPECT_FLOAT_EQ(preset->item.price, 900.0f);
    // The two are the ready copies; a start machine is stored as a preset and adds no third
    // implement to the level.
    EXPECT_EQ(g->aGameVehicleExtension.count, 2) << "the level holds no plough of its own";

    __MachineryClusterLoad();
    // Needs the slots that the line above has set up. The presets become machines only in this
    // call, and the one plough lands in slot 32, the first for implements.
    MachinerySystem.CreateLevelMachines();
    TGameVehicleExtension* plough = MachinerySystem.GetSlotExtension(32);
    ASSERT_NE(plough, nullptr);
    EXPECT_EQ(plough->SlotIndex, 32);
    EXPECT_EQ(plough->ShopItem.name, TName("Plough"));
    EXPECT_EQ(plough->GetNode()->GetName(), TName("Plough"));
    // The body sits on Frame, one unit above the root, so its own position is not what the preset
    // describes. The root is worked out from the body and its offset and then compared with Home
    // in x and z.
    const TVector at = __RootOfBody(plough->BodyOffset, plough->pBody).GetTranslation();
    EXPECT_NEAR(at.x, 5.0f, 0.01f);
    EXPECT_NEAR(at.z, 7.0f, 0.01f);
    EXPECT_FALSE(MachinerySystem.IsOccupied(33));
    MachinerySystem.ReleaseAll();
    MachinerySystem = TMachinerySystem();
    g->active = {};
}

// The build's machines repository: the records relinked to their parts, the shop items applied.
TEST_F(ContentMachinesTest, TheBuiltMachinesLoadWithTheirPartsAndShopItems)
{
    // The engine repository is made known before the machines are loaded. Both files are products
    // of the build, so the names and numbers below follow the manifests it compiles, and a change
    // there has to be repeated here.
    gResourceManager->Associate(1, (std::string(ONDA_TEST_BINARY_DIR) + "/data/engine.data").c_str());
    ASSERT_EQ(gResourceManager->LoadRepository((std::string(ONDA_TEST_BINARY_DIR) + "/data/machines.data").c_str(), 0),
              0);
    TGameLogicManager* g = gGameLogicManager;
    ASSERT_EQ(g->aMachineShopItem.count, 2);
    ASSERT_EQ(g->aGameVehicle.count, 1);
    ASSERT_EQ(g->aGameVehicleExtension.count, 1);
    auto* item = reinterpret_cast<TMachineShopItem*>(g->aMachineShopItem[0]);
    EXPECT_EQ(item->name, TName("Tractor110"));
    EXPECT_EQ(item->optionCount, 3);
    EXPECT_EQ(item->options[2].action, TName("FrontLoader"));
    // The showroom flag is read only after this call, together with the other values that the shop
    // item gives its vehicle.
    __MachineryClusterLoad();
    EXPECT_TRUE(item->flags & kShopItemInShowroom) << "offered as stored";

    TGameVehicle* v = TGameVehicle::From(g->aGameVehicle[0]);
    EXPECT_EQ(v->GetNode()->GetName(), TName("Lynx"));
    EXPECT_EQ(v->pBody->pNode->GetName(), TName("TractorChassis"));
    EXPECT_EQ(v->aWheelBody[3]->pNode->GetName(), TName("TractorWheelRR"));
    EXPECT_EQ(v->aLightNode[6]->GetName(), TName("TractorBeacon0"));
    EXPECT_FALSE(v->aLightNode[0]->IsVisible()) << "the lights are off";
    EXPECT_EQ(v->aPaintMesh.count, 2);
    // Row 3 of the matrix holds the translation, so this is the height between the body and the
    // root of the vehicle.
    EXPECT_NEAR(v->BodyOffset.m[3][1], 1.2f, 1e-5);
    EXPECT_EQ(v->ShopItem.name, TName("Tractor110"));
    EXPECT_FLOAT_EQ(v->MaxSpeedRoad, 39.0f);
    // The colour byte 0xC8 is 200, which becomes 200 / 255, about 0.784. The next check expects
    // the same value in the paint mesh's settings, so the colour has to reach the mesh as well as
    // the record.
    EXPECT_NEAR(v->VehicleColor[0].r, 0xC8 / 255.0f, 1e-6) << "the selected colour";
    EXPECT_NEAR(v->aPaintMesh[0]->settings.vector[4].x, 0xC8 / 255.0f, 1e-6);
    // Standing in the level on its own, it has a proxy of its own (the player gets in through it).
    ASSERT_EQ(g->aGameVehicleProxy.count, 1);
    TGameVehicleProxy* proxy = TGameVehicleProxy::OfRecord(g->aGameVehicleProxy[0]);
    EXPECT_EQ(proxy->pVehicle, v);
    // Vehicle and proxy point at each other. The vehicle's pointer is compared as a void pointer,
    // hence the cast of the proxy.
    EXPECT_EQ(v->pProxy, static_cast<void*>(proxy));

    // The records work as objects: hidden and shown, the vehicle leaves and joins its list.
    __BuildMachineLists(g);
    EXPECT_EQ(g->active.vehicles.head, v);
    // Nothing rebuilds the lists here: hiding the node must itself take the vehicle out. As it is
    // the only vehicle, the head becomes null, and showing it again brings it back.
    v->GetNode()->SetVisible(0, 0);
    EXPECT_EQ(g->active.vehicles.head, nullptr);
    v->GetNode()->SetVisible(1, 0);
    EXPECT_EQ(g->active.vehicles.head, v);
    // The list still points at the loaded vehicle, so it is emptied before the test goes on and
    // ends.
    g->active = {};

    // Their machine actions: the tractor's work lamp with its lamp node and the front loader that
    // the upgrade enables; the fork's lock.
    ASSERT_EQ(v->aMachineAction.count, 2);
    TMachineAction* lamp = v->aMachineAction[0];
    EXPECT_EQ(lamp->name, TName("WorkLamp"));
    EXPECT_EQ(lamp->aInputAction[0]->name, TName("MachineAction1"));
    // The lamp has a node in its second place only; the first stays null instead of the node
    // moving up.
    EXPECT_EQ(lamp->aNode[0], nullptr);
    EXPECT_EQ(lamp->aNode[1]->GetName(), TName("LynxWorkLampOn"));
    EXPECT_FLOAT_EQ(lamp->waitBeforeOn, 0.2f);
    // An exact comparison: the lamp is enabled from the start and needs a driver, with no other
    // flag set.
    EXPECT_EQ(lamp->flags, kActionOptionEnabled | kActionNeedsDriver);
    EXPECT_EQ(v->aMachineAction[1]->name, TName("FrontLoader"));
    // The option flag is clear until the upgrade is chosen. The shop item's third option bears the
    // same name, FrontLoader, as its action.
    EXPECT_EQ(v->aMachineAction[1]->flags & kActionOptionEnabled, 0u);
    auto* fork = TGameVehicleExtension::From(g->aGameVehicleExtension[0]);
    ASSERT_EQ(fork->aMachineAction.count, 1);
    EXPECT_EQ(fork->aMachineAction[0]->name, TName("ForkLock"));
    // Two actions of the tractor and one of the fork, so none is stored twice or left without a
    // machine.
    EXPECT_EQ(g->aMachineAction.count, 3);
}

// A vehicle's engine smoke and wheel dust are node systems of its parts; loaded, the vehicle holds them
// (the wheels' in the drive model's order).
TEST_F(ContentMachinesTest, AVehiclesSmokeAndDustAreTheNodeSystemsOfItsParts)
{
    // The two dust systems are declared left first, while wheel_dust names the right one first.
    // The order found in the vehicle must be that of wheel_dust, which tells it apart from the
    // order of the particle systems.
    Write("m.toml", std::string(kMachinesHead) + kFork +
                        "[[node]]\nname = \"Exhaust\"\nparent = \"Frame\"\n"
                        "[[node]]\nname = \"DustRight\"\nparent = \"Frame\"\n"
                        "[[node]]\nname = \"DustLeft\"\nparent = \"Frame\"\n"
                        "[[emitter]]\nname = \"smoke\"\n[[emitter]]\nname = \"dust\"\nrate_scale = 0.0\n"
                        "[[particle_node_system]]\nnode = \"Exhaust\"\nemitter = \"smoke\"\n"
                        "[[particle_node_system]]\nnode = \"DustLeft\"\nemitter = \"dust\"\n"
                        "[[particle_node_system]]\nnode = \"DustRight\"\nemitter = \"dust\"\n"
                        "[[game_vehicle]]\nnode = \"Fork\"\nbody = \"Frame\"\nengine_smoke = [\"Exhaust\"]\n"
                        "wheel_dust = [\"DustRight\", \"DustLeft\"]\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    ASSERT_EQ(gGameLogicManager->aGameVehicle.count, 1);
    const TGameVehicle* v = TGameVehicle::From(gGameLogicManager->aGameVehicle[0]);
    ASSERT_EQ(v->aParticleEffectEngine.count, 1);
    ASSERT_NE(v->aParticleEffectEngine[0], nullptr);
    EXPECT_EQ(v->aParticleEffectEngine[0]->pNode->GetName(), TName("Exhaust"));
    EXPECT_EQ(v->aParticleEffectEngine[0]->pEmitterData->GetName(), TName("smoke"));
    ASSERT_EQ(v->aParticleEffect.count, 2);
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(v->aParticleEffect[i], nullptr) << i;
    EXPECT_EQ(v->aParticleEffect[0]->pNode->GetName(), TName("DustRight"));
    EXPECT_EQ(v->aParticleEffect[1]->pNode->GetName(), TName("DustLeft"));
    // Both wheels name the emitter "dust", and the two node systems must share its one data
    // object.
    EXPECT_EQ(v->aParticleEffect[1]->pEmitterData, v->aParticleEffect[0]->pEmitterData);
    gGameLogicManager->active = {};
}

TEST_F(ContentMachinesTest, MachineActionsJoinTheirMachineWithTheirLinks)
{
    const std::string machine = std::string(kMachinesHead) + kFork + "[[game_vehicle]]\nnode = \"Fork\"\nbody = \"Frame\"\n";
    const std::string action = "[[machine_action]]\nmachine = \"Fork\"\nnode = \"Pin\"\n";
    const TMistake cases[] = {
        {"machine", machine + "[[machine_action]]\nmachine = \"Frame\"\nnode = \"Pin\"\nname = \"A\"\n", 34,
         "machine_action: 'Frame' holds no game_vehicle or game_implement"},
        {"type", machine + action + "name = \"A\"\ntype = \"spin\"\n", 34,
         "machine_action: 'type' must be none, animation, joint, switch or vehicle_control"},
        {"twice", machine + action + "name = \"A\"\n" + action + "name = \"A\"\n", 38,
         "machine_action: 'A' is used twice on 'Fork'"},
        {"link", machine + action + "name = \"A\"\nneeds_on = [\"B\"]\n", 34, "machine_action: 'Fork' has no action 'B'"},
        {"node", machine + "[[machine_action]]\nmachine = \"Fork\"\nnode = \"Nope\"\nname = \"A\"\n", 34,
         "machine_action: unknown node 'Nope'"},
    };
    ExpectMistakes("", cases);

    // Work refers to Lights by name in both needs lists. The compiler has to turn the names into
    // pointers between actions of the same machine.
    Write("m.toml", machine + action + "name = \"Lights\"\ntype = \"switch\"\n" + action +
                        "name = \"Work\"\ntype = \"vehicle_control\"\ncontrol = 2\nneeds_on = [\"Lights\"]\n"
                        "needs_off = [\"Lights\"]\nwait = [1.0, 2.0]\ninputs = [\"Up\", \"Down\"]\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    TGameLogicManager* g = gGameLogicManager;
    ASSERT_EQ(g->aGameVehicle.count, 1);
    TGameVehicle* v = TGameVehicle::From(g->aGameVehicle[0]);
    ASSERT_EQ(v->aMachineAction.count, 2);
    TMachineAction* lights = v->aMachineAction[0];
    TMachineAction* work = v->aMachineAction[1];
    EXPECT_EQ(lights->actionType, kActionJointSwitch);
    EXPECT_EQ(work->actionType, kActionVehicleControl);
    EXPECT_EQ(work->VehicleControl.kind, kControlShaftPower);
    // The id is the place in the machine's own list: Lights is 0 and Work is 1.
    EXPECT_EQ(work->actionId, 1);
    // The first number of wait is the delay before switching off, the second the delay before
    // switching on.
    EXPECT_FLOAT_EQ(work->waitBeforeOff, 1.0f);
    EXPECT_FLOAT_EQ(work->waitBeforeOn, 2.0f);
    EXPECT_EQ(work->aInputAction[1]->name, TName("Down"));
    ASSERT_EQ(work->aMachineActionOn.count, 1);
    // Compared as pointers: the link must lead to the very action that the vehicle holds, not to a
    // copy with the same name.
    EXPECT_EQ(work->aMachineActionOn[0], lights);
    EXPECT_EQ(work->aMachineActionOff[0], lights);
    // The action keeps the node named in its own entry, which differs here from Fork, the node of
    // its machine.
    EXPECT_EQ(work->GetNode()->GetName(), TName("Pin"));
}
