/*
 * Lets game logic tests run against the global game managers while the physics calls go to a fake
 * that writes them down. CoreFixture points the global game dynamics at its TFakeDynamics, whose
 * changing calls append lines of text to a TJournal; pointers appear there under the names that
 * MakeNode, Make and the record helpers gave them. A test builds its level with the helpers, runs
 * the game code, then compares journal lines or the values the fake kept. SetUp has to run before
 * the level helpers, because it fetches the manager pointer they work through, and TearDown
 * restores the globals it saved.
 */
#pragma once
// Fixture of the player, drive model, achievement, land and help tests: the game frame and the game
// core's links joined to the real systems (a small flat terrain when a test asks for one, the store's
// local client, the session), recording fakes of the physics calls, inputs registered by name with the
// input manager, test nodes, and the game logic manager's level arrays emptied again.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "core/system/format.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/test_input.h"
#include "farm/gamelogic/game_links.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "core/system/platform_test_util.h"
#include "farm/gamelogic/economy/trade.h"

// The calls of every fake, in order.
struct TJournal
{
    // One line per recorded call, oldest first, so a test can check order as well as number.
    std::vector<std::string> calls;
    // Labels for pointers, so that journal lines read the same in every run although addresses
    // differ.
    std::map<const void*, std::string> names;

    void Call(const std::string& text) { calls.push_back(text); }
    std::string Id(const void* p) const
    {
        // A labelled pointer gives its name, an unlabelled one "?", and null "null". A "?" in an
        // expected line therefore means an object that was never named, not a missing one.
        auto it = names.find(p);
        return it != names.end() ? it->second : p ? "?" : "null";
    }
    // Counts whole-line matches, arguments included; CountPrefix serves when the arguments don't
    // matter.
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == text;
        return n;
    }
    int CountPrefix(const std::string& prefix) const
    {
        int n = 0;
        // A call shorter than the prefix compares unequal rather than failing, and an empty prefix
        // matches every call. The prefix "SetDrive" also matches "SetDriveOrientation" and
        // "SetDriveAngularVelocity" lines, so end it with a space to count SetDrive alone.
        for (const std::string& c : calls)
            n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    std::vector<std::string> WithPrefix(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }
    // Drops the calls but keeps the names, so a test can clear after its preparation and still get
    // readable lines.
    void Clear() { calls.clear(); }
};

inline std::string F(float v)
{
    // %g drops trailing zeros and keeps six significant digits: 1.0f is written "1", 0.5f "0.5"
    // and 1234567.0f "1.23457e+06". Expected lines must be spelled the same way.
    return __FormatTemp("%g", double(v));
}

