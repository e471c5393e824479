#include "farm/gamelogic/administration/adminsystem.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/system/log.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "engine/render/renderers.h"
#include "engine/render/viewport.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/administration/logwindow.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/screen.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/numbertext.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/ux.manager.h"

namespace
{
constexpr float kPickReach = 5.0f;
constexpr float kZoomMin = 40.0f;
constexpr float kZoomMax = 180.0f;
constexpr float kZoomRate = 500.0f;
constexpr float kHeightRate = 0.9f;
constexpr float kEdge = 5.0f;
constexpr float kCornerWidth = 300.0f;
constexpr float kBound = 500.0f;
constexpr float kRenamePrice = 1500.0f;
constexpr int kRenameLimit = 16;

TAdministrationWindow& Window() { return gAdministrationWindow; }

void AddRows(const char* const (*rows)[3], int count, const char16_t* heading)
{
    for (int i = 0; i < count; ++i)
    {
        const int kind = rows[i][1][0] - '0';
        if (i == 0)
            Window().AddTextRow(TName(rows[i][0]), kind, heading);
        else
            Window().AddRow(TName(rows[i][0]), kind, TName(rows[i][2]));
    }
}

const char* const kWorkerRows[][3] = {
    {"aiheader", "1", ""},           {"aigoto", "4", "locaGoto"},         {"aistop", "3", "locaStop"},
    {"aipause", "2", "locaPause"},   {"aifire", "3", "locaFire"},         {"aivehicle", "1", "BW 8600"},
    {"aivehjoin", "2", "locaJoin"},  {"aivehtakeover", "2", "locaTakeOver"}, {"aivehunmount", "2", "locaUnmount"},
    {"aivehfield", "2", "locaSelectField"}, {"aiextension", "1", "Plow4"}, {"aiexdisconnect", "2", "locaDisconnect"},
    {"aifield", "1", "Field 1"},     {"aistart", "4", "locaStart"},       {"aiunselect", "2", "locaUnselect"}};
const char* const kOwnedLandRows[][3] = {{"header", "1", ""},
                                         {"l1", "0", "locaTextSize"},
                                         {"l2", "0", "locaTextSellPrice"},
                                         {"createfield", "4", "locaCreateField"},
                                         {"landsell", "3", "locaSell"},
                                         {"landrename", "2", "locaRename"}};
const char* const kLandRows[][3] = {
    {"header", "1", ""}, {"l1", "0", "locaTextSize"}, {"l2", "0", "locaTextBuyPrice"}, {"landbuy", "4", "locaBuy"}};
const char* const kFieldRows[][3] = {{"header", "1", ""},          {"l1", "0", "locaTextSize"},
                                     {"l2", "0", "locaTextStatus"}, {"removefield", "3", "locaRemove"},
                                     {"renamefield", "2", "locaRename"}, {"resetfield", "2", "locaReset"}};

template <int N>
constexpr int Count(const char* const (&)[N][3])
{
    return N;
}
}  // namespace

TAdminSystem AdminSystem;
TLink<TAdminWorkerMethods> gAdminWorkers("TAdminWorkerMethods");
TLink<TAdminBuildingsMethods> gAdminBuildings("TAdminBuildingsMethods");

// ---------------------------------------------------------------------------
// What the view reads and drives

