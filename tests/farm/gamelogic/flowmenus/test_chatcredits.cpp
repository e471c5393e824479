// The chat overlay, the credits and the interactive tutorials list on their built layouts: the
// players' names and the chat lines running out, sending a line; the credits' sections pushed down by
// the line breaks of a name block, scrolling and closing; the tutorials with their completion styles,
// the preview and the start.

#include "farm/gamelogic/flowmenus/multiplayerservices.h"
#include "farm/gamelogic/hud/chat.ux.h"
#include "flow_fixture.h"
#include "ux/controls/ux.control.scroller.h"

using namespace flowtest;

namespace
{
// The session's players and the lines sent; the colours are the game's.
class TRecordingChat : public TMultiplayerServices
{
public:
    int ChatPlayerCount() override { return int(names.size()); }
    const char16_t* ChatPlayerName(int index) override
    {
        // Null for an index outside the list is how the dialog learns that a label has no player.
        // The pointer stays valid only while names is unchanged.
        return index >= 0 && index < int(names.size()) ? names[index].c_str() : nullptr;
    }
    int SendChat(const char16_t* text) override
    {
        // Keeps a copy, since the dialog empties its input after sending.
        sent.push_back(text);
        return 0;
    }

    std::vector<std::u16string> names;
    std::vector<std::u16string> sent;
};

// Puts the recording session in place of the multiplayer services and shows the chat dialog again
// with it. The dialog belongs to the global gUIMain, so whatever a test writes into its lines has
// to be cleared afterwards.
class ChatDialogTest : public FlowTest
{
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        // Set before the form is shown again, so that showing it already works with this session.
        SetMultiplayerServices(&session);
        Reshow(Dialog().Form());
    }
    void TearDown() override
    {
        Dialog().Form()->Hide(1);
        // The lines outlive the test; each goes back to no name, no text, no time and colour -1.
        for (TChatDialogLine& line : Dialog().aLine)
            line = TChatDialogLine{{}, {}, 0.0f, -1};
        // The session is a member of the fixture, so the services must let go of it before it is
        // destroyed.
        SetMultiplayerServices(nullptr);
        FlowTest::TearDown();
    }
    static TUIChatDialog& Dialog() { return gUIMain.chatDialog; }
    static std::u16string LabelText(UX::TControl* control)
    {
        const char16_t* text = static_cast<UX::TLabel*>(control)->text.GetText();
        // A label without text may give null, from which no string can be built; it reads as empty
        // here.
        return text ? text : u"";
    }
    static void SetLine(int i, const char16_t* name, const char16_t* text, float time, int colour)
    {
        // Writes the dialog's line directly, without a message arriving, so a test can choose the
        // time left and the colour index. The grid does not follow until it is rebuilt.
        TChatDialogLine& line = Dialog().aLine[i];
        line.name.Set(name);
        line.text.Set(text);
        line.time = time;
        line.colour = colour;
    }
    // The first cell of a grid row control (the cells are named as their columns).
    static UX::TControl* PlayerCell(int row)
    {
        UX::TControl* control = Dialog().Control<UX::TGridView>(TUIChatDialog::kGrid)->aDetail[row];
        // Walks the row's direct children only and compares names, so the result does not depend
        // on the order of the columns.
        for (UX::TControl* child = control ? control->lChild.pFirst : nullptr; child; child = child->pNext)
            if (child->Name == TName(TUIChatDialog::kPlayerCell))
                return child;
        ADD_FAILURE() << "row " << row << " has no player cell";
        return control;
    }

    TRecordingChat session;
};

