/*
 * Runs the view from above in which the player picks workers, fields and plots and gives them
 * orders. OnInput switches the view, picks and starts drags; Update then finds the ground under
 * the pointer, runs the panel's commands, takes the list selections and moves the camera. The two
 * share cursor, so OnInput works with the point the last Update found. What the view needs from
 * the game goes largely through pSeam, whose defaults stand here too. Answers to dialogs arrive
 * later through sLandAnswers, so their handlers test again which panel is open.
 */
#include "farm/gamelogic/administration/adminsystem.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/system/log.h"
#include "engine/input/input.h"
#include "engine/system/node.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/administration/logwindow.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/chaining.h"
#include "farm/gamelogic/screen.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/uimain.h"
#include "ux/controls/ux.control.textbox.h"

namespace
{
// A click picks a worker nearer to the cursor than this; at exactly 5 it does not.
constexpr float kPickReach = 5.0f;
// The range of zoom, the height above the ground that the camera eases towards.
constexpr float kZoomMin = 40.0f;
constexpr float kZoomMax = 180.0f;
// Change of zoom per unit of wheel and time: a wheel value of 1 over a step of 0.02 gives 10.
constexpr float kZoomRate = 500.0f;
// Share of the gap between height and zoom closed per unit of time: from 100 towards 180, a step
// of 0.02 gives 101.44.
constexpr float kHeightRate = 0.9f;
// Width of the strip along the screen's borders where the pointer scrolls the view, in the units
// of ScreenSize.
constexpr float kEdge = 5.0f;
// Left part of the top and bottom strips in which the pointer does not scroll.
constexpr float kCornerWidth = 300.0f;
// Limit of the level in x and z from its origin; _MoveCamera shifts it by amounts that grow with
// the height.
constexpr float kBound = 500.0f;
// Least money at which the name entry opens; with exactly 1500 it still does.
constexpr float kRenamePrice = 1500.0f;
constexpr int kRenameLimit = 16;

// The end of the seam chain, which answers whatever no installed seam takes.
TAdminSeam sDefaultSeam;

TAdministrationWindow& Window() { return gAdministrationWindow; }

// Fills a panel from a table of row id, kind and text key. The first row is the heading: it takes
// the given text, and its third column is not read.
void AddRows(const char* const (*rows)[3], int count, const char16_t* heading)
{
    for (int i = 0; i < count; ++i)
    {
        // The kind is one digit kept as text, so "4" gives 4; a second digit would be ignored.
        const int kind = rows[i][1][0] - '0';
        if (i == 0)
            Window().AddTextRow(TName(rows[i][0]), kind, heading);
        else
            Window().AddRow(TName(rows[i][0]), kind, TName(rows[i][2]));
    }
}

// The ids tie three places together: these rows, the updates in RefreshPanel and the commands in
// _RunCommand. The third texts of aivehicle, aiextension and aifield are placeholders, for
// RefreshPanel puts in the real ones whenever it shows those rows.
const char* const kWorkerRows[][3] = {
    {"aiheader", "1", ""},           {"aigoto", "4", "locaGoto"},         {"aistop", "3", "locaStop"},
    {"aipause", "2", "locaPause"},   {"aifire", "3", "locaFire"},         {"aivehicle", "1", "BW 8600"},
    {"aivehjoin", "2", "locaJoin"},  {"aivehtakeover", "2", "locaTakeOver"}, {"aivehunmount", "2", "locaUnmount"},
    {"aivehfield", "2", "locaSelectField"}, {"aiextension", "1", "Plow4"}, {"aiexdisconnect", "2", "locaDisconnect"},
    {"aifield", "1", "Field 1"},     {"aistart", "4", "locaStart"},       {"aiunselect", "2", "locaUnselect"}};
// RefreshPanel hides l2 and landsell while the plot cannot be sold.
const char* const kOwnedLandRows[][3] = {{"header", "1", ""},
                                         {"l1", "0", "locaTextSize"},
                                         {"l2", "0", "locaTextSellPrice"},
                                         {"createfield", "4", "locaCreateField"},
                                         {"landsell", "3", "locaSell"},
                                         {"landrename", "2", "locaRename"}};
// The panel of a plot the player does not own. Its buy button is disabled, not hidden, while the
// plot cannot be bought.
const char* const kLandRows[][3] = {
    {"header", "1", ""}, {"l1", "0", "locaTextSize"}, {"l2", "0", "locaTextBuyPrice"}, {"landbuy", "4", "locaBuy"}};
// The button ids are not handled in _RunCommand; it passes them on to FieldCommand as they are.
const char* const kFieldRows[][3] = {{"header", "1", ""},          {"l1", "0", "locaTextSize"},
                                     {"l2", "0", "locaTextStatus"}, {"removefield", "3", "locaRemove"},
                                     {"renamefield", "2", "locaRename"}, {"resetfield", "2", "locaReset"}};

// Takes the row count from the array's type, so a table can grow without a number to keep in step.
template <int N>
constexpr int Count(const char* const (&)[N][3])
{
    return N;
}
}  // namespace

TAdminSystem AdminSystem;
// Set to a constant address, hence before any static constructor runs; a seam installed by another
// file's static object finds the default already here.
TAdminSeam* TAdminSystem::pSeam = &sDefaultSeam;

