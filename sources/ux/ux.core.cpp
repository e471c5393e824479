// The control record: tree, geometry and layout, style, visual states and transitions; the style
// and event records; the class registration of the control part.

#include "ux/ux.core.h"

#include <cmath>
#include <cstring>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "engine/render/texture.h"
#include "engine/system/prototype.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.services.h"

namespace UX
{
// ---------------------------------------------------------------------------
// Records

TTransition::TTransition()
    : Flags(0), Offset{0, 0, 0, 0}, Color{1, 1, 1, 1}, Scale{1, 1}, _Image(), Margin{}, Padding{}, HitMargin{},
      Font(), TextColor{1, 1, 1, 1}, FontSize(0), TextFormat(0), Duration(0.1f)
{
}

TTransitionStyle::TTransitionStyle() : Name(), ClipMargin{}, pSoundOnClick(nullptr) {}

// Built on the first call; later calls return the same object.
const TTransitionStyle& TTransitionStyle::GetDefault()
{
    static const TTransitionStyle style;
    return style;
}

// A handler type must override the form it is called through; TEventCallbackList::Fire uses this
// one with two arguments.
int TEventCallback::TObjectBase::Execute(TControl*, void*)
{
    __Abort("UX::TEventCallback::TObjectBase::Execute", __FILE__, __LINE__, "unimplemented");
}

int TEventCallback::TObjectBase::Execute(void*)
{
    __Abort("UX::TEventCallback::TObjectBase::Execute", __FILE__, __LINE__, "unimplemented");
}

void TEventCallback::Release()
{
    if (object)
        Delete(object);
    // Cleared so that a second Release does nothing.
    object = nullptr;
}

// Runs the lists in array order and returns the result of the last handler that ran, or 0 without
// one: results 1 and then 0 give 0. The count is read again at each step, so a handler appended to
// the list during the call runs too.
int TEventCallbackList::Fire(TControl* sender, void* argument)
{
    int result = 0;
    for (TList& list : aList)
        for (int i = 0; i < list.count; ++i)
            if (TEventCallback::TObjectBase* object = list.items[i].object)
                result = object->Execute(sender, argument);
    return result;
}

void TEventCallbackList::Clear()
{
    aList[0].SetCount(0);
    aList[1].SetCount(0);
}

// ---------------------------------------------------------------------------
// Construction

TControl::TControl()
    : ClassName(), ClipStage(3), Name(), StyleName(), Flags(kEnabled | kParentEnabled | kVisible | kParentVisible),
      TabIndex(0), pStyle(nullptr), State(kStateNormal), TargetState(kStateNone), TransitionTime(0), TransitionLeft(0),
      FrameRect{0, 0, 0, 0}, ContentRect{0, 0, 0, 0}, Anchors{kEdgeLeft | kEdgeTop, 0, 0, 0, 0}, _reserved(0),
      ScaleMode(0), pParent(nullptr), ChildCount(0), lChild{nullptr, nullptr}, pNext(nullptr), pPrev(nullptr),
      pToolTip(nullptr), pUserObject(nullptr), UserData(0)
{
}

TControl::~TControl() { ToolTipText.Release(); }

// ---------------------------------------------------------------------------
// Tree

void TControl::AddChild(TControl* child)
{
    // Adding a control to its present parent changes nothing, so it keeps its place among its
    // siblings.
    if (!child || child->pParent == this)
        return;
    // Unlinked first, because the old siblings are reached through the links overwritten below.
    if (child->pParent)
        child->pParent->RemoveChild(child);
    child->pParent = this;
    child->pPrev = lChild.pLast;
    child->pNext = nullptr;
    if (lChild.pLast)
        lChild.pLast->pNext = child;
    else
        lChild.pFirst = child;
    lChild.pLast = child;
    ++ChildCount;

    // Numbering applies only when this parent's own TabIndex is 0 and the child is a tab stop that
    // is not a part; otherwise the child keeps its index.
    if (TabIndex != 0 || (child->Flags & (kTabStop | kPart)) != kTabStop)
        return;
    // The child's tab index follows the tab stops of its form (or of the whole tree).
    TControl* root = child;
    // The climb starts at the child itself and ends at the nearest form, so separate forms number
    // their tab stops independently.
    while (root->pParent && root->ClassName != kNameForm)
        root = root->pParent;
    struct TWalk
    {
        static int Largest(TControl* c)
        {
            // A part hides its whole subtree from the numbering, not just itself.
            if (c->Flags & kPart)
                return 0;
            int largest = (c->Flags & kTabStop) ? c->TabIndex : 0;
            for (TControl* k = c->lChild.pFirst; k; k = k->pNext)
            {
                const int n = Largest(k);
                largest = n > largest ? n : largest;
            }
            return largest;
        }
    };
    // The child is already linked, so its former index counts too: with 3 as the largest elsewhere
    // and 5 on the child, it becomes 6. The result is at least 1.
    const int largest = TWalk::Largest(root);
    child->TabIndex = largest + 1 > 1 ? largest + 1 : 1;
}

void TControl::RemoveChild(TControl* child)
{
    // Only unlinks: the child is not destroyed and keeps its own children and TabIndex.
    if (!child || child->pParent != this)
        return;
    if (child->pPrev)
        child->pPrev->pNext = child->pNext;
    else
        lChild.pFirst = child->pNext;
    if (child->pNext)
        child->pNext->pPrev = child->pPrev;
    else
        lChild.pLast = child->pPrev;
    // Reset so that a later AddChild to this or another parent starts from an unlinked control.
    child->pParent = nullptr;
    child->pNext = child->pPrev = nullptr;
    --ChildCount;
}

// Searches depth first, beginning with the control itself, so with duplicate names the first in
// child order wins.
TControl* TControl::FindControl(TName name)
{
    if (Name == name)
        return this;
    for (TControl* child = lChild.pFirst; child; child = child->pNext)
        if (TControl* found = child->FindControl(name))
            return found;
    return nullptr;
}

bool TControl::IsPointedOrFocused() const
{
    if (Flags & (kHovered | kChildHovered))
        return true;
    // Without a manager state nothing has the focus. Focus anywhere in the subtree counts, because
    // IsDescendantOf also accepts the control itself.
    const TControl* focus = GetManagerState() ? GetManagerState()->GetFocus() : nullptr;
    return focus && focus->IsDescendantOf(this);
}

bool TControl::IsDescendantOf(const TControl* control) const
{
    if (!control)
        return false;
    for (const TControl* c = this; c; c = c->pParent)
        if (c == control)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Geometry

void TControl::SetPosition(float x, float y)
{
    Flags |= kPositionSet;
    Layout.Offset.x = x;
    Layout.Offset.y = y;
    // Near anchors must follow, since layout places an anchored axis from the anchor and not from
    // Layout.Offset. Right and bottom anchors stay as they are.
    if (Anchors.flags & kEdgeLeft)
        Anchors.left = x;
    if (Anchors.flags & kEdgeTop)
        Anchors.top = y;
}

void TControl::SetSize(float width, float height)
{
    Flags |= kSizeSet;
    const TTexture* texture = aTransitionImage[kStateNormal].pTexture;
    // A size of exactly -1 asks for the normal state's texture size on that axis: SetSize(-1, 20)
    // with a 64 by 32 texture gives 64 by 20.
    Layout.Offset.width = width == -1.0f && texture ? float(texture->width) : width;
    Layout.Offset.height = height == -1.0f && texture ? float(texture->height) : height;
}

void TControl::SetBounds(float x, float y, float width, float height, int rederive)
{
    Flags |= kPositionSet;
    Layout.Offset.x = x;
    Layout.Offset.y = y;
    SetSize(width, height);
    // Without rederive the old anchors remain, and on an anchored axis they still decide the
    // position at the next layout.
    if (rederive)
        _RederiveAnchors();
}

// Takes screen-sized values and divides them by the current scale: at scale 2, a width of 200 is
// stored as 100. The position is scaled but not made relative to the parent.
void TControl::SetRect(const TRect& pixels)
{
    Flags |= kPositionSet | kSizeSet;
    const float sx = Current.Scale[0], sy = Current.Scale[1];
    Layout.Offset = TRect{pixels.x / sx, pixels.y / sy, pixels.width / sx, pixels.height / sy};
    _RederiveAnchors();
}

// Left and top anchors take the new position. Right and bottom anchors are offsets from the
// parent's right and bottom content edges (as layout reads them), so they are stored as the
// distance of the control's far edge from the parent's far edge, and the control keeps its place.
// A centred axis keeps its fraction.
void TControl::_RederiveAnchors()
{
    float baseWidth = 0, baseHeight = 0;
    if (pParent)
    {
        // A scale of 0 is taken as 1 so that the divisions below stay finite.
        const float sx = Current.Scale[0] != 0.0f ? Current.Scale[0] : 1.0f;
        const float sy = Current.Scale[1] != 0.0f ? Current.Scale[1] : 1.0f;
        baseWidth = pParent->ContentRect.width / sx;
        baseHeight = pParent->ContentRect.height / sy;
    }
    const TRect& r = Layout.Offset;
    if (!(Anchors.flags & kAnchorCenterX))
    {
        if (Anchors.flags & kEdgeLeft)
            Anchors.left = r.x;
        // Example: a parent content width of 400 at scale 2 gives a base of 200, so x 150 and
        // width 40 store -10. Layout then puts the far edge at -10 * 2 + 400 = 380, which is 190
        // at scale 2.
        if (Anchors.flags & kEdgeRight)
            Anchors.right = r.x + r.width - baseWidth;
    }
    if (!(Anchors.flags & kAnchorCenterY))
    {
        if (Anchors.flags & kEdgeTop)
            Anchors.top = r.y;
        if (Anchors.flags & kEdgeBottom)
            Anchors.bottom = r.y + r.height - baseHeight;
    }
}

// The four anchor setters only add their edge and never remove one. With both edges of an axis
// set, layout stretches the control between them.
void TControl::SetAnchorLeft(float value)
{
    Anchors.flags |= kEdgeLeft;
    Anchors.left = value;
}

void TControl::SetAnchorRight(float value)
{
    Anchors.flags |= kEdgeRight;
    Anchors.right = value;
}

void TControl::SetAnchorTop(float value)
{
    Anchors.flags |= kEdgeTop;
    Anchors.top = value;
}

void TControl::SetAnchorBottom(float value)
{
    Anchors.flags |= kEdgeBottom;
    Anchors.bottom = value;
}

// Gives the position that leaves the stated fraction of the free space before the control: parent
// content 800, control 200, scale 2 and fraction 0.5 give (800 - 200) / 2 * 0.5 = 150 layout
// units. Without a parent both results are 0.
void TControl::GetAlignedPosition(float fractionX, float fractionY, float* x, float* y)
{
    *x = *y = 0.0f;
    if (!pParent)
        return;
    // The parent goes first, because the control's own layout reads the parent's content rectangle
    // and scale.
    pParent->UpdateLayout(0);
    UpdateLayout(0);
    *x = std::round((pParent->ContentRect.width - Current.Offset.width) / Current.Scale[0] * fractionX);
    *y = std::round((pParent->ContentRect.height - Current.Offset.height) / Current.Scale[1] * fractionY);
}

void TControl::SetAlignedPosition(float fractionX, float fractionY)
{
    float x, y;
    GetAlignedPosition(fractionX, fractionY, &x, &y);
    SetPosition(x, y);
}

// Uses only the part of the texture the image shows: uL 0.25 and uR 0.75 on a texture 128 wide
// give 64. An image without a texture leaves the size alone.
void TControl::SetSizeFromImage(const TImage& image)
{
    if (!image.pTexture)
        return;
    SetSize((image.uR - image.uL) * float(image.pTexture->width), (image.vB - image.vT) * float(image.pTexture->height));
}

void TControl::SetBackgroundImage(const TImage* image, int fit)
{
    // A null image clears only the texture pointer; the other fields of the background image keep
    // their values.
    if (image)
        BackgroundImage = *image;
    else
        BackgroundImage.pTexture = nullptr;
    if (fit && BackgroundImage.pTexture)
        SetSizeFromImage(BackgroundImage);
}

void TControl::SetBackgroundTexture(TTexture* texture, int fit)
{
    BackgroundImage.SetTexture(texture);
    if (fit && texture)
        SetSizeFromImage(BackgroundImage);
}

void TControl::SetStateTextures(TTexture* texture, int fit)
{
    // State 0 keeps its image. With fit the size is set again on each pass, so the last state's
    // image decides it.
    for (int i = 1; i < kStateCount; ++i)
    {
        aTransitionImage[i].SetTexture(texture);
        if (fit && texture)
            SetSizeFromImage(aTransitionImage[i]);
    }
}

namespace
{
// Edges are in layout units and grow with the scale: a width of 100 with left 5 and right 10 at
// scale 2 moves x by 10 and leaves 70.
TRect Shrink(const TRect& r, const TEdges& e, float sx, float sy)
{
    return TRect{r.x + e.Left() * sx, r.y + e.Top() * sy, r.width - (e.Left() + e.Right()) * sx,
                 r.height - (e.Top() + e.Bottom()) * sy};
}

void Multiply(TColor& c, const TColor& by)
{
    c.r *= by.r;
    c.g *= by.g;
    c.b *= by.b;
    c.a *= by.a;
}

// One axis of the anchors: centred (the near value is the fraction), both edges, the far edge
// alone (an offset from the base's far edge), or the near edge alone.
void Anchor(bool centre, bool nearSet, bool farSet, float nearValue, float farValue, float scale, float base,
            float baseSize, float& position, float& size)
{
    // The fraction places the control's centre, not its edge: 0.5 of a base 800 wide with size 200
    // gives position 300. Centring wins over any edge flags.
    if (centre)
        position = nearValue * baseSize + base - size / 2;
    else if (nearSet && farSet)
    {
        // With both edges the size follows from them: near 10, far -10 and scale 2 in a base of
        // 400 at 0 give position 20 and size 360.
        position = nearValue * scale + base;
        size = farValue * scale + baseSize + base - position;
    }
    else if (farSet)
        position = farValue * scale + baseSize + base - size;
    else if (nearSet)
        position = nearValue * scale + base;
}
}  // namespace

// Works inwards from the full rectangle: margins give the frame, then padding gives the content
// area. The order matters because the second step reads the first one's result.
void TControl::_ComputeRects()
{
    const float sx = Current.Scale[0], sy = Current.Scale[1];
    FrameRect = Shrink(Current.Offset, Current.Margin, sx, sy);
    ContentRect = Shrink(FrameRect, Current.Padding, sx, sy);
}

// Needs a parent; both callers test for one. The incoming scales already include the parent's, and
// modes outside 1 to 7 leave them unchanged.
void TControl::_ApplyScaleMode(float width, float height, float* sx, float* sy) const
{
    const float r = *sx / *sy;
    const float parentWidth = pParent->Current.Offset.width, parentHeight = pParent->Current.Offset.height;
    // A parent without an area (a layer before the first back buffer) or a control without one gives
    // no scale to fit: the scale stays as it is rather than becoming 0 or infinite.
    if (ScaleMode >= 1 && ScaleMode <= 6 && (parentWidth <= 0.0f || parentHeight <= 0.0f))
        return;
    if (ScaleMode >= 4 && ScaleMode <= 6 && (width <= 0.0f || height <= 0.0f))
        return;
    // Modes 1 to 3 measure the parent against the reference size, modes 4 to 6 against the
    // control's own size.
    switch (ScaleMode)
    {
    case 1:
        *sx = parentWidth / kReferenceWidth;
        *sy = *sx * r;
        break;
    case 2:
        *sy = parentHeight / kReferenceHeight;
        *sx = *sy / r;
        break;
    // Takes the smaller ratio, so an area of the reference size fits inside the parent on both
    // axes.
    case 3:
        *sx = *sy = std::fmin(parentWidth / kReferenceWidth, parentHeight / kReferenceHeight);
        break;
    case 4:
        *sx = parentWidth / width;
        *sy = *sx * r;
        break;
    case 5:
        *sy = parentHeight / height;
        *sx = *sy / r;
        break;
    // Takes the larger ratio, so the control covers the parent and may exceed it on one axis: a
    // parent of 800 by 600 and a control of 400 by 200 give 3, hence 1200 by 600.
    case 6:
        *sx = *sy = std::fmax(parentWidth / width, parentHeight / height);
        break;
    case 7:
    {
        TManagerState* state = GetManagerState();
        int backWidth = 0, backHeight = 0;
        state->GetBackBufferSize(&backWidth, &backHeight);
        const float minimum = state->GetMinimumLayoutWidth();
        if (float(backWidth) < minimum)
            *sx = *sy = parentWidth / minimum;
        *sy = *sy * r;
        break;
    }
    default:
        break;
    }
}

// Computes the scale from Layout without changing the control, so a running transition's scale
// does not count. The parent's Current must be up to date.
void TControl::GetLayoutScale(float* sx, float* sy) const
{
    *sx = Layout.Scale[0] * (pParent ? pParent->Current.Scale[0] : 1.0f);
    *sy = Layout.Scale[1] * (pParent ? pParent->Current.Scale[1] : 1.0f);
    if (pParent)
        _ApplyScaleMode(Layout.Offset.width, Layout.Offset.height, sx, sy);
}

// Rebuilds Current from Layout on each call, so scale and tint do not pile up over repeated calls,
// except for the rectangle and scale of a fixed layout. The parent must have been laid out first,
// since its content area, scale and colour are the starting point.
void TControl::UpdateLayout(int recurse)
{
    if (!pParent)
    {
        Current = Layout;
        if (Current._Image.pTexture)
            Current._Image.SetTexture(Current._Image.pTexture);
        _ComputeRects();
    }
    else
    {
        TUpdateSizeArgs base{pParent->ContentRect.x,        pParent->ContentRect.y,
                             pParent->ContentRect.width,    pParent->ContentRect.height,
                             pParent->Current.Scale[0],     pParent->Current.Scale[1]};
        // Handlers get the base by address, before it is used, so what they change there moves or
        // resizes the area this control is laid out in.
        UpdateSizeEvent.Fire(this, &base);
        if (!(Flags & kFixedLayout))
        {
            // A step of 0 takes no time off a transition but still picks up state changes. The 0
            // for relayout keeps StartTransition from calling back into this method.
            _TransitionStep(0.0f, 0);
            float sx = Current.Scale[0] * base.scaleX, sy = Current.Scale[1] * base.scaleY;
            const float width = Current.Offset.width, height = Current.Offset.height;
            _ApplyScaleMode(width, height, &sx, &sy);
            Current.Scale[0] = sx;
            Current.Scale[1] = sy;
            TRect& rect = Current.Offset;
            // From layout units to screen: x 10 at scale 2 in a base at 100 gives 120.
            rect = TRect{rect.x * sx + base.x, rect.y * sy + base.y, rect.width * sx, rect.height * sy};

            // Comes after the plain placement because an axis without anchor flags keeps that
            // result, and the far and centred cases need the scaled size.
            Anchor(Anchors.flags & kAnchorCenterX, Anchors.flags & kEdgeLeft, Anchors.flags & kEdgeRight, Anchors.left,
                   Anchors.right, sx, base.x, base.width, rect.x, rect.width);
            Anchor(Anchors.flags & kAnchorCenterY, Anchors.flags & kEdgeTop, Anchors.flags & kEdgeBottom, Anchors.top,
                   Anchors.bottom, sy, base.y, base.height, rect.y, rect.height);
        }
        else
        {
            // The owner wrote the rectangle and scale; the other attributes are rebuilt from Layout
            // and the style, so the parent's tint below applies once and does not compound.
            const TRect rect = Current.Offset;
            const float scale[2] = {Current.Scale[0], Current.Scale[1]};
            _TransitionStep(0.0f, 0);
            Current.Offset = rect;
            Current.Scale[0] = scale[0];
            Current.Scale[1] = scale[1];
        }
        _ComputeRects();
        // Both colours are multiplied by the parent's Color; the parent's TextColor is not passed
        // down.
        Multiply(Current.Color, pParent->Current.Color);
        Multiply(Current.TextColor, pParent->Current.Color);
    }
    if (recurse)
        for (TControl* child = lChild.pFirst; child;)
        {
            // Read before the child's update, whose handlers might unlink the child and thereby
            // clear its pNext.
            TControl* next = child->pNext;
            child->UpdateLayout(1);
            child = next;
        }
}

void TControl::Refresh()
{
    if (!IsShown())
        return;
    // Layout goes first so that OnRefresh works with current rectangles.
    UpdateLayout(0);
    OnRefresh();
}

// ---------------------------------------------------------------------------
// Style and visual states

void TControl::ApplyStyle(TName styleName)
{
    // The name is kept even when no such style is found; the earlier style and images then stay in
    // use.
    StyleName = styleName;
    TTransitionStyle* style = GetManagerState()->FindTransitionStyle(styleName);
    if (!style)
        return;
    pStyle = style;
    for (int i = 0; i < kStateCount; ++i)
        aTransitionImage[i] = style->aTransition[i]._Image;
    // State 0 does not affect the size. Among the others, the last one with a texture decides it.
    for (int i = 1; i < kStateCount; ++i)
        if (aTransitionImage[i].pTexture)
            SetSizeFromImage(aTransitionImage[i]);
}

TTransitionStyle* TControl::GetStyle()
{
    // A control without a style looks one up by class name, "TCheckBoxDefault" for a TCheckBox.
    // ApplyStyle also replaces StyleName, and on success the images and possibly the size. The
    // result is still null if that style does not exist.
    if (!pStyle)
    {
        char name[128];
        FormatString(name, "%sDefault", ClassName.GetString());
        ApplyStyle(TName(name));
    }
    return pStyle;
}

void TControl::UpdateState(int immediate, int relayout)
{
    // The first matching test wins, so a disabled control shows as disabled even while pressed.
    // Hover also needs the present State to differ from hidden, so a control that is still
    // appearing does not go straight to hover.
    int state;
    if (!(Flags & kVisible))
        state = kStateHidden;
    else if (!IsEffectivelyEnabled())
        state = kStateDisabled;
    else if (Flags & kPressed)
        state = kStatePressed;
    else if ((Flags & kHovered) && IsShown() && State != kStateHidden)
        state = kStateHover;
    else if (Flags & kFocused)
        state = kStateFocused;
    else
        state = kStateNormal;
    if (state != State)
        StartTransition(state, immediate, relayout);
}

void TControl::StartTransition(int state, int immediate, int relayout)
{
    if (state < 0 || state >= kStateCount)
        return;
    const TTransitionStyle& style = _Style();
    // A state the style marks as unused falls back to normal. This precedes the comparison with
    // TargetState, so a normal transition already running is not restarted.
    if (style.aTransition[state].Flags & kTransitionUnused)
        state = kStateNormal;
    if (state == TargetState)
        return;
    // Once a hide has begun, other targets are ignored while the flag is set.
    if (!(Flags & kHiding))
    {
        if (state == kStateHidden)
            Flags |= kHiding;
        // An interrupted transition counts as completed: going from normal to hover, a press
        // starts its blend from hover. A control still coming out of hidden keeps hidden as its
        // starting point.
        if (TargetState != kStateNone && State != kStateHidden)
            State = TargetState;
        TargetState = state;
        TransitionTime = TransitionLeft = style.aTransition[state].Duration;
        // An immediate change is not completed here. A TransitionTime of 0 makes the next
        // _TransitionStep finish it, whatever TransitionLeft holds.
        if (TransitionTime == 0.0f || immediate)
            TransitionTime = 0.0f;
    }
    if (relayout)
        UpdateLayout(0);
}

void TControl::_TransitionStep(float step, int relayout)
{
    // Runs first, so a new target is known before the blend. With relayout set this can enter
    // UpdateLayout, which steps again with relayout 0, so the nesting ends there.
    UpdateState(0, relayout);
    // Starts again from Layout each time; the style's offsets below are added to it and would
    // otherwise accumulate.
    Current = Layout;
    if (TargetState != kStateNone)
    {
        TransitionLeft -= step;
        // The test is strict: with a duration of 0.1 and steps of 0.05, the second step leaves 0
        // and shows the target in full, and only the third settles the state.
        if (TransitionLeft < 0.0f || TransitionTime == 0.0f)
        {
            TransitionTime = TransitionLeft = 0.0f;
            State = TargetState;
            TargetState = kStateNone;
            if (State == kStateHidden)
                _FinishHide();
        }
    }
    const TTransitionStyle& style = _Style();
    TRect& rect = Current.Offset;
    if (TargetState == kStateNone)
    {
        const TTransition& t = style.aTransition[State];
        // A style offset is a correction to the control's own rectangle: a width of 100 with an
        // offset width of 4 becomes 104.
        rect = TRect{rect.x + t.Offset.x, rect.y + t.Offset.y, rect.width + t.Offset.width, rect.height + t.Offset.height};
        Current.Font = t.Font;
        Current.TextColor = t.TextColor;
        Current.FontSize = t.FontSize;
        Current.TextFormat = t.TextFormat;
        Current.Margin = t.Margin;
        Current.Padding = t.Padding;
        Current.HitMargin = t.HitMargin;
        Current.Color = t.Color;
        Current.Duration = t.Duration;
        return;
    }
    const TTransition& s = style.aTransition[State];
    const TTransition& d = style.aTransition[TargetState];
    // The fraction done: time 0.1 with 0.025 left gives 0.75. It is held between 0 and 1.
    float f = TransitionTime != 0.0f ? 1.0f - TransitionLeft / TransitionTime : 1.0f;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    // Only the target's flag is consulted. Layout scale 1, target 1.2 and fraction 0.5 give 1.1.
    if (d.Flags & kTransitionScale)
        for (int i = 0; i < 2; ++i)
            Current.Scale[i] += (d.Scale[i] - Layout.Scale[i]) * f;
    auto mix = [f](float a, float b) { return a + (b - a) * f; };
    rect.x += mix(s.Offset.x, d.Offset.x);
    rect.y += mix(s.Offset.y, d.Offset.y);
    rect.width += mix(s.Offset.width, d.Offset.width);
    rect.height += mix(s.Offset.height, d.Offset.height);
    auto blend = [f](const TColor& a, const TColor& b) {
        return TColor{a.r * (1 - f) + b.r * f, a.g * (1 - f) + b.g * f, a.b * (1 - f) + b.b * f, a.a * (1 - f) + b.a * f};
    };
    Current.Color = blend(s.Color, d.Color);
    Current.TextColor = blend(s.TextColor, d.TextColor);
    Current.FontSize = mix(s.FontSize, d.FontSize);
    // Fonts, formats and edges are not blended; they stay those of the old state until the
    // transition settles.
    Current.Font = s.Font;
    Current.TextFormat = s.TextFormat;
    Current.Margin = s.Margin;
    Current.Padding = s.Padding;
    Current.HitMargin = s.HitMargin;
    Current.Duration = s.Duration > d.Duration ? s.Duration : d.Duration;
    // An old state without a font lends no text settings: the target's font, unblended size and
    // format apply from the start, while the text colour is still blended.
    if (s.Font.IsEmpty())
    {
        Current.Font = d.Font;
        Current.FontSize = d.FontSize;
        Current.TextFormat = d.TextFormat;
    }
}

// ---------------------------------------------------------------------------
// Loaded records

void TControl::_CheckRecord()
{
    // Handlers, owned texts and the tooltip's run-time state are made at run time; stored words
    // there mean nothing.
    TEventCallbackList* events = &ClickEvent;
    // Treats ClickEvent and the 16 lists after it as one array, so they must stay adjacent, and
    // the count must match the one in _Release. Zeroing instead of clearing avoids acting on
    // stored words as if they were live handlers.
    for (int i = 0; i < 17; ++i)
        memset(static_cast<void*>(&events[i]), 0, sizeof(TEventCallbackList));
    ToolTipText.literal = nullptr;
    if (aAction.count < 0 || aAction.count > kControlMaxActions)
    {
        LogError("UX::TControl::_CheckRecord", "'%s': %d named actions, at most %d are kept", Name.GetString(),
                 aAction.count, kControlMaxActions);
        // A negative count keeps no action; one that is too large keeps the first
        // kControlMaxActions.
        aAction.count = aAction.count < 0 ? 0 : kControlMaxActions;
    }
    // State indexes the style's transitions, so it must name a real state; a bad value is replaced
    // according to the visible flag.
    if (State < 0 || State >= kStateCount)
        State = (Flags & kVisible) ? kStateNormal : kStateHidden;
    // Unlike State, this may hold kStateNone, meaning that no transition is running.
    if (TargetState < 0 || TargetState > kStateNone)
        TargetState = kStateNone;
    // Both become 0, so a transition stored as running finishes at the next step instead of
    // blending with a meaningless fraction.
    if (!std::isfinite(TransitionTime) || !std::isfinite(TransitionLeft))
        TransitionTime = TransitionLeft = 0.0f;
    // The count is later compared with the real child list, so a control that does have children
    // still fails the tree check.
    if (ChildCount < 0)
        ChildCount = 0;
    // The images of the two state records are not references of the class: their words are not
    // relinked.
    Layout._Image.pTexture = nullptr;
    Current._Image.pTexture = nullptr;
    _CheckReference(reinterpret_cast<void**>(&pStyle), kClassTransitionStyle, "pStyle");
    _CheckReference(reinterpret_cast<void**>(&BackgroundImage.pTexture), kClassTexture, "BackgroundImage.pTexture");
    for (TImage& image : aTransitionImage)
        _CheckReference(reinterpret_cast<void**>(&image.pTexture), kClassTexture, "aTransitionImage.pTexture");
    _CheckReference(reinterpret_cast<void**>(&pToolTip), kClassSimpleToolTip, "pToolTip");
}

// Unlike _CheckRecord, this deals with handlers and text taken in this run, so they are given back
// properly instead of being overwritten.
void TControl::_Release()
{
    TEventCallbackList* events = &ClickEvent;
    for (int i = 0; i < 17; ++i)
        events[i].Clear();
    ToolTipText.Release();
}

void TControl::_CheckReference(void** reference, int classId, const char* what)
{
    // Null and valid references stay untouched; anything else is logged and set to null, so later
    // code needs only a null test.
    if (!*reference || __IsRecordOf(*reference, classId))
        return;
    LogError("UX::TControl::_CheckRecord", "'%s': %s names no record of its class", Name.GetString(), what);
    *reference = nullptr;
}

// ---------------------------------------------------------------------------
// Class registration

namespace
{
TControl sControlPrototype;
TClusterClass<TControl, "UX::TControl"> sControlInfo(&sControlPrototype);

struct TControlRegistration
{
    // The empty prefix gives the plain member names; TCheckBox registers the same members under
    // "UX::TControl::".
    TControlRegistration() { TControl::AddControlMembers(&sControlInfo, ""); }
} sControlRegistration;

// Created on the first call, so it is ready whichever static initialiser or GetClassInfo asks
// first. The described flag keeps the members from being added twice.
TClusterClass<TTransitionStyle, "UX::TTransitionStyle">& StyleInfo()
{
    static TClusterClass<TTransitionStyle, "UX::TTransitionStyle"> info(nullptr);
    static bool described = false;
    if (!described)
    {
        described = true;
        char name[64];
        for (int i = 0; i < kStateCount; ++i)
        {
            FormatString(name, "aTransition[%d]._Image.pTexture", i);
            // The offset is built up step by step: the array's start, i whole transitions, the
            // image within a transition, then the texture pointer within the image.
            info.AddMember(kClusterMemberReference,
                           uint32_t(offsetof(TTransitionStyle, aTransition) + i * sizeof(TTransition) +
                                    offsetof(TTransition, _Image) + offsetof(TImage, pTexture)),
                           kClassTexture, 1, name);
        }
        info.AddMember(kClusterMemberReference, offsetof(TTransitionStyle, pSoundOnClick), kClassGameSound, 1,
                       "pSoundOnClick");
    }
    return info;
}
// Forces the description to be built during static initialisation, even if nothing calls
// GetClassInfo.
[[maybe_unused]] TClassInfo* sStyleInfo = &StyleInfo();
}  // namespace

TClassInfo* TControl::GetClassInfo() { return &sControlInfo; }
TClassInfo* TTransitionStyle::GetClassInfo() { return &StyleInfo(); }

// Describes the control part for TControl itself and for derived classes. The offsets are those
// within TControl, so a derived class must have it as its first base.
void TControl::AddControlMembers(TClassInfo* info, const char* prefix)
{
    struct TMember
    {
        uint32_t offset;
        uint32_t target;
        const char* name;
    };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // A target of 0 names no class here. The tree links are checked by CheckLoadedControls and
    // pToolTip by _CheckRecord. The + 4 for lChild.pLast relies on pointers of 4 bytes.
    const TMember members[] = {
        {offsetof(TControl, pToolTip), 0, "pToolTip"},
        {offsetof(TControl, pParent), 0, "pParent"},
        {offsetof(TControl, lChild) + 0, 0, "lChild.pFirst"},
        {offsetof(TControl, lChild) + 4, 0, "lChild.pLast"},
        {offsetof(TControl, pNext), 0, "pNext"},
        {offsetof(TControl, pPrev), 0, "pPrev"},
        {offsetof(TControl, BackgroundImage) + offsetof(TImage, pTexture), kClassTexture, "BackgroundImage.pTexture"},
        {offsetof(TControl, pUserObject), 0, "pUserObject"},
        {offsetof(TControl, pStyle), kClassTransitionStyle, "pStyle"},
    };
    for (const TMember& m : members)
    {
        char name[64];
        FormatString(name, "%s%s", prefix, m.name);
        info->AddMember(kClusterMemberReference, m.offset, m.target, 1, name);
    }
    // One member per state, since each texture pointer sits inside its own TImage and the pointers
    // are not adjacent.
    for (int i = 0; i < kStateCount; ++i)
    {
        char name[64];
        FormatString(name, "%saTransitionImage[%d].pTexture", prefix, i);
        info->AddMember(kClusterMemberReference,
                        uint32_t(offsetof(TControl, aTransitionImage) + i * sizeof(TImage) + offsetof(TImage, pTexture)),
                        kClassTexture, 1, name);
    }
#pragma GCC diagnostic pop
}
}  // namespace UX
