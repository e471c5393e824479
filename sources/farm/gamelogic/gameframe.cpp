// The game frame of the game logic manager: the per-frame order of the game systems with the
// auto-save timer and the time skip, the game input handler, the worker step, the overlay pass,
// and the operations that move the local player between a vehicle and the body on foot.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesave.h"
#include "farm/gamelogic/playerprofile.h"

extern float gAutoSaveInterval;

namespace
{
enum
{
    kActionExitVehicle = 1,
    kActionMachineActionInfo = 2,
    kActionStorageInfo = 3,
    kActionOpenDoor = 4,
    kInputEsc = 5,
};

// The spawn message sent to the host when a player is put on foot.
struct TSpawnPlayerMessage
{
    uint16_t id;
    uint16_t size;
    int32_t player;
    float matrix[16];
};
static_assert(sizeof(TSpawnPlayerMessage) == 72);

const TName kInputF3("F3");
const TName kInputQ("Q");
const TName kInputO("O");
const TName kActionToggleIcons("ToggleIcons");
const TName kActionChatToggle("ChatToggle");
const TName kGameTimeScale("Game");
const TName kPlayerStartPos("PlayerStartPos");

// The overlay fonts: the platform's free, metric-compatible faces of Calibri and Arial.
const char kSpeedFont[] = "Carlito";
const char kOverlayFont[] = "Liberation Sans";

TDeferredVariable sPlayerDebug("player_debug");
TDeferredVariable sAnimalDebug("gameplay_animal_debug");
TDeferredVariable sForageDebug("gameplay_forage_debug");

TInputAction* Action(void* action)
{
    return static_cast<TInputAction*>(action);
}

bool ActionPressed(void* action)
{
    return action && Action(action)->IsPressed();
}

bool ActionDown(void* action)
{
    return action && Action(action)->IsDown();
}

bool InputPressed(void* input)
{
    return input && static_cast<TInput*>(input)->IsPressed();
}

TInputAction* FindAction(TName name)
{
    return gInputManager ? gInputManager->FindAction(name) : nullptr;
}

TInput* FindInput(TName name)
{
    return gInputManager ? gInputManager->FindInput(name) : nullptr;
}

bool IsHost()
{
    return gSession->IsActive() && gSession->GetLocalPlayerId() == 0;
}

bool IsClient()
{
    return gSession->IsActive() && gSession->GetLocalPlayerId() != 0;
}

int LocalPlayerIndex()
{
    return gSession->IsActive() ? gSession->GetLocalPlayerId() : 0;
}

void SendSpawnMessage(int index, void* player)
{
    TSpawnPlayerMessage message;
    message.id = 118;
    message.size = sizeof(TSpawnPlayerMessage);
    message.player = index;
    TMatrix world = gFrameSeams.player->PlayerWorldMatrix(player);
    memcpy(message.matrix, &world, sizeof(message.matrix));
    gFrameSeams.net->SendToServer(&message, int(sizeof(message)));
}
}  // namespace

// ---------------------------------------------------------------------------
// The frame

void TGameLogicManager::SetPointerIcon(int kind)
{
    crosshairFlag = kind;
    TGameSettings* settings = GetSettings();
    if (settings && kind >= 0 && kind < int(sizeof(settings->aPointerTexture) / sizeof(settings->aPointerTexture[0])))
        crosshairImage = settings->aPointerTexture[kind];
}

