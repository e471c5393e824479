// Placed buildings: their saved chunks with the storages nested in them, and the placement of a
// building on a recording world (ground, land, money, input and messages).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include "ageia/dynamics_fixture.h"
#include "core/stream/stream.h"
#include "engine/console/recording_canvas.h"
#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/dynamicterrain/terrain_fixture.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/placeables/buildingcontrols.h"
#include "farm/gamelogic/placeables/buildingswindow.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/savecontext.h"
#include "fuzz/placeables_world.h"

namespace
{
using TBuilding = TFuzzBuilding;

// Answers the placement code's questions about ground, land, money, cursor and input from plain
// fields that a test sets beforehand, and records purchases, messages and returned props for it to
// check afterwards. The buildings vector keeps props in the order they were taken, so a test finds
// a prop by index: after two placed buildings and a reload, the reloaded ones are at 2 and 3.
struct TWorld : TPlaceableSeam
{
    // Held by pointer because placed objects keep the address of the prop inside; growing or
    // moving the vector must not move the buildings themselves.
    std::vector<std::unique_ptr<TBuilding>> buildings;
    std::vector<std::string> pools = {"barn", "shed"};
    int given = 0;
    float ground = 0.0f, money = 1000.0f;
    // When false, land with x below 0 still counts as owned, which lets one footprint straddle the
    // border.
    bool owned = true;
    TVector cursor = TVector(0, 0, 0, 1);
    // Both maps are read with operator[], so a name no test has set reads as 0. An entry in
    // pressed stays set until a test clears it, and a second OnInput would see the same press
    // again.
    std::map<std::string, int> pressed, down;
    float wheel = 0.0f;
    std::vector<std::string> messages, spent;