namespace
{
constexpr float kPointerRayLength = 1000.0f;
const TName kSpectator("spectator");
const TName kPlayerStart("PlayerStartPos");

// The view's input actions; every other name is a raw input ("Esc", "mbLeftButton", "LShift", ...).
// A level without one of the actions simply does not offer it (the frame asks every frame).
bool IsAction(const char* name)
{
    for (const char* action : {"Administration", "moveleft", "moveright", "moveup", "movedown"})
        if (std::strcmp(name, action) == 0)
            return true;
    return false;
}
TInputAction* ActionOf(const char* name)
{
    return gInputManager && IsAction(name) ? gInputManager->FindAction(TName(name)) : nullptr;
}
TInput* InputOf(const char* name)
{
    return gInputManager && !IsAction(name) ? gInputManager->FindInput(TName(name)) : nullptr;
}
int Pressed(const char* name)
{
    if (TInputAction* action = ActionOf(name))
        return action->IsPressed() ? 1 : 0;
    TInput* input = InputOf(name);
    return input && input->IsPressed() ? 1 : 0;
}
int Down(const char* name)
{
    if (TInputAction* action = ActionOf(name))
        return action->IsDown() ? 1 : 0;
    TInput* input = InputOf(name);
    return input && input->IsDown() ? 1 : 0;
}
float Value(const char* name)
{
    if (TInputAction* action = ActionOf(name))
        return action->GetValue();
    TInput* input = InputOf(name);
    return input ? input->GetValue() : 0.0f;
}
void Pointer(float* x, float* y)
{
    const float* p = gInputManager ? gInputManager->GetCursorPosition() : nullptr;
    *x = p ? p[0] : 0.0f;
    *y = p ? p[1] : 0.0f;
}
void ScreenSize(float* width, float* height)
{
    *width = float(__ScreenWidth());
    *height = float(__ScreenHeight());
}

int TerrainHeight(float x, float z, float* height)
{
    TTerrainSurface ground{};
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetTerrain() ||
        !gDynamicTerrainManager->GetHeightAt(TVector(x, 0.0f, z, 1.0f), &ground, 0, 0, 0))
        return 0;
    *height = ground.height;
    return 1;
}

// The 1 while the pointer was over a control of the interface in the last frame.
int PointerOverInterface() { return gUXManager && gUXManager->pointerResult ? 1 : 0; }

// The view's camera is the level's camera named "spectator".
TCamera* Spectator() { return gCameraManager ? gCameraManager->FindCamera(kSpectator) : nullptr; }
TMatrix CameraWorld()
{
    TCamera* camera = Spectator();
    return camera && camera->GetNode() ? camera->GetNode()->GetWorldMatrix() : TMatrix::cIdentity;
}
void SetCameraWorld(const TMatrix& world)
{
    TCamera* camera = Spectator();
    if (camera && camera->GetNode())
        camera->GetNode()->SetWorldMatrix(world, TName());
}
// The camera of the main view, the render camera and the active camera.
void UseSpectator(TCamera* camera)
{
    __SetViewportCamera(camera);
    gCameraManager->SetRenderCamera(camera);
    gCameraManager->SetCamera(camera);
}

TFPPlayer* PlayerBody()
{
    return gGameLogicManager ? reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer) : nullptr;
}
TGameVehicle* DrivenMachine()
{
    return gGameLogicManager ? reinterpret_cast<TGameVehicle*>(gGameLogicManager->pVehicle) : nullptr;
}
// The node named "PlayerStartPos": where the view starts without a body or a machine.
int StartNode(TVector* position)
{
    TNode* node = gNodeManager ? gNodeManager->FindNode(kPlayerStart) : nullptr;
    if (!node)
        return 0;
    *position = node->GetWorldMatrix().GetTranslation();
    return 1;
}

int TutorialRunning() { return gTutorialManager && gTutorialManager->IsRunning() ? 1 : 0; }
float Money() { return gGameLogicManager ? gGameLogicManager->status.money : 0.0f; }

// The answers of the land dialogs, on the game screen's message dialog, go back to the view.
class TLandDialogAnswers
{
public:
    int OnBuy(UX::TControl*, TDialogAnswer* answer)
    {
        AdminSystem.OnBuyAnswer(answer && answer->result == 1 ? 1 : 0);
        return 0;
    }
    int OnSell(UX::TControl*, TDialogAnswer* answer)
    {
        AdminSystem.OnSellAnswer(answer && answer->result == 1 ? 1 : 0);
        return 0;
    }
    int OnRename(UX::TControl*, TDialogAnswer* answer)
    {
        return AdminSystem.OnRenameAnswer(answer && answer->result == 1 ? 1 : 0, answer ? answer->text : nullptr);
    }
} sLandAnswers;

UX::TLocalization KeyText(TName key)
{
    UX::TLocalization text;
    text.AssignId(key);
    return text;
}

void MessageDialog(TName text, TName caption, int buttons)
{
    TUIMessageDialog& dialog = gUIMain.messageDialog;
    if (text == TName("locConfirmBuyLandText"))
        dialog.Show(KeyText(caption), KeyText(text), &sLandAnswers, &TLandDialogAnswers::OnBuy, buttons,
                    kDialogScreenGame);
    else if (text == TName("locConfirmSellLandText"))
        dialog.Show(KeyText(caption), KeyText(text), &sLandAnswers, &TLandDialogAnswers::OnSell, buttons,
                    kDialogScreenGame);
    else
        dialog._Show(KeyText(caption), KeyText(text), buttons, kDialogScreenGame);
}