void TGameLogicManager::UpdateManager(float dt)
{
    TFrameProfileScope whole(profile, "Update");
    TFrameMachinerySeam* machinery = gFrameSeams.machinery;
    TFrameFieldsSeam* fields = gFrameSeams.fields;
    TFrameEconomySeam* economy = gFrameSeams.economy;
    TFrameMenusSeam* menus = gFrameSeams.menus;
    TFramePlayerSeam* player = gFrameSeams.player;

    // 1. The crosshair record.
    SetPointerIcon(0);
    TGameSettings* settings = GetSettings();

    // 2, 3.
    player->HelpUpdate(dt);
    if (settings)
        economy->SettingsVisibilityStep(settings, dt);

    // 4. The auto-save timer runs only in a running game outside tutorials and the menu.
    if (gAutoSaveInterval > 0.0f && gGame.state != kGameStateNone && !player->TutorialIsRunning() &&
        !menus->IsMenuScreenShown())
    {
        autoSaveTime += gTimer ? gTimer->GetFrameTime() : 0.0f;
        if (autoSaveTime / 60.0f >= gAutoSaveInterval)
            AutoSaveGame();
    }

    // 5. The environment map above the machine shown, the driven vehicle or the player.
    if (InputPressed(FindInput(kInputF3)))
    {
        TVector at(0, 0, 0, 1);
        void* showRoom = aShowRoom.count > 0 ? aShowRoom[0] : nullptr;
        if (!(showRoom && machinery->ShowRoomMachinePosition(showRoom, &at)))
        {
            if (pVehicle)
                at = machinery->GetPosition(pVehicle);
            else if (pPlayer)
                at = player->PlayerWorldMatrix(pPlayer).GetTranslation();
        }
        TMatrix matrix = TMatrix::cIdentity;
        matrix.SetTranslation(TVector(at.x, at.y + 5.0f, at.z, 1.0f));
        gFrameSeams.effects->RenderEnvironment(matrix, 15.0f, 1.0f, 1000.0f);
    }

    TFrameProfileScope game(profile, "Game");
    // 6.
    gGame.Update();
    {
        TFrameProfileScope step(profile, "MachinerySystem");
        machinery->MachinerySystemUpdate(dt);
    }
    {
        // The land system has no frame work.
        TFrameProfileScope step(profile, "GameLandSystem");
    }
    {
        TFrameProfileScope step(profile, "AdminSystem");
        player->AdminUpdate(dt);
    }
    {
        TFrameProfileScope step(profile, "AchievementSystem");
        player->AchievementsUpdate();
    }
    {
        TFrameProfileScope step(profile, "PlaceableObjectSystem");
        economy->PlaceablesUpdate();
    }
    fields->AISystemUpdateJobs();
    {
        TFrameProfileScope step(profile, "AISystem");
        fields->AISystemUpdate(dt);
    }

    // 14. The game clock stands still.
    if (dt == 0.0f)
        return;

    // 15.
    if (auto* current = dynamic_cast<TFarmPlayerProfile*>(gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr))
        current->AddPlayingTime(dt);
    // 16. The pending interaction (offered to the tutorial filter by its own execution).
    if (interaction.kind != 0)
        machinery->InteractionExecute(&interaction);
    // 17.
    if (menus->MachineActionsWindowIsVisible())
        menus->RefreshMachineActionsWindow();
    {
        TFrameProfileScope step(profile, "TradeSystem");
        economy->TradeUpdate(dt);
    }
    if (menus->StatusInfoWindowIsVisible())
        menus->RefreshStatusInfoWindow();
    {
        TFrameProfileScope step(profile, "VehicleConnector");
        for (int i = 0; i < aVehicleConnector.count; ++i)
            if (machinery->ConnectorIsVisibleActive(aVehicleConnector[i]))
                machinery->ConnectorUpdate(aVehicleConnector[i], dt);
    }
    {
        TFrameProfileScope step(profile, "ExtensionAttachment");
        for (int i = 0; i < aExtensionAttachment.count; ++i)
            machinery->AttachmentUpdate(aExtensionAttachment[i], dt);
    }
    {
        TFrameProfileScope step(profile, "MachineAction");
        for (int i = 0; i < aMachineAction.count; ++i)
            machinery->MachineActionUpdate(aMachineAction[i], dt);
    }
    {
        TFrameProfileScope step(profile, "AnimalControl");
        for (int i = 0; i < aAnimalControl.count; ++i)
            economy->AnimalUpdate(aAnimalControl[i], dt);
    }
    {
        TFrameProfileScope step(profile, "GameDoors");
        for (int i = 0; i < aGameDoors.count; ++i)
            economy->DoorsUpdate(aGameDoors[i], dt);
    }
    {
        TFrameProfileScope step(profile, "ShowRoom");
        for (int i = 0; i < aShowRoom.count; ++i)
            machinery->ShowRoomUpdate(aShowRoom[i], dt);
    }
    {
        TFrameProfileScope step(profile, "UpgradeRoom");
        machinery->UpgradeRoomUpdate(dt);
    }
    {
        TFrameProfileScope step(profile, "DayTime");
        float hour = status.gametime / 60.0f;
        for (int i = 0; i < aDayTimeNode.count; ++i)
            economy->DayTimeNodeUpdate(aDayTimeNode[i], hour);
    }

    // 28.
    if (InputPressed(aInput[kInputEsc]))
    {
        for (int i = 0; i < aShowRoom.count; ++i)
            if (machinery->ShowRoomIsActive(aShowRoom[i]))
                machinery->ShowRoomLeave(aShowRoom[i]);
        if (machinery->UpgradeRoomIsActive())
            machinery->UpgradeRoomLeave();
    }

    // 29. The info windows close when their action is let go.
    if (!menus->IsMenuScreenShown())
    {
        bool anyActive = false;
        for (int i = 0; i < aShowRoom.count && !anyActive; ++i)
            anyActive = machinery->ShowRoomIsActive(aShowRoom[i]) != 0;
        if (aShowRoom.count > 0 && !anyActive && !machinery->UpgradeRoomIsActive() &&
            !ActionDown(aAction[kActionMachineActionInfo]))
            menus->ShowMachineActionsWindow(0);
        if (!ActionDown(aAction[kActionStorageInfo]))
            menus->ShowStatusInfoWindow(0);
    }

    // 30.
    status.UpdateMoneyReport(dt);
    economy->ForageUpdate(dt);
    fields->GrassUpdate(dt);
    for (int i = 0; i < aGarden.count; ++i)
        economy->GardenUpdate(aGarden[i], dt);
    for (int i = 0; i < aMaintenanceObject.count; ++i)
        if (economy->MaintenanceIsVisibleActive(aMaintenanceObject[i]))
            economy->MaintenanceUpdate(aMaintenanceObject[i], dt);
    economy->ChickenCoopUpdate(dt);

    // 31.
    status.UpdateClock(dt);

    // 32. The time skip runs the clock toward the target hour within the day, 3 hours a second.
    if (timeSkipHour > 0)
    {
        float target = float(timeSkipHour);
        double minutes = std::fmod(double(status.gametimeday) * 1440.0 + double(status.gametime), 1440.0);
        float h = float(minutes / 60.0);
        // Down when past the target, up otherwise; a move beyond it ends on it.
        float step = h > target ? -3.0f * dt : 3.0f * dt;
        h += step;
        if ((step < 0.0f && h < target) || (step > 0.0f && h > target))
        {
            h = target;
            timeSkipHour = -1;
        }
        status.SetTime(h, 0);
    }

    // 33.
    TFrameProfileScope step(profile, "VehicleAndExtensionUpdates");
    for (void* v = aActive[kActiveVehicles].head; v; v = machinery->ActiveNext(kActiveVehicles, v))
        machinery->Update(v, dt, 0);
    if (IsHost())
    {
        for (int i = 0; i < aFPPlayer.count; ++i)
            player->PlayerUpdate(aFPPlayer[i], dt);
    }
    else if (pPlayer)
        player->PlayerUpdate(pPlayer, dt);
    for (void* v = aActive[kActiveVehicles].head; v; v = machinery->ActiveNext(kActiveVehicles, v))
        if (v != pVehicle)
            machinery->UpdateIdle(v, dt);
    for (void* e = aActive[kActiveExtensions].head; e; e = machinery->ActiveNext(kActiveExtensions, e))
        machinery->ExtensionUpdate(e, dt);
    if (IsHost())
        for (void* v = aActive[kActiveVehicles].head; v; v = machinery->ActiveNext(kActiveVehicles, v))
            machinery->OnInput(v, dt);
}

