/*
 * Turns drags, held buttons, clicks and key actions into a limited number, and lays out the
 * controls that show it. In the scroller they end in SetPosition, which moves the thumb and fires
 * ScrollEvent; the panel answers that event by shifting its container, and a grid view by changing
 * its first row. The slider works the same way through SetValue and ValueChangedEvent, and draws
 * its track from the value. Initialize connects the parts to their handlers, so the part pointers
 * must be set before it runs, by the stored record or by OnClone.
 */
#include "ux/controls/ux.control.scroller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/system/prototype.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.services.h"

namespace UX
{
namespace
{
constexpr TName kScrollUp = TName::FromText("ScrollUp");
constexpr TName kScrollDown = TName::FromText("ScrollDown");
constexpr TName kLeft = TName::FromText("Left");
constexpr TName kRight = TName::FromText("Right");
constexpr TName kNamePanel = TName::FromText("TPanel");

}  // namespace

// ---------------------------------------------------------------------------
// The vertical scroller

TVScroller::TVScroller()
    : initialized(0), _pad0{}, options(0), total(10), visible(1), step(1), stepCarry(0), position(0), thumbX(0), thumbY(0),
      topMargin(0), bottomMargin(0), thumbWidth(-1.0f), pUp(nullptr), pDown(nullptr), pSlider(nullptr), grabOffset(0),
      dragPosition(0), dragging(0), hideButtons(0), _pad2{}, minThumbLength(16.0f)
{
    // The initial thumbWidth of -1 stands for no fixed width: UpdateThumb then uses the width of
    // the content.
    ClassName = kNameVScroller;
    Flags |= kTabStop;
}

// Returns 1 if the limited value is the current one and 0 if the position moved; Update relies on
// this to know whether the thumb was already placed.
int TVScroller::SetPosition(int32_t value)
{
    const int32_t limited = value < 0 ? 0 : std::min(value, GetMaxPosition());
    if (limited == position)
        return 1;
    // Position and thumb are set before the event. A handler that sets the same position again, as
    // the grid view does, then returns at the test above instead of looping.
    position = limited;
    UpdateThumb();
    ScrollEvent.Fire(this, nullptr);
    return 0;
}

void TVScroller::SetVisible(int32_t value)
{
    // Pulls the position back if the visible part would reach past the end: total 20 and position
    // 15 with visible raised to 8 gives position 12. If the position stays, the thumb is not
    // updated here and the caller has to do it.
    visible = value;
    if (total < value + position)
        SetPosition(total - value);
}

void TVScroller::SetTotal(int32_t value)
{
    // Same rule for a shrinking total: visible 5 and position 10 with a total of 12 gives position
    // 7. A total below visible asks for a negative position, which becomes 0.
    total = value;
    if (value < visible + position)
        SetPosition(value - visible);
}

void TVScroller::_Scroll(int direction, float frameTime)
{
    // Inside a grid view the position counts rows, so each call moves by the whole step regardless
    // of the frame time.
    int32_t amount = step;
    if (!pParent || pParent->ClassName != kNameGridView)
    {
        // At a high frame rate a frame's share is below one unit: the thousandths it leaves over are
        // carried, so that the content moves at step x 24 units a second at any frame rate.
        const double share = std::clamp(double(step) * double(frameTime) * 24000.0, -1.0e9, 1.0e9);
        // With step 1 and frames of 0.01 s each share is 240 thousandths: four frames move
        // nothing, the fifth reaches 1200, moves one unit and carries 200. The clamp above keeps
        // the sum within 32 bits.
        const int32_t thousandths = int32_t(std::lround(share)) + stepCarry;
        amount = thousandths / 1000;
        stepCarry = int16_t(thousandths % 1000);
    }
    SetPosition(position + direction * amount);
}

// Measures the track in scaled pixels. Its start is the lower edge of pUp and its end the upper
// edge of pDown, or the content's edges where a button is missing. With pUp ending at 16 and pDown
// starting at 184, without margins, the track starts at 16 and is 168 long.
TVScroller::TTrack TVScroller::_Track()
{
    // Pixels from the top of the scroller's content.
    const float origin = ContentRect.y;
    TTrack track{};
    track.start = (pUp ? pUp->Current.Offset.y + pUp->Current.Offset.height - origin : 0.0f) + topMargin;
    const float end = pDown ? pDown->Current.Offset.y - origin : ContentRect.height;
    track.length = end + bottomMargin - track.start;
    if ((options & kScrollerFixedThumb) && pSlider)
    {
        // A fixed thumb keeps its own height, and the range is adjusted by the difference to the
        // visible part: total 100, visible 20 and a thumb of 16 give 100 - (20 - 16) = 96.
        track.thumb = pSlider->Layout.Offset.height * pSlider->Current.Scale[1];
        track.total = float(total) - (float(visible) - track.thumb);
    }
    else
    {
        // The thumb covers the visible share of the track: 25 of 100 on a track of 200 gives 50.
        // For very long content the minimum takes over, so 5 of 1000 gives 16 instead of 1.
        track.thumb = total != 0 ? float(visible) * track.length / float(total) : track.length;
        track.thumb = std::max(track.thumb, minThumbLength);
        track.total = float(total);
    }
    return track;
}

void TVScroller::UpdateThumb()
{
    // With nothing to scroll the thumb and the buttons keep their last state.
    if (total == 0)
        return;
    const TTrack track = _Track();
    float thumb = track.thumb, offset = 0.0f;
    // A track too short for the thumb is filled by it, with no offset; the comparison at the end
    // then disables the thumb.
    if (track.length < track.thumb)
        thumb = track.length;
    else
    {
        // During a drag the thumb follows the pointer by pixels, not the whole-number position, so
        // it does not jump from step to step. Otherwise position 25 of 100 on a track of 200 lies
        // at 50.
        offset = dragging ? dragPosition - track.start
                          : (track.total != 0.0f ? float(position) / track.total * track.length : 0.0f);
        offset = std::max(std::min(offset, track.length - thumb), 0.0f);
    }
    if (pSlider)
    {
        const float sx = Current.Scale[0] != 0.0f ? Current.Scale[0] : 1.0f;
        const float sy = pSlider->Current.Scale[1] != 0.0f ? pSlider->Current.Scale[1] : 1.0f;
        // SetPosition and SetBounds take layout units, so the pixel values are divided by the
        // scale, while thumbY is multiplied first to come out unchanged: thumbY 2, scale 2, offset
        // 50 and start 16 give (4 + 50 + 16) / 2 = 35.
        const float y = (thumbY * sy + offset + track.start) / sy;
        if (options & kScrollerFixedThumb)
            pSlider->SetPosition(thumbX, y);
        else
        {
            const float width = thumbWidth < 0.0f ? ContentRect.width / sx : thumbWidth;
            pSlider->SetBounds(thumbX, y, width, thumb / sy, 1);
        }
        pSlider->UpdateLayout(1);
        SetEnabled(pSlider, track.length > thumb);
    }
    // A button works only while there is something left in its direction: with total 100 and
    // visible 25, down ends at position 75. hideButtons decides whether an idle button disappears
    // or is merely disabled.
    const bool up = position > 0, down = position < total - visible;
    if (hideButtons)
    {
        SetShown(pUp, up, 2);
        SetShown(pDown, down, 2);
    }
    else
    {
        SetEnabled(pUp, up);
        SetEnabled(pDown, down);
    }
}

void TVScroller::Initialize()
{
    // Guards against adding the thumb's handlers twice.
    if (initialized)
        return;
    initialized = 1;
    if (pSlider)
    {
        pSlider->Flags |= kKeepsCapture;
        pSlider->PointerDownEvent.Add(this, &TVScroller::_OnThumbDown);
        pSlider->PointerUpEvent.Add(this, &TVScroller::_OnThumbUp);
    }
    // UpdateThumb leaves the buttons alone while the total is 0, so the up button has to be hidden
    // here.
    if (hideButtons && pUp)
        pUp->Hide(1);
}

int TVScroller::_OnThumbDown(TControl*, TMouse* mouse)
{
    dragging = 1;
    // Remembers where the thumb was grabbed, so that its top does not jump to the pointer. With
    // the pointer at 130, the thumb at 120 and the content at 100 this is 110; moving the pointer
    // to 150 later gives a dragPosition of 40, 20 below the old one.
    grabOffset = mouse->y - (pSlider->Current.Offset.y - ContentRect.y);
    return 0;
}

int TVScroller::_OnThumbUp(TControl*, TMouse*)
{
    // Cleared first, so that UpdateThumb places the thumb by the position again and it settles on
    // a whole unit.
    dragging = 0;
    UpdateThumb();
    return 0;
}

void TVScroller::Update(TMouse* mouse, float frameTime, int changed)
{
    // Runs on each update while a button is held, which makes it repeat. Up wins if both are
    // pressed.
    if (pUp && (pUp->Flags & kPressed) && pUp->IsEffectivelyEnabled())
        _Scroll(-1, frameTime);
    else if (pDown && (pDown->Flags & kPressed) && pDown->IsEffectivelyEnabled())
        _Scroll(1, frameTime);
    if (pSlider && (pSlider->Flags & kPressedInside) && dragging && mouse)
    {
        dragPosition = mouse->y - grabOffset;
        const TTrack track = _Track();
        // Pixels are limited to the thumb's free path and then scaled to units: on a track of 200
        // with total 100 and a thumb of 50, the largest distance of 150 gives position 75, which
        // is total minus visible.
        const float d = std::min(dragPosition - track.start, track.length - track.thumb);
        const float scaled = track.length != 0.0f ? track.total / track.length * std::max(d, 0.0f) : 0.0f;
        // Adding 0.5 rounds to the nearest unit. A result other than 0 means the position did not
        // change, yet the pointer may have moved by less than a unit, so the thumb is still
        // placed.
        if (SetPosition(int32_t(scaled + 0.5f)) != 0)
            UpdateThumb();
    }
    else if (changed)
        UpdateThumb();
}

void TVScroller::OnClone(TControl*)
{
    // The parts are found by their order among the children: up, down, thumb. Reordering the
    // children of a scroller mixes them up; a missing child leaves its pointer null.
    TControl* child = lChild.pFirst;
    pUp = child;
    pDown = child ? child->pNext : nullptr;
    pSlider = pDown ? pDown->pNext : nullptr;
}

void TVScroller::_Release()
{
    TControl::_Release();
    ScrollEvent.Clear();
}

void TVScroller::_CheckRecord()
{
    TControl::_CheckRecord();
    // The stored list is wiped as bytes. Together with the reset of initialized, this lets
    // handlers be added afresh.
    memset(static_cast<void*>(&ScrollEvent), 0, sizeof(ScrollEvent));
    initialized = 0;
    dragging = 0;
    CheckPart(this, &pUp, "pUp");
    CheckPart(this, &pDown, "pDown");
    CheckPart(this, &pSlider, "pSlider");
    if (!std::isfinite(minThumbLength) || minThumbLength < 0.0f)
        minThumbLength = 16.0f;
}

// ---------------------------------------------------------------------------
// The panel

TPanel::TPanel()
    : initialized(0), _pad0{}, pContainer(nullptr), pVScroller(nullptr), autoHide(1), keepFrame(0), _pad1{},
      contentHeight(0), showMode(0), resetOnShow(1), _pad2{}
{
    ClassName = kNamePanel;
    Flags |= kTabStop;
}

void TPanel::SetContentHeight(float height)
{
    // The height is in scaled pixels, since it is compared with Current.Offset.height. The
    // explicit UpdateThumb is needed because a new total alone does not resize the thumb when the
    // position stays.
    contentHeight = height;
    UpdateScroller();
    if (pVScroller)
        pVScroller->UpdateThumb();
    UpdateLayout(1);
}

// Decides whether the scroller is needed, then hands it the heights. The layout is updated first
// because the decision reads Current.Offset.height, and again after showing or hiding before that
// height is passed on.
void TPanel::UpdateScroller()
{
    UpdateLayout(0);
    if (!pVScroller)
    {
        UpdateLayout(1);
        return;
    }
    pVScroller->UpdateLayout(0);
    const int mode = showMode;
    TVScroller* s = pVScroller;
    if (!autoHide)
        s->Show(mode);
    else
    {
        // Content exactly as high as the panel needs no scroller. With keepFrame the scroller
        // stays and its buttons and thumb come and go instead.
        const bool needed = contentHeight > Current.Offset.height;
        SetShown(s, needed || keepFrame, mode);
        if (keepFrame)
            for (TControl* part : {s->pUp, s->pDown, s->pSlider})
                SetShown(part, needed, mode);
    }
    UpdateLayout(0);
    // Fractions are dropped here: 350.7 gives a total of 350. _OnScroll makes up for it by scaling
    // with contentHeight / total.
    s->SetTotal(int32_t(contentHeight));
    s->SetVisible(int32_t(Current.Offset.height));
    UpdateLayout(1);
}

int TPanel::_OnScroll(TControl*, void*)
{
    // A total of 0 would divide by zero below.
    if (!pContainer || !pVScroller || pVScroller->total == 0)
        return 0;
    const float sy = Current.Scale[1] != 0.0f ? Current.Scale[1] : 1.0f;
    // The container moves up as the position grows, in layout units: position 60 with
    // contentHeight and total 300 at scale 1.5 gives y = -40. Its x stays as laid out.
    const float y = -(float(pVScroller->position) * contentHeight / float(pVScroller->total)) / sy;
    pContainer->SetPosition(pContainer->Layout.Offset.x, y);
    pContainer->UpdateLayout(1);
    pContainer->Refresh();
    return 0;
}

void TPanel::Initialize()
{
    if (initialized)
        return;
    initialized = 1;
    // Connected before UpdateScroller, which may change the position and so has to reach the
    // container.
    if (pVScroller)
        pVScroller->ScrollEvent.Add(this, &TPanel::_OnScroll);
    UpdateScroller();
}

void TPanel::OnShow()
{
    // Goes back to the top before the scroller is updated. showMode then stays 2 for Show and Hide
    // until the next Update sets it to 0.
    if (resetOnShow && pVScroller)
        pVScroller->SetPosition(0);
    showMode = 2;
    UpdateScroller();
}

void TPanel::Update(TMouse*, float, int) { showMode = 0; }

int TPanel::OnAction(TControl*, TName action)
{
    // Returns 1 if the panel is neither pointed at nor focused, otherwise 0, even for an action it
    // does not use.
    if (!IsPointedOrFocused())
        return 1;
    if (pVScroller && action == kScrollUp)
        pVScroller->ScrollUp();
    else if (pVScroller && action == kScrollDown)
        pVScroller->ScrollDown();
    return 0;
}

void TPanel::_CheckRecord()
{
    TControl::_CheckRecord();
    initialized = 0;
    showMode = 0;
    CheckPart(this, &pContainer, "pContainer");
    CheckPart(this, reinterpret_cast<TControl**>(&pVScroller), "pVScroller", kNameVScroller);
}

// ---------------------------------------------------------------------------
// The slider

TSlider::TSlider()
    : initialized(0), _pad0{}, minimum(0), maximum(10), step(1), value(0), pLeft(nullptr), pRight(nullptr),
      pTrackbar(nullptr), pTrackbarStyle(nullptr), vertical(0), buttonsOutside(0), clickOnTrack(1), _pad1(0)
{
    ClassName = kNameSlider;
    Flags |= kTabStop;
}

// Limits the value and does nothing more if it is unchanged. With a range of 0 to 10, value 9 and
// step 3, an increment gives 10 and disables pRight. The event fires after the value is stored, so
// handlers read the new one.
void TSlider::SetValue(int32_t newValue)
{
    const int32_t limited = std::max(minimum, std::min(newValue, maximum));
    if (limited == value)
        return;
    SetEnabled(pLeft, limited > minimum);
    SetEnabled(pRight, limited < maximum);
    value = limited;
    ValueChangedEvent.Fire(this, nullptr);
}

void TSlider::Arrange()
{
    if (!pTrackbar)
        return;
    float left = 0, top = 0, right = 0, bottom = 0;
    if (!buttonsOutside)
    {
        // Inside buttons take their space from the track. In a vertical slider pRight, the
        // increment, is at the top and pLeft at the bottom, which fits values growing upwards.
        if (vertical)
        {
            top = pRight ? pRight->Layout.Offset.height : 0.0f;
            bottom = pLeft ? pLeft->Layout.Offset.height : 0.0f;
        }
        else
        {
            left = pLeft ? pLeft->Layout.Offset.width : 0.0f;
            right = pRight ? pRight->Layout.Offset.width : 0.0f;
        }
    }
    // The centre anchors are removed because the track is now held by all four edges. Right and
    // bottom are negated to point inwards: a button 20 wide gives -20.
    pTrackbar->Anchors.flags &= ~(kAnchorCenterX | kAnchorCenterY);
    pTrackbar->SetAnchorLeft(left);
    pTrackbar->SetAnchorTop(top);
    pTrackbar->SetAnchorRight(-right);
    pTrackbar->SetAnchorBottom(-bottom);
    pTrackbar->UpdateLayout(1);
}

void TSlider::Initialize()
{
    if (initialized)
        return;
    initialized = 1;
    if (pLeft)
        pLeft->ClickEvent.Add(this, &TSlider::_OnDecrement);
    if (pRight)
        pRight->ClickEvent.Add(this, &TSlider::_OnIncrement);
    if (pTrackbar)
    {
        pTrackbar->RenderBackgroundEvent.Add(this, &TSlider::_OnTrackDraw);
        // clickOnTrack is read here and not on each click, so changing it after Initialize has no
        // effect on this slider.
        if (clickOnTrack)
            pTrackbar->ClickEvent.Add(this, &TSlider::_OnTrackClick);
    }
}

int TSlider::_OnDecrement(TControl*, void*)
{
    SetValue(value - step);
    return 0;
}

int TSlider::_OnIncrement(TControl*, void*)
{
    SetValue(value + step);
    return 0;
}

int TSlider::_OnTrackClick(TControl*, TMouse* mouse)
{
    const TRect& track = pTrackbar->Current.Offset;
    float fraction = 0.0f;
    // Vertical tracks count from the bottom, hence the reversed fraction. A track without size
    // gives 0 and so the minimum.
    if (vertical)
        fraction = track.height != 0.0f ? 1.0f - (mouse->y - track.y) / track.height : 0.0f;
    else
        fraction = track.width != 0.0f ? (mouse->x - track.x) / track.width : 0.0f;
    // A click 120 pixels into a track of 200 with a range of 0 to 10 gives 6 + 0.5, cut to 6. The
    // result is not rounded to multiples of step.
    SetValue(int32_t(float(maximum - minimum) * fraction + float(minimum) + 0.5f));
    return 0;
}

int TSlider::_OnTrackDraw(TControl*, void*)
{
    if (!pTrackbarStyle || !pTrackbar || !IsShown())
        return 0;
    // The filled share of the track; a range of a single value counts as empty instead of dividing
    // by zero.
    const float f = maximum != minimum ? float(value - minimum) / float(maximum - minimum) : 0.0f;
    const TImage& filled = pTrackbarStyle->aTransition[1]._Image;
    const TImage& empty = pTrackbarStyle->aTransition[2]._Image;
    const TRect& r = pTrackbar->FrameRect;
    const float x = r.x - 0.5f, y = r.y - 0.5f, w = r.width, h = r.height;
    const TColor& color = pTrackbar->Current.Color;
    const float sx = pTrackbar->Current.Scale[0], sy = pTrackbar->Current.Scale[1];
    if (filled.mode != kImageStretch)
    {
        // The empty image is drawn over the whole track first and the filled one on top of it, so
        // this order matters. A vertical fill grows from the bottom edge.
        empty.Draw(x, y, w, h, color, sx, sy);
        if (vertical)
            filled.Draw(x, y + h - f * h, w, f * h, color, sx, sy);
        else if (f * w > 0.0f)
            filled.Draw(x, y, f * w, h, color, sx, sy);
        return 0;
    }
    // Plain images: both parts cut at the same fraction of their texture coordinates.
    TCanvas* canvas = GetCanvas();
    // Draws one rectangle, corners given clockwise from the top left with their texture
    // coordinates. An image without a texture is skipped, so either part may be missing.
    auto quad = [&](const TImage& image, float left, float top, float right, float bottom, float u0, float v0, float u1,
                    float v1) {
        if (!image.pTexture)
            return;
        const float a[4] = {left, top, u0, v0}, b[4] = {right, top, u1, v0}, c[4] = {right, bottom, u1, v1},
                    d[4] = {left, bottom, u0, v1};
        canvas->DrawQuad(image.pTexture, a, b, c, d, color);
    };
    if (vertical)
    {
        // With y = 0, h = 100 and f = 0.3 the cut is at 70: filled below it, empty above. The
        // texture coordinates are cut at the same share, here 0.7 for a texture running from 0 to
        // 1, so the images are cropped, not squeezed.
        const float cut = y + h - f * h;
        const float vf = filled.vB - (filled.vB - filled.vT) * f, ve = empty.vB - (empty.vB - empty.vT) * f;
        quad(filled, x, cut, x + w, y + h, filled.uL, vf, filled.uR, filled.vB);
        quad(empty, x, y, x + w, cut, empty.uL, empty.vT, empty.uR, ve);
    }
    else
    {
        // The horizontal case fills from the left, so the filled image ends and the empty one
        // begins at the cut.
        const float cut = x + f * w;
        const float uf = filled.uL + (filled.uR - filled.uL) * f, ue = empty.uL + (empty.uR - empty.uL) * f;
        quad(filled, x, y, cut, y + h, filled.uL, filled.vT, uf, filled.vB);
        quad(empty, cut, y, x + w, y + h, ue, empty.vT, empty.uR, empty.vB);
    }
    canvas->Flush();
    return 0;
}

void TSlider::Update(TMouse*, float, int changed)
{
    if (changed)
        Arrange();
}

void TSlider::OnClone(TControl* source)
{
    // As in the scroller, the child order names the parts: left, right, trackbar. The options
    // below are taken over only if the source is a slider too.
    TControl* child = lChild.pFirst;
    pLeft = child;
    pRight = child ? child->pNext : nullptr;
    pTrackbar = pRight ? pRight->pNext : nullptr;
    if (auto* slider = dynamic_cast<TSlider*>(source))
    {
        vertical = slider->vertical;
        buttonsOutside = slider->buttonsOutside;
        clickOnTrack = slider->clickOnTrack;
        pTrackbarStyle = slider->pTrackbarStyle;
    }
}

int TSlider::OnAction(TControl*, TName action)
{
    // Left and right also drive a vertical slider. Unlike the grid view and the panel, there is no
    // test here for being pointed at or focused.
    if (action == kLeft)
        SetValue(value - step);
    else if (action == kRight)
        SetValue(value + step);
    return 0;
}

void TSlider::_Release()
{
    TControl::_Release();
    ValueChangedEvent.Clear();
}

void TSlider::_CheckRecord()
{
    TControl::_CheckRecord();
    memset(static_cast<void*>(&ValueChangedEvent), 0, sizeof(ValueChangedEvent));
    initialized = 0;
    CheckPart(this, &pLeft, "pLeft");
    CheckPart(this, &pRight, "pRight");
    CheckPart(this, &pTrackbar, "pTrackbar");
    _CheckReference(reinterpret_cast<void**>(&pTrackbarStyle), kClassTransitionStyle, "pTrackbarStyle");
    // The range is put in order first, because limiting the value below needs a maximum that is
    // not less than the minimum.
    if (maximum < minimum)
        maximum = minimum;
    value = std::max(minimum, std::min(value, maximum));
}

// ---------------------------------------------------------------------------
// Class registration

namespace
{
// Each prototype comes before the class info that takes its address, and the registration and
// managers follow because they use the infos; statics in one source are built in this order.
TVScroller sScrollerPrototype;
TClusterClass<TVScroller, "UX::TVScroller"> sScrollerInfo(&sScrollerPrototype);
TPanel sPanelPrototype;
TClusterClass<TPanel, "UX::TPanel"> sPanelInfo(&sPanelPrototype);
TSlider sSliderPrototype;
TClusterClass<TSlider, "UX::TSlider"> sSliderInfo(&sSliderPrototype);

// Registers a pointer member as a reference under its own name. A target of 0 is used for parts
// that can be a control of any class, a class id for those that need a certain one.
#define ONDA_PART(info, T, member, target, count) \
    info.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(T, member), target, count, #member)

struct TRegistration
{
    TRegistration()
    {
        // The casts give the braced list a single element type, without which the loop would not
        // compile.
        for (TClassInfo* info : {static_cast<TClassInfo*>(&sScrollerInfo), static_cast<TClassInfo*>(&sPanelInfo),
                                 static_cast<TClassInfo*>(&sSliderInfo)})
            TControl::AddControlMembers(info, "UX::TControl::");
        ONDA_PART(sScrollerInfo, TVScroller, pUp, 0, 1);
        ONDA_PART(sScrollerInfo, TVScroller, pDown, 0, 1);
        ONDA_PART(sScrollerInfo, TVScroller, pSlider, 0, 1);
        ONDA_PART(sPanelInfo, TPanel, pContainer, 0, 1);
        ONDA_PART(sPanelInfo, TPanel, pVScroller, kClassVScroller, 1);
        ONDA_PART(sSliderInfo, TSlider, pLeft, 0, 1);
        ONDA_PART(sSliderInfo, TSlider, pRight, 0, 1);
        ONDA_PART(sSliderInfo, TSlider, pTrackbar, 0, 1);
        ONDA_PART(sSliderInfo, TSlider, pTrackbarStyle, kClassTransitionStyle, 1);
    }
} sRegistration;
TControlManagerTemplate<TVScroller> sScrollerManager("TVScroller", &sScrollerInfo);
TControlManagerTemplate<TPanel> sPanelManager("TPanel", &sPanelInfo);
TControlManagerTemplate<TSlider> sSliderManager("TSlider", &sSliderInfo);
}  // namespace

TClassInfo* TVScroller::GetClassInfo() { return &sScrollerInfo; }
TClassInfo* TPanel::GetClassInfo() { return &sPanelInfo; }
TClassInfo* TSlider::GetClassInfo() { return &sSliderInfo; }
}  // namespace UX
