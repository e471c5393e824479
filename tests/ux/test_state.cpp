// Control states (show, hide, enable, focus), tab navigation, the update pass and drawing with
// cross-fades and clip stages.

#include "ux_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
// Drives controls through hiding, enabling, focus, tab order, layout, updating and drawing, then
// checks their flags, their events and the recorded canvas calls. The tests build their trees with
// Make under root, a 1920 by 1200 screen that SetUp lays out, and advance time by hand through the
// second argument of UpdateTree. The Slow style gives every transition a duration of 1.0, so a
// pass of 0.5 stops in the middle of one. Focus, capture and the pressed control are read from the
// shared manager state. DrawTest adds a style with images and clears the canvas between renders so
// that each one is judged alone.
class StateTest : public UXTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first: it installs the canvas and the manager state that the
        // controls work with.
        UXTest::SetUp();
        state.AddStyle("Slow", 1.0f);
        root = Screen();
    }
    TControl* root = nullptr;
    TEventLog hides, shows;
};

TEST_F(StateTest, HideThenShowBeforeTheHideEnds)
{
    for (int mode : {0, 2})
    {
        SCOPED_TRACE(mode);
        TControl* control = Make("Panel", 0, 0, 100, 100, root);
        control->ApplyStyle(TName("Slow"));
        control->HideEvent.Add(&hides, &TEventLog::Record);
        control->ShowEvent.Add(&shows, &TEventLog::Record);
        control->Hide(0);
        EXPECT_TRUE(control->Flags & kHiding);
        // Uses 0.5 of the hide's 1.0, so Show meets a transition that is still running.
        control->UpdateTree(nullptr, 0.5f);
        control->Show(mode);
        EXPECT_FALSE(control->Flags & kHiding);
        EXPECT_TRUE(control->Flags & kVisible);
        if (mode == 0)
        {
            // Restarted from Hidden, towards Normal with Normal's duration.
            EXPECT_EQ(control->State, kStateHidden);
            EXPECT_EQ(control->TargetState, kStateNormal);
            EXPECT_FLOAT_EQ(control->TransitionLeft, 1.0f);
        }
        else
            EXPECT_EQ(control->State, kStateNormal);
        // 1.5 is longer than a whole transition, so the restarted one from mode 0 ends within this
        // single pass.
        control->UpdateTree(nullptr, 1.5f);
        EXPECT_EQ(control->State, kStateNormal);
        EXPECT_EQ(shows.Count(), 1);
        // The log is shared by both passes and must be emptied for the count of 1 to hold again.
        // The hide log is not emptied, so the zero checked after the loop covers both modes.
        shows.entries.clear();
    }
    EXPECT_EQ(hides.Count(), 0);
}

TEST_F(StateTest, FinishedHideClearsFocusCaptureAndActivity)
{
    TControl* form = Make("Form", 0, 0, 500, 500, root);
    TControl* field = Make("Field", 0, 0, 100, 20, form);
    field->Flags |= kTabStop;
    field->ApplyStyle(TName("Slow"));
    // SetFocus answers 0 when the focus moves and 1 when nothing changes.
    ASSERT_EQ(field->SetFocus(), 0);
    EXPECT_EQ(state.focus, field);
    EXPECT_TRUE(form->Flags & (kActive | kChildFocused));
    // Set directly, without a mouse press, so that the end of the hide has a capture to release.
    state.capture = field;
    TEventLog visibility;
    field->HideEvent.Add(&hides, &TEventLog::Record);
    field->VisibilityEvent.Add(&visibility, &TEventLog::Record);

    field->Hide(0);
    field->UpdateTree(nullptr, 0.5f);
    // HideEvent waits for the end of the transition: 0.5 has passed here, and the next pass brings
    // the sum to 1.1, beyond the duration of 1.0.
    EXPECT_EQ(hides.Count(), 0);
    field->UpdateTree(nullptr, 0.6f);  // the hide transition ends
    EXPECT_EQ(hides.Count(), 1);
    EXPECT_EQ(visibility.Count(), 1);
    // A zero result needs all four bits to be clear, so one check covers visibility, the hide in
    // progress, focus and activity.
    EXPECT_FALSE(field->Flags & (kVisible | kHiding | kFocused | kActive));
    EXPECT_FALSE(form->Flags & (kActive | kChildFocused));
    EXPECT_EQ(state.focus, nullptr);
    EXPECT_EQ(state.capture, nullptr);
    EXPECT_EQ(field->State, kStateHidden);

    // Hiding a parent hides its children at once through their parent-visible bit.
    TControl* child = Make("Child", 0, 0, 10, 10, form);
    child->Flags |= kHovered | kPressed;
    // No update pass runs between this call and the checks, so the child's hover and press bits
    // must be cleared by Hide itself.
    form->Hide(1);
    EXPECT_FALSE(child->IsShown());
    EXPECT_FALSE(child->Flags & (kHovered | kPressed));
    // The child itself was never hidden, so showing its parent is enough to bring it back.
    form->Show(0);
    EXPECT_TRUE(child->IsShown());
}

