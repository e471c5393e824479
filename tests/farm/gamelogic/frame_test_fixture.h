#pragma once
// Fixture of the game frame and game flow tests: the recording fakes installed, inputs and
// actions found by name, the game logic manager and the game flow put back to rest afterwards.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "farm/gamelogic/frame_recording_seams.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/recording_seams.h"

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

// Game seams whose input service finds the test's inputs and actions.
class TFrameGameSeams : public TRecordingSeams
{
public:
    void* FindAction(TName name) override
    {
        auto it = actions.find(name.GetString());
        return it == actions.end() ? nullptr : it->second;
    }
    void* CreateAction(TName name) override { return FindAction(name); }
    void* FindInput(TName name) override
    {
        auto it = inputs.find(name.GetString());
        return it == inputs.end() ? nullptr : it->second;
    }
    std::map<std::string, TInputAction*> actions;
    std::map<std::string, TInput*> inputs;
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
        frame.autoSaveReset = &m->autoSaveTime;
        ResetManager();
    }
    void TearDown() override
    {
        ResetManager();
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
    // An input registered by name (and an action bound to it).
    TFrameTestInput* Input(const char* name)
    {
        auto& slot = ownedInputs[name];
        if (!slot)
        {
            slot = std::make_unique<TFrameTestInput>();
            seams.inputs[name] = slot.get();
        }
        return slot.get();
    }
    TInputAction* ActionOf(const char* name, TFrameTestInput* input)
    {
        auto& slot = ownedActions[name];
        if (!slot)
        {
            slot = std::make_unique<TInputAction>();
            seams.actions[name] = slot.get();
        }
        slot->pPrimary = input;
        return slot.get();
    }
    template <class T>
    static void* P(T& object)
    {
        return &object;
    }

    TFrameGameSeams seams;
    TFrameRecordingSeams frame;
    TGameLogicManager* m = nullptr;
    TGame savedGame;
    TTimer timer;
    TTimer* previousTimer = nullptr;
    std::map<std::string, std::unique_ptr<TFrameTestInput>> ownedInputs;
    std::map<std::string, std::unique_ptr<TInputAction>> ownedActions;
};
