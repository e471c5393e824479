/*
 * Lays out a stacker's visible items in wrapped lines and turns pointer and key input on a track
 * bar into a bounded value. In the stacker, Arrange measures and breaks the lines, and Place turns
 * them into positions, either at once or as targets that the item records approach frame by frame.
 * Place relies on the line lists Arrange has just filled. In the track bar, input goes through
 * _Store, which fires the change event, and OnRefresh then puts the thumb where the value belongs.
 * Static objects at the end register both classes.
 */
#include "ux/controls/ux.control.stacker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/system/prototype.h"
#include "ux/ux.controlmanager.h"

namespace UX
{
namespace
{
constexpr TName kLeft = TName::FromText("Left");
constexpr TName kRight = TName::FromText("Right");
constexpr TName kNameTrackBar = TName::FromText("TTrackBar");

// The share of the free space an alignment digit takes: 0 start, 1 centre, 2 end.
float Share(int digit) { return digit == 1 ? 0.5f : digit == 2 ? 1.0f : 0.0f; }
}  // namespace

// ---------------------------------------------------------------------------
// The stacker

TStacker::TStacker()
    : initialized(0), _pad0{}, vertical(0), alignment(1), spacingX(0), spacingY(0), originX(0), originY(0),
      animationTime(0), itemCount(0), aItem{}, detailCount(0), aDetail{}, options(0), columnLimit(0), rowLimit(0),
      bindClicks(1), _pad1(0)
{
    ClassName = kNameStacker;
}

TStacker::~TStacker() {}

void TStacker::Initialize()
{
    // Set even when bindClicks is off, so turning bindClicks on after the first call binds
    // nothing.
    if (initialized)
        return;
    initialized = 1;
    if (!bindClicks)
        return;
    for (int i = 0; i < detailCount && i < kStackerItems; ++i)
        BindClickTree(aDetail[i], this, &TStacker::_OnItemClick);
}

void TStacker::OnClone(TControl* source)
{
    auto* from = dynamic_cast<TStacker*>(source);
    if (!from)
        return;
    vertical = from->vertical;
    alignment = from->alignment;
    spacingX = from->spacingX;
    spacingY = from->spacingY;
    originX = from->originX;
    originY = from->originY;
    options = from->options;
    columnLimit = from->columnLimit;
    rowLimit = from->rowLimit;
    bindClicks = from->bindClicks;
    // A copy of the stacker's whole subtree has its items already.
    if (detailCount > 0)
        return;
    // Null items and failed clones are skipped and the rest close up, so a copy's index can be
    // lower than its source's.
    for (int i = 0; i < std::min<int32_t>(from->detailCount, kStackerItems); ++i)
    {
        TControl* item = from->aDetail[i];
        TControl* copy = item ? TControlManager::Clone(item) : nullptr;
        if (!copy)
            continue;
        // UserData must equal the item's index in aDetail: Place stores targets under UserData but
        // moves aDetail[k] from record k.
        copy->UserData = detailCount;
        aItem[detailCount] = TStackerItem{};
        aDetail[detailCount++] = copy;
        itemCount = detailCount;
        AddChild(copy);
        if (item->Flags & kVisible)
            copy->Show(0);
    }
}

// The sender may be a control nested inside an item, so the index is that of the item containing
// it, while the event also carries the control itself. The arguments live on the stack, so a
// handler must not keep the pointer.
int TStacker::_OnItemClick(TControl* sender, void*)
{
    const int i = IndexOfContaining(sender, aDetail, std::min<int32_t>(detailCount, kStackerItems));
    if (i < 0)
        return 0;
    TItemClickArgs args{i, sender};
    ItemClickedEvent.Fire(this, &args);
    return 0;
}

void TStacker::Arrange(int force)
{
    UpdateLayout(0);
    // Saved before the lists are emptied, because equal line lengths skip Place at the end. A
    // change of alignment or line thickness alone therefore needs force.
    float previous[kStackerItems];
    const int previousLines = std::min<int>(lineLengths.count, kStackerItems);
    std::copy(lineLengths.data, lineLengths.data + previousLines, previous);
    lineLengths.SetCount(0);
    lineItems.SetCount(0);
    lineThickness.SetCount(0);
    const int items = std::min<int32_t>(detailCount, kStackerItems);
    // An item in mid-move needs Place on every call even though the lines stay the same.
    if (animationTime > 0.0f)
        for (int i = 0; i < std::min<int32_t>(itemCount, kStackerItems); ++i)
            force |= aItem[i].progress > 0.0f;

    const bool rows = vertical == 0;
    const float scale = rows ? Current.Scale[0] : Current.Scale[1];
    const float extent = rows ? Current.Offset.width : Current.Offset.height;
    const float spacing = rows ? spacingX : spacingY;
    const int limit = rows ? rowLimit : columnLimit;
    // The last visible item closes the final line, so hidden items after it cannot leave that line
    // open.
    int last = -1;
    for (int i = 0; i < items; ++i)
        if (aDetail[i] && (aDetail[i]->Flags & kVisible))
            last = i;
    float running = rows ? originX : 0.0f, thickness = 0.0f;
    int32_t count = 0;
    auto close = [&]() {
        lineLengths.Add(running);
        lineItems.Add(count);
        lineThickness.Add(thickness);
        running = thickness = 0.0f;
        count = 0;
    };
    for (int i = 0; i <= last; ++i)
    {
        TControl* item = aDetail[i];
        if (!item || !(item->Flags & kVisible))
            continue;
        const float along = rows ? item->Layout.Offset.width : item->Layout.Offset.height;
        const float across = rows ? item->Layout.Offset.height : item->Layout.Offset.width;
        const float gap = count > 0 ? spacing : 0.0f;
        // Test-first breaks before the item that would reach the edge; otherwise the line closes
        // after it. With extent 100, scale 1, spacing 10 and items 40 long, the sums are 40, 90
        // and 140: two items a line with the option, three without. The count check keeps an
        // oversized first item from closing an empty line.
        if ((options & kStackerTestFirst) && count > 0 && (running + gap + along) * scale >= extent)
            close();
        running += (count > 0 ? spacing : 0.0f) + along;
        thickness = std::max(thickness, across);
        ++count;
        const bool full = !(options & kStackerTestFirst) && running * scale >= extent;
        // A limit of 0 or less leaves the number of items in a line unbounded.
        if (full || (limit > 0 && count >= limit) || i == last)
            close();
    }
    // The loop runs only when the counts match, so it never reads an entry of previous that was
    // not filled.
    bool changed = force || lineLengths.count != previousLines;
    for (int i = 0; !changed && i < lineLengths.count; ++i)
        changed = lineLengths[i] != previous[i];
    if (changed && lineLengths.count > 0)
        Place();
}

void TStacker::Place()
{
    const bool rows = vertical == 0;
    const float sx = Current.Scale[0], sy = Current.Scale[1];
    const float acrossScale = rows ? sy : sx, alongScale = rows ? sx : sy;
    const float acrossSpacing = rows ? spacingY : spacingX, alongSpacing = rows ? spacingX : spacingY;
    float total = 0.0f;
    for (int i = 0; i < lineThickness.count; ++i)
        total += lineThickness[i] + (i > 0 ? acrossSpacing : 0.0f);
    total *= acrossScale;
    // The units digit aligns horizontally and the tens digit vertically, where 0 means centre and
    // 1 means start. So 1 centres both ways, and 12 is right and top.
    const float shareX = Share(alignment % 10);
    const int verticalDigit = (alignment / 10) % 10;
    const float shareY = verticalDigit == 0 ? 0.5f : verticalDigit == 2 ? 1.0f : 0.0f;
    const bool animated = animationTime > 0.0f;
    const int items = std::min<int32_t>(detailCount, kStackerItems);

    int next = 0;
    float acrossOffset = rows ? originY : originX;
    for (int line = 0; line < lineLengths.count; ++line)
    {
        float along = (rows ? originX : originY) * alongScale;
        const float across = acrossOffset * acrossScale;
        const float length = lineLengths[line] * alongScale;
        // Counts visible items only, by the same test as Arrange, and next runs on across lines,
        // so each line gets the items it was measured with.
        for (int placed = 0; placed < lineItems[line] && next < items; ++next)
        {
            TControl* item = aDetail[next];
            if (!item || !(item->Flags & kVisible))
                continue;
            ++placed;
            float x = rows ? along : across, y = rows ? across : along;
            x += (Current.Offset.width - (rows ? length : total)) * shareX;
            y += (Current.Offset.height - (rows ? total : length)) * shareY;
            along += ((rows ? item->Layout.Offset.width : item->Layout.Offset.height) + alongSpacing) * alongScale;
            const int k = item->UserData;
            if (animated && k >= 0 && k < itemCount && k < kStackerItems)
            {
                aItem[k].targetX = x;
                aItem[k].targetY = y;
            }
            else if (!animated)
            {
                // Positions are summed in pixels, while the layout takes unscaled units; both
                // scales must be non-zero.
                item->SetPosition(x / sx, y / sy);
                item->UpdateLayout(1);
            }
        }
        acrossOffset += lineThickness[line] + acrossSpacing;
    }
    if (!animated)
        return;
    // The share of the whole animation this frame covers: a frame of 0.02 in a time of 0.4 adds
    // 0.05 to progress.
    const float advance = FrameTime() / animationTime;
    for (int k = 0; k < std::min<int32_t>(itemCount, kStackerItems); ++k)
    {
        TStackerItem& record = aItem[k];
        TControl* item = k < items ? aDetail[k] : nullptr;
        if (record.state == kStackerItemStill || !item)
            continue;
        auto move = [&](float x, float y) {
            item->SetPosition(x / sx, y / sy);
            item->UpdateLayout(1);
        };
        // After the jump current equals target, so the last branch below marks the record as
        // arrived in the same pass.
        if (record.state == kStackerItemJump)
        {
            record.currentX = record.targetX;
            record.currentY = record.targetY;
            move(record.currentX, record.currentY);
        }
        else
        {
            // The start is read back each frame, so progress applies to the distance still left.
            // Over 100 pixels with steps of 0.25 the item stands at 25, 62.5 and about 90.6, then
            // lands on the target.
            record.currentX = item->Layout.Offset.x * sx;
            record.currentY = item->Layout.Offset.y * sy;
        }
        // A held item stays where it is for one animation time, then becomes still and is skipped.
        if (record.state == kStackerItemHold)
        {
            record.progress += advance;
            if (record.progress >= 1.0f)
                record.state = kStackerItemStill, record.progress = 0.0f;
        }
        else if (record.targetX != record.currentX || record.targetY != record.currentY)
        {
            record.progress += advance;
            if (record.progress >= 1.0f)
            {
                move(record.targetX, record.targetY);
                record.progress = 0.0f;
                record.state = kStackerItemArrived;
            }
            else
                move(record.currentX + (record.targetX - record.currentX) * record.progress,
                     record.currentY + (record.targetY - record.currentY) * record.progress);
        }
        else
            record.state = kStackerItemArrived, record.progress = 0.0f;
    }
}

// Measured in layout units, with originY added again below the lowest visible item: origin 10 and
// a lowest edge at 250 give 260. Without any lines it is just originY.
float TStacker::GetContentHeight()
{
    if (lineLengths.count == 0)
        return originY;
    float bottom = originY;
    for (int i = 0; i < std::min<int32_t>(detailCount, kStackerItems); ++i)
        if (aDetail[i] && (aDetail[i]->Flags & kVisible))
            bottom = std::max(bottom, aDetail[i]->Layout.Offset.y + aDetail[i]->Layout.Offset.height);
    return bottom + originY;
}

void TStacker::_Release()
{
    TControl::_Release();
    ItemClickedEvent.Clear();
    lineLengths.Clear();
    lineItems.Clear();
    lineThickness.Clear();
}

void TStacker::_CheckRecord()
{
    TControl::_CheckRecord();
    memset(static_cast<void*>(&ItemClickedEvent), 0, sizeof(ItemClickedEvent));
    // The line arrays are results of the running program.
    memset(static_cast<void*>(&lineLengths), 0, sizeof(lineLengths));
    memset(static_cast<void*>(&lineItems), 0, sizeof(lineItems));
    memset(static_cast<void*>(&lineThickness), 0, sizeof(lineThickness));
    // The event list was just wiped, so Initialize has to be able to run again.
    initialized = 0;
    itemCount = ClampCount(this, itemCount, kStackerItems, "item records");
    detailCount = ClampCount(this, detailCount, kStackerItems, "items");
    for (TControl*& item : aDetail)
        CheckPart(this, &item, "aDetail");
    // The finite test comes first because NaN would pass both range comparisons.
    for (TStackerItem& item : aItem)
        if (!std::isfinite(item.progress) || item.progress < 0.0f || item.progress > 1.0f)
            item.progress = 0.0f;
    // Zero turns animation off, so items are placed at once.
    if (!std::isfinite(animationTime) || animationTime < 0.0f)
        animationTime = 0.0f;
}

// ---------------------------------------------------------------------------
// The track bar

TTrackBar::TTrackBar()
    : maximum(10), minimum(0), value(5), dragging(0), _pad0(0), grabOffset(0), dragPosition(0), pScale(nullptr),
      pSlider(nullptr), snapThumb(0), _pad1{}
{
    ClassName = kNameTrackBar;
    Flags |= kTabStop;
}

// Narrows to 16 bits without a check, so callers clamp first. Listeners receive a pointer to a
// local flag, 1 during a drag and 0 otherwise, valid only for the call.
void TTrackBar::_Store(int newValue)
{
    value = int16_t(newValue);
    int32_t whileDragging = dragging ? 1 : 0;
    ValueChangedEvent.Fire(this, &whileDragging);
}

// Returns 1 when the clamped value is already set, 0 after storing. With force the event fires
// even for an equal value.
int TTrackBar::SetValue(int newValue, int force)
{
    newValue = std::max<int>(minimum, std::min<int>(newValue, maximum));
    if (newValue == value && !force)
        return 1;
    _Store(newValue);
    OnRefresh();
    return 0;
}

// Gives the scale's edges in pixels from the bar's own left edge; without a scale part the whole
// bar serves.
void TTrackBar::_Scale(float* left, float* right) const
{
    *left = pScale ? pScale->Current.Offset.x - Current.Offset.x : 0.0f;
    *right = *left + (pScale ? pScale->Current.Offset.width : Current.Offset.width);
}

void TTrackBar::SetValueFromX(float x)
{
    float left, right;
    _Scale(&left, &right);
    x = std::max(left, std::min(x, right));
    const float range = right - left;
    // Adding a half before the cut rounds to the nearest step: range 0 to 10 over 200 pixels at x
    // 93 gives 4.65, then 5.15, stored as 5. A scale without width yields the minimum.
    int v = range > 0.0f ? int(float(maximum - minimum) * (x - left) / range + float(minimum) + 0.5f) : minimum;
    v = std::max<int>(minimum, std::min<int>(v, maximum));
    if (v != value)
        _Store(v);
    // Runs even when the value stayed, so a freely dragged thumb keeps following the pointer
    // between steps.
    OnRefresh();
}

void TTrackBar::OnRefresh()
{
    if (!pSlider)
        return;
    float left, right;
    _Scale(&left, &right);
    // The reverse of SetValueFromX: value 5 of 0 to 10 on 200 pixels gives 100, and a thumb 20
    // wide starts at 90. Equal bounds would divide by zero, so they use the left edge.
    float x = maximum != minimum ? float(value - minimum) * (right - left) / float(maximum - minimum) + left : left;
    // Without snapThumb the thumb follows the pointer during a drag; with it, the thumb moves from
    // value to value.
    if (dragging && !snapThumb)
        x = dragPosition;
    const float sx = pSlider->Current.Scale[0] != 0.0f ? pSlider->Current.Scale[0] : 1.0f;
    pSlider->SetPosition((x - pSlider->Current.Offset.width / 2.0f) / sx, pSlider->Layout.Offset.y);
    pSlider->UpdateLayout(1);
}

void TTrackBar::Initialize()
{
    if (pScale)
        pScale->ClickEvent.Add(this, &TTrackBar::_OnScaleClick);
    if (pSlider)
    {
        pSlider->PointerDownEvent.Add(this, &TTrackBar::_OnThumbDown);
        pSlider->PointerUpEvent.Add(this, &TTrackBar::_OnThumbUp);
    }
}

int TTrackBar::_OnScaleClick(TControl*, TMouse* mouse)
{
    SetValueFromX(mouse->x - Current.Offset.x);
    return 0;
}

int TTrackBar::_OnThumbDown(TControl*, TMouse* mouse)
{
    dragging = 1;
    // Includes the bar's own left edge, so Update gets the thumb's centre within the bar by one
    // subtraction. Bar at 50, thumb at 140 and 20 wide, pressed at 155: the offset is 55, and a
    // pointer at 165 puts the centre at 110, ten further on.
    grabOffset = mouse->x - (pSlider->Current.Offset.x - Current.Offset.x) - pSlider->Current.Offset.width / 2.0f;
    return 0;
}

int TTrackBar::_OnThumbUp(TControl*, TMouse*)
{
    // Cleared before the refresh, so the thumb settles on its value's position. The event fires
    // even if the value did not change, telling listeners that the drag is over.
    dragging = 0;
    value = int16_t(std::max<int>(minimum, std::min<int>(value, maximum)));
    int32_t whileDragging = 0;
    ValueChangedEvent.Fire(this, &whileDragging);
    OnRefresh();
    return 0;
}

void TTrackBar::Update(TMouse* mouse, float, int)
{
    if (!dragging || !mouse)
        return;
    dragPosition = mouse->x - grabOffset;
    SetValueFromX(dragPosition);
}

void TTrackBar::OnClone(TControl*)
{
    // Depends on child order: the scale must be the first child and the thumb the next.
    pScale = lChild.pFirst;
    pSlider = pScale ? pScale->pNext : nullptr;
}

int TTrackBar::OnAction(TControl*, TName action)
{
    const int direction = action == kLeft ? -1 : action == kRight ? 1 : 0;
    if (direction == 0)
        return 0;
    // At either bound the clamped value equals the current one, so no event fires.
    const int v = std::max<int>(minimum, std::min<int>(value + direction, maximum));
    if (v != value)
    {
        _Store(v);
        OnRefresh();
    }
    return 0;
}

void TTrackBar::_Release()
{
    TControl::_Release();
    ValueChangedEvent.Clear();
}

void TTrackBar::_CheckRecord()
{
    TControl::_CheckRecord();
    memset(static_cast<void*>(&ValueChangedEvent), 0, sizeof(ValueChangedEvent));
    dragging = 0;
    CheckPart(this, &pScale, "pScale");
    CheckPart(this, &pSlider, "pSlider");
    // The bounds are put in order first, because the clamp below needs minimum not above maximum.
    if (maximum < minimum)
        maximum = minimum;
    value = std::max(minimum, std::min(value, maximum));
}

// ---------------------------------------------------------------------------
// Class registration

namespace
{
// Statics in one source file are constructed in order of declaration: each prototype precedes the
// class info given its address, and both infos precede the registration that adds members to them.
TStacker sStackerPrototype;
TClusterClass<TStacker, "UX::TStacker"> sStackerInfo(&sStackerPrototype);
TTrackBar sTrackBarPrototype;
TClusterClass<TTrackBar, "UX::TTrackBar"> sTrackBarInfo(&sTrackBarPrototype);
struct TRegistration
{
    TRegistration()
    {
        TControl::AddControlMembers(&sStackerInfo, "UX::TControl::");
        TControl::AddControlMembers(&sTrackBarInfo, "UX::TControl::");
        sStackerInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TStacker, aDetail), 0, kStackerItems,
                               "aDetail");
        sTrackBarInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TTrackBar, pScale), 0, 1, "pScale");
        sTrackBarInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TTrackBar, pSlider), 0, 1, "pSlider");
    }
} sRegistration;
TControlManagerTemplate<TStacker> sStackerManager("TStacker", &sStackerInfo);
TControlManagerTemplate<TTrackBar> sTrackBarManager("TTrackBar", &sTrackBarInfo);
}  // namespace

TClassInfo* TStacker::GetClassInfo() { return &sStackerInfo; }
TClassInfo* TTrackBar::GetClassInfo() { return &sTrackBarInfo; }
}  // namespace UX