TEST_F(StateTest, EnableAndDisableReachEveryDescendant)
{
    TControl* a = Make("A", 0, 0, 10, 10, root);
    TControl* b = Make("B", 0, 0, 10, 10, a);
    TControl* c = Make("C", 0, 0, 10, 10, b);
    TEventLog enables;
    a->EnableEvent.Add(&enables, &TEventLog::Record);
    state.capture = a;
    // The order matters: b is already disabled by its own call when a is disabled, so enabling a
    // later must not enable b as well.
    b->Disable();
    a->Disable();
    EXPECT_FALSE(b->Flags & kParentEnabled);
    EXPECT_FALSE(c->Flags & kParentEnabled);
    EXPECT_EQ(state.capture, nullptr);
    a->Enable();
    // The deeper levels get ParentEnabled whatever their parents' own bits.
    EXPECT_TRUE(c->Flags & kParentEnabled);
    // b has an enabled parent again, but its own Disable still counts.
    EXPECT_FALSE(b->IsEffectivelyEnabled());
    // One event came from Disable and one from Enable. The repeated Enable below changes nothing
    // and adds none.
    EXPECT_EQ(enables.Count(), 2);
    a->Enable();
    EXPECT_EQ(enables.Count(), 2);

    // Initialising a disabled control sends it to Disabled at once.
    c->Disable();
    c->InitializeTree();
    EXPECT_EQ(c->State, kStateDisabled);
    // No target state means that no transition is left to run.
    EXPECT_EQ(c->TargetState, kStateNone);
}

TEST_F(StateTest, FocusWalksUpToATabStopAndMovesBetweenControls)
{
    TControl* form = Make("Form", 0, 0, 500, 500, root);
    TControl* first = Make("First", 0, 0, 100, 20, form);
    TControl* second = Make("Second", 0, 40, 100, 20, form);
    first->Flags |= kTabStop;
    second->Flags |= kTabStop;
    TControl* label = Make("Label", 0, 0, 50, 10, first);
    TEventLog activations;
    form->ActivateEvent.Add(&activations, &TEventLog::Record);

    EXPECT_EQ(label->SetFocus(), 0);  // the label is no tab stop: its parent takes the focus
    EXPECT_EQ(state.focus, first);
    EXPECT_TRUE(first->Flags & (kFocused | kActive));
    EXPECT_EQ(label->SetFocus(), 1);  // already focused
    EXPECT_EQ(second->SetFocus(), 0);
    EXPECT_FALSE(first->Flags & kFocused);
    EXPECT_TRUE(second->Flags & kFocused);
    EXPECT_TRUE(form->Flags & (kActive | kChildFocused));
    EXPECT_EQ(activations.Count(), 2);  // lost with the first focus, taken again with the second

    second->KillFocus();
    EXPECT_EQ(state.focus, nullptr);
    EXPECT_FALSE(form->Flags & (kActive | kChildFocused));
    // Neither Plain nor the controls above it were made tab stops, so the walk up finds no taker
    // and SetFocus answers 1.
    EXPECT_EQ(Make("Plain", 0, 0, 1, 1, form)->SetFocus(), 1);

    second->Flags |= kPassPointer;
    second->SetPressed(1, 1);
    EXPECT_EQ(state.pressed, second);
    EXPECT_EQ(second->State, kStatePressed);  // immediate
    second->SetPressed(0, 1);
    EXPECT_EQ(state.pressed, nullptr);
}

