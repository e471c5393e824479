/*
 * Steps the player through tutorials, records made of ordered stages that spawn machines and
 * goods, show markers and wait for a goal. StartTutorial picks a record and NextStage moves it on,
 * ending the old stage and starting the new one. Stages finish by two routes: UpdateManager polls
 * time, place, field work and key goals, while FilterAction and FilterControl judge player actions
 * as they are reported and may refuse them. The manager reaches the game and the window through
 * two replaceable seam objects, whose defaults forward to the engine's systems or log. Cleanup
 * must run before a tutorial that has already been played can begin again from its first stage.
 */
#include "farm/gamelogic/chaining.h"
#include "farm/gamelogic/tutorial/tutorial.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/system/core.h"
#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "engine/system/prototype.h"
#include "engine/system/resourcemanager.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/screen.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/playerprofile.h"
#include "ux/ux.draw.h"
#include "ux/ux.manager.h"

const char* const kTutorialLevel = "data/tuscany2013.data";

ONDA_VARIABLE(tutorial_field_criteria, TVariableValue::Float(0.5f), 0, "") {}
ONDA_VARIABLE(tutorial_field_simulate, TVariableValue::Int(0), 0, "") {}

namespace
{
// Each fade of the highlight, up or down, takes 0.5 of game time, so four of them make two full
// blinks in about 2.
constexpr float kBlinkHalfPeriod = 0.5f;
constexpr int kBlinkHalfPeriods = 4;
// Horizontal distance beyond which _TestLocation swaps the near marker for the far one.
constexpr float kLocationFlareSwitch = 30.0f;
// A driven machine slower than this does not count as having reached a location.
constexpr float kMovingSpeed = 0.1f;
const TName kOpenDoor("OpenDoor");

TDeferredVariable sCriteria("tutorial_field_criteria");

TTutorialSeam sDefaultSeam;
TTutorialWindowSeam sDefaultWindow;
TTutorialManager sManager;

// Share of the field that must be exceeded. A value of type 0 falls back to 0.5, the same number
// the variable is registered with.
float Criteria()
{
    const TVariableValue& value = sCriteria.GetValue();
    return value.type == 0 ? 0.5f : value.GetFloat();
}

// Distance with the height difference ignored, so a target on a slope or above the ground is still
// reached by walking under or over it.
float Horizontal(const TVector& a, const TVector& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The matrix's first axis kept, the others made orthonormal to it.
TMatrix Orthonormal(const TMatrix& m)
{
    // Takes out of the second axis its part along the first, then builds the third as their cross
    // product. With x = (1, 0, 0) and up = (0.2, 1, 0) the dot product is 0.2, up becomes (0, 1,
    // 0) and z becomes (0, 0, 1). The translation row stays as copied from the input.
    const TVector x = m.GetRow(0).GetNormalized();
    TVector up = m.GetRow(1);
    up = up.Sub(x.GetScaled(up.Dot(x))).GetNormalized();
    const TVector z = x.Cross(up);
    TMatrix out = m;
    out.SetRow(0, TVector(x.x, x.y, x.z, 0.0f));
    out.SetRow(1, TVector(up.x, up.y, up.z, 0.0f));
    out.SetRow(2, TVector(z.x, z.y, z.z, 0.0f));
    return out;
}

// The height starts as the point's own y because GroundHeight leaves it untouched when it finds no
// terrain; the point then keeps its height plus the raise.
TVector OnGround(const TVector& at, float raise)
{
    float height = at.y;
    TTutorialManager::pSeam->GroundHeight(at, &height);
    return TVector(at.x, height + raise, at.z, 1.0f);
}
}  // namespace

TTutorialManager* gTutorialManager = &sManager;
// Static pointers to the default objects, so another seam or window can be put in place without
// touching the manager. The code below calls through them without a null check, so they must point
// to an object.
TTutorialSeam* TTutorialManager::pSeam = &sDefaultSeam;
TTutorialWindowSeam* TTutorialManager::pWindow = &sDefaultWindow;

ONDA_COMMAND(tutorial_clear_progress, "", "", 0)
{
    if (flag == 0 && gTutorialManager)
        gTutorialManager->ClearProgress();
    return 0;
}

// ---------------------------------------------------------------------------
// Window and seam defaults

void TTutorialWindowSeam::ShowPicture(int) { __LogUnavailable("TTutorialWindowSeam", "the tutorial window layout binding"); }
void TTutorialWindowSeam::ShowFrame(int) { __LogUnavailable("TTutorialWindowSeam", "the tutorial window layout binding"); }
void TTutorialWindowSeam::SetTitle(TName) { __LogUnavailable("TTutorialWindowSeam", "the tutorial window layout binding"); }
void TTutorialWindowSeam::SetText(TName) { __LogUnavailable("TTutorialWindowSeam", "the tutorial window layout binding"); }
void TTutorialWindowSeam::SetStep(const char*) { __LogUnavailable("TTutorialWindowSeam", "the tutorial window layout binding"); }
void TTutorialWindowSeam::ShowNext(int, TName) { __LogUnavailable("TTutorialWindowSeam", "the tutorial window layout binding"); }
void TTutorialWindowSeam::ShowProgress(int) { __LogUnavailable("TTutorialWindowSeam", "the tutorial window layout binding"); }
void TTutorialWindowSeam::SetProgress(float) { __LogUnavailable("TTutorialWindowSeam", "the tutorial window layout binding"); }
void TTutorialWindowSeam::SetHighlight(float) { __LogUnavailable("TTutorialWindowSeam", "the tutorial window layout binding"); }

// Gives an empty string instead of null, since StartTutorial builds a name from the result
// directly.
const char* TTutorialSeam::LoadedLevel()
{
    const char* name = gResourceManager ? __GetLoadedLevel().GetString() : nullptr;
    return name ? name : "";
}
void TTutorialSeam::NewGame(const char* level, int request, int index) { gGame._NewGameForTutorial(level, request, index); }
void TTutorialSeam::RestartGame() { gGame.RestartGame(1); }
void TTutorialSeam::SetGameState(int state) { gGame.state = state; }
void TTutorialSeam::MarkHelpDone()
{
    if (HelpMessageSystem)
        HelpMessageSystem->MarkAllDone();
}
void TTutorialSeam::CloseMenuScreen() { HideMenuScreen(); }
void TTutorialSeam::OpenMenuScreen() { ShowMenuScreen(); }
void TTutorialSeam::HideInstance(TName layout)
{
    if (gUXManager)
        gUXManager->HideInstance(layout);
}
void TTutorialSeam::ShowCursor(int show)
{
    if (gUXManager && gUXManager->pCursor)
        gUXManager->pCursor->SetActive(show != 0, true);
}
int TTutorialSeam::TerrainLoaded()
{
    __LogUnavailable("TTutorialSeam", "TDynamicTerrain");
    return 0;
}
int TTutorialSeam::FileExists(const char* path) { return __FileExists(path) ? 1 : 0; }
void TTutorialSeam::TerrainLoadChanges(const char*) { __LogUnavailable("TTutorialSeam", "TDynamicTerrain::LoadChanges"); }
void TTutorialSeam::TerrainDropChanges()
{
    if (gDynamicTerrainManager)
        gDynamicTerrainManager->DropChanges();
}
void TTutorialSeam::ExecuteCommand(const char* line)
{
    if (gCommandManager)
        gCommandManager->ExecuteLine(line);
}
float TTutorialSeam::Now() { return gTimer ? gTimer->GetGameTime() : 0.0f; }
void* TTutorialSeam::DrivenMachine() { return gGameLogicManager ? gGameLogicManager->pVehicle : nullptr; }
void* TTutorialSeam::PlayerBody() { return gGameLogicManager ? gGameLogicManager->pPlayer : nullptr; }
void TTutorialSeam::RemovePlayerBody()
{
    if (gGameLogicManager)
        gGameLogicManager->RemovePlayer();
}
void TTutorialSeam::PlacePlayer(const TVector& position)
{
    if (gGameLogicManager && gGameLogicManager->pPlayer)
        reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer)->Spawn(position);
}
// LookAt takes a point, not a direction, so the direction is added to the player's present
// position. The player therefore has to be placed before this is called.
void TTutorialSeam::PlayerLook(const TVector& direction)
{
    if (gGameLogicManager && gGameLogicManager->pPlayer)
        reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer)->LookAt(PlayerPosition().Add(direction));
}
TVector TTutorialSeam::PlayerPosition()
{
    void* player = PlayerBody();
    TNode* node = player ? static_cast<TFPPlayer*>(player)->GetBodyNode() : nullptr;
    return node ? node->GetWorldMatrix().GetTranslation() : TVector::cZero;
}
TVector TTutorialSeam::CameraPosition()
{
    return gCameraManager && gCameraManager->GetRenderCamera() ? gCameraManager->GetRenderCameraMatrix().GetTranslation()
                                                               : TVector::cZero;
}
// The third row of the camera matrix is its forward axis; without a camera the world's +z stands
// in so that callers still get a unit vector.
TVector TTutorialSeam::CameraDirection()
{
    return gCameraManager && gCameraManager->GetRenderCamera()
               ? gCameraManager->GetRenderCameraMatrix().GetRow(2).GetNormalized()
               : TVector(0, 0, 1, 0);
}
TVector TTutorialSeam::InteractionPoint()
{
    __LogUnavailable("TTutorialSeam", "TGameLogicManager interaction point");
    return TVector::cZero;
}
void* TTutorialSeam::FindShopItem(TName)
{
    __LogUnavailable("TTutorialSeam", "TShopItem lookup");
    return nullptr;
}
// The machines' own seam selects the option (a shop item is the machines' record).
void TTutorialSeam::SelectFirstEnabledOption(void*) {}
void* TTutorialSeam::CreateMachine(void*, const TMatrix&)
{
    __LogUnavailable("TTutorialSeam", "TMachinerySystem::CreateMachine");
    return nullptr;
}
void TTutorialSeam::RemoveMachine(void*) { __LogUnavailable("TTutorialSeam", "TMachinerySystem::RemoveMachine"); }
void TTutorialSeam::SetHandbrake(void* machine, int on) { gGamePlay->SetHandbrake(static_cast<TGameVehicle*>(machine), on); }
// The machines' own seam finds a coupled implement.
TVector TTutorialSeam::MachinePosition(void* machine, int)
{
    return gGamePlay->GetMachinePosition(static_cast<TGameVehicle*>(machine));
}
TVector TTutorialSeam::MachineVelocity(void* machine)
{
    return gGamePlay->GetMachineVelocity(static_cast<TGameVehicle*>(machine));
}
TVector TTutorialSeam::MachineForward(void* machine)
{
    return gGamePlay->GetMachineForward(static_cast<TGameVehicle*>(machine));
}
void TTutorialSeam::CreateTradeItem(void* itemClass, const TMatrix& world)
{
    if (itemClass)
        gTradeSystem.CreateItem(static_cast<TTradeItemClass*>(itemClass)->Name, world, 1, 1, -1);
}
void TTutorialSeam::RefreshMachineActions() { gGamePlay->RefreshMachineActionButtons(); }
// Writes the height only on success. OnGround relies on this to keep its starting value.
int TTutorialSeam::GroundHeight(const TVector& at, float* height)
{
    TTerrainSurface surface{};
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(at, &surface, 0, 0, 0))
        return 0;
    *height = surface.height;
    return 1;
}
// Zero for a null node keeps the spawning loops of _StartStage from running, which matters because
// NodeChild uses the node without a null check.
int TTutorialSeam::NodeChildCount(TNode* node) { return node ? node->GetChildCount() : 0; }
TNode* TTutorialSeam::NodeChild(TNode* node, int index) { return node->GetChild(index); }
// A null node gives the identity matrix, which places whatever uses it at the world origin.
TMatrix TTutorialSeam::NodeWorld(TNode* node) { return node ? node->GetWorldMatrix() : TMatrix::cIdentity; }
void TTutorialSeam::ShowNode(TNode* node, int show)
{
    if (node)
        node->SetVisible(show ? 1 : 0, 0);
}
void TTutorialSeam::PlaceNode(TNode* node, const TMatrix& world)
{
    if (node)
        node->SetWorldMatrix(world, TName());
}
float TTutorialSeam::FieldWorkProgress(TInitialField*, int)
{
    __LogUnavailable("TTutorialSeam", "TAIField work progress");
    return 0.0f;
}
void TTutorialSeam::CreateField(TInitialField*) { __LogUnavailable("TTutorialSeam", "TAISystem::CreateField"); }
void TTutorialSeam::DeleteField(TInitialField*) { __LogUnavailable("TTutorialSeam", "TAISystem::DeleteField"); }
void TTutorialSeam::ClearGrass(const TMatrix&, const TVector&, const TVector&) { __LogUnavailable("TTutorialSeam", "TGrassSystem::Clear"); }
// A null action reads as neither down, pressed nor released in these three calls, so unused
// reference slots can be passed in.
int TTutorialSeam::ActionDown(TInputAction* action) { return action && action->IsDown() ? 1 : 0; }
int TTutorialSeam::ActionPressed(TInputAction* action) { return action && action->IsPressed() ? 1 : 0; }
int TTutorialSeam::ActionReleased(TInputAction* action) { return action && action->IsReleased() ? 1 : 0; }
void TTutorialSeam::AwardAchievement(TName name) { gAchievementSystem.AwardByName(name, 1); }
void TTutorialSeam::SetCounter(TName name, float value) { gAchievementSystem.SetCounter(name, value, 1); }
void TTutorialSeam::SaveProfile()
{
    if (gPlayerProfileManager)
        gPlayerProfileManager->SaveSelectedProfile();
}
// Turns a world point into canvas pixels with y growing downwards. On a canvas 1920 by 1080, x/w =
// 0.5 gives (0.5 + 1) * 0.5 * 1920 = 1440, and y/w = 0.5 gives (1 - 0.5) * 0.5 * 1080 = 270.
// Returns 0 and leaves the result unwritten when there is no camera.
int TTutorialSeam::Project(const TVector& target, TScreenProjection* out)
{
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!camera)
        return 0;
    float width = 0.0f, height = 0.0f;
    CanvasSize(&width, &height);
    const TVector p = camera->GetViewProjection().Transform4(TVector(target.x, target.y, target.z, 1.0f));
    // Taken from the real w, before it is nudged away from zero. For such points the division by a
    // negative w mirrors x, and __PlaceScreenPointer counts on that.
    out->behind = p.w <= 0.0f;
    // Keeps the sign while holding w at least 1e-6 from zero, so the divisions below cannot divide
    // by zero for a point in the camera's plane.
    const float w = std::fabs(p.w) < 1e-6f ? (p.w < 0.0f ? -1e-6f : 1e-6f) : p.w;
    out->x = (p.x / w + 1.0f) * 0.5f * width;
    out->y = (1.0f - p.y / w) * 0.5f * height;
    out->depth = p.z / w;
    return 1;
}
void TTutorialSeam::CanvasSize(float* width, float* height)
{
    *width = float(__ScreenWidth());
    *height = float(__ScreenHeight());
}
namespace
{
// The level's pointer images (none without level settings).
TTexture* PointArrow(int overlay)
{
    TGameSettings* settings = gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr;
    return settings ? (overlay ? settings->pPointOverlayArrow : settings->pPointArrow) : nullptr;
}
}  // namespace

