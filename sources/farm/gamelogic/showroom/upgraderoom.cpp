/*
 * Takes the driven tractor and its implements apart, shows them one at a time on a stand and
 * couples them again on leaving. TestEntrance finds out whether the player is close enough,
 * UpdateInput acts on that and calls Enter, and Enter records couplings and placements through
 * _Collect before ShowOnStand moves a machine. Cycle pairs PutBack for the old machine with
 * ShowOnStand for the next. Throughout, place 0 is the tractor and place n is aImplement[n - 1].
 * Enter, Update, PutBack and Leave do nothing until Initialize has set ready.
 */
#include "farm/gamelogic/showroom/upgraderoom.h"

#include "ageia/dynamics.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/showroom/roomview.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/showroom/upgraderoomwindow.h"

TUpgradeRoom gUpgradeRoom;
float TUpgradeRoom::sPitch = -15.0f;
// The prices stand in the order of partChanged: changed parts 0 and 2 cost 5000 + 1000 = 6000 in
// PaintPrice.
const int kPaintPrices[kPaintParts] = {5000, 3000, 1000, 2000};

namespace
{
constexpr TName kLeftButton = TName::FromText("mbLeftButton");

// The level's item of the machine: the one whose model is the name of the machine's prop data pool.
TMachineShopItem* ItemOfModel(TName model) { return FindShopItemByModel(model); }

// A machine without a showroom node is put straight onto the stand's own matrix.
TMatrix StandPlacement(const TMatrix& stand, TNode* showRoomNode, TDynamicsBody* body, const TMatrix& offset)
{
    return showRoomNode ? __ShowRoomToRoot(stand, showRoomNode, body, offset) : stand;
}

// The price goes in steps and not in proportion: dirt of 0.005 is free, 0.5 costs 10 and 0.8 costs
// 40.
float DirtPrice(float dirt) { return dirt >= 0.7f ? 40.0f : dirt >= 0.01f ? 10.0f : 0.0f; }
}  // namespace

ONDA_VARIABLE(upgraderoom_autorotate, TVariableValue::Int(1), 0, "Upgraderoom vehicle autorotate") {}

// ---------------------------------------------------------------------------
// The room

TUpgradeRoom::TUpgradeRoom()
    : tractor(nullptr), implement(nullptr), shopItem(nullptr), camera(nullptr), savedCamera(nullptr),
      position(nullptr), entrance(nullptr), implementCount(0), aImplement{}, savedPlacementCount(0), aSavedPlacement{},
      couplingCount(0), aCoupling{}, active(0), ready(0), yaw(0.0f), entranceIcon(nullptr),
      tractorPlacement(TMatrix::cIdentity), selectedUpgradesTotal(0.0f), partChanged{}, entranceInRange(0), index(-1),
      pPlayerTractor(nullptr), pWindow(nullptr)
{
}

void TUpgradeRoom::Initialize() { ready = FindRoomScene(&camera, &position); }

void TUpgradeRoom::SetLights(int on)
{
    // The showroom's light switch serves the same nodes.
    gShowRoom.SetLights(on);
}

void TUpgradeRoom::TestEntrance()
{
    // Cleared first, so that each early return below leaves the entrance closed for UpdateInput.
    entranceInRange = 0;
    TVector player;
    if (!entrance || !RoomPlayerPosition(&player))
        return;
    entranceIcon = gShowRoom.pUpgradeIcon;
    const TVector at = entrance->GetWorldMatrix().GetTranslation();
    float x = 0, y = 0, depth = 0;
    RoomProject(at, &x, &y, &depth);
    const float d = player.Distance(at);
    // Beyond a distance of 25, or with a projected depth past 1, there is neither an icon nor a
    // way in.
    if (d > 25.0f || depth > 1.0f)
        return;
    float alpha = 0, half = 0;
    EntryIconSize(d, &alpha, &half);
    RoomDrawIcon(entranceIcon, x - half, y - half, x + half, y + half, alpha);
    // The entrance opens only while its icon can be seen; an alpha of 0 keeps it closed.
    entranceInRange = alpha != 0.0f ? 1 : 0;
}

void TUpgradeRoom::UpdateInput(float dt)
{
    // The press is used up here even when entering is refused, so the camera is not controlled in
    // that frame. Entering takes a driven tractor and a showroom that is not active.
    if (entranceInRange && RoomActionPressed(TName("EnterRoom")))
    {
        if (RoomDrivenTractor() && !gShowRoom.active)
            Enter();
        return;
    }
    if (ready && active)
        ControlRoomCamera(camera, tractor, &sPitch, &yaw, dt);
}