// The text-entry dialog: pre-filled text, at most `limit` characters.
void TextEntryDialog(TName text, TName caption, const char16_t* value, int limit)
{
    TUIMessageDialog& dialog = gUIMain.messageDialog;
    dialog.Show(KeyText(caption), KeyText(text), &sLandAnswers, &TLandDialogAnswers::OnRename, kDialogText,
                kDialogScreenGame);
    // The entry starts with the plot's name, the caret at its end, and takes at most `limit` characters.
    UX::TTextBox* box = dialog.IsOpen() ? dialog.Control<UX::TTextBox>(TUIMessageDialog::kInput) : nullptr;
    if (!box)
        return;
    box->maxLength = uint16_t(limit < 0 ? 0 : limit > int(UX::kTextBoxMaxLength) ? int(UX::kTextBoxMaxLength) : limit);
    int n = 0;
    for (; value && value[n] && n < int(box->maxLength); ++n)
        box->aText[n] = value[n];
    box->aText[n] = 0;
    box->textCount = n + 1;
    box->ResetCaret();
}
}  // namespace

int TAdminSystem::_RayToTerrain(float x, float y, TVector* hit)
{
    TCamera* camera = gCameraManager ? gCameraManager->GetCamera() : nullptr;
    if (!camera || !gDynamicTerrainManager || !gDynamicTerrainManager->GetTerrain())
        return 0;
    const TPickRay ray = camera->ScreenToWorld(x, y, kPointerRayLength);
    TTerrainSegment segment;
    segment.start = ray.origin;
    std::memcpy(segment.direction, ray.direction, sizeof(segment.direction));
    segment.length = ray.distance;
    return gDynamicTerrainManager->RayCast(segment, hit) ? 1 : 0;
}

int TAdminSystem::_ShowRoomActive() { return gGamePlay->IsShowRoomActive(); }

int TAdminSystem::_UpgradeRoomActive() { return gGamePlay->IsUpgradeRoomActive(); }

void TAdminSystem::_SetMarker(int on, int mode, const TVector& at, float size)
{
    markerOn = on;
    markerMode = mode;
    if (gDynamicTerrainManager)
        gDynamicTerrainManager->PointerMarker(on, mode, at, TVector(size, size, 4.0f, 1.0f));
}

// ---------------------------------------------------------------------------
// The view

TAdminSystem::TAdminSystem()
    : vehicle(nullptr), player(nullptr), active(0), hasCamera(0), yaw(180.0f), pitch(45.0f), height(100.0f),
      zoom(100.0f), cursor(0, 0, 0, 0), dragging(0), dragAnchor(TVector::cZero), dragStart(TVector::cZero),
      panelKind(kAdminPanelNone), worker(nullptr), land(nullptr), field(nullptr), picking(1), travel(0, 0, 0, 0),
      markerOn(0), markerMode(0)
{
}

void TAdminSystem::OnInput()
{
    if (_ShowRoomActive())
        gAdminBuildings->HideBuildingsWindow();
    else if (!_UpgradeRoomActive() && Pressed("Administration") && !TutorialRunning())
    {
        if (active)
            Deactivate();
        else
            Activate();
        gAdminBuildings->HideBuildingsWindow();
    }
    if (!active)
        return;
    if (Pressed("Esc"))
    {
        Deactivate();
        return;
    }
    // A click on the view's windows is theirs: picking what lies under a panel button would open
    // another panel and drop the button's command with the panel it belonged to.
    if (picking && Pressed("mbLeftButton") && !gAdminBuildings->BuildingsWindowVisible() && !PointerOverInterface())
        _Pick();
    if (Down("mbMiddleButton"))
    {
        if (!dragging && cursor.w == 1.0f)
        {
            dragging = 1;
            dragAnchor = cursor;
            dragStart = CameraWorld().GetTranslation();
        }
    }
    else
        dragging = 0;
}

