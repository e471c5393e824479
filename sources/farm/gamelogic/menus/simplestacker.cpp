/*
 * Lays the visible children of a stacker out in a column, slides them to their places over time,
 * and adds title-button groups that fold such a stacker away. A child's show or hide event only
 * counts in dirtyCount; the next Update turns that count into one Arrange, which fills aItem with
 * start and target positions that later updates walk through. Items pair with children by list
 * order, so aItem[i] always describes the i-th child as of the last Arrange. A size change goes
 * through _TakeSize, which lays out the parent before the arranged event fires. The static objects
 * at the end register the classes and depend on their order of definition.
 */
#include "farm/gamelogic/menus/simplestacker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "engine/system/prototype.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.services.h"

namespace UX
{
namespace
{
constexpr TName kNameButton = TName::FromText("TButton");
constexpr TName kNameSimpleStacker = TName::FromText("TSimpleStacker");

// Shown, and not on its way out.
bool IsPlaced(const TControl* child) { return (child->Flags & kVisible) && !(child->Flags & kHiding); }
}  // namespace

// ---------------------------------------------------------------------------
// The simple stacker

TSimpleStacker::TSimpleStacker()
    : aItem(), spacing(0.0f), dirtyCount(0), ArrangedEvent(), moveDuration(0.5f), _reserved(0)
{
    ClassName = kNameSimpleStacker;
}

TSimpleStacker::~TSimpleStacker() { ArrangedEvent.Clear(); }

void TSimpleStacker::Initialize()
{
    for (TControl* child = lChild.pFirst; child; child = child->pNext)
    {
        child->ShowEvent.Add(this, &TSimpleStacker::OnChildShownOrHidden);
        child->HideEvent.Add(this, &TSimpleStacker::OnChildShownOrHidden);
    }
}

// Serves both events, since either one calls for the same new layout. It only counts, so several
// rows changing between two updates cost one Arrange. Changes while the stacker is not shown are
// not counted, which is why whoever shows it again calls Arrange, as OnTitleClick does.
int TSimpleStacker::OnChildShownOrHidden(TControl*, void*)
{
    if (IsShown())
        ++dirtyCount;
    return 0;
}

void TSimpleStacker::OnClone(TControl*) { ONDA_ABORT("UX::TSimpleStacker::OnClone", "unimplemented"); }

// The order matters: the stacker and then its parent are laid out with the new size before the
// event fires, so handlers work with finished layouts.
void TSimpleStacker::_TakeSize(float width, float height)
{
    SetSize(width, height);
    UpdateLayout(1);
    if (pParent)
        pParent->UpdateLayout(1);
    ArrangedEvent.Fire(this, nullptr);
}

void TSimpleStacker::Arrange(int immediate)
{
    if (!IsShown())
        return;
    int count = ChildCount < kSimpleStackerItems ? ChildCount : kSimpleStackerItems;
    aItem.count = count;
    // Brings the children's rectangles up to date before their sizes are read below.
    UpdateLayout(0);
    // With spacing 4 and two rows 20 high, the targets are 4 and 28, and the stacker ends up 48
    // high once both rows are in place.
    float y = spacing, width = 0.0f, height = spacing;
    int index = 0;
    for (TControl* child = lChild.pFirst; child; child = child->pNext, ++index)
    {
        if (index >= kSimpleStackerItems)
        {
            if (child->Flags & kVisible)
            {
                LogError("UX::TSimpleStacker::Arrange", "'%s': %d children, the first %d are arranged, '%s' is hidden",
                         Name.GetString(), ChildCount, kSimpleStackerItems, child->Name.GetString());
                child->Hide(1);
            }
            continue;
        }
        TItem& item = aItem[index];
        if (!IsPlaced(child))
        {
            // Update skips hidden items, so this child keeps its position, and y does not advance
            // for it.
            item.state = kSimpleItemHidden;
            continue;
        }
        const TRect& rect = child->Layout.Offset;
        width = std::max(width, rect.width);
        // Only y is stacked; each child keeps its own x.
        item.targetX = rect.x;
        item.targetY = y;
        item.width = rect.width;
        item.height = rect.height;
        if (immediate)
        {
            item.state = kSimpleItemPlaced;
            child->SetPosition(item.targetX, item.targetY);
        }
        else
        {
            item.state = kSimpleItemMoving;
            item.progress = 0.0f;
            // The slide starts from where the child is now, so an Arrange in the middle of a move
            // bends it to the new target without a jump.
            item.startX = rect.x;
            item.startY = rect.y;
        }
        y += rect.height + spacing;
        // Uses the child's present y, not its target: while rows slide, the height starts from
        // where they are and Update carries it on.
        height = std::max(height, child->Layout.Offset.y + rect.height);
    }
    if (width != Layout.Offset.width || height != Layout.Offset.height)
        _TakeSize(width, height);
}

void TSimpleStacker::Update(TMouse*, float step, int)
{
    if (!IsShown())
        return;
    if (dirtyCount)
    {
        Arrange(0);
        // Cleared after Arrange, so events that the arranging itself causes do not ask for another
        // round.
        dirtyCount = 0;
    }
    float height = spacing;
    int index = 0;
    for (TControl* child = lChild.pFirst; child && index < aItem.count; child = child->pNext, ++index)
    {
        TItem& item = aItem[index];
        if (item.state == kSimpleItemHidden)
            continue;
        const TRect& rect = child->Layout.Offset;
        // A child that changed its size since the last Arrange makes the targets below it stale;
        // the count has the next update arrange again.
        if (rect.width != item.width || rect.height != item.height)
            ++dirtyCount;
        if (item.state == kSimpleItemMoving)
        {
            // With a duration of 0.5 and a step of 0.125, progress grows by 0.25, so a row going
            // from 4 to 28 is at 10 after one update and placed after four. A duration of zero or
            // less finishes the move in one update and avoids the division.
            item.progress += moveDuration > 0.0f ? step / moveDuration : 1.0f;
            if (item.progress < 1.0f)
                child->SetPosition(item.startX + (item.targetX - item.startX) * item.progress,
                                   item.startY + (item.targetY - item.startY) * item.progress);
            else
            {
                // Sets the exact target, because a long step can carry progress past 1.
                child->SetPosition(item.targetX, item.targetY);
                item.state = kSimpleItemPlaced;
            }
        }
        height = std::max(height, child->Layout.Offset.y + rect.height);
    }
    if (height != Layout.Offset.height)
        _TakeSize(Layout.Offset.width, height);
}

void TSimpleStacker::_CheckRecord()
{
    TControl::_CheckRecord();
    // The list is zeroed as raw bytes rather than with Clear, so nothing its stored fields hold is
    // followed.
    memset(static_cast<void*>(&ArrangedEvent), 0, sizeof(ArrangedEvent));
    aItem.count = ClampCount(this, aItem.count, kSimpleStackerItems, "items");
    // A spacing that is not finite would spread into every target and into the height.
    if (!std::isfinite(spacing))
        spacing = 0.0f;
    if (!std::isfinite(moveDuration))
        moveDuration = 0.5f;
    for (TItem& item : aItem.items)
        if (item.state != kSimpleItemHidden && item.state != kSimpleItemMoving && item.state != kSimpleItemPlaced)
            item.state = kSimpleItemHidden;
}

void TSimpleStacker::_Release()
{
    TControl::_Release();
    ArrangedEvent.Clear();
}

// ---------------------------------------------------------------------------
// The groups

template <int N>
int TStackerGroup<N>::OnTitleClick(TControl*, void*)
{
    expanded = !expanded;
    if (pStacker)
    {
        if (expanded)
        {
            // Show comes first because Arrange does nothing while the stacker is not shown.
            pStacker->Show(2);
            pStacker->Arrange(0);
        }
        else
            pStacker->Hide(1);
    }
    // The group's size depends on expanded, which OnLayout reads, so the layout is redone after
    // either change.
    UpdateLayout(1);
    return 0;
}

template <int N>
int TStackerGroup<N>::OnLayout(TControl*, void*)
{
    if (!btnTitle)
        return 0;
    float width = btnTitle->Layout.Offset.width, height = btnTitle->Layout.Offset.height;
    // A title 40 high over a stacker 100 high gives 40 + 100 + 9 = 149 unfolded and 40 folded. The
    // test is on expanded, not on the stacker's visibility, so the group shrinks at once on
    // folding.
    if (expanded && pStacker)
    {
        width = std::max(width, pStacker->Layout.Offset.width);
        height += pStacker->Layout.Offset.height + float(kGroupSpacing);
    }
    Layout.Offset.width = width;
    Layout.Offset.height = height;
    return 0;
}

namespace
{
// Callers pass the same object twice: the first parameter keeps its own class, the second lets the
// compiler deduce N from the base. The title and the stacker are checked against a class name
// because the group uses them through typed pointers; the other buttons are plain controls.
template <class T, int N>
void CheckGroup(T* group, TStackerGroup<N>* parts)
{
    CheckPart(group, reinterpret_cast<TControl**>(&parts->btnTitle), "btnTitle", kNameButton);
    CheckPart(group, reinterpret_cast<TControl**>(&parts->pStacker), "pStacker", kNameSimpleStacker);
    for (TControl*& button : parts->aButton)
        CheckPart(group, &button, "aButton");
    parts->expanded = parts->expanded ? 1 : 0;
}
}  // namespace

TMachineActions::TMachineActions() { ClassName = TName("TMachineActions"); }
void TMachineActions::OnClone(TControl*) { ONDA_ABORT("UX::TMachineActions::OnClone", "unimplemented"); }
void TMachineActions::_CheckRecord()
{
    TControl::_CheckRecord();
    CheckGroup(this, this);
}

TMachineFilters::TMachineFilters() { ClassName = TName("TMachineFilters"); }
void TMachineFilters::OnClone(TControl*) { ONDA_ABORT("UX::TMachineFilters::OnClone", "unimplemented"); }
void TMachineFilters::_CheckRecord()
{
    TControl::_CheckRecord();
    CheckGroup(this, this);
}

TStorageInfo::TStorageInfo() { ClassName = TName("TStorageInfo"); }
void TStorageInfo::OnClone(TControl*) { ONDA_ABORT("UX::TStorageInfo::OnClone", "unimplemented"); }
void TStorageInfo::_CheckRecord()
{
    TControl::_CheckRecord();
    CheckGroup(this, this);
}

// The bodies of OnTitleClick and OnLayout stand in this source file, so each N in use needs its
// instantiation here. A group with another button count needs a line of its own.
template class TStackerGroup<16>;
template class TStackerGroup<32>;
template class TStackerGroup<1>;

// ---------------------------------------------------------------------------
// Class registration

namespace
{
// Objects in one source file are constructed in the order they are defined: prototypes before the
// class infos that take their addresses, then the members, then the managers that take the infos.
TSimpleStacker sStackerPrototype;
TClusterClass<TSimpleStacker, "UX::TSimpleStacker"> sStackerInfo(&sStackerPrototype);
TMachineActions sActionsPrototype;
TClusterClass<TMachineActions, "UX::TMachineActions"> sActionsInfo(&sActionsPrototype);
TMachineFilters sFiltersPrototype;
TClusterClass<TMachineFilters, "UX::TMachineFilters"> sFiltersInfo(&sFiltersPrototype);
TStorageInfo sStorageInfoPrototype;
TClusterClass<TStorageInfo, "UX::TStorageInfo"> sStorageInfoInfo(&sStorageInfoPrototype);

template <class T>
void AddGroupMembers(TClassInfo* info, int buttonClass, int buttons)
{
    info->AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(T, btnTitle), kClassButton, 1, "btnTitle");
    info->AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(T, pStacker), kClassSimpleStacker, 1, "pStacker");
    info->AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(T, aButton), buttonClass, buttons, "aButton");
}

