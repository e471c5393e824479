// The game logic manager's frame: the per-frame order of the game systems with the auto-save timer
// and the time skip, the game input handler, the worker step and the overlay pass.

#include "farm/gamelogic/frame/frame.h"

#include <cmath>
#include <cstdio>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/farmrules/daytimenode.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesave.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/couplingicons.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/menus/circularmenu.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/screen.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/showroom/upgraderoom.h"
#include "farm/gamelogic/status/status.ux.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "network/multiplayer/multiplayer.h"
#include "ogame/curveline/curveline.h"
#include "ogame/environment/environment.h"
#include "ux/controls/ux.control.textbox.h"

// Steps the game's systems, turns keys into actions and draws the overlays, all through the state
// in gGameLogicManager. There pVehicle and pPlayer tell whether the local player drives or walks,
// and the active flags of the showroom and the upgrade room hold back much of the input. Update
// has two parts: the systems above its zero-time return run even when the clock stands still,
// those below it do not. OnInput and Render do nothing while the game is paused. InstallFrameLinks
// makes the single frame object reachable from the game core.
extern float gAutoSaveInterval;

namespace
{
enum
{
    // Positions in the manager's arrays: the kAction values index aAction, while kInputEsc indexes
    // aInput. They must agree with the order in which those arrays are filled.
    kActionExitVehicle = 1,
    kActionMachineActionInfo = 2,
    kActionStorageInfo = 3,
    kActionOpenDoor = 4,
    kInputEsc = 5,
};

// These are looked up by name at each use, unlike the indexed ones above: the first three as plain
// inputs, the last two as actions.
const TName kInputF3("F3");
const TName kInputQ("Q");
const TName kInputO("O");
const TName kActionToggleIcons("ToggleIcons");
const TName kActionChatToggle("ChatToggle");

// The overlay fonts: the platform's free, metric-compatible faces of Calibri and Arial.
const char kSpeedFont[] = "Carlito";
const char kOverlayFont[] = "Liberation Sans";

// A value above zero switches on the matching debug text in RenderOverlays.
TDeferredVariable sPlayerDebug("player_debug");
TDeferredVariable sAnimalDebug("gameplay_animal_debug");

// The game object of a record of the game logic manager's arrays.
template <class T, int N>
T* As(TGameRecord<N>* record)
{
    // Nothing checks that T suits the array the record comes from; a wrong pair compiles and reads
    // the wrong memory.
    return reinterpret_cast<T*>(record);
}

bool ActionPressed(TInputAction* action)
{
    // A null action counts as not pressed, so callers can pass a lookup result or an array slot
    // without testing it.
    return action && action->IsPressed();
}

bool ActionDown(TInputAction* action)
{
    return action && action->IsDown();
}

TInput* FindInput(TName name)
{
    // Gives null when there is no input manager; InputPressed accepts that, other callers must
    // test the pointer.
    return gInputManager ? gInputManager->FindInput(name) : nullptr;
}

TInputAction* FindAction(TName name)
{
    return gInputManager ? gInputManager->FindAction(name) : nullptr;
}

bool InputPressed(TInput* input)
{
    return input && input->IsPressed();
}

bool MultiplayerActive()
{
    return gMultiPlayerManager->IsActive();
}

bool IsHost()
{
    // False in single play as well as on a client, so code for "everyone but the host" also covers
    // the game without a session.
    return MultiplayerActive() && gMultiPlayerManager->localPlayerId == 0;
}

// The level's showroom: the one of its first showroom record.
TShowRoom* ShowRoom(TGameLogicManager* m)
{
    // The room itself is one global object that exists in every level; the record count decides
    // whether the level has a showroom at all.
    return m->aShowRoom.count > 0 ? &gShowRoom : nullptr;
}

bool ShowRoomActive(TGameLogicManager* m)
{
    TShowRoom* room = ShowRoom(m);
    return room && room->active;
}

float InputStep()
{
    // The rooms' input is stepped by the timer's frame time and not by the dt given to OnInput.
    return gTimer ? gTimer->GetFrameTime() : 0.0f;
}

// The position of the machine on show, when the showroom is open with one.
bool ShownMachinePosition(TGameLogicManager* m, TVector* at)
{
    TShowRoom* room = ShowRoom(m);
    if (!room || !room->active)
        return false;
    // A tractor on show goes before an implement. With neither, the function returns false and
    // leaves the caller's position untouched, so the caller can fall back on another one.
    if (TGameVehicle* tractor = room->GetVehicle())
        *at = tractor->GetPosition();
    else if (TGameVehicleExtension* implement = room->GetExtension())
        *at = implement->GetPosition();
    else
        return false;
    return true;
}

TVector PlayerPosition(TGameLogicManager* m)
{
    // Without a figure, or with a figure that has no body node, the answer is the zero vector.
    TNode* node = m->pPlayer ? As<TFPPlayer>(m->pPlayer)->GetBodyNode() : nullptr;
    return node ? node->GetWorldMatrix().GetTranslation() : TVector::cZero;
}

// The multiplayer chat overlay: hidden when it is shown, else shown with its text box focused.
void ToggleChat()
{
    UX::TControl* form = gUIMain.chatDialog.Form();
    if (!form)
        return;
    if (form->IsShown())
    {
        form->Hide(0);
        return;
    }
    form->Show(0);
    // With the focus set the player can type at once; if the text box is not found, the chat still
    // opens.
    if (auto* input = gUIMain.chatDialog.Control<UX::TTextBox>(TUIChatDialog::kInput))
        input->SetFocus();
}
}  // namespace

