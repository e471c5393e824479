// The text box: typing, deleting, caret and selection by keys and by the pointer, the clipboard,
// Enter and Escape, the buffered input it switches, its drawing, and the limits of a loaded box.

#include <string>

#include "core/system/clipboard.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/manager_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
constexpr uint32_t kDown = kInputKeyDown;

class TextBoxTest : public UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        canvas.AddFont("Arial");
        TTransitionStyle* style = state.AddStyle("Text");
        for (TTransition& t : style->aTransition)
        {
            t.Font = TName("Arial");
            t.FontSize = 20;  // ten pixels a character
        }
        bufferedBefore = gInputManager->bufferedUse;
        box = Make<TTextBox>("Box", 100, 50, 200, 30, Screen());
        box->ApplyStyle(TName("Text"));
        box->UpdateLayout(0);
        box->TextChangedEvent.Add(&events, &TEventLog::Record);
        box->EnterEvent.Add(&enters, &TEventLog::Record);
        box->EscapeEvent.Add(&escapes, &TEventLog::Record);
        box->SetFocus();
    }
    void TearDown() override
    {
        box->KillFocus();
        EXPECT_EQ(gInputManager->bufferedUse, bufferedBefore);
        UXTest::TearDown();
    }
    void SetText(const char16_t* text)
    {
        const std::u16string t(text);
        std::copy(t.begin(), t.end(), box->aText);
        box->aText[t.size()] = 0;
        box->textCount = t.empty() ? 0 : int(t.size()) + 1;
        box->ResetCaret();
    }
    std::u16string Text() const { return box->aText; }
    // Key events as the keyboard driver sends them: characters (with their key index, without the
    // key-down bit) and keys (with it).
    void Char(char16_t c, int key = 0, uint32_t modifiers = 0)
    {
        gInputManager->OnKeyEvent(TInputKeyEvent{modifiers, key, uint32_t(c)});
    }
    void Press(int key, uint32_t modifiers = 0) { gInputManager->OnKeyEvent(TInputKeyEvent{modifiers | kDown, key, 0}); }
    void Type(const char16_t* text)
    {
        for (const char16_t* c = text; *c; ++c)
            Char(*c);
    }
    // One frame of the box.
    void Update(float x = 0.0f)
    {
        TMouse mouse = Mouse(x, 60);
        box->Update(&mouse, 0.0f, 0);
    }
    std::pair<int, int> Selection() const { return {box->selectionStart, box->selectionEnd}; }

    TTextBox* box = nullptr;
    TEventLog events, enters, escapes;
    int bufferedBefore = 0;
};

TEST_F(TextBoxTest, TypingDeletingAndTheEventsOfAFrame)
{
    EXPECT_EQ(gInputManager->bufferedUse, bufferedBefore + 1);  // switched on once for the activation
    // Three characters and Enter in one frame: one change, then Enter.
    std::vector<std::string> order;
    struct TOrder
    {
        std::vector<std::string>* order;
        int Change(TControl*, void*) { order->push_back("change"); return 0; }
        int Enter(TControl*, void*) { order->push_back("enter"); return 0; }
    } recorder{&order};
    box->TextChangedEvent.Add(&recorder, &TOrder::Change);
    box->EnterEvent.Add(&recorder, &TOrder::Enter);
    Type(u"abc");
    Char(13, 28);
    Update();
    EXPECT_EQ(Text(), u"abc");
    EXPECT_EQ(order, (std::vector<std::string>{"change", "enter"}));
    EXPECT_EQ(events.Count(), 1);

    // Backspace at the start and Delete at the end change nothing and fire nothing.
    Press(141);  // Home
    Char(8, 14);
    Update();
    Press(149);  // End
    Press(153);  // Delete
    Update();
    EXPECT_EQ(Text(), u"abc");
    EXPECT_EQ(events.Count(), 1);
    Char(8, 14);
    Update();
    EXPECT_EQ(Text(), u"ab");
    EXPECT_EQ(events.Count(), 2);

    // Number pad keys without the key-down bit type digits; a control character and keys beyond the
    // typing keys type nothing; Escape is told.
    Char(0, 76);
    Char(9, 15);
    Char(u'x', 60);
    Char(27, 1);
    Update();
    EXPECT_EQ(Text(), u"ab5");
    EXPECT_EQ(escapes.Count(), 1);
    EXPECT_EQ(enters.Count(), 1);
}