void TUpgradeRoom::Update(float dt)
{
    if (!ready || !active)
        return;
    if (tractor)
        tractor->UpdateAppearance();
    if (implement)
        implement->UpdateAppearance();
    SetLights(1);
    if (camera && !RoomInputHeld(kLeftButton) && sVariableupgraderoom_autorotate.value.GetInt() != 0)
    {
        // At 5 degrees a second a full turn takes 72 seconds. The wrap keeps yaw from growing for
        // as long as the room is open.
        yaw += 5.0f * dt;
        if (yaw > 360.0f)
            yaw -= 360.0f;
        PlaceCameraOnOrbit(camera, sPitch, yaw);
    }
    if (RoomActionDown(TName("Exit")))
        Leave();
}

// Goes depth first, so a machine is recorded before those coupled behind it. Each coupling is
// written down while it still holds, and the connector is released only after the recursion.
// aImplement and aSavedPlacement are filled together and share their index, which PutBack relies
// on.
void TUpgradeRoom::_Collect(TVehicleConnector* const* connectors, int count, bool tractorConnectors)
{
    for (int i = 0; i < count; ++i)
    {
        TVehicleConnector* c = connectors[i];
        if (!c)
            continue;
        TExtensionAttachment* attachment = c->pExtAttachment;
        TGameVehicleExtension* e = attachment ? attachment->pExtension : nullptr;
        bool known = false;
        for (int k = 0; k < implementCount; ++k)
            known = known || aImplement[k] == e;
        // Beyond the eighth implement (and on a coupling loop) the rest stays coupled.
        if (e && !known && implementCount < kUpgradeRoomChain)
        {
            THook* hook = c->pAttachedWith;
            aCoupling[couplingCount++] = {hook, hook ? hook->pHookHitchAttached : nullptr, attachment, c,
                                          attachment->IsShaftCoupled()};
            aSavedPlacement[savedPlacementCount++] = __RootOfBody(e->BodyOffset, e->pBody);
            aImplement[implementCount++] = e;
            _Collect(e->aVehicleConnector.items, e->aVehicleConnector.count, false);
            c->Disconnect(1);
        }
        else if (tractorConnectors && !e)
            c->Disconnect(1);
    }
}

// Expects exactly one of the two machines: with v null, e is used untested. The body stops being
// dynamic so that the physics does not move it on the stand; PutBack makes it dynamic again.
void TUpgradeRoom::_Freeze(TGameVehicle* v, TGameVehicleExtension* e)
{
    TNode* node = v ? v->GetNode() : e->GetNode();
    if (node && position)
        node->SetWorldMatrix(position->GetWorldMatrix(), TName());
    if (TDynamicsBody* body = v ? v->pBody : e->pBody)
        body->SetDynamic(0);
}

void TUpgradeRoom::Enter()
{
    if (!ready || !camera)
        return;
    index = 0;
    // The camera before the room's is kept first: the stand switches to the room's.
    savedCamera = RoomCurrentCamera();
    if (TGameVehicle* v = RoomDrivenTractor())
    {
        // _Collect appends to the lists, so the counts must start from 0.
        implementCount = savedPlacementCount = couplingCount = 0;
        _Collect(v->aVehicleConnector.items, v->aVehicleConnector.count, true);
        pPlayerTractor = v;
        // Read before ShowOnStand moves the tractor, because PutBack teleports it back to this
        // matrix.
        tractorPlacement = v->GetRootMatrix();
        ShowOnStand(0);
    }
    active = 1;
    RoomUseCamera(camera);
    if (pWindow)
        pWindow->ShowUI(1);
    RoomSetCursor(1);
}

void TUpgradeRoom::ShowOnStand(int at)
{
    if (!position)
        return;
    if (at == 0 && pPlayerTractor)
    {
        TGameVehicle* v = tractor = pPlayerTractor;
        shopItem = ItemOfModel(v->ShopItem.model);
        _Freeze(v, nullptr);
        const TMatrix p = StandPlacement(position->GetWorldMatrix(), v->pShowRoomNode, v->pBody, v->BodyOffset);
        v->ShowDriver(0);
        if (pWindow)
        {
            pWindow->SetColorsFromVehicle(0);
            pWindow->SetMachineName(shopItem);
            pWindow->FillUpgrades(v);
        }
        v->Deactivate();
        v->Teleport(p, 1, 1);
    }
    else if (at >= 1 && at <= implementCount)
    {
        TGameVehicleExtension* e = implement = aImplement[at - 1];
        shopItem = ItemOfModel(e->ShopItem.model);
        _Freeze(nullptr, e);
        const TMatrix p = StandPlacement(position->GetWorldMatrix(), e->pShowRoomNode, e->pBody, e->BodyOffset);
        if (pWindow)
        {
            pWindow->SetMachineName(shopItem);
            pWindow->SetColorsFromVehicle(0);
        }
        e->Reset(p, 1, 1);
    }
    RoomUseCamera(camera);
    index = at;
}