// ---------------------------------------------------------------------------
// Seam defaults

namespace
{
// The view's input actions; every other name is a raw input ("Esc", "mbLeftButton", "LShift", ...).
// A level without one of the actions simply does not offer it (the frame asks every frame).
bool IsAction(const char* name)
{
    for (const char* action : {"Administration", "moveleft", "moveright", "moveup", "movedown"})
        if (std::strcmp(name, action) == 0)
            return true;
    return false;
}
// Null without an input manager and for raw input names. Together with InputOf it splits the names
// in two, so at most one of them finds something for a given name.
TInputAction* ActionOf(const char* name)
{
    return gInputManager && IsAction(name) ? gInputManager->FindAction(TName(name)) : nullptr;
}
TInput* InputOf(const char* name)
{
    return gInputManager && !IsAction(name) ? gInputManager->FindInput(TName(name)) : nullptr;
}
}  // namespace

// Tries the action, then the raw input. For "Administration" in a level without that action both
// lookups give null, as InputOf refuses action names, and the answer is 0.
int TAdminSeam::Pressed(const char* name)
{
    if (TInputAction* action = ActionOf(name))
        return action->IsPressed() ? 1 : 0;
    TInput* input = InputOf(name);
    return input && input->IsPressed() ? 1 : 0;
}
// The held state, looked up as in Pressed; the drag and the modifier keys use it.
int TAdminSeam::Down(const char* name)
{
    if (TInputAction* action = ActionOf(name))
        return action->IsDown() ? 1 : 0;
    TInput* input = InputOf(name);
    return input && input->IsDown() ? 1 : 0;
}
// A missing action or input counts as 0, so the differences _MoveCamera takes simply lose that
// side.
float TAdminSeam::Value(const char* name)
{
    if (TInputAction* action = ActionOf(name))
        return action->GetValue();
    TInput* input = InputOf(name);
    return input ? input->GetValue() : 0.0f;
}
void TAdminSeam::Pointer(float* x, float* y)
{
    // Without a manager or a position the pointer is at 0, 0.
    const float* p = gInputManager ? gInputManager->GetCursorPosition() : nullptr;
    *x = p ? p[0] : 0.0f;
    *y = p ? p[1] : 0.0f;
}
void TAdminSeam::ScreenSize(float* width, float* height)
{
    *width = float(__ScreenWidth());
    *height = float(__ScreenHeight());
}
// 0 means no ground was hit and leaves the point unwritten; Update then marks the cursor as off
// the ground.
int TAdminSeam::RayToTerrain(float, float, TVector*)
{
    __LogUnavailable("TAdminSeam", "pointer ray onto the terrain");
    return 0;
}
// 0 leaves the height unwritten, which is why the callers set theirs to 0 first.
int TAdminSeam::TerrainHeight(float, float, float*) { return 0; }
void TAdminSeam::MarkerSwitch(int) { __LogUnavailable("TAdminSeam", "terrain pointer marker"); }
void TAdminSeam::MarkerMode(int) { __LogUnavailable("TAdminSeam", "terrain pointer marker"); }
void TAdminSeam::MarkerPlace(const TVector&, float) { __LogUnavailable("TAdminSeam", "terrain pointer marker"); }
void TAdminSeam::SetCursorCount(int) {}
int TAdminSeam::PointerOverInterface() { return 0; }
// 0 makes Activate give up before it has changed anything.
int TAdminSeam::FindSpectator()
{
    __LogUnavailable("TAdminSeam", "spectator camera");
    return 0;
}
TMatrix TAdminSeam::CameraWorld() { return TMatrix::cIdentity; }
void TAdminSeam::SetCameraWorld(const TMatrix&) {}
void TAdminSeam::UseSpectator() {}
// Activate casts the result to TFPPlayer, so an override must return one, or null when the player
// is not on foot.
void* TAdminSeam::PlayerBody() { return gGameLogicManager ? gGameLogicManager->pPlayer : nullptr; }
void* TAdminSeam::DrivenMachine() { return gGameLogicManager ? gGameLogicManager->pVehicle : nullptr; }
int TAdminSeam::StartNode(TVector*) { return 0; }
void TAdminSeam::SwitchPlayerBody(int) { __LogUnavailable("TAdminSeam", "player body switch"); }
void TAdminSeam::LeaveVehicle()
{
    if (gGameLogicManager)
        gGameLogicManager->LeaveVehicle();
}
void TAdminSeam::EnterVehicle(void* machine)
{
    if (gGameLogicManager)
        gGameLogicManager->EnterVehicle(static_cast<TGameVehicle*>(machine));
}
void TAdminSeam::PlayerCamera()
{
    if (gGameLogicManager && gGameLogicManager->pPlayer)
        reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer)->ShowCamera();
}
int TAdminSeam::TutorialRunning() { return gGamePlay->IsTutorialRunning(); }
int TAdminSeam::ShowRoomActive() { return 0; }
int TAdminSeam::UpgradeRoomActive() { return gGamePlay->IsUpgradeRoomActive(); }
int TAdminSeam::BuildingsWindowVisible() { return 0; }
int TAdminSeam::PointerOverBuildingsList() { return 0; }
void TAdminSeam::ShowBuildingsWindow() { __LogUnavailable("TAdminSeam", "the buildings window"); }
void TAdminSeam::HideBuildingsWindow() {}
void TAdminSeam::CancelPlacement() {}
int TAdminSeam::WorkerCount() { return 0; }
void* TAdminSeam::Worker(int) { return nullptr; }
TVector TAdminSeam::WorkerPosition(void*) { return TVector::cZero; }
const char16_t* TAdminSeam::WorkerName(void*) { return u""; }
int TAdminSeam::WorkerState(void*) { return 0; }
// The record is reset as a whole, so the panel does not read old facts when no seam knows the
// worker.
void TAdminSeam::WorkerFacts(void*, TWorkerFacts* facts)
{
    *facts = TWorkerFacts{};
    __LogUnavailable("TAdminSeam", "hired-worker facts");
}
void TAdminSeam::HireWorker() { __LogUnavailable("TAdminSeam", "hiring workers"); }
int TAdminSeam::FieldCount() { return 0; }
void* TAdminSeam::Field(int) { return nullptr; }
int TAdminSeam::FieldContains(void*, const TVector&) { return 0; }
TVector TAdminSeam::FieldPoint(void*) { return TVector::cZero; }
const char16_t* TAdminSeam::FieldName(void*) { return u""; }
float TAdminSeam::FieldArea(void*) { return 0.0f; }
void TAdminSeam::WorkerCommand(void*, TName) { __LogUnavailable("TAdminSeam", "hired-worker commands"); }
void TAdminSeam::FieldCommand(void*, TName) { __LogUnavailable("TAdminSeam", "field commands"); }
// Counts all plots, owned or not; the view's land list holds the owned ones, so _OwnedLand and
// _OwnedIndex convert between the two numberings.
int TAdminSeam::LandCount() { return GameLandSystem.GetGameLandCount(); }
TGameLand* TAdminSeam::Land(int i) { return GameLandSystem.GetGameLand(i); }
int TAdminSeam::LandContains(TGameLand* land, const TVector& at) { return land->IsInside(at) ? 1 : 0; }
// No game logic means no money, and so no renaming.
float TAdminSeam::Money() { return gGameLogicManager ? gGameLogicManager->status.money : 0.0f; }
namespace
{
// The answers of the land dialogs, on the game screen's message dialog, go back to the view.
class TLandDialogAnswers
{
public:
    // Only result 1 is a yes; any other result, or no answer record at all, is a no.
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
    // Unlike the other two this returns the view's verdict to the dialog: 1 when the plot took the
    // name, else 0.
    int OnRename(UX::TControl*, TDialogAnswer* answer)
    {
        return AdminSystem.OnRenameAnswer(answer && answer->result == 1 ? 1 : 0, answer ? answer->text : nullptr);
    }
} sLandAnswers;

// A text that is looked up by its key, the form the dialog takes.
UX::TLocalization KeyText(TName key)
{
    UX::TLocalization text;
    text.AssignId(key);
    return text;
}
}  // namespace