TEST_F(ChatDialogTest, ShowsThePlayersAndLinesLeaveWhenTheirTimeRunsOut)
{
    session.names = {u"Anna", u"Bert", u"Carl"};
    // The times are chosen around the 0.5 s frame below: 0.4 runs out, 5.0 leaves 4.5. Colour 99
    // lies beyond the table and -1 stands for none.
    SetLine(0, u"Anna", u"hello", 0.4f, -1);
    SetLine(1, u"Bert", u"hay is in", 5.0f, 2);
    SetLine(2, u"Carl", u"ok", 5.0f, 99);
    Dialog().RebuildGrid();
    // The dialog counts the lines' time down by the real frame time, so this has to be set before
    // the update is fired.
    timer.realFrameTime = 0.5f;
    Dialog().Form()->UpdateEvent.Fire(Dialog().Form(), nullptr);

    EXPECT_EQ(LabelText(Dialog().Control(TUIChatDialog::kFirstPlayer + 2)), u"Carl");
    // Three players fill labels 0 to 2; the remaining ones must hold no text.
    for (int i = 3; i < kChatDialogPlayers; ++i)
        EXPECT_FALSE(static_cast<UX::TLabel*>(Dialog().Control(TUIChatDialog::kFirstPlayer + i))->text.HasText())
            << "label " << i + 1 << " without a player";

    EXPECT_EQ(Dialog().aLine[0].name.count, 0) << "its time ran out";
    EXPECT_EQ(Dialog().aLine[0].text.count, 0);
    EXPECT_FLOAT_EQ(Dialog().aLine[1].time, 4.5f);
    EXPECT_EQ(Text(Dialog().aLine[1].text), u"hay is in");
    auto* grid = Dialog().Control<UX::TGridView>(TUIChatDialog::kGrid);
    ASSERT_NE(grid->pDataSet, nullptr);
    // The grid keeps its fixed number of rows even though one line has just been emptied.
    EXPECT_EQ(grid->pDataSet->GetRowCount(), kChatDialogLines);

    // Player 2's colour on the row's first cell; a colour beyond the table is none.
    const uint8_t* c = kChatSenders_[2].colour;
    // The table holds bytes from 0 to 255 and the control floats from 0 to 1, hence the division.
    EXPECT_FLOAT_EQ(PlayerCell(1)->Current.TextColor.r, c[0] / 255.0f);
    EXPECT_FLOAT_EQ(PlayerCell(1)->Current.TextColor.g, c[1] / 255.0f);
    // Row 3 has no line in this test, so its colour is what a row without a sender's colour looks
    // like.
    EXPECT_EQ(PlayerCell(2)->Current.TextColor, PlayerCell(3)->Current.TextColor);
    UX::TColor colour{};
    // The session does not override this method, so the base class answers. Indices run from 0 to
    // kChatSenders - 1; the values on either side give 0.
    EXPECT_EQ(session.ChatPlayerColour(kChatSenders, &colour), 0);
    EXPECT_EQ(session.ChatPlayerColour(-1, &colour), 0);
}

TEST_F(ChatDialogTest, EnterSendsTheLineAndEmptiesTheInputAndCloseHides)
{
    auto* box = Dialog().Control<UX::TTextBox>(TUIChatDialog::kInput);
    ASSERT_NE(box, nullptr);
    box->EnterEvent.Fire(box, nullptr);
    EXPECT_TRUE(session.sent.empty()) << "nothing typed";

    const std::u16string line = u"sell the barley";
    // Typed one character at a time, which moves the caret along, so the check for caret 0 after
    // sending means something.
    for (char16_t ch : line)
        box->InsertChar(ch);
    box->EnterEvent.Fire(box, nullptr);
    // Comparing the whole list also proves that the earlier Enter on the empty box added nothing
    // and that this one sent the line once.
    EXPECT_EQ(session.sent, std::vector<std::u16string>{line});
    EXPECT_EQ(box->GetLength(), 0);
    EXPECT_EQ(box->caret, 0);

    Click(Dialog().Control(TUIChatDialog::kClose));
    EXPECT_FALSE(Shown(Dialog().Form()));
}

// ---------------------------------------------------------------------------
// Credits

TUICreditsMenu& Credits() { return gUI->credits; }
float Top(int reference) { return Credits().Control(reference)->Layout.Offset.y; }

TEST_F(FlowTest, CreditsSectionsMoveDownWithTheLineBreaksOfANameBlock)
{
    // The English name blocks: none has a line break but the third, which has three.
    EXPECT_FLOAT_EQ(Top(TUICreditsMenu::kTitle), 10.0f);
    // Sections start at 250 and their names sit 50 below the heading. A section without line
    // breaks takes 150.
    EXPECT_FLOAT_EQ(Top(TUICreditsMenu::kFirstHeading), 250.0f);
    EXPECT_FLOAT_EQ(Top(TUICreditsMenu::kFirstNames), 300.0f);
    EXPECT_FLOAT_EQ(Top(TUICreditsMenu::kFirstHeading + 2) - Top(TUICreditsMenu::kFirstHeading + 1), 150.0f);
    // The third block's three line breaks add 75, so each break adds 25: 150 + 3 * 25 = 225.
    EXPECT_FLOAT_EQ(Top(TUICreditsMenu::kFirstHeading + 3) - Top(TUICreditsMenu::kFirstHeading + 2), 225.0f);
    EXPECT_FLOAT_EQ(Top(TUICreditsMenu::kFirstNames + 3), Top(TUICreditsMenu::kFirstHeading + 3) + 50.0f);
    // Eight sections of 150 plus the 75 for the line breaks put the closing part at 1525, the last
    // control at 1625 and the content's end at 2033.
    const float closing = 250.0f + 8 * 150.0f + 75.0f;
    EXPECT_FLOAT_EQ(Top(TUICreditsMenu::kClosing), closing);
    EXPECT_FLOAT_EQ(Top(TUICreditsMenu::kLast), closing + 100.0f);
    EXPECT_FLOAT_EQ(Credits().Control(TUICreditsMenu::kContent)->Layout.Offset.width, 1000.0f);
    EXPECT_FLOAT_EQ(Credits().Control(TUICreditsMenu::kContent)->Layout.Offset.height, closing + 508.0f);
    EXPECT_FLOAT_EQ(Credits().Control<UX::TPanel>(TUICreditsMenu::kScrollPanel)->contentHeight, closing + 508.0f);
    const char16_t* names = static_cast<UX::TLabel*>(Credits().Control(TUICreditsMenu::kFirstNames + 2))->text.GetText();
    ASSERT_NE(names, nullptr);
    // Compares the first 19 characters, the length of the expected heading, so the rest of the
    // block can change freely.
    EXPECT_EQ(std::u16string(names).substr(0, 19), u"Fields and machines");
}

