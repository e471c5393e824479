// Placed buildings in a small level built by the content compiler: a barn (two storages) and a shed
// (a garden of two beds and a maintenance object) offered as placeable objects with two copies each,
// the editor's props, and two plots of land west and east of x = 0. Their saved chunks with the
// objects nested in them, and the placement on the game's land, money, input, administration view and
// message line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "ageia/dynamics_fixture.h"
#include "core/stream/stream.h"
#include "core/system/platform_test_util.h"
#include "engine/console/recording_canvas.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "engine/system/manager.h"
#include "farm/dynamicterrain/terrain_fixture.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/economy/trade_links.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/placeables/buildings_level.h"
#include "farm/gamelogic/placeables/buildingcontrols.h"
#include "farm/gamelogic/placeables/buildingswindow.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// Placing a building counts its achievements, which a running tutorial holds back: every test of
// this program runs with the game frame installed.
::testing::Environment* const sFrame = ::testing::AddGlobalTestEnvironment(new TGameFrameEnvironment);

// A button or key of the player's devices (the devices lie outside the program).
class TDeviceInput : public TInput
{
public:
    explicit TDeviceInput(const char* inputName) { name = TName(inputName); }
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return pressed; }
    bool IsReleased() override { return false; }
    void ClearPressed() override { pressed = false; }
    void ClearReleased() override {}
    bool pressed = false;
};

// The placement's inputs, registered with the input manager once.
struct TDevices
{
    TDeviceInput place{kPlaceAction}, assess{kAssessAction}, cancel{kCancelAction}, height{kHeightModifier},
        rotate{kRotateModifier}, wheelUp{kWheelUp}, wheelDown{kWheelDown};
    TDevices()
    {
        for (TDeviceInput* i : All())
            TInputManager::AddInput(i);
    }
    std::vector<TDeviceInput*> All() { return {&place, &assess, &cancel, &height, &rotate, &wheelUp, &wheelDown}; }
    void Release()
    {
        for (TDeviceInput* i : All())
        {
            i->value = 0.0f;
            i->pressed = false;
        }
    }
};

TDevices& Devices()
{
    static TDevices devices;
    return devices;
}

class PlaceablesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new TScratchFolder();
        std::string error;
        ASSERT_EQ(BuildBuildingsLevel(folder->path, &levelPath, &error), 0) << error;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        ASSERT_EQ(LoadBuildingsLevel(levelPath), 0);
        game = gGameLogicManager;
        east = reinterpret_cast<TGameLand*>(game->aGameLand[1]);
        savedMoney = game->status.money;
        game->status.money = 1000.0f;
        ClearHudLog();
        savedActive = AdminSystem.active;
        savedCursor = AdminSystem.cursor;
        AdminSystem.active = 1;
        Devices().Release();
    }
    void TearDown() override
    {
        system.Clear();
        Devices().Release();
        AdminSystem.active = savedActive;
        AdminSystem.cursor = savedCursor;
        ClearHudLog();
        game->status.money = savedMoney;
        ReleaseBuildingsLevel();
        gManagerManager->lockState = savedLock;
    }
    // Saves the system's chunk payload, gives its buildings' props back and loads the payload into a
    // fresh system (after the step, when one is given).
    int RoundTrip(TPlaceableObjectSystem* into, const std::function<void()>& beforeLoad = {})
    {
        TMemoryStream out;
        out.Open(nullptr, 0);
        TGameSaveContext save(&out, kGameSaveVersion, 1);
        EXPECT_EQ(system.OnSaveGame(&save), 0);
        system.Clear();
        if (beforeLoad)
            beforeLoad();
        TMemoryStream in;
        in.Open(nullptr, 0);
        in.Write(out.data.data, out.data.count);
        in.Seek(0, kSeekStart);
        TGameSaveContext load(&in, kGameSaveVersion, 0);
        return into->OnLoadGame(&load);
    }
    TPlacedObject Place(const char* pool, float x)
    {
        TPlacedObject placed;
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(TVector(x, 2.0f, 7.0f, 1.0f));
        EXPECT_EQ(placed.Assign(TName(pool), at), 0);
        return placed;
    }
    // The objects of a class in a placed building's tree, in node order.
    template <class T>
    static std::vector<T*> Inside(const TPlacedObject& placed)
    {
        std::vector<T*> found;
        ForEachTreeObject<T>(placed.pProp ? placed.pProp->pNode : nullptr, [&](T* object) { found.push_back(object); });
        return found;
    }
    // The editor's props that hold a building.
    static int PropsInUse()
    {
        int used = 0;
        for (TProp* prop : gDynamicTerrainEditorManager->GetEditorProps())
            used += prop->pPropDataPool != nullptr;
        return used;
    }

    static inline TScratchFolder* folder = nullptr;
    static inline std::string levelPath;
    int32_t savedLock = 0;
    TGameLogicManager* game = nullptr;
    TGameLand* east = nullptr;
    float savedMoney = 0.0f;
    TGameLinks gameLinks;
    int32_t savedActive = 0;
    TVector savedCursor;
    TTradeLinks links;
    TPlaceableObjectSystem system;
};
}  // namespace