TEST_F(TextBoxTest, AFullBoxTakesNothing)
{
    SetText(u"0123456789012345678901234567890");  // 31, the default maximum
    ASSERT_EQ(box->GetLength(), 31);
    Type(u"x");
    Update();
    EXPECT_EQ(box->GetLength(), 31);
    EXPECT_EQ(events.Count(), 0);
    EXPECT_EQ(box->InsertChar(u'y'), 0);
}

TEST_F(TextBoxTest, KeysMoveTheCaretAndTheSelection)
{
    struct TStep
    {
        int key;
        uint32_t modifiers;
        int caret;
        std::pair<int, int> selection;
    };
    // From the end of "abc".
    const TStep steps[] = {
        {145, kInputShift, 2, {2, 3}},   // shift+Left selects the character before the caret
        {145, kInputShift, 1, {1, 3}},   // "bc"
        {147, kInputShift, 2, {2, 3}},   // shift+Right shrinks it to "c"
        {145, 0, 1, {-1, -1}},           // Left drops it
        {141, kInputShift, 0, {0, 1}},   // shift+Home: from the start to the caret
        {149, kInputShift, 3, {0, 3}},   // shift+End extends it to the end
        {141, 0, 0, {-1, -1}},           // Home
        {145, kInputShift, 0, {0, 1}},   // at the start: the first character, the caret stays
        {149, 0, 3, {-1, -1}},           // End
        {147, kInputShift, 3, {2, 3}},   // at the end: the last character, the caret stays
        {147, 0, 3, {-1, -1}},           // Right stops at the end
    };
    SetText(u"abc");
    for (const TStep& s : steps)
    {
        Press(s.key, s.modifiers);
        Update();
        EXPECT_EQ(box->caret, s.caret) << s.key << " " << s.modifiers;
        EXPECT_EQ(Selection(), s.selection) << s.key << " " << s.modifiers;
    }
}

TEST_F(TextBoxTest, TypingReplacesTheSelection)
{
    SetText(u"abcd");
    Press(145, kInputShift);
    Press(145, kInputShift);
    Type(u"X");
    Update();
    EXPECT_EQ(Text(), u"abX");
    EXPECT_EQ(box->caret, 3);
    // A selection made forwards: the caret moves back by its length first.
    Press(141);
    Press(147, kInputShift);
    Press(147, kInputShift);
    Char(8, 14);
    Update();
    EXPECT_EQ(Text(), u"X");
    EXPECT_EQ(box->caret, 0);
}

TEST_F(TextBoxTest, ClipboardCopyAndPaste)
{
    SetText(u"hay");
    Char(1, 30, kInputCtrl);  // ctrl+A
    Update();
    EXPECT_EQ(Selection(), (std::pair<int, int>{0, 3}));
    Char(3, 46, kInputCtrl);  // ctrl+C
    Press(149);
    Char(22, 47, kInputCtrl);  // ctrl+V
    Update();
    EXPECT_EQ(Text(), u"hayhay");
    __ClipboardSetTextW(u"b\nale");
    Char(22, 47, kInputCtrl);
    Update();
    EXPECT_EQ(Text(), u"hayhaybale");  // control characters do not go in
    // ctrl+A on an empty box selects nothing.
    SetText(u"");
    Char(1, 30, kInputCtrl);
    Update();
    EXPECT_FALSE(box->HasSelection());
}

