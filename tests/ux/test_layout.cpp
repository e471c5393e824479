// Control core: tree, layout (anchors, scale modes, margins, colour products), sizes from images,
// styles and the visual states with their timed transitions.

#include "ux_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
// Adds nothing to the common fixture and only gives these tests their own suite name.
class LayoutTest : public UXTest
{
};

TEST_F(LayoutTest, AnchorsPlaceTheControlInItsParentsContentRectangle)
{
    // One row per anchor combination. A right anchor of -10 puts the right edge at 800 - 10 = 790,
    // so the 100 wide control starts at 690, plus the parent's 20. Opposite anchors replace the
    // size: 790 - 10 = 780 wide, and 600 - 10 - 10 = 580 high. Bottom -20 gives 600 - 20 - 50 =
    // 530. A centre anchor is a fraction: 0.5 x 800 less half the width is 350.
    struct TCase
    {
        const char* what;
        uint32_t anchors;
        float left, top, right, bottom;
        TRect expected;  // pixels
    };
    // A 100 x 50 control in a parent whose content rectangle lies at (20, 30), 800 x 600, scale 1.
    const TCase cases[] = {
        {"left and top", kEdgeLeft | kEdgeTop, 10, 5, 0, 0, {30, 35, 100, 50}},
        {"right -10 ends at 790", kEdgeRight | kEdgeTop, 0, 0, -10, 0, {20 + 690, 30, 100, 50}},
        {"left 10 and right -10 span 10..790", kEdgeLeft | kEdgeRight | kEdgeTop, 10, 0, -10, 0, {30, 30, 780, 50}},
        {"bottom -20", kEdgeLeft | kEdgeBottom, 0, 0, 0, -20, {20, 30 + 530, 100, 50}},
        {"top and bottom", kEdgeLeft | kEdgeTop | kEdgeBottom, 0, 10, 0, -10, {20, 40, 100, 580}},
        {"centres at 0.5", kAnchorCenterX | kAnchorCenterY, 0.5f, 0.5f, 0, 0, {20 + 400 - 50, 30 + 300 - 25, 100, 50}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TControl* parent = Make("Parent", 20, 30, 800, 600);
        // The parent goes first, because the child is placed in the parent's computed content
        // rectangle.
        parent->UpdateLayout(0);
        TControl* control = Make("Control", 0, 0, 100, 50, parent);
        control->Anchors = TEdges{c.anchors, c.left, c.top, c.right, c.bottom};
        control->UpdateLayout(0);
        EXPECT_FLOAT_EQ(control->FrameRect.x, c.expected.x);
        EXPECT_FLOAT_EQ(control->FrameRect.y, c.expected.y);
        EXPECT_FLOAT_EQ(control->FrameRect.width, c.expected.width);
        EXPECT_FLOAT_EQ(control->FrameRect.height, c.expected.height);
    }
}

TEST_F(LayoutTest, ScaleModesFollowTheParentOrTheBackBuffer)
{
    // Modes 1 to 3 compare the parent with 1920 x 1200: 960 / 1920 = 0.5, 600 / 1200 = 0.5, and
    // mode 3 takes the smaller ratio. In modes 4 to 6 the parent is compared with the control's
    // own 200 x 100: 400 / 200 = 2, 300 / 100 = 3, and for mode 6 the larger of 2 and 0.5. A
    // parent without an area gives 1 rather than a scale of 0.
    struct TCase
    {
        int mode;
        float parentWidth, parentHeight;
        // With an own scale of 2 by 1, mode 1 keeps that ratio: sx is 0.5 and sy is 0.5 x 2 / 1 =
        // 1.
        float ownScaleX, ownScaleY;  // Layout scale
        int backWidth;
        float sx, sy;
    };
    const TCase cases[] = {
        {0, 1280, 1024, 1, 1, 1920, 1, 1},
        {1, 960, 600, 1, 1, 1920, 0.5f, 0.5f},
        {1, 960, 600, 2, 1, 1920, 0.5f, 1.0f},  // sy = sx * (sx / sy before the mode)
        {2, 960, 600, 1, 1, 1920, 0.5f, 0.5f},
        {3, 1280, 1024, 1, 1, 1920, 1280.0f / 1920.0f, 1280.0f / 1920.0f},
        {3, 1920, 600, 1, 1, 1920, 0.5f, 0.5f},
        {4, 400, 100, 1, 1, 1920, 2, 2},  // the control is 200 x 100 reference units
        {5, 400, 300, 1, 1, 1920, 3, 3},
        {6, 400, 50, 1, 1, 1920, 2, 2},
        {7, 1024, 768, 1, 1, 1024, 0.8f, 0.8f},  // back buffer below 1280: parent width / 1280
        {7, 1024, 768, 2, 1, 1920, 2, 2},        // wide back buffer: sy becomes sx
        {3, 0, 0, 1, 1, 1920, 1, 1},             // a parent without an area (no back buffer yet)
        {5, 400, 0, 1, 1, 1920, 1, 1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " in " << c.parentWidth << " x " << c.parentHeight);
        // Must be set before the layout, as mode 7 chooses its rule by it: 1024 / 1280 = 0.8 on
        // the narrow buffer, the control's own scale on the wide one.
        state.backWidth = c.backWidth;
        TControl* parent = Make("Parent", 0, 0, c.parentWidth, c.parentHeight);
        parent->UpdateLayout(0);
        TControl* control = Make("Control", 0, 0, 200, 100, parent);
        control->ScaleMode = c.mode;
        control->Layout.Scale[0] = c.ownScaleX;
        control->Layout.Scale[1] = c.ownScaleY;
        control->UpdateLayout(0);
        EXPECT_NEAR(control->Current.Scale[0], c.sx, 1e-4f);
        EXPECT_NEAR(control->Current.Scale[1], c.sy, 1e-4f);
        EXPECT_NEAR(control->FrameRect.width, 200 * c.sx, 1e-3f);
        // The scale that turns screen pixels into the control's units is the one laid out.
        float sx = 0, sy = 0;
        // This is worked out apart from the layout pass, so the two have to agree or pixel
        // positions would be converted wrongly.
        control->GetLayoutScale(&sx, &sy);
        EXPECT_NEAR(sx, c.sx, 1e-4f);
        EXPECT_NEAR(sy, c.sy, 1e-4f);
    }
}

TEST_F(LayoutTest, MarginsPaddingAndColoursPassDownTheTree)
{
    TControl* root = Make("Root", 0, 0, 1000, 1000);
    root->Layout.Color = TColor{0.5f, 1, 1, 0.5f};
    root->Layout.Padding = TEdges{kEdgeLeft | kEdgeTop, 10, 20, 0, 0};
    root->Layout.Scale[0] = root->Layout.Scale[1] = 2;
    root->UpdateLayout(0);
    // Padding is given in the control's own units and scaled: 10 x 2 = 20 and 20 x 2 = 40.
    EXPECT_FLOAT_EQ(root->ContentRect.x, 20);
    EXPECT_FLOAT_EQ(root->ContentRect.y, 40);

    TTransitionStyle* style = state.AddStyle("Framed");
    // All states get the same values, so the result does not hang on the state the child is in.
    for (TTransition& t : style->aTransition)
    {
        t.Margin = TEdges{kEdgeLeft | kEdgeRight | kEdgeTop | kEdgeBottom, 1, 2, 3, 4};
        // An edge counts only if its bit is set; the 99s would show up in the content rectangle
        // otherwise.
        t.Padding = TEdges{kEdgeLeft, 5, 99, 99, 99};  // only the left edge is set
        t.Color = TColor{1, 0.5f, 1, 1};
        t.TextColor = TColor{0.25f, 1, 1, 1};
    }
    TControl* child = Make("Child", 10, 0, 100, 50, root);
    child->ApplyStyle(TName("Framed"));
    child->UpdateLayout(1);
    // Scale 2 from the parent: rectangle (20 + 20, 40) 200 x 100; margin and padding scaled.
    EXPECT_FLOAT_EQ(child->FrameRect.x, 40 + 2);
    EXPECT_FLOAT_EQ(child->FrameRect.y, 40 + 4);
    // The margins of both sides are scaled and taken off: (1 + 3) x 2 = 8 across and (2 + 4) x 2 =
    // 12 down.
    EXPECT_FLOAT_EQ(child->FrameRect.width, 200 - 8);
    EXPECT_FLOAT_EQ(child->FrameRect.height, 100 - 12);
    // The padding applies inside the margin: 42 + 5 x 2 = 52, and the width loses the same 10.
    EXPECT_FLOAT_EQ(child->ContentRect.x, 42 + 10);
    EXPECT_FLOAT_EQ(child->ContentRect.width, 192 - 10);
    EXPECT_FLOAT_EQ(child->ContentRect.height, 88);
    // Tint and opacity multiply down the tree; the parent's text colour plays no part.
    EXPECT_FLOAT_EQ(child->Current.Color.r, 0.5f);
    EXPECT_FLOAT_EQ(child->Current.Color.g, 0.5f);
    EXPECT_FLOAT_EQ(child->Current.Color.a, 0.5f);
    // The style's text colour is multiplied by the resulting tint: 0.25 x 0.5 = 0.125.
    EXPECT_FLOAT_EQ(child->Current.TextColor.r, 0.125f);
    EXPECT_FLOAT_EQ(child->Current.TextColor.a, 0.5f);

    // A control whose owner writes its rectangle keeps it; the tint still applies once per layout.
    TControl* fixed = Make("Fixed", 0, 0, 10, 10, root);
    fixed->Flags |= kFixedLayout;
    // Already in screen pixels, so the root's scale of 2 is not applied: x stays 7 and the width
    // 9.
    fixed->Current.Offset = TRect{7, 8, 9, 10};
    // Three passes would bring the opacity down to 0.125 if the tint were multiplied into the
    // previous result instead of being worked out anew.
    for (int i = 0; i < 3; ++i)
        fixed->UpdateLayout(0);
    EXPECT_FLOAT_EQ(fixed->FrameRect.x, 7);
    EXPECT_FLOAT_EQ(fixed->FrameRect.width, 9);
    EXPECT_FLOAT_EQ(fixed->Current.Color.a, 0.5f);
}

TEST_F(LayoutTest, UpdateSizeHandlersChangeTheBase)
{
    // Changes the base position and scale that the layout hands out before it computes the
    // rectangle.
    struct TShift
    {
        int Handle(TControl*, TControl::TUpdateSizeArgs* base)
        {
            base->y += 100;
            base->scaleY = 2;
            return 0;
        }
    } shift;
    TControl* root = Screen();
    TControl* control = Make("Row", 0, 10, 100, 20, root);
    control->UpdateSizeEvent.Add(&shift, &TShift::Handle);
    control->UpdateLayout(0);
    // The control's own 10 is scaled by the new 2 and added to the shifted base: 100 + 20 = 120.
    // The height becomes 20 x 2 = 40.
    EXPECT_FLOAT_EQ(control->FrameRect.y, 120);
    EXPECT_FLOAT_EQ(control->FrameRect.height, 40);
}

TEST_F(LayoutTest, SizesFromTexturesAndImages)
{
    TDxTexture* texture = Texture("box", 64, 32);
    TControl* control = Make("Control");
    control->aTransitionImage[kStateNormal].SetTexture(texture);
    control->aTransitionImage[kStateNormal].uR = 0.25f;  // the UV rectangle does not matter
    // A size of -1 asks for the texture's full size, 64 x 32.
    control->SetSize(-1, -1);
    EXPECT_EQ(control->Layout.Offset.width, 64);
    EXPECT_EQ(control->Layout.Offset.height, 32);
    EXPECT_TRUE(control->Flags & kSizeSet);

    TImage left;
    left.SetTexture(texture);
    left.uR = 0.5f;
    // Here, unlike in SetSize, the UV rectangle counts: half of 64 is 32.
    control->SetSizeFromImage(left);
    EXPECT_EQ(control->Layout.Offset.width, 32);
    EXPECT_EQ(control->Layout.Offset.height, 32);

    // A style's state images size the control (the last one with a texture wins).
    TTransitionStyle* style = state.AddStyle("Sized");
    style->aTransition[kStatePressed]._Image.SetTexture(Texture("wide", 200, 10));
    style->aTransition[kStateHover]._Image.SetTexture(Texture("tall", 20, 300));
    // Both images are set before the style is applied, so the order of the states decides, not the
    // order of the lines above. Hover comes after Pressed and gives 20 x 300; the sizes are not
    // merged into 200 x 300.
    control->ApplyStyle(TName("Sized"));
    EXPECT_EQ(control->pStyle, style);
    EXPECT_EQ(control->aTransitionImage[kStatePressed].pTexture, style->aTransition[kStatePressed]._Image.pTexture);
    EXPECT_EQ(control->Layout.Offset.width, 20);
    EXPECT_EQ(control->Layout.Offset.height, 300);

    // An unknown style leaves the style and the images, but names the control's style.
    control->ApplyStyle(TName("Missing"));
    EXPECT_EQ(control->pStyle, style);
    EXPECT_EQ(control->StyleName, TName("Missing"));
}

TEST_F(LayoutTest, GetStyleAppliesTheClassDefault)
{
    TCheckBox* box = Make<TCheckBox>("Box");
    // Without a registered default the result is null, and the failure is not remembered: once the
    // style exists the next call finds it and also writes its name into the control.
    EXPECT_EQ(box->GetStyle(), nullptr);
    TTransitionStyle* style = state.AddStyle("TCheckBoxDefault");
    EXPECT_EQ(box->GetStyle(), style);
    EXPECT_EQ(box->StyleName, TName("TCheckBoxDefault"));
}

TEST_F(LayoutTest, ReDerivedAnchorsKeepTheControlInPlace)
{
    TControl* parent = Make("Parent", 0, 0, 800, 600);
    parent->UpdateLayout(0);
    TControl* control = Make("Control", 0, 0, 100, 50, parent);
    control->Anchors = TEdges{kEdgeRight | kEdgeBottom, 0, 0, -10, -10};
    control->UpdateLayout(0);
    // The last argument asks for new anchors from the new bounds. The right one becomes 300 + 120
    // - 800 = -380. With the old -10 the next layout would move the control to 800 - 10 - 120 =
    // 670.
    control->SetBounds(300, 200, 120, 60, 1);
    control->UpdateLayout(0);
    EXPECT_FLOAT_EQ(control->FrameRect.x, 300);
    EXPECT_FLOAT_EQ(control->FrameRect.y, 200);
    EXPECT_FLOAT_EQ(control->Anchors.right, 300 + 120 - 800);

    // A pixel rectangle is taken through the current scale, the left anchor takes the position.
    TControl* scaled = Make("Scaled", 0, 0, 100, 50, parent);
    scaled->Layout.Scale[0] = scaled->Layout.Scale[1] = 2;
    // SetRect divides by the current scale, so a layout has to set that scale first: 100 / 2 = 50
    // and 20 / 2 = 10.
    scaled->UpdateLayout(0);
    scaled->SetRect(TRect{100, 60, 40, 20});
    EXPECT_FLOAT_EQ(scaled->Layout.Offset.x, 50);
    EXPECT_FLOAT_EQ(scaled->Layout.Offset.height, 10);
    EXPECT_FLOAT_EQ(scaled->Anchors.left, 50);
    // The way back multiplies by the same 2 and returns the pixel rectangle that was passed in.
    scaled->UpdateLayout(0);
    EXPECT_FLOAT_EQ(scaled->FrameRect.x, 100);
    EXPECT_FLOAT_EQ(scaled->FrameRect.width, 40);
}

TEST_F(LayoutTest, AlignedPositionRoundsHalvesAwayFromZero)
{
    TControl* parent = Make("Parent", 0, 0, 801, 600);
    TControl* control = Make("Control", 0, 0, 100, 50, parent);
    float x, y;
    // The fraction applies to the free space: (801 - 100) x 0.5 = 350.5, rounded to 351, and (600
    // - 50) x 1 = 550.
    control->GetAlignedPosition(0.5f, 1.0f, &x, &y);
    EXPECT_EQ(x, 351);  // 350.5
    EXPECT_EQ(y, 550);
    // Without a parent there is no space to align in, and both values come out as 0.
    TControl* alone = Make("Alone");
    alone->GetAlignedPosition(0.5f, 0.5f, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(LayoutTest, TreeLinksTabIndexesAndSearch)
{
    TControl* form = Make("Form");
    form->ClassName = TName("TForm");
    TControl* a = Make("A", 0, 0, 10, 10);
    a->Flags |= kTabStop;
    TControl* part = Make("Part", 0, 0, 10, 10);
    part->Flags |= kTabStop | kPart;
    // Were parts counted, B would not get index 2 below.
    part->TabIndex = 7;  // parts are not counted
    TControl* b = Make("B", 0, 0, 10, 10);
    b->Flags |= kTabStop;
    // AddChild hands out the tab index, so kTabStop and kPart have to be set before it.
    form->AddChild(a);
    form->AddChild(part);
    form->AddChild(b);
    EXPECT_EQ(a->TabIndex, 1);
    EXPECT_EQ(b->TabIndex, 2);
    EXPECT_EQ(form->ChildCount, 3);

    // Moving a child to another parent unlinks it from the first.
    TControl* other = Make("Other");
    // No RemoveChild is needed first: AddChild takes the part out of the old list, joins its
    // neighbours A and B, and lowers the old count.
    other->AddChild(part);
    EXPECT_EQ(form->ChildCount, 2);
    EXPECT_EQ(a->pNext, b);
    EXPECT_EQ(b->pPrev, a);
    EXPECT_EQ(part->pParent, other);

    TControl* deep = Make("Deep", 0, 0, 1, 1, b);
    // The search goes below direct children, since Deep hangs under B, and it starts with the
    // control itself.
    EXPECT_EQ(form->FindControl(TName("Deep")), deep);
    EXPECT_EQ(form->FindControl(TName("Form")), form);
    // The part now belongs to Other, so this tree no longer finds it.
    EXPECT_EQ(form->FindControl(TName("Part")), nullptr);
    EXPECT_TRUE(deep->IsDescendantOf(form));
    // A control counts as its own descendant; a null ancestor gives false.
    EXPECT_TRUE(form->IsDescendantOf(form));
    EXPECT_FALSE(form->IsDescendantOf(nullptr));
    b->RemoveChild(deep);
    // Removal clears both sides: the child's parent link and the parent's count and list head.
    EXPECT_EQ(deep->pParent, nullptr);
    EXPECT_EQ(b->ChildCount, 0);
    EXPECT_EQ(b->lChild.pFirst, nullptr);
}

// ---------------------------------------------------------------------------
// Visual states

class TransitionTest : public UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        // The duration of 1 second makes step lengths equal to the fraction of the transition
        // done.
        style = state.AddStyle("Plain", 1.0f);
        root = Screen();
        control = Make("Control", 0, 0, 100, 100, root);
        control->ApplyStyle(TName("Plain"));
        control->UpdateLayout(0);
    }
    TTransitionStyle* style = nullptr;
    TControl* root = nullptr;
    TControl* control = nullptr;
};

TEST_F(TransitionTest, TransitionsBlendFromStateToStateOverTheDuration)
{
    TTransition& pressed = style->aTransition[kStatePressed];
    pressed.Offset = TRect{10, 0, 20, 0};
    pressed.Color = TColor{0, 0, 0, 0};
    pressed.Scale[0] = 3;
    pressed.Flags |= kTransitionScale;
    pressed.FontSize = 20;
    pressed.Font = TName("Tahoma");
    style->aTransition[kStateNormal].Font = TName("Arial");
    style->aTransition[kStateNormal].FontSize = 10;
    // The flag is set by hand in place of a pointer pass; the next step reads it and chooses the
    // state.
    control->Flags |= kPressed;
    // A step of no length starts the transition but moves nothing, so the old state is still
    // current while the target is already set.
    control->_TransitionStep(0.0f, 0);
    EXPECT_EQ(control->State, kStateNormal);
    EXPECT_EQ(control->TargetState, kStatePressed);
    // Halfway between the states: the offset adds 5 to x and 10 to the width of 100, the colour
    // goes from 1 to 0.5, the scale from 1 to 2 and the font size from 10 to 15. A font name
    // cannot be blended, so the one of the state left remains.
    control->_TransitionStep(0.5f, 0);
    EXPECT_FLOAT_EQ(control->Current.Offset.x, 5);
    EXPECT_FLOAT_EQ(control->Current.Offset.width, 110);
    EXPECT_FLOAT_EQ(control->Current.Color.r, 0.5f);
    EXPECT_FLOAT_EQ(control->Current.Scale[0], 2);
    EXPECT_FLOAT_EQ(control->Current.FontSize, 15);
    EXPECT_EQ(control->Current.Font, TName("Arial"));
    // When the state left has no font, font and size come from the state entered.
    style->aTransition[kStateNormal].Font = TName();
    // No time passes, so the blend is still halfway, yet the size is the full 20 and not 15: it
    // goes with the font.
    control->_TransitionStep(0.0f, 0);
    EXPECT_EQ(control->Current.Font, TName("Tahoma"));
    EXPECT_FLOAT_EQ(control->Current.FontSize, 20);
    // 0.5 + 0.6 passes the duration of 1. The target becomes the state and the target is emptied,
    // while the offset stays at its full 10.
    control->_TransitionStep(0.6f, 0);
    EXPECT_EQ(control->State, kStatePressed);
    EXPECT_EQ(control->TargetState, kStateNone);
    EXPECT_FLOAT_EQ(control->Current.Offset.x, 10);
    EXPECT_FLOAT_EQ(control->Current.Scale[0], 1);  // outside a transition the scale is Layout's
}

TEST_F(TransitionTest, StateChoiceAndItsExceptions)
{
    // A control still in Hidden (just shown) does not pick Hover.
    control->State = kStateHidden;
    control->Flags |= kHovered;
    // The first update leads to Normal despite the hover flag. Only once that state has been
    // reached does the same call pick Hover.
    control->UpdateState(1, 0);
    EXPECT_EQ(control->TargetState, kStateNormal);
    control->_TransitionStep(0.0f, 0);
    EXPECT_EQ(control->State, kStateNormal);
    control->UpdateState(1, 0);
    EXPECT_EQ(control->TargetState, kStateHover);

    // A state flagged as unused goes to Normal.
    control->_TransitionStep(0.0f, 0);
    style->aTransition[kStateFocused].Flags |= kTransitionUnused;
    // The request is redirected instead of dropped, so the control still gets a target.
    control->StartTransition(kStateFocused, 0, 0);
    EXPECT_EQ(control->TargetState, kStateNormal);

    // While hiding no other transition starts.
    control->StartTransition(kStateHidden, 0, 0);
    EXPECT_TRUE(control->Flags & kHiding);
    // The request is ignored, not queued: the target stays Hidden.
    control->StartTransition(kStatePressed, 0, 0);
    EXPECT_EQ(control->TargetState, kStateHidden);

    // Immediate, or a duration of 0, ends at the next step.
    TControl* quick = Make("Quick", 0, 0, 10, 10, root);
    // The second argument makes the change immediate by setting the time to 0, so even a step of
    // no length completes it.
    quick->StartTransition(kStatePressed, 1, 0);
    EXPECT_EQ(quick->TransitionTime, 0);
    quick->_TransitionStep(0.0f, 0);
    EXPECT_EQ(quick->State, kStatePressed);
}

TEST_F(TransitionTest, ControlsWithoutAStyleUseDefaultTransitions)
{
    TControl* bare = Make("Bare", 0, 0, 50, 50, root);
    // kClip is there for the drawing check at the end; the press chooses the state.
    bare->Flags |= kPressed | kClip;
    bare->UpdateState(0, 1);
    EXPECT_EQ(bare->TargetState, kStatePressed);
    EXPECT_FLOAT_EQ(bare->TransitionTime, 0.1f);
    // One step of 0.2 exceeds the default duration of 0.1, so the transition ends within it.
    bare->UpdateTree(nullptr, 0.2f);
    EXPECT_EQ(bare->State, kStatePressed);
    EXPECT_FLOAT_EQ(bare->Current.Color.a, 1);
    bare->Render();
    // With no image and no text only the clipping is recorded. A flush comes before each change of
    // the clip, so quads batched earlier are drawn under the clip they were meant for.
    EXPECT_EQ(canvas.Kinds(), (std::vector<std::string>{"flush", "clip", "flush", "noclip"}));
}
}  // namespace
