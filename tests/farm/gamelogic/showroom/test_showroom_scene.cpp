// The showroom scene: its nodes at initialisation, entering and leaving, the orbit and zoom limits,
// the list with its filters, the typed search, stepping through the list, the machine on the stand
// with the colour commands' vehicle, the tractor on show steering, the entry icon and the white
// backdrop.

#include "engine/system/command.h"
#include "farm/gamelogic/vehicle2.h"
#include "ogame/shadow/shadow.h"
#include "showroom_fixture.h"

using namespace showroomtest;

namespace
{
// Reads the node's own flag and does not look at its parents, so a node under a hidden parent can
// still count as visible.
bool Visible(const TNode* n) { return n->flags & kNodeVisible; }

TEST_F(ShowRoomTest, WithoutTheRoomNodeNothingRuns)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    // Scene() is left out on purpose, so there is no room node to find. Initialize leaves `ready`
    // at 0, and Enter must then leave the game's camera in place.
    room.Initialize();
    EXPECT_EQ(room.ready, 0);
    room.Enter();
    EXPECT_EQ(room.active, 0);
    EXPECT_EQ(gCameraManager->GetCamera(), &gameCamera);
}

TEST_F(ShowRoomTest, InitialisationFindsTheSceneAndEnteringSwapsCameraAndInput)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Scene();
    EXPECT_EQ(room.ready, 1);
    EXPECT_EQ(room.pCamera, &roomCamera);
    EXPECT_EQ(room.pNodeMachinery, stand);
    // The nodes placed on the stand in the scene are hidden at initialisation, which leaves the
    // stand empty for the machine on show.
    EXPECT_FALSE(Visible(standChildren[0]));
    EXPECT_FALSE(Visible(standChildren[1]));
    EXPECT_FALSE(Visible(lamps[0])) << "lights off outside";
    EXPECT_TRUE(Visible(sun));

    room.Enter();
    EXPECT_EQ(room.active, 1);
    EXPECT_EQ(gCameraManager->GetCamera(), &roomCamera);
    EXPECT_EQ(gCameraManager->GetRenderCamera(), &roomCamera);
    EXPECT_TRUE(RoomIsBufferedInput());
    EXPECT_EQ(room.GetVehicle(), MachineOf("Alpha"));
    EXPECT_EQ(MachinerySystem.GetShowRoomVehicle(), MachineOf("Alpha")) << "the machine on show for the commands";
    // The lights are checked after an Update and not straight after Enter: lamps on and sun off,
    // the reverse of the state outside.
    room.Update(0.01f);
    EXPECT_TRUE(Visible(lamps[0])) << "lights on inside";
    EXPECT_FALSE(Visible(sun));

    // Leaving has to undo each step of entering: camera, buffered input, the machine's prop and
    // the lamps. The show room vehicle is cleared as well, so the commands no longer find a
    // machine to act on.
    room.Leave();
    EXPECT_EQ(room.active, 0);
    EXPECT_EQ(gCameraManager->GetCamera(), &gameCamera) << "the saved camera comes back";
    EXPECT_EQ(room.savedCamera, nullptr);
    EXPECT_FALSE(RoomIsBufferedInput());
    EXPECT_FALSE(Visible(vehicleProp.pNode));
    EXPECT_EQ(room.GetVehicle(), nullptr);
    EXPECT_EQ(MachinerySystem.GetShowRoomVehicle(), nullptr);
    EXPECT_FALSE(Visible(lamps[0]));
}

TEST_F(ShowRoomTest, TheMachineOnShowStandsOnTheStandAndTheShadowsAreRebuilt)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Scene();
    ASSERT_NE(gShadowManagerObject, nullptr);
    // Cleared first, so that the 1 checked below can only come from Enter.
    gShadowManagerObject->rebuild = 0;
    room.Enter();
    EXPECT_NEAR(MachineOf("Alpha")->GetRootMatrix().GetTranslation().x, 100.0f, 1e-3f);
    EXPECT_EQ(gShadowManagerObject->rebuild, 1);
    // The colour commands act on the tractor on show.
    gCommandManager->ExecuteLine("vehicle.basecolor 0xFF00FF00");
    // 0xFF00FF00 has a full green byte and empty red and blue ones, hence g is 1 and r is 0.
    EXPECT_FLOAT_EQ(MachineOf("Alpha")->VehicleColor[0].g, 1.0f);
    EXPECT_FLOAT_EQ(MachineOf("Alpha")->VehicleColor[0].r, 0.0f);
}