// The text key decides which handler gets the answer, so the keys here and in _RunCommand must
// stay the same. Any other text is a plain notice whose answer does not come back to the view.
void TAdminSeam::MessageDialog(TName text, TName caption, int buttons)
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
void TAdminSeam::TextEntryDialog(TName text, TName caption, const char16_t* value, int limit)
{
    TUIMessageDialog& dialog = gUIMain.messageDialog;
    dialog.Show(KeyText(caption), KeyText(text), &sLandAnswers, &TLandDialogAnswers::OnRename, kDialogText,
                kDialogScreenGame);
    // The entry starts with the plot's name, the caret at its end, and takes at most `limit` characters.
    UX::TTextBox* box = dialog.IsOpen() ? dialog.Control<UX::TTextBox>(TUIMessageDialog::kInput) : nullptr;
    // The dialog may not have opened, and then there is no box to fill.
    if (!box)
        return;
    // Clamped to 0..kTextBoxMaxLength before the cast, since a negative limit would turn into a
    // large unsigned one.
    box->maxLength = uint16_t(limit < 0 ? 0 : limit > int(UX::kTextBoxMaxLength) ? int(UX::kTextBoxMaxLength) : limit);
    int n = 0;
    // Stops at the end of the name or at the limit, whichever comes first; a null name leaves the
    // entry empty.
    for (; value && value[n] && n < int(box->maxLength); ++n)
        box->aText[n] = value[n];
    box->aText[n] = 0;
    // The count includes the closing zero: a name of four letters gives 5.
    box->textCount = n + 1;
    box->ResetCaret();
}

// ---------------------------------------------------------------------------
// The view

TAdminSystem::TAdminSystem()
    : vehicle(nullptr), player(nullptr), active(0), hasCamera(0), yaw(180.0f), pitch(45.0f), height(100.0f),
      zoom(100.0f), cursor(0, 0, 0, 0), dragging(0), dragAnchor(TVector::cZero), dragStart(TVector::cZero),
      panelKind(kAdminPanelNone), worker(nullptr), land(nullptr), field(nullptr), picking(1), travel(0, 0, 0, 0)
{
}

