// Events, the pointer pass (hover, press, click, cancel, capture, modal form, tooltips, bubbling)
// and named actions.

#include "ux_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
// The root stands for a layer and its children for the forms on it. Tests send pointer passes
// through Frame and then read flags, event logs and played sounds.
class EventTest : public UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        root = Screen();
        TTransitionStyle* style = state.AddStyle("Button");
        style->pSoundOnClick = Sound();
    }
    static TGameSound* Sound()
    {
        // Being static, the int keeps one address for the whole run, so every call returns the
        // same sound to compare with.
        static int record;
        return reinterpret_cast<TGameSound*>(&record);
    }
    // One pointer pass, as the UX manager runs it: the root's children stand for the forms of a
    // layer, the top (last) one first.
    UX::TMouse Frame(float x, float y, uint32_t buttons)
    {
        UX::TMouse mouse = Mouse(x, y, buttons);
        root->ClearEnterFlags();
        // AddChild order is drawing order, so the walk starts at the last child and goes back. All
        // forms share one mouse record, which is how a form further down learns that the pointer
        // is already taken.
        for (TControl* form = root->lChild.pLast; form; form = form->pPrev)
            form->HandleMouse(&mouse, 1);
        return mouse;
    }
    TControl* Button(const char* name, float x, float y)
    {
        TControl* button = Make(name, x, y, 100, 50, root);
        button->Flags |= kTabStop;
        button->ApplyStyle(TName("Button"));
        // The rectangles must be laid out before the first pass, or the pointer has nothing to
        // hit.
        root->UpdateLayout(1);
        return button;
    }
    TControl* root = nullptr;
};

TEST_F(EventTest, HandlerListsKeepOneHandlerPerOwnerAndMethod)
{
    TEventLog first, second;
    TEventCallbackList event;
    event.Add(&first, &TEventLog::Record);
    event.Add(&first, &TEventLog::Record);
    // The third argument selects a second list: list 0 still counts one handler, and the lookup
    // finds this handler only when given the same argument.
    event.Add(&second, &TEventLog::Record, 1);
    second.answer = 7;
    EXPECT_EQ(event.aList[0].count, 1);
    EXPECT_EQ(event.IndexOf(&second, &TEventLog::Record, 1), 0);
    EXPECT_EQ(event.IndexOf(&second, &TEventLog::Record), -1);
    int argument = 0;
    EXPECT_EQ(event.Fire(nullptr, &argument), 7);  // the result of the last handler
    EXPECT_EQ(first.Count(), 1);
    EXPECT_EQ(second.entries[0].argument, &argument);

    // List 0 now holds two handlers, which is its limit, so a third ends the program. The death
    // test runs in a child process and leaves this one's list as it was.
    event.Add(&second, &TEventLog::Record);
    TEventLog third;
    EXPECT_DEATH(event.Add(&third, &TEventLog::Record), "count too big");
    TEventCallback::TObjectBase unbound;
    EXPECT_DEATH(unbound.Execute(nullptr, nullptr), "unimplemented");
}

TEST_F(EventTest, TheLaterOfOverlappingSiblingsTakesThePointer)
{
    // A spans x 0 to 100 and B 50 to 150. At x = 25 only A is hit, at x = 75 both are, and B wins
    // as the later child.
    TControl* a = Button("A", 0, 0);
    TControl* b = Button("B", 50, 0);
    TEventLog aLeaves, bEnters;
    a->MouseLeaveEvent.Add(&aLeaves, &TEventLog::Record);
    b->MouseEnterEvent.Add(&bEnters, &TEventLog::Record);
    Frame(25, 20, 0);
    EXPECT_TRUE(a->Flags & kHovered);
    UX::TMouse mouse = Frame(75, 20, 0);
    EXPECT_TRUE(b->Flags & kHovered);
    EXPECT_FALSE(a->Flags & kHovered);
    // Lying under the pointer and being hovered are separate: A keeps the first flag although B
    // has taken the pointer.
    EXPECT_TRUE(a->Flags & kPointerInside);
    EXPECT_EQ(aLeaves.Count(), 1);
    EXPECT_EQ(bEnters.Count(), 1);
    EXPECT_EQ(mouse.result, kMouseTaken);
    EXPECT_TRUE(root->Flags & (kChildHovered | kChildEntered));
}