TEST_F(ShowRoomTest, FiltersOfOneKindWidenAndOfTwoKindsNarrow)
{
    // Each item differs in what a filter can ask for. Oldie is flagged historical, Hidden lacks
    // the showroom flag and must not turn up in any list, and Cutter alone has locaMowers.
    Item("Alpha", "locaTractor", "locaBrandX");
    Item("Plough", "locaExtension", "locaBrandY");
    Item("Oldie", "locaTractor", "locaBrandX", kShopItemInShowroom | kShopItemHistorical);
    Item("Hidden", "locaTractor", "locaBrandX", 0);
    Item("Cutter", "locaExtension", "locaBrandX", kShopItemInShowroom, "locaMowers");
    Scene();
    room.Enter();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha", "Plough", "Cutter"})) << "offered, not historical";
    // Kind 1 is the type, 2 the group below it and 3 the brand. Brand X passes Alpha and Cutter,
    // the extension type passes Plough and Cutter, so both together leave Cutter. locaHistorical
    // is of kind 1 too but does not narrow: alone it adds Oldie to the full list, and beside brand
    // X it adds Oldie to Alpha and Cutter.
    const struct
    {
        std::vector<TShowRoomFilter> filters;
        std::vector<std::string> listed;
    } cases[] = {
        {{{TName("locaHistorical"), 1}}, {"Alpha", "Plough", "Oldie", "Cutter"}},
        {{{TName("locaBrandX"), 3}}, {"Alpha", "Cutter"}},
        {{{TName("locaBrandX"), 3}, {TName("locaBrandY"), 3}}, {"Alpha", "Plough", "Cutter"}},
        {{{TName("locaBrandX"), 3}, {TName("locaExtension"), 1}}, {"Cutter"}},
        {{{TName("locaMowers"), 2}}, {"Cutter"}},
        {{{TName("locaBrandX"), 3}, {TName("locaHistorical"), 1}}, {"Alpha", "Oldie", "Cutter"}},
        {{{TName("locaBrandY"), 3}, {TName("locaTractor"), 1}}, {}},
    };
    for (const auto& c : cases)
    {
        for (const TShowRoomFilter& f : c.filters)
            room.AddFilter(f.kind, f.value);
        EXPECT_EQ(Listed(), c.listed) << c.filters.size() << " filters, first " << c.filters[0].value.GetString();
        // Takes the case's filters off again, since the room stays entered and the next case must
        // start from the unfiltered list.
        for (const TShowRoomFilter& f : c.filters)
            room.RemoveFilter(f.kind, f.value);
    }
    // Plough is the only machine of brand Y and it is no tractor, so the second filter empties the
    // list. Both props must then be hidden, not just the one last used.
    room.AddFilter(3, TName("locaBrandY"));
    room.AddFilter(1, TName("locaTractor"));
    EXPECT_FALSE(Visible(vehicleProp.pNode)) << "an empty list shows no machine";
    EXPECT_FALSE(Visible(extensionProp.pNode));
    // Removing the filter is enough to bring Plough back on show; no Update is needed in between.
    room.RemoveFilter(1, TName("locaTractor"));
    EXPECT_EQ(OnShow(), "Plough");
    EXPECT_TRUE(Visible(extensionProp.pNode)) << "an implement on the implement prop";
    EXPECT_NE(room.GetExtension(), nullptr);
    EXPECT_EQ(MachinerySystem.GetShowRoomExtension(), room.GetExtension());
}

TEST_F(ShowRoomTest, FilterValuesAndTheirBounds)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Item("Plough", "locaExtension", "locaBrandX", kShopItemInShowroom, "locaPloughs");
    Item("Hidden", "locaTractor", "locaBrandZ", 0);
    Scene();
    TShowRoomFilter values[kShowRoomFilterValues];
    const int count = room.CollectFilterValues(values, kShowRoomFilterValues);
    // Values come in the order in which the items first bring them, each once: Alpha gives its
    // type and brand, Plough adds its type and group but not the brand already there. Hidden adds
    // nothing, so locaBrandZ is missing. locaHistorical comes last, although no item here is
    // historical.
    const std::vector<std::pair<const char*, int>> expected = {
        {"locaTractor", 1}, {"locaBrandX", 3}, {"locaExtension", 1}, {"locaPloughs", 2}, {"locaHistorical", 1}};
    // Stops on a wrong count, because the loop below would otherwise compare entries that were
    // never filled.
    ASSERT_EQ(count, int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(values[i].value, TName(expected[i].first)) << i;
        EXPECT_EQ(values[i].kind, expected[i].second) << i;
    }
    room.Enter();
    for (int i = 0; i < 60; ++i)
        room.AddFilter(3, TName(("locaBrand" + std::to_string(i)).c_str()));
    EXPECT_EQ(room.filters.GetCount(), 48) << "the 49th filter is refused";
    room.AddFilter(3, TName("locaBrand0"));
    EXPECT_EQ(room.filters.GetCount(), 48);
}