// Simulates nothing: setters write a journal line and, for some, keep the last value, while
// getters return what was kept or what the test put into the maps. The getters and GetMeshFlags
// leave no journal line.
class TFakeDynamics : public TGameDynamics
{
public:
    explicit TFakeDynamics(TJournal* j) : journal(j) {}
    // Looking up an unknown body inserts it with 0, so a body counts as not dynamic until
    // SetDynamic or the test says otherwise.
    int IsDynamic(TDynamicsBody* body) override { return dynamic[body]; }
    void SetDynamic(TDynamicsBody* body, int mode) override
    {
        // The journal gets the raw mode while the map keeps only 0 or 1: mode 2 is written as "2",
        // but IsDynamic then returns 1.
        journal->Call("SetDynamic " + journal->Id(body) + " " + std::to_string(mode));
        dynamic[body] = mode != 0;
    }
    TVector GetLinearVelocity(TDynamicsBody* body) override { return velocity[body]; }
    void SetLinearVelocity(TDynamicsBody* body, const TVector& v) override
    {
        // A body named "chassis" given (0, 1.5, -2) is written as "SetLinearVelocity chassis 0 1.5
        // -2".
        journal->Call("SetLinearVelocity " + journal->Id(body) + " " + F(v.x) + " " + F(v.y) + " " + F(v.z));
        velocity[body] = v;
    }
    void AddForce(TDynamicsBody* body, const TVector& f, int mode, int wake) override
    {
        journal->Call("AddForce " + journal->Id(body) + " " + F(f.x) + " " + F(f.y) + " " + F(f.z) + " " +
                      std::to_string(mode) + " " + std::to_string(wake));
        // The force is kept but never applied, so the body's velocity stays as it was until
        // SetLinearVelocity or the test changes it.
        forces.push_back(f);
    }
    void SetContactListener(TDynamicsBody* body, TDynamicsMethods*) override
    {
        journal->Call("SetContactListener " + journal->Id(body));
    }
    void Attach(TDynamicsJoint* joint, TDynamicsBody* body, const TMatrix&) override
    {
        // The matrix is left out of the line, so a test can't check the attachment frame from the
        // journal.
        journal->Call("Attach " + journal->Id(joint) + " " + journal->Id(body));
    }
    void AttachToBody(TDynamicsJoint* joint, TDynamicsBody* body) override
    {
        journal->Call("AttachToBody " + journal->Id(joint) + " " + journal->Id(body));
    }
    int GetDriveKind(TDynamicsJoint* joint) override { return driveKind[joint]; }
    void SetDrive(TDynamicsJoint* joint, float spring, float damping, float angle, int) override
    {
        // The last argument is ignored and isn't journalled; only the angle is kept for later
        // reading.
        journal->Call("SetDrive " + journal->Id(joint) + " " + F(spring) + " " + F(damping) + " " + F(angle));
        drive[joint] = angle;
    }
    void SetDriveOrientation(TDynamicsJoint* joint, const TVector& axis, float degrees) override
    {
        journal->Call("SetDriveOrientation " + journal->Id(joint) + " " + F(axis.x) + "," + F(axis.y) + "," +
                      F(axis.z) + " " + F(degrees));
    }
    void SetDriveAngularVelocity(TDynamicsJoint* joint, const TVector& v) override
    {
        journal->Call("SetDriveAngularVelocity " + journal->Id(joint) + " " + F(v.x) + " " + F(v.y) + " " + F(v.z));
    }
    void SetMotor(TDynamicsJoint* joint, float velocity, float force, int freeSpin) override
    {
        journal->Call("SetMotor " + journal->Id(joint) + " " + F(velocity) + " " + F(force) + " " +
                      std::to_string(freeSpin));
        motor[joint] = {velocity, force};
    }
    int RayCast(const TVector& from, const TVector& direction, float length, uint32_t mask, TNode* ignore,
                TGameRayHit* hit) override
    {
        // The mask is written as a signed number, so 0xFFFFFFFF reads "-1" in the journal.
        journal->Call("RayCast " + F(from.x) + "," + F(from.y) + "," + F(from.z) + " " + F(direction.x) + "," +
                      F(direction.y) + "," + F(direction.z) + " " + F(length) + " " + std::to_string(int32_t(mask)) +
                      " " + journal->Id(ignore));
        // Each ray gets the same answer whatever its path. On a miss the caller's hit record is
        // left untouched, and on a hit it may be null when only the yes or no is wanted.
        if (!rayHits)
            return 0;
        if (hit)
            *hit = rayHit;
        return 1;
    }
    void TransformNode(TNode* root, const TMatrix& from, const TMatrix& to, uint32_t flags) override
    {
        journal->Call("TransformNode " + journal->Id(root) + " " + std::to_string(flags));
        // The node isn't moved; only the target matrix is kept, and the from matrix is recorded
        // nowhere.
        transformTo = to;
    }
    uint32_t GetMeshFlags(TCollisionMesh* mesh) override { return meshFlags[mesh]; }

    // Borrowed from the fixture, which has to keep it alive as long as the fake is in use.
    TJournal* journal;
    std::map<TDynamicsBody*, int> dynamic;
    std::map<TDynamicsBody*, TVector> velocity;
    std::map<TDynamicsJoint*, int> driveKind;
    std::map<TDynamicsJoint*, float> drive;
    std::map<TDynamicsJoint*, std::pair<float, float>> motor;
    std::map<TCollisionMesh*, uint32_t> meshFlags;
    std::vector<TVector> forces;
    // Set nonzero by a test to make every RayCast hit with rayHit as its result.
    int rayHits = 0;
    TGameRayHit rayHit = {TVector::cZero, nullptr, nullptr};
    TMatrix transformTo = TMatrix::cIdentity;
};

// An input whose value, presses and releases the test sets.
using TTestInput = TFrameTestInput;

class CoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The helpers that add or read level records go through this pointer, so a derived fixture
        // that overrides SetUp must call this one before using them.
        m = gGameLogicManager;
        savedLock = gManagerManager->lockState;
        savedFsRoot = gFileStreamManager->root;
        gManagerManager->lockState = kManagerInitialized;
        // The global now points into this fixture object, so it is valid only while the fixture
        // lives; the same holds for gTimer below.
        gGameDynamics = &dynamics;
        previousTimer = gTimer;
        gTimer = &timer;
        // Emptied here as well as in TearDown, so a test starts from empty arrays even if
        // something outside this fixture filled them.
        Empty();
        gAchievementSystem = TAchievementSystem();
        m->status.money = 100000.0f;
    }
    void TearDown() override
    {
        Empty();
        gAchievementSystem = TAchievementSystem();
        gTimer = previousTimer;
        if (gCameraManager)
        {
            // A camera built with Make is destroyed with the fixture, so the global camera manager
            // has to let go of it first.
            gCameraManager->SetCamera(nullptr);
            gCameraManager->SetRenderCamera(nullptr);
        }
        __ResetGameDynamics();
        // The terrains are deleted before the scratch folder made for them is released.
        if (gDynamicTerrainManager)
            gDynamicTerrainManager->terrains.DeleteAndFree();
        terrainFolder.reset();
        // The folder exists only if ConnectStore ran, so it doubles as the flag that the store
        // client needs shutting down. The client is finalized before its files' folder goes, and
        // its paths no longer name that folder afterwards.
        if (storeFolder)
        {
            gSteamManager->FinalizeManager();
            gSteamManager->definitionPath = "store/definition.txt";
            gSteamManager->valuesPath.clear();
            storeFolder.reset();
        }
        gFileStreamManager->root = savedFsRoot;
        // The trade system is global, so a carried item left in a slot would still be there in the
        // next test.
        for (int i = 0; i < kTradePlayerSlots; ++i)
            gTradeSystem.GetSlot(i).carried = nullptr;
        for (TNode* n : nodes)
            delete n;
        gManagerManager->lockState = savedLock;
    }
    void Empty()
    {
        // The strings are released before the counts drop to zero, since these loops find the
        // records by count. The whole aStage array is visited, not just the first stageCount
        // entries.
        for (int i = 0; i < m->aAchievement.count; ++i)
            for (TAchievementStage& stage : Achievement(i)->aStage)
                stage.description.Release();
        for (int i = 0; i < m->aGameLand.count; ++i)
            Land(i)->Name.Release();
        m->aFPPlayer.SetCount(0);
        m->aAchievement.SetCount(0);
        m->aGameLand.SetCount(0);
        m->aGameVehicle.SetCount(0);
        m->aGameVehicleProxy.SetCount(0);
        m->proxyIndex = -1;
        m->aGameVehicleExtension.SetCount(0);
        m->aTradeItem.SetCount(0);
        m->aTradeItemClass.SetCount(0);
        m->aMachineShopItem.SetCount(0);
        m->aGardenBed.SetCount(0);
        m->aGardenCrop.SetCount(0);
        m->aGameSettings.SetCount(0);
        m->pPlayer = nullptr;
        m->pVehicle = nullptr;
    }

    // A node at a position (updates at once, not deferred), named in the journal.
    TNode* MakeNode(const char* name, const TVector& at = TVector::cZero, TNode* parent = nullptr)
    {
        TNode* n = new TNode();
        n->name = TName(name);
        n->flags &= ~kNodeDeferredUpdate;
        TMatrix w = TMatrix::cIdentity;
        w.SetTranslation(at);
        // Both matrices are written directly, so a node without a parent has its world position
        // without any update.
        n->local = n->world = w;
        if (parent)
            parent->AttachChild(n, 1);
        // TearDown deletes every node listed here, so a test must not delete one itself.
        nodes.push_back(n);
        journal.names[n] = name;
        return n;
    }
    template <class T>
    T* Make(const char* name, TNode* node = nullptr)
    {
        // The holder lives on the heap, so the returned pointer stays valid as the vector grows.
        // It is destroyed with the fixture, after TearDown has deleted the nodes. T needs a
        // default constructor and a pNode member.
        owned.emplace_back(std::make_shared<Holder<T>>());
        T* object = &static_cast<Holder<T>*>(owned.back().get())->object;
        object->pNode = node;
        journal.names[object] = name;
        return object;
    }
    // Level records of the game logic manager, built in its own storage.
    template <class T, class TArray>
    T* AddRecord(TArray& array, const char* name)
    {
        array.SetCount(array.count + 1);
        // The array hands out raw storage, so the object is constructed in place in the new last
        // slot. T must fit the array's element size.
        T* record = ::new (static_cast<void*>(array[array.count - 1])) T();
        journal.names[record] = name;
        return record;
    }
    // Opaque records of the game logic manager (machines, items, beds, ...).
    template <class TArray>
    void* AddOpaque(TArray& array, const char* name)
    {
        // Nothing is constructed here: the record's bytes are whatever SetCount leaves, and the
        // caller fills in what the test needs.
        array.SetCount(array.count + 1);
        journal.names[array[array.count - 1]] = name;
        return array[array.count - 1];
    }
    TAchievement* Achievement(int i) { return reinterpret_cast<TAchievement*>(m->aAchievement[i]); }
    TGameLand* Land(int i) { return reinterpret_cast<TGameLand*>(m->aGameLand[i]); }
    // An achievement with stages on counters (threshold, points, money).
    struct TStageSpec
    {
        const char* counter;
        float threshold;
        int points;
        int money;
    };
    TAchievement* AddAchievement(const char* name, std::initializer_list<TStageSpec> stages, const char* own = nullptr)
    {
        TAchievement* a = AddRecord<TAchievement>(m->aAchievement, name);
        // Wipes what the constructor set too, so fields not assigned below are zero, the stage
        // descriptions among them.
        memset(static_cast<void*>(a), 0, sizeof(TAchievement));
        a->name = TName(name);
        // The achievement's own counter is the one given, else the first stage's, else the empty
        // name. Stages on "a" and "b" with no own counter give "a".
        a->counter = TName(own ? own : stages.size() ? stages.begin()->counter : "");
        for (const TStageSpec& s : stages)
        {
            // Stages fill aStage in list order and stageCount ends as their number; the caller
            // keeps the list within the array's length.
            TAchievementStage& stage = a->aStage[a->stageCount++];
            stage.counter = TName(s.counter);
            stage.threshold = s.threshold;
            stage.points = s.points;
            stage.money = s.money;
        }
        return a;
    }
    // An input of that name, registered with the input manager (the registry keeps it for the
    // process); its value and presses start cleared in each test.
    TTestInput* Key(const char* name)
    {
        // Static because the input manager goes on holding the registered pointers after the test,
        // so the inputs must outlive every fixture. Each name is registered once.
        static std::map<std::string, std::unique_ptr<TTestInput>> registered;
        auto& slot = registered[name];
        if (!slot)
        {
            slot = std::make_unique<TTestInput>();
            slot->name = TName(name);
            TInputManager::AddInput(slot.get());
        }
        // The set belongs to the fixture and starts empty in each test: the first call for a name
        // clears what an earlier test left, and later calls keep the value and presses this test
        // has set.
        if (!inputs.count(name))
        {
            inputs.insert(name);
            slot->value = 0.0f;
            slot->pressed = slot->released = false;
        }
        return slot.get();
    }
    // A flat terrain of 64 by 64 metres at the origin whose ground stands at the height, made and
    // loaded by the terrain manager (in a scratch folder of its own).
    TDynamicTerrain* FlatTerrain(float height)
    {
        terrainFolder = std::make_unique<TScratchFolder>();
        gFileStreamManager->SetRoot(".");
        TDynamicTerrain* t = gDynamicTerrainManager->terrains.Add();
        t->name.Set("core.data.terrain");
        TBoundingBox box;
        box.Set(TVector(0, 0, 0, 1), TVector(64, 100, 64, 1));
        // Static so that the callback can read the height without capturing it; each call of
        // FlatTerrain overwrites it.
        static float sHeight;
        sHeight = height;
        EXPECT_EQ(t->CreateTerrainFile(TMatrix::cIdentity, box, 1, [](void*, int, int) { return sHeight; }, nullptr), 0);
        EXPECT_EQ(t->Load(), 0);
        return t;
    }
    // The store's local client running on a definition and stored values with these lines (in a
    // scratch folder of their own).
    void ConnectStore(const std::string& definition, const std::string& values = "")
    {
        storeFolder = std::make_unique<TScratchFolder>();
        // Each temporary stream closes at the end of its statement, so both files are complete on
        // disk before InitializeManager runs.
        std::ofstream(storeFolder->path + "/definition.txt") << definition;
        std::ofstream(storeFolder->path + "/values.txt") << values;
        gSteamManager->definitionPath = storeFolder->path + "/definition.txt";
        gSteamManager->valuesPath = storeFolder->path + "/values.txt";
        gSteamManager->InitializeManager();
    }
    TInputAction* Action(const char* name)
    {
        auto& slot = actions[name];
        if (!slot)
        {
            slot = std::make_unique<TInputAction>();
            // The action lasts for this test while its key is shared through Key, so setting the
            // value on Key(name) is what drives Action(name).
            slot->pPrimary = Key(name);
        }
        return slot.get();
    }

    // A common base lets one vector own objects of unrelated types made by Make.
    struct HolderBase
    {
        virtual ~HolderBase() {}
    };
    template <class T>
    struct Holder : HolderBase
    {
        T object;
    };

    // Declared before dynamics, which keeps its address, so the journal is built first and
    // destroyed last of the two.
    TJournal journal;
    TGameFrameLinks frameLinks;
    TGameLinks links;
    TFakeDynamics dynamics{&journal};
    std::unique_ptr<TScratchFolder> terrainFolder;
    std::unique_ptr<TScratchFolder> storeFolder;
    TTimer timer;
    TTimer* previousTimer = nullptr;
    TGameLogicManager* m = nullptr;
    int savedLock = 0;
    // Saved because FlatTerrain changes the file root; TearDown puts it back.
    TName savedFsRoot;
    std::vector<TNode*> nodes;
    std::vector<std::shared_ptr<HolderBase>> owned;
    std::set<std::string> inputs;
    std::map<std::string, std::unique_ptr<TInputAction>> actions;
};