TEST_F(FlowTest, CreditsScrollFromTheTopAndCloseOnAClickOrAtTheirEnd)
{
    Click(gUIMain.mainMenu.Control(TUIMainMenu::kCredits));
    UX::TControl* form = Credits().Form();
    ASSERT_TRUE(Shown(form));
    EXPECT_FALSE(Shown(gUIMain.mainMenu.Panel()));
    UX::TVScroller* scroller = Credits().Control<UX::TPanel>(TUICreditsMenu::kScrollPanel)->pVScroller;
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->position, 0);

    // Step 3 x 1 s x 24 a frame.
    timer.realFrameTime = 1.0f;
    form->UpdateEvent.Fire(form, nullptr);
    EXPECT_EQ(scroller->position, 72);
    Click(form);
    EXPECT_FALSE(Shown(form));
    EXPECT_TRUE(Shown(gUIMain.mainMenu.Panel()));
    // Neither flag set means the indicator is back at depth 0; focused marks depth 1.
    EXPECT_FALSE(gUIMain.mainMenu.Control(TUIMainMenu::kDepthIndicator1)->Flags & (UX::kFocused | UX::kPressed));

    // Shown again (once hidden) they start at the top, and close by themselves once scrolled through.
    form->Hide(1);
    Click(gUIMain.mainMenu.Control(TUIMainMenu::kCredits));
    EXPECT_EQ(scroller->position, 0);
    // Without room to scroll, the loop below would prove nothing about reaching the end.
    ASSERT_GT(scroller->GetMaxPosition(), 0);
    int frames = 0;
    // The frame time is still 1 s, so each pass scrolls by 72. The cap of 1000 passes keeps a form
    // that never closes from hanging the test; the check after the loop then fails.
    while (Shown(form) && frames++ < 1000)
        form->UpdateEvent.Fire(form, nullptr);
    EXPECT_FALSE(Shown(form));
    // The last step stops at the end even when a full 72 would pass it.
    EXPECT_EQ(scroller->position, scroller->GetMaxPosition());
    EXPECT_TRUE(Shown(gUIMain.mainMenu.Panel()));
    // Hidden, they do not scroll.
    form->Hide(1);
    scroller->SetPosition(0);
    form->UpdateEvent.Fire(form, nullptr);
    EXPECT_EQ(scroller->position, 0);
}

// ---------------------------------------------------------------------------
// Interactive tutorials

TUIInteractiveTutorialsMenu& Tutorials() { return gUI->interactiveTutorials; }
// The buttons have consecutive references, so i counts from the first one and must stay below
// kInteractiveTutorialButtons.
UX::TControl* TutorialButton(int i) { return Tutorials().Control(TUIInteractiveTutorialsMenu::kFirstButton + i); }

