// The machine-actions window's questions answered by the game: the machines are the game logic
// manager's vehicle and extension records, with their positions, names, actions, coupled implements,
// storages, resale prices and removal.

#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/hud/hudservices.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/machine_fixture.h"

using HudMachinery = MachineTest;

// The machines are created as vehicle, implement, implement, vehicle, but are numbered by kind:
// "Other" is made last and still gets index 1, ahead of both implements. Within a kind the order
// of creation holds.
TEST_F(HudMachinery, MachinesAreTheVehicleAndExtensionRecordsVehiclesFirst)
{
    TGameVehicle* lynx = Vehicle(0, 0, "Lynx");
    TGameVehicleExtension* fork = Coupled(lynx);
    TGameVehicleExtension* plough = Implement(20, 4);
    TMachineAction* lamp = coupling.NewAction("WorkLamp");
    // The entry is written straight into the array and the count is raised afterwards, without
    // Add. The count alone decides how many entries GetMachineActions reports.
    lynx->aMachineAction[0] = lamp;
    lynx->aMachineAction.count = 1;
    TGameVehicle* other = Vehicle(-30, 0, "Other");

    TMachineHudServices game;
    ASSERT_EQ(game.GetMachineCount(), 4);
    EXPECT_EQ(game.GetMachine(0), lynx);
    EXPECT_EQ(game.GetMachine(1), other);
    EXPECT_EQ(game.GetMachine(2), fork);
    EXPECT_EQ(game.GetMachine(3), plough);
    // Valid indices run from 0 to count - 1, so 4 is the first one outside and has to give null.
    EXPECT_EQ(game.GetMachine(4), nullptr);

    EXPECT_EQ(game.GetMachineKind(lynx), kMachineVehicle);
    EXPECT_EQ(game.GetMachineKind(plough), kMachineExtension);
    // The address of a plain int matches no machine record. The kind has to come out as none
    // instead of the memory being taken for a machine.
    int notAMachine = 0;
    EXPECT_EQ(game.GetMachineKind(&notAMachine), kMachineNone);
    EXPECT_EQ(game.GetMachineName(lynx), TName("Lynx"));
    EXPECT_EQ(game.GetMachineName(plough), TName("Plough"));
    const TVector at = game.GetMachinePosition(plough);
    EXPECT_FLOAT_EQ(at.x, 20.0f);
    EXPECT_FLOAT_EQ(at.z, 4.0f);

    TMachineAction* const* actions = nullptr;
    ASSERT_EQ(game.GetMachineActions(lynx, &actions), 1);
    EXPECT_EQ(actions[0], lamp);
    ASSERT_EQ(game.GetAllMachineActions(&actions), 1);
    EXPECT_EQ(actions[0], lamp);
}

