// The showroom's entry and the upgrade room's entrance measure from the driven machine's body, else
// from the player on foot, and from nowhere when the player is neither.

#include "farm/gamelogic/machinery/machine_fixture.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/showroom/showroom.h"

using ShowRoomPlayer = MachineTest;

TEST_F(ShowRoomPlayer, TheDrivenMachinesBodyElseThePlayerOnFootElseNone)
{
    TShowRoomServices services;
    TVector at(0, 0, 0, 0);
    EXPECT_EQ(services.GetPlayerPosition(&at), 0) << "neither driving nor on foot";

    // A figure on foot, its body standing at (7, 1.5, -3).
    TFPPlayer figure;
    figure.pBody = Body(Node("Figure", nullptr, 7.0f, 1.5f, -3.0f), kGeometryBox, 0.3f, 0.9f, 0.3f, 80);
    g->pPlayer = reinterpret_cast<decltype(g->pPlayer)>(&figure);
    ASSERT_EQ(services.GetPlayerPosition(&at), 1);
    EXPECT_FLOAT_EQ(at.x, 7.0f);
    EXPECT_FLOAT_EQ(at.z, -3.0f);

    // Driving, the machine's body counts (its chassis 1.2 m above the root), not the figure.
    TGameVehicle* lynx = Vehicle(30, 4, "Lynx");
    g->pVehicle = reinterpret_cast<decltype(g->pVehicle)>(lynx);
    ASSERT_EQ(services.GetPlayerPosition(&at), 1);
    EXPECT_FLOAT_EQ(at.x, 30.0f);
    EXPECT_FLOAT_EQ(at.y, 1.2f);
    EXPECT_FLOAT_EQ(at.z, 4.0f);

    lynx->pBody = nullptr;
    EXPECT_EQ(services.GetPlayerPosition(&at), 0) << "a machine without a body stands nowhere";
    g->pPlayer = nullptr;
}