TEST_F(EventTest, PressAndReleaseClickWithSoundAndFocus)
{
    TControl* button = Button("Button", 0, 0);
    TEventLog clicks, downs, ups;
    button->ClickEvent.Add(&clicks, &TEventLog::Record);
    button->PointerDownEvent.Add(&downs, &TEventLog::Record);
    button->PointerUpEvent.Add(&ups, &TEventLog::Record);
    Frame(10, 10, 0);
    // The press adds kMouseButtonTaken to the result, while a hover yields kMouseTaken alone.
    UX::TMouse press = Frame(10, 10, kMouseLeftHeld | kMouseLeftPressed);
    EXPECT_EQ(press.result, kMouseTaken | kMouseButtonTaken);
    EXPECT_EQ(state.focus, button);
    EXPECT_TRUE(button->Flags & (kPressed | kPressedInside));
    EXPECT_EQ(button->TargetState, kStatePressed);
    // The release is 2 pixels away from the press but still on the button, so it counts as a
    // click.
    Frame(12, 10, kMouseLeftReleased);
    EXPECT_EQ(downs.Count(), 1);
    EXPECT_EQ(clicks.Count(), 1);
    EXPECT_EQ(ups.Count(), 1);
    EXPECT_FALSE(button->Flags & (kPressed | kPressedInside));
    // Hover, press and release together play one sound.
    EXPECT_EQ(PlayedSounds(), std::vector<TGameSound*>{Sound()});

    // A press on empty space takes nothing.
    UX::TMouse away = Frame(500, 500, kMouseLeftHeld | kMouseLeftPressed);
    EXPECT_EQ(away.result, 0u);
}

TEST_F(EventTest, DraggingOffCancelsThePress)
{
    TControl* button = Button("Button", 0, 0);
    TEventLog clicks, ups;
    button->ClickEvent.Add(&clicks, &TEventLog::Record);
    button->PointerUpEvent.Add(&ups, &TEventLog::Record);
    Frame(10, 10, kMouseLeftHeld | kMouseLeftPressed);
    EXPECT_EQ(state.focus, button);
    // Leaving the button with the mouse held ends the press at once: the up event fires here, not
    // at the release, and the focus is dropped. The later release therefore adds no second up
    // event.
    Frame(300, 10, kMouseLeftHeld);
    EXPECT_EQ(ups.Count(), 1);
    EXPECT_EQ(state.focus, nullptr);
    EXPECT_FALSE(button->Flags & (kHovered | kPressed | kPressedInside));
    Frame(300, 10, kMouseLeftReleased);
    EXPECT_EQ(ups.Count(), 1);
    EXPECT_EQ(clicks.Count(), 0);
    EXPECT_TRUE(PlayedSounds().empty());
}

TEST_F(EventTest, AReleaseOverAControlWithoutItsPressPlaysTheSoundOnly)
{
    TControl* button = Button("Button", 0, 0);
    TEventLog clicks, ups;
    button->ClickEvent.Add(&clicks, &TEventLog::Record);
    button->PointerUpEvent.Add(&ups, &TEventLog::Record);
    // The press lands on empty space and the held pointer is then moved onto the button. The
    // release there fires the up event and the sound, but a click needs a press that began on the
    // button.
    Frame(300, 10, kMouseLeftHeld | kMouseLeftPressed);
    Frame(10, 10, kMouseLeftHeld);
    Frame(10, 10, kMouseLeftReleased);
    EXPECT_EQ(clicks.Count(), 0);
    EXPECT_EQ(ups.Count(), 1);
    EXPECT_EQ(PlayedSounds().size(), 1u);
}

