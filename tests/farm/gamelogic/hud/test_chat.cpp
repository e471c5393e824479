// The chat window: the "log.add" command, merging and cutting messages, the line pool while
// scrolling, the player lines, the text box, resizing and the developer keys.

#include <string>

#include "engine/input/input.h"
#include "engine/system/command.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/test_keys.h"
#include "farm/gamelogic/hud/chat.ux.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "network/multiplayer/multiplayer.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/ux_fixture.h"

namespace
{
// Takes the place of the command listener for its lifetime and puts the former one back at the
// end. Captures must therefore end in the reverse order of their creation, and the former listener
// hears nothing in between.
class TCommandCapture : public TCommandMethods
{
public:
    TCommandCapture() : previous(gCommandManager->GetListener()) { gCommandManager->SetListener(this); }
    ~TCommandCapture() override { gCommandManager->SetListener(previous); }
    void OnCommandOutput(const char* text, int level) override
    {
        // Output of level 0 is ordinary text and is dropped; any other level is kept as an error.
        if (level)
            errors.push_back(text);
    }
    std::vector<std::string> errors;
    TCommandMethods* previous;
};

// The system's mouse pointer: the device's setting.
int SystemPointer() { return gCommandManager->FindVariable(TName("device.cursor.show"))->GetValue().GetInt(); }

// Only the stored coordinates change, no event is raised. A handler sees the new position when the
// test fires its event.
void Pointer(float x, float y)
{
    gInputManager->pointer[0] = x;
    gInputManager->pointer[1] = y;
}

// One developer key down this frame, the others up.
void KeyDown(const char* key)
{
    // All the keys are released first, so a key pressed by an earlier call does not stay down and
    // act again on the next update.
    for (const char* k : {"T", "R", "E", "H", "B", "N", "M"})
        testkeys::Release(k);
    testkeys::Press(key);
}

// Builds the chat window from hand-made controls instead of a loaded layout. SetUp creates the
// controls, binds them to the window's slots, lays them out and only then initializes the window
// and registers it with SetChatWindow. TearDown unregisters it first and clears the slots, so
// neither the command nor the window can reach controls of a finished test.
class ChatTest : public uxtest::UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        savedSession = gSession.Get();
        gSession.Install(&__GameSession());
        canvas.AddFont("Chat");
        window = GetMenuPrototype<TChatWindow>();
        screen = Screen();
        form = Make<UX::TForm>("ChatForm", 100, 100, 400, 300, screen);
        Bind(TChatWindow::kForm, form);
        list = Make<UX::TSimpleStacker>("Players", 0, 0, 0, 0, form);
        Bind(TChatWindow::kPlayerList, list);
        for (int i = 0; i < kChatPlayerLines; ++i)
        {
            auto* line = Make<UX::TPlayerInfo>("Player", 0, 0, 200, 40, list);
            // -1 marks a line without a player; a shown line holds its player's number plus one,
            // so player 2 has entry 3.
            line->senderEntry = -1;
            line->Hide(1);
            Bind(TChatWindow::kFirstPlayerLine + i, line);
        }
        Bind(TChatWindow::kSeparator, Make("Separator", 0, 0, 400, 2, form));
        panel = Make<UX::TPanel>("Messages", 0, 3, 400, 200, form);
        panel->pVScroller = Make<UX::TVScroller>("Scroller", 380, 0, 20, 200, panel);
        Bind(TChatWindow::kPanel, panel);
        display = Make<UX::TMessageDisplay>("Display", 0, 0, 400, 200, panel);
        display->pParentPanel = panel;
        // Four line controls are the whole pool: however many messages are recorded, at most four
        // can be on display at once.
        for (int i = 0; i < 4; ++i)
            Make<UX::TMessageInfo>("Line", 0, 0, 0, 0, display)->Hide(1);
        Bind(TChatWindow::kDisplay, display);
        box = Make<UX::TTextBox>("Input", 0, 270, 400, 30, form);
        Bind(TChatWindow::kTextBox, box);
        Bind(TChatWindow::kResizeHandle, Make("Resize", 383, 283, 17, 17, form));
        form->Hide(1);
        screen->UpdateLayout(1);
        UX::TTransitionStyle* style = state.AddStyle("ChatDisplay", 0.0f);
        // The font goes into every transition of the style and into the display's current state as
        // well, so message heights are measured with the same 20-point font whichever of them is
        // read.
        for (UX::TTransition& t : style->aTransition)
        {
            t.Font = TName("Chat");
            t.FontSize = 20;
        }
        display->pStyle = style;
        display->Current.Font = TName("Chat");
        display->Current.FontSize = 20;
        list->Initialize();
        // These fields are set afresh for each test, so that a drag or a minimum size left behind
        // by another test has no effect.
        window->dragging = 0;
        window->minimumWidth = 200;
        window->minimumHeight = 300;
        window->OnInitialize();
        SetChatWindow(window);
    }
    void TearDown() override
    {
        SetChatWindow(nullptr);
        for (UX::TControlSlot& slot : window->aControl)
            slot.pControl = nullptr;
        for (const char* k : {"T", "R", "E", "H", "B", "N", "M"})
            testkeys::Release(k);
        gSession.Install(savedSession);
        UXTest::TearDown();
    }
    void Bind(int slot, UX::TControl* control) { window->aControl[slot].pControl = control; }
    // Copies the text up to its terminating zero, so the result stays valid when the record
    // changes later.
    std::u16string Record(int i) { return display->aRecord[i].text.items; }
    void Show() { gCommandManager->ExecuteLine("log.add 1"); }
    std::vector<int> LineSenders()
    {
        std::vector<int> senders;
        for (UX::TControl* c = display->lChild.pFirst; c; c = c->pNext)
            if (c->Flags & UX::kVisible)
                senders.push_back(static_cast<UX::TMessageInfo*>(c)->sender);
        return senders;
    }

    TSessionMethods* savedSession = nullptr;
    TChatWindow* window = nullptr;
    UX::TControl* screen = nullptr;
    UX::TForm* form = nullptr;
    UX::TSimpleStacker* list = nullptr;
    UX::TPanel* panel = nullptr;
    UX::TMessageDisplay* display = nullptr;
    UX::TTextBox* box = nullptr;
};