// Called ahead of Update's work on the same state. The show room, the upgrade room and a running
// tutorial block the switch, but a view that is already on goes on taking clicks and drags.
void TAdminSystem::OnInput()
{
    TAdminSeam* s = pSeam;
    if (s->ShowRoomActive())
        s->HideBuildingsWindow();
    else if (!s->UpgradeRoomActive() && s->Pressed("Administration") && !s->TutorialRunning())
    {
        if (active)
            Deactivate();
        else
            Activate();
        s->HideBuildingsWindow();
    }
    if (!active)
        return;
    // Leaves at once, so that the same frame does not also pick or start a drag.
    if (s->Pressed("Esc"))
    {
        Deactivate();
        return;
    }
    // A click on the view's windows is theirs: picking what lies under a panel button would open
    // another panel and drop the button's command with the panel it belonged to.
    if (picking && s->Pressed("mbLeftButton") && !s->BuildingsWindowVisible() && !s->PointerOverInterface())
        _Pick();
    if (s->Down("mbMiddleButton"))
    {
        // A drag starts only from a point on the ground: Update sets cursor.w to 1 for a hit and 0
        // for a miss.
        if (!dragging && cursor.w == 1.0f)
        {
            dragging = 1;
            // The ground point held by the pointer; _MoveCamera shifts the camera to keep it
            // there.
            dragAnchor = cursor;
            dragStart = s->CameraWorld().GetTranslation();
        }
    }
    else
        dragging = 0;
}

// Opens the panel of what lies at the cursor. The first match wins, in the order worker, field,
// plot, so a worker standing on a field is picked before it, and the field before the plot around
// it. The camera does not travel, for the spot is already in view.
void TAdminSystem::_Pick()
{
    TAdminSeam* s = pSeam;
    for (int i = 0; i < s->WorkerCount(); ++i)
    {
        void* w = s->Worker(i);
        if (s->WorkerPosition(w).Distance(cursor) < kPickReach)
        {
            ShowWorker(w, 0);
            return;
        }
    }
    for (int i = 0; i < s->FieldCount(); ++i)
        if (s->FieldContains(s->Field(i), cursor))
        {
            ShowField(s->Field(i), 0);
            return;
        }
    for (int i = 0; i < s->LandCount(); ++i)
        if (TGameLand* l = s->Land(i); l && s->LandContains(l, cursor))
        {
            ShowLand(l, 0);
            return;
        }
}

// Turns the view on. The steps depend on each other: the position is read while the player is
// still in place, then the body is switched off or the machine left, and the player or the machine
// is kept for Deactivate.
void TAdminSystem::Activate()
{
    if (active)
        return;
    TAdminSeam* s = pSeam;
    // The camera is looked for before the body is switched off, so that a level without it leaves
    // the player as they were.
    if (!s->FindSpectator())
    {
        LogError("TAdminSystem::Activate", "unable to find 'spectator' camera");
        return;
    }
    void* body = s->PlayerBody();
    // Asked only when there is no body, so one of the two at most is set from here on.
    void* machine = body ? nullptr : s->DrivenMachine();
    TVector p;
    TNode* bodyNode = body ? static_cast<TFPPlayer*>(body)->GetBodyNode() : nullptr;
    if (body)
        p = bodyNode ? bodyNode->GetWorldMatrix().GetTranslation() : TVector::cZero;
    else if (machine)
        p = gGamePlay->GetMachinePosition(static_cast<TGameVehicle*>(machine));
    else if (!s->StartNode(&p))
        return;
    if (body)
        s->SwitchPlayerBody(0);
    cursor = p;
    // The travel target: while its w is not 0, _MoveCamera brings the middle of the screen towards
    // it.
    travel = p;
    TMatrix camera = s->CameraWorld();
    float g = 0.0f;
    // The view looks down at 45 degrees towards smaller z, so a camera as far back as it is high
    // has the player in the middle: at height 100 and p.z 20 it stands at z 120. Without a terrain
    // height it takes the player's own y.
    const float y = s->TerrainHeight(p.x, p.z + height, &g) ? g + height : p.y;
    camera.SetTranslation(TVector(p.x, y, p.z + height, 1.0f));
    s->SetCameraWorld(camera);
    dragging = 0;
    // With neither a body nor a machine the camera is placed at the start node, but the view stays
    // off.
    if (!body && !machine)
        return;
    active = 1;
    picking = 1;
    s->MarkerSwitch(1);
    // Exactly one of player and vehicle is set, which tells Deactivate how to put the player back.
    if (body)
        player = body;
    else
    {
        vehicle = machine;
        s->LeaveVehicle();
    }
    s->UseSpectator();
    RefreshLists();
    Window().ShowWindow(1);
    Window().ShowTabWindow(1);
}

