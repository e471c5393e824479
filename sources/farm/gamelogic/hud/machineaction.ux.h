#pragma once
// The machine-actions window and its buttons.
//
// UX::TMachineButton is one entry of a machine's group: a pair of buttons or a toggle that switch one
// machine action (kind 0: inner buttons 0 and 1, kind 1: 2 and 3, kind 2: 4 or 5), the fill level of
// a storage (kind 3: inner button 6), or a sell offer (inner button 4). It shows why an action is
// refused ("locaMachineActionError%d"), draws the names of the action's keys beside its buttons and,
// with `machineactions.debug`, the action's state in place of its caption; during a tutorial it lets
// only the designated button work.
//
// TMachineActionsWindow lists the machines in reach, one UX::TMachineActions group each (the driven
// vehicle and its coupled implements, or on foot the twelve nearest machines within 10 m), decides
// every frame which action owns a key that several share, and records new keys for an action. Like
// the status window it is a class held by the game's UI object; SetMachineActionsWindow names the one
// the game's calls use:
//
//     SetMachineActionsWindow(&ui.machineActionsWindow);
//     ShowMachineActionsWindow(held);   // "MachineActionInfo"
//     CollectMachineActionKeys();       // every frame
//     RefreshMachineActionButtons();    // every frame

#include <cstdint>

#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "engine/input/input.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/hud/machinelists.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.core.h"
#include "ux/ux.text.h"

class TMachineAction;
class TMachineInfoMethods;
class TTradeStorage;

enum : uint32_t
{
    // A machine action's input action owns its key this frame (the flag bit of TInputAction::flags).
    kInputActionKeyOwner = 0x2,
};

enum : int
{
    kMachineGroups = 12,
    kMachineGroupButtons = 16,
    kActionsInReach = kMachineActionListSize,
    kMachineButtonInner = 7,
};

namespace UX
{
class TMachineButton : public TControl
{
public:
    enum : int32_t
    {
        kKindPairA = 0,
        kKindPairB = 1,
        kKindToggle = 2,
        kKindStorage = 3,
    };

    TMachineButton();
    ~TMachineButton() override;

    void SetText(const TLocalization& value) override { text.CopyFrom(value); }
    // Binds click, pointer down and up of inner buttons 0-3 and the click of 4-6.
    void Initialize() override;
    // A held button requests its control every frame (source 0).
    void Update(TMouse* mouse, float step, int changed) override;
    // The caption (or the debug lines), then the key names of the action's inputs.
    void RenderContent() override;
    void OnClone(TControl* source) override;

    void SetAction(TMachineInfoMethods* newMachine, TMachineAction* newAction);
    void SetStorage(TTradeStorage* newStorage);
    // The sell entry of a machine with its price text.
    void SetSellEntry(TMachineInfoMethods* newMachine, int price);
    void ShowButtonsForKind();
    void Refresh();
    // 0-5 for inner buttons 0-5, 6 for anything else.
    int IndexOfButton(TControl* sender) const;
    int OnButtonClick(TControl* sender, void* argument);
    int OnButtonPressed(TControl* sender, void* argument);
    int OnButtonReleased(TControl* sender, void* argument);

    // Where the first (0) or second (1) key name is drawn: 35 right of the first button of a pair
    // and 6 right of the second, 35 right of the toggle's button 4 or 30 right of its button 5 (the
    // first name only), 3 up; 0 when the name has no place.
    int KeyNamePlace(int which, float* x, float* y) const;
    // A key name's colour by its input-enable value: 1 blue, 0 red, any other the text colour.
    static TColor KeyNameColor(int inputEnable, const TColor& textColor);
    // The debug lines: "'name' (state sOn)" and the line of the action's type (empty when it has none).
    static void DebugLines(const TMachineAction& action, char* first, int firstSize, char* second, int secondSize);
    // A wholesale storage's entries (0 for any other storage).
    static int WholesaleEntryCount(const TTradeStorage* storage);

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

public:
    TLocalization text;  // the caption
    TButton* btnError;
    TButton* btnErrorText;
    TButton* aButton[kMachineButtonInner];
    TMachineAction* pAction;
    TTradeStorage* pStorage;
    TMachineInfoMethods* pMachine;
    int32_t heldButton;
    int32_t controlA;
    int32_t controlB;
    int32_t kind;
    int32_t entryIndex;

private:
    void _RefreshStorage();
    void _Enable(int index, bool enabled);
    void _DrawKeyNames();
};
ONDA_STORED_LAYOUT(TMachineButton, 1396, text, 1320, btnError, 1328, btnErrorText, 1332, aButton, 1336, pAction, 1364,
                   pStorage, 1368, pMachine, 1372, heldButton, 1376, controlA, 1380, controlB, 1384, kind, 1388,
                   entryIndex, 1392);
}  // namespace UX