// Returns 0 without writing the sizes when the level has no arrow image, and _DrawPointer then
// draws nothing.
int TTutorialSeam::PointerSize(float* width, float* height)
{
    TTexture* arrow = PointArrow(0);
    if (!arrow)
        return 0;
    *width = float(arrow->width);
    *height = float(arrow->height);
    return 1;
}
void TTutorialSeam::DrawPointer(float x, float y, float angle)
{
    TTexture* arrow = PointArrow(0);
    if (!arrow)
        return;
    // Turned about its centre; the overlay image over it, unturned.
    const UX::TColor white = {1.0f, 1.0f, 1.0f, 1.0f};
    UX::DrawRotatedImage(arrow, x, y, float(arrow->width) * 0.5f, float(arrow->height) * 0.5f, angle,
                         UX::kRotatedAtCorner, 1.0f, white);
    if (TTexture* overlay = PointArrow(1))
        UX::DrawRotatedImage(overlay, x, y, 0.0f, 0.0f, 0.0f, UX::kRotatedAtCorner, 1.0f, white);
}

// ---------------------------------------------------------------------------
// Records

TTutorialStage::TTutorialStage()
{
    // Zeroes the fields after the TNodeObject base and leaves the base, with its virtual-table
    // word, as constructed. It runs after the members are initialised, so a non-zero default given
    // to a field of this class would be wiped out here.
    std::memset(reinterpret_cast<uint8_t*>(this) + sizeof(TNodeObject), 0, sizeof(*this) - sizeof(TNodeObject));
}

