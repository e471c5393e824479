// The showroom scene: its nodes at initialisation, entering and leaving, the orbit and zoom limits,
// the list with its filters, the typed search, stepping through the list, the machine on the stand,
// the entry icon and the white backdrop.

#include "engine/system/command.h"
#include "showroom_fixture.h"

using namespace showroomtest;

namespace
{
bool Visible(const TNode* n) { return n->flags & kNodeVisible; }

TEST_F(ShowRoomTest, WithoutTheRoomNodeNothingRuns)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    room.Initialize();
    EXPECT_EQ(room.ready, 0);
    room.Enter();
    EXPECT_EQ(room.active, 0);
    EXPECT_EQ(services.camera, &gameCamera);
    EXPECT_EQ(window.shown, -1);
}

TEST_F(ShowRoomTest, InitialisationFindsTheSceneAndEnteringSwapsCameraAndInput)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Scene();
    EXPECT_EQ(room.ready, 1);
    EXPECT_EQ(room.pCamera, &roomCamera);
    EXPECT_EQ(room.pNodeMachinery, stand);
    EXPECT_FALSE(Visible(standChildren[0]));
    EXPECT_FALSE(Visible(standChildren[1]));
    EXPECT_FALSE(Visible(lamps[0])) << "lights off outside";
    EXPECT_TRUE(Visible(sun));

    room.Enter();
    EXPECT_EQ(room.active, 1);
    EXPECT_EQ(services.camera, &roomCamera);
    EXPECT_EQ(services.buffered, 1);
    EXPECT_EQ(window.shown, 1);
    EXPECT_EQ(window.pager, "1/1");
    EXPECT_EQ(window.names, (std::vector<std::string>{"Alpha", "Alpha"})) << "each selection shows twice";
    EXPECT_EQ(room.GetVehicle(), level.machines["AlphaModel"]);
    EXPECT_EQ(services.calls, std::vector<std::string>{"cursor 1"});
    room.Update(0.01f);
    EXPECT_TRUE(Visible(lamps[0])) << "lights on inside";
    EXPECT_FALSE(Visible(sun));

    room.Leave();
    EXPECT_EQ(room.active, 0);
    EXPECT_EQ(services.camera, &gameCamera) << "the saved camera comes back";
    EXPECT_EQ(room.savedCamera, nullptr);
    EXPECT_EQ(services.buffered, 0);
    EXPECT_EQ(window.shown, 0);
    EXPECT_FALSE(Visible(vehicleProp.pNode));
    EXPECT_EQ(room.GetVehicle(), nullptr);
    EXPECT_FALSE(Visible(lamps[0]));
    EXPECT_EQ(services.calls.back(), "cursor 0");
}

TEST_F(ShowRoomTest, TheMachineOnShowStandsOnTheStand)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Scene();
    auto* tractor = static_cast<TGameVehicle*>(level.machines["AlphaModel"]);
    room.Enter();
    EXPECT_NEAR(tractor->GetRootMatrix().GetTranslation().x, 100.0f, 1e-3f);
    EXPECT_EQ(services.shadowInvalidations, 2);
}

TEST_F(ShowRoomTest, FiltersOfOneKindWidenAndOfTwoKindsNarrow)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Item("Plough", "locaExtension", "locaBrandY");
    Item("Oldie", "locaTractor", "locaBrandX", kShopItemInShowroom | kShopItemHistorical);
    Item("Hidden", "locaTractor", "locaBrandX", 0);
    Item("Cutter", "locaExtension", "locaBrandX", kShopItemInShowroom, "locaMowers");
    Scene();
    room.Enter();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha", "Plough", "Cutter"})) << "offered, not historical";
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
        for (const TShowRoomFilter& f : c.filters)
            room.RemoveFilter(f.kind, f.value);
    }
    room.AddFilter(3, TName("locaBrandY"));
    room.AddFilter(1, TName("locaTractor"));
    EXPECT_EQ(window.pager, "0/0") << "an empty list shows no machine";
    EXPECT_FALSE(Visible(vehicleProp.pNode));
    EXPECT_FALSE(Visible(extensionProp.pNode));
    room.RemoveFilter(1, TName("locaTractor"));
    EXPECT_EQ(OnShow(), "Plough");
    EXPECT_TRUE(Visible(extensionProp.pNode)) << "an implement on the implement prop";
    EXPECT_EQ(room.GetExtension(), level.machines["PloughModel"]);
}