TEST_F(ChatTest, TheCommandShowsAndHides)
{
    {
        TCommandCapture output;
        // A wrong number of parameters must be refused as a whole: one error is reported, and the
        // window stays hidden although the first parameter is 1.
        gCommandManager->ExecuteLine("log.add 1 2");
        ASSERT_EQ(output.errors.size(), 1u);
        EXPECT_NE(output.errors[0].find("command does not take 2 parameter (1 expected)"), std::string::npos);
        EXPECT_FALSE(form->Flags & UX::kVisible);
    }
    Show();
    EXPECT_TRUE(form->IsShown());
    EXPECT_EQ(SystemPointer(), 1) << "the system pointer shows with the window";
    // Sender 9 is the system, whose messages never merge, so this makes 30 separate records,
    // enough to give the scroller a range.
    for (int i = 0; i < 30; ++i)
        AddChatMessage(9, u"line");
    gCommandManager->ExecuteLine("log.add 0");
    EXPECT_FALSE(form->Flags & UX::kVisible);
    EXPECT_EQ(SystemPointer(), 0);
    // The scroller is moved to the top while the window is hidden, so the position checked below
    // can only come from showing it again. The second Show proves that the command sets the state
    // and does not toggle it.
    panel->pVScroller->SetPosition(0);
    Show();
    Show();
    EXPECT_TRUE(form->IsShown());
    EXPECT_EQ(panel->pVScroller->position, panel->pVScroller->GetMaxPosition());
    EXPECT_GT(panel->pVScroller->position, 0) << "scrolled to the newest message";
    EXPECT_EQ(SystemPointer(), 1);
}

TEST_F(ChatTest, MessagesOfOneSenderMergeUntil255Characters)
{
    Show();
    AddChatMessage(2, u"hello");
    AddChatMessage(2, u"again");
    ASSERT_EQ(display->aRecord.count, 1);
    EXPECT_EQ(Record(0), u"hello\nagain");
    EXPECT_EQ(display->aRecord[0].indent, 30.0f);

    // The first record holds 11 characters: 5 + line break + 5. Adding a line break and 250 more
    // would make 262, over the limit of 255, so the text starts a record of its own.
    const std::u16string long1(250, u'a');
    AddChatMessage(2, long1.c_str());
    ASSERT_EQ(display->aRecord.count, 2) << "a third that would exceed 255 starts a record";
    EXPECT_EQ(Record(1), long1);

    AddChatMessage(9, u"system");
    AddChatMessage(9, u"system");
    EXPECT_EQ(display->aRecord.count, 4) << "system messages never merge";
    EXPECT_EQ(display->aRecord[3].indent, 10.0f);
    EXPECT_EQ(display->aRecord[3].height, display->MeasureMessage(u"system", 9)) << "no name line";
    // A message of another sender is 30 higher than a system message of the same text, the space
    // of the name line.
    EXPECT_EQ(display->MeasureMessage(u"system", 0), display->MeasureMessage(u"system", 9) + 30.0f);

    AddChatMessage(42, u"from the network");
    EXPECT_EQ(display->aRecord[4].sender, 9) << "an unknown sender is a system message";
    ASSERT_EQ(gSession->GetLocalPlayerId(), -1) << "a single-player game";
    // In a single-player game the local player's id is -1, so this is no unknown sender like 42:
    // it maps to sender 0 and gets the narrow indent of 10.
    AddChatMessage(-1, u"minus one");
    EXPECT_EQ(display->aRecord[5].sender, 0);
    EXPECT_EQ(display->aRecord[5].indent, 10.0f) << "the local player's";
    AddChatMessage(3, u"");
    EXPECT_EQ(display->aRecord.count, 6) << "an empty text adds nothing";
    // A single text over the limit is cut, not split: 255 of the 300 characters stay and the rest
    // is lost.
    const std::u16string tooLong(300, u'x');
    AddChatMessage(4, tooLong.c_str());
    EXPECT_EQ(Record(6).size(), 255u);
    EXPECT_EQ(&GetChatSender(42), &GetChatSender(9));
}