// Fills the three lists anew, each cut off at kTabEntries. The order of the entries matters, for
// _TakeSelections turns an entry's number back into the object.
void TAdminSystem::RefreshLists()
{
    TAdminSeam* s = pSeam;
    TAdministrationWindow& w = Window();
    int32_t states[kTabEntries];
    const char16_t* texts[kTabEntries];
    int n = 0;
    for (int i = 0; i < s->WorkerCount() && n < int(kTabEntries); ++i, ++n)
    {
        // Icons: 4 machine and sent to work, 1 machine only, 3 sent only, 0 neither.
        static const int32_t kIcons[4] = {0, 1, 3, 4};
        void* worker = s->Worker(i);
        // Bit 0 of the state is the machine and bit 1 the order to work: state 2, sent without a
        // machine, gives icon 3. The mask keeps the index inside the table.
        states[n] = kIcons[s->WorkerState(worker) & 3];
        texts[n] = s->WorkerName(worker);
    }
    w.SetList(kListWorker, n, states, texts);
    n = 0;
    // n grows for owned plots only, so an entry's number is the plot's place among the owned ones,
    // not its index in the seam.
    for (int i = 0; i < s->LandCount() && n < int(kTabEntries); ++i)
        if (TGameLand* l = s->Land(i); l && l->IsOwned())
        {
            states[n] = 0;
            texts[n++] = l->Name.GetText();
        }
    w.SetList(kListLand, n, states, texts);
    n = 0;
    for (int i = 0; i < s->FieldCount() && n < int(kTabEntries); ++i, ++n)
    {
        states[n] = 0;
        texts[n] = s->FieldName(s->Field(i));
    }
    w.SetList(kListField, n, states, texts);
    // Without settings the location buttons are refreshed from null.
    TGameSettings* settings = gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr;
    w.RefreshLocations(settings ? settings->aLocationNode : nullptr);
}

void TAdminSystem::GoToLocation(int i)
{
    TGameSettings* settings = gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr;
    // An index out of range ends like an empty location: nothing moves.
    TNode* node = settings && i >= 0 && i < int(kAdminLocationButtons) ? settings->aLocationNode[i] : nullptr;
    if (!node)
        return;
    TMatrix camera = pSeam->CameraWorld();
    const TVector at = node->GetWorldMatrix().GetTranslation();
    const TVector forward = camera.GetRow(2);
    TVector p = camera.GetTranslation();
    // Steps back from the node against the view direction. With forward.z at -0.707 and a height
    // of 100 the camera stands 70.7 further along z. Its y is kept; _MoveCamera then adapts it to
    // the ground there.
    p.x = at.x - height * forward.x;
    p.z = at.z - height * forward.z;
    camera.SetTranslation(p);
    pSeam->SetCameraWorld(camera);
}

// Finds the plot behind a list entry; null for -1 or a number past the last owned plot.
TGameLand* TAdminSystem::_OwnedLand(int index)
{
    // n++ stands last in the condition so that it counts owned plots alone: of A owned, B not
    // owned and C owned, index 1 gives C.
    for (int i = 0, n = 0; i < pSeam->LandCount(); ++i)
        if (TGameLand* l = pSeam->Land(i); l && l->IsOwned() && n++ == index)
            return l;
    return nullptr;
}

// The reverse of _OwnedLand: C in the example there gives 1. A plot that is not owned gives -1,
// which ShowLand passes on as the selection.
int TAdminSystem::_OwnedIndex(TGameLand* land)
{
    for (int i = 0, n = 0; i < pSeam->LandCount(); ++i)
        if (TGameLand* l = pSeam->Land(i); l && l->IsOwned())
        {
            if (l == land)
                return n;
            ++n;
        }
    return -1;
}

// Opens the panel for a choice made in the lists and sends the camera there, since the object may
// be out of view.
void TAdminSystem::_TakeSelections()
{
    TAdministrationWindow& w = Window();
    TAdminSeam* s = pSeam;
    if (w.TakeChanged(kListLand, 1))
        if (TGameLand* l = _OwnedLand(w.GetSelection(kListLand)))
            ShowLand(l, 1);
    if (w.TakeChanged(kListField, 1))
    {
        const int i = w.GetSelection(kListField);
        // The number comes from the list as last filled, and the fields may have become fewer
        // since.
        if (i >= 0 && i < s->FieldCount())
            ShowField(s->Field(i), 1);
    }
    if (w.TakeChanged(kListWorker, 1))
    {
        const int i = w.GetSelection(kListWorker);
        // The entry after the last worker is the hire entry: with three workers, 0 to 2 are
        // workers and 3 hires.
        if (i == s->WorkerCount())
        {
            s->HireWorker();
            // If the hire went through at once the count has grown, and i is now the new worker's
            // index.
            if (i < s->WorkerCount())
                ShowWorker(s->Worker(i), 1);
            else
            {
                // The hire is still being asked or was declined: the hire entry does not stay selected
                // (choosing it again would change nothing); the worker in the panel, if any, is.
                int shown = -1;
                for (int k = 0; k < s->WorkerCount(); ++k)
                    if (panelKind == kAdminPanelWorker && s->Worker(k) == worker)
                        shown = k;
                w.Select(kListWorker, shown);
                // Takes up the change made by Select, so that the next frame does not read it as a
                // choice by the player.
                w.TakeChanged(kListWorker, 1);
            }
        }
        else if (i >= 0 && i < s->WorkerCount())
            ShowWorker(s->Worker(i), 1);
    }
}