// Undoes ShowOnStand for the same place: the saved placement, the dynamic body and, for the
// tractor, its driver and activation. The paint marks are cleared, so PaintPrice starts from 0 for
// the next machine.
void TUpgradeRoom::PutBack(int at)
{
    if (!ready)
        return;
    if (at == 0 && tractor)
    {
        tractor->Teleport(tractorPlacement, 0, 0);
        if (tractor->pBody)
            tractor->pBody->SetDynamic(1);
        tractor->ShowDriver(1);
        if (pWindow)
            pWindow->SetColorsFromVehicle(1);
        ClearPartChanged(-1);
        tractor->Activate(0);
        tractor = nullptr;
    }
    else if (at >= 1 && at <= implementCount && implement)
    {
        implement->Reset(aSavedPlacement[at - 1], 0, 0);
        if (implement->pBody)
            implement->pBody->SetDynamic(1);
        if (pWindow)
            pWindow->SetColorsFromVehicle(1);
        ClearPartChanged(-1);
        implement = nullptr;
    }
}

void TUpgradeRoom::Cycle(int forward)
{
    if (implementCount <= 0)
        return;
    // The places form a ring. With two implements, forward runs 0, 1, 2 and then 0 again, and
    // backward from 0 leads to 2.
    int next = forward ? index + 1 : index - 1;
    if (next > implementCount)
        next = 0;
    if (next < 0)
        next = implementCount;
    PutBack(index);
    ShowOnStand(next);
    // The pager counts from 1 and includes the tractor, so place 1 with two implements shows as 2
    // of 3.
    if (pWindow)
        pWindow->SetPager(index + 1, implementCount + 1);
}

void TUpgradeRoom::Leave()
{
    if (!ready)
        return;
    SetLights(0);
    active = 0;
    // The machine on the stand must be back at its saved placement before the couplings are made
    // again; Cycle has already returned the others.
    PutBack(index);
    for (int i = 0; i < couplingCount; ++i)
    {
        // The recorded order runs from the tractor outwards. A coupling that had a hook is
        // restored through it, others through the connector, and the shaft is requested only where
        // it was coupled on entering.
        const TRoomCoupling& c = aCoupling[i];
        if (c.hook)
            c.hook->Connect(c.hitch);
        else if (c.connector && c.attachment)
            c.connector->Connect(c.attachment);
        if (c.shaftCoupled)
            c.attachment->ShaftConnectRequest();
    }
    tractor = nullptr;
    shopItem = nullptr;
    RoomUseCamera(savedCamera);
    savedCamera = nullptr;
    // The counts are cleared only after the loop above has used them.
    implementCount = savedPlacementCount = couplingCount = 0;
    index = -1;
    // The window ends the previews on the player's tractor's actions.
    if (pWindow)
        pWindow->ShowUI(0);
    pPlayerTractor = nullptr;
    RoomSetCursor(0);
    selectedUpgradesTotal = 0.0f;
}

int TUpgradeRoom::PaintPrice() const
{
    int price = 0;
    for (int p = 0; p < kPaintParts; ++p)
        if (partChanged[p])
            price += kPaintPrices[p];
    return price;
}

int TUpgradeRoom::WashPrice() const
{
    TGameVehicle* v = pPlayerTractor ? pPlayerTractor : RoomDrivenTractor();
    if (!v)
        return 0;
    // The tractor's dirt sets the rate for every machine: dirt of 0.5 with two implements costs 10
    // * 3 = 30.
    return int(DirtPrice(v->vehicledirt) * float(1 + implementCount));
}

// Only the dirt is reset here; no money is taken. Outside the room implementCount is 0, so just
// the driven tractor is washed.
void TUpgradeRoom::Wash()
{
    if (TGameVehicle* v = pPlayerTractor ? pPlayerTractor : RoomDrivenTractor())
        v->vehicledirt = 0.0f;
    for (int i = 0; i < implementCount; ++i)
        aImplement[i]->dirt = 0.0f;
}

// A negative part clears all the marks, otherwise only the mark of that part.
void TUpgradeRoom::ClearPartChanged(int part)
{
    for (int p = 0; p < kPaintParts; ++p)
        if (part < 0 || part == p)
            partChanged[p] = 0;
}
