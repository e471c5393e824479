#pragma once
// The test world of the menus: the UX toolkit's recording canvas and state, the interface's pointer
// cursor, the test keys of the input manager, the tutorial manager that learns of a closed menu
// screen, and the controls of the main menu shell, the chat dialog and the message dialog made in
// code and put into gUIMain's control references.

#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/menus/circularmenu.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/test_keys.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/ux_fixture.h"

namespace menutest
{
// Records the order of what happens: control events note themselves in one list.
class MenuTest : public uxtest::UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        gUXManager->pCursor = &cursor;
        gMenuScreen.Install(gTutorialManager);
        for (const char* key : {"mbLeftButton", "mbRightButton", "Esc"})
            testkeys::Release(key);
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
        gMenuScreen.Install(nullptr);
        gUXManager->pCursor = nullptr;
        gGame.paused = 0;
        for (const char* key : {"mbLeftButton", "mbRightButton", "Esc"})
            testkeys::Release(key);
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

    // The interface's pointer cursor: shown while its activation is above 0.
    TInputCursor cursor{};
    std::vector<std::string> calls;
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
