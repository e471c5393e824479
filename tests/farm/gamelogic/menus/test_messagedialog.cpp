// The message dialog: the type table, the answers, the queue by screen and the handlers.

#include "menu_fixture.h"

using namespace menutest;

namespace
{
// A control that is still being hidden counts as gone, even if kVisible has not been cleared yet.
bool Shown(const UX::TControl* c) { return (c->Flags & UX::kVisible) && !(c->Flags & UX::kHiding); }

// Opens the same dialog once per type, one after another. Each case therefore also shows that
// nothing is left from the one before, such as the input box or the position of OK.
TEST_F(MenuTest, DialogTypesLayTheDialogOut)
{
    struct TCase
    {
        int type;
        bool cancel;
        // The anchor of OK: 0.5 when it stands alone and 0.3 when Cancel is shown too.
        float okX;
        bool input;
        uint8_t masked;
        // The text starts higher, at 140 instead of 175, in the two types that show the input box.
        float textTop;
        // False for the two types with an input box, because the box is empty when the dialog
        // opens.
        bool okEnabled;
    };
    const TCase cases[] = {
        {kDialogMessage, false, 0.5f, false, 0, 175, true}, {kDialogQuestion, true, 0.3f, false, 0, 175, true},
        {kDialogText, true, 0.3f, true, 0, 140, false},     {kDialogPassword, true, 0.3f, true, 1, 140, false},
        {kDialogTeleport, true, 0.3f, false, 0, 175, true}, {kDialogNotice, false, 0.5f, false, 0, 175, true},
    };
    // With no menu screen open, requests for the game screen are shown by _Show() itself and do
    // not have to wait for a frame.
    gUIMain.menuScreen = 0;
    for (const TCase& c : cases)
    {
        dialog->_Show(Text(u"Caption"), Text(u"Body"), c.type, kDialogScreenGame);
        ASSERT_TRUE(dialog->IsOpen()) << c.type;
        UX::TControl* ok = dialog->Control(TUIMessageDialog::kOK);
        EXPECT_EQ(Shown(dialog->Control(TUIMessageDialog::kCancel)), c.cancel) << c.type;
        EXPECT_TRUE(ok->Anchors.flags & UX::kAnchorCenterX) << c.type;
        EXPECT_FLOAT_EQ(ok->Anchors.left, c.okX) << c.type;
        EXPECT_EQ(Shown(Input()), c.input) << c.type;
        if (c.input)
        {
            EXPECT_EQ(Input()->password, c.masked) << c.type;
        }
        EXPECT_EQ(dialog->Control(TUIMessageDialog::kText)->Anchors.top, c.textTop) << c.type;
        EXPECT_EQ(ok->IsEffectivelyEnabled(), c.okEnabled) << c.type;
        EXPECT_EQ(TextOf(dialog->Control(TUIMessageDialog::kCaption)), u"Caption");
        EXPECT_EQ(TextOf(dialog->Control(TUIMessageDialog::kText)), u"Body");
        EXPECT_EQ(static_cast<UX::TLabel*>(ok)->text.key, TName("btnOK"));
        EXPECT_EQ(static_cast<UX::TLabel*>(dialog->Control(TUIMessageDialog::kCancel))->text.key, TName("btnCancel"));
        EXPECT_TRUE(static_cast<UX::TForm*>(dialog->Form())->options & UX::kFormModal);
        EXPECT_EQ(dialog->currentType, c.type);
        // The dialog must be closed when this call returns, or the next pass of the loop would
        // only queue its request.
        dialog->OnCancel(nullptr, nullptr);
        EXPECT_FALSE(dialog->IsOpen());
        EXPECT_FALSE(dialog->Form()->Flags & UX::kVisible) << "hidden at once";
    }
    // Every type was cancelled, the teleport included, so no service may have been called.
    EXPECT_EQ(services.calls.size(), 0u);
}

// The owner receives a result, 1 for OK and 0 for Cancel, and the text of the input box. The text
// has to be taken before the box is emptied, and the handler has to be removed after the answer.
TEST_F(MenuTest, AnswersReachTheOwnerWithTheTextOnceAndTheHandlersGo)
{
    gUIMain.menuScreen = 1;
    TAnswerLog log;
    dialog->Show(Text(u"Name"), Text(u"Your name"), &log, &TAnswerLog::OnAnswer, kDialogText, kDialogScreenMenu);
    ASSERT_TRUE(dialog->IsOpen());
    Type(u"Anna");
    dialog->OnCancel(nullptr, nullptr);
    ASSERT_EQ(log.answers.size(), 1u);
    EXPECT_EQ(log.answers[0].result, 0);
    EXPECT_EQ(log.answers[0].text, u"Anna") << "Cancel still passes the typed text";
    EXPECT_EQ(Input()->GetLength(), 0) << "the box is emptied";
    EXPECT_FALSE(dialog->resultEvent.HasHandlers()) << "handlers live one dialog";

    // A message without a handler: OK calls nobody.
    dialog->_Show(Text(u"Saved"), Text(u"Done"), kDialogMessage, kDialogScreenMenu);
    // If the first dialog's handler were still attached, this OK would add a second answer to the
    // log.
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(log.answers.size(), 1u);

    dialog->Show(Text(u"Quit"), Text(u"Sure?"), &log, &TAnswerLog::OnAnswer, kDialogQuestion, kDialogScreenMenu);
    dialog->OnOK(nullptr, nullptr);
    ASSERT_EQ(log.answers.size(), 2u);
    EXPECT_EQ(log.answers[1].result, 1);
    // A question has no input box, so its text is empty and not the "Anna" typed earlier.
    EXPECT_EQ(log.answers[1].text, u"");
}

// An empty password is stopped in two places: OK is disabled and Enter in the box is ignored. The
// state of OK is checked after a Frame(), which gives the dialog the chance to update it.
TEST_F(MenuTest, EmptyPasswordCannotBeConfirmed)
{
    gUIMain.menuScreen = 1;
    TAnswerLog log;
    dialog->Show(Text(u"Server"), Text(u"Password"), &log, &TAnswerLog::OnAnswer, kDialogPassword, kDialogScreenMenu);
    UX::TControl* ok = dialog->Control(TUIMessageDialog::kOK);
    Frame();
    EXPECT_FALSE(ok->IsEffectivelyEnabled());
    Input()->EnterEvent.Fire(Input(), nullptr);
    EXPECT_TRUE(dialog->IsOpen()) << "Enter in an empty box is ignored";
    EXPECT_EQ(log.answers.size(), 0u);
    Type(u"x");
    Frame();
    EXPECT_TRUE(ok->IsEffectivelyEnabled());
    // Removes the only character, so OK has to be disabled again and not just stay enabled after
    // the first input.
    Input()->DeleteChar(1);
    Frame();
    EXPECT_FALSE(ok->IsEffectivelyEnabled());
    Type(u"secret");
    // There is no Frame() between typing and Enter, so confirming must not depend on OK having
    // been refreshed first.
    Input()->EnterEvent.Fire(Input(), nullptr);
    ASSERT_EQ(log.answers.size(), 1u);
    EXPECT_EQ(log.answers[0].result, 1);
    EXPECT_EQ(log.answers[0].text, u"secret");
}

// The teleport type acts by itself: it is shown without a handler, and OK still leads to the
// single recorded service call.
TEST_F(MenuTest, TeleportOkPutsThePlayerAtTheStart)
{
    gUIMain.menuScreen = 0;
    dialog->_Show(Text(u"Teleport"), Text(u"Back to the farm?"), kDialogTeleport, kDialogScreenGame);
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"exit vehicle"}));
    EXPECT_FALSE(dialog->IsOpen());
    dialog->_Show(Text(u"Teleport"), Text(u"Back to the farm?"), kDialogTeleport, kDialogScreenGame);
    dialog->OnCancel(nullptr, nullptr);
    // The one call is still the one from the first dialog, so Cancel added none.
    EXPECT_EQ(services.calls.size(), 1u) << "Cancel stays";
}