TEST_F(StateTest, TabOrderWrapsAndSkipsHiddenAndDisabledSubtrees)
{
    TControl* form = Make("Form", 0, 0, 500, 500, root);
    // Makes a tab stop with an explicit index. The searches below go by this index and not by the
    // order in which the controls were added.
    auto stop = [&](const char* name, int index, TControl* parent) {
        TControl* c = Make(name, 0, 0, 10, 10, parent);
        c->Flags |= kTabStop;
        c->TabIndex = index;
        return c;
    };
    TControl* a = stop("A", 1, form);
    TControl* group = Make("Group", 0, 0, 100, 100, form);
    TControl* b = stop("B", 2, group);
    TControl* c = stop("C", 3, form);
    // A part that keeps index 0 stays out of the tab order. That is why the search from -1 below
    // answers A with index 1, and why the backward search from 1 wraps to C.
    TControl* part = stop("Part", 0, form);
    part->Flags |= kPart;

    EXPECT_EQ(form->NextTabStop(-1), a);
    // B is a child of the group, so the search goes down into nested controls and compares indexes
    // across the whole form.
    EXPECT_EQ(form->NextTabStop(1), b);
    EXPECT_EQ(form->NextTabStop(3), a);   // wraps to the first
    EXPECT_EQ(form->PrevTabStop(1), c);   // wraps to the last
    // The start index need not belong to a control: from 1000 the nearest lower index is C's 3.
    EXPECT_EQ(form->PrevTabStop(1000), c);
    group->Disable();
    EXPECT_EQ(form->NextTabStop(1), c);   // a disabled subtree is not searched
    // Enabled again before it is hidden, so that only the hiding can explain why B is passed over
    // next.
    group->Enable();
    group->Hide(1);
    EXPECT_EQ(form->PrevTabStop(3), a);
    part->TabIndex = 9;                   // a part with a tab index of its own takes part
    EXPECT_EQ(form->NextTabStop(3), part);
    form->Disable();
    // The form on which the search starts is tested too: once it is disabled, its stops are out of
    // reach.
    EXPECT_EQ(form->NextTabStop(-1), nullptr);
}

TEST_F(StateTest, CodeSetPositionsAreLaidOutEveryFrameWithTheirSubtree)
{
    TControl* form = Make("Form", 0, 0, 500, 500, root);
    TControl* child = Make("Child", 10, 10, 50, 50, form);
    TControl* grandchild = Make("Grandchild", 5, 5, 10, 10, child);
    // Gives the whole tree a first layout, so the later rectangles show what the update pass
    // changed.
    root->UpdateLayout(1);
    form->SetPosition(100, 0);
    form->UpdateTree(nullptr, 0.0f);
    // The form's 100 plus the child's offset of 10 gives 110, and the grandchild's offset of 5
    // makes 115.
    EXPECT_FLOAT_EQ(child->FrameRect.x, 110);
    EXPECT_FLOAT_EQ(grandchild->FrameRect.x, 115);
    // SetPosition was called on the form alone, so the set bits must have been handed down through
    // the child.
    EXPECT_TRUE(grandchild->Flags & (kSizeSet | kPositionSet));
    // Both fields are written because Make keeps the position in the offset and in the anchor. The
    // next pass then gives 200 + 10 + 5 = 215 for the grandchild.
    form->Layout.Offset.x = form->Anchors.left = 200;  // moved without telling: still followed
    form->UpdateTree(nullptr, 0.0f);
    EXPECT_FLOAT_EQ(grandchild->FrameRect.x, 215);

    // Without set bits a control keeps its layout until asked.
    TControl* still = Make("Still", 0, 0, 10, 10, root);
    still->UpdateLayout(0);
    still->Layout.Offset.x = still->Anchors.left = 50;
    still->UpdateTree(nullptr, 0.0f);
    EXPECT_FLOAT_EQ(still->FrameRect.x, 0);
}