// Undoes Activate and does nothing when the view is off. The body is switched on again before its
// camera is shown; a player who came by machine is put back into it instead.
void TAdminSystem::Deactivate()
{
    if (!active)
        return;
    TAdminSeam* s = pSeam;
    if (player)
        s->SwitchPlayerBody(1);
    active = 0;
    s->MarkerMode(1);
    s->MarkerSwitch(0);
    // After a worker's machine is taken over both pointers are null, and neither way back is used.
    if (vehicle)
        s->EnterVehicle(vehicle);
    else if (player)
        s->PlayerCamera();
    // Cleared for the next Activate, which sets only one of them; an old machine left here would
    // later be entered by a player who came on foot.
    vehicle = nullptr;
    player = nullptr;
    picking = 0;
    Window().ShowWindow(0);
    Window().ShowTabWindow(0);
    s->HideBuildingsWindow();
    s->MarkerMode(0);
    s->CancelPlacement();
}

// Drops the pointers to the worker, plot and field along with the panel kind. It does not leave
// the view: active, player and vehicle stay as they are.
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
    // The log window runs on while the view is off, so this stands before the test of active.
    gLogWindow.Update(t);
    gLogWindow.UpdatePlacement();
    if (!active)
        return;
    TAdminSeam* s = pSeam;
    s->SetCursorCount(s->PointerOverInterface());
    float px = 0.0f, py = 0.0f;
    s->Pointer(&px, &py);
    TVector hit;
    // On a miss the cursor keeps its last place and w alone marks it as off the ground.
    if (s->RayToTerrain(px, py, &hit))
        cursor = TVector(hit.x, hit.y, hit.z, 1.0f);
    else
        cursor.w = 0.0f;
    // The commands run before the selections, for a selection can open another panel, and a
    // command belongs to the panel whose button was pressed.
    while (Window().HasEvents())
        _RunCommand(Window().PopEvent());
    _TakeSelections();
    _MoveCamera(t);
    // The marker grows with the height, 2.5 at 100, so it looks about the same size at any zoom.
    s->MarkerPlace(cursor, 0.025f * height);
}

// Works out the camera's new place from the old one, adding up zoom, screen edge, drag, travel,
// ground and limits in p. The rotation is built anew from the fixed angles, so the matrix that was
// read gives its position and, for the zoom, its view direction.
void TAdminSystem::_MoveCamera(float t)
{
    TAdminSeam* s = pSeam;
    TMatrix camera = s->CameraWorld();
    TVector p = camera.GetTranslation();
    const float side = s->Value("moveleft") - s->Value("moveright");
    const float ahead = s->Value("moveup") - s->Value("movedown");
    // Turning the wheel down raises the camera.
    float wheel = s->Value("mbWheelDown") - s->Value("mbWheelUp");
    if (s->PointerOverBuildingsList())
        wheel = 0.0f;
    if (wheel != 0.0f && !s->Down("LCtrl") && !s->Down("LShift"))
    {
        zoom += wheel * t * kZoomRate;
        zoom = zoom < kZoomMin ? kZoomMin : zoom > kZoomMax ? kZoomMax : zoom;
        // The zoom changes which ground lies under the pointer; with the old anchor a drag in
        // progress would pull the camera after it.
        dragAnchor = cursor;
    }
    const float next = height + (zoom - height) * t * kHeightRate;
    // Steps of 0.01 or less are left out, so the easing ends just short of zoom, about 0.56 away
    // at a time step of 0.02.
    if (std::fabs(next - height) > 0.01f)
    {
        // Moves back along the view axis when rising and forward when sinking, so the middle of
        // the picture stays roughly in place.
        p = p.Sub(camera.GetRow(2).GetNormalized().GetScaled(1.5f * (next - height)));
        height = next;
    }
    yaw = 180.0f;
    pitch = 45.0f;

    float W = 0.0f, H = 0.0f, x = 0.0f, y = 0.0f;
    s->ScreenSize(&W, &H);
    s->Pointer(&x, &y);
    // At the left end of the top and bottom strips nothing scrolls, not even sideways: the pointer
    // at 100, 2 rests, at 400, 2 it scrolls.
    if (!(x < kCornerWidth && (y < kEdge || y > H - kEdge)))
    {
        const float ex = x < kEdge ? -1.0f : x > W - kEdge ? 1.0f : 0.0f;
        const float ez = y < kEdge ? -1.0f : y > H - kEdge ? 1.0f : 0.0f;
        if (std::fabs(ex) + std::fabs(ez) > 0.0f)
        {
            // Keeps the speed the same on the diagonal: in the top right corner ex is 1, ez is -1,
            // and each counts 0.707.
            const float length = std::sqrt(ex * ex + ez * ez);
            // The speed is half the height per unit of time: at height 100 a step of 0.02 moves by
            // 1.
            p.x += ex / length * height * 0.5f * t;
            p.z += ez / length * height * 0.5f * t;
        }
    }
    if (dragging)
    {
        // How far the held ground point has slipped from the pointer: an anchor at x 10 and a
        // cursor at x 7 move the camera by 2.7.
        const TVector d = dragAnchor.Sub(cursor);
        // A distance of 20 or more, or a drop of 4 or more, means the ray has jumped to other
        // ground, such as behind a hill. The drag then takes the new point as its anchor and does
        // not leap.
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
        // The ray through the middle of the screen shows where the camera looks now, as placed by
        // the last frame.
        if (s->RayToTerrain(W * 0.5f, H * 0.5f, &hit))
        {
            const float dx = travel.x - hit.x, dz = travel.z - hit.z;
            // Covers 0.8 of the remaining way per frame: on flat ground a gap of 100 becomes 20,
            // then 4, then 0.8, which ends the travel. A ray that misses the ground ends it too.
            p.x += 0.8f * dx;
            p.z += 0.8f * dz;
            if (std::sqrt(dx * dx + dz * dz) < 1.0f)
                travel.w = 0.0f;
        }
        else
            travel.w = 0.0f;
    }
    // The height stays as it is during a drag, since a change would shift the ground point under
    // the pointer.
    if (!dragging)
    {
        float ground = 0.0f;
        s->TerrainHeight(p.x, p.z, &ground);
        const float g = ground + height;
        // Too far off to glide, as after a long travel, so the camera is set to the right height
        // at once.
        if (std::fabs(p.y - g) > 150.0f)
            p.y = g;
        else
        {
            const float step = 15.0f * t;
            // Moves towards g by at most one step without passing it: with a step of 0.3, a camera
            // 0.1 too low rises 0.1 and one 5 too high sinks 0.3.
            p.y += g > p.y ? (g - p.y < step ? g - p.y : step) : -(p.y - g < step ? p.y - g : step);
        }
    }
    // Margins for the limits. At height 100 they are 120, 200 and -20, which keeps x within
    // -380..380 and z within -300..520. The range of z is lopsided because the camera looks
    // towards smaller z and sees ground ahead of itself.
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
    // With a yaw of 180 row 0 points to smaller x, so a positive side moves left. Row 2 also
    // points down; the ground step brings the height back in later frames.
    p = p.Add(r.GetRow(0).GetScaled(side)).Add(r.GetRow(2).GetScaled(ahead));
    r.SetTranslation(p);
    s->SetCameraWorld(r);
}

