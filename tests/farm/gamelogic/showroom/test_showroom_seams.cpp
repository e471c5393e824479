// The game frame's calls of the showrooms and the upgrade room: the level's first showroom record is
// gShowRoom, other records do nothing, and the machines' own calls go on to the machines.

#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameseams.h"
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

TEST_F(ShowRoomSeamsTest, TheFirstRecordIsTheShowroomAndTheOthersDoNothing)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Scene();
    void* first = g->aShowRoom[0];
    void* second = g->aShowRoom[1];
    TFrameMachinerySeam* frame = gFrameSeams.machinery;
    gGameSeams.machinery->PrepareShowRoom(first);
    gGameSeams.machinery->PrepareUpgradeRoom();
    EXPECT_EQ(gShowRoom.ready, 1) << "initialised from the level's nodes";
    EXPECT_EQ(frame->UpgradeRoomExists(), 1);

    gShowRoom.enterRequested = 1;
    EXPECT_EQ(frame->ShowRoomOpenRequested(first), 1);
    EXPECT_EQ(frame->ShowRoomOpenRequested(second), 0);
    frame->ShowRoomClearOpenRequest(first);
    EXPECT_EQ(gShowRoom.enterRequested, 0);

    frame->ShowRoomOpen(second);
    EXPECT_EQ(gShowRoom.active, 0);
    frame->ShowRoomOpen(first);
    EXPECT_EQ(frame->ShowRoomIsActive(first), 1);
    EXPECT_EQ(frame->ShowRoomIsActive(second), 0);
    EXPECT_EQ(gCameraManager->GetCamera(), &roomCamera);
    Type("A");
    frame->ShowRoomUpdate(first, 0.0f);
    EXPECT_EQ(TShowRoom::sSearch.GetLength(), 0) << "no update without a time step";
    frame->ShowRoomUpdate(first, 0.02f);
    EXPECT_EQ(std::string(TShowRoom::sSearch.items), "A");
    frame->ShowRoomLeave(first);
    EXPECT_EQ(frame->ShowRoomIsActive(first), 0);
    EXPECT_EQ(gCameraManager->GetCamera(), &gameCamera);
}

TEST_F(ShowRoomSeamsTest, TheEntryIconIsDrawnTwiceAFrameAndMachineCallsGoOn)
{
    Scene();
    gGameSeams.machinery->PrepareShowRoom(g->aShowRoom[0]);
    gShowRoom.pEntryIcon = room.pEntryIcon;
    gShowRoom.pEntryPoint = room.pEntryPoint;
    PlayerAt(TVector(0, 0, 10, 1));
    gFrameSeams.machinery->ShowRoomRender(g->aShowRoom[0]);
    EXPECT_EQ(Icons().size(), 2u);
    gFrameSeams.machinery->ShowRoomRender(g->aShowRoom[1]);
    EXPECT_TRUE(Icons().empty());
    EXPECT_EQ(gFrameSeams.machinery->ShowRoomInRange(), 1) << "10 m from the entry";
    PlayerAt(TVector(0, 0, 60, 1));
    gFrameSeams.machinery->ShowRoomRender(g->aShowRoom[0]);
    EXPECT_EQ(gFrameSeams.machinery->ShowRoomInRange(), 0) << "40 m from the entry";

    TGameVehicle* v = Vehicle(0, 0, "Alpha");
    EXPECT_EQ(gFrameSeams.machinery->GetPosition(v).Distance(v->GetPosition()), 0.0f) << "the machines answer";
}
}  // namespace
