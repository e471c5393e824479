// The tool contact's update on the soil terrain with real machines (an implement's attachment on a
// vehicle's connector, a machine action), a real storage of the trade system's classes, the crops,
// the grass and the physics: lowering and raising, the storage gates and the queued storage work
// the main thread applies, the sower, the harvester, the plough's effect and grass, the work booked
// to the hired workers, and where the first working update starts.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "ageia/dynamics.h"
#include "core/system/random.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/toolcontacts/soil_fixture.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/trade_links.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/game_environment.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/dirtclods.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/workers/aisystem.h"

namespace
{
// The achievement counters the contacts count reach the store platform through the game core.
::testing::Environment* const sGame = ::testing::AddGlobalTestEnvironment(new TGameEnvironment);

std::string Format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

const TName kWheat("plantproduct.grain.wheat");
const TName kSeedName("seed.wheat");

class Contacts : public SoilTerrain
{
protected:
    void SetUp() override
    {
        SoilTerrain::SetUp();
        gToolContacts.ResetTools();
        gAISystem->BookWork();
        node.SetName(TName("contact"));
        node.flags = kNodeVisible | kNodeVisibleInherited;
        tool.pNode = &node;
        tool.box = Box(1.0f);
        for (int k = 0; k < 2; ++k)
        {
            jointNode[k].SetName(TName(k ? "joint1" : "joint0"));
            joint[k].pNode = &jointNode[k];
        }
        // The implement hangs on the vehicle's connector; its action is off.
        attachment.Status = 4;
        attachment.pVehConnector = &connector;
        connector.pVehicle = &vehicle;
        connector.Hydraulics.MovingState = msUp;
        vehicle.pBody = &vehicleBody;
        // The trade system's classes: the seed and the wheat the harvester fills in.
        for (TName name : {kSeedName, kWheat})
        {
            TGameLogicManager* g = gGameLogicManager;
            g->aTradeItemClass.SetCount(g->aTradeItemClass.count + 1);
            TTradeItemClass* c = ::new (static_cast<void*>(g->aTradeItemClass[g->aTradeItemClass.count - 1])) TTradeItemClass();
            c->Name = name;
        }
        seed = Class(kSeedName);
        grain = Class(kWheat);
        storage.StorageType = kStorageAmountBased;
        storage.capacity = 100.0f;
        storage.aClass.Add(seed);
        storage.aClass.Add(grain);
        // The harvest's achievement counter, as a level's achievement registers it.
        gAchievementSystem.counters.Insert(TAchievementCounter{TName("farming.crop.harvest"), 0.0f});
        harvest = gAchievementSystem.GetCounter(TName("farming.crop.harvest"));
        gGrassSystem->areaCount = 0;
    }
    void TearDown() override
    {
        gToolContacts.ResetTools();
        gAISystem->BookWork();
        __ThrowQueuedDirtClods();
        gGrassSystem->areaCount = 0;
        gCropManager->Clear();
        gCropManager->types = TCropTypeTable{};
        gCropManager->random = [] { return gRandom.GetFloat(); };
        gGameLogicManager->aTradeItemClass.SetCount(0);
        gAchievementSystem.counters.Remove(TName("farming.crop.harvest"));
        SoilTerrain::TearDown();
    }
    static TTradeItemClass* Class(TName name)
    {
        for (int i = 0; i < gGameLogicManager->aTradeItemClass.count; ++i)
        {
            auto* c = reinterpret_cast<TTradeItemClass*>(gGameLogicManager->aTradeItemClass[i]);
            if (c->Name == name)
                return c;
        }
        return nullptr;
    }
    // Places the contact's node facing +z at (x, z), moving at the speed along z.
    void Place(float x, float z, float speed)
    {
        node.world = Pose(x, z);
        node.velocity = TVector(0, 0, speed, 0);
    }
    // The main thread's part: queued work applied, the storages read.
    void MainThread()
    {
        TDynamicTerrainTool* list[1] = {&tool};
        gToolContacts.Apply();
        gToolContacts.ReadStorages(list, 1);
    }
    // The work the contacts booked for the vehicle's counter since the last call.
    float Work(int counter)
    {
        float sum = 0.0f;
        for (int i = 0; i < gAISystem->workCount; ++i)
            if (gAISystem->aWork[i].vehicle == &vehicle && gAISystem->aWork[i].counter == counter)
                sum += gAISystem->aWork[i].amount;
        return sum;
    }
    // The crop type table of wheat: its four stages, sowable.
    void WheatTable()
    {
        TCropTypeTable& types = gCropManager->types;
        types = TCropTypeTable{};
        types.count = 4;
        for (int k = 0; k < 4; ++k)
            types.entries[k].texture = k;
        types.entries[0].name = kWheat;
    }
    int Plants()
    {
        int n = 0;
        for (const TCropCluster* c : gCropManager->clusters)
            n += int(c->cells.size());
        return n;
    }