TEST_F(EventTest, ACaptureKeepingControlStaysHoveredUntilTheRelease)
{
    TControl* thumb = Button("Thumb", 0, 0);
    // Has to be set before the press, since the press is what makes the thumb the capture control.
    thumb->Flags |= kKeepsCapture;
    TControl* other = Button("Other", 200, 0);
    TEventLog clicks;
    thumb->ClickEvent.Add(&clicks, &TEventLog::Record);
    Frame(10, 10, kMouseLeftHeld | kMouseLeftPressed);
    EXPECT_EQ(state.capture, thumb);
    // x = 210 lies on Other, which spans 200 to 300, yet the thumb stays hovered and takes the
    // pointer.
    UX::TMouse drag = Frame(210, 10, kMouseLeftHeld);
    EXPECT_TRUE(thumb->Flags & kHovered);
    EXPECT_FALSE(other->Flags & kHovered);  // only the capture control handles the pointer
    EXPECT_EQ(drag.result, kMouseTaken);
    // The click goes to the thumb although the pointer is over Other, because the thumb holds the
    // capture.
    Frame(210, 10, kMouseLeftReleased);
    EXPECT_EQ(clicks.Count(), 1);
    // By the end of the first pass without buttons the capture is gone and the thumb is no longer
    // hovered. Other is given one more pass to become hovered.
    Frame(210, 10, 0);
    EXPECT_EQ(state.capture, nullptr);
    EXPECT_FALSE(thumb->Flags & kHovered);
    Frame(210, 10, 0);
    EXPECT_TRUE(other->Flags & kHovered);
}

TEST_F(EventTest, OnlyControlsInsideTheModalFormTakeThePointer)
{
    TControl* dialog = Make("Dialog", 0, 0, 400, 400, root);
    TControl* inside = Make("Inside", 0, 0, 100, 100, dialog);
    TControl* under = Button("Under", 200, 200);  // drawn over the dialog, outside it
    root->UpdateLayout(1);
    state.modal = dialog;
    // The point lies in both the dialog and Under. Under is the later sibling but no descendant of
    // the modal form, so it only records that the pointer is inside.
    Frame(210, 210, 0);
    EXPECT_FALSE(under->Flags & kHovered);
    EXPECT_TRUE(under->Flags & kPointerInside);
    Frame(10, 10, 0);
    EXPECT_TRUE(inside->Flags & kHovered);
}

TEST_F(EventTest, PartsSendEnterAndLeaveToTheirComposite)
{
    TControl* composite = Make("Composite", 0, 0, 200, 100, root);
    TControl* part = Make("Part", 0, 0, 50, 50, composite);
    part->Flags |= kPart;
    root->UpdateLayout(1);
    TEventLog enters, leaves;
    composite->MouseEnterEvent.Add(&enters, &TEventLog::Record);
    composite->MouseLeaveEvent.Add(&leaves, &TEventLog::Record);
    // The part is what gets hovered, but the event is raised on the composite and names it as the
    // sender.
    Frame(10, 10, 0);
    ASSERT_EQ(enters.Count(), 1);
    EXPECT_EQ(enters.entries[0].sender, composite);
    EXPECT_TRUE(part->Flags & kHovered);
    // x = 150 is past the part's 50 pixels but within the composite's 200. The part's leave and
    // the composite's own enter both reach the same logs, so handlers see two enters and one leave
    // while the pointer never left the composite.
    Frame(150, 10, 0);  // into the composite itself: the part leaves, the composite is entered
    EXPECT_EQ(leaves.Count(), 1);
    EXPECT_EQ(enters.Count(), 2);
}

TEST_F(EventTest, TooltipsBeginOnEnterAndEndOnLeaveAndClicks)
{
    TControl* button = Button("Button", 0, 0);
    TRecordingToolTip tip;
    button->pToolTip = &tip;
    button->Flags |= kToolTip;
    Frame(10, 10, 0);
    Frame(10, 10, kMouseRightHeld | kMouseRightPressed);
    Frame(300, 10, 0);
    // Begin comes from the enter, the first end from the right press and the second from leaving.
    EXPECT_EQ(tip.calls, (std::vector<std::string>{"begin", "end", "end"}));
    // Disabling hides the tooltip even though the pointer has already left the button.
    button->Disable();
    EXPECT_EQ(tip.calls.back(), "hide");
}