// Each request names the screen it belongs to. It opens at once only if that screen is the current
// one and no other dialog is open; otherwise it is queued and looked at again on later frames,
// strictly in the order of arrival.
TEST_F(MenuTest, RequestsWaitForTheirScreen)
{
    // A game message while the menu screen is open waits until it closes.
    gUIMain.menuScreen = 1;
    dialog->_Show(Text(u"Game"), Text(u"Sold"), kDialogMessage, kDialogScreenGame);
    EXPECT_FALSE(dialog->IsOpen());
    ASSERT_EQ(dialog->GetQueueCount(), 1);
    Frame();
    EXPECT_FALSE(dialog->IsOpen()) << "the menu screen is still open";
    // Changing the screen does not open the dialog by itself; the next frame finds the request at
    // the head of the queue.
    gUIMain.menuScreen = 0;
    Frame();
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_EQ(TextOf(dialog->Control(TUIMessageDialog::kText)), u"Sold");
    EXPECT_EQ(dialog->GetQueueCount(), 0);
    dialog->OnOK(nullptr, nullptr);

    // A menu message during play shows when the menu screen opens. Requests that arrive while a
    // dialog is open queue; a waiting head holds back a game message behind it.
    dialog->_Show(Text(u"Game"), Text(u"First"), kDialogMessage, kDialogScreenGame);
    // "First" is open, so both requests are queued, the menu one at the head and the game one
    // behind it.
    dialog->_Show(Text(u"Menu"), Text(u"Profile saved"), kDialogMessage, kDialogScreenMenu);
    dialog->_Show(Text(u"Game"), Text(u"Second"), kDialogMessage, kDialogScreenGame);
    EXPECT_EQ(dialog->GetQueueCount(), 2);
    dialog->OnOK(nullptr, nullptr);
    // After the OK the game screen is current and would suit "Second". It still has to wait,
    // because only the head is considered and that one needs the menu screen.
    Frame();
    Frame();
    EXPECT_FALSE(dialog->IsOpen()) << "a waiting request holds the rest";
    EXPECT_EQ(dialog->GetQueueCount(), 2);
    gUIMain.menuScreen = 1;
    Frame();
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_EQ(TextOf(dialog->Control(TUIMessageDialog::kText)), u"Profile saved");
    // The menu request has left the queue. The game request is now the head and waits for the menu
    // screen to close.
    ASSERT_EQ(dialog->GetQueueCount(), 1);
    EXPECT_EQ(dialog->GetQueued(0).screen, kDialogScreenGame);
}