void TAdminSystem::_Pick()
{
    TAdminWorkerMethods& workers = *gAdminWorkers;
    for (int i = 0; i < workers.WorkerCount(); ++i)
    {
        TAIAgent* w = workers.Worker(i);
        if (workers.WorkerPosition(w).Distance(cursor) < kPickReach)
        {
            ShowWorker(w, 0);
            return;
        }
    }
    for (int i = 0; i < workers.FieldCount(); ++i)
        if (workers.FieldContains(workers.Field(i), cursor))
        {
            ShowField(workers.Field(i), 0);
            return;
        }
    for (int i = 0; i < GameLandSystem.GetGameLandCount(); ++i)
        if (TGameLand* l = GameLandSystem.GetGameLand(i); l && l->IsInside(cursor))
        {
            ShowLand(l, 0);
            return;
        }
}

void TAdminSystem::Activate()
{
    if (active)
        return;
    // The camera is looked for before the body is switched off, so that a level without it leaves
    // the player as they were.
    TCamera* spectator = Spectator();
    if (!spectator)
    {
        LogError("TAdminSystem::Activate", "unable to find 'spectator' camera");
        return;
    }
    TFPPlayer* body = PlayerBody();
    TGameVehicle* machine = body ? nullptr : DrivenMachine();
    TVector p;
    if (body)
    {
        TNode* node = body->GetBodyNode();
        p = node ? node->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1);
    }
    else if (machine)
        p = gGamePlay->GetMachinePosition(machine);
    else if (!StartNode(&p))
        return;
    // Off, the figure takes no input and its body is hidden.
    if (body)
        body->Deactivate();
    cursor = p;
    travel = p;
    TMatrix camera = CameraWorld();
    float g = 0.0f;
    const float y = TerrainHeight(p.x, p.z + height, &g) ? g + height : p.y;
    camera.SetTranslation(TVector(p.x, y, p.z + height, 1.0f));
    SetCameraWorld(camera);
    dragging = 0;
    if (!body && !machine)
        return;
    active = 1;
    picking = 1;
    _SetMarker(1, markerMode, cursor, 0.0f);
    if (body)
        player = body;
    else
    {
        vehicle = machine;
        gGameLogicManager->LeaveVehicle();
    }
    UseSpectator(spectator);
    RefreshLists();
    Window().ShowWindow(1);
    Window().ShowTabWindow(1);
    EnableWindowControls(1);
}

void TAdminSystem::RefreshLists()
{
    TAdminWorkerMethods& workers = *gAdminWorkers;
    TAdministrationWindow& w = Window();
    int32_t states[kTabEntries];
    const char16_t* texts[kTabEntries];
    int n = 0;
    for (int i = 0; i < workers.WorkerCount() && n < int(kTabEntries); ++i, ++n)
    {
        // Icons: 4 machine and sent to work, 1 machine only, 3 sent only, 0 neither.
        static const int32_t kIcons[4] = {0, 1, 3, 4};
        TAIAgent* worker = workers.Worker(i);
        states[n] = kIcons[workers.WorkerState(worker) & 3];
        texts[n] = workers.WorkerName(worker);
    }
    w.SetList(kListWorker, n, states, texts);
    n = 0;
    for (int i = 0; i < GameLandSystem.GetGameLandCount() && n < int(kTabEntries); ++i)
        if (TGameLand* l = GameLandSystem.GetGameLand(i); l && l->IsOwned())
        {
            states[n] = 0;
            texts[n++] = l->Name.GetText();
        }
    w.SetList(kListLand, n, states, texts);
    n = 0;
    for (int i = 0; i < workers.FieldCount() && n < int(kTabEntries); ++i, ++n)
    {
        states[n] = 0;
        texts[n] = workers.FieldName(workers.Field(i));
    }
    w.SetList(kListField, n, states, texts);
    TGameSettings* settings = gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr;
    w.RefreshLocations(settings ? settings->aLocationNode : nullptr);
}

void TAdminSystem::GoToLocation(int i)
{
    TGameSettings* settings = gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr;
    TNode* node = settings && i >= 0 && i < int(kAdminLocationButtons) ? settings->aLocationNode[i] : nullptr;
    if (!node)
        return;
    TMatrix camera = CameraWorld();
    const TVector at = node->GetWorldMatrix().GetTranslation();
    const TVector forward = camera.GetRow(2);
    TVector p = camera.GetTranslation();
    p.x = at.x - height * forward.x;
    p.z = at.z - height * forward.z;
    camera.SetTranslation(p);
    SetCameraWorld(camera);
}

