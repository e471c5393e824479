// A machine's forage action on a moving node: when it works, its work steps, each mode against real
// heaps and a real storage on a flat terrain 2 m high, and the tool value it writes into the ground.
#include <vector>

#include <gtest/gtest.h>

#include "engine/system/log_capture.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/terrain_fixture.h"
#include "farm/gamelogic/economy/trade_links.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "ageia/dynamics.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/machineaction.h"

namespace
{
const TName kCutGrass("plantproduct.cut.grass");
const TName kCutHay("plantproduct.cut.hay");
const TVector kWhiteColour(1, 1, 1, 1);

float Half()
{
    return 0.5f;
}

// Flat ground 2 m high, without tool values.
float TwoMetres(void*, int, int)
{
    return 2.0f;
}

void NoToolValue(void*, int, int, TFieldSample* s)
{
    s->SetToolValue(0);
}

class ForageActionTest : public ::testing::Test, protected TTerrainWorld
{
protected:
    void SetUp() override
    {
        Open();
        terrain = manager->terrains.Add();
        terrain->name.Set("forage.data.terrain");
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(TVector(-32, 0, -32, 1));
        TBoundingBox area;
        area.Set(TVector(0, 0, 0, 1), TVector(64, 100, 64, 1));
        ASSERT_EQ(terrain->CreateTerrainFile(at, area, 4, TwoMetres, nullptr, NoToolValue, nullptr), 0);
        ASSERT_EQ(terrain->Load(), 0);
        savedRandom = gForageSystem->random;
        gForageSystem->random = Half;
        gForageSystem->Clear();
        // The tractor's connector holds the implement's body on its lower links.
        holding.SetBodyB(&implementBody, TMatrix::cIdentity);
        connector.Hydraulics.pHydConJoint = &holding;
        connector._Status = mcsConnected;
        node.flags |= kNodeVisible | kNodeVisibleInherited;
        node.flags &= ~kNodeDeferredUpdate;
        action.pNode = &node;
        hay.Name = kCutHay;
        grass.Name = kCutGrass;
        cut.Name = TName("plantproduct.cut");
        hay.pParent = grass.pParent = &cut;
        cut.aClass.Add(&grass);
        cut.aClass.Add(&hay);
        MoveTo(0.0f);
    }
    void TearDown() override
    {
        gForageSystem->Clear();
        gForageSystem->random = savedRandom;
        gGameLogicManager->aTradeItemClass.SetCount(0);
        Close();
    }
    // The tool value of the ground at (x, z), after the pending edits.
    int ToolValueAt(float x, float z)
    {
        terrain->CompletePendingChanges();
        return terrain->GetSampleAt(TVector(x, 0, z, 1), 0).sample->GetToolValue();
    }
    // The node at x along the x axis, facing +z, and its update.
    void MoveTo(float x)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(x, 0, 0, 1));
        node.local = node.world = m;
        action.OnNodeUpdate(TName());
    }
    float HeapsAt(float x, float z, TName* type = nullptr)
    {
        TName taken;
        const float sum = gForageSystem->PickUp(TVector(x, 0, z, 1), 0.3f, 0, nullptr, &taken);
        if (type)
            *type = taken;
        return sum;
    }
    void Lay(TName type, float x, float z)
    {
        gForageSystem->CreateForage(TVector(x, 2, z, 1), type, 0.5f, kWhiteColour);
        gForageSystem->Update(1.0f);
    }

    float (*savedRandom)();
    TDynamicTerrain* terrain = nullptr;
    TNxDynamicsBody implementBody;
    TNxDynamicsJoint holding;
    TVehicleConnector connector;
    TExtensionAttachment attachment;
    // The storage a loading action fills answers to the real tutorial and forage actions.
    TTradeLinks links;
    TNode node;
    TGameForageAction action;
    TTradeItemClass cut, grass, hay;
};
}  // namespace