struct TRegistration
{
    TRegistration()
    {
        TControl::AddControlMembers(&sStackerInfo, "UX::TControl::");
        TControl::AddControlMembers(&sActionsInfo, "UX::TControl::");
        TControl::AddControlMembers(&sFiltersInfo, "UX::TControl::");
        TControl::AddControlMembers(&sStorageInfoInfo, "UX::TControl::");
        AddGroupMembers<TMachineActions>(&sActionsInfo, kClassMachineButton, 16);
        AddGroupMembers<TMachineFilters>(&sFiltersInfo, kClassFilterMachineButton, 32);
        AddGroupMembers<TStorageInfo>(&sStorageInfoInfo, kClassStorageButton, 1);
    }
} sRegistration;
TControlManagerTemplate<TSimpleStacker> sStackerManager("TSimpleStacker", &sStackerInfo);
TControlManagerTemplate<TMachineActions> sActionsManager("TMachineActions", &sActionsInfo);
TControlManagerTemplate<TMachineFilters> sFiltersManager("TMachineFilters", &sFiltersInfo);
TControlManagerTemplate<TStorageInfo> sStorageInfoManager("TStorageInfo", &sStorageInfoInfo);
}  // namespace

TClassInfo* TSimpleStacker::GetClassInfo() { return &sStackerInfo; }
TClassInfo* TMachineActions::GetClassInfo() { return &sActionsInfo; }
TClassInfo* TMachineFilters::GetClassInfo() { return &sFiltersInfo; }
TClassInfo* TStorageInfo::GetClassInfo() { return &sStorageInfoInfo; }
}  // namespace UX