TEST_F(PlaceablesTest, NoBuildingRoundTripsAsAnEmptyList)
{
    TPlaceableObjectSystem loaded;
    EXPECT_EQ(RoundTrip(&loaded), 0);
    EXPECT_EQ(loaded.aPlacedObject.count, 0);
}

TEST_F(PlaceablesTest, ABarnsTwoStoragesComeBackInNodeOrderWithTheBarnAtItsMatrix)
{
    TPlacedObject barn = Place("barn", 40.0f);
    std::vector<TTradeStorage*> storages = Inside<TTradeStorage>(barn);
    ASSERT_EQ(storages.size(), 2u);
    storages[0]->amount = 12.0f;
    storages[1]->amount = 34.0f;
    system.aPlacedObject.Add(barn);
    system.aPlacedObject.Add(Place("shed", -5.0f));

    TPlaceableObjectSystem loaded;
    ASSERT_EQ(RoundTrip(&loaded), 0);
    ASSERT_EQ(loaded.aPlacedObject.count, 2);
    const TPlacedObject& again = loaded.aPlacedObject[0];
    EXPECT_EQ(again.pPlaceableObject->PropName, TName("barn"));
    EXPECT_EQ(again.pProp->pNode->GetWorldMatrix().GetTranslation().x, 40.0f);
    storages = Inside<TTradeStorage>(again);
    ASSERT_EQ(storages.size(), 2u);
    EXPECT_EQ(storages[0]->amount, 12.0f);
    EXPECT_EQ(storages[1]->amount, 34.0f);
    EXPECT_EQ(loaded.aPlacedObject[1].pProp->pNode->GetWorldMatrix().GetTranslation().x, -5.0f);
    loaded.Clear();
}

TEST_F(PlaceablesTest, AShedsGardenBedsAndMaintenanceComeBackInsideIt)
{
    TPlacedObject shed = Place("shed", 3.0f);
    std::vector<TGardenBed*> beds = Inside<TGardenBed>(shed);
    std::vector<TMaintenanceObject*> upkeep = Inside<TMaintenanceObject>(shed);
    ASSERT_EQ(beds.size(), 2u);
    ASSERT_EQ(upkeep.size(), 1u);
    beds[1]->curhumidity = 0.75f;
    beds[1]->wateringlevel = 2;
    upkeep[0]->condition = 0.4f;
    system.aPlacedObject.Add(shed);

    TPlaceableObjectSystem loaded;
    ASSERT_EQ(RoundTrip(&loaded), 0);
    ASSERT_EQ(loaded.aPlacedObject.count, 1);
    beds = Inside<TGardenBed>(loaded.aPlacedObject[0]);
    upkeep = Inside<TMaintenanceObject>(loaded.aPlacedObject[0]);
    ASSERT_EQ(beds.size(), 2u);
    ASSERT_EQ(upkeep.size(), 1u);
    EXPECT_EQ(beds[1]->curhumidity, 0.75f);
    EXPECT_EQ(beds[1]->wateringlevel, 2);
    EXPECT_EQ(beds[0]->wateringlevel, 0);
    EXPECT_FLOAT_EQ(upkeep[0]->condition, 0.4f);
    loaded.Clear();
}

TEST_F(PlaceablesTest, ABuildingWhosePoolIsGoneIsSkippedAndTheNextOneLoads)
{
    system.aPlacedObject.Add(Place("barn", 1.0f));
    system.aPlacedObject.Add(Place("shed", 2.0f));
    // Both of the barn's copies are taken before the load: its saved record cannot come back.
    TPlacedObject others[2];
    TPlaceableObjectSystem loaded;
    ASSERT_EQ(RoundTrip(&loaded, [&] {
                  others[0] = Place("barn", 3.0f);
                  others[1] = Place("barn", 4.0f);
              }),
              0);
    ASSERT_EQ(loaded.aPlacedObject.count, 1);
    EXPECT_EQ(loaded.aPlacedObject[0].pPlaceableObject->PropName, TName("shed"));
    loaded.Clear();
    for (TPlacedObject& other : others)
        other.Release();
}