TEST_F(StateTest, UpdatePassReportsChangesAndSkipsHiddenControls)
{
    struct TProbe : TControl
    {
        // Keeps the change argument of each call, so the vector shows both how often Update ran
        // and what it was told.
        void Update(TMouse*, float, int changed) override { changes.push_back(changed); }
        std::vector<int> changes;
    };
    TProbe* probe = Make<TProbe>("Probe", 0, 0, 10, 10, root);
    TEventLog updates;
    probe->UpdateEvent.Add(&updates, &TEventLog::Record);
    // Starts with the bit clear, so the first pass has to report 0.
    probe->Flags &= ~kChanged;
    probe->UpdateTree(nullptr, 0.0f);
    probe->Flags |= kChanged;
    probe->UpdateTree(nullptr, 0.0f);
    // Nothing here clears kChanged after the second pass, so a 0 now proves that the pass consumed
    // the bit.
    probe->UpdateTree(nullptr, 0.0f);
    EXPECT_EQ(probe->changes, (std::vector<int>{0, 1, 0}));
    probe->Hide(1);
    probe->UpdateTree(nullptr, 0.0f);
    EXPECT_EQ(probe->changes.size(), 3u);
    // Three visible passes and one hidden pass make four events, while Update itself ran three
    // times.
    EXPECT_EQ(updates.Count(), 4);  // the event fires for a hidden control too
    probe->Flags |= kUpdateHidden;
    probe->UpdateTree(nullptr, 0.0f);
    EXPECT_EQ(probe->changes.size(), 4u);
}

// ---------------------------------------------------------------------------
// Drawing

class DrawTest : public StateTest
{
protected:
    // Normal and Pressed get different textures, so a button between the two states needs two
    // quads. The duration of 1.0 makes a pass of 0.5 exactly half the fade.
    void SetUp() override
    {
        StateTest::SetUp();
        normal = Texture("normal", 16, 16);
        pressed = Texture("pressed", 16, 16);
        style = state.AddStyle("Button", 1.0f);
        style->aTransition[kStateNormal]._Image.SetTexture(normal);
        style->aTransition[kStatePressed]._Image.SetTexture(pressed);
    }
    TDxTexture* normal = nullptr;
    TDxTexture* pressed = nullptr;
    TTransitionStyle* style = nullptr;
};

TEST_F(DrawTest, CrossFadeHalfwayUsesSinAndCosOfAQuarterPi)
{
    TControl* button = Make("Button", 10, 10, 16, 16, root);
    button->ApplyStyle(TName("Button"));
    button->SetSize(16, 16);
    button->UpdateLayout(0);
    button->Flags |= kPressed;
    // The pressed bit was set directly, so the update pass has to notice it. A pass of zero length
    // lets the transition begin without using up any of its time.
    button->UpdateTree(nullptr, 0.0f);
    button->UpdateTree(nullptr, 0.5f);
    canvas.Clear();
    button->Render();
    ASSERT_EQ(canvas.quads.size(), 2u);
    EXPECT_EQ(canvas.quads[0].texture, normal);
    EXPECT_EQ(canvas.quads[1].texture, pressed);
    // Halfway the angle is a quarter of pi, where sine and cosine are both about 0.7071, so the
    // two images have equal alpha.
    EXPECT_NEAR(canvas.quads[0].color.a, std::sin(3.14159265f / 4), 1e-5f);
    EXPECT_NEAR(canvas.quads[1].color.a, std::cos(3.14159265f / 4), 1e-5f);

    // The same image with the same colour in both states: drawn once.
    style->aTransition[kStatePressed]._Image = style->aTransition[kStateNormal]._Image;
    // The control holds transition images of its own beside those of the style, so both must be
    // made equal.
    button->aTransitionImage[kStatePressed] = button->aTransitionImage[kStateNormal];
    canvas.Clear();
    button->Render();
    ASSERT_EQ(canvas.quads.size(), 1u);
    EXPECT_FLOAT_EQ(canvas.quads[0].color.a, 1);
}