// The machines' names are their text keys here ("locaAlpha"): the search looks in those.
TEST_F(ShowRoomTest, SearchTypingBackspaceAndDelete)
{
    // The texts searched are locaAlpha, locaBeta and locaAlfalfa. Their common start matters: a
    // single L matches all three.
    Item("Alpha", "locaTractor", "locaBrandX");
    Item("Beta", "locaTractor", "locaBrandX");
    Item("Alfalfa", "locaTractor", "locaBrandX");
    Scene();
    room.Enter();
    // Typed letters are kept in capitals and match without regard to case, anywhere in the name.
    // Only locaAlfalfa contains "lf".
    Type("lf");
    room.Update(0.01f);
    EXPECT_EQ(std::string(TShowRoom::sSearch.items), "LF");
    EXPECT_EQ(OnShow(), "Alfalfa");
    Type("z");
    room.Update(0.01f);
    EXPECT_EQ(std::string(TShowRoom::sSearch.items), "LF") << "a letter matching nothing is dropped";
    EXPECT_EQ(OnShow(), "Alfalfa");
    // With "L" left, all three names match, so the first in the list is shown and not the machine
    // that was on show before.
    Key(kKeyCodeBackspace, 0, 0);
    room.Update(0.01f);
    EXPECT_EQ(std::string(TShowRoom::sSearch.items), "L");
    EXPECT_EQ(OnShow(), "Alpha");
    // Delete and the letter are both waiting when Update runs, so this also checks that keys are
    // handled in the order typed: the other way round the text would end up empty. Of the three
    // names only locaBeta has an e.
    Key(kKeyCodeDelete, 0, 0);
    Type("e");
    room.Update(0.01f);
    EXPECT_EQ(std::string(TShowRoom::sSearch.items), "E") << "Delete empties, then E";
    EXPECT_EQ(OnShow(), "Beta");
    // "ET" would match locaBeta, so a T taken by mistake would stay in the search text; it is the
    // ctrl modifier that keeps it out.
    Key(16, u't', kKeyModifierCtrl);
    Key(60, u'x', 0);
    room.Update(0.01f);
    EXPECT_EQ(std::string(TShowRoom::sSearch.items), "E") << "ctrl and keys above Space are ignored";
}

TEST_F(ShowRoomTest, SearchTextStopsAt31Characters)
{
    // The name has more letters than are typed, so every added A still matches and the length
    // limit alone can stop the text.
    Item(std::string(40, 'a').c_str(), "locaTractor", "locaBrandX");
    Scene();
    room.Enter();
    Type(std::string(35, 'a').c_str());
    room.Update(0.01f);
    EXPECT_EQ(TShowRoom::sSearch.GetLength(), 31);
}

TEST_F(ShowRoomTest, NextAndPreviousStopAtTheEnds)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Item("Beta", "locaTractor", "locaBrandY");
    Scene();
    room.Enter();
    // At the first machine Previous stays at index 0 and does not wrap round to the last; Next
    // does the same at the other end.
    room.Previous();
    EXPECT_EQ(room.listIndex, 0);
    room.Next();
    EXPECT_EQ(OnShow(), "Beta");
    EXPECT_EQ(room.GetVehicle(), MachineOf("Beta"));
    room.Next();
    EXPECT_EQ(room.listIndex, 1);
    room.Previous();
    EXPECT_EQ(room.GetVehicle(), MachineOf("Alpha")) << "the prop shows the other copy again";
    // Only Beta has brand Y, so the list shrinks to one entry and its index starts again at 0.
    room.AddFilter(3, TName("locaBrandY"));
    room.Next();
    EXPECT_EQ(room.listIndex, 0) << "a one-machine list is not stepped";
}