TEST_F(PlaceablesTest, ACountBeyondTheBytesLeftIsRefused)
{
    TMemoryStream in;
    in.Open(nullptr, 0);
    const int32_t n = 1000;
    in.Write(&n, 4);
    in.Seek(0, kSeekStart);
    TGameSaveContext load(&in, kGameSaveVersion, 0);
    EXPECT_EQ(system.OnLoadGame(&load), 1);
    EXPECT_EQ(PropsInUse(), 0);
}

TEST_F(PlaceablesTest, TheCreateCommandTakesExactlyOneName)
{
    TCommandOutput output;
    TCommandMethods* previous = gCommandManager->GetListener();
    gCommandManager->SetListener(&output);
    gCommandManager->ExecuteLine("placeableobject.create");
    gCommandManager->SetListener(previous);
    ASSERT_FALSE(output.errors.empty());
    EXPECT_EQ(output.errors.back(), "command does not take 0 parameter (1 expected)");
}

// Placement in the administration view: the ghost of the shed is assessed, turned, raised and bought.
class PlacementTest : public PlaceablesTest
{
protected:
    void SetUp() override
    {
        PlaceablesTest::SetUp();
        system.OnClusterLoad();
        system.StartPlacement(TName("Shed"));
        ASSERT_TRUE(system.HasGhost());
    }
    void Assess(const TVector& at)
    {
        AdminSystem.cursor = at;
        Devices().assess.value = 1.0f;
        Devices().assess.pressed = true;
        system.Update();
        Devices().Release();
    }
    void Press(TDeviceInput& input)
    {
        input.value = 1.0f;
        input.pressed = true;
        system.OnInput();
        input.value = 0.0f;
        input.pressed = false;
    }
};

TEST_F(PlacementTest, TheAssessmentHoldsWithinFiveMetres)
{
    Assess(TVector(10, 0, 0, 1));
    ASSERT_EQ(system.assessed, 1);
    AdminSystem.cursor = TVector(14, 0, 0, 1);
    system.Update();
    EXPECT_EQ(system.assessed, 1);
    AdminSystem.cursor = TVector(16, 0, 0, 1);
    system.Update();
    EXPECT_EQ(system.assessed, 0);
}

TEST_F(PlacementTest, FlatOwnedGroundWithoutEarthworkCostsTheBasePrice)
{
    Assess(TVector(10, 0, 0, 1));
    EXPECT_EQ(system.valid, 1);
    EXPECT_EQ(system.price, 500.0f);
    ASSERT_FALSE(HudLogTexts().empty());
    EXPECT_EQ(HudLogTexts().back(), "locaAssessedPrice locaPressLMBToPlace");
}

TEST_F(PlacementTest, ACornerOnLandNotOwnedShowsBothLinesAndCannotBePlaced)
{
    east->Flags &= ~uint32_t(kLandOwned);
    Assess(TVector(1, 0, 0, 1));  // the corners at x = -4 are owned, those at x = 6 not
    EXPECT_EQ(system.valid, 0);
    EXPECT_EQ(HudLogTexts(), (std::vector<std::string>{"locaObjectPlacedOnUnownedLand", "locaObjectPlacedOnLockedLand"}));
    Press(Devices().place);
    EXPECT_FLOAT_EQ(game->status.money, 1000.0f);
    EXPECT_EQ(system.aPlacedObject.count, 0);
}

TEST_F(PlacementTest, TheWheelTurnsByTenDegreesAndRaisesWithinThreeMetres)
{
    struct TCase
    {
        TDeviceInput* modifier;
        float wheel;
        int steps;
        float rotation, height;
    } cases[] = {{&Devices().rotate, 1, 1, 10, 0},  {&Devices().rotate, -1, 2, -20, 0}, {&Devices().rotate, 1, 37, 10, 0},
                 {&Devices().height, 1, 5, 0, 3},   {&Devices().height, -1, 7, 0, -3}, {nullptr, 1, 3, 0, 0}};
    for (const TCase& c : cases)
    {
        system.rotation = system.heightoffset = 0.0f;
        Devices().Release();
        if (c.modifier)
            c.modifier->value = 1.0f;
        (c.wheel > 0 ? Devices().wheelUp : Devices().wheelDown).value = 1.0f;
        for (int i = 0; i < c.steps; ++i)
            system.OnInput();
        EXPECT_FLOAT_EQ(system.rotation, c.rotation) << c.steps;
        EXPECT_FLOAT_EQ(system.heightoffset, c.height) << c.steps;
    }
}