namespace
{
// Class ids of the records' reference targets (nodes, input actions and trade item classes have
// theirs in their headers).
enum
{
    kClassInitialField = 189,
};
}  // namespace

TClassInfo* TTutorialStage::GetClassInfo()
{
    // Loaded stages take their virtual-table word from this prototype.
    static TTutorialStage prototype;
    // Built once, on the first call. The members added here are the reference fields, each with
    // its offset, target class and element count, so a new pointer field that levels should fill
    // needs an entry too.
    static TClassInfo* info = [] {
        TClassInfo* i = __DefineGameRecordClass<kTutorialStageClassId>(&prototype);
        auto add = [i](size_t offset, int target, int count, const char* name) {
            i->AddMember(kClusterMemberReference, uint32_t(offset), uint32_t(target), uint32_t(count), name);
        };
        // The offset is written as a plain 4 and has to match the place of pNode in the base.
        add(4, kClassNode, 1, "TNodeObject::pNode");
        add(ONDA_RECORD_OFFSET(TTutorialStage, aTradeItemClass), kClassTradeItemClass, kTutorialMaxTradeItems,
            "aTradeItemClass");
        add(ONDA_RECORD_OFFSET(TTutorialStage, pShowNode), kClassNode, 1, "pShowNode");
        add(ONDA_RECORD_OFFSET(TTutorialStage, pHideNode), kClassNode, 1, "pHideNode");
        add(ONDA_RECORD_OFFSET(TTutorialStage, ActionStage) + offsetof(TTutorialStage::TActionStage, aInputAction),
            kClassInputAction, kTutorialMaxInputActions, "ActionStage.aInputAction");
        return i;
    }();
    return info;
}

// Clamped to the array size, so callers can use the result as a loop bound over the action arrays
// whatever the record holds.
int TTutorialStage::InputActionCount() const
{
    const int n = ActionStage.count;
    return n < 0 ? 0 : n > int(kTutorialMaxInputActions) ? int(kTutorialMaxInputActions) : n;
}

// Registers the references of a tutorial: its stages, its flare nodes and its field. It works
// once, like the stage's version, but extends the class info found by id.
TClassInfo* TTutorial::GetClassInfo()
{
    static TClassInfo* info = [] {
        TClassInfo* i = __GetGameRecordClass(kTutorialClassId);
        auto add = [i](size_t offset, int target, int count, const char* name) {
            i->AddMember(kClusterMemberReference, uint32_t(offset), uint32_t(target), uint32_t(count), name);
        };
        add(ONDA_RECORD_OFFSET(TTutorial, aStage), kTutorialStageClassId, kTutorialMaxStages, "aStage");
        add(ONDA_RECORD_OFFSET(TTutorial, aNodeFlare), kClassNode, kTutorialFlares, "aNodeFlare");
        add(ONDA_RECORD_OFFSET(TTutorial, pGameField), kClassInitialField, 1, "pGameField");
        return i;
    }();
    return info;
}

// The stored count forced into 0..kTutorialMaxStages, so an index below it stays inside aStage.
int TTutorial::StageCount() const
{
    return stageCount < 0 ? 0 : stageCount > int(kTutorialMaxStages) ? int(kTutorialMaxStages) : stageCount;
}