// ---------------------------------------------------------------------------
// The frame

void TGameFrame::Update(float dt)
{
    TGameLogicManager* m = gGameLogicManager;
    TFrameProfile& profile = m->profile;
    // This scope lasts until Update returns, by the early return too. The braces around the single
    // steps below end their scopes sooner.
    TFrameProfileScope whole(profile, "Update");

    // 1. The crosshair record.
    m->SetPointerIcon(0);

    // 2. The help points. (3: the level settings object has no frame step.)
    HelpMessageSystem->Update(dt);

    // 4. The auto-save timer runs only in a running game outside tutorials and the menu.
    if (gAutoSaveInterval > 0.0f && gGame.state != kGameStateNone && !IsTutorialRunning() && !IsMenuScreenShown())
    {
        // Counts the timer's frame time instead of dt, so the wait for a save does not depend on
        // the game clock.
        m->autoSaveTime += gTimer ? gTimer->GetFrameTime() : 0.0f;
        // The sum is divided by 60 before the comparison: an interval of 10 is reached when
        // autoSaveTime is 600.
        if (m->autoSaveTime / 60.0f >= gAutoSaveInterval)
            AutoSaveGame();
    }

    // 5. The environment map above the machine shown, the driven vehicle or the player.
    if (InputPressed(FindInput(kInputF3)) && gEnvironmentManager)
    {
        // Stays at the origin when there is no machine on show, no driven vehicle and no figure on
        // foot.
        TVector at(0, 0, 0, 1);
        if (!ShownMachinePosition(m, &at))
        {
            if (m->pVehicle)
                at = TGameVehicle::From(m->pVehicle)->GetPosition();
            else if (m->pPlayer)
                at = PlayerPosition(m);
        }
        TMatrix matrix = TMatrix::cIdentity;
        // The picture is taken from 5 units above the chosen point: a vehicle at height 12 gives a
        // centre at 17.
        matrix.SetTranslation(TVector(at.x, at.y + 5.0f, at.z, 1.0f));
        gEnvironmentManager->RenderEnvironment(matrix, 15.0f, 1.0f, 1000.0f);
    }

    // Declared outside any inner block, so it covers all the rest of the function, nested in
    // "Update".
    TFrameProfileScope game(profile, "Game");
    // 6.
    gGame.Update();
    {
        TFrameProfileScope step(profile, "MachinerySystem");
        MachinerySystem.Update();
    }
    {
        // The land system has no frame work.
        TFrameProfileScope step(profile, "GameLandSystem");
    }
    {
        TFrameProfileScope step(profile, "AdminSystem");
        AdminSystem.Update(dt);
    }
    {
        TFrameProfileScope step(profile, "AchievementSystem");
        gAchievementSystem.Update(0.0f);
    }
    {
        TFrameProfileScope step(profile, "PlaceableObjectSystem");
        gPlaceableObjectSystem.Update();
    }
    // The jobs and the workers' step stand before the zero-time return, so they still run, with a
    // dt of 0 for the step, while the clock is stopped. The time spent here counts under "Game",
    // not under "AISystem".
    gAISystem->UpdateJobs();
    {
        TFrameProfileScope step(profile, "AISystem");
        gAISystem->HandleAdminInput();
        gAISystem->Update(dt);
    }

    // 14. The game clock stands still.
    if (dt == 0.0f)
        return;

    // 15.
    if (auto* current = dynamic_cast<TFarmPlayerProfile*>(gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile()
                                                                                 : nullptr))
        current->AddPlayingTime(dt);
    // 16. The pending interaction (offered to the tutorial filter by its own execution).
    if (m->interaction.kind != 0)
        gCouplingPick.Execute(&m->interaction);
    // 17.
    if (IsMachineActionsWindowVisible())
        ::RefreshMachineActionButtons();
    // The keys of the actions in reach, in the frame whose drawing reads them.
    CollectMachineActionKeys();
    {
        TFrameProfileScope step(profile, "TradeSystem");
        gTradeSystem.Update(dt);
    }
    // The leading :: picks the free function. Without it the name would find this class's method,
    // which only forwards to the same function.
    if (::IsStatusInfoWindowVisible())
        UpdateStatusInfoWindow();
    {
        TFrameProfileScope step(profile, "VehicleConnector");
        for (TGameRecord<148>* record : m->aVehicleConnector)
        {
            TVehicleConnector* connector = As<TVehicleConnector>(record);
            // Connectors with a hidden node, or none, get no step; the attachments further down
            // are stepped regardless.
            if (connector->pNode && connector->pNode->IsVisible())
                connector->Update(dt);
        }
    }
    {
        TFrameProfileScope step(profile, "ExtensionAttachment");
        for (TGameRecord<149>* record : m->aExtensionAttachment)
            As<TExtensionAttachment>(record)->Update(dt);
    }
    {
        TFrameProfileScope step(profile, "MachineAction");
        for (TGameRecord<155>* record : m->aMachineAction)
            As<TMachineAction>(record)->Update(dt);
    }
    {
        TFrameProfileScope step(profile, "AnimalControl");
        for (TGameRecord<167>* record : m->aAnimalControl)
            As<TAnimalControl>(record)->Update(dt);
    }
    {
        TFrameProfileScope step(profile, "GameDoors");
        for (TGameRecord<177>* record : m->aGameDoors)
            As<TGameDoors>(record)->Update(dt);
    }
    {
        TFrameProfileScope step(profile, "ShowRoom");
        TShowRoom* room = ShowRoom(m);
        // A dt of zero has already left the function, so what this test still holds back is a
        // negative step.
        if (room && dt > 0.0f)
            room->Update(dt);
    }
    {
        TFrameProfileScope step(profile, "UpgradeRoom");
        if (dt > 0.0f)
            gUpgradeRoom.Update(dt);
    }
    {
        TFrameProfileScope step(profile, "DayTime");
        // Turns the minutes of gametime into hours: 450 becomes 7.5, which is half past seven.
        const float hour = m->status.gametime / 60.0f;
        for (TGameRecord<194>* record : m->aDayTimeNode)
            As<TDayTimeNode>(record)->Update(hour);
    }

    // 28.
    if (InputPressed(m->aInput[kInputEsc]))
    {
        // OnInput does not open the menu screen while either room is active, which leaves Esc free
        // to close the room here.
        if (ShowRoomActive(m))
            gShowRoom.Leave();
        if (gUpgradeRoom.active)
            gUpgradeRoom.Leave();
    }

    // 29. The info windows close when their action is let go.
    if (!IsMenuScreenShown())
    {
        if (m->aShowRoom.count > 0 && !ShowRoomActive(m) && !gUpgradeRoom.active &&
            !ActionDown(m->aAction[kActionMachineActionInfo]))
            ShowMachineActionsWindow(0);
        // OnInput leaves both windows alone while the showroom is active, so letting go of the key
        // there takes effect through this test.
        if (!ActionDown(m->aAction[kActionStorageInfo]))
            ShowStatusInfoWindow(0);
    }

    // 30.
    m->status.UpdateMoneyReport(dt);
    gForageSystem->Update(dt);
    gGrassSystem->Update(dt);
    for (TGameRecord<205>* record : m->aGarden)
        As<TGarden>(record)->Update(dt);
    for (TGameRecord<213>* record : m->aMaintenanceObject)
    {
        TMaintenanceObject* object = As<TMaintenanceObject>(record);
        // As with the connectors, objects whose node is hidden are not checked.
        if (object->pNode && object->pNode->IsVisible())
            object->Check(dt);
    }
    gTradeLogicManager->coop.Update();

    // 31.
    m->status.UpdateClock(dt);

    // 32.
    m->StepTimeSkip(dt);

    // 33.
    TFrameProfileScope step(profile, "VehicleAndExtensionUpdates");
    // The next pointer is read after the step, so Update must not unlink its own vehicle from the
    // active list. The extensions' loop below has the same need, and runs after all vehicles have
    // moved on.
    for (TGameVehicle* v = m->active.vehicles.head; v; v = v->pNext)
        v->Update(dt, 0);
    // The host steps the figures of all players. A client, and a single player too, steps only the
    // local figure, if there is one.
    if (IsHost())
    {
        for (TGameRecord<143>* record : m->aFPPlayer)
            As<TFPPlayer>(record)->Update(dt);
    }
    else if (m->pPlayer)
        As<TFPPlayer>(m->pPlayer)->Update(dt);
    // A vehicle nobody here drives needs no step of its own: its update above ran for every active
    // vehicle.
    for (TGameVehicleExtension* e = m->active.extensions.head; e; e = e->pNext)
        e->Update(dt);
    // On the host the input step runs for every active vehicle, not just the one driven locally,
    // and only after all machines have had their update.
    if (IsHost())
        for (TGameVehicle* v = m->active.vehicles.head; v; v = v->pNext)
            v->OnInput(dt);
}