TEST_F(PlacementTest, MoneyEqualToThePriceIsNotEnoughAndMoreBuysIt)
{
    Assess(TVector(10, 0, 0, 1));
    game->status.money = 500.0f;
    Press(Devices().place);
    EXPECT_EQ(HudLogTexts().back(), "locaNotEnoughtMoney");
    EXPECT_FLOAT_EQ(game->status.money, 500.0f);

    game->status.money = 501.0f;
    Press(Devices().place);
    EXPECT_FLOAT_EQ(game->status.money, 1.0f);
    ASSERT_EQ(system.aPlacedObject.count, 1);
    EXPECT_FALSE(system.HasGhost());
    EXPECT_EQ(PropsInUse(), 1) << "the placed building keeps its prop";
    system.Clear();
    EXPECT_EQ(PropsInUse(), 0);
}

TEST_F(PlacementTest, PlacingWithoutAnAssessmentAsksForOneAndCancelGivesTheGhostBack)
{
    EXPECT_EQ(PropsInUse(), 1);
    Press(Devices().place);
    EXPECT_EQ(HudLogTexts().back(), "locaPressRMBToAssessLocation");
    Press(Devices().cancel);
    EXPECT_FALSE(system.HasGhost());
    EXPECT_EQ(PropsInUse(), 0);
}

namespace
{
// The dynamics tests' world for the length of one placement test, without gravity.
struct TPhysicsScene : DynamicsTest
{
    TPhysicsScene()
    {
        SetUp();
        m->SetGravity(TVector(0, 0, 0, 0));
    }
    ~TPhysicsScene() override { TearDown(); }
    void TestBody() override {}
    // A moving box body of the half size on a node of the building, at the node's place.
    TDynamicsBody* AddBox(TNode* node, float half)
    {
        node->flags &= ~kNodeDeferredUpdate;
        return MakeBoxOn(node, half, 50);
    }
    using DynamicsTest::m;
    using DynamicsTest::MakeBox;
    using DynamicsTest::Step;
};
}  // namespace

// The shed's ghost carries two overlapping bodies; a static box stands at the origin. Touching the
// box puts the spot in collision; touching only itself does not.
TEST_F(PlacementTest, TheGhostsBodiesTouchingABoxPutTheSpotInCollisionUntilItMovesClear)
{
    TPhysicsScene physics;
    physics.MakeBox(0, 1, 0, 2.0f, 1, false);
    TNode* root = system.ghost.pProp->pNode;
    ASSERT_TRUE(root && root->GetChildCount() > 0);
    TDynamicsBody* hull = physics.AddBox(root, 1.0f);
    TDynamicsBody* porch = physics.AddBox(root->GetChild(0), 1.0f);

    AdminSystem.cursor = TVector(0, 0, 0, 1);
    system.Update();
    EXPECT_NE(hull->reportFlags & phl::CP_TOUCH, 0u);
    EXPECT_NE(porch->reportFlags & phl::CP_TOUCH, 0u);
    physics.Step(2);
    Assess(TVector(0, 0, 0, 1));
    EXPECT_EQ(system.valid, 0);
    EXPECT_EQ(HudLogTexts().back(), "locaObjectPlacedInCollision");
    EXPECT_EQ(system.collision, 0) << "cleared after the frame's update";

    AdminSystem.cursor = TVector(30, 0, 0, 1);
    system.Update();
    physics.Step(2);
    Assess(TVector(30, 0, 0, 1));
    EXPECT_EQ(system.valid, 1);
    EXPECT_NE(HudLogTexts().back(), "locaObjectPlacedInCollision");

    // Given back, the bodies report as they did before.
    system.CancelPlacement();
    EXPECT_EQ(hull->reportFlags, 0u);
    EXPECT_EQ(porch->reportFlags, 0u);
}

