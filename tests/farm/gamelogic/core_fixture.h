#pragma once
// Fixture of the player, drive model, achievement, land and cheat tests: the game frame in the game
// core's links, recording fakes of the physics calls, of the core seams (machines, economy, fields,
// HUD, key sync) and of the store, test nodes, and the game logic manager's level arrays emptied again.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <new>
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
#include "farm/gamelogic/coreseams.h"
#include "farm/gamelogic/coreservices.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/test_input.h"
#include "farm/gamelogic/recording_seams.h"

// The calls of every fake, in order.
struct TJournal
{
    std::vector<std::string> calls;
    std::map<const void*, std::string> names;

    void Call(const std::string& text) { calls.push_back(text); }
    std::string Id(const void* p) const
    {
        auto it = names.find(p);
        return it != names.end() ? it->second : p ? "?" : "null";
    }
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
    void Clear() { calls.clear(); }
};

inline std::string F(float v)
{
    return __FormatTemp("%g", double(v));
}

class TFakeDynamics : public TGameDynamics
{
public:
    explicit TFakeDynamics(TJournal* j) : journal(j) {}
    int IsDynamic(TDynamicsBody* body) override { return dynamic[body]; }
    void SetDynamic(TDynamicsBody* body, int mode) override
    {
        journal->Call("SetDynamic " + journal->Id(body) + " " + std::to_string(mode));
        dynamic[body] = mode != 0;
    }
    TVector GetLinearVelocity(TDynamicsBody* body) override { return velocity[body]; }
    void SetLinearVelocity(TDynamicsBody* body, const TVector& v) override
    {
        journal->Call("SetLinearVelocity " + journal->Id(body) + " " + F(v.x) + " " + F(v.y) + " " + F(v.z));
        velocity[body] = v;
    }
    void AddForce(TDynamicsBody* body, const TVector& f, int mode, int wake) override
    {
        journal->Call("AddForce " + journal->Id(body) + " " + F(f.x) + " " + F(f.y) + " " + F(f.z) + " " +
                      std::to_string(mode) + " " + std::to_string(wake));
        forces.push_back(f);
    }
    void SetContactListener(TDynamicsBody* body, TDynamicsMethods*) override
    {
        journal->Call("SetContactListener " + journal->Id(body));
    }
    void Attach(TDynamicsJoint* joint, TDynamicsBody* body, const TMatrix&) override
    {
        journal->Call("Attach " + journal->Id(joint) + " " + journal->Id(body));
    }
    void AttachToBody(TDynamicsJoint* joint, TDynamicsBody* body) override
    {
        journal->Call("AttachToBody " + journal->Id(joint) + " " + journal->Id(body));
    }
    int GetDriveKind(TDynamicsJoint* joint) override { return driveKind[joint]; }
    void SetDrive(TDynamicsJoint* joint, float spring, float damping, float angle, int) override
    {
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
        journal->Call("RayCast " + F(from.x) + "," + F(from.y) + "," + F(from.z) + " " + F(direction.x) + "," +
                      F(direction.y) + "," + F(direction.z) + " " + F(length) + " " + std::to_string(int32_t(mask)) +
                      " " + journal->Id(ignore));
        if (!rayHits)
            return 0;
        if (hit)
            *hit = rayHit;
        return 1;
    }
    void TransformNode(TNode* root, const TMatrix& from, const TMatrix& to, uint32_t flags) override
    {
        journal->Call("TransformNode " + journal->Id(root) + " " + std::to_string(flags));
        transformTo = to;
    }
    uint32_t GetMeshFlags(TCollisionMesh* mesh) override { return meshFlags[mesh]; }

    TJournal* journal;
    std::map<TDynamicsBody*, int> dynamic;
    std::map<TDynamicsBody*, TVector> velocity;
    std::map<TDynamicsJoint*, int> driveKind;
    std::map<TDynamicsJoint*, float> drive;
    std::map<TDynamicsJoint*, std::pair<float, float>> motor;
    std::map<TCollisionMesh*, uint32_t> meshFlags;
    std::vector<TVector> forces;
    int rayHits = 0;
    TGameRayHit rayHit = {TVector::cZero, nullptr, nullptr};
    TMatrix transformTo = TMatrix::cIdentity;
};

