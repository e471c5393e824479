// Machine action test world: the coupling test world with the machine actions themselves in the
// seam, a recording fake of the services around the actions (storages, tutorial, player on foot,
// action messages, the ground probe's rays), an owner with a settable condition record, keys, and
// animations over test skeletons.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "coupling_fixture.h"
#include "engine/input/held_key.h"
#include "engine/input/input.h"
#include "engine/render/animation.h"
#include "farm/gamelogic/machinery/machineaction.h"

class TFakeActionServices : public TMachineActionServices
{
public:
    int empty = 0, full = 0;
    int onFoot = 0;
    TVector camera = TVector(0, 0, 0, 1);
    // Distance from every ray start to the ground; negative: no hit.
    float ground = -1.0f;
    std::vector<TVector> rayStarts;
    std::vector<float> rayLengths;
    std::vector<std::tuple<int, int, int, int>> sent;
    std::vector<std::pair<std::string, int>> filtered;

    int StorageIsEmpty(TTradeStorage*) override { return empty; }
    int StorageIsFull(TTradeStorage*) override { return full; }
    void TutorialFilterControl(TName name, int control) override { filtered.push_back({name.GetString(), control}); }
    int PlayerOnFootCamera(TVector* p) override
    {
        *p = camera;
        return onFoot;
    }
    void SendAction(int32_t sync, int32_t id, int32_t control, int32_t source) override
    {
        sent.push_back({sync, id, control, source});
    }
    int RayDown(const TVector& from, float length, TNode*, float* distance) override
    {
        rayStarts.push_back(from);
        rayLengths.push_back(length);
        if (ground < 0.0f || ground > length)
            return 0;
        *distance = ground;
        return 1;
    }
};

class TTestOwner : public TMachineInfoMethods
{
public:
    TMachineInfo info{{0, 1, 0, 1, 1, 1}};
    void GetInfo(TMachineInfo* out) override { *out = info; }
};

// An animation of `seconds` length at 10 frames a second, its data ready.
struct TTestAnimation
{
    explicit TTestAnimation(float seconds)
    {
        data.frameCount = int32_t(seconds * 10.0f);
        data.state = kResourceReady;
        animation.pAnimationData = &data;
        animation.frameRate = 10.0f;
        animation.speed = 1.0f;
    }
    TAnimationData data;
    TAnimation animation;
};

class ActionTest : public CouplingTest
{
protected:
    void SetUp() override
    {
        CouplingTest::SetUp();
        gCouplingSeam = &records;
        savedActionServices = gMachineActionServices;
        gMachineActionServices = &fake;
    }
    void TearDown() override
    {
        g->active.machineActions = {nullptr, nullptr};
        gMachineActionServices = savedActionServices;
        actions.clear();
        animations.clear();
        keys.clear();
        CouplingTest::TearDown();
    }

    // An action on a shown node of its own, with the test owner.
    TMachineAction* Action(const char* name, int type = kActionNone)
    {
        actions.push_back(std::make_unique<TMachineAction>());
        TMachineAction* a = actions.back().get();
        a->name = TName(name);
        a->actionType = type;
        a->pActionOwner = &owner;
        Node(name, nullptr, 0, 0, 0)->AddObject(a);
        return a;
    }
    // Six indicator nodes, all hidden.
    void Indicators(TMachineAction* a)
    {
        for (int i = 0; i < kActionNodes; ++i)
        {
            a->aNode[i] = Node("Indicator", nullptr, 0, 0, 0);
            a->aNode[i]->SetVisible(0, 0);
        }
    }
    std::vector<int> ShownIndicators(TMachineAction* a)
    {
        std::vector<int> shown;
        for (int i = 0; i < kActionNodes; ++i)
            if (a->aNode[i] && (a->aNode[i]->flags & kNodeVisible))
                shown.push_back(i);
        return shown;
    }
    TTestKey* Key()
    {
        keys.push_back(std::make_unique<TTestKey>());
        inputActions.push_back(std::make_unique<TInputAction>());
        inputActions.back()->pPrimary = keys.back().get();
        return keys.back().get();
    }
    TInputAction* LastInput() { return inputActions.back().get(); }
    TAnimation* Animation(float seconds)
    {
        animations.push_back(std::make_unique<TTestAnimation>(seconds));
        return &animations.back()->animation;
    }
    // A frame: the animations advance (the animation manager's part), then the action.
    void Frame(TMachineAction* a, float dt)
    {
        for (auto& t : animations)
            t->animation.Advance(dt, dt);
        a->Update(dt);
    }
    void Run(TMachineAction* a, float seconds, float dt = 0.05f)
    {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            Frame(a, dt);
    }

    TMachineRecordsSeam records;
    TFakeActionServices fake;
    TMachineActionServices* savedActionServices = nullptr;
    TTestOwner owner;
    std::vector<std::unique_ptr<TMachineAction>> actions;
    std::vector<std::unique_ptr<TTestAnimation>> animations;
    std::vector<std::unique_ptr<TTestKey>> keys;
    std::vector<std::unique_ptr<TInputAction>> inputActions;
};