TEST_F(PlaceablesTest, AChunkLongerThanTheBytesLeftIsRefusedBeforeAnyPropIsTaken)
{
    system.aPlacedObject.Add(Place("shed", 1.0f));
    TMemoryStream out;
    out.Open(nullptr, 0);
    TGameSaveContext save(&out, kGameSaveVersion, 1);
    ASSERT_EQ(system.OnSaveGame(&save), 0);
    system.aPlacedObject[0].Release();
    // The building's chunk claims 1000 bytes more than were written.
    int32_t size = 0;
    memcpy(&size, out.data.data + 8, 4);
    size += 1000;
    memcpy(out.data.data + 8, &size, 4);
    TMemoryStream in;
    in.Open(nullptr, 0);
    in.Write(out.data.data, out.data.count);
    in.Seek(0, kSeekStart);
    TGameSaveContext load(&in, kGameSaveVersion, 0);
    TPlaceableObjectSystem loaded;
    EXPECT_EQ(loaded.OnLoadGame(&load), 1);
    EXPECT_EQ(PropsInUse(), 0);
}

// The level's placeable objects: the listed kinds on hidden templates, their copies unlisted.
TEST_F(PlaceablesTest, TheListHoldsTheListedKindsOfTheCategoryWithTheirPictures)
{
    system.OnClusterLoad();
    gPlaceableObjectSystem.OnClusterLoad();
    EXPECT_EQ(system.categories.count, 2);
    struct TCase
    {
        int category;
        std::vector<std::string> labels, pictures;
        const char* picture;
    } cases[] = {
        {0, {"locaBarn", "locaShed"}, {"ui.buildings.barns", "ui.buildings.sheds"}, "ui.buildings.general"},
        {1, {"locaBarn"}, {"ui.buildings.barns"}, "ui.buildings.barns"},
        {2, {"locaShed"}, {"ui.buildings.sheds"}, "ui.buildings.sheds"},
    };
    for (const TCase& c : cases)
    {
        TName picture;
        std::vector<std::string> labels, pictures;
        for (const TBuildingEntry& e : ListBuildings(c.category, &picture))
        {
            labels.push_back(e.label.GetString());
            pictures.push_back(e.picture.GetString());
        }
        EXPECT_EQ(labels, c.labels) << c.category;
        EXPECT_EQ(pictures, c.pictures) << c.category;
        EXPECT_STREQ(picture.GetString(), c.picture);
    }
    game->aPlaceableObject.DeleteAndFree();
    gPlaceableObjectSystem.OnClusterLoad();
}

TEST_F(PlaceablesTest, PlacementStartsFromTheHiddenTemplateOfTheName)
{
    system.StartPlacement(TName("Barn"));
    ASSERT_TRUE(system.HasGhost());
    EXPECT_EQ(system.ghost.pPlaceableObject->PropName, TName("barn"));
    EXPECT_TRUE(system.IsPlacing());
    gNodeManager->FindNode(TName("Barn"))->SetVisible(1, 0);
    system.StartPlacement(TName("Barn"));
    EXPECT_FALSE(system.HasGhost());
    EXPECT_EQ(PropsInUse(), 0);
}

// The selection box spans the footprint at the ghost's pose in the ghost's tint; the program draws its
// twelve edges on the overlay.
TEST_F(PlacementTest, TheSelectionBoxSpansTheFootprintAtThePoseInTheGhostsTint)
{
    system.ghost.pPlaceableObject->footprint[1] = 4.0f;
    system.rotation = 90.0f;
    Assess(TVector(10, 0, 0, 1));
    const TMatrix& box = system.selectionBox;
    EXPECT_NEAR(box.GetRow(0).Length(), 5.0f, 1e-4f);
    EXPECT_NEAR(box.GetRow(1).Length(), 2.0f, 1e-4f);
    EXPECT_NEAR(box.GetRow(2).Length(), 3.0f, 1e-4f);
    // Turned a quarter: the width lies along z.
    EXPECT_NEAR(std::fabs(box.GetRow(0).z), 5.0f, 1e-4f);
    EXPECT_EQ(box.GetTranslation().x, 10.0f);
    EXPECT_EQ(system.tint.x, 0.50196f);
    EXPECT_EQ(system.tint.y, 1.0f);

    TRecordingCanvas canvas;
    system.RenderMarker();
    // The box's twelve edges, then the template's marker.
    ASSERT_GE(canvas.calls.size(), 12u);
    for (size_t i = 0; i < 12; ++i)
    {
        const TCanvasCall& line = canvas.calls[i];
        EXPECT_EQ(line.kind, "line3d");
        for (float x : {line.x, line.x1})
            EXPECT_NEAR(std::fabs(x - 10.0f), 3.0f, 1e-4f);
        for (float z : {line.z, line.z1})
            EXPECT_NEAR(std::fabs(z), 5.0f, 1e-4f);
        EXPECT_EQ(line.color[1], 1.0f);
    }
}