TEST_F(ForageActionTest, WorksOnlyShownWithItsActionsOnAndTheImplementLowered)
{
    TMachineAction first, second;
    struct
    {
        const char* what;
        int visible, firstState, secondState, attachment, coupled, lowered;
        bool working;
    } rows[] = {
        {"plain", 1, -1, -1, 0, 0, 0, true},
        {"hidden node", 0, -1, -1, 0, 0, 0, false},
        {"first action off", 1, sOff, -1, 0, 0, 0, false},
        {"first action switching on", 1, sTransitionForOn, -1, 0, 0, 0, false},
        {"first on, no second", 1, sOn, -1, 0, 0, 0, true},
        {"second off", 1, sOn, sOff, 0, 0, 0, false},
        {"both on", 1, sOn, sOn, 0, 0, 0, true},
        {"attachment without a connector", 1, -1, -1, 1, 0, 1, false},
        {"implement lifted", 1, -1, -1, 1, 1, 0, false},
        {"implement lowered", 1, -1, -1, 1, 1, 1, true},
    };
    for (const auto& r : rows)
    {
        node.flags = r.visible ? (node.flags | kNodeVisible) : (node.flags & ~kNodeVisible);
        first.State = r.firstState;
        second.State = r.secondState;
        action.aMachineAction[0] = r.firstState >= 0 ? &first : nullptr;
        action.aMachineAction[1] = r.secondState >= 0 ? &second : nullptr;
        action.pAttachment = r.attachment ? &attachment : nullptr;
        attachment.pVehConnector = r.coupled ? &connector : nullptr;
        connector.Hydraulics.MovingState = r.lowered ? msDown : msUp;
        EXPECT_EQ(action.IsWorking(), r.working) << r.what;
    }
}

TEST_F(ForageActionTest, ClearingWorksOnceTheNodeMovedTheWorkStep)
{
    action.radius = 0.3f;
    Lay(kCutGrass, 0.5f, 0);
    Lay(kCutGrass, 1.0f, 0);
    MoveTo(0.5f);  // half the work step: nothing
    EXPECT_GT(HeapsAt(1.0f, 0.0f), 0.0f);
    Lay(kCutGrass, 1.0f, 0);
    MoveTo(1.0f);
    gForageSystem->Update(1.0f);
    EXPECT_EQ(HeapsAt(1.0f, 0.0f), 0.0f);
    EXPECT_GT(HeapsAt(0.5f, 0.0f), 0.0f) << "outside the radius of the step at x 1";
    EXPECT_EQ(action.lastWork[0], 1.0f);
    // Not working: the work position follows the node without working.
    node.flags &= ~kNodeVisible;
    Lay(kCutGrass, 5.0f, 0);
    MoveTo(5.0f);
    node.flags |= kNodeVisible;
    EXPECT_EQ(action.lastWork[0], 5.0f);
    MoveTo(5.5f);
    gForageSystem->Update(1.0f);
    EXPECT_GT(HeapsAt(5.0f, 0.0f), 0.0f);
}

TEST_F(ForageActionTest, LayingTurnsTheMownGrassIntoAHeapUnlessTheStorageHoldsAnotherKind)
{
    action.mode = kForageLay;
    action.pOutputClass = &grass;
    struct
    {
        float mown, factor, heap;
    } rows[] = {{30.0f, 1.0f, 0.5f}, {250.0f, 1.0f, 1.0f}, {80.0f, 1.0f, 0.8f}, {250.0f, 0.5f, 0.5f}};
    float x = 0.0f;
    for (const auto& r : rows)
    {
        action.mownAmount = r.mown;
        action.amountFactor = r.factor;
        MoveTo(x += 1.0f);
        gForageSystem->Update(1.0f);
        TName type;
        EXPECT_NEAR(HeapsAt(x, 0.0f, &type), r.heap, 1e-5f) << r.mown;
        EXPECT_EQ(type, kCutGrass);
        EXPECT_EQ(action.mownAmount, 0.0f);
    }
    // Nothing mown: nothing laid.
    MoveTo(x += 1.0f);
    gForageSystem->Update(1.0f);
    EXPECT_EQ(HeapsAt(x, 0.0f), 0.0f);

    // A storage holding hay refuses a grass action accepting only grass; one accepting the cut class lays.
    TTradeStorage storage;
    storage.StorageType = kStorageAmountBased;
    storage.pAdoptedClass = &hay;
    action.pStorage = &storage;
    action.classCount = 1;
    action.aClass[0] = &grass;
    action.mownAmount = 100.0f;
    action.amountFactor = 1.0f;
    MoveTo(x += 1.0f);
    gForageSystem->Update(1.0f);
    EXPECT_EQ(HeapsAt(x, 0.0f), 0.0f);
    EXPECT_EQ(action.mownAmount, 100.0f);
    storage.pAdoptedClass = &cut;
    MoveTo(x += 1.0f);
    gForageSystem->Update(1.0f);
    EXPECT_NEAR(HeapsAt(x, 0.0f), 1.0f, 1e-5f);
    storage.pAdoptedClass = nullptr;
    action.mownAmount = 100.0f;
    MoveTo(x += 1.0f);
    EXPECT_EQ(action.mownAmount, 100.0f) << "a storage without an adopted class";
}