    // Succeeds only for names in pools, so removing a name from that list plays a prop that no
    // longer exists. Each success builds a new building and appends it; nothing is reused, not
    // even after GiveBackProp.
    TProp* TakeProp(TName pool) override
    {
        bool known = false;
        for (const std::string& p : pools)
            known = known || TName(p.c_str()) == pool;
        if (!known)
            return nullptr;
        auto b = std::make_unique<TBuilding>();
        b->Build(pool);
        // A footprint 10 wide and 6 deep puts the corners 5 and 3 from the centre, and the base
        // price is 500. The expected corners, box sizes and prices in the placement tests follow
        // from these values.
        b->object.footprint[0] = 10.0f;
        b->object.footprint[2] = 6.0f;
        b->object.basePrice = 500.0f;
        buildings.push_back(std::move(b));
        return &buildings.back()->prop;
    }
    // Only counts. The building stays in the vector, so a test can still inspect its nodes and
    // bodies after the ghost was given back.
    void GiveBackProp(TProp*) override { ++given; }
    int AdminIsActive() override { return 1; }
    int AdminCursor(TVector* p) override
    {
        *p = cursor;
        return 1;
    }
    int GetHeightAt(float, float, float* h) override
    {
        *h = ground;
        return 1;
    }
    int IsOwned(const TVector& p) override { return owned || p.x < 0.0f; }
    float GetMoney() override { return money; }
    // Records the purchase as one line, amount, reason and item, such as "500 locaMsgBuilding
    // shed". The amount is cut to a whole number in the record, while the full value is taken from
    // money.
    int SpendMoney(float amount, TName reason, TName item) override
    {
        spent.push_back(std::to_string(int(amount)) + " " + reason.GetString() + " " + item.GetString());
        money -= amount;
        return 0;
    }
    void ShowMessageKey(TName key) override { messages.push_back(key.GetString()); }
    // Narrows each UTF-16 unit to one char, which keeps the text intact only while it is plain
    // ASCII, as the texts from GetText here are.
    void ShowMessage(const char16_t* text) override { messages.push_back(std::string(text, text + std::char_traits<char16_t>::length(text))); }
    // Gives the price text a format with three whole numbers and returns every other key as its
    // own text, so expected messages can be written with the key names. Longer text is cut to
    // capacity - 1 characters; the terminator is written regardless, so capacity must be at least
    // 1.
    void GetText(TName key, char16_t* out, int capacity) override
    {
        const std::string s = key == TName("locaAssessedPrice") ? "Price %d (%d + %d)" : key.GetString();
        size_t i = 0;
        for (; i < s.size() && int(i) + 1 < capacity; ++i)
            out[i] = char16_t(s[i]);
        out[i] = 0;
    }
    int Pressed(const char* name) override { return pressed[name]; }
    int Down(const char* name) override { return down[name]; }
    // The wheel is one signed value under kWheelUp: tests turn it the other way with -1, and any
    // other name reads 0.
    float Value(const char* name) override { return std::string(name) == kWheelUp ? wheel : 0.0f; }
    void RevertPreview(int) override {}
    void KeepPreview() override {}
    // Reporting no earthwork leaves the price at the base price, the "+ 0" in the expected
    // message.
    bool Earthwork(const TPlaceableObject*, const TMatrix&, float*, float*, int*) override { return false; }
    void ClearGround(const TBoundingBox&, const TMatrix&) override {}
    void DrawMarker(const TMatrix&, float) override {}
    // With physics on, the program's own answer from the contact report.
    bool physics = false;
    // Without physics no test needs a dynamics world, and the ghost is never in contact. With it,
    // the base class answers, which needs bodies on the ghost and a stepped scene.
    int GhostInContact(TPlacedObject* ghost) override { return physics ? TPlaceableSeam::GhostInContact(ghost) : 0; }
};

// Puts the recording world in place of the program's seam for one test and gives the test its own
// building system. The seam and the manager lock state are globals, so both are saved here and put
// back in TearDown.
class PlaceablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gPlaceableSeam = &world;
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
    }
    // Clearing the buildings leaves the placed objects and the ghost pointing at props that are
    // gone, so the list is emptied through its count and the ghost is overwritten before the
    // fixture's members are destroyed. The seam is restored last.
    void TearDown() override
    {
        world.buildings.clear();
        gManagerManager->lockState = savedLock;
        system.aPlacedObject.count = 0;
        system.ghost = TPlacedObject();
        gPlaceableSeam = saved;
    }
    // Saves the system's chunk payload and loads it into a fresh system.
    int RoundTrip(TPlaceableObjectSystem* into)
    {
        TMemoryStream out;
        out.Open(nullptr, 0);
        TGameSaveContext save(&out, kGameSaveVersion, 1);
        EXPECT_EQ(system.OnSaveGame(&save), 0);
        TMemoryStream in;
        in.Open(nullptr, 0);
        in.Write(out.data.data, out.data.count);
        // Writing left the position at the end of the copied bytes; the load has to start at the
        // first one.
        in.Seek(0, kSeekStart);
        TGameSaveContext load(&in, kGameSaveVersion, 0);
        return into->OnLoadGame(&load);
    }
    // Takes a prop from the world and sets it at (x, 2, 7) without adding it to any system. The
    // caller adds it, and the prop's index in world.buildings follows the order of these calls.
    TPlacedObject Place(const char* pool, float x)
    {
        TPlacedObject placed;
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(TVector(x, 2.0f, 7.0f, 1.0f));
        EXPECT_EQ(placed.Assign(TName(pool), at), 0);
        return placed;
    }

    TWorld world;
    // Read when the fixture is constructed, before SetUp replaces the global.
    TPlaceableSeam* saved = gPlaceableSeam;
    int32_t savedLock = 0;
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
    barn.pPlaceableObject->PropName = TName("barn");
    world.buildings[0]->storage[0].amount = 12.0f;
    world.buildings[0]->storage[1].amount = 34.0f;
    system.aPlacedObject.Add(barn);
    system.aPlacedObject.Add(Place("shed", -5.0f));

    TPlaceableObjectSystem loaded;
    ASSERT_EQ(RoundTrip(&loaded), 0);
    ASSERT_EQ(loaded.aPlacedObject.count, 2);
    // Buildings 0 and 1 are the placed barn and shed, so the load filled 2 and 3. The different
    // amounts 12 and 34 would show storages restored in swapped order.
    TBuilding* again = world.buildings[2].get();
    EXPECT_EQ(loaded.aPlacedObject[0].pProp, &again->prop);
    EXPECT_EQ(again->node.GetWorldMatrix().GetTranslation().x, 40.0f);
    EXPECT_EQ(again->storage[0].amount, 12.0f);
    EXPECT_EQ(again->storage[1].amount, 34.0f);
    // The shed is read after the barn's nested storages, so its place also shows that the barn's
    // chunk was consumed to its exact end.
    EXPECT_EQ(world.buildings[3]->node.GetWorldMatrix().GetTranslation().x, -5.0f);
    // With the count at zero the local system is destroyed holding no entries; the world still
    // owns the buildings.
    loaded.aPlacedObject.count = 0;
}