TEST_F(ShowRoomTest, OrbitPitchAndZoomStayInTheirLimits)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Scene();
    room.Enter();
    // The camera orbits a point 1 m above the origin, and the distance to this point is what
    // zooming changes.
    const TVector pivot(0, 1, 0, 1);
    Hold("mbLeftButton");
    // A value of 30 turns the pitch by 60, more than the whole range from -35 to 5 spans, so the
    // lower limit is reached from any start inside it.
    HoldAction("rotateforward", 30);  // pitch - 60
    room.UpdateInput(0.01f);
    EXPECT_FLOAT_EQ(TShowRoom::sPitch, -35.0f);
    // Held values last until they are changed, so the old direction has to be zeroed or it would
    // work against the new one. The 50 then means +100, from -35 to 65, which is cut to 5.
    HoldAction("rotateforward", 0);
    HoldAction("rotatebackward", 50);
    room.UpdateInput(0.01f);
    EXPECT_FLOAT_EQ(TShowRoom::sPitch, 5.0f);
    EXPECT_NEAR(cameraNode->GetWorldMatrix().GetTranslation().Distance(pivot), 5.0f, 1e-3f) << "orbiting keeps the distance";

    // The same two actions zoom instead of orbiting once the right button is held. A value of 1
    // multiplies the distance by 1.025, from 5 to 5.125.
    Release("mbLeftButton");
    Hold("mbRightButton");
    HoldAction("rotatebackward", 0);
    HoldAction("rotateforward", 1);
    room.UpdateInput(0.01f);
    EXPECT_NEAR(cameraNode->GetWorldMatrix().GetTranslation().Distance(pivot), 5.0f * 1.025f, 1e-3f);
    HoldAction("rotateforward", 100);  // a factor of at most 1.1
    // At 1.1 a step, 5.125 passes 10 on the eighth step, so ten steps are enough to reach the
    // limit and show that it holds.
    for (int i = 0; i < 10; ++i)
        room.UpdateInput(0.01f);
    EXPECT_NEAR(cameraNode->GetWorldMatrix().GetTranslation().Distance(pivot), 10.0f, 1e-3f);
    HoldAction("rotateforward", 0);
    HoldAction("rotatebackward", 100);  // a factor of at least 0.5
    // At 0.5 a step, 10 becomes 5 and then 2.5, which is raised to 3; the remaining steps check
    // that the camera stays there.
    for (int i = 0; i < 10; ++i)
        room.UpdateInput(0.01f);
    EXPECT_NEAR(cameraNode->GetWorldMatrix().GetTranslation().Distance(pivot), 3.0f, 1e-3f);

    EXPECT_FLOAT_EQ(ZoomDistance(9.9f, 4), 10.0f) << "one step never goes past 10 m";
    EXPECT_FLOAT_EQ(ZoomDistance(3.1f, -4), 3.0f) << "nor nearer than 3 m";
}

// The drive model's third and fourth actions turn the front wheels of the tractor on show.
TEST_F(ShowRoomTest, SteeringKeysTurnTheTractorOnShow)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Scene();
    TVehicle2 drive;
    // The drive model is hung on a node of its own, and the tractor on show is pointed to it
    // further down, so the test can read the steering angle directly.
    Node("Drive", nullptr, 0, 0, 0)->AddObject(&drive);
    drive.steerLimit = 30.0f;
    drive.steerRate.Set(40.0f, 40.0f, 0.0f, 100.0f);
    drive.steerAcceleration = drive.returnAcceleration = 200.0f;
    TInputAction left{}, right{};
    TTestKey leftKey, rightKey;
    left.pPrimary = &leftKey;
    right.pPrimary = &rightKey;
    // Index 2 steers left and index 3 right; a right turn gives a positive angle and a left turn a
    // negative one.
    drive.aInputAction[2] = &left;
    drive.aInputAction[3] = &right;
    MachineOf("Alpha")->pVehicle = &drive;
    room.Enter();
    rightKey.Hold(true);
    room.UpdateInput(0.1f);
    EXPECT_GT(drive.steerAngle, 0.0f) << "turned right";
    rightKey.Hold(false);
    leftKey.Hold(true);
    // The wheels are still turned right from the step before, so it takes several steps to bring
    // them back through zero and over to the left.
    for (int i = 0; i < 5; ++i)
        room.UpdateInput(0.1f);
    EXPECT_LT(drive.steerAngle, 0.0f) << "and left";
    leftKey.Hold(false);
    // Without a key the angle must stay exactly as it is: the wheels do not spring back to the
    // middle, although a return acceleration is set.
    const float angle = drive.steerAngle;
    room.UpdateInput(0.1f);
    EXPECT_EQ(drive.steerAngle, angle) << "no key, no input";
    // The drive model lives on this function's stack, so it is taken off its node before it goes
    // out of scope; otherwise the node would keep a pointer to a dead object.
    drive.pNode->DeleteObject(&drive);
}