class TFakeCore : public TCoreMachinerySeam,
                  public TCoreEconomySeam,
                  public TCoreFieldsSeam,
                  public TCoreHudSeam,
                  public TKeySyncSeam
{
public:
    explicit TFakeCore(TJournal* j) : journal(j) {}
    std::string Id(const void* p) const { return journal->Id(p); }
    // Machines
    TDynamicsBody* GetMainBody(void* v) override { return mainBody[v]; }
    TDynamicsBody* GetTargetBody(void* v, int i) override { return targetBody[v].size() > size_t(i) ? targetBody[v][i] : nullptr; }
    int GetExtensionBodyCount(void* e) override { return int(extensionBodies[e].size()); }
    TDynamicsBody* GetExtensionBody(void* e, int i) override { return extensionBodies[e][i]; }
    void SetDirt(void* v, float value) override { journal->Call("SetDirt " + Id(v) + " " + F(value)); }
    void SetImplementDirt(void* v, float value) override { journal->Call("SetImplementDirt " + Id(v) + " " + F(value)); }
    void UpdateImplementAppearance(void* v) override { journal->Call("UpdateImplementAppearance " + Id(v)); }
    int GetCoupledCount(void* v) override { return int(coupled[v].size()); }
    void* GetCoupled(void* v, int i) override { return coupled[v][i]; }
    float GetTankCapacity(void*) override { return tank; }
    void SetFuel(void* v, float fuel) override { journal->Call("SetFuel " + Id(v) + " " + F(fuel)); }
    void* GetImplement(void* v) override { return implement[v]; }
    void* GetStorage(void* v) override { return storage[v]; }
    void* GetImplementStorage(void* i) override { return storage[i]; }
    int GetMachineActionCount(void* v) override { return int(actions[v].size()); }
    TName GetMachineActionName(void* v, int i) override { return TName(actions[v][i].c_str()); }
    void ControlMachineAction(void* v, int i, float value, int mode) override
    {
        journal->Call("ControlMachineAction " + Id(v) + " " + std::to_string(i) + " " + F(value) + " " + std::to_string(mode));
    }
    void* GetShowRoomMachine() override { return shown; }
    TName GetShopItemName(void* item) override { return TName(names[item].c_str()); }
    TName GetShopItemName2(void* item) override { return TName(names2[item].c_str()); }
    void SelectOption(void* item, int n) override { journal->Call("SelectOption " + Id(item) + " " + std::to_string(n)); }
    int CreateMachine(const TMatrix& world, void* item, int mode) override
    {
        const TVector t = world.GetTranslation();
        journal->Call("CreateMachine " + Id(item) + " " + F(t.x) + "," + F(t.y) + "," + F(t.z) + " " + std::to_string(mode));
        return 0;
    }
    // Economy
    void* GetCarriedItem(int slot, int* flagged) override
    {
        *flagged = carryFlagged;
        return slot == carrySlot ? carried : nullptr;
    }
    void SetCarryTurn(int slot, float a, float b) override
    {
        journal->Call("SetCarryTurn " + std::to_string(slot) + " " + F(a) + " " + F(b));
    }
    TName GetTradeItemClassName(void* item) override { return TName(names[item].c_str()); }
    int GetTradeItemPosition(void* item, TVector* p) override
    {
        *p = position[item];
        return 1;
    }
    TName GetTradeClassName(void* c) override { return TName(names[c].c_str()); }
    float GetTradeClassValue(void* c) override { return value[c]; }
    void CreateItem(void* c, const TMatrix& world) override
    {
        const TVector t = world.GetTranslation();
        journal->Call("CreateItem " + Id(c) + " " + F(t.x) + "," + F(t.y) + "," + F(t.z));
    }
    void StorageAddAmount(void* s, float amount, void* c) override
    {
        journal->Call("StorageAddAmount " + Id(s) + " " + F(amount) + " " + Id(c));
    }
    void StorageClear(void* s) override { journal->Call("StorageClear " + Id(s)); }
    void AddForageHeap(const TVector& p, TName kind, float a, float b, const TColor& tint) override
    {
        journal->Call(std::string("AddForageHeap ") + kind.GetString());
        heaps.push_back(p);
        tints.push_back(tint);
    }
    int GetBedState(void* bed) override { return bedState[bed]; }
    TVector GetBedPosition(void* bed) override { return position[bed]; }
    void PlantBed(void* bed, void* crop) override { journal->Call("PlantBed " + Id(bed) + " " + Id(crop)); }
    void SetBedGrowth(void* bed, int stage, float progress, int state, float quality) override
    {
        journal->Call("SetBedGrowth " + Id(bed) + " " + std::to_string(stage) + " " + F(progress) + " " +
                      std::to_string(state) + " " + F(quality));
    }
    void HarvestBed(void* bed) override { journal->Call("HarvestBed " + Id(bed)); }
    // Fields
    int GetHeightAt(const TVector& p, TTerrainProbe* probe) override
    {
        ++probes;
        if (!terrainAnswers)
            return 0;
        probe->point = TVector(p.x, terrainHeight, p.z, 1.0f);
        memcpy(probe->sample, sample, 16);
        return 1;
    }
    void* FindField(const char16_t* name) override { return std::u16string(name) == fieldName ? field : nullptr; }
    void QueueFieldJob(void* f, int stage, TName crop, int v) override
    {
        journal->Call("QueueFieldJob " + Id(f) + " " + std::to_string(stage) + " " + crop.GetString() + " " +
                      std::to_string(v));
    }
    void DrawOutlineStrip(int count, const TVector*, uint32_t color, const TVector& offset, float limit, float width,
                          int closed) override
    {
        journal->Call("DrawOutlineStrip " + std::to_string(count) + " " + __FormatTemp("%08X", color) + " " +
                      F(offset.y) + " " + F(limit) + " " + F(width) + " " + std::to_string(closed));
    }
    // HUD
    void ShowAward(void* a, int stage) override { journal->Call("ShowAward " + Id(a) + " " + std::to_string(stage)); }
    int IsWorldMenuOpen() override { return worldMenu; }
    void AdminRefreshLists() override { journal->Call("AdminRefreshLists"); }
    void* AdminSelectedLand() override { return selectedLand; }
    void RenderProp(TPropDataRender* render, const TMatrix& world, TShader* shader) override
    {
        journal->Call("RenderProp " + F(world.m[0][0]) + " " + F(world.m[3][0]) + "," + F(world.m[3][1]) + "," +
                      F(world.m[3][2]));
    }
    void SaveSelectedProfile() override { journal->Call("SaveSelectedProfile"); }
    // Key sync
    void Update(TSyncObject*, TInputActionState* state, int count, TInputAction* const* actions) override
    {
        journal->Call("KeySync " + std::to_string(count));
        TKeySyncSeam::Update(nullptr, state, count, actions);
    }

    TJournal* journal;
    std::map<void*, TDynamicsBody*> mainBody;
    std::map<void*, std::vector<TDynamicsBody*>> targetBody;
    std::map<void*, std::vector<TDynamicsBody*>> extensionBodies;
    std::map<void*, std::vector<void*>> coupled;
    std::map<void*, void*> implement, storage;
    std::map<void*, std::vector<std::string>> actions;
    std::map<void*, std::string> names, names2;
    std::map<void*, TVector> position;
    std::map<void*, float> value;
    std::map<void*, int> bedState;
    float tank = 0.0f;
    void* shown = nullptr;
    void* carried = nullptr;
    int carrySlot = 0;
    int carryFlagged = 0;
    int terrainAnswers = 0;
    float terrainHeight = 0.0f;
    uint8_t sample[16] = {};
    int probes = 0;
    std::u16string fieldName;
    void* field = nullptr;
    int worldMenu = 0;
    void* selectedLand = nullptr;
    std::vector<TVector> heaps;
    std::vector<TColor> tints;
};