TEST_F(ShowRoomTest, FilterValuesAndTheirBounds)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Item("Plough", "locaExtension", "locaBrandX", kShopItemInShowroom, "locaPloughs");
    Item("Hidden", "locaTractor", "locaBrandZ", 0);
    Scene();
    room.Enter();
    const std::vector<std::pair<const char*, int>> expected = {
        {"locaTractor", 1}, {"locaBrandX", 3}, {"locaExtension", 1}, {"locaPloughs", 2}, {"locaHistorical", 1}};
    ASSERT_EQ(window.filters.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(window.filters[i].value, TName(expected[i].first)) << i;
        EXPECT_EQ(window.filters[i].kind, expected[i].second) << i;
    }
    for (int i = 0; i < 60; ++i)
        room.AddFilter(3, TName(("locaBrand" + std::to_string(i)).c_str()));
    EXPECT_EQ(room.filters.GetCount(), 48) << "the 49th filter is refused";
    room.AddFilter(3, TName("locaBrand0"));
    EXPECT_EQ(room.filters.GetCount(), 48);
}

TEST_F(ShowRoomTest, SearchTypingBackspaceAndDelete)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Item("Beta", "locaTractor", "locaBrandX");
    Item("Alfalfa", "locaTractor", "locaBrandX");
    Scene();
    room.Enter();
    const int refreshes = window.refreshes;
    services.Type("lf");
    room.Update(0.01f);
    EXPECT_EQ(std::string(TShowRoom::sSearch.items), "LF");
    EXPECT_EQ(OnShow(), "Alfalfa");
    EXPECT_EQ(window.refreshes, refreshes + 1);
    services.Type("z");
    room.Update(0.01f);
    EXPECT_EQ(std::string(TShowRoom::sSearch.items), "LF") << "a letter matching nothing is dropped";
    EXPECT_EQ(OnShow(), "Alfalfa");
    services.keys.push_back({kKeyCodeBackspace, 0, 0});
    room.Update(0.01f);
    EXPECT_EQ(std::string(TShowRoom::sSearch.items), "L");
    EXPECT_EQ(OnShow(), "Alpha");
    services.keys.push_back({kKeyCodeDelete, 0, 0});
    services.Type("e");
    room.Update(0.01f);
    EXPECT_EQ(std::string(TShowRoom::sSearch.items), "E") << "Delete empties, then E";
    EXPECT_EQ(OnShow(), "Beta");
    services.keys.push_back({16, u't', kKeyModifierCtrl});
    services.keys.push_back({60, u'x', 0});
    room.Update(0.01f);
    EXPECT_EQ(std::string(TShowRoom::sSearch.items), "E") << "ctrl and keys above Space are ignored";
}

TEST_F(ShowRoomTest, SearchTextStopsAt31Characters)
{
    TMachineShopItem* item = Item("Alpha", "locaTractor", "locaBrandX");
    Scene();
    services.texts[item->GetLocaName().GetString()] = std::u16string(40, u'a');
    room.Enter();
    services.Type(std::string(35, 'a').c_str());
    room.Update(0.01f);
    EXPECT_EQ(TShowRoom::sSearch.GetLength(), 31);
}

TEST_F(ShowRoomTest, NextAndPreviousStopAtTheEnds)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Item("Beta", "locaTractor", "locaBrandY");
    Scene();
    room.Enter();
    room.Previous();
    EXPECT_EQ(room.listIndex, 0);
    room.Next();
    EXPECT_EQ(OnShow(), "Beta");
    EXPECT_EQ(window.pager, "2/2");
    room.Next();
    EXPECT_EQ(room.listIndex, 1);
    room.Previous();
    EXPECT_EQ(window.pager, "1/2");
    room.AddFilter(3, TName("locaBrandY"));
    room.Next();
    EXPECT_EQ(room.listIndex, 0) << "a one-machine list is not stepped";
}

