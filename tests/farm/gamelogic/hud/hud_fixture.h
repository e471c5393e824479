#pragma once
// The machine-actions window's test world: the machinery's test world (tractors and implements with
// their couplings, actions and storages) with the UX toolkit's recording canvas, the window's
// controls made in code (the form, frame, record and stop buttons, hint label, panel, stacker and
// twelve groups of sixteen machine buttons, each with its error icon, error text and seven inner
// buttons), the interface's pointer cursor, keys of the input manager, the player on foot or
// driving, and a running tutorial's stage.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/input/held_key.h"
#include "engine/input/input.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/machine_fixture.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/tutorial_stage.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux_fixture.h"

namespace hudtest
{
class HudTest : public MachineTest
{
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        ux.SetUp();
        UX::TForm::SetActiveForm(nullptr);  // none left by an earlier test's controls
        gUXManager->pCursor = &cursor;
        TShowRoom::sEntryInRange = 0;
        gTutorialManager->current = nullptr;
        window = GetMenuPrototype<TMachineActionsWindow>();
        screen = ux.Screen();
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
        UpdateMachineActionButtons();  // no designated button left behind
        for (UX::TControlSlot& slot : window->aControl)
            slot.pControl = nullptr;
        window->recorder = TKeyRecorder();
        gInputManager->SetInputMethods(nullptr);
        gTutorialManager->current = nullptr;
        TShowRoom::sEntryInRange = 0;
        g->pPlayer = nullptr;
        g->aFPPlayer.DeleteAndFree();
        gUXManager->pCursor = nullptr;
        UX::TForm::SetActiveForm(nullptr);
        ux.owned.clear();
        ux.TearDown();
        MachineTest::TearDown();
    }
    template <class T = UX::TControl>
    T* Make(const char* name, float x, float y, float width, float height, UX::TControl* parent)
    {
        return ux.Make<T>(name, x, y, width, height, parent);
    }
    void Bind(int slot, UX::TControl* control) { window->aControl[slot].pControl = control; }
    void Settle()
    {
        for (int i = 0; i < 4; ++i)
            screen->UpdateTree(nullptr, 1.0f);
    }

    // ---- the player ----
    void Drive(TGameVehicle* v) { g->pVehicle = reinterpret_cast<decltype(g->pVehicle)>(v); }
    // On foot at the point (the body's node at height y).
    void WalkTo(float x, float z, float y = 0.0f)
    {
        g->pVehicle = nullptr;
        if (g->aFPPlayer.count == 0)
        {
            auto* player = new (g->aFPPlayer.Add()) TFPPlayer();
            player->pBody = Body(Node("PlayerBody", nullptr, 0, 0, 0), kGeometryCapsule, 0.3f, 1.8f, 0, 80);
        }
        TFPPlayer* player = reinterpret_cast<TFPPlayer*>(g->aFPPlayer[0]);
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(x, y, z, 1));
        player->pBody->pNode->SetWorldMatrix(m, TName());
        g->pPlayer = g->aFPPlayer[0];
    }
    // A tutorial runs whose current stage waits for the action's control (open until `complete`).
    void TutorialWaitingFor(const char* action, int control, bool complete = false)
    {
        tutorial.Start(action, control, complete);
    }
    void NoTutorial() { tutorial.Stop(); }

    // ---- machines ----
    // An implement behind a machine's new connector (a tractor's or an implement's).
    template <class Machine>
    TGameVehicleExtension* Behind(Machine* front, float z = -10)
    {
        TGameVehicleExtension* e = Implement(0, z);
        front->aVehicleConnector.Add(NewConnector());
        e->aExtensionAttachment.Add(NewAttachment(e));
        Couple(front->aVehicleConnector[front->aVehicleConnector.count - 1], e->aExtensionAttachment[0]);
        return e;
    }
    TInputAction* InputAction(const char* name, TInput* primary)
    {
        inputActions.push_back(std::make_unique<TInputAction>());
        TInputAction* a = inputActions.back().get();
        a->name = TName(name);
        a->flags |= kActionNoEnvironment;
        a->Define(primary, nullptr);
        return a;
    }
    // An action listed in the window (flag bit 0) of the machine with a control mode and the keys
    // of its two input actions.
    template <class Machine>
    TMachineAction* Action(Machine* machine, const char* name, int mode = 1, TInput* a = nullptr, TInput* b = nullptr)
    {
        TMachineAction* action = NewAction(name);
        action->controlMode = mode;
        action->flags = kActionOptionEnabled;
        action->aInputAction[0] = InputAction((std::string(name) + "A").c_str(), a);
        action->aInputAction[1] = InputAction((std::string(name) + "B").c_str(), b);
        action->pActionOwner = &machine->info;
        machine->aMachineAction.Add(action);
        return action;
    }
    TTradeStorage* Storage(int type)
    {
        storages.push_back(std::make_unique<TTradeStorage>());
        storages.back()->StorageType = type;
        return storages.back().get();
    }
    UX::TMachineButton* Button(int group, int i) { return TMachineActionsWindow::ButtonOf(window->Group(group), i); }
    static bool Shown(UX::TControl* control) { return (control->Flags & UX::kVisible) != 0; }
    static bool Enabled(UX::TControl* control) { return (control->Flags & UX::kEnabled) != 0; }
    static bool Owns(TInputAction* input) { return (input->flags & kInputActionKeyOwner) != 0; }
    static void Click(UX::TMachineButton* button, int inner)
    {
        button->aButton[inner]->ClickEvent.Fire(button->aButton[inner], nullptr);
    }

    uxtest::TUXWorld ux;
    // The interface's pointer cursor: shown while its activation is above 0.
    TInputCursor cursor{};
    TMachineActionsWindow* window = nullptr;
    UX::TControl* screen = nullptr;
    UX::TForm* form = nullptr;
    UX::TPanel* panel = nullptr;
    UX::TSimpleStacker* stacker = nullptr;
    TWaitingTutorial tutorial;
    std::vector<std::unique_ptr<TInputAction>> inputActions;
    std::vector<std::unique_ptr<TTradeStorage>> storages;
};
}  // namespace hudtest