TEST_F(ShowRoomTest, EntryIconShrinksAndFadesAndIsClickedOnlyAtTheCentre)
{
    // Up to 5 m the icon is opaque and 48 wide, and from 25 m on it is invisible and 24 wide, with
    // a straight line between. At 15 m the share left is (25 - 15) / 20 = 0.5, which gives alpha
    // 0.5 and 24 + 24 * 0.5 = 36.
    const struct
    {
        float d, alpha, size;
    } sizes[] = {{2, 1, 48}, {5, 1, 48}, {15, 0.5f, 36}, {25, 0, 24}, {40, 0, 24}};
    for (const auto& s : sizes)
    {
        float alpha = 0, half = 0;
        EntryIconSize(s.d, &alpha, &half);
        EXPECT_FLOAT_EQ(alpha, s.alpha) << s.d << " m";
        // EntryIconSize hands back half the width, so it is doubled for the comparison.
        EXPECT_FLOAT_EQ(2 * half, s.size) << s.d << " m";
    }

    // The game's camera looks along +z at the entry point 20 m ahead: it is at the screen's centre.
    Scene();
    // The distance runs from the player and not from the camera: z 10 to the entry point at z 20
    // is 10 m. The share left is 15 / 20 = 0.75, hence alpha 0.75 and a width of 24 + 24 * 0.75 =
    // 42.
    PlayerAt(TVector(0, 0, 10, 1));
    EXPECT_EQ(room.TestEntry(), 1);
    std::vector<uxtest::TQuad> icons = Icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_FLOAT_EQ(icons[0].color.a, 0.75f) << "10 m away";
    EXPECT_FLOAT_EQ(icons[0].Right() - icons[0].Left(), 42.0f);
    EXPECT_NEAR((icons[0].Left() + icons[0].Right()) / 2, 960.0f, 0.5f);
    EXPECT_EQ(TShowRoom::sEntryInRange, 1);

    TMatrix aside = TMatrix::cIdentity;
    aside.SetTranslation(TVector(3, 0, 20, 1));  // far aside on the screen: the centre is off the icon
    // The entry point is now about 10.4 m from the player and still in range, so the icon is
    // drawn; only the aim at the screen's centre is lost.
    room.pEntryPoint->SetWorldMatrix(aside, TName());
    EXPECT_EQ(room.TestEntry(), 0);
    ASSERT_EQ(Icons().size(), 1u) << "still drawn";
    // Beyond 25 m nothing is drawn, where in the step before only the click was ruled out.
    PlayerAt(TVector(0, 0, -10, 1));
    EXPECT_EQ(room.TestEntry(), 0);
    EXPECT_EQ(TShowRoom::sEntryInRange, 0) << "30 m away";
    EXPECT_TRUE(Icons().empty());

    // A click counts once the click countdown has run out.
    TMatrix ahead = TMatrix::cIdentity;
    ahead.SetTranslation(TVector(0, 0, 20, 1));
    // Entry point and player are back where the test succeeded before, so only the countdown can
    // hold the click back.
    room.pEntryPoint->SetWorldMatrix(ahead, TName());
    PlayerAt(TVector(0, 0, 10, 1));
    Hold("mbLeftButton");
    // The button stays held from the first frame on. Nine updates run the countdown down without a
    // request and the tenth makes it.
    for (int frame = 0; frame < 9; ++frame)
        room.UpdateEntry();
    EXPECT_EQ(room.enterRequested, 0);
    room.UpdateEntry();
    EXPECT_EQ(room.enterRequested, 1);
}

TEST_F(ShowRoomTest, WhiteBackdropFollowsTheVariableAtOnce)
{
    // The test itself neither builds the scene nor enters the room; a node of this name under
    // ShowRoom is enough for the variable to act on.
    TNode* white = Node("AllWhite", Node("ShowRoom", nullptr, 0, 0, 0), 0, 0, 0);
    white->SetVisible(0, 0);
    TDeferredVariable variable("showroom.white");
    // The node changes inside SetInt, with no room update between setting the variable and
    // checking it.
    variable.SetInt(1);
    EXPECT_TRUE(Visible(white));
    variable.SetInt(0);
    EXPECT_FALSE(Visible(white));
}
}  // namespace