    TNode node, jointNode[2];
    TNxDynamicsJoint joint[2];
    TNxDynamicsBody vehicleBody;
    TGameVehicle vehicle;
    TVehicleConnector connector;
    TExtensionAttachment attachment;
    TMachineAction action;
    // The storage answers to the real tutorial, animals, machines and forage actions.
    TTradeLinks links;
    TTradeStorage storage;
    TTradeItemClass* seed = nullptr;
    TTradeItemClass* grain = nullptr;
    TDynamicTerrainTool tool;
    float harvest = 0.0f;
};

TEST_F(Contacts, TheMachineActionLowersAndRaisesTheContact)
{
    struct Case
    {
        int kind;
        const char* drag;
    } cases[] = {{1, "damping 15000 10"}, {8, "damping 15000 10"}, {2, "damping 500 0.5"}, {3, "damping 80 0.5"},
                 {5, "damping 0 0"}};
    for (const Case& c : cases)
    {
        tool = TDynamicTerrainTool();
        tool.pNode = &node;
        tool.kind = c.kind;
        tool.pAttachment = &attachment;
        tool.pMachineAction = &action;
        tool.aWorkJoint[0] = &joint[0];
        tool.aWorkJoint[1] = &joint[1];
        for (TNode& n : jointNode)
            n.SetVisible(0, 0);
        Place(64, 64, 0.0f);
        action.State = 3;
        tool.Update(0.1f);
        EXPECT_EQ(tool.lowered, 1);
        EXPECT_EQ(tool.pBody, &vehicleBody) << "the pulling vehicle's body";
        EXPECT_TRUE(jointNode[0].IsVisible() && jointNode[1].IsVisible()) << c.kind;
        EXPECT_EQ(joint[1].GetBodyB(), &vehicleBody) << "bound to the vehicle";
        EXPECT_EQ(Format("damping %g %g", double(vehicleBody.GetAngularDamping()), double(vehicleBody.GetLinearDamping())),
                  c.drag)
            << c.kind;
        action.State = 2;
        tool.Update(0.1f);
        EXPECT_EQ(tool.lowered, 0);
        EXPECT_FALSE(jointNode[0].IsVisible() || jointNode[1].IsVisible()) << c.kind;
        EXPECT_EQ(vehicleBody.GetAngularDamping(), 0.0f) << c.kind;
        EXPECT_EQ(vehicleBody.GetLinearDamping(), 0.0f) << c.kind;
    }
}

TEST_F(Contacts, ADisconnectedAttachmentRaisesAtOnceAndStaysRaised)
{
    tool.kind = kToolCultivator;
    tool.pAttachment = &attachment;
    tool.options = 1;
    connector.Hydraulics.MovingState = msDown;
    Place(64, 64, 2.0f);
    tool.Update(0.1f);
    ASSERT_EQ(tool.lowered, 1);
    EXPECT_EQ(vehicleBody.GetAngularDamping(), 500.0f);
    attachment.Status = 2;
    tool.Update(0.1f);
    tool.Update(0.1f);
    EXPECT_EQ(tool.lowered, 0);
    EXPECT_EQ(vehicleBody.GetAngularDamping(), 0.0f);
    // Hydraulics without a connector leave the state as it is.
    attachment.Status = 4;
    attachment.pVehConnector = nullptr;
    tool.Update(0.1f);
    EXPECT_EQ(tool.lowered, 0);
}

// Drawn at a working pace, a frame moves the cultivator a few centimetres: it sweeps every 0.2 m of
// its way, and the ground of the whole way is worked.
TEST_F(Contacts, TheCultivatorWorksTheWholeWayAtAFramesStep)
{
    tool.kind = kToolCultivator;
    for (float z = 40.0f; z <= 44.0f; z += 0.04f)
    {
        Place(40.1f, z, 2.4f);
        tool.Update(1.0f / 60);
    }
    t->CompletePendingChanges();
    for (int row = 162; row <= 174; ++row)
        EXPECT_EQ(Sample(160, row)->GetSurfaceKind(), 3) << "row " << row;
    EXPECT_EQ(Sample(160, 185)->GetSurfaceKind(), 0) << "ahead";
    EXPECT_EQ(Sample(164, 168)->GetSurfaceKind(), 0) << "beside";
}

TEST_F(Contacts, TheFirstWorkingUpdateMarksFromTheContactNotFromTheOrigin)
{
    tool.kind = kToolMarker;
    tool.toolStep = 0.1f;
    Place(50.1f, 50.1f, 2.0f);
    tool.Update(0.1f);
    EXPECT_EQ(Sample(200, 200)->GetToolValue(), 25);
    for (int k = 1; k < 190; k += 6)
        ASSERT_EQ(Sample(k, k)->GetToolValue(), 0) << k;
    EXPECT_FLOAT_EQ(tool.lastPosition.x, 50.1f);
    // A second update 1 m on marks the whole way in 0.3 m steps.
    t->CompletePendingChanges();
    Place(50.1f, 51.1f, 2.0f);
    tool.Update(0.1f);
    for (int row = 202; row <= 204; ++row)
        EXPECT_EQ(Sample(200, row)->GetToolValue(), 25) << row;
}

TEST_F(Contacts, StorageGatesAndTheQueuedTake)
{
    struct Case
    {
        const char* what;
        int mode;
        float amount;
        bool onlyGrain;
        bool works;
    } cases[] = {
        {"mode 1, empty", 1, 0.0f, false, false}, {"mode 2, full", 2, 100.0f, false, false},
        {"another class", 0, 50.0f, true, false},  {"mode 1, not empty", 1, 50.0f, false, true},
        {"mode 3 ignores both", 3, 0.0f, false, true},
    };
    for (const Case& c : cases)
    {
        tool = TDynamicTerrainTool();
        tool.pNode = &node;
        tool.box = Box(1.0f);
        tool.kind = kToolMarker;
        tool.pTradeStorage = &storage;
        tool.storageMode = c.mode;
        tool.pStorageClass = c.onlyGrain ? grain : nullptr;
        tool.rate = 2.0f;
        tool.rateBySpeed = 1;
        storage.pAdoptedClass = seed;
        storage.amount = c.amount;
        MainThread();
        t->ClearPendingChanges();
        Place(30.1f, 30.1f, 3.0f);
        Sample(120, 120)->SetToolValue(0);
        tool.toolStep = 0.1f;
        tool.Update(0.5f);
        EXPECT_EQ(Sample(120, 120)->GetToolValue() != 0, c.works) << c.what;
        // The take waits for the main thread: rate x dt x speed.
        EXPECT_EQ(storage.amount, c.amount) << c.what;
        MainThread();
        EXPECT_EQ(storage.amount, c.works ? std::max(c.amount - 3.0f, 0.0f) : c.amount) << c.what;
    }
}

TEST_F(Contacts, TheSowerSowsTheStoragesSeedEveryHalfMetreAndMore)
{
    WheatTable();
    tool.kind = kToolSower;
    tool.box = Box(3.0f);
    tool.pTradeStorage = &storage;
    tool.pAttachment = &attachment;
    storage.pAdoptedClass = Class(kWheat);
    storage.amount = 50.0f;
    MainThread();
    gCropManager->random = [] { return 0.0f; };
    Place(40, 40, 2.0f);
    tool.Update(0.1f);
    Place(40, 40.5f, 2.0f);
    tool.Update(0.1f);
    EXPECT_EQ(Plants(), 0);
    Place(40, 40.7f, 2.0f);
    tool.Update(0.1f);
    // A row of the storage's crop across the 3 m width, every 0.6 m.
    EXPECT_EQ(Plants(), 5);
    EXPECT_FLOAT_EQ(Work(2), 2.5f);
}

TEST_F(Contacts, TheHarvesterNeedsAStorageAndFillsOnlyOneThatTakesTheCrop)
{
    WheatTable();
    gCropManager->random = [] { return 0.0f; };
    // Wheat stands across the way at z 41 to 45.
    for (float z = 41.0f; z <= 45.0f; z += 1.0f)
        gCropManager->Sow(Pose(40, z), 2.0f, 0.2f, TVector(0, 0, 0, 0), 1.0f, kWheat, 20);
    const int sown = Plants();
    ASSERT_GT(sown, 0);
    tool.kind = kToolHarvester;
    tool.pAttachment = &attachment;
    Place(40, 40, 2.0f);
    Sample(160, 160)->SetSurfaceKind(1);
    tool.Update(0.1f);
    Place(40, 41, 2.0f);
    tool.Update(0.1f);
    EXPECT_FLOAT_EQ(Work(3), 0.0f) << "without a storage nothing is harvested";
    EXPECT_EQ(Sample(160, 160)->GetSurfaceKind(), 1);

    tool.pTradeStorage = &storage;
    for (int accepts = 0; accepts <= 1; ++accepts)
    {
        // A storage that holds seed refuses the wheat.
        storage.aClass.Clear();
        storage.aClass.Add(accepts ? grain : seed);
        storage.pAdoptedClass = nullptr;
        storage.amount = 0.0f;
        gAISystem->BookWork();
        Place(40, 42.0f + 2.0f * float(accepts), 2.0f);
        tool.Update(0.1f);
        const float taken = Work(3);
        EXPECT_GT(taken, 0.0f) << "the cells are harvested and counted";
        MainThread();
        if (!accepts)
        {
            EXPECT_EQ(storage.amount, 0.0f);
            EXPECT_EQ(gAchievementSystem.GetCounter(TName("farming.crop.harvest")), harvest);
            continue;
        }
        EXPECT_EQ(storage.pAdoptedClass, grain);
        EXPECT_FLOAT_EQ(storage.amount, taken * 0.96f);
        EXPECT_FLOAT_EQ(gAchievementSystem.GetCounter(TName("farming.crop.harvest")), harvest + taken * 0.96f);
    }
}

TEST_F(Contacts, ThePloughWorksOnlyForwardsWithItsEffectAndGrassBeside)
{
    tool.kind = kToolPlough;
    tool.pAttachment = &attachment;
    Place(64.02f, 60.0f, -2.0f);
    tool.Update(0.1f);
    Place(64.02f, 59.5f, -2.0f);
    tool.Update(0.1f);
    EXPECT_EQ(t->changes.GetCount(), 0);
    EXPECT_EQ(gGrassSystem->areaCount, 0);

    Place(64.02f, 60.5f, 2.0f);
    tool.Update(0.1f);
    ASSERT_GT(t->changes.GetCount(), 0);
    // The grass goes 0.5 m beside and 0.2 m behind the contact.
    ASSERT_EQ(gGrassSystem->areaCount, 1);
    EXPECT_NEAR(gGrassSystem->areas[0].world.m[3][0], 64.52f, 1e-4f);
    EXPECT_NEAR(gGrassSystem->areas[0].world.m[3][2], 60.3f, 1e-4f);
    EXPECT_EQ(gGrassSystem->areas[0].value, 0);
    EXPECT_GT(Work(0), 0.0f);
    // Under 0.2 m on, nothing more.
    const int changes = t->changes.GetCount();
    Place(64.02f, 60.6f, 2.0f);
    tool.Update(0.1f);
    EXPECT_EQ(t->changes.GetCount(), changes);
    EXPECT_EQ(gGrassSystem->areaCount, 1);
}

// Raised, moved on and lowered again, a contact works from where it is lowered: the way it travelled
// raised is not worked.
TEST_F(Contacts, TheWayARaisedContactTravelsIsNotWorked)
{
    tool.kind = kToolMarker;
    tool.toolStep = 0.1f;
    tool.pAttachment = &attachment;
    tool.pMachineAction = &action;
    action.State = 3;
    Place(40.1f, 40.1f, 2.0f);
    tool.Update(0.1f);
    action.State = 2;
    Place(40.1f, 45.1f, 2.0f);
    tool.Update(0.1f);
    action.State = 3;
    t->CompletePendingChanges();
    Place(40.1f, 50.1f, 2.0f);
    tool.Update(0.1f);
    t->CompletePendingChanges();
    EXPECT_EQ(Sample(160, 200)->GetToolValue(), 25) << "where it was lowered again";
    for (int row = 168; row <= 192; row += 4)
        EXPECT_EQ(Sample(160, row)->GetToolValue(), 0) << "row " << row;
}

TEST_F(Contacts, AnUnusableWidthSkipsTheContact)
{
    TLogCapture log;
    tool.kind = kToolMarker;
    tool.toolStep = 0.1f;
    tool.box = Box(NAN);
    Place(50.1f, 50.1f, 2.0f);
    tool.Update(0.1f);
    EXPECT_EQ(t->changes.GetCount(), 0);
    EXPECT_EQ(tool.lastPosition.w, 0.0f);
}
}  // namespace