TEST_F(HudMachinery, CoupledImplementsStoragesAndUncoupling)
{
    TGameVehicle* lynx = Vehicle(0, 0, "Lynx");
    TGameVehicleExtension* fork = Coupled(lynx);
    TGameVehicleExtension* trailer = Coupled(lynx, 1);
    TGameVehicleExtension* loose = Implement(20, 0);

    TMachineHudServices game;
    void* coupled[4] = {};
    ASSERT_EQ(game.CollectCoupledMachines(lynx, coupled, 4), 2);
    EXPECT_EQ(coupled[0], fork);
    EXPECT_EQ(coupled[1], trailer);
    // With room for one, the result is the number written, not the two that are coupled, so a
    // caller cannot tell from it that the array was too small.
    EXPECT_EQ(game.CollectCoupledMachines(lynx, coupled, 1), 1) << "at most the capacity";
    EXPECT_EQ(game.CollectCoupledMachines(fork, coupled, 4), 0) << "an extension is no vehicle";

    EXPECT_TRUE(game.IsCoupled(lynx)) << "its first connector holds the fork";
    EXPECT_TRUE(game.IsCoupled(fork));
    EXPECT_FALSE(game.IsCoupled(loose));
    game.Uncouple(fork);
    // Uncoupling an implement goes through its own attachment, while uncoupling the vehicle goes
    // through its connector. The attachment counts its disconnects; the connector lists them, and
    // {0} means exactly one, made with the value 0.
    EXPECT_EQ(coupling.A(fork->aExtensionAttachment[0])->disconnects, 1);
    game.Uncouple(lynx);
    EXPECT_EQ(coupling.C(lynx->aVehicleConnector[0])->disconnects, std::vector<int>{0});
    // Nothing is coupled here, so no expectation follows: the call merely has to cope with a
    // machine without attachments.
    game.Uncouple(loose);
    EXPECT_EQ(game.RemoveMachine(loose), 1) << "a machine outside the machinery's slots is not sold";

    // The storage of an implement's first attachment (a real attachment record: the coupling
    // seam's fakes hold no storage).
    TTradeStorage* storage = nullptr;
    EXPECT_EQ(game.GetAttachmentStorage(loose, &storage), 0) << "no attachment";
    TExtensionAttachment* hitch = new (g->aExtensionAttachment.Add()) TExtensionAttachment();
    TTradeStorage tank;
    hitch->pTradeStorage = &tank;
    loose->aExtensionAttachment[0] = hitch;
    loose->aExtensionAttachment.count = 1;
    EXPECT_EQ(game.GetAttachmentStorage(loose, &storage), 1);
    EXPECT_EQ(storage, &tank);
    // The implement's list is emptied before the record is destroyed, so the implement does not
    // keep a pointer to freed memory. The tank is a local that the record only points to.
    loose->aExtensionAttachment.count = 0;
    g->aExtensionAttachment.DeleteAndFree();
}

TEST_F(HudMachinery, ResalePriceIsSeventyPercentOfAVehiclesPrice)
{
    TGameVehicle* lynx = Vehicle(0, 0, "Lynx");
    lynx->ShopItem.price = 40000;
    TMachineHudServices game;
    // 40000 * 0.7 = 28000. A pointer that is no machine has no price and gives 0.
    EXPECT_EQ(game.GetSellPrice(lynx), 28000);
    int notAMachine = 0;
    EXPECT_EQ(game.GetSellPrice(&notAMachine), 0);
}

TEST_F(HudMachinery, WholesaleEntriesShowTheirClassAndTotals)
{
    TTradeItemClass wheat;
    wheat.Name = TName("plantproduct.grain.wheat");
    TTradeStorage bulk;
    bulk.StorageType = kStorageWholesale;
    // The first two numbers of the description are the amount held and the capacity. The caption
    // drops the fraction and groups the digits, so 1234.4 of 20000 reads 1,234/20,000.
    bulk.StorageWholeSale.mClassAmount.Insert({&wheat, TWholesaleItemDesc{1234.4f, 20000.0f, 0.0f, 0.0f}});

    TMachineHudServices game;
    ASSERT_EQ(game.GetWholesaleEntryCount(&bulk), 1);
    TName icon;
    char16_t caption[64];
    game.GetWholesaleEntry(&bulk, 0, &icon, caption, 64);
    EXPECT_EQ(icon, TName("ui.tradeitem.circle.plantproduct.grain.wheat.FD13"));
    EXPECT_EQ(std::u16string(caption), u"1,234/20,000");
    // The storage has one entry, so index 1 is outside. Icon and caption still hold the previous
    // answer at this point; the call must overwrite both with empty values, or a caller would show
    // stale text.
    game.GetWholesaleEntry(&bulk, 1, &icon, caption, 64);
    EXPECT_EQ(icon, TName()) << "an entry beyond the storage's";
    EXPECT_EQ(caption[0], 0);

    TTradeStorage items;
    items.StorageType = kStorageItemBased;
    EXPECT_EQ(game.GetWholesaleEntryCount(&items), 0);
}