// Makes a worker the panel's subject. The other two pointers are cleared so that just one subject
// is set, and the rows are created before RefreshPanel, which fills them by id.
void TAdminSystem::ShowWorker(void* w, int travelTo)
{
    panelKind = kAdminPanelWorker;
    worker = w;
    land = nullptr;
    field = nullptr;
    if (travelTo)
    {
        travel = pSeam->WorkerPosition(w);
        // A w other than 0 is what starts the travel.
        travel.w = 1.0f;
    }
    if (Window().BeginPanel(TName("Worker")))
        AddRows(kWorkerRows, Count(kWorkerRows), pSeam->WorkerName(w));
    RefreshPanel();
    Window().ShowWindow(1);
    // The list wants a number and only the pointer is known, so the worker is searched for.
    for (int i = 0; i < pSeam->WorkerCount(); ++i)
        if (pSeam->Worker(i) == w)
            Window().Select(kListWorker, i);
    Window().SelectTab(kListWorker);
}

// As ShowWorker, but with two panels, since owned plots and plots for sale have different rows and
// buttons.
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
    // Takes up the change made by the selection above; otherwise _TakeSelections would open the
    // plot again and send the camera there even after a plain click.
    Window().TakeChanged(kListLand, 1);
}

// As ShowWorker, for a field; the travel goes to the point the seam names for it.
void TAdminSystem::ShowField(void* f, int travelTo)
{
    panelKind = kAdminPanelField;
    field = f;
    worker = nullptr;
    land = nullptr;
    if (travelTo)
    {
        travel = pSeam->FieldPoint(f);
        travel.w = 1.0f;
    }
    if (Window().BeginPanel(TName("Field")))
        AddRows(kFieldRows, Count(kFieldRows), pSeam->FieldName(f));
    RefreshPanel();
    Window().ShowWindow(1);
    for (int i = 0; i < pSeam->FieldCount(); ++i)
        if (pSeam->Field(i) == f)
            Window().Select(kListField, i);
    Window().SelectTab(kListField);
}

