#pragma once
// The machine-actions window's test world: the window's controls made in code (the form, frame,
// record and stop buttons, hint label, panel, stacker and twelve groups of sixteen machine buttons,
// each with its error icon, error text and seven inner buttons), the interface's pointer cursor, recording HUD services
// with machines made in the test, and machine actions with their input actions.

#include <memory>
#include <string>
#include <vector>

#include "core/system/format.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/hud/hudservices.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux_fixture.h"

namespace hudtest
{
struct TFakeMachine
{
    int kind = kMachineVehicle;
    TName name;
    TName shopItem;
    TVector position = TVector(0, 0, 0, 1);
    std::vector<TMachineAction*> actions;
    std::vector<void*> coupled;
    int hasAttachment = 0;
    TTradeStorage* attachmentStorage = nullptr;
    std::vector<TTradeStorage*> connectorStorages;
    int price = 0;
    int coupledNow = 0;
    int refuseSale = 0;
};

// An input element with a name.
class TFakeInput : public TInput
{
public:
    explicit TFakeInput(const char* inputName) { name = TName(inputName); }
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return false; }
    bool IsReleased() override { return false; }
    void ClearPressed() override {}
    void ClearReleased() override {}
};

class TRecordingHudServices : public TMachineHudServices
{
public:
    static TFakeMachine* M(void* machine) { return static_cast<TFakeMachine*>(machine); }

    int GetPlayerMode() override { return mode; }
    int IsPlacingBuilding() override { return placing; }
    void* GetDrivenVehicle() override { return mode == 2 ? driven : nullptr; }
    TVector GetPlayerPosition() override { return player; }
    int GetMachineCount() override { return int(machines.size()); }
    void* GetMachine(int index) override { return machines[size_t(index)]; }
    TVector GetMachinePosition(void* machine) override { return M(machine)->position; }
    int GetMachineKind(void* machine) override { return M(machine)->kind; }
    TName GetMachineName(void* machine) override { return M(machine)->name; }
    TName GetShopItemName(void* machine) override { return M(machine)->shopItem; }
    int GetMachineActions(void* machine, TMachineAction* const** actions) override
    {
        *actions = M(machine)->actions.data();
        return int(M(machine)->actions.size());
    }
    int CollectCoupledMachines(void* vehicle, void** out, int capacity) override
    {
        int n = 0;
        for (void* c : M(vehicle)->coupled)
            if (n < capacity)
                out[n++] = c;
        return n;
    }
    int GetAttachmentStorage(void* extension, TTradeStorage** storage) override
    {
        *storage = M(extension)->attachmentStorage;
        return M(extension)->hasAttachment;
    }
    int GetConnectorStorages(void* vehicle, TTradeStorage** out, int capacity) override
    {
        int n = 0;
        for (TTradeStorage* s : M(vehicle)->connectorStorages)
            if (n < capacity)
                out[n++] = s;
        return n;
    }
    int GetWholesaleEntryCount(TTradeStorage*) override { return wholesaleEntries; }
    void GetWholesaleEntry(TTradeStorage*, int index, TName* icon, char16_t* caption, int size) override
    {
        *icon = TName("ui.tradeitem.circle.grain.FD13");
        FormatStringNW(caption, size, u"entry %d", index);
    }
    int IsShowroomInRange() override { return showroom; }
    int GetSellPrice(void* machine) override { return M(machine)->price; }
    int IsCoupled(void* machine) override { return M(machine)->coupledNow; }
    void Uncouple(void* machine) override
    {
        calls.push_back("uncouple " + std::string(M(machine)->name.GetString()));
        M(machine)->coupledNow = 0;
    }
    int RemoveMachine(void* machine) override
    {
        calls.push_back("remove " + std::string(M(machine)->name.GetString()));
        return M(machine)->refuseSale;
    }
    void AddMoney(float amount, TName reason, TName item) override
    {
        calls.push_back("money " + std::to_string(int(amount)) + " " + reason.GetString() + " " + item.GetString());
    }
    int GetAllMachineActions(TMachineAction* const** actions) override
    {
        *actions = allActions.data();
        return int(allActions.size());
    }
    int IsControlAvailable(TMachineAction* action, int control) override
    {
        for (const auto& r : refusals)
            if (r.action == action && r.control == control)
            {
                action->reason = r.reason;
                return 0;
            }
        return 1;
    }
    void ControlAction(TMachineAction* action, int control, int source, void* machine) override
    {
        calls.push_back("control " + std::string(action->name.GetString()) + " " + std::to_string(control) + " source " +
                        std::to_string(source) + (machine ? "" : " no machine"));
    }
    int IsTutorialRunning() override { return tutorial; }
    int GetOpenTutorialStage(int* kind, TName* action, int* control) override
    {
        if (!tutorial || stageComplete)
            return 0;
        *kind = stageKind;
        *action = stageAction;
        *control = stageControl;
        return 1;
    }
    void BindInputs(TInputAction* action, TInput* primary, TInput* secondary) override
    {
        action->pPrimary = primary;
        action->pSecondary = secondary;
    }
    void ResolveInputs(TInputAction* action) override
    {
        calls.push_back("resolve " + std::string(action->name.GetString()));
        action->pPrimary = resolved;
        action->pSecondary = nullptr;
    }
    void SetRawInputHook(TInputMethods* h) override { hook = h; }
    TName GetInputName(TInput* input) override { return *input->GetName(); }
    float GetTime() override { return time; }
    TTexture* FindTexture(TName name) override
    {
        for (TTexture* t : textures)
            if (t->name == name)
                return t;
        return nullptr;
    }
    const char16_t* Localize(TName key) override
    {
        localized.clear();
        for (const char* c = key.GetString(); *c; ++c)
            localized += char16_t(*c);
        return localized.c_str();
    }

