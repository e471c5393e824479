// The game logic manager's frame, input, overlays and player control, which the frame library runs
// (gameframe.h), and what stays with the manager: the crosshair record, pausing and resuming the
// game, leaving for the menu, and the pool of extension connection helpers.

#include "farm/gamelogic/gameframe.h"

#include <cmath>
#include <cstring>

#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/screen.h"
#include "farm/gamelogic/gamesave.h"
#include "farm/gamelogic/playerprofile.h"

TLink<TGameFrameMethods> gGameFrame("TGameFrameMethods");
TLink<TGamePlayMethods> gGamePlay("TGamePlayMethods");

namespace
{
const TName kGameTimeScale("Game");
}  // namespace

// The flag takes whatever kind is passed, but the image changes only for an index inside
// aPointerTexture. A negative or too large kind, or missing settings, leaves the previous image in
// place.
void TGameLogicManager::SetPointerIcon(int kind)
{
    crosshairFlag = kind;
    TGameSettings* settings = GetSettings();
    if (settings && kind >= 0 && kind < int(sizeof(settings->aPointerTexture) / sizeof(settings->aPointerTexture[0])))
        crosshairImage = settings->aPointerTexture[kind];
}

// Moves the clock towards timeSkipHour by 3 game hours per unit of dt: from 6.0 with target 8 and
// dt 0.1 it goes to 6.3. A target of 0 or below means that no skip is pending.
void TGameLogicManager::StepTimeSkip(float dt)
{
    if (timeSkipHour <= 0)
        return;
    const float target = float(timeSkipHour);
    // The minute of the day, computed in double so that a high day count costs no precision. Day 2
    // with 450 minutes gives 3330, which modulo 1440 is 450, hence 7.5 hours.
    const double minutes = std::fmod(double(status.gametimeday) * 1440.0 + double(status.gametime), 1440.0);
    float h = float(minutes / 60.0);
    // Down when past the target, up otherwise; a move beyond it ends on it.
    const float step = h > target ? -3.0f * dt : 3.0f * dt;
    h += step;
    // Starting exactly on the target takes the upward step, which passes it and ends the skip.
    // With a zero dt neither test holds and the skip stays pending.
    if ((step < 0.0f && h < target) || (step > 0.0f && h > target))
    {
        h = target;
        timeSkipHour = -1;
    }
    status.SetTime(h, 0);
}

void TGameLogicManager::UpdateManager(float dt)
{
    gGameFrame->Update(dt);
}

void TGameLogicManager::ThreadUpdateManager(float dt)
{
    gGameFrame->ThreadUpdate(dt);
}

void TGameLogicManager::RenderManager()
{
    gGameFrame->Render(currentValue);
}

int TGameLogicManager::OnFocusGained()
{
    gGameFrame->OnFocusGained();
    return 0;
}

void TGameLogicManager::OnFocusLost()
{
    gGameFrame->OnFocusLost();
}

void TGameLogicManager::OnInput(float dt)
{
    gGameFrame->OnInput(dt);
}

// ---------------------------------------------------------------------------
// Vehicle control

int TGameLogicManager::SelectVehicle(int index, int, int flag)
{
    return gGameFrame->SelectVehicle(index, flag);
}

int TGameLogicManager::EnterVehicle(TGameVehicle* vehicle)
{
    return gGameFrame->EnterVehicle(vehicle);
}

void TGameLogicManager::SelectVehicleProxy(TGameVehicleProxy* proxy)
{
    // The array's element type is not TGameVehicleProxy, so plain addresses are compared. A proxy
    // that is not listed changes nothing.
    for (int i = 0; i < aGameVehicleProxy.count; ++i)
        if (static_cast<void*>(aGameVehicleProxy[i]) == static_cast<void*>(proxy))
        {
            SelectVehicle(i, 1, 1);
            return;
        }
}

int TGameLogicManager::LeaveVehicle()
{
    return gGameFrame->LeaveVehicle();
}

void TGameLogicManager::SpawnPlayer(const TVector& position)
{
    gGameFrame->SpawnPlayer(position);
}

void TGameLogicManager::ExitVehicle(int placeAtStart)
{
    gGameFrame->ExitVehicle(placeAtStart);
}

void TGameLogicManager::RemovePlayer()
{
    gGameFrame->RemovePlayer();
}

void TGameLogicManager::ExitToMenu()
{
    gGame.state = kGameStateMenu;
    pVehicle = nullptr;
    pPlayer = nullptr;
}

void TGameLogicManager::PauseGame()
{
    // An active session keeps its game clock running through the pause; the viewport, the flag and
    // the sound still switch.
    if (!gSession->IsActive() && gTimer)
        gTimer->SetTimeScale(kGameTimeScale, 0.0f);
    __EnableViewport(0);
    gGame.paused = 1;
    if (gSoundPlayer)
        gSoundPlayer->SetMenuMode(1);
}

void TGameLogicManager::ResumeGame()
{
    __EnableViewport(1);
    // The scale goes to 1 outright, also when a session kept PauseGame from setting it to 0.
    if (gTimer)
        gTimer->SetTimeScale(kGameTimeScale, 1.0f);
    gGame.paused = 0;
    if (gSoundPlayer)
        gSoundPlayer->SetMenuMode(0);
}

// Fills the pool from number 0 up to the first one missing, so helpers numbered 0, 1 and 3 give a
// helperCount of 2. Clearing the array also marks every helper as free again.
void TGameLogicManager::FindConnectionHelpers()
{
    memset(aHelper, 0, sizeof(aHelper));
    helperCount = 0;
    while (helperCount < kConnectionHelpers)
    {
        TDynamicsBody* body = nullptr;
        TDynamicsJoint* joint = nullptr;
        if (!FindConnectionHelper(helperCount, &body, &joint))
            break;
        aHelper[helperCount].body = static_cast<TDynamicsBody*>(body);
        aHelper[helperCount].joint = static_cast<TDynamicsJoint*>(joint);
        ++helperCount;
    }
}

int TGameLogicManager::FindConnectionHelper(int n, TDynamicsBody** body, TDynamicsJoint** joint)
{
    if (!gNodeManager || n < 0)
        return 0;
    char name[48];
    snprintf(name, sizeof(name), "ExtensionConnectionHelper%d", n);
    TNode* helper = gNodeManager->FindNode(TName(name));
    auto* prop = helper ? static_cast<TProp*>(helper->FindObject(TName("TProp"))) : nullptr;
    if (!prop)
        return 0;
    prop->Activate(1);
    TNode* bodyNode = helper->FindChild(TName("ConnectionDraggingBody"));
    TNode* jointNode = helper->FindChild(TName("ConSphericalJoint"));
    auto* b = static_cast<TDynamicsBody*>(bodyNode ? bodyNode->FindObject(TName("TDynamicsBody")) : nullptr);
    auto* j = static_cast<TDynamicsJoint*>(jointNode ? jointNode->FindObject(TName("TDynamicsJoint")) : nullptr);
    // The outputs are written only when both parts exist, so a caller that gets 0 keeps its own
    // values in body and joint.
    if (!b || !j)
        return 0;
    *body = b;
    *joint = j;
    return 1;
}

// Hands out the first free helper and marks it taken, or returns null when none is left. The
// pointer leads into aHelper, whose entries the next FindConnectionHelpers overwrites.
TConnectionHelper* TGameLogicManager::TakeConnectionHelper()
{
    for (int i = 0; i < helperCount; ++i)
        if (!aHelper[i].inUse)
        {
            aHelper[i].inUse = 1;
            return &aHelper[i];
        }
    return nullptr;
}