TGameLand* TAdminSystem::_OwnedLand(int index)
{
    for (int i = 0, n = 0; i < GameLandSystem.GetGameLandCount(); ++i)
        if (TGameLand* l = GameLandSystem.GetGameLand(i); l && l->IsOwned() && n++ == index)
            return l;
    return nullptr;
}

int TAdminSystem::_OwnedIndex(TGameLand* land)
{
    for (int i = 0, n = 0; i < GameLandSystem.GetGameLandCount(); ++i)
        if (TGameLand* l = GameLandSystem.GetGameLand(i); l && l->IsOwned())
        {
            if (l == land)
                return n;
            ++n;
        }
    return -1;
}

void TAdminSystem::_TakeSelections()
{
    TAdministrationWindow& w = Window();
    TAdminWorkerMethods& workers = *gAdminWorkers;
    if (w.TakeChanged(kListLand, 1))
        if (TGameLand* l = _OwnedLand(w.GetSelection(kListLand)))
            ShowLand(l, 1);
    if (w.TakeChanged(kListField, 1))
    {
        const int i = w.GetSelection(kListField);
        if (i >= 0 && i < workers.FieldCount())
            ShowField(workers.Field(i), 1);
    }
    if (w.TakeChanged(kListWorker, 1))
    {
        const int i = w.GetSelection(kListWorker);
        if (i == workers.WorkerCount())
        {
            workers.HireWorker();
            if (i < workers.WorkerCount())
                ShowWorker(workers.Worker(i), 1);
            else
            {
                // The hire is still being asked or was declined: the hire entry does not stay selected
                // (choosing it again would change nothing); the worker in the panel, if any, iworkers.
                int shown = -1;
                for (int k = 0; k < workers.WorkerCount(); ++k)
                    if (panelKind == kAdminPanelWorker && workers.Worker(k) == worker)
                        shown = k;
                w.Select(kListWorker, shown);
                w.TakeChanged(kListWorker, 1);
            }
        }
        else if (i >= 0 && i < workers.WorkerCount())
            ShowWorker(workers.Worker(i), 1);
    }
}

void TAdminSystem::Deactivate()
{
    if (!active)
        return;
    // On, the figure is shown and simulated again.
    if (player)
        player->Activate();
    active = 0;
    _SetMarker(0, 1, cursor, 0.0f);
    if (vehicle)
        gGameLogicManager->EnterVehicle(vehicle);
    else if (player)
        player->ShowCamera();
    vehicle = nullptr;
    player = nullptr;
    picking = 0;
    Window().ShowWindow(0);
    Window().ShowTabWindow(0);
    gAdminBuildings->HideBuildingsWindow();
    _SetMarker(0, 0, cursor, 0.0f);
    gAdminBuildings->CancelPlacement();
}

void TAdminSystem::Reset()
{
    cursor = TVector(0, 0, 0, 0);
    worker = nullptr;
    land = nullptr;
    field = nullptr;
    panelKind = kAdminPanelNone;
    picking = 1;
}

void TAdminSystem::Update(float t)
{
    gLogWindow.Update(t);
    gLogWindow.UpdatePlacement();
    if (!active)
        return;
    // The pointer shows; with the deferred renderer only while it was over the interface.
    if (TInputCursor* pointer = gUXManager ? gUXManager->pCursor : nullptr)
    {
        const TDeferredRendering* deferred = __GetDeferredRenderer();
        pointer->SetActive(deferred && deferred->enabled ? PointerOverInterface() != 0 : true, true);
    }
    float px = 0.0f, py = 0.0f;
    Pointer(&px, &py);
    TVector hit;
    if (_RayToTerrain(px, py, &hit))
        cursor = TVector(hit.x, hit.y, hit.z, 1.0f);
    else
        cursor.w = 0.0f;
    while (Window().HasEvents())
    {
        const TName id = Window().PopEvent();
        if (controlsEnabled)
            _RunCommand(id);
    }
    if (controlsEnabled)
        _TakeSelections();
    _MoveCamera(t);
    _SetMarker(markerOn, 2, cursor, 0.025f * height);
}