// The key recorder: installed as the raw-input hook while one action is rebound.
class TKeyRecorder : public TInputMethods
{
public:
    void Start();
    void OnRawInput(TInput* input) override { OnInput(input); }
    void OnInput(TInput* input);

    TInputAction* pActionA = nullptr;
    TInputAction* pActionB = nullptr;
    TMachineAction* pMachineAction = nullptr;
    TInput* pFirstKey = nullptr;
    TInput* savedA[2] = {};
    TInput* savedB[2] = {};
    int32_t stage = 0;

private:
    void _Save();
    void _Bind(TInput* primary, TInput* secondary);
    void _Stop();
};

class TMachineActionsWindow : public TUIMenu<19>
{
public:
    enum
    {
        kForm = 0,
        kFrame = 1,
        kRecord = 2,
        kStop = 3,
        kHint = 4,
        kPanel = 5,
        kStacker = 6,
        kFirstGroup = 7,
    };

    TMachineActionsWindow() : TUIMenu<19>("MachineActionsWindow") {}

    void OnInitialize() override;

    void Show(int show);
    bool IsVisible() const;
    void Refresh();
    void BuildGroups();
    void FillGroup(TName title, TMachineInfoMethods* machine, TMachineAction* const* actions, int actionCount,
                   int* index, int withAttachment);
    // Every entry of every shown group refreshed (while the window is visible).
    void RefreshButtons();
    void CollectKeys();
    void ToggleKeyRecording();
    // The hint label's text, with a follow-up text after the duration (none: the text stays).
    void ShowInputHint(TName text, TName followUp, float duration);

    int OnStackerArranged(UX::TControl* sender, void* argument);
    int OnRecordButtonEnter(UX::TControl* sender, void* argument);
    int OnRecordButtonLeave(UX::TControl* sender, void* argument);
    int OnToggleKeyRecording(UX::TControl* sender, void* argument);
    int OnHintUpdate(UX::TControl* sender, void* argument);

    UX::TMachineActions* Group(int i) const { return Control<UX::TMachineActions>(kFirstGroup + i); }
    static UX::TMachineButton* ButtonOf(UX::TMachineActions* group, int i);

    int32_t recording = 0;
    struct
    {
        int32_t active;
        float duration;
        float start;
        TName followUp;
    } hint = {};
    TMachineActionList aAction;
    TKeyRecorder recorder;

private:
    // The machines in reach: driving, the vehicle and its coupled extensions; on foot, those within
    // 10 m, nearest first, at most onFoot of them (the window's twelve groups; every one the list
    // holds for the keys).
    int _MachinesInReach(TMachineList* out, int onFoot);
    void _FollowStacker();
    void _SetFrameLook(int image);
};

void SetMachineActionsWindow(TMachineActionsWindow* window);
TMachineActionsWindow* GetMachineActionsWindow();
void ShowMachineActionsWindow(int show);
void RefreshMachineActionButtons();
void CollectMachineActionKeys();
// The tutorial rule of the buttons: the button a running tutorial's stage asks for is designated
// and enabled, the others of its action disabled.
void UpdateMachineActionButtons();
// True when no tutorial runs, no button is designated, or the button is the designated one.
bool IsTutorialButton(UX::TControl* button);
UX::TControl* GetTutorialButton();
// A tutorial runs; its current stage while the tutorial is not complete: the stage's kind, the
// action it names and its control index.
bool MachineTutorialRuns();
bool MachineTutorialStage(int* kind, TName* action, int* control);

