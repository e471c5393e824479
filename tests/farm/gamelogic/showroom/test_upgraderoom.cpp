// The upgrade and paint room with its window: the coupling chain taken apart and re-made, stepping
// through the machines, painting with previews and paid parts, washing, and upgrades previewed,
// bought and switched.

#include "upgraderoom_fixture.h"

using namespace showroomtest;

namespace
{
using W = TUpgradeRoomWindow;

bool Visible(const UX::TControl* c) { return (c->Flags & UX::kVisible) && !(c->Flags & UX::kHiding); }

TEST_F(UpgradeRoomTest, AChainOfThreeImplementsIsSteppedThroughBothWays)
{
    TGameVehicle* v = Driven();
    TGameVehicleExtension* first = Behind(v, -5);
    TGameVehicleExtension* second = Behind(first, -10);
    TGameVehicleExtension* side = Behind(v, -15);
    // A spare connector holding an attachment of no implement.
    TVehicleConnector* spare = NewConnector(v);
    v->aVehicleConnector.Add(spare);
    Couple(spare, NewAttachment(nullptr));
    room2->Enter();
    ASSERT_EQ(room2->implementCount, 3);
    EXPECT_EQ(room2->aImplement[0], first);
    EXPECT_EQ(room2->aImplement[1], second) << "depth first: the trailer behind the first trailer is second";
    EXPECT_EQ(room2->aImplement[2], side);
    EXPECT_EQ(spare->pExtAttachment, nullptr) << "every tractor connector lets go";
    EXPECT_EQ(v->aVehicleConnector[0]->pExtAttachment, nullptr);
    EXPECT_EQ(Pager(), "1/4");
    EXPECT_EQ(room2->tractor, v);
    EXPECT_EQ(gCameraManager->GetCamera(), &roomCamera);
    EXPECT_NEAR(v->GetRootMatrix().GetTranslation().x, 100.0f, 1e-3f) << "on the stand";

    roomWindow->OnPrevious(nullptr, nullptr);
    EXPECT_EQ(room2->index, 3) << "back from the tractor to the last implement";
    EXPECT_EQ(Pager(), "4/4");
    EXPECT_EQ(room2->implement, side);
    EXPECT_EQ(room2->tractor, nullptr);
    EXPECT_NEAR(v->GetRootMatrix().GetTranslation().z, 50.0f, 1e-3f) << "the tractor went back";
    roomWindow->OnNext(nullptr, nullptr);
    EXPECT_EQ(room2->index, 0) << "on from the last implement to the tractor";
    EXPECT_EQ(Pager(), "1/4");
    roomWindow->OnNext(nullptr, nullptr);
    EXPECT_EQ(room2->implement, first);
}

TEST_F(UpgradeRoomTest, LeavingPutsEveryMachineBackAndCouplesEverythingAgain)
{
    TGameVehicle* v = Driven();
    TGameVehicleExtension* first = Behind(v, -5);
    TGameVehicleExtension* second = Behind(first, -10);
    TVehicleConnector* toFirst = v->aVehicleConnector[0];
    TVehicleConnector* toSecond = first->aVehicleConnector[0];
    // The second hangs on a hook of the first by an instant hitch, 1 m ahead of its frame.
    THook hook;
    THookHitch hitch;
    Node("Hook", first->GetNode(), 0, 0.6f, -4.0f)->AddObject(&hook);
    Node("Hitch", second->pBody->pNode, 0, 0, 1.0f)->AddObject(&hitch);
    hook.pConnector = toSecond;
    hook.pConnectionJoint = m->CreateJoint(Node("HookJoint", first->GetNode(), 0, 0.6f, -4.0f), 3);
    hook.pConnectionJoint->SetBodyA(first->pBody);
    toSecond->Hook.aHook.Add(&hook);
    TExtensionAttachment* onHook = second->aExtensionAttachment[0];
    onHook->pHookHitch = &hitch;
    hitch.pAttachment = onHook;
    hitch.pDragBody = hitch.pMainBody = second->pBody;
    hitch.instant = 1;
    toSecond->pAttachedWith = &hook;
    hook.pHookHitchAttached = &hitch;
    hitch.pHookAttached = &hook;
    first->aExtensionAttachment[0]->Shaft.Status = kShaftCoupled;
    const TVector before = second->pBody->pNode->GetWorldMatrix().GetTranslation();
    room2->Enter();
    room2->Cycle(1);
    room2->Cycle(1);
    EXPECT_EQ(room2->implement, second);
    EXPECT_EQ(toSecond->pAttachedWith, nullptr) << "taken apart";
    room2->Leave();
    EXPECT_EQ(toFirst->pExtAttachment, first->aExtensionAttachment[0]) << "coupled again";
    EXPECT_EQ(first->aExtensionAttachment[0]->Shaft.Status, kShaftConnecting) << "the coupled shaft is asked again";
    EXPECT_EQ(toSecond->_Status, mcsConnected) << "a hook coupled again by its hitch";
    EXPECT_EQ(hook.pHookHitchAttached, &hitch);
    EXPECT_EQ(toSecond->pAttachedWith, &hook);
    EXPECT_NEAR(hitch.pNode->GetWorldMatrix().GetTranslation().Distance(hook.pNode->GetWorldMatrix().GetTranslation()),
                0.0f, 1e-3f);
    EXPECT_EQ(room2->index, -1);
    EXPECT_EQ(room2->implementCount, 0);
    EXPECT_EQ(gCameraManager->GetCamera(), &gameCamera);
    EXPECT_TRUE(second->pBody->IsDynamic());
    EXPECT_FALSE(Visible(R(W::kRoot)));
    (void)before;
    hook.pNode->DeleteObject(&hook);
    hitch.pNode->DeleteObject(&hitch);
}

TEST_F(UpgradeRoomTest, ChainsBeyondEightImplementsLeaveTheRestCoupled)
{
    TGameVehicle* v = Driven();
    std::vector<TGameVehicleExtension*> chain{Behind(v, -5)};
    for (int i = 0; i < 9; ++i)
        chain.push_back(Behind(chain.back(), -10.0f - float(i)));
    room2->Enter();
    EXPECT_EQ(room2->implementCount, 8);
    EXPECT_EQ(room2->couplingCount, 8);
    EXPECT_EQ(chain[8]->aVehicleConnector[0]->_Status, mcsConnected) << "the tenth stays on the ninth";
}

TEST_F(UpgradeRoomTest, PaintIsPreviewedPaidPerPartAndRestoredWhenUnpaid)
{
    TGameVehicle* v = Driven();
    const TColor original = v->VehicleColor[0];
    for (uint32_t i = 0; i < kShowRoomPaletteSize * kShowRoomPaletteSize; ++i)
        gShowRoom.aPalette[i] = 0xFF000000u | i;
    room2->Enter();
    EXPECT_EQ(roomWindow->CheckedPart(), 0) << "part 0 is checked on showing";
    PickCell(2, 3);
    EXPECT_EQ(roomWindow->Part(0)->previewColor, 0xFF000000u | 67u);
    EXPECT_EQ(v->VehicleColor[0].GetABGR(), 0xFF000043u) << "shown on the machine at once";
    EXPECT_EQ(room2->PaintPrice(), 5000);
    EXPECT_TRUE(Enabled(R(W::kBuyPaint)));
    EXPECT_TRUE(Enabled(R(W::kRevert)));

    PickCell(40, 3);
    PickCell(-1, 3);
    EXPECT_EQ(roomWindow->Part(0)->previewColor, 0xFF000000u | 67u) << "a click beside the grid picks nothing";

    const struct
    {
        int part;
        int price;
    } parts[] = {{1, 8000}, {2, 9000}, {3, 11000}};
    for (const auto& c : parts)
    {
        roomWindow->Part(c.part)->button->SetRadioChecked(1);
        PickCell(c.part, c.part);
        EXPECT_EQ(room2->PaintPrice(), c.price) << "part " << c.part;
    }
    // The applied colour again: that part is no longer changed.
    roomWindow->Part(3)->button->SetRadioChecked(1);
    roomWindow->PickColor(0, 0);
    const uint32_t applied = roomWindow->Part(3)->appliedColor;
    gShowRoom.aPalette[0] = applied;
    PickCell(0, 0);
    EXPECT_EQ(room2->partChanged[3], 0);
    EXPECT_EQ(room2->PaintPrice(), 9000);
    EXPECT_FALSE(Enabled(R(W::kRevert)));

    room2->Leave();
    EXPECT_EQ(v->VehicleColor[0].GetABGR(), original.GetABGR()) << "unpaid colours come back";
}

TEST_F(UpgradeRoomTest, BuyingPaintDebitsTheChangedPartsOnly)
{
    TGameVehicle* v = Driven();
    gShowRoom.aPalette[0] = 0xFF00FF00u;
    room2->Enter();
    PickCell(0, 0);
    roomWindow->Part(2)->button->SetRadioChecked(1);
    PickCell(0, 0);
    roomWindow->OnBuyPaint(nullptr, nullptr);
    EXPECT_EQ(Booked(), 94000.0f) << "two parts: 5000 and 1000";
    EXPECT_EQ(Counter("general.paintvehicle"), 1.0f);
    EXPECT_EQ(roomWindow->Part(0)->appliedColor, 0xFF00FF00u);
    EXPECT_EQ(room2->PaintPrice(), 0);
    EXPECT_FALSE(Enabled(R(W::kBuyPaint)));
    room2->Leave();
    EXPECT_EQ(v->VehicleColor[2].GetABGR(), 0xFF00FF00u) << "paid colours stay";

    g->status.money = 100;
    g->status.smallCredit = 0.0f;
    room2->Enter();
    PickCell(0, 0);
    roomWindow->Part(0)->button->SetRadioChecked(1);
    gShowRoom.aPalette[1] = 0xFF0000FFu;
    PickCell(0, 1);
    roomWindow->OnBuyPaint(nullptr, nullptr);
    EXPECT_EQ(Booked(), 100.0f) << "not enough money";
    EXPECT_NE(roomWindow->Part(0)->appliedColor, 0xFF0000FFu);
}

TEST_F(UpgradeRoomTest, WashPriceCountsTheTractorAndEachImplement)
{
    TGameVehicle* v = Driven();
    Behind(v, -5);
    Behind(v, -10)->dirt = 0.8f;
    const struct
    {
        float dirt;
        int price;
    } cases[] = {{0.5f, 30}, {0.7f, 120}, {0.01f, 30}, {0.005f, 0}};
    room2->Enter();
    for (const auto& c : cases)
    {
        v->vehicledirt = c.dirt;
        roomWindow->ShowUI(1);
        EXPECT_EQ(room2->WashPrice(), c.price) << c.dirt;
        EXPECT_EQ(Enabled(R(W::kWash)), c.price > 0) << c.dirt;
    }
    v->vehicledirt = 0.5f;
    roomWindow->ShowUI(1);
    const float washes = Counter("vehicle.wash");
    roomWindow->OnWash(nullptr, nullptr);
    EXPECT_EQ(Booked(), 100000.0f - 30.0f);
    EXPECT_EQ(Counter("vehicle.wash"), washes + 1);
    EXPECT_EQ(v->vehicledirt, 0.0f);
    EXPECT_EQ(room2->aImplement[1]->dirt, 0.0f);
    EXPECT_FALSE(Enabled(R(W::kWash)));
}

class UpgradeRoomUpgradesTest : public UpgradeRoomTest
{
protected:
    // Three upgrades offered (loader, cab, lights) and one not (price -1); the cab is bought already.
    TGameVehicle* Upgradable()
    {
        TGameVehicle* v = Driven();
        TMachineShopItem* item = FindShopItem(TName("Alpha"));
        item->optionCount = 5;
        item->options[0] = {TName("locaRed"), kShopOptionColor, {}, TName(), 0, 1};
        item->options[1] = {TName("locaLoader"), kShopOptionUpgrade, {}, TName("loader"), 4000, 0};
        item->options[2] = {TName("locaHidden"), kShopOptionUpgrade, {}, TName("hidden"), -1, 0};
        item->options[3] = {TName("locaCab"), kShopOptionUpgrade, {}, TName("cab"), 2500, 0};
        item->options[4] = {TName("locaLights"), kShopOptionUpgrade, {}, TName("lights"), 700, 0};
        for (const char* name : {"loader", "hidden", "cab", "lights"})
            actions.push_back(v->aMachineAction.Add(NewAction(name)));
        actions[2]->flags |= kActionOptionEnabled;
        return v;
    }
    std::vector<TMachineAction*> actions;
};

TEST_F(UpgradeRoomUpgradesTest, RowsAndInstalledButtonsArePlaced)
{
    Upgradable();
    room2->Enter();
    UX::TUpgradeRoomCheckBox* rows[3] = {roomWindow->Row(0), roomWindow->Row(1), roomWindow->Row(2)};
    EXPECT_TRUE(Visible(rows[0]));
    EXPECT_FALSE(Visible(rows[1])) << "the cab is bought: its installed button shows";
    EXPECT_TRUE(Visible(rows[2]));
    EXPECT_FALSE(Visible(roomWindow->Row(3)));
    EXPECT_EQ(rows[0]->Layout.Offset.y, 0.0f);
    EXPECT_EQ(rows[2]->Layout.Offset.y, 35.0f);
    EXPECT_EQ(rows[2]->upgradeOrdinal, 2);
    EXPECT_EQ(rows[1]->price, 2500.0f);
    EXPECT_TRUE(Visible(R(W::kInstalled0 + 1)));
    EXPECT_EQ(R(W::kInstalled0 + 1)->Layout.Offset.y, 34.0f * 4 + 5 + 30 + 35);
    EXPECT_EQ(R(W::kBuyUpgrades)->Layout.Offset.x, -19.0f);
    EXPECT_EQ(R(W::kBuyUpgrades)->Layout.Offset.y, 34.0f * 4 + 5);
    EXPECT_EQ(R(W::kWashSection)->Layout.Offset.y, 34.0f * 4 + 545);
    EXPECT_TRUE(Visible(R(W::kUpgradesCaption)));
}

TEST_F(UpgradeRoomUpgradesTest, PreviewBuyAndSwitchAnUpgrade)
{
    Upgradable();
    room2->Enter();
    UX::TUpgradeRoomCheckBox* loader = roomWindow->Row(0);
    EXPECT_FALSE(Enabled(R(W::kBuyUpgrades)));
    loader->btnCheck->SetChecked(1, 1);
    loader->OnCheckClick(loader->btnCheck, nullptr);
    EXPECT_EQ(actions[0]->State, sWaitingForOn) << "previewed";
    EXPECT_EQ(room2->selectedUpgradesTotal, 4000.0f);
    EXPECT_TRUE(Enabled(R(W::kBuyUpgrades)));
    loader->btnCheck->SetChecked(0, 1);
    loader->OnCheckClick(loader->btnCheck, nullptr);
    EXPECT_EQ(actions[0]->State, sWaitingForOff) << "preview off";
    EXPECT_EQ(room2->selectedUpgradesTotal, 0.0f);

    loader->btnCheck->SetChecked(1, 1);
    loader->OnCheckClick(loader->btnCheck, nullptr);
    const float upgrades = Counter("vehicle.upgrade");
    roomWindow->OnBuyUpgrades(nullptr, nullptr);
    EXPECT_EQ(Counter("vehicle.upgrade"), upgrades + 1);
    EXPECT_EQ(Booked(), 96000.0f);
    EXPECT_TRUE(actions[0]->flags & kActionOptionEnabled);
    EXPECT_FALSE(Visible(loader)) << "bought: it moves to the installed buttons";
    EXPECT_TRUE(Visible(R(W::kInstalled0)));
    EXPECT_FALSE(loader->btnCheck->checked);
    EXPECT_EQ(room2->selectedUpgradesTotal, 0.0f);

    // The installed button switches the upgrade: on from any state but on, off when on.
    actions[0]->State = sOff;
    roomWindow->OnInstalled(R(W::kInstalled0), nullptr);
    EXPECT_EQ(actions[0]->State, sWaitingForOn);
    actions[0]->State = sOn;
    roomWindow->OnInstalled(R(W::kInstalled0), nullptr);
    EXPECT_EQ(actions[0]->State, sWaitingForOff);
}

TEST_F(UpgradeRoomUpgradesTest, HidingTheWindowEndsUnboughtPreviews)
{
    Upgradable();
    room2->Enter();
    UX::TUpgradeRoomCheckBox* lights = roomWindow->Row(2);
    lights->btnCheck->SetChecked(1, 1);
    lights->OnCheckClick(lights->btnCheck, nullptr);
    ASSERT_EQ(actions[3]->State, sWaitingForOn);
    room2->Leave();
    EXPECT_EQ(actions[3]->State, sWaitingForOff);
    EXPECT_EQ(room2->selectedUpgradesTotal, 0.0f);
}

TEST_F(UpgradeRoomTest, WithoutUpgradesTheWashSectionMovesUp)
{
    Driven();
    room2->Enter();
    EXPECT_FALSE(Visible(R(W::kBuyUpgrades)));
    EXPECT_FALSE(Visible(R(W::kUpgradesCaption)));
    EXPECT_EQ(R(W::kWashSection)->Layout.Offset.y, 505.0f);
}

TEST_F(UpgradeRoomTest, EntranceInRangeAndEnterRoom)
{
    TGameVehicle* v = Driven();
    gShowRoom.pUpgradeIcon = ux.Texture("UpgradeIcon", 48, 48);  // the showroom's scene holds the icon
    auto driveTo = [v](float z) {
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(TVector(0, 0, z, 1));
        v->pBody->pNode->SetWorldMatrix(at, TName());
    };
    driveTo(-20);  // 30 m away
    room2->TestEntrance();
    EXPECT_EQ(room2->entranceInRange, 0);
    driveTo(0);
    room2->TestEntrance();
    EXPECT_EQ(room2->entranceInRange, 1);
    const std::vector<uxtest::TQuad> icons = Icons();
    ASSERT_FALSE(icons.empty());
    EXPECT_FLOAT_EQ(icons.back().Right() - icons.back().Left(), 2 * 21.0f);
    HoldAction("EnterRoom", 1);
    gShowRoom.active = 1;  // the showroom is open: no entry
    room2->UpdateInput(0.01f);
    EXPECT_EQ(room2->active, 0);
    gShowRoom.active = 0;
    room2->UpdateInput(0.01f);
    EXPECT_EQ(room2->active, 1);
    EXPECT_EQ(room2->tractor, v);
    HoldAction("EnterRoom", 0);
    HoldAction("Exit", 1);
    room2->Update(0.01f);
    EXPECT_EQ(room2->active, 0) << "the Exit action leaves";
    gShowRoom.pUpgradeIcon = nullptr;
}

TEST_F(UpgradeRoomTest, WithoutAMachineOnTheStandPaintingLogsAnError)
{
    TLogCapture log;
    roomWindow->SetColorsFromVehicle(0);
    roomWindow->PaintVehiclePart(0, 1);
    EXPECT_EQ(log.Count("SetColorsFromVehicle(): error: No extension nor vehicle set in upgrade room"), 1);
    EXPECT_EQ(log.Count("PaintVehiclePart(): error: No extension nor vehicle set in upgrade room"), 1);
}
}  // namespace