void TGameLogicManager::ThreadUpdateManager(float dt)
{
    gFrameSeams.player->HelpFindNearby();
    for (int i = 0; i < aAnimalControl.count; ++i)
        gFrameSeams.economy->AnimalThreadUpdate(aAnimalControl[i], dt);
    gFrameSeams.fields->AISystemThreadUpdate(dt);
    gFrameSeams.menus->MachineActionsWindowThreadUpdate(dt);
    if (ActionPressed(FindAction(kActionToggleIcons)))
        iconToggle = iconToggle ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Input

int TGameLogicManager::OnFocusGained()
{
    if (pVehicle)
        gFrameSeams.machinery->SetHandbrake(pVehicle, 0);
    return 0;
}

void TGameLogicManager::OnFocusLost()
{
    if (pPlayer)
        gFrameSeams.player->PlayerClearInput(pPlayer);
    if (pVehicle)
    {
        gFrameSeams.machinery->SetHandbrake(pVehicle, 1);
        gFrameSeams.machinery->ReleaseControls(pVehicle);
    }
}

void TGameLogicManager::OnInput(float dt)
{
    if (gGame.paused)
        return;
    TFrameMachinerySeam* machinery = gFrameSeams.machinery;
    TFrameMenusSeam* menus = gFrameSeams.menus;
    TFramePlayerSeam* player = gFrameSeams.player;

    bool showRoomActive = false;
    for (int i = 0; i < aShowRoom.count && !showRoomActive; ++i)
        showRoomActive = machinery->ShowRoomIsActive(aShowRoom[i]) != 0;

    // 1. The menu screen.
    if (InputPressed(aInput[kInputEsc]) && !showRoomActive && !player->AdminIsActive() &&
        !machinery->UpgradeRoomIsActive() && !menus->IsMenuScreenVisible())
        menus->ShowMenuScreen();

    // 2, 3.
    player->AdminOnInput();
    gFrameSeams.economy->PlaceablesOnInput();
    menus->CircularMenuOnInput();

    // 4.
    if (!showRoomActive && !machinery->UpgradeRoomIsActive())
    {
        if (pVehicle)
            machinery->OnInput(pVehicle, dt);
        if (pPlayer)
            player->PlayerOnInput(pPlayer, dt);
    }

    // 5. Showrooms and the upgrade room.
    for (int i = 0; i < aShowRoom.count; ++i)
    {
        void* showRoom = aShowRoom[i];
        if (!machinery->ShowRoomIsActive(showRoom))
        {
            if (machinery->ShowRoomOpenRequested(showRoom))
            {
                machinery->ShowRoomOpen(showRoom);
                machinery->ShowRoomClearOpenRequest(showRoom);
            }
        }
        else if (machinery->ShowRoomShowsMachine(showRoom))
            machinery->ShowRoomOnInput(showRoom);
    }
    if (machinery->UpgradeRoomExists())
        machinery->UpgradeRoomOnInput();

    // 6.
    for (int i = 0; i < aGameDoors.count; ++i)
        gFrameSeams.economy->DoorsOnInput(aGameDoors[i], aAction[kActionOpenDoor]);

    // 7. Leaving the vehicle.
    if (ActionPressed(aAction[kActionExitVehicle]) && !pPlayer)
    {
        bool allowed = player->TutorialIsRunning() ? player->TutorialFilterAction(1004, 16) != 0
                                                   : !machinery->UpgradeRoomIsActive();
        if (allowed)
        {
            ExitVehicle(1);
            Action(aAction[kActionExitVehicle])->Consume();
        }
    }

    // 8. The info windows while their action is held.
    if (!showRoomActive)
    {
        menus->ShowMachineActionsWindow(ActionDown(aAction[kActionMachineActionInfo]) ? 1 : 0);
        menus->ShowStatusInfoWindow(ActionDown(aAction[kActionStorageInfo]) ? 1 : 0);
    }

    // 9. The teleport prompt.
    if (InputPressed(FindInput(kInputQ)) && pPlayer && !showRoomActive && !player->AdminIsActive() &&
        !machinery->UpgradeRoomIsActive())
        menus->MessageDialogShow(TName("locTeleportPromptText"), TName("locTeleportPromptCaption"), 7, 2);

    // 10. The showroom opens or closes when "O" is let go.
    TInput* keyO = FindInput(kInputO);
    if (keyO && keyO->IsReleased() && aShowRoom.count > 0)
    {
        void* first = aShowRoom[0];
        if (machinery->ShowRoomIsActive(first))
            machinery->ShowRoomLeave(first);
        else if (!player->AdminIsActive() && !machinery->UpgradeRoomIsActive() && !player->TutorialIsRunning())
            machinery->ShowRoomOpen(first);
        keyO->ClearPressed();
    }

    // 11. The chat window.
    if (gSession->IsActive() && ActionPressed(FindAction(kActionChatToggle)))
    {
        if (menus->ChatIsVisible())
            menus->ChatHide();
        else
            menus->ChatShow();
    }
}

// ---------------------------------------------------------------------------
// Overlays

void TGameLogicManager::RenderManager()
{
    if (gGame.paused)
        return;
    TFrameMachinerySeam* machinery = gFrameSeams.machinery;
    TFrameEconomySeam* economy = gFrameSeams.economy;
    TFramePlayerSeam* player = gFrameSeams.player;
    TFrameEngineSeam* engine = gFrameSeams.engine;
    switch (currentValue)
    {
    case 0:
        if (pPowerLines && pPowerLines->IsVisible())
            for (int i = 0; i < pPowerLines->GetChildCount(); ++i)
                gFrameSeams.effects->DrawCurveLine(pPowerLines->GetChild(i));
        break;
    case 1:
    {
        bool inGame = pVehicle || pPlayer;
        if (inGame)
        {
            for (int i = 0; i < aShowRoom.count; ++i)
                machinery->ShowRoomRender(aShowRoom[i]);
            machinery->UpgradeRoomRender();
            machinery->InteractionRender(&interaction);
            economy->TradeRender();
            for (int i = 0; i < aVehicleConnector.count; ++i)
                machinery->ConnectorRender(aVehicleConnector[i]);
        }
        char text[128];
        if (pVehicle)
        {
            snprintf(text, sizeof(text), "%.0f", double(machinery->GetVelocity(pVehicle).Length() * 3.6f));
            engine->DrawText(kSpeedFont, 80, TColor(1.0f, 1.0f, 1.0f, 160.0f / 255.0f),
                             float(engine->GetScreenWidth() - 100), float(engine->GetScreenHeight() - 220), text);
        }
        if (inGame)
        {
            gFrameSeams.fields->GrassRender();
            player->HelpRender();
            economy->GardensRender();
            gFrameSeams.menus->CircularMenuRender();
        }
        gFrameSeams.fields->AISystemRender();
        if (player->AdminIsActive())
            player->LandDrawOutlines();
        if (sPlayerDebug.GetValue().GetInt() > 0)
        {
            TVector at = pVehicle  ? machinery->GetPosition(pVehicle)
                         : pPlayer ? player->PlayerWorldMatrix(pPlayer).GetTranslation()
                                   : TVector::cZero;
            snprintf(text, sizeof(text), "Position x:%f y:%f z:%f", double(at.x), double(at.y), double(at.z));
            engine->DrawText(kOverlayFont, 10, TColor::cWhite, 50.0f, 100.0f, text);
            TVector direction = TVector::cZero;
            if (gCameraManager && gCameraManager->GetCamera())
                direction = gCameraManager->GetCameraMatrix().GetRow(2);
            snprintf(text, sizeof(text), "Direction x:%f y:%f z:%f", double(direction.x), double(direction.y),
                     double(direction.z));
            engine->DrawText(kOverlayFont, 10, TColor::cWhite, 50.0f, 120.0f, text);
        }
        if (sAnimalDebug.GetValue().GetInt() > 0)
        {
            for (int i = 0; i < aAnimalControl.count; ++i)
                economy->AnimalRenderDebug(aAnimalControl[i]);
            for (int i = 0; i < aAnimalArea.count; ++i)
                economy->AnimalAreaRenderDebug(aAnimalArea[i]);
        }
        if (sForageDebug.GetValue().GetInt() > 0)
            for (int i = 0; i < aGameForageAction.count; ++i)
                economy->ForageActionRenderDebug(aGameForageAction[i]);
        break;
    }
    case 2:
    {
        bool showRoomActive = false;
        for (int i = 0; i < aShowRoom.count && !showRoomActive; ++i)
            showRoomActive = machinery->ShowRoomIsActive(aShowRoom[i]) != 0;
        if (iconToggle == 1 && pPlayer && !showRoomActive && crosshairImage)
            engine->DrawImageCentred(crosshairImage);
        player->AdminRenderMarker();
        break;
    }
    }
}

// ---------------------------------------------------------------------------
// Vehicle control

int TGameLogicManager::SelectVehicle(int index, int, int flag)
{
    TFrameMachinerySeam* machinery = gFrameSeams.machinery;
    TFrameNetSeam* net = gFrameSeams.net;
    if (index == proxyIndex)
        return 0;
    if (proxyIndex >= 0 && proxyIndex < aGameVehicleProxy.count)
    {
        if (void* old = machinery->ProxyVehicle(aGameVehicleProxy[proxyIndex]))
        {
            if (machinery->Deactivate(old, 0))
                return 1;
            if (gSession->IsActive())
                net->ReleaseControl(machinery->GetSyncObject(old));
        }
        proxyIndex = -1;
        pVehicle = nullptr;
    }
    if (pPlayer)
    {
        net->ReleaseControl(gFrameSeams.player->PlayerSyncObject(pPlayer));
        gFrameSeams.player->PlayerDeactivate(pPlayer);
        pPlayer = nullptr;
    }
    proxyIndex = index;
    if (index >= 0 && index < aGameVehicleProxy.count)
    {
        void* proxy = aGameVehicleProxy[index];
        if (!machinery->ProxyVehicle(proxy))
            machinery->ProxyActivateProp(proxy);
        pVehicle = static_cast<TGameRecord<137>*>(machinery->ProxyVehicle(proxy));
        if (pVehicle)
            machinery->Activate(pVehicle, flag);
    }
    if (pVehicle)
    {
        net->PlayEnterExitVehicle(machinery->GetNode(pVehicle));
        net->RequestControl(machinery->GetSyncObject(pVehicle));
    }
    return 0;
}

int TGameLogicManager::EnterVehicle(void* vehicle)
{
    if (!vehicle)
        return 1;
    for (int i = 0; i < aGameVehicleProxy.count; ++i)
        if (gFrameSeams.machinery->ProxyVehicle(aGameVehicleProxy[i]) == vehicle)
            return SelectVehicle(i, 1, 0);
    return 1;
}

void TGameLogicManager::SelectVehicleProxy(void* proxy)
{
    for (int i = 0; i < aGameVehicleProxy.count; ++i)
        if (aGameVehicleProxy[i] == proxy)
        {
            SelectVehicle(i, 1, 1);
            return;
        }
}

int TGameLogicManager::LeaveVehicle()
{
    TFrameMachinerySeam* machinery = gFrameSeams.machinery;
    if (pVehicle)
    {
        TSyncObject* sync = machinery->GetSyncObject(pVehicle);
        if (!sync || sync->IsControlledLocally())
        {
            if (machinery->Deactivate(pVehicle, 0))
                return 1;
            gFrameSeams.net->PlayEnterExitVehicle(machinery->GetNode(pVehicle));
            if (gSession->IsActive())
                gFrameSeams.net->ReleaseControl(sync);
        }
    }
    proxyIndex = -1;
    pVehicle = nullptr;
    return 0;
}

void TGameLogicManager::SpawnPlayer(const TVector& position)
{
    int index = LocalPlayerIndex();
    if (pPlayer || aFPPlayer.count == 0)
        return;
    if (pVehicle && LeaveVehicle() != 0)
        return;
    if (index < 0 || index >= aFPPlayer.count)
        return;
    pPlayer = aFPPlayer[index];
    gFrameSeams.player->PlayerSpawn(pPlayer, position);
    gFrameSeams.net->RequestControl(gFrameSeams.player->PlayerSyncObject(pPlayer));
    if (IsClient())
        SendSpawnMessage(index, pPlayer);
    gFrameSeams.menus->UpdateMachineActionButtons();
}

void TGameLogicManager::ExitVehicle(int placeAtStart)
{
    TFrameMachinerySeam* machinery = gFrameSeams.machinery;
    TFramePlayerSeam* player = gFrameSeams.player;
    if (player->AdminIsActive())
        player->AdminDeactivate();
    if (pVehicle)
    {
        void* vehicle = pVehicle;
        // The exit point the player turns to, when the vehicle declares an exit joint.
        TVector exitPoint(0, 0, 0, 0);
        if (int joint = machinery->GetExitJoint(vehicle))
        {
            TMatrix world;
            if (!machinery->GetSkeletonJointWorld(vehicle, joint, &world))
                world = machinery->GetBodyWorld(vehicle);
            exitPoint = world.GetTranslation();
        }
        // Beside the vehicle: the midpoint of wheels 0 and 2 plus the body's x axis.
        TVector a = machinery->GetWheelPosition(vehicle, 0);
        TVector b = machinery->GetWheelPosition(vehicle, 2);
        TVector side = machinery->GetBodyWorld(vehicle).GetRow(0);
        TVector at((a.x + b.x) * 0.5f + side.x, (a.y + b.y) * 0.5f + side.y, (a.z + b.z) * 0.5f + side.z, 1.0f);
        SpawnPlayer(at);
        if (exitPoint.w != 0.0f && pPlayer)
            player->PlayerLookAt(pPlayer, exitPoint);
        return;
    }
    if (pPlayer || aFPPlayer.count == 0)
        return;
    int index = LocalPlayerIndex();
    if (index < 0 || index >= aFPPlayer.count)
        return;
    pPlayer = aFPPlayer[index];
    gFrameSeams.net->RequestControl(player->PlayerSyncObject(pPlayer));
    if (IsClient())
        SendSpawnMessage(index, pPlayer);
    TNode* start = placeAtStart && gNodeManager ? gNodeManager->FindNode(kPlayerStartPos) : nullptr;
    if (start)
        player->PlayerSpawn(pPlayer, start->GetWorldMatrix().GetTranslation());
    else
        player->PlayerShowCamera(pPlayer);
}

void TGameLogicManager::RemovePlayer()
{
    if (!pPlayer)
        return;
    gFrameSeams.net->ReleaseControl(gFrameSeams.player->PlayerSyncObject(pPlayer));
    gFrameSeams.player->PlayerDeactivate(pPlayer);
    pPlayer = nullptr;
}

void TGameLogicManager::ExitToMenu()
{
    gGame.state = kGameStateMenu;
    pVehicle = nullptr;
    pPlayer = nullptr;
}

void TGameLogicManager::PauseGame()
{
    if (!gSession->IsActive() && gTimer)
        gTimer->SetTimeScale(kGameTimeScale, 0.0f);
    gFrameSeams.engine->ViewportEnable(0);
    gGame.paused = 1;
    gFrameSeams.net->SetMenuMode(1);
}

void TGameLogicManager::ResumeGame()
{
    gFrameSeams.engine->ViewportEnable(1);
    if (gTimer)
        gTimer->SetTimeScale(kGameTimeScale, 1.0f);
    gGame.paused = 0;
    gFrameSeams.net->SetMenuMode(0);
}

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
        aHelper[helperCount].body = body;
        aHelper[helperCount].joint = joint;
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
    if (!b || !j)
        return 0;
    *body = b;
    *joint = j;
    return 1;
}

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