void TAdminSystem::_MoveCamera(float t)
{
    TMatrix camera = CameraWorld();
    TVector p = camera.GetTranslation();
    const float side = Value("moveleft") - Value("moveright");
    const float ahead = Value("moveup") - Value("movedown");
    float wheel = Value("mbWheelDown") - Value("mbWheelUp");
    if (gAdminBuildings->PointerOverBuildingsList())
        wheel = 0.0f;
    if (wheel != 0.0f && !Down("LCtrl") && !Down("LShift"))
    {
        zoom += wheel * t * kZoomRate;
        zoom = zoom < kZoomMin ? kZoomMin : zoom > kZoomMax ? kZoomMax : zoom;
        dragAnchor = cursor;
    }
    const float next = height + (zoom - height) * t * kHeightRate;
    if (std::fabs(next - height) > 0.01f)
    {
        p = p.Sub(camera.GetRow(2).GetNormalized().GetScaled(1.5f * (next - height)));
        height = next;
    }
    yaw = 180.0f;
    pitch = 45.0f;

    float W = 0.0f, H = 0.0f, x = 0.0f, y = 0.0f;
    ScreenSize(&W, &H);
    Pointer(&x, &y);
    if (!(x < kCornerWidth && (y < kEdge || y > H - kEdge)))
    {
        const float ex = x < kEdge ? -1.0f : x > W - kEdge ? 1.0f : 0.0f;
        const float ez = y < kEdge ? -1.0f : y > H - kEdge ? 1.0f : 0.0f;
        if (std::fabs(ex) + std::fabs(ez) > 0.0f)
        {
            const float length = std::sqrt(ex * ex + ez * ez);
            p.x += ex / length * height * 0.5f * t;
            p.z += ez / length * height * 0.5f * t;
        }
    }
    if (dragging)
    {
        const TVector d = dragAnchor.Sub(cursor);
        if (d.Length() < 20.0f && dragAnchor.y - cursor.y < 4.0f)
        {
            p.x += 0.9f * d.x;
            p.z += 0.9f * d.z;
        }
        else
            dragAnchor = cursor;
    }
    if (travel.w != 0.0f)
    {
        TVector hit;
        if (_RayToTerrain(W * 0.5f, H * 0.5f, &hit))
        {
            const float dx = travel.x - hit.x, dz = travel.z - hit.z;
            p.x += 0.8f * dx;
            p.z += 0.8f * dz;
            if (std::sqrt(dx * dx + dz * dz) < 1.0f)
                travel.w = 0.0f;
        }
        else
            travel.w = 0.0f;
    }
    if (!dragging)
    {
        float ground = 0.0f;
        TerrainHeight(p.x, p.z, &ground);
        const float g = ground + height;
        if (std::fabs(p.y - g) > 150.0f)
            p.y = g;
        else
        {
            const float step = 15.0f * t;
            p.y += g > p.y ? (g - p.y < step ? g - p.y : step) : -(p.y - g < step ? p.y - g : step);
        }
    }
    const int a = int(1.2f * height), b = int(2.0f * height), c = int(-0.2f * height);
    if (p.x - float(a) < -kBound)
        p.x = float(a) - kBound;
    if (p.x + float(a) > kBound)
        p.x = kBound - float(a);
    if (p.z - float(b) < -kBound)
        p.z = float(b) - kBound;
    if (p.z + float(c) > kBound)
        p.z = kBound - float(c);

    // Pitch 45 degrees about X, then yaw 180 about Y.
    const float cp = std::cos(pitch * 3.14159265f / 180.0f), sp = std::sin(pitch * 3.14159265f / 180.0f);
    const float cy = std::cos(yaw * 3.14159265f / 180.0f), sy = std::sin(yaw * 3.14159265f / 180.0f);
    TMatrix r = TMatrix::cIdentity;
    r.SetRow(0, TVector(cy, 0.0f, -sy, 0.0f));
    r.SetRow(1, TVector(sy * sp, cp, cy * sp, 0.0f));
    r.SetRow(2, TVector(sy * cp, -sp, cy * cp, 0.0f));
    p = p.Add(r.GetRow(0).GetScaled(side)).Add(r.GetRow(2).GetScaled(ahead));
    r.SetTranslation(p);
    SetCameraWorld(r);
}

