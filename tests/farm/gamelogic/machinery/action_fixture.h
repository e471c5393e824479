// Machine action test world: the coupling test world with an owner with a settable condition record,
// the player on foot with its camera, trade storages, a running tutorial's stage, keys, and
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
#include "engine/render/camera.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "tutorial_stage.h"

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
    }
    void TearDown() override
    {
        g->active.machineActions = {nullptr, nullptr};
        g->pPlayer = nullptr;
        gTutorialManager->current = nullptr;
        if (playerCamera.pNode)
            playerCamera.pNode->DeleteObject(&playerCamera);
        actions.clear();
        storages.clear();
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
    // The player walks with the camera at the point (none: nobody walks).
    void OnFoot(const TVector* camera)
    {
        if (!camera)
        {
            g->pPlayer = nullptr;
            return;
        }
        if (!playerCamera.pNode)
            Node("PlayerCamera", nullptr, 0, 0, 0)->AddObject(&playerCamera);
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(*camera);
        playerCamera.pNode->SetLocalMatrix(at, TName());
        player.pCamera = &playerCamera;
        g->pPlayer = reinterpret_cast<TGameRecord<143>*>(&player);
    }
    // An amount-based trade storage holding `amount` of `capacity`.
    TTradeStorage* Storage(float amount, float capacity)
    {
        storages.push_back(std::make_unique<TTradeStorage>());
        TTradeStorage* s = storages.back().get();
        s->StorageType = kStorageAmountBased;
        s->capacity = capacity;
        s->amount = amount;
        return s;
    }
    // A running tutorial whose one stage waits for the control of the named action.
    void TutorialWaitingFor(const char* action, int control) { tutorial.Start(action, control); }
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

    TTestOwner owner;
    TFPPlayer player;
    TCamera playerCamera;
    TWaitingTutorial tutorial;
    std::vector<std::unique_ptr<TTradeStorage>> storages;
    std::vector<std::unique_ptr<TMachineAction>> actions;
    std::vector<std::unique_ptr<TTestAnimation>> animations;
    std::vector<std::unique_ptr<TTestKey>> keys;
    std::vector<std::unique_ptr<TInputAction>> inputActions;
};