TEST_F(PlaceablesTest, AShedsGardenBedsAndMaintenanceComeBackInsideIt)
{
    TPlacedObject shed = Place("shed", 3.0f);
    world.buildings[0]->beds[1].curhumidity = 0.75f;
    world.buildings[0]->beds[1].wateringlevel = 2;
    world.buildings[0]->upkeep.condition = 0.4f;
    system.aPlacedObject.Add(shed);

    TPlaceableObjectSystem loaded;
    ASSERT_EQ(RoundTrip(&loaded), 0);
    ASSERT_EQ(loaded.aPlacedObject.count, 1);
    const TBuilding* again = world.buildings[1].get();
    EXPECT_EQ(again->beds[1].curhumidity, 0.75f);
    EXPECT_EQ(again->beds[1].wateringlevel, 2);
    // Only bed 1 was watered before the save, so a zero here shows that the beds' states are not
    // mixed up.
    EXPECT_EQ(again->beds[0].wateringlevel, 0);
    EXPECT_FLOAT_EQ(again->upkeep.condition, 0.4f);
    loaded.aPlacedObject.count = 0;
}

TEST_F(PlaceablesTest, ABuildingWhosePoolIsGoneIsSkippedAndTheNextOneLoads)
{
    system.aPlacedObject.Add(Place("barn", 1.0f));
    system.aPlacedObject.Add(Place("shed", 2.0f));
    // The barn is saved but can't be taken again on load. The load still succeeds, and the barn's
    // chunk has to be passed over whole for the shed behind it to be read correctly.
    world.pools = {"shed"};
    TPlaceableObjectSystem loaded;
    ASSERT_EQ(RoundTrip(&loaded), 0);
    ASSERT_EQ(loaded.aPlacedObject.count, 1);
    EXPECT_EQ(loaded.aPlacedObject[0].pPlaceableObject->PropName, TName("shed"));
    loaded.aPlacedObject.count = 0;
}

TEST_F(PlaceablesTest, ACountBeyondTheBytesLeftIsRefused)
{
    TMemoryStream in;
    in.Open(nullptr, 0);
    // The payload is only this four-byte count, with no building behind it. The load must fail on
    // the count alone, before it takes a prop.
    const int32_t n = 1000;
    in.Write(&n, 4);
    in.Seek(0, kSeekStart);
    TGameSaveContext load(&in, kGameSaveVersion, 0);
    EXPECT_EQ(system.OnLoadGame(&load), 1);
    EXPECT_TRUE(world.buildings.empty());
}

TEST_F(PlaceablesTest, TheCreateCommandTakesExactlyOneName)
{
    TCommandOutput output;
    TCommandMethods* previous = gCommandManager->GetListener();
    gCommandManager->SetListener(&output);
    gCommandManager->ExecuteLine("placeableobject.create");
    // The previous listener goes back before the assertions, because a failing ASSERT leaves the
    // test at once and output is a local.
    gCommandManager->SetListener(previous);
    ASSERT_FALSE(output.errors.empty());
    EXPECT_EQ(output.errors.back(), "command does not take 0 parameter (1 expected)");
}

