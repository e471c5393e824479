// The tool contact's update on the soil terrain with recording machines, storages, crops and physics:
// lowering and raising, the storage gates and the queued storage work the main thread applies, the
// sower, the harvester, the plough's effect and grass, and where the first working update starts.
#include <string>
#include <vector>

#include "ageia/dynamics.h"
#include <cstdarg>
#include <cstdio>
#include "farm/dynamicterrain/toolcontacts/soil_fixture.h"

namespace
{
std::string Format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// Fake objects the seams only compare by address.
TExtensionAttachment* const kAttachment = reinterpret_cast<TExtensionAttachment*>(0x1000);
TMachineAction* const kAction = reinterpret_cast<TMachineAction*>(0x2000);
TTradeStorage* const kStorage = reinterpret_cast<TTradeStorage*>(0x3000);
TTradeItemClass* const kSeed = reinterpret_cast<TTradeItemClass*>(0x4000);
TTradeItemClass* const kGrain = reinterpret_cast<TTradeItemClass*>(0x5000);
TDynamicsBody* const kVehicleBody = reinterpret_cast<TDynamicsBody*>(0x6000);

struct TRecordingStorage : TToolStorageSeam
{
    void Read(TTradeStorage*, TToolStorageState* out) override { *out = state; }
    void Take(TTradeStorage*, float amount) override { taken.push_back(amount); }
    TTradeItemClass* ClassOfCrop(TName crop) override { return crop == TName("plantproduct.grain.wheat") ? kGrain : nullptr; }
    int IsClassAcceptable(TTradeStorage*, TTradeItemClass*) override { return accepts; }
    void AddAmount(TTradeStorage*, TTradeItemClass* c, float amount) override { added.push_back({c, amount}); }
    void RaiseAchievement(const char* counter, float amount) override { achievements.push_back({counter, amount}); }
    TToolStorageState state{0, 0, nullptr, TName()};
    int accepts = 1;
    std::vector<float> taken;
    std::vector<std::pair<TTradeItemClass*, float>> added;
    std::vector<std::pair<std::string, float>> achievements;
};

struct TRecordingMachines : TToolMachineSeam
{
    int AttachmentStatus(TExtensionAttachment*) override { return status; }
    int ActionState(TMachineAction*) override { return action; }
    int HydraulicsLowered(TExtensionAttachment*) override { return hydraulics; }
    TDynamicsBody* CoupledVehicleBody(TExtensionAttachment*) override { return kVehicleBody; }
    void AddWork(TExtensionAttachment*, int counter, float amount) override { work[counter] += amount; }
    void StartSoilEffect(const TMatrix&, int side) override { effects.push_back(side); }
    int status = 4, action = 0, hydraulics = -1;
    float work[6] = {};
    std::vector<int> effects;
};

struct TRecordingWorld : TToolWorldSeam
{
    int Sow(const TMatrix&, float width, float step, const TVector& offset, float value, TName crop) override
    {
        calls.push_back(Format("sow %g %g %g,%g %g %s", width, step, offset.x, offset.z, value, crop.GetString()));
        return sown;
    }
    int Harvest(const TMatrix&, const TBoundingBox&, TName* crop) override
    {
        calls.push_back("harvest");
        *crop = TName("plantproduct.grain.wheat");
        return harvested;
    }
    void QueueGrass(const TMatrix& world, const TBoundingBox&, int value) override
    {
        grass.push_back(world.GetTranslation());
        calls.push_back(Format("grass %d", value));
    }
    void LockPhysics() override { calls.push_back("lock"); }
    void UnlockPhysics() override { calls.push_back("unlock"); }
    void ShowNode(TNode* node, int shown) override { calls.push_back(Format("%s %s", shown ? "show" : "hide", node->GetName().GetString())); }
    void BindJoint(TDynamicsJoint* joint, TDynamicsBody* body) override
    {
        calls.push_back(Format("bind %s %s", joint->pNode->GetName().GetString(), body == kVehicleBody ? "vehicle" : "other"));
    }
    void SetDamping(TDynamicsBody*, float angular, float linear) override { calls.push_back(Format("damping %g %g", angular, linear)); }
    int sown = 0, harvested = 0;
    std::vector<std::string> calls;
    std::vector<TVector> grass;
};

class Contacts : public SoilTerrain
{
protected:
    void SetUp() override
    {
        SoilTerrain::SetUp();
        gToolContactSeams = {&storage, &machines, &world, gToolContactSeams.wheels};
        gToolContacts.ResetTools();
        node.SetName(TName("contact"));
        node.flags = kNodeVisible | kNodeVisibleInherited;
        tool.pNode = &node;
        tool.box = Box(1.0f);
        for (int k = 0; k < 2; ++k)
        {
            jointNode[k].SetName(TName(k ? "joint1" : "joint0"));
            joint[k].pNode = &jointNode[k];
        }
    }
    void TearDown() override
    {
        gToolContactSeams.Reset();
        gToolContacts.ResetTools();
        SoilTerrain::TearDown();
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

    TRecordingStorage storage;
    TRecordingMachines machines;
    TRecordingWorld world;
    TNode node, jointNode[2];
    TNxDynamicsJoint joint[2];
    TDynamicTerrainTool tool;
};

TEST_F(Contacts, TheMachineActionLowersAndRaisesUnderThePhysicsLock)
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
        tool.pAttachment = kAttachment;
        tool.pMachineAction = kAction;
        tool.aWorkJoint[0] = &joint[0];
        tool.aWorkJoint[1] = &joint[1];
        Place(64, 64, 0.0f);
        world.calls.clear();
        machines.action = 3;
        tool.Update(0.1f);
        EXPECT_EQ(tool.lowered, 1);
        EXPECT_EQ(tool.pBody, kVehicleBody);
        EXPECT_EQ(world.calls, (std::vector<std::string>{"lock", "show joint0", "bind joint1 vehicle", "show joint1",
                                                         c.drag, "unlock"}))
            << c.kind;
        world.calls.clear();
        machines.action = 2;
        tool.Update(0.1f);
        EXPECT_EQ(tool.lowered, 0);
        EXPECT_EQ(world.calls, (std::vector<std::string>{"lock", "hide joint0", "hide joint1", "damping 0 0", "unlock"}))
            << c.kind;
    }
}