void TAdminSystem::ShowWorker(TAIAgent* w, int travelTo)
{
    TAdminWorkerMethods& workers = *gAdminWorkers;
    panelKind = kAdminPanelWorker;
    worker = w;
    land = nullptr;
    field = nullptr;
    if (travelTo)
    {
        travel = workers.WorkerPosition(w);
        travel.w = 1.0f;
    }
    if (Window().BeginPanel(TName("Worker")))
        AddRows(kWorkerRows, Count(kWorkerRows), workers.WorkerName(w));
    RefreshPanel();
    Window().ShowWindow(1);
    for (int i = 0; i < workers.WorkerCount(); ++i)
        if (workers.Worker(i) == w)
            Window().Select(kListWorker, i);
    Window().SelectTab(kListWorker);
}

void TAdminSystem::ShowLand(TGameLand* l, int travelTo)
{
    panelKind = kAdminPanelLand;
    land = l;
    worker = nullptr;
    field = nullptr;
    if (travelTo)
        travel = TVector(l->ViewPoint.x, l->ViewPoint.y, l->ViewPoint.z, 1.0f);
    const char16_t* name = l->Name.GetText();
    if (l->IsOwned() ? Window().BeginPanel(TName("OwnedLand")) : Window().BeginPanel(TName("Land")))
    {
        if (l->IsOwned())
            AddRows(kOwnedLandRows, Count(kOwnedLandRows), name ? name : u"");
        else
            AddRows(kLandRows, Count(kLandRows), name ? name : u"");
    }
    RefreshPanel();
    Window().ShowWindow(1);
    Window().Select(kListLand, _OwnedIndex(l));
    Window().SelectTab(kListLand);
    Window().TakeChanged(kListLand, 1);
}

void TAdminSystem::ShowField(TAIField* f, int travelTo)
{
    TAdminWorkerMethods& workers = *gAdminWorkers;
    panelKind = kAdminPanelField;
    field = f;
    worker = nullptr;
    land = nullptr;
    if (travelTo)
    {
        travel = workers.FieldPoint(f);
        travel.w = 1.0f;
    }
    if (Window().BeginPanel(TName("Field")))
        AddRows(kFieldRows, Count(kFieldRows), workers.FieldName(f));
    RefreshPanel();
    Window().ShowWindow(1);
    for (int i = 0; i < workers.FieldCount(); ++i)
        if (workers.Field(i) == f)
            Window().Select(kListField, i);
    Window().SelectTab(kListField);
}