// Placement on the recording world: the ghost is assessed, turned, raised and bought.
class PlacementTest : public PlaceablesTest
{
protected:
    // Assigns the ghost directly instead of through StartPlacement, which would look for a level
    // template. The ghost's building is therefore world.buildings[0] in every placement test.
    void SetUp() override
    {
        PlaceablesTest::SetUp();
        ASSERT_EQ(system.ghost.Assign(TName("shed"), TMatrix::cIdentity), 0);
        system.placing = TName("shed");
    }
    void Frame()
    {
        system.Update();
        system.OnInput();
        world.pressed.clear();
    }
    // Moves the cursor and holds the assess press for exactly one Update. Assessing is handled in
    // Update, whereas placing and cancelling are handled in OnInput, so tests set those presses
    // and call OnInput themselves.
    void Assess(const TVector& at)
    {
        world.cursor = at;
        world.pressed[kAssessAction] = 1;
        system.Update();
        world.pressed.clear();
    }
};

TEST_F(PlacementTest, TheAssessmentHoldsWithinFiveMetres)
{
    Assess(TVector(0, 0, 0, 1));
    ASSERT_EQ(system.assessed, 1);
    // The press was cleared by Assess, so these updates only follow the cursor. At 4 m from the
    // assessed point the assessment holds, at 6 m it is dropped.
    world.cursor = TVector(4, 0, 0, 1);
    system.Update();
    EXPECT_EQ(system.assessed, 1);
    world.cursor = TVector(6, 0, 0, 1);
    system.Update();
    EXPECT_EQ(system.assessed, 0);
}

TEST_F(PlacementTest, FlatOwnedGroundWithoutEarthworkCostsTheBasePrice)
{
    Assess(TVector(10, 0, 0, 1));
    EXPECT_EQ(system.valid, 1);
    EXPECT_EQ(system.price, 500.0f);
    ASSERT_FALSE(world.messages.empty());
    // The first part is the price format filled with total, base price and earthwork; the second
    // is a key returned as its own text and appended.
    EXPECT_EQ(world.messages.back(), "Price 500 (500 + 0) locaPressLMBToPlace");
}

TEST_F(PlacementTest, ACornerOnLandNotOwnedShowsBothLinesAndCannotBePlaced)
{
    world.owned = false;
    Assess(TVector(1, 0, 0, 1));  // the corners at x = -4 are owned, those at x = 6 not
    EXPECT_EQ(system.valid, 0);
    EXPECT_EQ(world.messages, (std::vector<std::string>{"locaObjectPlacedOnUnownedLand", "locaObjectPlacedOnLockedLand"}));
    // Even with the place press set, an invalid spot must neither take money nor add a building.
    world.pressed[kPlaceAction] = 1;
    system.OnInput();
    EXPECT_TRUE(world.spent.empty());
    EXPECT_EQ(system.aPlacedObject.count, 0);
}

TEST_F(PlacementTest, TheWheelTurnsByTenDegreesAndRaisesWithinThreeMetres)
{
    struct TCase
    {
        const char* modifier;
        float wheel;
        int steps;
        // 37 steps of 10 degrees make 370, which wraps to 10, while two steps back stay at -20 and
        // do not become 340. The height stops at 3 and -3 however many steps follow, and without a
        // modifier the wheel changes nothing.
        float rotation, height;
    } cases[] = {{kRotateModifier, 1, 1, 10, 0}, {kRotateModifier, -1, 2, -20, 0}, {kRotateModifier, 1, 37, 10, 0},
                 {kHeightModifier, 1, 5, 0, 3}, {kHeightModifier, -1, 7, 0, -3}, {"", 1, 3, 0, 0}};
    for (const TCase& c : cases)
    {
        // Rotation and height add up over calls, so each case starts again from zero.
        system.rotation = system.heightoffset = 0.0f;
        world.down.clear();
        if (*c.modifier)
            world.down[c.modifier] = 1;
        world.wheel = c.wheel;
        for (int i = 0; i < c.steps; ++i)
            system.OnInput();
        EXPECT_FLOAT_EQ(system.rotation, c.rotation) << c.modifier << " " << c.steps;
        EXPECT_FLOAT_EQ(system.heightoffset, c.height) << c.modifier << " " << c.steps;
    }
}