TEST_F(FlowTest, InteractiveTutorialsShowTheirCompletionAndStartTheChosenOne)
{
    const std::vector<std::string> names = {"locaTutorialPlough", "locaTutorialSow", "locaTutorialHarvest"};
    // The second argument is a bit mask of completed tutorials, with bit i for tutorial i: 0x2
    // marks only the second.
    SetTutorials(names, 0x2);
    Click(gUIMain.mainMenu.Control(TUIMainMenu::kNewGame));
    Click(gUI->selectGameMenu.Control(TUISelectGameMenu::kInteractiveTutorials));
    ASSERT_TRUE(Shown(Tutorials().Form()));
    EXPECT_FALSE(Shown(gUI->selectGameMenu.Form()));

    const TName normal(TUIInteractiveTutorialsMenu::kButtonStyle), selected(TUIInteractiveTutorialsMenu::kCompletedStyle);
    for (int i = 0; i < kInteractiveTutorialButtons; ++i)
    {
        SCOPED_TRACE(i);
        UX::TControl* button = TutorialButton(i);
        EXPECT_EQ(Shown(button), i < 3);
        if (i >= 3)
            continue;
        EXPECT_EQ(static_cast<UX::TButton*>(button)->text.key, TName(names[size_t(i)].c_str()));
        EXPECT_EQ(button->StyleName, i == 1 ? selected : normal);
        // Buttons are 60 high and 64 apart, so button 2 sits at 128 and the three together make
        // the list 192 high.
        EXPECT_FLOAT_EQ(button->Layout.Offset.y, 64.0f * i) << "kept its place";
        EXPECT_FLOAT_EQ(button->Layout.Offset.height, 60.0f);
    }
    EXPECT_FLOAT_EQ(Tutorials().Control<UX::TPanel>(TUIInteractiveTutorialsMenu::kListPanel)->contentHeight, 3 * 64.0f);

    // The preview takes the picture of the button under the pointer as it is.
    UX::TControl* preview = Tutorials().Control(TUIInteractiveTutorialsMenu::kPreview);
    // A copy taken before the event, so a resize of the preview would show up in the comparison.
    const UX::TRect frame = preview->Layout.Offset;
    TutorialButton(2)->MouseEnterEvent.Fire(TutorialButton(2), nullptr);
    EXPECT_EQ(preview->BackgroundImage.mode, 3);
    EXPECT_EQ(preview->BackgroundImage.pTexture, TutorialButton(2)->BackgroundImage.pTexture);
    EXPECT_FLOAT_EQ(preview->Layout.Offset.width, frame.width) << "not resized";
    EXPECT_FLOAT_EQ(preview->Layout.Offset.height, frame.height);

    // Back, the first completed meanwhile: it shows the selected style when the menu opens again.
    Click(Tutorials().Control(TUIInteractiveTutorialsMenu::kBack));
    EXPECT_FALSE(Shown(Tutorials().Form()));
    EXPECT_TRUE(Shown(gUI->selectGameMenu.Form()));
    EXPECT_TRUE(gUIMain.mainMenu.Control(TUIMainMenu::kDepthIndicator1)->Flags & UX::kFocused) << "depth 1";
    // Sets bit 0 beside bit 1 while the menu is hidden. The style changes only if opening the menu
    // reads the progress afresh.
    gTutorialManager->progress = 0x3;
    Click(gUI->selectGameMenu.Control(TUISelectGameMenu::kInteractiveTutorials));
    EXPECT_EQ(TutorialButton(0)->StyleName, selected);

    // The tutorials' level is not loaded: the game flow asks for it, to start tutorial 2 there.
    Click(TutorialButton(2));
    EXPECT_FALSE(Shown(Tutorials().Form()));
    EXPECT_EQ(RequestedLevel(), kTutorialLevel);
    EXPECT_EQ(gGame.request, kGameRequestTutorial);
    // The index counts from 0, so the third button asks for tutorial 2.
    EXPECT_EQ(gGame.tutorialIndex, 2);
}

TEST_F(FlowTest, InteractiveTutorialsShowAtMostFifteen)
{
    std::vector<std::string> names;
    // Twenty names are more than the fifteen buttons; the surplus must neither show nor lengthen
    // the list, which stays at 15 * 64 = 960.
    for (int i = 0; i < 20; ++i)
        names.push_back("locaTutorial" + std::to_string(i));
    SetTutorials(names, 0);
    Reshow(Tutorials().Form());
    for (int i = 0; i < kInteractiveTutorialButtons; ++i)
        EXPECT_TRUE(Shown(TutorialButton(i))) << i;
    EXPECT_FLOAT_EQ(Tutorials().Control<UX::TPanel>(TUIInteractiveTutorialsMenu::kListPanel)->contentHeight,
                    15 * 64.0f);
    // Going from a full list to one entry checks that buttons shown before are hidden again, not
    // just left as they were.
    SetTutorials({names[0]}, 0);
    Reshow(Tutorials().Form());
    EXPECT_TRUE(Shown(TutorialButton(0)));
    EXPECT_FALSE(Shown(TutorialButton(1)));
    // The menu belongs to the global gUI, so the form is not left open when the test ends.
    Tutorials().Form()->Hide(1);
}
}  // namespace