// Writes the current facts into the rows of the open panel and shows or hides rows to match.
// Without a subject it does nothing. It creates no rows, so the panel must have been built by one
// of the Show methods.
void TAdminSystem::RefreshPanel()
{
    TAdministrationWindow& w = Window();
    char text[64];
    if (panelKind == kAdminPanelWorker && worker)
    {
        TWorkerFacts f{};
        pSeam->WorkerFacts(worker, &f);
        w.SetRowText(TName("aiheader"), pSeam->WorkerName(worker));
        w.SetRowKey(TName("aigoto"), TName("locaGoto"));
        if (f.remaining != 0.0f)
        {
            std::snprintf(text, sizeof(text), "%d m", int(f.remaining));
            w.SetRowValue(TName("aigoto"), text);
        }
        w.SetRowKey(TName("aistop"), TName("locaStop"));
        // One button serves both ways, its text naming what a press would do.
        w.SetRowKey(TName("aipause"), TName(f.paused ? "locaUnpause" : "locaPause"));
        w.SetRowKey(TName("aifire"), TName("locaFire"));
        // A worker under way can be stopped or paused but not dismissed; one with no distance left
        // can only be dismissed.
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
        // With a machine the panel offers either the choice of a field or, once one is chosen, its
        // name with start and unselect, never both.
        w.SetRowVisible(TName("aivehfield"), machine && !f.field ? 1 : 0);
        const int working = machine && f.field ? 1 : 0;
        if (working)
            w.SetRowText(TName("aifield"), f.fieldName ? f.fieldName : u"");
        for (const char* id : {"aifield", "aistart", "aiunselect"})
            w.SetRowVisible(TName(id), working);
        const int implement = machine && f.implement ? 1 : 0;
        if (implement)
        {
            // The name becomes a text key: an implement named Plow4 is shown by the text of
            // locaPlow4. A key longer than 63 characters is cut.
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
        // \xb2 is the raised two in Latin-1. The escape takes in any hex digits that follow, so
        // text starting with 0-9 or a-f must not be joined directly to it.
        std::snprintf(text, sizeof(text), "%d m\xb2", int(land->Area));
        w.SetRowValue(TName("l1"), text);
        if (land->IsOwned())
        {
            const int sell = land->CanSell() ? 1 : 0;
            w.SetRowVisible(TName("l2"), sell);
            w.SetRowVisible(TName("landsell"), sell);
            std::snprintf(text, sizeof(text), "%d", int(land->SellPrice));
        }
        else
        {
            w.SetRowEnabled(TName("landbuy"), land->CanBuy() ? 1 : 0);
            std::snprintf(text, sizeof(text), "%d", int(land->Price));
        }
        // Both kinds of plot have a row l2, which holds the selling price for an owned plot and
        // the buying price for any other.
        w.SetRowValue(TName("l2"), text);
    }
    else if (panelKind == kAdminPanelField && field)
    {
        w.SetRowText(TName("header"), pSeam->FieldName(field));
        std::snprintf(text, sizeof(text), "%d m\xb2", int(pSeam->FieldArea(field)));
        w.SetRowValue(TName("l1"), text);
        w.SetRowValue(TName("l2"), "idle");
    }
}

// Carries out a panel button, whose row id is the command. The open panel decides who gets it: a
// worker or field command goes to the seam, a plot command opens a dialog.
void TAdminSystem::_RunCommand(TName id)
{
    TAdminSeam* s = pSeam;
    if (panelKind == kAdminPanelWorker && worker)
    {
        if (id == TName("aivehjoin") || id == TName("aivehtakeover"))
        {
            // The player is handed the worker's machine: the view is left without going back to
            // where the player was.
            vehicle = nullptr;
            // With both pointers null Deactivate restores neither body nor machine. It leaves
            // worker alone, so the command below still has its subject, and it runs with the view
            // already off.
            player = nullptr;
            Deactivate();
        }
        s->WorkerCommand(worker, id);
        // The worker has lost its field, so the rows for field and start must give way to the
        // choice of one.
        if (id == TName("aiunselect"))
            RefreshPanel();
        return;
    }
    // Tested before the other panels' commands: it comes from an owned plot and has no field yet,
    // hence the null.
    if (id == TName("createfield"))
    {
        s->FieldCommand(nullptr, id);
        return;
    }
    if (panelKind == kAdminPanelField && field)
    {
        s->FieldCommand(field, id);
        return;
    }
    if (panelKind != kAdminPanelLand || !land)
        return;
    // Only asks; the purchase is made in OnBuyAnswer once the player agrees.
    if (id == TName("landbuy"))
        s->MessageDialog(TName("locConfirmBuyLandText"), TName("locConfirmBuyLandCaption"), 3);
    else if (id == TName("landsell"))
        s->MessageDialog(TName("locConfirmSellLandText"), TName("locConfirmSellLandCaption"), 3);
    else if (id == TName("landrename"))
    {
        if (s->Money() < kRenamePrice)
            s->MessageDialog(TName("locNotEnoughtMoneyCaptionRenameLand"), TName("locNotEnoughtMoneyCaption"), 1);
        else
        {
            const char16_t* name = land->Name.GetText();
            s->TextEntryDialog(TName("locRenameLandText"), TName("locRenameLandCaption"), name ? name : u"",
                               kRenameLimit);
        }
    }
}

// By the time the answer comes the panel may show something else or nothing, so the subject is
// tested again before any money is spent.
void TAdminSystem::OnBuyAnswer(int yes)
{
    if (!yes || panelKind != kAdminPanelLand || !land)
        return;
    land->Buy();
    RefreshPanel();
}

void TAdminSystem::OnSellAnswer(int yes)
{
    if (!yes || panelKind != kAdminPanelLand || !land)
        return;
    land->Sell();
    // The rows on show are those of an owned plot and no longer fit, so the window closes; the
    // list of owned plots is then filled without it.
    Window().ShowWindow(0);
    RefreshLists();
}

// Returns 1 only when the plot took the name; a no, an empty name or a refusal by Rename gives 0.
int TAdminSystem::OnRenameAnswer(int yes, const char16_t* name)
{
    if (!yes || panelKind != kAdminPanelLand || !land || !name || !name[0])
        return 0;
    // Rename reports success with 0.
    if (land->Rename(name) != 0)
        return 0;
    // The name stands in both the panel's heading and the land list, so both are renewed.
    RefreshPanel();
    RefreshLists();
    return 1;
}
