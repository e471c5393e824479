// The showroom's entry and the upgrade room's entrance measure from the driven machine's body, else
// from the player's body on foot, and from nowhere when the player is neither.

#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/machinery/machine_fixture.h"
#include "farm/gamelogic/showroom/roomview.h"

using ShowRoomPlayer = MachineTest;

TEST_F(ShowRoomPlayer, TheDrivenMachinesBodyElseThePlayerOnFootElseNone)
{
    TVector at(0, 0, 0, 0);
    EXPECT_EQ(RoomPlayerPosition(&at), 0) << "neither driving nor on foot";

    auto* figure = new (g->aFPPlayer.Add()) TFPPlayer();
    g->pPlayer = g->aFPPlayer[0];
    EXPECT_EQ(RoomPlayerPosition(&at), 0) << "a figure without a body stands nowhere";
    figure->pBody = Body(Node("PlayerBody", nullptr, 7.0f, 1.5f, -3.0f), kGeometryCapsule, 0.3f, 1.8f, 0, 80);
    ASSERT_EQ(RoomPlayerPosition(&at), 1);
    EXPECT_FLOAT_EQ(at.x, 7.0f);
    EXPECT_FLOAT_EQ(at.z, -3.0f);

    // Driving, the machine's body counts (its chassis 1.2 m above the root), not the figure.
    TGameVehicle* lynx = Vehicle(30, 4, "Lynx");
    g->pVehicle = reinterpret_cast<decltype(g->pVehicle)>(lynx);
    ASSERT_EQ(RoomPlayerPosition(&at), 1);
    EXPECT_FLOAT_EQ(at.x, 30.0f);
    EXPECT_FLOAT_EQ(at.y, 1.2f);
    EXPECT_FLOAT_EQ(at.z, 4.0f);

    lynx->pBody = nullptr;
    EXPECT_EQ(RoomPlayerPosition(&at), 0) << "a machine without a body stands nowhere";
    g->pVehicle = nullptr;
    g->pPlayer = nullptr;
    g->aFPPlayer.DeleteAndFree();
}
