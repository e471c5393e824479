#pragma once
// The test world of the menus: the UX toolkit's recording canvas and state, recording menu services
// (cursor, pause, resume, tutorial, teleport, clipboard, pointer and inputs), and the controls of
// the main menu shell, the chat dialog and the message dialog made in code and put into gUIMain's
// control references.

#include <string>
#include <vector>

#include "engine/system/log_capture.h"
#include "farm/gamelogic/menus/circularmenu.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/ux_fixture.h"

namespace menutest
{
class TRecordingServices : public TMenuServices
{
public:
    void SetCursorActive(int on) override { calls.push_back(on ? "cursor 1" : "cursor 0"); }
    void PauseGame() override { calls.push_back("pause"); }
    void ResumeGame() override { calls.push_back("resume"); }
    void TutorialRestoreCursor() override { calls.push_back("tutorial"); }
    void ExitVehicleToStart() override { calls.push_back("exit vehicle"); }
    void CopyToClipboard(const char16_t* text) override { clipboard = text; }
    int CurrentYear() override { return year; }
    void ShowAchievementDetails(TAchievement* achievement, int stage, float x, float y) override
    {
        calls.push_back("details " + std::to_string(stage) + " at " + std::to_string(int(x)) + "," +
                        std::to_string(int(y)));
        shownAchievement = achievement;
    }
    void HideAchievementDetails() override { calls.push_back("details hidden"); }
    int InputWentDown(TName input) override
    {
        for (TName down : inputsDown)
            if (down == input)
                return 1;
        return 0;
    }
    void GetScreenSize(float* width, float* height) override
    {
        *width = 1920;
        *height = 1200;
    }
    void GetPointer(float* x, float* y) override
    {
        *x = pointer[0];
        *y = pointer[1];
    }
    TCircularMenuItemDesc* FindCircularMenuItemDesc(TName name) override
    {
        for (TCircularMenuItemDesc* desc : descs)
            if (desc->name == name)
                return desc;
        return nullptr;
    }
    // Nodes stand for positions: node k (k from 1) is at nodePositions[k - 1], visible unless hidden.
    int GetNodePosition(TNode* node, TVector* position) override
    {
        const size_t k = size_t(reinterpret_cast<uintptr_t>(node));
        if (k == 0 || k > nodePositions.size() || hiddenNode == k)
            return 0;
        *position = nodePositions[k - 1];
        return 1;
    }
    TVector GetCameraPosition() override { return TVector(0, 0, 0, 1); }
    // Looking down +z: 10 pixels per metre around the screen centre, w the distance along z.
    int Project(const TVector& world, float* x, float* y, float* depth, float* w) override
    {
        *x = 960.0f + world.x * 10.0f;
        *y = 600.0f - world.y * 10.0f;
        *depth = world.z > 0.0f ? 0.5f : 2.0f;
        *w = world.z;
        return 1;
    }

    std::vector<std::string> calls;
    std::u16string clipboard;
    TAchievement* shownAchievement = nullptr;
    int year = 2026;
    std::vector<TName> inputsDown;
    float pointer[2] = {};
    std::vector<TCircularMenuItemDesc*> descs;
    std::vector<TVector> nodePositions;
    size_t hiddenNode = 0;
};

// Records the order of what happens: services and control events share one list.
class MenuTest : public uxtest::UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        SetMenuServices(&services);
        UX::TForm::SetActiveForm(nullptr);
        screen = Screen();
        saved = {gUIMain.menuScreen};
        // The shell of the main menu: a layer-like root, two depth indicators and the main panel.
        UX::TControl* layer = Make("MenuLayer", 0, 0, 1920, 1200, screen);
        Bind(gUIMain.mainMenu, TUIMainMenu::kLayer, layer);
        Bind(gUIMain.mainMenu, TUIMainMenu::kDepthIndicator1, Make("Depth1", 10, 10, 20, 20, layer));
        Bind(gUIMain.mainMenu, TUIMainMenu::kPanel, Make("Panel", 100, 100, 600, 800, layer));
        Bind(gUIMain.mainMenu, TUIMainMenu::kDepthIndicator2, Make("Depth2", 40, 10, 20, 20, layer));
        Bind(gUIMain.chatDialog, 0, Make<UX::TForm>("Chat", 0, 0, 400, 300, screen));
        // The message dialog.
        dialog = &gUIMain.messageDialog;
        auto* form = Make<UX::TForm>("Dialog", 0, 0, 800, 400, screen);
        Bind(*dialog, TUIMessageDialog::kForm, form);
        Bind(*dialog, TUIMessageDialog::kCaption, Make<UX::TLabel>("Caption", 0, 0, 800, 40, form));
        Bind(*dialog, TUIMessageDialog::kText, Make<UX::TLabel>("Text", 0, 175, 800, 100, form));
        Bind(*dialog, TUIMessageDialog::kInput, Make<UX::TTextBox>("Input", 100, 250, 600, 40, form));
        Bind(*dialog, TUIMessageDialog::kOK, Make<UX::TButton>("OK", 200, 320, 150, 50, form));
        Bind(*dialog, TUIMessageDialog::kCancel, Make<UX::TButton>("Cancel", 450, 320, 150, 50, form));
        form->Hide(1);
        screen->UpdateLayout(1);
        dialog->OnInitialize();
    }
    void TearDown() override
    {
        dialog->resultEvent.Clear();
        dialog->ClearQueue();
        dialog->open = 0;
        dialog->currentType = 0;
        for (auto* slots : {static_cast<UX::TInstance*>(&gUIMain.mainMenu), static_cast<UX::TInstance*>(&gUIMain.chatDialog),
                            static_cast<UX::TInstance*>(dialog)})
            for (int i = 0; i < slots->GetSlotCount(); ++i)
                slots->GetSlots()[i].pControl = nullptr;
        gUIMain.menuScreen = saved.menuScreen;
        gUIMain.imageMap.Clear();
        gUIMain.imageMapChanged = 0;
        SetMenuServices(nullptr);
        UX::TForm::SetActiveForm(nullptr);
        UXTest::TearDown();
    }

    template <class Menu>
    static void Bind(Menu& menu, int slot, UX::TControl* control)
    {
        menu.aControl[slot].pControl = control;
    }
    // One frame of the dialog's form (its per-frame event).
    void Frame() { dialog->Form()->UpdateEvent.Fire(dialog->Form(), nullptr); }
    UX::TTextBox* Input() { return dialog->Control<UX::TTextBox>(TUIMessageDialog::kInput); }
    void Type(const char16_t* text)
    {
        for (const char16_t* c = text; *c; ++c)
            Input()->InsertChar(*c);
    }
    static std::u16string TextOf(UX::TControl* label)
    {
        const char16_t* text = static_cast<UX::TLabel*>(label)->text.GetText();
        return text ? text : u"";
    }
    static UX::TLocalization Text(const char16_t* text) { return UX::TLocalization::FromText(text); }

    TRecordingServices services;
    UX::TControl* screen = nullptr;
    TUIMessageDialog* dialog = nullptr;
    struct
    {
        uint8_t menuScreen;
    } saved{};
};

// A caller of the dialog that records its answers.
struct TAnswerLog
{
    int OnAnswer(UX::TControl*, TDialogAnswer* answer)
    {
        answers.push_back({answer->result, answer->text ? answer->text : u""});
        return 0;
    }
    struct TEntry
    {
        int result;
        std::u16string text;
    };
    std::vector<TEntry> answers;
};
}  // namespace menutest