TEST_F(ShowRoomTest, OrbitPitchAndZoomStayInTheirLimits)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Scene();
    room.Enter();
    const TVector pivot(0, 1, 0, 1);
    services.held["mbLeftButton"] = 1;
    services.actions["rotateforward"] = 30;  // pitch - 60
    room.UpdateInput(0.01f);
    EXPECT_FLOAT_EQ(TShowRoom::sPitch, -35.0f);
    services.actions["rotateforward"] = 0;
    services.actions["rotatebackward"] = 50;
    room.UpdateInput(0.01f);
    EXPECT_FLOAT_EQ(TShowRoom::sPitch, 5.0f);
    EXPECT_NEAR(cameraNode->GetWorldMatrix().GetTranslation().Distance(pivot), 5.0f, 1e-3f) << "orbiting keeps the distance";

    services.held.clear();
    services.held["mbRightButton"] = 1;
    services.actions["rotatebackward"] = 0;
    services.actions["rotateforward"] = 1;
    room.UpdateInput(0.01f);
    EXPECT_NEAR(cameraNode->GetWorldMatrix().GetTranslation().Distance(pivot), 5.0f * 1.025f, 1e-3f);
    services.actions["rotateforward"] = 100;  // a factor of at most 1.1
    for (int i = 0; i < 10; ++i)
        room.UpdateInput(0.01f);
    EXPECT_NEAR(cameraNode->GetWorldMatrix().GetTranslation().Distance(pivot), 10.0f, 1e-3f);
    services.actions["rotateforward"] = 0;
    services.actions["rotatebackward"] = 100;  // a factor of at least 0.5
    for (int i = 0; i < 10; ++i)
        room.UpdateInput(0.01f);
    EXPECT_NEAR(cameraNode->GetWorldMatrix().GetTranslation().Distance(pivot), 3.0f, 1e-3f);

    EXPECT_FLOAT_EQ(ZoomDistance(9.9f, 4), 10.0f) << "one step never goes past 10 m";
    EXPECT_FLOAT_EQ(ZoomDistance(3.1f, -4), 3.0f) << "nor nearer than 3 m";
}

TEST_F(ShowRoomTest, SteeringKeysTurnTheTractorOnShow)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Scene();
    room.Enter();
    services.steering = 3;
    room.UpdateInput(0.01f);
    services.steering = 2;
    room.UpdateInput(0.01f);
    EXPECT_EQ(services.steered, (std::vector<float>{1.0f, -1.0f}));
}

TEST_F(ShowRoomTest, EntryIconShrinksAndFadesAndIsClickedOnlyAtTheCentre)
{
    const struct
    {
        float d, alpha, size;
    } sizes[] = {{2, 1, 48}, {5, 1, 48}, {15, 0.5f, 36}, {25, 0, 24}, {40, 0, 24}};
    for (const auto& s : sizes)
    {
        float alpha = 0, half = 0;
        EntryIconSize(s.d, &alpha, &half);
        EXPECT_FLOAT_EQ(alpha, s.alpha) << s.d << " m";
        EXPECT_FLOAT_EQ(2 * half, s.size) << s.d << " m";
    }

    Scene();
    services.player = TVector(0, 0, 10, 1);  // 10 m from the entry point, which projects to the centre
    EXPECT_EQ(room.TestEntry(), 1);
    ASSERT_EQ(services.icons.size(), 1u);
    EXPECT_FLOAT_EQ(services.icons[0].alpha, 0.75f);
    EXPECT_FLOAT_EQ(services.icons[0].x1 - services.icons[0].x0, 42.0f);
    EXPECT_EQ(TShowRoom::sEntryInRange, 1);

    room.pEntryPoint->SetWorldMatrix([] {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(3, 0, 20, 1));  // 30 pixels aside: the centre is off the icon
        return m;
    }(), TName());
    EXPECT_EQ(room.TestEntry(), 0);
    services.player = TVector(0, 0, -10, 1);
    EXPECT_EQ(room.TestEntry(), 0);
    EXPECT_EQ(TShowRoom::sEntryInRange, 0) << "30 m away";

    // A click counts once the click countdown has run out.
    room.pEntryPoint->SetWorldMatrix(TMatrix::cIdentity, TName());
    room.pEntryPoint->SetWorldMatrix([] {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(0, 0, 20, 1));
        return m;
    }(), TName());
    services.player = TVector(0, 0, 10, 1);
    services.down["mbLeftButton"] = 1;
    for (int frame = 0; frame < 9; ++frame)
        room.UpdateEntry();
    EXPECT_EQ(room.enterRequested, 0);
    room.UpdateEntry();
    EXPECT_EQ(room.enterRequested, 1);
}

TEST_F(ShowRoomTest, WhiteBackdropFollowsTheVariableAtOnce)
{
    TNode* white = Node("AllWhite", Node("ShowRoom", nullptr, 0, 0, 0), 0, 0, 0);
    white->SetVisible(0, 0);
    TDeferredVariable variable("showroom.white");
    variable.SetInt(1);
    EXPECT_TRUE(Visible(white));
    variable.SetInt(0);
    EXPECT_FALSE(Visible(white));
}
}  // namespace