TEST_F(Contacts, ADisconnectedAttachmentRaisesAtOnceAndStaysRaised)
{
    tool.kind = kToolCultivator;
    tool.pAttachment = kAttachment;
    tool.options = 1;
    tool.pBody = kVehicleBody;
    machines.hydraulics = 1;
    Place(64, 64, 2.0f);
    tool.Update(0.1f);
    ASSERT_EQ(tool.lowered, 1);
    machines.status = 2;
    world.calls.clear();
    tool.Update(0.1f);
    tool.Update(0.1f);
    EXPECT_EQ(tool.lowered, 0);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"lock", "damping 0 0", "unlock"}));
    // Hydraulics without a connector leave the state as it is.
    machines.status = 4;
    machines.hydraulics = -1;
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
        int mode, empty, full;
        TTradeItemClass* only;
        bool works;
    } cases[] = {
        {"mode 1, empty", 1, 1, 0, nullptr, false}, {"mode 2, full", 2, 0, 1, nullptr, false},
        {"another class", 0, 0, 0, kGrain, false},  {"mode 1, not empty", 1, 0, 1, kSeed, true},
        {"mode 3 ignores both", 3, 1, 1, nullptr, true},
    };
    for (const Case& c : cases)
    {
        tool = TDynamicTerrainTool();
        tool.pNode = &node;
        tool.box = Box(1.0f);
        tool.kind = kToolMarker;
        tool.pTradeStorage = kStorage;
        tool.storageMode = c.mode;
        tool.pStorageClass = c.only;
        tool.rate = 2.0f;
        tool.rateBySpeed = 1;
        storage.state = {c.empty, c.full, kSeed, TName("seed.wheat")};
        storage.taken.clear();
        MainThread();
        t->ClearPendingChanges();
        Place(30.1f, 30.1f, 3.0f);
        Sample(120, 120)->SetToolValue(0);
        tool.toolStep = 0.1f;
        tool.Update(0.5f);
        EXPECT_EQ(Sample(120, 120)->GetToolValue() != 0, c.works) << c.what;
        // The take waits for the main thread: rate x dt x speed.
        EXPECT_TRUE(storage.taken.empty()) << c.what;
        MainThread();
        EXPECT_EQ(storage.taken, c.works ? std::vector<float>{3.0f} : std::vector<float>{}) << c.what;
    }
}