// Three requests arrive together. The first opens, the others are queued with their handlers, and
// each frame after an answer opens just one of them.
TEST_F(MenuTest, SecondRequestOfAFrameFollowsTheAnswerOnePerFrame)
{
    gUIMain.menuScreen = 1;
    TAnswerLog first, second;
    dialog->Show(Text(u"A"), Text(u"first"), &first, &TAnswerLog::OnAnswer, kDialogQuestion, kDialogScreenMenu);
    // The handler has to wait in the queue with its request. If it were added to the open dialog's
    // event, the answer to "first" would reach this owner as well.
    dialog->Show(Text(u"B"), Text(u"second"), &second, &TAnswerLog::OnAnswer, kDialogText, kDialogScreenMenu);
    dialog->_Show(Text(u"C"), Text(u"third"), kDialogMessage, kDialogScreenMenu);
    ASSERT_EQ(dialog->GetQueueCount(), 2);
    EXPECT_EQ(dialog->GetQueued(0).hasHandler, 1);
    EXPECT_EQ(dialog->GetQueued(1).hasHandler, 0);
    EXPECT_EQ(dialog->GetQueued(1).screen, kDialogScreenMenu) << "kept without a handler too";
    EXPECT_FALSE(dialog->GetQueued(0).okKey.value);
    Frame();
    EXPECT_EQ(TextOf(dialog->Control(TUIMessageDialog::kText)), u"first") << "the open dialog stays";
    dialog->OnOK(nullptr, nullptr);
    Frame();
    EXPECT_EQ(TextOf(dialog->Control(TUIMessageDialog::kText)), u"second");
    EXPECT_EQ(dialog->GetQueueCount(), 1) << "one per frame";
    Type(u"hay");
    dialog->OnOK(nullptr, nullptr);
    ASSERT_EQ(first.answers.size(), 1u);
    ASSERT_EQ(second.answers.size(), 1u) << "the queued request calls only its owner";
    EXPECT_EQ(second.answers[0].text, u"hay");
    Frame();
    EXPECT_EQ(TextOf(dialog->Control(TUIMessageDialog::kText)), u"third");
    // The third request came without a handler, so neither of the earlier owners may hear of this
    // OK.
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(first.answers.size(), 1u);
    EXPECT_EQ(second.answers.size(), 1u);
}

// The menu screen is open, so none of the game messages can be shown and all of them go to the
// queue. Of the 66 requests 64 stay, and the last two are dropped with one error each.
TEST_F(MenuTest, QueueHoldsSixtyFourRequests)
{
    TLogCapture log;
    gUIMain.menuScreen = 1;
    for (int i = 0; i < kDialogQueueSize + 2; ++i)
        dialog->_Show(Text(u"Game"), Text(u"Waiting"), kDialogMessage, kDialogScreenGame);
    EXPECT_EQ(dialog->GetQueueCount(), kDialogQueueSize);
    EXPECT_EQ(log.Count("TUIMessageDialog::_Show(): error: 64 requests wait already"), 2);
    dialog->ClearQueue();
    EXPECT_EQ(dialog->GetQueueCount(), 0);
}

// The first request of the process can wait for its screen too: the queue is looked at before any
// dialog has been shown.
TEST_F(MenuTest, FirstRequestEverWaitsAndShows)
{
    // Makes sure that no dialog has been shown yet, as the test would prove nothing otherwise.
    ASSERT_EQ(dialog->currentType, 0);
    gUIMain.menuScreen = 1;
    dialog->_Show(Text(u"Game"), Text(u"Welcome"), kDialogMessage, kDialogScreenGame);
    gUIMain.menuScreen = 0;
    Frame();
    EXPECT_TRUE(dialog->IsOpen());
}

TEST_F(MenuTest, TheGameAsksForADialogByItsTexts)
{
    gUIMain.menuScreen = 0;
    // The body text comes first and the caption second, the reverse of _Show(). The type is passed
    // as a plain number, and 7 has to arrive as kDialogTeleport.
    ShowMessageDialog(TName("locTeleportPromptText"), TName("locTeleportPromptCaption"), 7, 2);
    ASSERT_TRUE(dialog->IsOpen());
    EXPECT_EQ(dialog->currentType, kDialogTeleport);
    EXPECT_EQ(static_cast<UX::TLabel*>(dialog->Control(TUIMessageDialog::kCaption))->text.key,
              TName("locTeleportPromptCaption"));
    EXPECT_FALSE(IsMenuScreenShown());
}
}  // namespace