// Moves to the following stage and returns 1 if one was started. A 0 means either that a manual
// request was refused, which changes nothing, or that no stage could be started; callers passing
// manual = 0 take it as the end and drop the tutorial.
int TTutorial::NextStage(int manual)
{
    TTutorialManager* m = gTutorialManager;
    // The player's button may leave only a stage that waits for it: type kStageNext with no time
    // set. A timed page or a stage with a goal ignores the request.
    if (manual && currentStage && (currentStage->type != kStageNext || currentStage->time != 0.0f))
        return 0;
    // Advanced before the checks below, so after a failed step the index already names the place
    // that could not be started. A previous value of -1 marks a fresh record, the state Cleanup
    // restores, and triggers the opening of the window.
    const int previous = currentStageIndex++;
    if (previous == -1)
    {
        TTutorialWindowSeam* window = TTutorialManager::pWindow;
        window->ShowNext(0, TName());
        window->ShowFrame(1);
        window->SetTitle(name);
        char text[32];
        FormatStringN(text, int(sizeof(text)), "%d/%d", 0, stepTotal);
        window->SetStep(text);
        // The old body goes first, then the player is placed at the start, then turned: PlayerLook
        // computes its aim point from the position that PlacePlayer has just set.
        TTutorialSeam* seam = TTutorialManager::pSeam;
        seam->RemovePlayerBody();
        seam->PlacePlayer(playerStart);
        seam->PlayerLook(playerLook);
    }
    const int count = StageCount();
    if (currentStageIndex >= count)
        return 0;
    TTutorialStage* next = aStage[currentStageIndex];
    if (!next)
    {
        LogError("TTutorial::NextStage", "stage %d missing", currentStageIndex);
        return 0;
    }
    // Leaving the first stage does not run _EndStage: the index is then 1. From index 2 on, the
    // stage being left is ended before the new one starts, so its markers are hidden before the
    // next stage shows its own.
    if (currentStageIndex >= 2 && currentStage)
        m->_EndStage(this, currentStage);
    currentStage = next;
    m->_StartStage(this, next);
    // Reaching the last stage completes the tutorial, not leaving it. The last stage thus works as
    // a closing page whose button leads to the next tutorial, or ends the series when this is the
    // last one.
    if (currentStageIndex == count - 1)
    {
        const bool last = m->currentIndex >= m->TutorialCount() - 1;
        TTutorialManager::pWindow->ShowNext(1, TName(last ? "lblFinishTutorial" : "lblNextTutorial"));
        m->_Complete(this);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Manager

TTutorialManager::TTutorialManager()
    : aCreated{}, createdCount(0), currentIndex(-1), current(nullptr), progress(0), flags(0), grassPending(0),
      blinkTime(0.0f), blinkDirection(1), blinkCount(0), lastFieldProgress(0.0f)
{
    // The two arrays are filled later from level data through SetArray. With currentIndex at -1, a
    // first StartTutorial(-1) steps to tutorial 0.
    AddArray(aTutorial, TTutorial::GetClassInfo());
    AddArray(aTutorialStage, TTutorialStage::GetClassInfo());
    if (gManagerManager)
        gManagerManager->AddManager("Tutorial", "Tutorial", this);
}

// Clears the global pointer only if it still refers to this object, so the console command's null
// test works after destruction and another manager would be left in place.
TTutorialManager::~TTutorialManager()
{
    if (gTutorialManager == this)
        gTutorialManager = nullptr;
}

int TTutorialManager::TutorialCount() const { return aTutorial.GetCount(); }

TTutorial* TTutorialManager::GetTutorial(int i) { return i >= 0 && i < aTutorial.GetCount() ? aTutorial[i] : nullptr; }

// Lets the base class bind the array first, then checks the counts in both arrays. The check is
// repeated when the second array arrives, which is harmless because clamped records pass
// unchanged.
int TTutorialManager::SetArray(int classId, void* elements, int count)
{
    const int result = TManager::SetArray(classId, elements, count);
    if (classId == kTutorialClassId || classId == kTutorialStageClassId)
        _CheckRecords();
    return result;
}

// Corrects bad counts in the records themselves, with a warning: negative becomes 0 and too large
// becomes the array size. Later loops over stages, machines and input actions depend on these
// bounds.
void TTutorialManager::_CheckRecords()
{
    for (TTutorial* t : aTutorial)
        if (t->stageCount < 0 || t->stageCount > int(kTutorialMaxStages))
        {
            LogWarning("TTutorialManager::SetArray", "stage count %d clamped to 0..%d", t->stageCount,
                       int(kTutorialMaxStages));
            t->stageCount = t->StageCount();
        }
    for (TTutorialStage* s : aTutorialStage)
    {
        if (s->machineCount < 0 || s->machineCount > int(kTutorialMaxMachines))
        {
            LogWarning("TTutorialManager::SetArray", "machine count %d clamped to 0..%d", s->machineCount,
                       int(kTutorialMaxMachines));
            s->machineCount = s->machineCount < 0 ? 0 : int(kTutorialMaxMachines);
        }
        if (s->ActionStage.count != s->InputActionCount())
        {
            LogWarning("TTutorialManager::SetArray", "input action count %d clamped to 0..%d",
                       s->ActionStage.count, int(kTutorialMaxInputActions));
            s->ActionStage.count = s->InputActionCount();
        }
    }
}

// Starts tutorial n, counted from zero, or with -1 the one after the current. When there is no
// further one the menu opens instead.
void TTutorialManager::StartTutorial(int n)
{
    TTutorialSeam* seam = pSeam;
    // With another level loaded this only asks for a new game on the tutorial level, handing over
    // n, and returns. Nothing of the manager's state has changed at that point.
    if (TName(seam->LoadedLevel()).value != TName(kTutorialLevel).value)
    {
        seam->NewGame(kTutorialLevel, kGameRequestTutorial, n);
        return;
    }
    seam->RestartGame();
    seam->MarkHelpDone();
    if (n != -1)
    {
        seam->CloseMenuScreen();
        seam->HideInstance(TName("TUITutorialsMenu"));
        currentIndex = n;
    }
    else
    {
        // Also true when there are no tutorials at all, as -1 equals 0 - 1; the menu opens then as
        // well.
        if (currentIndex == TutorialCount() - 1)
        {
            seam->SetGameState(kGameStateNone);
            seam->OpenMenuScreen();
            return;
        }
        ++currentIndex;
    }
    if (currentIndex < 0 || currentIndex >= TutorialCount())
    {
        // Nothing starts: the player goes back to the menu with the cursor and no set-up in force.
        LogError("TTutorialManager::StartTutorial", "Invalid tutorial index");
        current = nullptr;
        seam->SetGameState(kGameStateNone);
        seam->OpenMenuScreen();
        return;
    }
    current = aTutorial[currentIndex];
    // Must be cleared before NextStage, which sets it again through _Complete when the first stage
    // is also the last.
    flags &= ~uint32_t(kTutorialCompleted);
    pWindow->ShowPicture(current->number);
    if (!current->NextStage(0))
        current = nullptr;
    seam->ShowCursor(0);
    // Tells Cleanup that there is a set-up to undo; without the flag it stops after dropping the
    // terrain changes.
    flags |= kTutorialSetUp;
    char path[64];
    // Uses the zero-based index, not the record's own number that picked the picture: index 3
    // gives "tutorial/tutorial03.oterrain.save". A tutorial without such a file runs on the
    // unchanged terrain.
    FormatStringN(path, int(sizeof(path)), "tutorial/tutorial%02d.oterrain.save", currentIndex);
    if (seam->FileExists(path) && seam->TerrainLoaded())
        seam->TerrainLoadChanges(path);
}

// Brings a stage into force: start time, window texts, spawned objects, markers, then what its
// type needs. The children of the stage's node are the spawn points, the first ones for machines
// and the rest for trade items.
void TTutorialManager::_StartStage(TTutorial* tutorial, TTutorialStage* stage)
{
    TTutorialSeam* seam = pSeam;
    stage->active = 1;
    stage->startTime = seam->Now();
    pWindow->SetHighlight(0.0f);
    // The same condition NextStage tests for a manual step, so the button appears exactly on the
    // stages that accept it.
    if (stage->type == kStageNext && stage->time == 0.0f)
        pWindow->ShowNext(1, TName("lblNext"));
    else
        pWindow->ShowNext(0, TName());
    // Empty names leave the text or title of the previous stage on the window.
    if (stage->text.value)
        pWindow->SetText(stage->text);
    if (stage->title.value)
        pWindow->SetTitle(stage->title);

    const int children = seam->NodeChildCount(stage->pNode);
    const int machines = stage->machineCount < 0 ? 0 : stage->machineCount > int(kTutorialMaxMachines)
                                                           ? int(kTutorialMaxMachines)
                                                           : stage->machineCount;
    int i = 0;
    for (; i < children && i < machines; ++i)
    {
        void* item = seam->FindShopItem(stage->machines[i]);
        // An unknown item name ends the set-up at this point, so the steps further down are not
        // run for this stage.
        if (!item)
        {
            LogError("TTutorialStage::Initialize", "'%s': undefined machine shop item", stage->machines[i].GetString());
            return;
        }
        seam->SelectFirstEnabledOption(item);
        // Spawning uses axes of unit length at right angles, whatever scale or skew the marker
        // node carries; the machine is then set on the terrain at the node's position.
        TMatrix world = Orthonormal(seam->NodeWorld(seam->NodeChild(stage->pNode, i)));
        const TVector ground = OnGround(world.GetTranslation(), 0.0f);
        world.SetTranslation(ground);
        void* machine = seam->CreateMachine(item, world);
        // The list is what _EndStage and Cleanup go through to remove machines, so a machine has
        // to be entered here to be taken away by them.
        if (machine && createdCount < int(kTutorialMaxCreated))
            aCreated[createdCount++] = machine;
        // Remembers a point 2.5 above the ground under the first machine: ground at y = 10 gives
        // 12.5. It is kept on the tutorial, so a later interaction stage can use it.
        if (i == 0)
            tutorial->machinePoint = TVector(ground.x, ground.y + 2.5f, ground.z, 1.0f);
    }
    // Carries on with the same index, so the child and the array slot match. With 2 machines and 4
    // children, children 2 and 3 take trade item slots 2 and 3, and slots 0 and 1 are not looked
    // at. Items start 2 above the ground.
    for (; i < children && i < int(kTutorialMaxTradeItems); ++i)
    {
        if (!stage->aTradeItemClass[i])
            continue;
        TMatrix world = seam->NodeWorld(seam->NodeChild(stage->pNode, i));
        world.SetTranslation(OnGround(world.GetTranslation(), 2.0f));
        seam->CreateTradeItem(stage->aTradeItemClass[i], world);
    }
    // The stage numbers flares from 1, with 0 for none, hence the subtraction. The chosen node is
    // moved to the stage's node and remembered, so that _EndStage can hide it and RenderManager
    // can point at it.
    if (stage->flare >= 1 && stage->flare <= int(kTutorialFlares) && tutorial->aNodeFlare[stage->flare - 1])
    {
        TNode* flare = tutorial->aNodeFlare[stage->flare - 1];
        seam->ShowNode(flare, 1);
        stage->flareNode = flare;
        seam->PlaceNode(flare, seam->NodeWorld(stage->pNode));
    }
    if (stage->pShowNode)
        seam->ShowNode(stage->pShowNode, 1);
    if (stage->pHideNode)
        seam->ShowNode(stage->pHideNode, 0);

    switch (stage->type)
    {
    case kStageWait:
        stage->waitStart = seam->Now();
        break;
    case kStageLocation:
    {
        const TMatrix world = seam->NodeWorld(stage->pNode);
        stage->location.target = world.GetTranslation();
        // Only the heading counts, so the node's forward axis is flattened. A node facing straight
        // up or down leaves a zero vector, which is kept as it is because it cannot be normalised.
        TVector forward = world.GetRow(2);
        forward.y = 0.0f;
        forward.w = 0.0f;
        // A level node may lean: the direction is compared as a unit vector.
        stage->location.direction = forward.Length() > 0.0f ? forward.GetNormalized() : forward;
        // The clearing itself waits for the next RenderManager call, which does it once around the
        // near flare.
        if (stage->location.subKind == 3)
            grassPending = 1;
        break;
    }
    case kStageInteraction:
        stage->interactionPoint = tutorial->machinePoint;
        break;
    case kStageFill:
        if (stage->flags & kStageProgressBar)
            pWindow->ShowProgress(1);
        break;
    case kStageFieldWork:
        pWindow->ShowProgress(1);
        break;
    case kStageInputActions:
        // Forgets earlier presses in the full arrays, so the keys have to be seen up and then
        // pressed during this stage.
        for (int a = 0; a < int(kTutorialMaxInputActions); ++a)
            stage->ActionStage.pressed[a] = stage->ActionStage.armed[a] = 0;
        stage->ActionStage.pressedCount = 0;
        seam->RefreshMachineActions();
        break;
    default:
        break;
    }
}

// Takes a finished stage out of force: starts the blink, hides its markers and progress bar,
// updates the step label, removes machines if asked and runs its closing command last.
void TTutorialManager::_EndStage(TTutorial* tutorial, TTutorialStage* stage)
{
    TTutorialSeam* seam = pSeam;
    // Only stages with a real goal are rewarded with the blink; plain text pages pass without it.
    // A blink still running is restarted from the beginning.
    if (stage->type != kStageNext)
    {
        flags |= kTutorialBlinking;
        blinkTime = 0.0f;
        blinkDirection = 1;
        blinkCount = 0;
    }
    if (stage->flareNode)
        seam->ShowNode(stage->flareNode, 0);
    // _TestLocation may have swapped flares since the stage began, so flareNode need not be the
    // one on screen. Both are hidden.
    if (stage->type == kStageLocation)
        for (int f = 0; f < 2; ++f)
            if (tutorial->aNodeFlare[f])
                seam->ShowNode(tutorial->aNodeFlare[f], 0);
    if ((stage->type == kStageFill && (stage->flags & kStageProgressBar)) || stage->type == kStageFieldWork)
        pWindow->ShowProgress(0);
    // Steps are stored from zero and shown from one: step 2 of 8 reads "3/8". Text pages do not
    // move the counter.
    if (stage->type != kStageNext)
    {
        char text[32];
        FormatStringN(text, int(sizeof(text)), "%d/%d", stage->step + 1, tutorial->stepTotal);
        pWindow->SetStep(text);
    }
    // Removes the machines gathered since the list was last emptied, including those of earlier
    // stages, so a machine can stay through several stages until one carries this flag.
    if (stage->flags & kStageRemoveMachines)
    {
        for (int i = 0; i < createdCount; ++i)
            seam->RemoveMachine(aCreated[i]);
        createdCount = 0;
    }
    seam->RefreshMachineActions();
    if (stage->endCommand.value)
        if (const char* line = stage->endCommand.GetString())
            seam->ExecuteCommand(line);
}

// Records the tutorial as done, saves the profile and gives the cursor back for the closing page.
// Called when the last stage starts.
void TTutorialManager::_Complete(TTutorial*)
{
    TTutorialSeam* seam = pSeam;
    // One bit for each tutorial in a 32-bit word; indices from 32 on wrap, so 33 shares the bit of
    // 1.
    const uint32_t bit = 1u << (uint32_t(currentIndex) % 32u);
    // Skipped on a replay, because the bit is already set. The test has to come before the bit is
    // added below.
    if (!(progress & bit))
        seam->AwardAchievement(TName("locaLevelsTutorialsFirstStep"));
    progress |= bit;
    seam->SaveProfile();
    flags |= kTutorialCompleted;
    seam->ShowCursor(1);
    const int n = TutorialCount() < 32 ? TutorialCount() : 32;
    // A shift by 32 is undefined, so 32 tutorials take the full mask directly. The mask drops bits
    // beyond the present number: with 5 tutorials it is 0x1F, and progress 0x25 gives 0x05, a
    // count of 2.
    const uint32_t mask = n >= 32 ? 0xffffffffu : (1u << n) - 1u;
    seam->SetCounter(TName("levels.tutorials.finish"), float(std::popcount(progress & mask)));
}

// Decides whether a place has been reached. subKind 1 asks for closeness, 2 for facing and 3 for
// both; mode 1 measures the player on foot, mode 2 the driven machine.
bool TTutorialManager::_TestLocation(TTutorial* tutorial, TTutorialStage* stage)
{
    TTutorialSeam* seam = pSeam;
    const TTutorialStage::TLocation& l = stage->location;
    void* machine = seam->DrivenMachine();
    void* body = seam->PlayerBody();
    // Shows the far flare beyond 30 and the near one otherwise. The other is hidden first and the
    // shown one is moved to the stage's node, on each test, so the picture follows the machine as
    // it comes and goes.
    if (l.subKind == 3 && machine)
    {
        TNode* near = tutorial->aNodeFlare[1];
        TNode* far = tutorial->aNodeFlare[0];
        const bool away = Horizontal(seam->MachinePosition(machine, 0), l.target) > kLocationFlareSwitch;
        TNode* shown = away ? far : near;
        if (TNode* hidden = away ? near : far)
            seam->ShowNode(hidden, 0);
        if (shown)
        {
            seam->ShowNode(shown, 1);
            seam->PlaceNode(shown, seam->NodeWorld(stage->pNode));
        }
    }
    if (l.subKind == 1 || l.subKind == 3)
    {
        bool reached = false;
        // On foot the distance is horizontal. A machine is measured in full 3D from its chosen
        // reference point and has to be moving.
        if (l.mode == 1)
            reached = body && Horizontal(seam->PlayerPosition(), l.target) < l.radius;
        else if (l.mode == 2)
            reached = machine && seam->MachineVelocity(machine).Length() >= kMovingSpeed &&
                      seam->MachinePosition(machine, l.reference).Distance(l.target) < l.radius;
        if (!reached)
            return false;
    }
    if (l.subKind == 2 || l.subKind == 3)
    {
        // Both vectors are of unit length when the node has a heading, so 0.99 allows roughly 8
        // degrees between the machine's forward axis and the stored direction.
        if (l.mode == 2)
            return machine && seam->MachineForward(machine).Dot(l.direction) > 0.99f;
        // On foot the camera has to look at the target itself, within about 2.6 degrees, and the
        // stored direction plays no part. Standing exactly on the target gives no direction and
        // fails the test.
        const TVector toTarget = l.target.Sub(seam->PlayerPosition());
        if (toTarget.Length() <= 0.0f)
            return false;
        return seam->CameraDirection().Dot(toTarget.GetNormalized()) > 0.999f;
    }
    // Facing has returned above, so this passes a stage that asked for closeness alone and rejects
    // unknown kinds.
    return l.subKind == 1 || l.subKind == 3;
}

// Answers whether the stage's goal is met, asked from UpdateManager. Types that land in the
// default branch finish through the filter methods instead and report false here.
bool TTutorialManager::_TestStage(TTutorial* tutorial, TTutorialStage* stage)
{
    TTutorialSeam* seam = pSeam;
    switch (stage->type)
    {
    case kStageNext:
        // Without a time the page waits for the button and is not ended here.
        return stage->time != 0.0f && seam->Now() - stage->startTime > stage->time;
    case kStageWait:
        if (seam->Now() - stage->waitStart > stage->waitDuration)
        {
            stage->waitDuration = 0.0f;
            return true;
        }
        return false;
    case kStageLocation:
        return _TestLocation(tutorial, stage);
    case kStageFieldWork:
    {
        // For work type 3 the raw progress is divided by the stage's divisor, with 0 meaning no
        // division.
        float p = tutorial->pGameField ? seam->FieldWorkProgress(tutorial->pGameField, stage->workType) : 0.0f;
        if (stage->workType == 3 && stage->workDivisor != 0)
            p /= float(stage->workDivisor);
        const float criteria = Criteria();
        lastFieldProgress = p;
        // The bar is scaled to the criterion, not to the whole field: progress 0.25 with criterion
        // 0.5 shows half full. The goal needs strictly more than the criterion.
        pWindow->SetProgress(criteria != 0.0f ? p / criteria : 0.0f);
        return p > criteria;
    }
    case kStageInputActions:
    {
        TTutorialStage::TActionStage& a = stage->ActionStage;
        const int n = stage->InputActionCount();
        for (int i = 0; i < n; ++i)
        {
            TInputAction* action = a.aInputAction[i];
            // A key must be seen up or released in this stage before its press counts. One still
            // held from the stage before stays unarmed, so it cannot complete this stage by
            // accident.
            if (!seam->ActionDown(action) || seam->ActionReleased(action))
                a.armed[i] = 1;
            else if (seam->ActionPressed(action) && a.armed[i] && !a.pressed[i])
            {
                a.pressed[i] = 1;
                ++a.pressedCount;
            }
        }
        // The keys may be pressed in any order and need not be held together. A stage with no
        // actions listed does not pass here.
        return n > 0 && a.pressedCount >= n;
    }
    default:
        return false;
    }
}

// Advances the tutorial when the goal is met and drops it when no further stage starts. The blink
// runs on after that, since it depends on the flag alone.
void TTutorialManager::UpdateManager(float step)
{
    if (current && current->currentStage && _TestStage(current, current->currentStage))
        if (!current->NextStage(0))
            current = nullptr;
    if (flags & kTutorialBlinking)
        _UpdateBlink(step);
}

// Drives the highlight up and down in a straight line. Rising, a blinkTime of 0.25 gives 0.5;
// falling, the same fraction is taken from 1. The clamp absorbs a long frame.
void TTutorialManager::_UpdateBlink(float dt)
{
    blinkTime += dt;
    float value = blinkTime / kBlinkHalfPeriod;
    if (blinkDirection < 0)
        value = 1.0f - value;
    value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    pWindow->SetHighlight(value);
    // Turns round slightly before the exact end, so rounding cannot keep a fade from finishing.
    // After the fourth fade, a falling one, the highlight is set to exactly 0.
    if ((blinkDirection > 0 && value >= 0.99f) || (blinkDirection < 0 && value <= 0.001f))
    {
        blinkDirection = -blinkDirection;
        blinkTime = 0.0f;
        if (++blinkCount >= kBlinkHalfPeriods)
        {
            flags &= ~uint32_t(kTutorialBlinking);
            pWindow->SetHighlight(0.0f);
        }
    }
}

// Carries out the step that a result of 2 stands for; other results pass through. If no further
// stage starts, the tutorial is dropped and the action is reported as simply allowed.
int TTutorialManager::_Advance(int result)
{
    if (result != 2 || !current)
        return result;
    if (!current->NextStage(0))
    {
        current = nullptr;
        return 1;
    }
    return 2;
}

// Judges a reported player action: 0 refuses it, 1 allows it, 2 allows it and has already moved to
// the next stage. With no tutorial running the answer is 1. Permissions are tested first, so a
// refused action cannot complete a stage.
int TTutorialManager::FilterAction(int code, int a, float f)
{
    if (!current || !current->currentStage)
        return 1;
    TTutorialStage* stage = current->currentStage;
    const uint32_t sf = stage->flags;
    if ((code == kTutorialItemAction && !(sf & kStageAllowItems)) || (code == kTutorialWalkAction && !(sf & kStageAllowWalk)))
        return 0;
    // Driving is held back by the handbrake when the player is in a machine, and released the same
    // way once a stage permits it. The action is refused outright only when there is no machine to
    // brake.
    if (code == kTutorialDriveAction)
    {
        if (void* machine = pSeam->DrivenMachine())
            pSeam->SetHandbrake(machine, (sf & kStageAllowDrive) ? 0 : 1);
        else if (!(sf & kStageAllowDrive))
            return 0;
    }
    // Interactions pass only in a stage that asks for one, and then only with at least one bit
    // set.
    if (code == kTutorialInteractionAction && (stage->type != kStageInteraction || a == 0))
        return 0;
    if (code == kTutorialAction1001 && !(sf & kStageAllow1001))
        return 0;
    int result = 1;
    switch (stage->type)
    {
    case kStageInteraction:
    {
        const uint32_t bits = uint32_t(a);
        // A stage with the switch set needs the top bit as well; without it the action is allowed
        // but does not complete the stage.
        if (stage->interactionSwitch && !(bits & 0x80000000u))
            break;
        // Each kind has its own set of accepted low bits, of which one is enough. Kind 1 accepts
        // 0xE, so a = 0x4 gives 2 and a = 0x1 gives 1; kind 4 accepts 0xD, so 0x2 does not
        // complete it.
        switch (stage->interactionKind)
        {
        case 1:
            result = (bits & 0xE) ? 2 : 1;
            break;
        case 2:
        case 3:
        case 5:
            result = (bits & 0xF) ? 2 : 1;
            break;
        case 4:
            result = (bits & 0xD) ? 2 : 1;
            break;
        case 7:
        case 8:
            result = (bits & 0x10) ? 2 : 1;
            break;
        default:
            break;
        }
        break;
    }
    case kStageActionValue:
        result = a == stage->actionValue ? 2 : 1;
        break;
    case kStageFill:
        // The bar shows the share of the threshold: f = 30 with threshold 40 gives 0.75. The
        // threshold test avoids a division by zero, and completion needs f to be strictly above
        // it.
        if (f != 0.0f && (sf & kStageProgressBar) && stage->threshold != 0.0f)
            pWindow->SetProgress(f / stage->threshold);
        result = f - stage->threshold > 0.0f ? 2 : 1;
        break;
    case kStageItemAction:
        // The code must match a permission that the stage itself grants, so the other codes pass
        // without completing it.
        result = (((sf & kStageAllowItems) && code == kTutorialItemAction) ||
                  ((sf & kStageAllow1001) && code == kTutorialAction1001))
                     ? 2
                     : 1;
        break;
    default:
        break;
    }
    return _Advance(result);
}

// Judges a named input with the same result values as FilterAction. Outside an input stage only
// opening doors can be refused, and that shares the permission for items.
int TTutorialManager::FilterControl(TName action, int control)
{
    if (!current || !current->currentStage)
        return 1;
    TTutorialStage* stage = current->currentStage;
    if (action == kOpenDoor && !(stage->flags & kStageAllowItems))
        return 0;
    if (stage->type != kStageInputActions)
        return 1;
    // During an input stage the expected action completes it, on the expected control or with -1,
    // which matches whatever control the stage names. Other actions are refused.
    if (action == stage->ActionStage.action && (control == stage->ActionStage.control || control == -1))
        return _Advance(2);
    return 0;
}

// Packs the wanted interaction for the coupling code: the kind in the low 31 bits and the switch
// in the top bit, the same bit FilterAction tests. Kind 3 with the switch gives 0x80000003, and 0
// means no interaction stage is in force.
uint32_t TTutorialManager::GetCouplingRequirement()
{
    if (!current || !current->currentStage || current->currentStage->type != kStageInteraction)
        return 0;
    const TTutorialStage* stage = current->currentStage;
    return (uint32_t(stage->interactionKind) & 0x7fffffffu) | (stage->interactionSwitch ? 0x80000000u : 0u);
}

// Shows the cursor again only on the closing page, where _Complete had given it to the player.
void TTutorialManager::RestoreCursor()
{
    if (current && (flags & kTutorialCompleted))
        pSeam->ShowCursor(1);
}

// Undoes a tutorial's set-up so that the level can be played again. Terrain changes are dropped in
// either case; the rest needs the set-up flag. currentIndex and progress are kept, so the next
// tutorial can still be found afterwards.
void TTutorialManager::Cleanup()
{
    TTutorialSeam* seam = pSeam;
    seam->TerrainDropChanges();
    if (!(flags & kTutorialSetUp))
        return;
    current = nullptr;
    flags = 0;
    grassPending = 0;
    for (int i = 0; i < createdCount; ++i)
        seam->RemoveMachine(aCreated[i]);
    createdCount = 0;
    // Goes through the whole list, not just the current tutorial, because current may already be
    // null while the records still hold their last state.
    for (TTutorial* t : aTutorial)
    {
        if (t->pGameField)
            seam->DeleteField(t->pGameField);
        // Makes the next NextStage call treat the record as new, opening the window and placing
        // the player again.
        t->currentStageIndex = -1;
        t->currentStage = nullptr;
        for (TNode* flare : t->aNodeFlare)
            if (flare)
                seam->ShowNode(flare, 0);
        for (int s = 0; s < t->StageCount(); ++s)
        {
            TTutorialStage* stage = t->aStage[s];
            if (!stage)
                continue;
            if (stage->pShowNode)
                seam->ShowNode(stage->pShowNode, 0);
            for (int a = 0; a < int(kTutorialMaxInputActions); ++a)
                stage->ActionStage.pressed[a] = stage->ActionStage.armed[a] = 0;
            stage->ActionStage.pressedCount = 0;
            stage->active = 0;
        }
    }
    pWindow->ShowNext(0, TName());
    pWindow->ShowProgress(0);
    pWindow->ShowFrame(0);
}

// Does nothing unless a tutorial with a field is running; Cleanup deletes the fields.
void TTutorialManager::CreateTutorialField()
{
    if (current && current->pGameField)
        pSeam->CreateField(current->pGameField);
}

// On the closing page the button starts the following tutorial. Elsewhere it asks for a manual
// step, whose result is not used to drop the tutorial because 0 may just mean the button was
// refused.
void TTutorialManager::OnNext()
{
    if (!current)
        return;
    if (current->currentStageIndex == current->StageCount() - 1)
        StartTutorial(-1);
    else
        current->NextStage(1);
}

// Forgets the completed tutorials and saves the profile at once. The running tutorial is not
// touched.
void TTutorialManager::ClearProgress()
{
    progress = 0;
    pSeam->SaveProfile();
}

void TTutorialManager::RenderManager()
{
    TTutorialSeam* seam = pSeam;
    // Done once for each request, and only while a tutorial is current; otherwise the request
    // stays pending. The box reaches 5 to each side of the near flare, in that node's space.
    if (grassPending && current)
    {
        grassPending = 0;
        if (TNode* flare = current->aNodeFlare[1])
            seam->ClearGrass(seam->NodeWorld(flare), TVector(-5, -5, -5, 1), TVector(5, 5, 5, 1));
    }
    // Goes by the stage stored in each record and not by current, so a pointer can still be drawn
    // until Cleanup clears that stage. A place or an interaction takes precedence over the flare
    // as target.
    for (TTutorial* t : aTutorial)
    {
        TTutorialStage* stage = t->currentStage;
        if (!stage)
            continue;
        if (stage->type == kStageLocation)
            _DrawPointer(stage->location.target);
        else if (stage->type == kStageInteraction)
            _DrawPointer(seam->InteractionPoint());
        else if (stage->flareNode)
            _DrawPointer(seam->NodeWorld(stage->flareNode).GetTranslation());
    }
}

// Points an arrow at a target that lies off the screen. It gives up quietly without an arrow
// image, without a camera, or when the target is already in view.
void TTutorialManager::_DrawPointer(const TVector& target)
{
    TTutorialSeam* seam = pSeam;
    float w = 0.0f, h = 0.0f, W = 0.0f, H = 0.0f;
    if (!seam->PointerSize(&w, &h))
        return;
    seam->CanvasSize(&W, &H);
    TScreenProjection p{};
    if (!seam->Project(target, &p))
        return;
    float x = 0.0f, y = 0.0f, angle = 0.0f;
    if (__PlaceScreenPointer(p, W, H, w, h, &x, &y, &angle))
        seam->DrawPointer(x, y, angle);
}

// Finds where on the canvas edge the arrow goes and how far it is turned; W and H are the canvas,
// w and h the arrow. The angle is measured from the canvas centre in degrees: 0 at the middle of
// the top edge, 90 at the right, 180 at the bottom. Returns false, with nothing written, when no
// arrow is needed.
bool __PlaceScreenPointer(const TScreenProjection& p, float W, float H, float w, float h, float* x, float* y,
                          float* angle)
{
    // Projection mirrors x for a point behind the camera, so the sides are swapped back here. With
    // W = 1920 and w = 64, p.x = 1500 puts the arrow at 0 on the left, and p.x = 300 puts it at
    // 1856 on the right.
    if (p.behind)
    {
        *y = H * 0.5f;
        *x = p.x > W * 0.5f ? 0.0f : W - w;
    }
    else
    {
        // The right and lower limits are reduced by the arrow's size, so that the clamped arrow
        // fits on the canvas with its corner at x, y.
        if (p.x > 0.0f && p.x < W - w && p.y > 0.0f && p.y < H - h)
            return false;
        *x = p.x < 0.0f ? 0.0f : p.x > W - w ? W - w : p.x;
        *y = p.y < 0.0f ? 0.0f : p.y > H - h ? H - h : p.y;
        // Draws the arrow towards half height, more strongly the smaller the depth. With H = 1080,
        // y = 0 and depth 0.9 it moves by 540 * 0.1 to 54; at depth 1 it stays where it is.
        if (p.depth >= 0.0f && p.depth <= 1.0f)
            *y += (H * 0.5f - *y) * (1.0f - p.depth);
    }
    *angle = std::atan2(*y - (H - h) * 0.5f, *x - (W - w) * 0.5f) * 180.0f / 3.14159265f + 90.0f;
    return true;
}