TEST_F(PlacementTest, MoneyEqualToThePriceIsNotEnoughAndMoreBuysIt)
{
    Assess(TVector(10, 0, 0, 1));
    // The price is 500 and the comparison is strict: 500 is refused, 501 buys. The refusal keeps
    // both ghost and assessment, since the second press succeeds without assessing again.
    world.money = 500.0f;
    world.pressed[kPlaceAction] = 1;
    system.OnInput();
    EXPECT_EQ(world.messages.back(), "locaNotEnoughtMoney");
    EXPECT_TRUE(world.spent.empty());

    world.money = 501.0f;
    world.pressed[kPlaceAction] = 1;
    system.OnInput();
    EXPECT_EQ(world.spent, (std::vector<std::string>{"500 locaMsgBuilding shed"}));
    ASSERT_EQ(system.aPlacedObject.count, 1);
    EXPECT_FALSE(system.HasGhost());
}

TEST_F(PlacementTest, PlacingWithoutAnAssessmentAsksForOneAndCancelGivesTheGhostBack)
{
    world.pressed[kPlaceAction] = 1;
    system.OnInput();
    EXPECT_EQ(world.messages.back(), "locaPressRMBToAssessLocation");
    // The place press is still set here, and the cancel has to work beside it.
    world.pressed[kCancelAction] = 1;
    system.OnInput();
    EXPECT_FALSE(system.HasGhost());
    EXPECT_EQ(world.given, 1);
}