class TFakeStore : public TStoreSeam
{
public:
    explicit TFakeStore(TJournal* j) : journal(j) {}
    int IsActive() override { return active; }
    int AchievementGet(const char* name) override { return unlocked.count(name) ? 1 : 0; }
    float StatsGet(const char* name) override { return stats.count(name) ? stats[name] : 0.0f; }
    void StatsSet(const char* name, float value) override
    {
        journal->Call(std::string("StatsSet ") + name + " " + F(value));
    }
    int AchievementSet(const char* name) override
    {
        journal->Call(std::string("AchievementSet ") + name);
        return active ? 0 : 1;
    }
    TJournal* journal;
    int active = 0;
    std::map<std::string, int> unlocked;
    std::map<std::string, float> stats;
};

// The game seams: multiplayer answers and inputs found by name.
class TFakeGame : public TRecordingSeams
{
public:
    void* FindInput(TName name) override
    {
        auto it = inputs.find(name.GetString());
        return it == inputs.end() ? nullptr : it->second;
    }
    std::map<std::string, TInput*> inputs;
};

// An input whose value, presses and releases the test sets.
using TTestInput = TFrameTestInput;

class CoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m = gGameLogicManager;
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        game.Install();
        gGameSeams.store = &store;
        gGameDynamics = &dynamics;
        gCoreSeams = TCoreSeams{&core, &core, &core, &core, &core};
        previousTimer = gTimer;
        gTimer = &timer;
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
            gCameraManager->SetCamera(nullptr);
            gCameraManager->SetRenderCamera(nullptr);
        }
        __ResetGameDynamics();
        gCoreSeams.Reset();
        gGameSeams.Reset();
        for (TNode* n : nodes)
            delete n;
        gManagerManager->lockState = savedLock;
    }
    void Empty()
    {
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
        n->local = n->world = w;
        if (parent)
            parent->AttachChild(n, 1);
        nodes.push_back(n);
        journal.names[n] = name;
        return n;
    }
    template <class T>
    T* Make(const char* name, TNode* node = nullptr)
    {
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
        T* record = ::new (static_cast<void*>(array[array.count - 1])) T();
        journal.names[record] = name;
        return record;
    }
    // Opaque records of the game logic manager (machines, items, beds, ...).
    template <class TArray>
    void* AddOpaque(TArray& array, const char* name)
    {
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
        memset(static_cast<void*>(a), 0, sizeof(TAchievement));
        a->name = TName(name);
        a->counter = TName(own ? own : stages.size() ? stages.begin()->counter : "");
        for (const TStageSpec& s : stages)
        {
            TAchievementStage& stage = a->aStage[a->stageCount++];
            stage.counter = TName(s.counter);
            stage.threshold = s.threshold;
            stage.points = s.points;
            stage.money = s.money;
        }
        return a;
    }
    TTestInput* Key(const char* name)
    {
        auto& slot = inputs[name];
        if (!slot)
        {
            slot = std::make_unique<TTestInput>();
            game.inputs[name] = slot.get();
        }
        return slot.get();
    }
    TInputAction* Action(const char* name)
    {
        auto& slot = actions[name];
        if (!slot)
        {
            slot = std::make_unique<TInputAction>();
            slot->pPrimary = Key(name);
        }
        return slot.get();
    }

    struct HolderBase
    {
        virtual ~HolderBase() {}
    };
    template <class T>
    struct Holder : HolderBase
    {
        T object;
    };

    TGameFrameLinks links;
    TJournal journal;
    TFakeDynamics dynamics{&journal};
    TFakeCore core{&journal};
    TFakeStore store{&journal};
    TFakeGame game;
    TTimer timer;
    TTimer* previousTimer = nullptr;
    TGameLogicManager* m = nullptr;
    int savedLock = 0;
    std::vector<TNode*> nodes;
    std::vector<std::shared_ptr<HolderBase>> owned;
    std::map<std::string, std::unique_ptr<TTestInput>> inputs;
    std::map<std::string, std::unique_ptr<TInputAction>> actions;
};