    struct TRefusal
    {
        TMachineAction* action;
        int control;
        int reason;
    };
    int mode = 2, placing = 0, showroom = 0, wholesaleEntries = 0;
    void* driven = nullptr;
    TVector player = TVector(0, 0, 0, 1);
    std::vector<void*> machines;
    std::vector<TMachineAction*> allActions;
    std::vector<TRefusal> refusals;
    int tutorial = 0, stageComplete = 0, stageKind = kTutorialActionStage, stageControl = 0;
    TName stageAction;
    TInputMethods* hook = nullptr;
    TInput* resolved = nullptr;
    float time = 0.0f;
    std::vector<TTexture*> textures;
    std::u16string localized;
    std::vector<std::string> calls;
};

class HudTest : public uxtest::UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        gUXManager->pCursor = &cursor;
        SetMachineHudServices(&services);
        window = GetMenuPrototype<TMachineActionsWindow>();
        screen = Screen();
        form = Make<UX::TForm>("ActionsForm", 0, 0, 600, 1000, screen);
        Bind(TMachineActionsWindow::kForm, form);
        Bind(TMachineActionsWindow::kFrame, Make("Frame", 0, 0, 600, 1000, screen));
        Bind(TMachineActionsWindow::kRecord, Make<UX::TButton>("Record", 0, 0, 50, 50, form));
        Bind(TMachineActionsWindow::kStop, Make<UX::TButton>("Stop", 60, 0, 50, 50, form));
        Bind(TMachineActionsWindow::kHint, Make<UX::TLabel>("Hint", 0, 60, 400, 30, form));
        panel = Make<UX::TPanel>("Panel", 0, 100, 600, 800, form);
        Bind(TMachineActionsWindow::kPanel, panel);
        stacker = Make<UX::TSimpleStacker>("Stacker", 0, 0, 0, 0, panel);
        Bind(TMachineActionsWindow::kStacker, stacker);
        for (int g = 0; g < kMachineGroups; ++g)
        {
            auto* group = Make<UX::TMachineActions>("Group", 0, 0, 400, 30, stacker);
            group->btnTitle = Make<UX::TButton>("Title", 0, 0, 400, 30, group);
            group->pStacker = Make<UX::TSimpleStacker>("GroupStacker", 0, 30, 0, 0, group);
            for (int b = 0; b < kMachineGroupButtons; ++b)
            {
                auto* button = Make<UX::TMachineButton>("Entry", 0, 0, 400, 40, group->pStacker);
                button->btnError = Make<UX::TButton>("Error", 0, 0, 20, 20, button);
                button->btnErrorText = Make<UX::TButton>("ErrorText", 20, 0, 100, 20, button);
                for (int i = 0; i < kMachineButtonInner; ++i)
                    button->aButton[i] = Make<UX::TButton>("Inner", float(i) * 20, 0, 20, 20, button);
                button->Initialize();
                group->aButton[b] = button;
            }
            Bind(TMachineActionsWindow::kFirstGroup + g, group);
        }
        for (int slot : {TMachineActionsWindow::kForm, TMachineActionsWindow::kFrame})
            window->Control(slot)->Hide(1);
        screen->UpdateLayout(1);
        stacker->Initialize();
        for (int g = 0; g < kMachineGroups; ++g)
            window->Group(g)->Initialize();
        window->OnInitialize();
        window->recording = 0;
        window->hint = {};
        window->aAction.Clear();
        SetMachineActionsWindow(window);
    }
    void TearDown() override
    {
        SetMachineActionsWindow(nullptr);
        for (UX::TControlSlot& slot : window->aControl)
            slot.pControl = nullptr;
        window->recorder = TKeyRecorder();
        SetMachineHudServices(nullptr);
        gUXManager->pCursor = nullptr;
        UXTest::TearDown();
    }
    void Bind(int slot, UX::TControl* control) { window->aControl[slot].pControl = control; }
    void Settle()
    {
        for (int i = 0; i < 4; ++i)
            screen->UpdateTree(nullptr, 1.0f);
    }

    TFakeMachine* Machine(int kind, const char* name)
    {
        machines.push_back(std::make_unique<TFakeMachine>());
        TFakeMachine* m = machines.back().get();
        m->kind = kind;
        m->name = TName(name);
        return m;
    }
    TInput* Input(const char* name)
    {
        inputs.push_back(std::make_unique<TFakeInput>(name));
        return inputs.back().get();
    }
    TInputAction* InputAction(const char* name, TInput* primary)
    {
        inputActions.push_back(std::make_unique<TInputAction>());
        TInputAction* a = inputActions.back().get();
        a->name = TName(name);
        a->pPrimary = primary;
        return a;
    }
    // An action listed in the window (flag bit 0) with a button kind value and its two input actions.
    TMachineAction* Action(TFakeMachine* machine, const char* name, int mode = 1, TInput* a = nullptr,
                           TInput* b = nullptr)
    {
        actions.push_back(std::make_unique<TMachineAction>());
        TMachineAction* action = actions.back().get();
        action->name = TName(name);
        action->controlMode = mode;
        action->flags = kActionOptionEnabled;
        action->aInputAction[0] = InputAction((std::string(name) + "A").c_str(), a);
        action->aInputAction[1] = InputAction((std::string(name) + "B").c_str(), b);
        if (machine)
            machine->actions.push_back(action);
        services.allActions.push_back(action);
        return action;
    }
    TTradeStorage* Storage(int type)
    {
        storages.push_back(std::make_unique<TTradeStorage>());
        storages.back()->StorageType = type;
        return storages.back().get();
    }
    UX::TMachineButton* Button(int group, int i) { return TMachineActionsWindow::ButtonOf(window->Group(group), i); }
    bool Shown(UX::TControl* control) { return (control->Flags & UX::kVisible) != 0; }
    bool Enabled(UX::TControl* control) { return (control->Flags & UX::kEnabled) != 0; }
    static bool Owns(TInputAction* input) { return (input->flags & kInputActionKeyOwner) != 0; }
    void Click(UX::TMachineButton* button, int inner) { button->aButton[inner]->ClickEvent.Fire(button->aButton[inner], nullptr); }

    // The interface's pointer cursor: shown while its activation is above 0.
    TInputCursor cursor{};
    TRecordingHudServices services;
    TMachineActionsWindow* window = nullptr;
    UX::TControl* screen = nullptr;
    UX::TForm* form = nullptr;
    UX::TPanel* panel = nullptr;
    UX::TSimpleStacker* stacker = nullptr;
    std::vector<std::unique_ptr<TFakeMachine>> machines;
    std::vector<std::unique_ptr<TFakeInput>> inputs;
    std::vector<std::unique_ptr<TInputAction>> inputActions;
    std::vector<std::unique_ptr<TMachineAction>> actions;
    std::vector<std::unique_ptr<TTradeStorage>> storages;
};
}  // namespace hudtest