namespace
{
// The dynamics tests' world for the length of one placement test, without gravity.
struct TPhysicsScene : DynamicsTest
{
    TPhysicsScene()
    {
        SetUp();
        // Without gravity the ghost's moving bodies do not fall away from the place the cursor
        // gave them between steps.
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
    TBuilding* shed = world.buildings[0].get();
    TDynamicsBody* hull = physics.AddBox(&shed->node, 1.0f);
    TDynamicsBody* porch = physics.AddBox(&shed->root, 1.0f);
    world.physics = true;

    world.cursor = TVector(0, 0, 0, 1);
    // This first update brings the ghost to the cursor and turns on touch reports for its bodies.
    // The steps then produce the contacts, and only the next update, inside Assess, can read them;
    // the order update, step, assess is needed.
    system.Update();
    EXPECT_NE(hull->reportFlags & phl::CP_TOUCH, 0u);
    EXPECT_NE(porch->reportFlags & phl::CP_TOUCH, 0u);
    physics.Step(2);
    Assess(TVector(0, 0, 0, 1));
    EXPECT_EQ(system.valid, 0);
    EXPECT_EQ(world.messages.back(), "locaObjectPlacedInCollision");
    EXPECT_EQ(system.collision, 0) << "cleared after the frame's update";

    // At x = 30 the ghost is far from the static box, but its own two bodies still overlap. A
    // valid spot here therefore shows that contacts within the ghost are not counted.
    world.cursor = TVector(30, 0, 0, 1);
    system.Update();
    physics.Step(2);
    Assess(TVector(30, 0, 0, 1));
    EXPECT_EQ(system.valid, 1);
    EXPECT_NE(world.messages.back(), "locaObjectPlacedInCollision");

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
    // The building's chunk claims 1000 bytes more than were written.
    int32_t size = 0;
    // The size of the first building's chunk lies eight bytes into the payload. It is read, raised
    // by 1000 and written back at the same offset, so a change to the saved layout must be
    // followed here.
    memcpy(&size, out.data.data + 8, 4);
    size += 1000;
    memcpy(out.data.data + 8, &size, 4);
    TMemoryStream in;
    in.Open(nullptr, 0);
    in.Write(out.data.data, out.data.count);
    in.Seek(0, kSeekStart);
    TGameSaveContext load(&in, kGameSaveVersion, 0);
    TPlaceableObjectSystem loaded;
    // Place has already taken one building; an unchanged size after the load proves that the
    // length is checked before TakeProp is called.
    const size_t taken = world.buildings.size();
    EXPECT_EQ(loaded.OnLoadGame(&load), 1);
    EXPECT_EQ(world.buildings.size(), taken);
}

// The level's placeable objects: two listed kinds on hidden templates and a copy of the first.
class LevelBuildingsTest : public PlaceablesTest
{
protected:
    void SetUp() override
    {
        PlaceablesTest::SetUp();
        Kind(&shed, "ToolShed", "sheds", 1);
        Kind(&bin, "GrainBin", "silos", 1);
        Kind(&copy, "ToolShed.1", "sheds", 0);
        // The fixture's own system and the global one both collect the kinds: tests read
        // categories from the first, while ListBuildings is called without a system.
        system.OnClusterLoad();
        gPlaceableObjectSystem.OnClusterLoad();
    }
    void TearDown() override
    {
        // The objects go first, so that the following OnClusterLoad makes the global system
        // collect from an empty list and later tests do not find this level's categories.
        gGameLogicManager->aPlaceableObject.DeleteAndFree();
        gPlaceableObjectSystem.OnClusterLoad();
        PlaceablesTest::TearDown();
    }
    // Constructs the object in the storage the game logic's array hands out, which is why TearDown
    // releases it through that array. The node is hidden because placement accepts only a hidden
    // template.
    void Kind(TNode* node, const char* name, const char* category, int listed)
    {
        node->SetName(TName(name));
        node->SetVisible(0, 0);
        auto* object = ::new (static_cast<void*>(gGameLogicManager->aPlaceableObject.Add())) TPlaceableObject();
        node->AddObject(object);
        object->category = TName(category);
        object->listed = listed;
        // GrainBin uses the pool "barn" and the others "shed", the two names the world can supply.
        // The pool differs from the kind's name on purpose: a placement test can tell the two
        // apart.
        object->PropName = TName(listed && std::string(name) == "GrainBin" ? "barn" : "shed");
    }
    TNode shed, bin, copy;
};

TEST_F(LevelBuildingsTest, TheListHoldsTheListedKindsOfTheCategoryWithTheirPictures)
{
    EXPECT_EQ(system.categories.count, 2);
    struct TCase
    {
        int category;
        std::vector<std::string> labels, pictures;
        const char* picture;
    } cases[] = {
        {0, {"locaToolShed", "locaGrainBin"}, {"ui.buildings.sheds", "ui.buildings.silos"}, "ui.buildings.general"},
        {1, {"locaToolShed"}, {"ui.buildings.sheds"}, "ui.buildings.sheds"},
        {2, {"locaGrainBin"}, {"ui.buildings.silos"}, "ui.buildings.silos"},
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
}

TEST_F(LevelBuildingsTest, PlacementStartsFromTheHiddenTemplateOfTheName)
{
    system.StartPlacement(TName("GrainBin"));
    ASSERT_TRUE(system.HasGhost());
    EXPECT_EQ(system.ghost.pPlaceableObject->PropName, TName("barn"));
    // Once visible, the node no longer serves as a template. The second start still gives back the
    // first ghost, hence one returned prop and no new ghost.
    bin.SetVisible(1, 0);
    system.StartPlacement(TName("GrainBin"));
    EXPECT_FALSE(system.HasGhost());
    EXPECT_EQ(world.given, 1);
}

// The selection box spans the footprint at the ghost's pose in the ghost's tint; the program draws its
// twelve edges on the overlay.
TEST_F(PlacementTest, TheSelectionBoxSpansTheFootprintAtThePoseInTheGhostsTint)
{
    struct TBoxes : TWorld
    {
        void DrawSelectionBox(const TMatrix& box, const TVector& colour) override
        {
            boxes.push_back(box);
            colours.push_back(colour);
        }
        std::vector<TMatrix> boxes;
        std::vector<TVector> colours;
    } boxes;
    // The ghost's prop lives in these buildings, so they move to the seam now in use. Moving the
    // vector leaves the buildings at their addresses, and they return to world before boxes is
    // destroyed.
    boxes.buildings = std::move(world.buildings);
    gPlaceableSeam = &boxes;
    system.ghost.pPlaceableObject->footprint[1] = 4.0f;
    system.rotation = 90.0f;
    boxes.cursor = TVector(10, 0, 0, 1);
    boxes.pressed[kAssessAction] = 1;
    system.Update();
    system.RenderMarker();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const TMatrix& box = boxes.boxes[0];
    // The rows carry half sizes: a footprint of 10 by 4 by 6 gives lengths 5, 2 and 3.
    EXPECT_NEAR(box.GetRow(0).Length(), 5.0f, 1e-4f);
    EXPECT_NEAR(box.GetRow(1).Length(), 2.0f, 1e-4f);
    EXPECT_NEAR(box.GetRow(2).Length(), 3.0f, 1e-4f);
    // Turned a quarter: the width lies along z.
    EXPECT_NEAR(std::fabs(box.GetRow(0).z), 5.0f, 1e-4f);
    EXPECT_EQ(box.GetTranslation().x, 10.0f);
    EXPECT_EQ(boxes.colours[0].x, 0.50196f);
    EXPECT_EQ(boxes.colours[0].y, 1.0f);

    TRecordingCanvas canvas;
    TPlaceableSeam program;
    program.DrawSelectionBox(box, boxes.colours[0]);
    ASSERT_EQ(canvas.calls.size(), 12u);
    for (const TCanvasCall& line : canvas.calls)
    {
        EXPECT_EQ(line.kind, "line3d");
        // Each edge runs between corners. With the box at x = 10 and turned a quarter, the depth
        // lies along x and the width along z, so every end has x = 10 ± 3 and z = ± 5.
        for (float x : {line.x, line.x1})
            EXPECT_NEAR(std::fabs(x - 10.0f), 3.0f, 1e-4f);
        for (float z : {line.z, line.z1})
            EXPECT_NEAR(std::fabs(z), 5.0f, 1e-4f);
        EXPECT_EQ(line.color[1], 1.0f);
    }
    world.buildings = std::move(boxes.buildings);
    gPlaceableSeam = &world;
}

// The administration view asks the buildings about the window and the placement, its cursor on the
// ground is the ghost's point, and its marker pass draws the ghost's box.
TEST_F(PlaceablesTest, TheAdministrationViewReachesThePlacement)
{
    __InstallPlacementAdmin();
    // The administration hooks reach the global system, not the fixture's, so the ghost has to be
    // set on the global one.
    TPlaceableObjectSystem& placement = gPlaceableObjectSystem;
    ASSERT_EQ(placement.ghost.Assign(TName("shed"), TMatrix::cIdentity), 0);

    const TVector savedCursor = AdminSystem.cursor;
    const int32_t savedActive = AdminSystem.active;
    AdminSystem.active = 1;
    AdminSystem.cursor = TVector(3, 4, 5, 1);
    TVector point;
    ASSERT_EQ(gPlaceableAdminCursor(&point), 1);
    EXPECT_EQ(point.x, 3.0f);
    EXPECT_EQ(point.z, 5.0f);
    // A w of 0 marks a cursor that is not on the ground, and the hook then reports no point.
    AdminSystem.cursor.w = 0.0f;
    EXPECT_EQ(gPlaceableAdminCursor(&point), 0);
    AdminSystem.cursor = savedCursor;
    AdminSystem.active = savedActive;

    struct TMarks : TWorld
    {
        void DrawSelectionBox(const TMatrix&, const TVector&) override { ++drawn; }
        int drawn = 0;
    } marks;
    gPlaceableSeam = &marks;
    gPlaceableObjectSystem.RenderMarker();
    EXPECT_EQ(marks.drawn, 1);
    // The world must be the seam again before the cancel, or the returned prop would be counted in
    // marks.
    gPlaceableSeam = &world;

    // The window may not exist yet; the expected value is then 0, the same as for a hidden window.
    EXPECT_EQ(TAdminSystem::pSeam->BuildingsWindowVisible(), __BuildingsWindow() && __BuildingsWindow()->IsVisible());
    // This also empties the global system's ghost, which TearDown does not reset.
    TAdminSystem::pSeam->CancelPlacement();
    EXPECT_FALSE(placement.HasGhost());
    EXPECT_EQ(world.given, 1);
}

// The view's pointer finds the terrain along the ray through the active camera.
TEST(PlacementPointerTest, ThePointerFindsTheTerrainUnderTheCamera)
{
    struct TCameras : TCameraManager
    {
        TCamera* GetDefaultCamera() override { return camera; }
        int GetCameraCount() override { return 1; }
        TCamera* GetCameraAt(int) override { return camera; }
        TCamera* camera = nullptr;
    } cameras;
    TTerrainWorld world;
    world.Open();
    world.MakeTerrain();
    // The same size is given to the projection below, so pixel (640, 360) is the centre of the
    // view and its ray runs straight along the camera's third row.
    __SetCameraDeviceSize(1280, 720);
    TNode node;
    TCamera camera;
    node.AddObject(&camera);
    // Looking down at 45 degrees from 50 m up, 50 m short of (64, 64).
    const float h = std::sqrt(0.5f);
    TMatrix down = TMatrix::cIdentity;
    down.SetRow(1, TVector(0, h, h, 0));
    down.SetRow(2, TVector(0, -h, h, 0));
    // From (64, 50, 14) the view drops as fast as it advances along z: after falling 50 to the
    // ground it has moved from z = 14 to 64, the point expected below.
    down.SetTranslation(TVector(64, 50, 14, 1));
    node.SetWorldMatrix(down, gNodeForceUpdate);
    camera.SetFieldOfView(-1.0f, 90.0f, 1.0f, 10000.0f);
    camera.UpdateProjection(1280, 720);
    camera.Update();
    TCameraManager* savedCameras = gCameraManager;
    cameras.camera = &camera;
    cameras.SetCamera(&camera);
    gCameraManager = &cameras;
    __InstallPlacementAdmin();

    TVector hit;
    ASSERT_EQ(TAdminSystem::pSeam->RayToTerrain(640.0f, 360.0f, &hit), 1);
    EXPECT_NEAR(hit.x, 64.0f, 0.5f);
    EXPECT_NEAR(hit.y, 0.0f, 0.5f);
    EXPECT_NEAR(hit.z, 64.0f, 1.0f);

    // The global must stop pointing at cameras, and the node at camera, before these locals are
    // destroyed.
    gCameraManager = savedCameras;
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
    // A plain button among the siblings, which unchecking the category buttons has to pass over.
    parent.AddChild(&other);
    a.SetChecked(1);
    EXPECT_EQ(a.pStyle, &lit);
    b.SetChecked(1);
    EXPECT_EQ(a.checked, 0);
    EXPECT_EQ(a.pStyle, &plain);
    EXPECT_EQ(b.checked, 1);
    EXPECT_EQ(b.pStyle, &lit);
    // Checking a button that is already checked must not swap its two styles again, or it would
    // look unchecked.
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
    // Set before Initialize, which connects the item to its button's click. The listener must then
    // receive the item as the sender, not the button that fired.
    item.pButton = &button;
    item.Initialize();
    item.ClickEvent.Add(&listener, &TListener::OnClick);
    button.ClickEvent.Fire(&button, nullptr);
    ASSERT_EQ(listener.senders.size(), 1u);
    EXPECT_EQ(listener.senders[0], &item);
}