void TGameFrame::ThreadUpdate(float dt)
{
    TGameLogicManager* m = gGameLogicManager;
    HelpMessageSystem->FindNearby();
    for (TGameRecord<167>* record : m->aAnimalControl)
        As<TAnimalControl>(record)->ThreadUpdate(dt);
    // Flips between 0 and 1. Render draws the crosshair only at exactly 1, so no other value
    // should be stored here.
    if (ActionPressed(FindAction(kActionToggleIcons)))
        m->iconToggle = m->iconToggle ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Input

void TGameFrame::OnFocusGained()
{
    TGameLogicManager* m = gGameLogicManager;
    // Takes back the handbrake that OnFocusLost put on.
    if (m->pVehicle)
        TGameVehicle::From(m->pVehicle)->SetHandbrake(0);
}

void TGameFrame::OnFocusLost()
{
    TGameLogicManager* m = gGameLogicManager;
    if (m->pPlayer)
    {
        TFPPlayer* figure = As<TFPPlayer>(m->pPlayer);
        // The figure keeps its last input between calls. Without this reset it could walk or turn
        // on while the window is away and key releases go unseen.
        figure->InputMove = TVector(0, 0, 0, 0);
        figure->InputRotate = TVector(0, 0, 0, 0);
    }
    if (m->pVehicle)
    {
        TGameVehicle* vehicle = TGameVehicle::From(m->pVehicle);
        // The brake holds the machine until the focus returns; the controls are released as well,
        // so that no held key goes on steering or driving it.
        vehicle->SetHandbrake(1);
        if (vehicle->pVehicle)
            vehicle->pVehicle->ReleaseControls();
    }
}

void TGameFrame::OnInput(float dt)
{
    if (gGame.paused)
        return;
    TGameLogicManager* m = gGameLogicManager;
    // Read once for the whole call. If step 5 enters the showroom, steps 8 and 9 still go by the
    // old value until the next call; step 10 reads the flag afresh.
    const bool showRoomActive = ShowRoomActive(m);

    // 1. The menu screen.
    if (InputPressed(m->aInput[kInputEsc]) && !showRoomActive && !AdminSystem.IsActive() && !gUpgradeRoom.active &&
        !IsMenuScreenVisible())
        ShowMenuScreen();

    // 2, 3.
    AdminSystem.OnInput();
    gPlaceableObjectSystem.OnInput();
    TCircularMenu* const* points = nullptr;
    const int menus = GetCircularMenus(&points);
    // The same list of menus is drawn in RenderOverlays.
    UpdateCircularMenus(points, menus);

    // 4.
    if (!showRoomActive && !gUpgradeRoom.active)
    {
        // Driving and walking input stops while either room is active, so keys used in a room do
        // not also move the player.
        if (m->pVehicle)
            TGameVehicle::From(m->pVehicle)->OnInput(dt);
        if (m->pPlayer)
            As<TFPPlayer>(m->pPlayer)->OnInput(dt);
    }

    // 5. The showroom and the upgrade room.
    if (TShowRoom* room = ShowRoom(m))
    {
        if (!room->active)
        {
            // A request is served once, on the next input step, and cleared whatever Enter did; it
            // is not tried again by itself.
            if (room->enterRequested)
            {
                room->Enter();
                room->enterRequested = 0;
            }
        }
        else if (room->ready)
            room->UpdateInput(InputStep());
    }
    if (gUpgradeRoom.ready)
        gUpgradeRoom.UpdateInput(InputStep());

    // 6.
    for (TGameRecord<177>* record : m->aGameDoors)
        __DoorOnInput(As<TGameDoors>(record), m->aAction[kActionOpenDoor]);

    // 7. Leaving the vehicle.
    if (ActionPressed(m->aAction[kActionExitVehicle]) && !m->pPlayer)
    {
        // There is no figure on foot here, so the player may be driving. While a tutorial runs,
        // its filter alone decides; otherwise the player may leave unless the upgrade room is
        // active.
        const bool allowed =
            IsTutorialRunning() ? FilterTutorialAction(1004, 16) != 0 : !gUpgradeRoom.active;
        if (allowed)
        {
            ExitVehicle(1);
            // Uses up the press, so that code reading this action later does not act on it a
            // second time.
            m->aAction[kActionExitVehicle]->Consume();
        }
    }

    // 8. The info windows while their action is held.
    if (!showRoomActive)
    {
        // The held state is passed on at every call, so the window opens with the key and closes
        // with it.
        ShowMachineActionsWindow(ActionDown(m->aAction[kActionMachineActionInfo]) ? 1 : 0);
        ShowStatusInfoWindow(ActionDown(m->aAction[kActionStorageInfo]) ? 1 : 0);
    }

    // 9. The teleport prompt.
    if (InputPressed(FindInput(kInputQ)) && m->pPlayer && !showRoomActive && !AdminSystem.IsActive() &&
        !gUpgradeRoom.active)
        ShowMessageDialog(TName("locTeleportPromptText"), TName("locTeleportPromptCaption"), 7, 2);

    // 10. The showroom opens or closes when "O" is let go.
    TInput* keyO = FindInput(kInputO);
    if (keyO && keyO->IsReleased() && m->aShowRoom.count > 0)
    {
        // Closing has no further condition, but opening is refused in the administration view, in
        // the upgrade room and during a tutorial.
        if (gShowRoom.active)
            gShowRoom.Leave();
        else if (!AdminSystem.IsActive() && !gUpgradeRoom.active && !IsTutorialRunning())
            gShowRoom.Enter();
        // The key is cleared in either case, also when opening was refused.
        keyO->ClearPressed();
    }

    // 11. The chat overlay.
    if (MultiplayerActive() && ActionPressed(FindAction(kActionChatToggle)))
        ToggleChat();
}

// ---------------------------------------------------------------------------
// Overlays

void TGameFrame::Render(int pass)
{
    if (gGame.paused)
        return;
    TGameLogicManager* m = gGameLogicManager;
    // Pass 0 draws lines in the world, pass 1 the overlays, pass 2 the crosshair and the placing
    // marker. Another number draws nothing.
    switch (pass)
    {
    case 0:
        if (m->pPowerLines && m->pPowerLines->IsVisible())
            for (int i = 0; i < m->pPowerLines->GetChildCount(); ++i)
            {
                TNode* line = m->pPowerLines->GetChild(i);
                // Children without a curve are skipped; each of the others is drawn with its own
                // world matrix, since its points are local to the node.
                if (const TCurve* curve = __NodeCurve(line))
                    DrawCurveLines(*curve, line->GetWorldMatrix());
            }
        break;
    case 1:
        RenderOverlays();
        break;
    case 2:
        if (m->iconToggle == 1 && m->pPlayer && !ShowRoomActive(m) && m->crosshairImage)
            DrawImageCentredOnScreen(m->crosshairImage);
        // Drawn whether or not the crosshair is shown.
        gPlaceableObjectSystem.RenderMarker();
        break;
    }
}

void TGameFrame::RenderOverlays()
{
    TGameLogicManager* m = gGameLogicManager;
    // With neither a vehicle nor a figure, only the workers' overlay, the land outlines and the
    // debug texts remain.
    const bool inGame = m->pVehicle || m->pPlayer;
    if (inGame)
    {
        if (TShowRoom* room = ShowRoom(m))
        {
            // The entry icon is drawn and tested, then tested once more.
            room->UpdateEntry();
            room->TestEntry();
        }
        gUpgradeRoom.TestEntrance();
        // The coupling icons, while the local player is on foot.
        if (m->pPlayer && !m->pVehicle)
            gCouplingPick.Render(&m->interaction);
        gTradeSystem.Render();
        for (TGameRecord<148>* record : m->aVehicleConnector)
            As<TVehicleConnector>(record)->DrawDebugText();
    }
    // Shared by the speed and the debug texts; each is drawn before the next overwrites it, and
    // snprintf cuts a longer one to fit.
    char text[128];
    if (m->pVehicle)
    {
        // The factor 3.6 turns metres per second into kilometres per hour: 10 shows as 36. The
        // length has no sign, so reversing shows a positive speed, and vertical movement counts
        // too.
        snprintf(text, sizeof(text), "%.0f", double(TGameVehicle::From(m->pVehicle)->Velocity.Length() * 3.6f));
        // Placed from the right and lower edges: a screen of 1920 by 1080 gives 1820 and 860.
        __DrawScreenText(kSpeedFont, 80, TColor(1.0f, 1.0f, 1.0f, 160.0f / 255.0f), float(__ScreenWidth() - 100),
                         float(__ScreenHeight() - 220), text);
    }
    if (inGame)
    {
        gGrassSystem->RenderPaint();
        HelpMessageSystem->RenderEditorLabels();
        __RenderGardenDebug();
        TCircularMenu* const* points = nullptr;
        const int menus = GetCircularMenus(&points);
        DrawCircularMenuIcons(points, menus);
    }
    gAISystem->Render();
    if (AdminSystem.IsActive())
        GameLandSystem.DrawOutlines();
    if (sPlayerDebug.GetValue().GetInt() > 0)
    {
        const TVector at = m->pVehicle ? TGameVehicle::From(m->pVehicle)->GetPosition() : PlayerPosition(m);
        snprintf(text, sizeof(text), "Position x:%f y:%f z:%f", double(at.x), double(at.y), double(at.z));
        __DrawScreenText(kOverlayFont, 10, TColor::cWhite, 50.0f, 100.0f, text);
        TVector direction = TVector::cZero;
        // Row 2 of the camera matrix is its viewing axis; without a camera the text shows zeros.
        if (gCameraManager && gCameraManager->GetCamera())
            direction = gCameraManager->GetCameraMatrix().GetRow(2);
        snprintf(text, sizeof(text), "Direction x:%f y:%f z:%f", double(direction.x), double(direction.y),
                 double(direction.z));
        __DrawScreenText(kOverlayFont, 10, TColor::cWhite, 50.0f, 120.0f, text);
    }
    if (sAnimalDebug.GetValue().GetInt() > 0)
        for (TGameRecord<167>* record : m->aAnimalControl)
            As<TAnimalControl>(record)->DrawDebugLabel();
}

TGameFrame& __GameFrame()
{
    // Created at the first call and kept until the program ends, so the links can hold a plain
    // pointer to it.
    static TGameFrame frame;
    return frame;
}

void InstallFrameLinks()
{
    // Both links get the same object, each through the base class it expects. They should be set
    // and emptied together.
    gGameFrame.Install(&__GameFrame());
    gGamePlay.Install(&__GameFrame());
}

void RemoveFrameLinks()
{
    gGameFrame.Install(nullptr);
    gGamePlay.Install(nullptr);
}
