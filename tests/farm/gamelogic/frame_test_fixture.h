#pragma once
// Fixture of the game frame and game flow tests: the recording fakes of the frame installed, the game
// core's links to the real systems, inputs and actions registered with the input manager by name, the
// game logic manager and the game flow put back to rest afterwards.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "farm/gamelogic/frame_recording_seams.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"

class TFrameTestInput : public TInput
{
public:
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return pressed; }
    bool IsReleased() override { return released; }
    void ClearPressed() override { pressed = false; }
    void ClearReleased() override { released = false; }
    bool pressed = false;
    bool released = false;
};

class GameFrameFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m = gGameLogicManager;
        savedGame = gGame;
        gGame.request = kGameRequestNone;
        gGame.state = kGameStateRunning;
        gGame.waiting = 0;
        gGame.paused = 0;
        previousTimer = gTimer;
        gTimer = &timer;
        // The managers run, as in a game (the input manager answers only then).
        lockState = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        ResetManager();
    }
    void TearDown() override
    {
        session.reset();
        for (auto& bound : boundActions)
            bound.first->pPrimary = bound.second;
        for (auto& input : ownedInputs)
            input.second->pressed = input.second->released = false;
        ResetManager();
        gManagerManager->lockState = lockState;
        gTimer = previousTimer;
        gGame = savedGame;
    }
    void ResetManager()
    {
        m->pVehicle = nullptr;
        m->pPlayer = nullptr;
        m->proxyIndex = -1;
        m->interaction.Reset();
        m->timeSkipHour = -1;
        m->autoSaveTime = 0.0f;
        m->helperCount = 0;
        m->iconToggle = 0;
        memset(m->aActive, 0, sizeof(m->aActive));
        memset(m->aHelper, 0, sizeof(m->aHelper));
        for (int i = 0; i < 8; ++i)
        {
            m->aAction[i] = nullptr;
            m->aInput[i] = nullptr;
        }
        m->aGameVehicleProxy.SetCount(0);
        m->aFPPlayer.SetCount(0);
        m->aShowRoom.SetCount(0);
        m->aVehicleConnector.SetCount(0);
        m->aExtensionAttachment.SetCount(0);
        m->aMachineAction.SetCount(0);
        m->aAnimalControl.SetCount(0);
        m->aGameDoors.SetCount(0);
        m->aDayTimeNode.SetCount(0);
        m->aGarden.SetCount(0);
        m->aGameSettings.SetCount(0);
        m->aCreateMachinery.SetCount(0);
        m->profile.Clear();
        m->status.gametime = 600.0f;
        m->status.gametimeday = 0;
        m->status.waitingfordaybreak = 0;
        m->status.transitiontime = -1.0f;
    }
    // An input of that name, registered with the input manager (the registry keeps it for the
    // process; its presses are cleared after each test).
    TFrameTestInput* Input(const char* name)
    {
        auto& slot = ownedInputs[name];
        if (!slot)
        {
            slot = std::make_unique<TFrameTestInput>();
            slot->name = TName(name);
            TInputManager::AddInput(slot.get());
        }
        EXPECT_EQ(gInputManager->FindInput(TName(name)), slot.get()) << name << " is the test's input";
        return slot.get();
    }
    // The input manager's action of that name, bound to the input for the test.
    TInputAction* ActionOf(const char* name, TInput* input)
    {
        TInputAction* action = gInputManager->CreateAction(TName(name), 0);
        boundActions.emplace_back(action, action->pPrimary);
        action->pPrimary = input;
        return action;
    }
    // A multiplayer game with this local player for the rest of the test.
    void Multiplayer(int localPlayerId)
    {
        session.reset();
        session = std::make_unique<TSessionScope>(localPlayerId);
    }
    void SinglePlayer() { session.reset(); }
    template <class T>
    static void* P(T& object)
    {
        return &object;
    }

    TGameLinks links;
    TFrameRecordingSeams frame;
    std::unique_ptr<TSessionScope> session;
    TGameLogicManager* m = nullptr;
    TGame savedGame;
    TTimer timer;
    TTimer* previousTimer = nullptr;
    int32_t lockState = 0;
    static inline std::map<std::string, std::unique_ptr<TFrameTestInput>> ownedInputs;
    std::vector<std::pair<TInputAction*, TInput*>> boundActions;
};