TEST_F(TextBoxTest, DraggingThePointerSelects)
{
    SetText(u"abcdef");
    // Characters are 10 pixels wide from x = 100: index 1 is under 115, index 4 under 145.
    EXPECT_EQ(box->CharIndexAt(90), 0);
    EXPECT_EQ(box->CharIndexAt(115), 1);
    EXPECT_EQ(box->CharIndexAt(400), 6);
    TMouse down = Mouse(115, 60, kMouseLeftPressed | kMouseLeftHeld);
    box->OnPointerDown(&down);
    Update(115);
    EXPECT_FALSE(box->HasSelection());  // a press without moving
    Update(145);
    EXPECT_EQ(Selection(), (std::pair<int, int>{1, 4}));
    Update(105);
    EXPECT_EQ(Selection(), (std::pair<int, int>{0, 1}));
    TMouse up = Mouse(105, 60, kMouseLeftReleased);
    box->OnPointerUp(&up);
    Update(145);
    EXPECT_EQ(Selection(), (std::pair<int, int>{0, 1}));
    box->OnClick(&up);
    EXPECT_EQ(box->caret, 0);
}

TEST_F(TextBoxTest, DrawingPasswordsPlaceholderAndCaret)
{
    SetText(u"secret");
    box->password = 1;
    box->RenderContent();
    ASSERT_NE(canvas.Find("text"), nullptr);
    EXPECT_EQ(canvas.Find("text")->text, u"******");
    EXPECT_EQ(canvas.Count("line"), 2);  // the caret: two lines a pixel apart
    const TCall* caret = canvas.Find("line");
    EXPECT_FLOAT_EQ(caret->rect[0], 160);
    EXPECT_FLOAT_EQ(caret->rect[1], 52);  // the inset of 2
    // A selection is filled and outlined; no caret then.
    canvas.Clear();
    Press(145, kInputShift);
    Update();
    box->RenderContent();
    ASSERT_NE(canvas.Find("fill"), nullptr);
    EXPECT_FLOAT_EQ(canvas.Find("fill")->rect[0], 150);
    EXPECT_FLOAT_EQ(canvas.Find("fill")->rect[2], 160);
    EXPECT_NEAR(canvas.Find("fill")->color.a, 128.0f / 255.0f, 1e-6f);
    EXPECT_NE(canvas.Find("outline"), nullptr);
    EXPECT_EQ(canvas.Count("line"), 0);
    // A long text scrolls so that its end stays in view.
    box->password = 0;
    SetText(u"abcdefghijklmnopqrstuvwxyz");
    canvas.Clear();
    box->RenderContent();
    EXPECT_FLOAT_EQ(box->scroll, 260.0f - 190.0f);
    EXPECT_FLOAT_EQ(canvas.Find("text")->rect[0], 100.0f - 70.0f);
    // Empty and without the focus: the placeholder, no caret; with the focus the caret, no placeholder.
    SetText(u"");
    box->placeholder = TName("PlayerName");
    box->KillFocus();
    canvas.Clear();
    box->RenderContent();
    ASSERT_NE(canvas.Find("text"), nullptr);
    EXPECT_EQ(canvas.Find("text")->text, u"PlayerName");  // the key's text in no language: its name
    EXPECT_EQ(canvas.Count("line"), 0);
    box->SetFocus();
    canvas.Clear();
    box->RenderContent();
    EXPECT_EQ(canvas.Find("text"), nullptr);
    EXPECT_EQ(canvas.Count("line"), 2);
}

TEST_F(TextBoxTest, LoadedBoxesAreKeptWithinTheirLimits)
{
    TLogCapture log;
    TTextBox loaded;
    loaded.Name = TName("Loaded");
    loaded.maxLength = 500;
    loaded.textCount = 300;
    for (char16_t& c : loaded.aText)
        c = u'z';
    loaded.caret = 400;
    loaded.selectionStart = 5;
    loaded.selectionEnd = 2;
    loaded._CheckRecord();
    EXPECT_EQ(loaded.maxLength, 127);
    EXPECT_EQ(loaded.textCount, 128);
    EXPECT_EQ(loaded.aText[127], 0);
    EXPECT_EQ(loaded.caret, 127);
    EXPECT_FALSE(loaded.HasSelection());
    EXPECT_TRUE(log.Contains("UX::TTextBox::_CheckRecord(): error: 'Loaded': a maximum length of 500, at most 127 is kept"));
    EXPECT_TRUE(log.Contains("'Loaded': a text count of 300, at most 128 is kept"));
}
}  // namespace