TEST_F(ChatTest, ScrollingBackReusesTheLinePool)
{
    Show();
    // The messages differ in the letter at index 8, from a to t, so the first nine characters tell
    // which one a line shows. The 90 dots make each message long.
    for (int i = 0; i < 20; ++i)
        AddChatMessage(9, (u"message " + std::u16string(1, char16_t(u'a' + i)) + std::u16string(90, u'.')).c_str());
    EXPECT_LE(display->linesInUse, 4);
    EXPECT_GT(panel->pVScroller->position, 0);
    const UX::TControl* first = display->lChild.pFirst;
    // The text is copied before scrolling, because the same control is given another message
    // afterwards.
    const std::u16string newest = static_cast<const UX::TMessageInfo*>(first)->text.items;
    panel->pVScroller->SetPosition(0);
    EXPECT_GT(display->linesInUse, 0);
    EXPECT_EQ(std::u16string(static_cast<const UX::TMessageInfo*>(first)->text.items).substr(0, 9), u"message a")
        << "the same line control shows an older message";
    EXPECT_EQ(newest.substr(0, 8), u"message ");
    EXPECT_NE(newest.substr(0, 9), u"message a");
}

TEST_F(ChatTest, PlayerLinesInputAndDeveloperKeys)
{
    Show();
    ShowChatPlayerLine(2, 1);
    EXPECT_EQ(window->PlayerLine(2)->senderEntry, 3);
    EXPECT_TRUE(window->PlayerLine(2)->Flags & UX::kVisible);
    ShowChatPlayerLine(2, 0);
    EXPECT_EQ(window->PlayerLine(2)->senderEntry, -1);
    ShowChatPlayerLine(8, 1);  // outside 0-7: nothing
    EXPECT_EQ(window->minimumHeight, list->Layout.Offset.height + 200.0f);

    // The panel's lower edge moves up by 30, the height of the text box, and returns to 0 when the
    // input is hidden.
    ShowChatInput(1);
    EXPECT_EQ(panel->Anchors.bottom, -30.0f);
    for (const char16_t* c = u"hi all"; *c; ++c)
        box->InsertChar(*c);
    box->EnterEvent.Fire(box, nullptr);
    ASSERT_EQ(display->aRecord.count, 1);
    EXPECT_EQ(Record(0), u"hi all");
    EXPECT_EQ(box->GetLength(), 0) << "the box is cleared";

    // The developer keys act only while the text box lacks the focus.
    KeyDown("M");
    // The key stays down across both updates and only the focus changes. The count stays at 1 with
    // the focus on the box and rises to 2 without it.
    state.focus = box;
    display->Update(nullptr, 0.1f, 1);
    EXPECT_EQ(display->aRecord.count, 1);
    state.focus = nullptr;
    display->Update(nullptr, 0.1f, 1);
    ASSERT_EQ(display->aRecord.count, 2);
    EXPECT_EQ(Record(1), u"sadasadasdasadsadasdas");
    KeyDown("T");
    display->Update(nullptr, 0.1f, 1);
    EXPECT_EQ(window->PlayerLine(0)->senderEntry, 1);
    KeyDown("N");
    display->Update(nullptr, 0.1f, 1);
    EXPECT_EQ(panel->Anchors.bottom, 0.0f);
}

TEST_F(ChatTest, ResizingStopsAtTheMinimum)
{
    Show();
    Pointer(500, 400);
    UX::TControl* handle = window->Control(TChatWindow::kResizeHandle);
    handle->PointerDownEvent.Fire(handle, nullptr);
    Pointer(100, 450);  // far left of the minimum width
    handle->UpdateEvent.Fire(handle, nullptr);
    EXPECT_EQ(form->Layout.Offset.width, 200.0f) << "400 + (300 - 500): the form x + 200 holds";
    // The height follows the pointer freely: 300 + (450 - 400) = 350. Only the width meets its
    // minimum, as 400 + (100 - 500) would be 0.
    EXPECT_EQ(form->Layout.Offset.height, 350.0f);
    // The handle keeps its place in the corner: 200 - 17 = 183, as it was 400 - 17 = 383 at the
    // start.
    EXPECT_EQ(handle->Layout.Offset.x, 183.0f);
    handle->PointerUpEvent.Fire(handle, nullptr);
    // If the drag were still active, this position would widen the form to 800, so the unchanged
    // width shows that the release ended it.
    Pointer(900, 450);
    handle->UpdateEvent.Fire(handle, nullptr);
    EXPECT_EQ(form->Layout.Offset.width, 200.0f) << "not dragging";
}
}  // namespace