TEST_F(EventTest, BuiltInActionsAndTheActionEvent)
{
    TControl* panel = Button("Panel", 0, 0);
    TEventLog actions, shows, hides, clicks;
    panel->ActionEvent.Add(&actions, &TEventLog::RecordName);
    panel->ShowEvent.Add(&shows, &TEventLog::Record);
    panel->HideEvent.Add(&hides, &TEventLog::Record);
    panel->ClickEvent.Add(&clicks, &TEventLog::Record);
    EXPECT_EQ(panel->ExecuteAction(panel, TName("$Show"), 0), 0);  // already visible: nothing
    EXPECT_EQ(shows.Count(), 0);
    // A direct call fires the hide event but is no action, so the action log counts only the two
    // ExecuteAction calls around it.
    panel->Hide(1);
    EXPECT_EQ(hides.Count(), 1);
    EXPECT_EQ(panel->ExecuteAction(panel, TName("$Hide"), 0), 0);  // already hidden: nothing
    EXPECT_EQ(hides.Count(), 1);
    EXPECT_EQ(actions.Count(), 2);
    EXPECT_EQ(actions.names[1], TName("$Hide"));

    panel->ExecuteAction(panel, TName("$Show"), 0);
    panel->ExecuteAction(panel, TName("$Focus"), 0);
    EXPECT_EQ(state.focus, panel);
    // The sender given to ExecuteAction is handed on to the click event: the log shows root,
    // although the panel performs the action.
    panel->ExecuteAction(root, TName("$OnClick"), 0);
    ASSERT_EQ(clicks.Count(), 1);
    EXPECT_EQ(clicks.entries[0].sender, root);
    panel->ExecuteAction(panel, TName("$Disable"), 0);
    EXPECT_FALSE(panel->Flags & kEnabled);
    panel->ExecuteAction(panel, TName("$Deactivate"), 0);
    EXPECT_FALSE(panel->Flags & kActive);
}

TEST_F(EventTest, AnAncestorTakingActionsFromChildrenCanBlockThem)
{
    // Stands in for a form that filters actions: it records what it is asked and returns the
    // answer the test chose.
    struct TGuard : TControl
    {
        int OnAction(TControl*, TName action) override
        {
            seen.push_back(action);
            return answer;
        }
        std::vector<TName> seen;
        int answer = 1;
    };
    TGuard* guard = Make<TGuard>("Guard", 0, 0, 500, 500, root);
    guard->Flags |= kActionsFromChildren;
    // Middle lacks the flag, so the request has to travel past it to reach the guard.
    TControl* middle = Make("Middle", 0, 0, 100, 100, guard);
    TControl* child = Make("Child", 0, 0, 10, 10, middle);
    TEventLog clicks;
    child->ClickEvent.Add(&clicks, &TEventLog::Record);
    // A nonzero answer stops the action before the click event fires and becomes the return value.
    // The guard is asked once.
    EXPECT_EQ(child->ExecuteAction(child, TName("$OnClick"), 0), 1);
    EXPECT_EQ(clicks.Count(), 0);
    EXPECT_EQ(guard->seen, std::vector<TName>{TName("$OnClick")});
    // With an answer of 0 the same action goes through.
    guard->answer = 0;
    EXPECT_EQ(child->ExecuteAction(child, TName("$OnClick"), 0), 0);
    EXPECT_EQ(clicks.Count(), 1);
}

TEST_F(EventTest, AtMostEightNamedActions)
{
    TLogCapture log;
    TControl* form = Make("Form");
    // The text is split into a modifier and a key, and the last argument is stored as the scope.
    form->AddAction(TName("TabPrev"), "shift+Tab", 2);
    EXPECT_EQ(form->aAction[0].scope, 2);
    EXPECT_EQ(form->aAction[0].bind.modifiers, kInputShift);
    EXPECT_STREQ(__GetKeyName(form->aAction[0].bind.key), "Tab");
    // Eight more calls after the first make nine. The ninth is refused with a logged error, and
    // the count stays at 8.
    for (int i = 1; i < 9; ++i)
        form->AddAction(TName("$OnClick"), "Enter", 0);
    EXPECT_EQ(form->aAction.count, 8);
    EXPECT_TRUE(log.Contains("UX::TControl::AddAction(): error: 'Form': the control has 8 named actions already"));
}
}  // namespace
