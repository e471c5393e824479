#pragma once
// Test world of the game frame and the game flow: the machines' world (dynamics with a ground, the
// game frame in the game core's links, machines on the node manager's nodes), figures of the level
// with a body and a camera, proxies of the machines, inputs and actions of the input manager found by
// name, and the game logic manager and the game flow put back to rest afterwards.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/machine_fixture.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/test_input.h"
#include "network/multiplayer/multiplayer.h"

class FrameTest : public MachineTest
{
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        savedGame = gGame;
        gGame.request = kGameRequestNone;
        gGame.state = kGameStateRunning;
        gGame.waiting = 0;
        gGame.paused = 0;
        gUIMain.menuScreen = 0;  // a game plays, outside the menu screen
        previousTimer = gTimer;
        gTimer = &timer;
        ResetManager();
    }
    void TearDown() override
    {
        ResetManager();
        for (std::unique_ptr<TCamera>& c : cameras)
            if (gCameraManager && gCameraManager->GetCamera() == c.get())
            {
                gCameraManager->SetCamera(nullptr);
                gCameraManager->SetRenderCamera(nullptr);
            }
        g->aFPPlayer.DeleteAndFree();
        g->aGameVehicleProxy.DeleteAndFree();
        gUIMain.menuScreen = 0;
        gTimer = previousTimer;
        gGame = savedGame;
        TMultiPlayerManager* session = gMultiPlayerManager;
        session->clientHost = nullptr;
        session->localPlayerId = -1;
        MachineTest::TearDown();
    }
    void ResetManager()
    {
        g->pVehicle = nullptr;
        g->pPlayer = nullptr;
        g->proxyIndex = -1;
        g->interaction.Reset();
        g->timeSkipHour = -1;
        g->autoSaveTime = 0.0f;
        g->helperCount = 0;
        g->iconToggle = 0;
        g->crosshairImage = nullptr;
        memset(g->aHelper, 0, sizeof(g->aHelper));
        for (int i = 0; i < 8; ++i)
        {
            g->aAction[i] = nullptr;
            g->aInput[i] = nullptr;
        }
        g->aShowRoom.SetCount(0);
        g->profile.Clear();
        g->status.gametime = 600.0f;
        g->status.gametimeday = 0;
        g->status.waitingfordaybreak = 0;
        g->status.transitiontime = -1.0f;
    }

    // A figure of the level: its body a box standing at (x, z), its camera at the eyes.
    TFPPlayer* Figure(float x, float z)
    {
        TFPPlayer* figure = ::new (static_cast<void*>(g->aFPPlayer.Add())) TFPPlayer();
        figure->pBody = Body(Node("Figure", nullptr, x, 1.0f, z), kGeometryBox, 0.3f, 0.9f, 0.3f, 80);
        cameras.push_back(std::make_unique<TCamera>());
        figure->pCamera = cameras.back().get();
        figure->pCamera->pNode = Node("Eyes", figure->pBody->pNode, 0, 0.7f, 0);
        return figure;
    }
    TFPPlayer* FigureAt(int index) { return reinterpret_cast<TFPPlayer*>(g->aFPPlayer[index]); }
    // The vehicle's proxy among the level's proxies.
    TGameVehicleProxy* Proxy(TGameVehicle* v)
    {
        TGameVehicleProxy* proxy = TGameVehicleProxy::OfRecord(g->aGameVehicleProxy.Add());
        proxy->OnBind(v);
        return proxy;
    }
    // An input of the input manager found by its name (registered once for the process, as the
    // drivers register theirs), released and at rest.
    static TFrameTestInput* Input(const char* name)
    {
        static std::map<std::string, std::unique_ptr<TFrameTestInput>> inputs;
        std::unique_ptr<TFrameTestInput>& slot = inputs[name];
        if (!slot)
        {
            slot = std::make_unique<TFrameTestInput>();
            slot->name = TName(name);
            TInputManager::AddInput(slot.get());
        }
        slot->pressed = slot->released = false;
        slot->value = 0.0f;
        return slot.get();
    }
    // The input manager's action of the name, bound to the input.
    static TInputAction* ActionOf(const char* name, TInput* input)
    {
        TInputAction* action = gInputManager->CreateAction(TName(name), 0);
        action->pPrimary = input;
        return action;
    }
    static bool HasLabel(TGameLogicManager* m, const char* label) { return m->profile.Get(label) != nullptr; }

    TGame savedGame;
    TTimer timer;
    TTimer* previousTimer = nullptr;
    std::vector<std::unique_ptr<TCamera>> cameras;
};
