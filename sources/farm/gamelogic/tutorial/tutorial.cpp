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
#include "engine/render/device.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/tutorial/tutorialwindow.h"
#include "ux/ux.draw.h"
#include "ux/ux.manager.h"

const char* const kTutorialLevel = "data/tuscany2013.data";

ONDA_VARIABLE(tutorial_field_criteria, TVariableValue::Float(0.5f), 0, "") {}
ONDA_VARIABLE(tutorial_field_simulate, TVariableValue::Int(0), 0, "") {}

namespace
{
constexpr float kBlinkHalfPeriod = 0.5f;
constexpr int kBlinkHalfPeriods = 4;
constexpr float kLocationFlareSwitch = 30.0f;
constexpr float kMovingSpeed = 0.1f;
const TName kOpenDoor("OpenDoor");

TDeferredVariable sCriteria("tutorial_field_criteria");

TTutorialManager sManager;

float Criteria()
{
    const TVariableValue& value = sCriteria.GetValue();
    return value.type == 0 ? 0.5f : value.GetFloat();
}

float Horizontal(const TVector& a, const TVector& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The matrix's first axis kept, the others made orthonormal to it.
TMatrix Orthonormal(const TMatrix& m)
{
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

// The terrain's height under a point, or the point's own height off the terrain.
TVector OnGround(const TVector& at, float raise)
{
    float height = at.y;
    TTerrainSurface ground{};
    if (gDynamicTerrainManager && gDynamicTerrainManager->GetTerrain() &&
        gDynamicTerrainManager->GetHeightAt(TVector(at.x, 0.0f, at.z, 1.0f), &ground, 0, 0, 0))
        height = ground.height;
    return TVector(at.x, height + raise, at.z, 1.0f);
}

TDynamicTerrain* Terrain() { return gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr; }

float Now() { return gTimer ? gTimer->GetGameTime() : 0.0f; }

TFPPlayer* PlayerBody()
{
    return gGameLogicManager ? reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer) : nullptr;
}
TGameVehicle* DrivenMachine()
{
    return gGameLogicManager ? reinterpret_cast<TGameVehicle*>(gGameLogicManager->pVehicle) : nullptr;
}
TVector PlayerPosition()
{
    TFPPlayer* body = PlayerBody();
    TNode* node = body ? body->GetBodyNode() : nullptr;
    return node ? node->GetWorldMatrix().GetTranslation() : TVector::cZero;
}
TVector CameraDirection()
{
    return gCameraManager && gCameraManager->GetRenderCamera()
               ? gCameraManager->GetRenderCameraMatrix().GetRow(2).GetNormalized()
               : TVector(0, 0, 1, 0);
}

// The pointer cursor of the interface: shown (activation 1) or hidden, absolutely.
void ShowCursor(int show)
{
    if (gUXManager && gUXManager->pCursor)
        gUXManager->pCursor->SetActive(show != 0, true);
}

void ShowNode(TNode* node, int show)
{
    if (node)
        node->SetVisible(show ? 1 : 0, 0);
}
TMatrix NodeWorld(TNode* node) { return node ? node->GetWorldMatrix() : TMatrix::cIdentity; }

void SaveProfile()
{
    if (TPlayerProfile* profile = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr)
        gPlayerProfileManager->SaveProfile(profile);
}

// The level's pointer images (none without level settings).
TTexture* PointArrow(int overlay)
{
    TGameSettings* settings = gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr;
    return settings ? (overlay ? settings->pPointOverlayArrow : settings->pPointArrow) : nullptr;
}
}  // namespace

TTutorialManager* gTutorialManager = &sManager;
TUITutorialWindow* TTutorialManager::pWindow = nullptr;
TLink<TTutorialMachineMethods> gTutorialMachines("TTutorialMachineMethods");
TLink<TTutorialFieldMethods> gTutorialFields("TTutorialFieldMethods");

ONDA_COMMAND(tutorial_clear_progress, "", "", 0)
{
    if (flag == 0 && gTutorialManager)
        gTutorialManager->ClearProgress();
    return 0;
}

// ---------------------------------------------------------------------------
// Records

TTutorialStage::TTutorialStage()
{
    std::memset(reinterpret_cast<uint8_t*>(this) + sizeof(TNodeObject), 0, sizeof(*this) - sizeof(TNodeObject));
}

namespace
{
// Class id of the initial field (nodes, input actions and trade item classes have theirs in their
// headers).
enum
{
    kClassInitialField = 189,
};
}  // namespace

TClassInfo* TTutorialStage::GetClassInfo()
{
    // Loaded stages take their virtual-table word from this prototype.
    static TTutorialStage prototype;
    static TClassInfo* info = [] {
        TClassInfo* i = __DefineGameRecordClass<kTutorialStageClassId>(&prototype);
        auto add = [i](size_t offset, int target, int count, const char* name) {
            i->AddMember(kClusterMemberReference, uint32_t(offset), uint32_t(target), uint32_t(count), name);
        };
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

int TTutorialStage::InputActionCount() const
{
    const int n = ActionStage.count;
    return n < 0 ? 0 : n > int(kTutorialMaxInputActions) ? int(kTutorialMaxInputActions) : n;
}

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

int TTutorial::StageCount() const
{
    return stageCount < 0 ? 0 : stageCount > int(kTutorialMaxStages) ? int(kTutorialMaxStages) : stageCount;
}

int TTutorial::NextStage(int manual)
{
    TTutorialManager* m = gTutorialManager;
    if (manual && currentStage && (currentStage->type != kStageNext || currentStage->time != 0.0f))
        return 0;
    const int previous = currentStageIndex++;
    if (previous == -1)
    {
        if (TUITutorialWindow* window = TTutorialManager::pWindow)
        {
            window->ShowNext(0, TName());
            window->ShowFrame(1);
            window->SetTitle(name);
            char text[32];
            FormatStringN(text, int(sizeof(text)), "%d/%d", 0, stepTotal);
            window->SetStep(text);
        }
        // The figure is made again at the tutorial's start, looking along its direction.
        if (gGameLogicManager)
        {
            gGameLogicManager->RemovePlayer();
            gGameLogicManager->SpawnPlayer(playerStart);
        }
        if (TFPPlayer* figure = PlayerBody())
            figure->SetLookDirection(playerLook);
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
    if (currentStageIndex >= 2 && currentStage)
        m->_EndStage(this, currentStage);
    currentStage = next;
    m->_StartStage(this, next);
    if (currentStageIndex == count - 1)
    {
        const bool last = m->currentIndex >= m->TutorialCount() - 1;
        if (TUITutorialWindow* window = TTutorialManager::pWindow)
            window->ShowNext(1, TName(last ? "lblFinishTutorial" : "lblNextTutorial"));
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
    AddArray(aTutorial, TTutorial::GetClassInfo());
    AddArray(aTutorialStage, TTutorialStage::GetClassInfo());
    if (gManagerManager)
        gManagerManager->AddManager("Tutorial", "Tutorial", this);
}

TTutorialManager::~TTutorialManager()
{
    if (gTutorialManager == this)
        gTutorialManager = nullptr;
}

int TTutorialManager::TutorialCount() const { return aTutorial.GetCount(); }

TTutorial* TTutorialManager::GetTutorial(int i) { return i >= 0 && i < aTutorial.GetCount() ? aTutorial[i] : nullptr; }

int TTutorialManager::SetArray(int classId, void* elements, int count)
{
    const int result = TManager::SetArray(classId, elements, count);
    if (classId == kTutorialClassId || classId == kTutorialStageClassId)
        _CheckRecords();
    return result;
}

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

void TTutorialManager::StartTutorial(int n)
{
    if (!__IsLoadedLevel(kTutorialLevel))
    {
        gGame._NewGameForTutorial(kTutorialLevel, kGameRequestTutorial, n);
        return;
    }
    gGame.RestartGame(1);
    if (HelpMessageSystem)
        HelpMessageSystem->MarkAllDone();
    if (n != -1)
    {
        HideMenuScreen();
        if (gUXManager)
            gUXManager->HideInstance(TName("TUITutorialsMenu"));
        currentIndex = n;
    }
    else
    {
        if (currentIndex == TutorialCount() - 1)
        {
            gGame.state = kGameStateNone;
            ShowMenuScreen();
            return;
        }
        ++currentIndex;
    }
    if (currentIndex < 0 || currentIndex >= TutorialCount())
    {
        // Nothing starts: the player goes back to the menu with the cursor and no set-up in force.
        LogError("TTutorialManager::StartTutorial", "Invalid tutorial index");
        current = nullptr;
        gGame.state = kGameStateNone;
        ShowMenuScreen();
        return;
    }
    current = aTutorial[currentIndex];
    flags &= ~uint32_t(kTutorialCompleted);
    if (pWindow)
        pWindow->ShowPicture(current->number);
    if (!current->NextStage(0))
        current = nullptr;
    ShowCursor(0);
    flags |= kTutorialSetUp;
    char path[64];
    FormatStringN(path, int(sizeof(path)), "tutorial/tutorial%02d.oterrain.save", currentIndex);
    if (__FileExists(path))
        if (TDynamicTerrain* terrain = Terrain())
            terrain->LoadChanges(path);
}

void TTutorialManager::_StartStage(TTutorial* tutorial, TTutorialStage* stage)
{
    stage->active = 1;
    stage->startTime = Now();
    if (TUITutorialWindow* window = pWindow)
    {
        window->SetHighlight(0.0f);
        if (stage->type == kStageNext && stage->time == 0.0f)
            window->ShowNext(1, TName("lblNext"));
        else
            window->ShowNext(0, TName());
        if (stage->text.value)
            window->SetText(stage->text);
        if (stage->title.value)
            window->SetTitle(stage->title);
    }

    const int children = stage->pNode ? stage->pNode->GetChildCount() : 0;
    const int machines = stage->machineCount < 0 ? 0 : stage->machineCount > int(kTutorialMaxMachines)
                                                           ? int(kTutorialMaxMachines)
                                                           : stage->machineCount;
    int i = 0;
    for (; i < children && i < machines; ++i)
    {
        TMachineShopItem* item = gTutorialMachines->FindShopItem(stage->machines[i]);
        if (!item)
        {
            LogError("TTutorialStage::Initialize", "'%s': undefined machine shop item", stage->machines[i].GetString());
            return;
        }
        gTutorialMachines->SelectFirstEnabledOption(item);
        TMatrix world = Orthonormal(NodeWorld(stage->pNode->GetChild(i)));
        const TVector ground = OnGround(world.GetTranslation(), 0.0f);
        world.SetTranslation(ground);
        const TTutorialMachine machine = gTutorialMachines->CreateMachine(item, world);
        if ((machine.vehicle || machine.extension) && createdCount < int(kTutorialMaxCreated))
            aCreated[createdCount++] = machine;
        if (i == 0)
            tutorial->machinePoint = TVector(ground.x, ground.y + 2.5f, ground.z, 1.0f);
    }
    for (; i < children && i < int(kTutorialMaxTradeItems); ++i)
    {
        if (!stage->aTradeItemClass[i])
            continue;
        TMatrix world = NodeWorld(stage->pNode->GetChild(i));
        world.SetTranslation(OnGround(world.GetTranslation(), 2.0f));
        gTradeSystem.CreateItem(stage->aTradeItemClass[i]->Name, world, 1, 1, -1);
    }
    if (stage->flare >= 1 && stage->flare <= int(kTutorialFlares) && tutorial->aNodeFlare[stage->flare - 1])
    {
        TNode* flare = tutorial->aNodeFlare[stage->flare - 1];
        ShowNode(flare, 1);
        stage->flareNode = flare;
        flare->SetWorldMatrix(NodeWorld(stage->pNode), TName());
    }
    ShowNode(stage->pShowNode, 1);
    ShowNode(stage->pHideNode, 0);

    switch (stage->type)
    {
    case kStageWait:
        stage->waitStart = Now();
        break;
    case kStageLocation:
    {
        const TMatrix world = NodeWorld(stage->pNode);
        stage->location.target = world.GetTranslation();
        TVector forward = world.GetRow(2);
        forward.y = 0.0f;
        forward.w = 0.0f;
        // A level node may lean: the direction is compared as a unit vector.
        stage->location.direction = forward.Length() > 0.0f ? forward.GetNormalized() : forward;
        if (stage->location.subKind == 3)
            grassPending = 1;
        break;
    }
    case kStageInteraction:
        stage->interactionPoint = tutorial->machinePoint;
        break;
    case kStageFill:
        if ((stage->flags & kStageProgressBar) && pWindow)
            pWindow->ShowProgress(1);
        break;
    case kStageFieldWork:
        if (pWindow)
            pWindow->ShowProgress(1);
        break;
    case kStageInputActions:
        for (int a = 0; a < int(kTutorialMaxInputActions); ++a)
            stage->ActionStage.pressed[a] = stage->ActionStage.armed[a] = 0;
        stage->ActionStage.pressedCount = 0;
        gGamePlay->RefreshMachineActionButtons();
        break;
    default:
        break;
    }
}

void TTutorialManager::_EndStage(TTutorial* tutorial, TTutorialStage* stage)
{
    if (stage->type != kStageNext)
    {
        flags |= kTutorialBlinking;
        blinkTime = 0.0f;
        blinkDirection = 1;
        blinkCount = 0;
    }
    ShowNode(stage->flareNode, 0);
    if (stage->type == kStageLocation)
        for (int f = 0; f < 2; ++f)
            ShowNode(tutorial->aNodeFlare[f], 0);
    if (((stage->type == kStageFill && (stage->flags & kStageProgressBar)) || stage->type == kStageFieldWork) &&
        pWindow)
        pWindow->ShowProgress(0);
    if (stage->type != kStageNext && pWindow)
    {
        char text[32];
        FormatStringN(text, int(sizeof(text)), "%d/%d", stage->step + 1, tutorial->stepTotal);
        pWindow->SetStep(text);
    }
    if (stage->flags & kStageRemoveMachines)
    {
        for (int i = 0; i < createdCount; ++i)
            gTutorialMachines->RemoveMachine(aCreated[i]);
        createdCount = 0;
    }
    gGamePlay->RefreshMachineActionButtons();
    if (stage->endCommand.value && gCommandManager)
        if (const char* line = stage->endCommand.GetString())
            gCommandManager->ExecuteLine(line);
}

void TTutorialManager::_Complete(TTutorial*)
{
    const uint32_t bit = 1u << (uint32_t(currentIndex) % 32u);
    // Force 1: the achievement system counts nothing else while a tutorial runs.
    if (!(progress & bit))
        gAchievementSystem.AwardByName(TName("locaLevelsTutorialsFirstStep"), 1);
    progress |= bit;
    SaveProfile();
    flags |= kTutorialCompleted;
    ShowCursor(1);
    const int n = TutorialCount() < 32 ? TutorialCount() : 32;
    const uint32_t mask = n >= 32 ? 0xffffffffu : (1u << n) - 1u;
    gAchievementSystem.SetCounter(TName("levels.tutorials.finish"), float(std::popcount(progress & mask)), 1);
}

bool TTutorialManager::_TestLocation(TTutorial* tutorial, TTutorialStage* stage)
{
    const TTutorialStage::TLocation& l = stage->location;
    TGameVehicle* machine = DrivenMachine();
    TFPPlayer* body = PlayerBody();
    if (l.subKind == 3 && machine)
    {
        TNode* near = tutorial->aNodeFlare[1];
        TNode* far = tutorial->aNodeFlare[0];
        const bool away = Horizontal(gTutorialMachines->MachinePosition(machine, 0), l.target) > kLocationFlareSwitch;
        TNode* shown = away ? far : near;
        ShowNode(away ? near : far, 0);
        if (shown)
        {
            ShowNode(shown, 1);
            shown->SetWorldMatrix(NodeWorld(stage->pNode), TName());
        }
    }
    if (l.subKind == 1 || l.subKind == 3)
    {
        bool reached = false;
        if (l.mode == 1)
            reached = body && Horizontal(PlayerPosition(), l.target) < l.radius;
        else if (l.mode == 2)
            reached = machine && gTutorialMachines->MachineVelocity(machine).Length() >= kMovingSpeed &&
                      gTutorialMachines->MachinePosition(machine, l.reference).Distance(l.target) < l.radius;
        if (!reached)
            return false;
    }
    if (l.subKind == 2 || l.subKind == 3)
    {
        if (l.mode == 2)
            return machine && gTutorialMachines->MachineForward(machine).Dot(l.direction) > 0.99f;
        const TVector toTarget = l.target.Sub(PlayerPosition());
        if (toTarget.Length() <= 0.0f)
            return false;
        return CameraDirection().Dot(toTarget.GetNormalized()) > 0.999f;
    }
    return l.subKind == 1 || l.subKind == 3;
}

bool TTutorialManager::_TestStage(TTutorial* tutorial, TTutorialStage* stage)
{
    switch (stage->type)
    {
    case kStageNext:
        return stage->time != 0.0f && Now() - stage->startTime > stage->time;
    case kStageWait:
        if (Now() - stage->waitStart > stage->waitDuration)
        {
            stage->waitDuration = 0.0f;
            return true;
        }
        return false;
    case kStageLocation:
        return _TestLocation(tutorial, stage);
    case kStageFieldWork:
    {
        float p = tutorial->pGameField ? gTutorialFields->FieldWorkProgress(tutorial->pGameField, stage->workType) : 0.0f;
        if (stage->workType == 3 && stage->workDivisor != 0)
            p /= float(stage->workDivisor);
        const float criteria = Criteria();
        lastFieldProgress = p;
        if (pWindow)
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
            const bool down = action && action->IsDown();
            if (!down || action->IsReleased())
                a.armed[i] = 1;
            else if (action->IsPressed() && a.armed[i] && !a.pressed[i])
            {
                a.pressed[i] = 1;
                ++a.pressedCount;
            }
        }
        return n > 0 && a.pressedCount >= n;
    }
    default:
        return false;
    }
}

void TTutorialManager::UpdateManager(float step)
{
    if (current && current->currentStage && _TestStage(current, current->currentStage))
        if (!current->NextStage(0))
            current = nullptr;
    if (flags & kTutorialBlinking)
        _UpdateBlink(step);
}

void TTutorialManager::_UpdateBlink(float dt)
{
    blinkTime += dt;
    float value = blinkTime / kBlinkHalfPeriod;
    if (blinkDirection < 0)
        value = 1.0f - value;
    value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    if (pWindow)
        pWindow->SetHighlight(value);
    if ((blinkDirection > 0 && value >= 0.99f) || (blinkDirection < 0 && value <= 0.001f))
    {
        blinkDirection = -blinkDirection;
        blinkTime = 0.0f;
        if (++blinkCount >= kBlinkHalfPeriods)
        {
            flags &= ~uint32_t(kTutorialBlinking);
            if (pWindow)
                pWindow->SetHighlight(0.0f);
        }
    }
}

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

int TTutorialManager::FilterAction(int code, int a, float f)
{
    if (!current || !current->currentStage)
        return 1;
    TTutorialStage* stage = current->currentStage;
    const uint32_t sf = stage->flags;
    if ((code == kTutorialItemAction && !(sf & kStageAllowItems)) || (code == kTutorialWalkAction && !(sf & kStageAllowWalk)))
        return 0;
    if (code == kTutorialDriveAction)
    {
        if (TGameVehicle* machine = DrivenMachine())
            gTutorialMachines->SetHandbrake(machine, (sf & kStageAllowDrive) ? 0 : 1);
        else if (!(sf & kStageAllowDrive))
            return 0;
    }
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
        if (stage->interactionSwitch && !(bits & 0x80000000u))
            break;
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
        if (f != 0.0f && (sf & kStageProgressBar) && stage->threshold != 0.0f && pWindow)
            pWindow->SetProgress(f / stage->threshold);
        result = f - stage->threshold > 0.0f ? 2 : 1;
        break;
    case kStageItemAction:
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

int TTutorialManager::FilterControl(TName action, int control)
{
    if (!current || !current->currentStage)
        return 1;
    TTutorialStage* stage = current->currentStage;
    if (action == kOpenDoor && !(stage->flags & kStageAllowItems))
        return 0;
    if (stage->type != kStageInputActions)
        return 1;
    if (action == stage->ActionStage.action && (control == stage->ActionStage.control || control == -1))
        return _Advance(2);
    return 0;
}

uint32_t TTutorialManager::GetCouplingRequirement()
{
    if (!current || !current->currentStage || current->currentStage->type != kStageInteraction)
        return 0;
    const TTutorialStage* stage = current->currentStage;
    return (uint32_t(stage->interactionKind) & 0x7fffffffu) | (stage->interactionSwitch ? 0x80000000u : 0u);
}

void TTutorialManager::RestoreCursor()
{
    if (current && (flags & kTutorialCompleted))
        ShowCursor(1);
}

void TTutorialManager::Cleanup()
{
    if (TDynamicTerrainManager* terrains = gDynamicTerrainManager)
    {
        terrains->ClearPendingChanges();
        if (TDynamicTerrain* terrain = terrains->GetTerrain())
            terrain->ResetChanges(nullptr);
    }
    if (!(flags & kTutorialSetUp))
        return;
    current = nullptr;
    flags = 0;
    grassPending = 0;
    for (int i = 0; i < createdCount; ++i)
        gTutorialMachines->RemoveMachine(aCreated[i]);
    createdCount = 0;
    for (TTutorial* t : aTutorial)
    {
        if (t->pGameField)
            gTutorialFields->DeleteField(t->pGameField);
        t->currentStageIndex = -1;
        t->currentStage = nullptr;
        for (TNode* flare : t->aNodeFlare)
            ShowNode(flare, 0);
        for (int s = 0; s < t->StageCount(); ++s)
        {
            TTutorialStage* stage = t->aStage[s];
            if (!stage)
                continue;
            ShowNode(stage->pShowNode, 0);
            for (int a = 0; a < int(kTutorialMaxInputActions); ++a)
                stage->ActionStage.pressed[a] = stage->ActionStage.armed[a] = 0;
            stage->ActionStage.pressedCount = 0;
            stage->active = 0;
        }
    }
    if (TUITutorialWindow* window = pWindow)
    {
        window->ShowNext(0, TName());
        window->ShowProgress(0);
        window->ShowFrame(0);
    }
}

void TTutorialManager::CreateTutorialField()
{
    if (current && current->pGameField)
        gTutorialFields->CreateField(current->pGameField);
}

void TTutorialManager::OnNext()
{
    if (!current)
        return;
    if (current->currentStageIndex == current->StageCount() - 1)
        StartTutorial(-1);
    else
        current->NextStage(1);
}

void TTutorialManager::ClearProgress()
{
    progress = 0;
    SaveProfile();
}

void TTutorialManager::RenderManager()
{
    if (grassPending && current)
    {
        grassPending = 0;
        if (TNode* flare = current->aNodeFlare[1]; flare && gGrassSystem)
        {
            TBoundingBox box;
            box.Set(TVector(-5, -5, -5, 1), TVector(5, 5, 5, 1));
            gGrassSystem->QueueArea(NodeWorld(flare), box, 0);
        }
    }
    for (TTutorial* t : aTutorial)
    {
        TTutorialStage* stage = t->currentStage;
        if (!stage)
            continue;
        if (stage->type == kStageLocation)
            _DrawPointer(stage->location.target);
        else if (stage->type == kStageInteraction)
            _DrawPointer(gTutorialMachines->InteractionPoint());
        else if (stage->flareNode)
            _DrawPointer(NodeWorld(stage->flareNode).GetTranslation());
    }
}

void TTutorialManager::_DrawPointer(const TVector& target)
{
    TTexture* arrow = PointArrow(0);
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!arrow || !camera || !gDeviceManager)
        return;
    const float w = float(arrow->width), h = float(arrow->height);
    const float W = float(gDeviceManager->GetWidth()), H = float(gDeviceManager->GetHeight());
    // The target through the render camera.
    const TVector clip = camera->GetViewProjection().Transform4(TVector(target.x, target.y, target.z, 1.0f));
    const float cw = std::fabs(clip.w) < 1e-6f ? (clip.w < 0.0f ? -1e-6f : 1e-6f) : clip.w;
    TScreenProjection p{};
    p.behind = clip.w <= 0.0f;
    p.x = (clip.x / cw + 1.0f) * 0.5f * W;
    p.y = (1.0f - clip.y / cw) * 0.5f * H;
    p.depth = clip.z / cw;
    float x = 0.0f, y = 0.0f, angle = 0.0f;
    if (!__PlaceScreenPointer(p, W, H, w, h, &x, &y, &angle))
        return;
    // Turned about its centre; the overlay image over it, unturned.
    const UX::TColor white = {1.0f, 1.0f, 1.0f, 1.0f};
    UX::DrawRotatedImage(arrow, x, y, w * 0.5f, h * 0.5f, angle, UX::kRotatedAtCorner, 1.0f, white);
    if (TTexture* overlay = PointArrow(1))
        UX::DrawRotatedImage(overlay, x, y, 0.0f, 0.0f, 0.0f, UX::kRotatedAtCorner, 1.0f, white);
}

bool __PlaceScreenPointer(const TScreenProjection& p, float W, float H, float w, float h, float* x, float* y,
                          float* angle)
{
    if (p.behind)
    {
        *y = H * 0.5f;
        *x = p.x > W * 0.5f ? 0.0f : W - w;
    }
    else
    {
        if (p.x > 0.0f && p.x < W - w && p.y > 0.0f && p.y < H - h)
            return false;
        *x = p.x < 0.0f ? 0.0f : p.x > W - w ? W - w : p.x;
        *y = p.y < 0.0f ? 0.0f : p.y > H - h ? H - h : p.y;
        if (p.depth >= 0.0f && p.depth <= 1.0f)
            *y += (H * 0.5f - *y) * (1.0f - p.depth);
    }
    *angle = std::atan2(*y - (H - h) * 0.5f, *x - (W - w) * 0.5f) * 180.0f / 3.14159265f + 90.0f;
    return true;
}