// The administration view asks the buildings about the window and the placement, and its marker pass
// draws the ghost's box.
TEST_F(PlaceablesTest, TheAdministrationViewReachesThePlacement)
{
    TPlaceableObjectSystem& placement = gPlaceableObjectSystem;
    ASSERT_EQ(placement.ghost.Assign(TName("shed"), TMatrix::cIdentity), 0);

    TRecordingCanvas canvas;
    gPlaceableObjectSystem.RenderMarker();
    EXPECT_GE(canvas.calls.size(), 12u);

    EXPECT_EQ(GetAdminBuildingsMethods().BuildingsWindowVisible(), __BuildingsWindow() && __BuildingsWindow()->IsVisible());
    GetAdminBuildingsMethods().CancelPlacement();
    EXPECT_FALSE(placement.HasGhost());
    EXPECT_EQ(PropsInUse(), 0);
}

// The view's pointer finds the terrain along the ray through the active camera.
TEST(PlacementPointerTest, ThePointerFindsTheTerrainUnderTheCamera)
{
    TTerrainWorld world;
    world.Open();
    world.MakeTerrain();
    __SetCameraDeviceSize(1280, 720);
    TNode node;
    TCamera camera;
    node.AddObject(&camera);
    // Looking down at 45 degrees from 50 m up, 50 m short of (64, 64).
    const float h = std::sqrt(0.5f);
    TMatrix down = TMatrix::cIdentity;
    down.SetRow(1, TVector(0, h, h, 0));
    down.SetRow(2, TVector(0, -h, h, 0));
    down.SetTranslation(TVector(64, 50, 14, 1));
    node.SetWorldMatrix(down, gNodeForceUpdate);
    camera.SetFieldOfView(-1.0f, 90.0f, 1.0f, 10000.0f);
    camera.UpdateProjection(1280, 720);
    camera.Update();
    TCamera* savedCamera = gCameraManager->GetCamera();
    gCameraManager->SetCamera(&camera);

    TVector hit;
    ASSERT_EQ(TAdminSystem::_RayToTerrain(640.0f, 360.0f, &hit), 1);
    EXPECT_NEAR(hit.x, 64.0f, 0.5f);
    EXPECT_NEAR(hit.y, 0.0f, 0.5f);
    EXPECT_NEAR(hit.z, 64.0f, 1.0f);

    gCameraManager->SetCamera(savedCamera);
    node.DeleteObject(&camera);
    world.Close();
}

// A category button checks itself on a click, unchecks the other category buttons beside it and
// changes to the style of its state; an entry's button click is the entry's click.
TEST(BuildingControlsTest, CategoryButtonsAreRadiosAndEntriesPassTheirButtonsClicks)
{
    UX::TControl parent;
    UX::TBuildingRadioButton a, b;
    UX::TButton other;
    UX::TTransitionStyle plain, lit;
    for (UX::TBuildingRadioButton* r : {&a, &b})
    {
        r->pStyle = &plain;
        r->pOtherStyle = &lit;
        parent.AddChild(r);
    }
    parent.AddChild(&other);
    a.SetChecked(1);
    EXPECT_EQ(a.pStyle, &lit);
    b.SetChecked(1);
    EXPECT_EQ(a.checked, 0);
    EXPECT_EQ(a.pStyle, &plain);
    EXPECT_EQ(b.checked, 1);
    EXPECT_EQ(b.pStyle, &lit);
    b.SetChecked(1);
    EXPECT_EQ(b.pStyle, &lit);

    struct TListener
    {
        int OnClick(UX::TControl* sender, void*)
        {
            senders.push_back(sender);
            return 0;
        }
        std::vector<UX::TControl*> senders;
    } listener;
    UX::TBuildingItem item;
    UX::TButton button;
    item.pButton = &button;
    item.Initialize();
    item.ClickEvent.Add(&listener, &TListener::OnClick);
    button.ClickEvent.Fire(&button, nullptr);
    ASSERT_EQ(listener.senders.size(), 1u);
    EXPECT_EQ(listener.senders[0], &item);
}