TEST_F(DrawTest, ClipStagesSurroundTheirStepAndTheSavedClipComesBack)
{
    struct TContent : TControl
    {
        // The flush leaves an entry in canvas.calls that marks when the content step ran.
        void RenderContent() override { UX::GetCanvas()->Flush(); }
    };
    TEventLog begins, backgrounds, ends;
    for (int stage = 0; stage <= 4; ++stage)
    {
        SCOPED_TRACE(stage);
        TContent* panel = Make<TContent>("Panel", 100, 100, 200, 100, root);
        // The child lands at y 160, below the enclosing clip's top of 150, so it is not culled.
        TControl* child = Make("Child", 0, 60, 10, 10, panel);
        child->BackgroundImage.SetTexture(normal);
        panel->Flags |= kClip;
        panel->ClipStage = stage;
        panel->RenderBeginEvent.Add(&begins, &TEventLog::Record);
        panel->RenderBackgroundEvent.Add(&backgrounds, &TEventLog::Record);
        panel->RenderEndEvent.Add(&ends, &TEventLog::Record);
        root->UpdateLayout(1);
        canvas.Clear();
        canvas.clipOn = true;
        const float outer[4] = {0, 150, 1920, 1200};
        // Written straight into the canvas and not through SetClip, so no call is recorded and the
        // first "clip" entry is the panel's own.
        std::copy(outer, outer + 4, canvas.clip);
        panel->Render();
        // Where the clip starts: before the content (its flush) at stage 2, before the children's
        // quad at stage 3, after both at stage 4.
        std::vector<std::string> kinds = canvas.Kinds();
        const auto clipAt = std::find(kinds.begin(), kinds.end(), "clip") - kinds.begin();
        const auto quadAt = std::find(kinds.begin(), kinds.end(), "quad") - kinds.begin();
        EXPECT_EQ(clipAt < quadAt, stage <= 3);
        const TCall& clip = canvas.calls[size_t(clipAt)];
        // Rectangles are left, top, right, bottom. The panel spans 100 to 200 vertically and the
        // enclosing clip starts at 150, which leaves 150 to 200.
        EXPECT_FLOAT_EQ(clip.rect[0], 100);
        EXPECT_FLOAT_EQ(clip.rect[1], 150);  // the top is limited by the enclosing clip
        EXPECT_FLOAT_EQ(clip.rect[3], 200);
        // The enclosing clip is set again at the end.
        ASSERT_EQ(canvas.calls.back().kind, "clip");
        EXPECT_FLOAT_EQ(canvas.calls.back().rect[1], 150);
        // The logs live across the loop, so the count after stage 0 is 1 and after stage 4 is 5.
        EXPECT_EQ(begins.Count(), stage + 1);
        EXPECT_EQ(ends.Count(), stage + 1);
        panel->Hide(1);
    }
    EXPECT_EQ(backgrounds.Count(), 5);
}

TEST_F(DrawTest, SubtreesOutsideTheClipAreNotDrawnAndNoClipLeavesIt)
{
    TControl* inside = Make("Inside", 0, 0, 50, 50, root);
    TControl* outside = Make("Outside", 0, 400, 50, 50, root);
    TControl* below = Make("Below", 0, 0, 10, 10, outside);
    for (TControl* c : {inside, outside, below})
        c->BackgroundImage.SetTexture(normal);
    root->UpdateLayout(1);
    canvas.clipOn = true;
    const float clip[4] = {0, 0, 100, 100};
    std::copy(clip, clip + 4, canvas.clip);
    root->Render();
    // Outside starts at y 400, beyond the clip's bottom of 100. Root has no image, which leaves
    // the quad of Inside.
    EXPECT_EQ(canvas.quads.size(), 1u);  // the outside control and its child are culled

    // NoClip draws the subtree without the enclosing clip, which is set again afterwards.
    outside->Flags |= kNoClip;
    canvas.Clear();
    outside->Render();
    EXPECT_EQ(canvas.quads.size(), 2u);
    // The order is part of the contract: flush, clear the clip, draw the subtree, set the old clip
    // again.
    EXPECT_EQ(canvas.Kinds().front(), "flush");
    EXPECT_EQ(canvas.calls[1].kind, "noclip");
    EXPECT_EQ(canvas.calls.back().kind, "clip");
    EXPECT_TRUE(canvas.clipOn);

    // The clip margin of the style shrinks the clip by its scaled positive edges.
    TControl* framed = Make("Framed", 10, 10, 80, 80, root);
    // The left edge moves in from 10 to 15. The right value of -3 is ignored, so the right edge
    // stays at 10 + 80 = 90.
    style->ClipMargin = TEdges{kEdgeLeft | kEdgeRight, 5, 0, -3, 0};
    framed->ApplyStyle(TName("Button"));
    framed->SetSize(80, 80);
    root->UpdateLayout(1);
    // With no enclosing clip the rectangle comes from the control and its margin alone.
    canvas.clipOn = false;
    canvas.Clear();
    framed->SetClip(1);
    ASSERT_EQ(canvas.calls.back().kind, "clip");
    EXPECT_FLOAT_EQ(canvas.calls.back().rect[0], 15);
    EXPECT_FLOAT_EQ(canvas.calls.back().rect[2], 90);  // a negative edge does not count
}
}  // namespace