void TAdminSystem::RefreshPanel()
{
    TAdministrationWindow& w = Window();
    char text[64];
    if (panelKind == kAdminPanelWorker && worker)
    {
        TWorkerFacts f{};
        gAdminWorkers->WorkerFacts(worker, &f);
        w.SetRowText(TName("aiheader"), gAdminWorkers->WorkerName(worker));
        w.SetRowKey(TName("aigoto"), TName("locaGoto"));
        if (f.remaining != 0.0f)
        {
            std::snprintf(text, sizeof(text), "%d m", int(f.remaining));
            w.SetRowValue(TName("aigoto"), text);
        }
        w.SetRowKey(TName("aistop"), TName("locaStop"));
        w.SetRowKey(TName("aipause"), TName(f.paused ? "locaUnpause" : "locaPause"));
        w.SetRowKey(TName("aifire"), TName("locaFire"));
        const int walking = f.remaining > 0.0f ? 1 : 0;
        w.SetRowVisible(TName("aistop"), walking);
        w.SetRowVisible(TName("aipause"), walking);
        w.SetRowVisible(TName("aifire"), !walking);
        const int machine = f.machine ? 1 : 0;
        if (machine)
        {
            std::snprintf(text, sizeof(text), "loca%s", f.machineName.GetString() ? f.machineName.GetString() : "");
            w.SetRowKey(TName("aivehicle"), TName(text));
        }
        for (const char* id : {"aivehicle", "aivehjoin", "aivehtakeover", "aivehunmount"})
            w.SetRowVisible(TName(id), machine);
        w.SetRowVisible(TName("aivehfield"), machine && !f.field ? 1 : 0);
        const int working = machine && f.field ? 1 : 0;
        if (working)
            w.SetRowText(TName("aifield"), f.fieldName ? f.fieldName : u"");
        for (const char* id : {"aifield", "aistart", "aiunselect"})
            w.SetRowVisible(TName(id), working);
        const int implement = machine && f.implement ? 1 : 0;
        if (implement)
        {
            std::snprintf(text, sizeof(text), "loca%s",
                          f.implementName.GetString() ? f.implementName.GetString() : "");
            w.SetRowKey(TName("aiextension"), TName(text));
        }
        w.SetRowVisible(TName("aiextension"), implement);
        w.SetRowVisible(TName("aiexdisconnect"), implement);
        return;
    }
    if (panelKind == kAdminPanelLand && land)
    {
        const char16_t* name = land->Name.GetText();
        w.SetRowText(TName("header"), name ? name : u"");
        std::snprintf(text, sizeof(text), "%d m\xb2", int(land->Area));
        w.SetRowValue(TName("l1"), text);
        if (land->IsOwned())
        {
            const int sell = land->CanSell() ? 1 : 0;
            w.SetRowVisible(TName("l2"), sell);
            w.SetRowVisible(TName("landsell"), sell);
            w.SetRowValue(TName("l2"), GetMoneyText(int(land->SellPrice)));
        }
        else
        {
            w.SetRowEnabled(TName("landbuy"), land->CanBuy() ? 1 : 0);
            w.SetRowValue(TName("l2"), GetMoneyText(int(land->Price)));
        }
    }
    else if (panelKind == kAdminPanelField && field)
    {
        w.SetRowText(TName("header"), gAdminWorkers->FieldName(field));
        std::snprintf(text, sizeof(text), "%d m\xb2", int(gAdminWorkers->FieldArea(field)));
        w.SetRowValue(TName("l1"), text);
        w.SetRowValue(TName("l2"), "idle");
    }
}

void TAdminSystem::_RunCommand(TName id)
{
    TAdminWorkerMethods& workers = *gAdminWorkers;
    if (panelKind == kAdminPanelWorker && worker)
    {
        if (id == TName("aivehjoin") || id == TName("aivehtakeover"))
        {
            // The player is handed the worker's machine: the view is left without going back to
            // where the player was.
            vehicle = nullptr;
            player = nullptr;
            Deactivate();
        }
        workers.WorkerCommand(worker, id);
        if (id == TName("aiunselect"))
            RefreshPanel();
        return;
    }
    if (id == TName("createfield"))
    {
        workers.FieldCommand(nullptr, id);
        return;
    }
    if (panelKind == kAdminPanelField && field)
    {
        workers.FieldCommand(field, id);
        return;
    }
    if (panelKind != kAdminPanelLand || !land)
        return;
    if (id == TName("landbuy"))
        MessageDialog(TName("locConfirmBuyLandText"), TName("locConfirmBuyLandCaption"), 3);
    else if (id == TName("landsell"))
        MessageDialog(TName("locConfirmSellLandText"), TName("locConfirmSellLandCaption"), 3);
    else if (id == TName("landrename"))
    {
        if (Money() < kRenamePrice)
            MessageDialog(TName("locNotEnoughtMoneyCaptionRenameLand"), TName("locNotEnoughtMoneyCaption"), 1);
        else
        {
            const char16_t* name = land->Name.GetText();
            TextEntryDialog(TName("locRenameLandText"), TName("locRenameLandCaption"), name ? name : u"",
                            kRenameLimit);
        }
    }
}

void TAdminSystem::OnBuyAnswer(int yes)
{
    if (!yes || panelKind != kAdminPanelLand || !land)
        return;
    land->Buy();
    // The bought plot joins the owned plots' list; the panel keeps its rows until the plot is opened
    // again.
    RefreshPanel();
    RefreshLists();
}

void TAdminSystem::OnSellAnswer(int yes)
{
    if (!yes || panelKind != kAdminPanelLand || !land)
        return;
    land->Sell();
    Window().ShowWindow(0);
    RefreshLists();
}

int TAdminSystem::OnRenameAnswer(int yes, const char16_t* name)
{
    if (!yes || panelKind != kAdminPanelLand || !land || !name || !name[0])
        return 0;
    if (land->Rename(name) != 0)
        return 0;
    RefreshPanel();
    RefreshLists();
    return 1;
}