TEST_F(ForageActionTest, LoadingTakesTheOutputClassesAtAndBehindTheNodeIntoTheStorage)
{
    gGameLogicManager->aTradeItemClass.SetCount(1);
    TTradeItemClass* known = reinterpret_cast<TTradeItemClass*>(gGameLogicManager->aTradeItemClass[0]);
    known->Name = kCutHay;
    TTradeStorage storage;
    storage.StorageType = kStorageAmountBased;
    storage.capacity = 10.0f;
    storage.pAdoptedClass = known;
    action.mode = kForageLoad;
    action.pOutputClass = &cut;
    action.pStorage = &storage;
    action.amountFactor = 2.0f;
    Lay(kCutHay, 2.0f, 0.0f);
    Lay(kCutHay, 2.0f, -1.0f);  // one metre behind (the node's z axis)
    Lay(kCutGrass, 2.0f, 0.2f);  // another type: left
    MoveTo(2.0f);
    EXPECT_NEAR(storage.amount, 2.0f, 1e-5f);  // (0.5 + 0.5) x 2
    gForageSystem->Update(1.0f);
    EXPECT_EQ(HeapsAt(2.0f, -1.0f), 0.0f);
    TName left;
    EXPECT_NEAR(HeapsAt(2.0f, 0.2f, &left), 0.5f, 1e-5f);
    EXPECT_EQ(left, kCutGrass);

    // A type the game does not know: logged, nothing stored.
    TLogCapture log;
    Lay(kCutGrass, 3.0f, 0.0f);
    MoveTo(3.0f);
    EXPECT_TRUE(log.Contains("'plantproduct.cut.grass': undefined type")) << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_NEAR(storage.amount, 2.0f, 1e-5f);
    // A full storage loads nothing.
    storage.amount = storage.capacity;
    Lay(kCutHay, 4.0f, 0.0f);
    MoveTo(4.0f);
    gForageSystem->Update(1.0f);
    EXPECT_NEAR(HeapsAt(4.0f, 0.0f), 0.5f, 1e-5f);
}

TEST_F(ForageActionTest, RakingGathersOneTypeIntoAHeapAheadAndClearingOnTheGround)
{
    action.mode = kForageRake;
    action.radius = 1.5f;
    action.rakeOffset = 3.0f;
    Lay(kCutHay, 1.5f, 0.5f);
    Lay(kCutHay, 2.5f, -0.5f);
    MoveTo(2.0f);
    gForageSystem->Update(1.0f);
    TName type;
    EXPECT_NEAR(HeapsAt(2.0f, 3.0f, &type), 1.0f, 1e-5f);
    EXPECT_EQ(type, kCutHay);
    // The rake heap stands on the ground under the work position.
    EXPECT_NEAR(gForageSystem->heaps[gForageSystem->heapCount - 1].Pos.y, 2.0f, 0.01f);
}

TEST_F(ForageActionTest, TheGroundValueIsWrittenAlongThePath)
{
    // The marker sweep at every 0.2 m of the way from x 0 to 1 (the node's x axis 1 m each side, a band
    // of 0.2 m before and behind it), the value 51 / 255.
    action.groundValue = 51;
    MoveTo(1.0f);
    EXPECT_EQ(ToolValueAt(-0.9f, 0.0f), 51);
    EXPECT_EQ(ToolValueAt(1.75f, 0.0f), 51);
    EXPECT_EQ(ToolValueAt(2.3f, 0.0f), 0) << "the last sweep stands at 0.8";
    EXPECT_EQ(ToolValueAt(0.5f, 0.5f), 0) << "beside the band";
    // A short step writes once at the node.
    action.workStep = 0.1f;
    MoveTo(1.15f);
    EXPECT_EQ(ToolValueAt(2.1f, 0.0f), 51);
    // Laying with nothing mown writes nothing.
    action.mode = kForageLay;
    action.pOutputClass = &grass;
    MoveTo(2.0f);
    EXPECT_EQ(ToolValueAt(2.9f, 0.0f), 0);
    EXPECT_EQ(action.groundWriting, 0);
}
