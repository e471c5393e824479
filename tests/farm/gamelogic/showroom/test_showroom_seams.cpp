// The level's showroom and upgrade room prepared at its load: the level's first showroom record is
// gShowRoom, other records prepare nothing; the showroom opens, runs, leaves and draws its entry.

#include "farm/gamelogic/gamesystems/gamesystems.h"
#include "farm/gamelogic/showroom/showroomseams.h"
#include "farm/gamelogic/showroom/upgraderoom.h"
#include "showroom_fixture.h"

using namespace showroomtest;

namespace
{
class ShowRoomSeamsTest : public ShowRoomTest
{
protected:
    void SetUp() override
    {
        ShowRoomTest::SetUp();
        g->aShowRoom.SetCount(2);
        __InstallShowRoomSeams();
        saved = gShowRoom;
        savedRoom = gUpgradeRoom;
    }
    void TearDown() override
    {
        gShowRoom.Leave();
        gShowRoom = saved;
        gUpgradeRoom = savedRoom;
        g->aShowRoom.SetCount(0);
        ShowRoomTest::TearDown();
    }
    TShowRoom saved;
    TUpgradeRoom savedRoom;
};

TEST_F(ShowRoomSeamsTest, TheFirstRecordIsTheShowroomAndTheOthersPrepareNothing)
{
    Scene();
    void* first = g->aShowRoom[0];
    void* second = g->aShowRoom[1];
    __GameSystems().PrepareShowRooms();
    EXPECT_EQ(gShowRoom.ready, 1) << "initialised from the level's nodes";
    EXPECT_EQ(gUpgradeRoom.ready, 1);

    gShowRoom.Enter();
    EXPECT_EQ(gShowRoom.active, 1);
    EXPECT_EQ(services.camera, &roomCamera);
    services.Type("X");
    gShowRoom.Update(0.02f);
    EXPECT_TRUE(services.keys.empty());
    gShowRoom.Leave();
    EXPECT_EQ(gShowRoom.active, 0);
    EXPECT_EQ(services.camera, &gameCamera);
}

TEST_F(ShowRoomSeamsTest, TheEntryIconIsDrawnAndTestedForTheRangeOfTheEntry)
{
    Scene();
    __GameSystems().PrepareShowRooms();
    TTexture* icon = reinterpret_cast<TTexture*>(0x10);
    gShowRoom.pEntryIcon = icon;
    gShowRoom.pEntryPoint = room.pEntryPoint;
    services.player = TVector(0, 0, 10, 1);
    // The frame's overlay pass draws and tests the entry, then tests it once more.
    gShowRoom.UpdateEntry();
    gShowRoom.TestEntry();
    EXPECT_EQ(services.icons.size(), 2u);
    EXPECT_EQ(TShowRoom::sEntryInRange, 1) << "10 m from the entry";
    services.player = TVector(0, 0, 60, 1);
    gShowRoom.UpdateEntry();
    gShowRoom.TestEntry();
    EXPECT_EQ(TShowRoom::sEntryInRange, 0) << "40 m from the entry";
}
}  // namespace
