#pragma once
// The upgrade and paint room: the player drives a tractor up to the showroom's upgrade entrance and
// presses "EnterRoom"; the implements coupled behind it are uncoupled and remembered, the tractor is
// frozen on the showroom's stand under the showroom camera, and the room's window opens. The player
// steps through the tractor and its implements (Cycle), paints, upgrades and washes them; leaving
// (Esc or "Exit") puts every machine back where it was and couples everything again.
//
//     gUpgradeRoom.Initialize();       // after the showroom's
//     gUpgradeRoom.TestEntrance();     // HUD pass, every frame
//     gUpgradeRoom.UpdateInput(dt);    // "EnterRoom" within 25 m of the entrance enters
//
// The room couples and uncouples through the connectors and hooks themselves, reaches the engine as
// roomview.h says, and fills its window, the upgrade room window.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/name.h"

class TNode;
class TNodeObject;
class TTexture;
class TGameVehicle;
class TGameVehicleExtension;
class TVehicleConnector;
class TExtensionAttachment;
class THook;
class THookHitch;
class TDynamicsBody;
class TMachineAction;
struct TMachineShopItem;
class TUpgradeRoomWindow;

enum
{
    kUpgradeRoomChain = 8,
    kPaintParts = 4,
};

struct TRoomCoupling
{
    THook* hook;
    THookHitch* hitch;
    TExtensionAttachment* attachment;
    TVehicleConnector* connector;
    int32_t shaftCoupled;
};

// The paint parts' prices: base colour, second, third, wheels.
extern const int kPaintPrices[kPaintParts];

class TUpgradeRoom
{
public:
    TUpgradeRoom();

    void Initialize();
    void TestEntrance();
    void UpdateInput(float dt);
    void Update(float dt);
    void Enter();
    void Leave();
    void Cycle(int forward);
    void PutBack(int index);
    void ShowOnStand(int index);
    void SetLights(int on);

    // The paint price of the changed parts, the wash price, washing, the part-changed flags.
    int PaintPrice() const;
    int WashPrice() const;
    void Wash();
    void ClearPartChanged(int part);  // -1: all

    // The machine on the stand (the tractor or an implement) and its item.
    TGameVehicle* tractor;
    TGameVehicleExtension* implement;
    TMachineShopItem* shopItem;
    TNodeObject* camera;
    TNodeObject* savedCamera;
    TNode* position;
    TNode* entrance;
    int32_t implementCount;
    TGameVehicleExtension* aImplement[kUpgradeRoomChain];
    int32_t savedPlacementCount;
    TMatrix aSavedPlacement[kUpgradeRoomChain];
    int32_t couplingCount;
    TRoomCoupling aCoupling[kUpgradeRoomChain];
    int32_t active;
    int32_t ready;
    float yaw;
    TTexture* entranceIcon;
    TMatrix tractorPlacement;
    float selectedUpgradesTotal;
    int32_t partChanged[kPaintParts];
    int32_t entranceInRange;
    int32_t index;

    // The player's tractor while the room is active (it stays the driven one).
    TGameVehicle* pPlayerTractor;
    TUpgradeRoomWindow* pWindow;

    static float sPitch;

private:
    void _Collect(TVehicleConnector* const* connectors, int count, bool tractorConnectors);
    void _Freeze(TGameVehicle* v, TGameVehicleExtension* e);
};

extern TUpgradeRoom gUpgradeRoom;