TEST_F(Contacts, TheSowerSowsTheStoragesSeedEveryHalfMetreAndMore)
{
    tool.kind = kToolSower;
    tool.box = Box(3.0f);
    tool.pTradeStorage = kStorage;
    storage.state = {0, 0, kSeed, TName("seed.wheat")};
    MainThread();
    world.sown = 12;
    Place(40, 40, 2.0f);
    tool.Update(0.1f);
    Place(40, 40.5f, 2.0f);
    tool.Update(0.1f);
    EXPECT_TRUE(world.calls.empty());
    Place(40, 40.7f, 2.0f);
    tool.Update(0.1f);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"sow 3 0.6 0.03,0.3 1.9 seed.wheat"}));
    EXPECT_FLOAT_EQ(machines.work[2], 6.0f);
}

TEST_F(Contacts, TheHarvesterNeedsAStorageAndFillsOnlyOneThatTakesTheCrop)
{
    tool.kind = kToolHarvester;
    world.harvested = 10;
    Place(40, 40, 2.0f);
    Sample(160, 160)->SetSurfaceKind(1);
    tool.Update(0.1f);
    Place(40, 41, 2.0f);
    tool.Update(0.1f);
    EXPECT_TRUE(world.calls.empty());
    EXPECT_EQ(Sample(160, 160)->GetSurfaceKind(), 1);

    tool.pTradeStorage = kStorage;
    for (int accepts = 0; accepts <= 1; ++accepts)
    {
        storage.accepts = accepts;
        storage.added.clear();
        storage.achievements.clear();
        machines.work[3] = 0;
        Place(40, 42.0f + 2.0f * float(accepts), 2.0f);
        tool.Update(0.1f);
        EXPECT_EQ(world.calls.back(), "harvest");
        EXPECT_FLOAT_EQ(machines.work[3], 10.0f);
        MainThread();
        if (!accepts)
        {
            EXPECT_TRUE(storage.added.empty());
            EXPECT_TRUE(storage.achievements.empty());
            continue;
        }
        ASSERT_EQ(storage.added.size(), 1u);
        EXPECT_EQ(storage.added[0].first, kGrain);
        EXPECT_FLOAT_EQ(storage.added[0].second, 9.6f);
        ASSERT_EQ(storage.achievements.size(), 1u);
        EXPECT_EQ(storage.achievements[0].first, "farming.crop.harvest");
        EXPECT_FLOAT_EQ(storage.achievements[0].second, 9.6f);
    }
}

TEST_F(Contacts, ThePloughWorksOnlyForwardsWithItsEffectAndGrassBeside)
{
    tool.kind = kToolPlough;
    Place(64.02f, 60.0f, -2.0f);
    tool.Update(0.1f);
    Place(64.02f, 59.5f, -2.0f);
    tool.Update(0.1f);
    EXPECT_EQ(t->changes.GetCount(), 0);
    EXPECT_TRUE(machines.effects.empty());

    Place(64.02f, 60.5f, 2.0f);
    tool.Update(0.1f);
    ASSERT_GT(t->changes.GetCount(), 0);
    EXPECT_EQ(machines.effects, std::vector<int>{0});
    ASSERT_EQ(world.grass.size(), 1u);
    EXPECT_NEAR(world.grass[0].x, 64.52f, 1e-4f);
    EXPECT_NEAR(world.grass[0].z, 60.3f, 1e-4f);
    EXPECT_GT(machines.work[0], 0.0f);
    // Under 0.2 m on, nothing more.
    const int changes = t->changes.GetCount();
    Place(64.02f, 60.6f, 2.0f);
    tool.Update(0.1f);
    EXPECT_EQ(t->changes.GetCount(), changes);
    EXPECT_EQ(machines.effects.size(), 1u);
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
