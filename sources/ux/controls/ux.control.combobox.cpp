/*
 * Runs a drop-down choice, an arrow-driven selector and a delayed tooltip on top of other
 * controls. The first two keep a TEntryList and a selected index; clicks, chosen rows and actions
 * end in SetSelectedIndex, which clamps the index, updates the label and fires
 * SelectionChangedEvent on a real change. The part pointers have to be settled, by _CheckRecord or
 * OnClone, before Initialize attaches handlers to them, and a part may be null. The tooltip is
 * driven from outside through Begin, End and Update. The static objects near the end register the
 * classes and their part references.
 */
#include "ux/controls/ux.control.combobox.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/system/log.h"
#include "engine/system/prototype.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"
#include "ux/ux.services.h"

namespace UX
{
namespace
{
constexpr TName kLeft = TName::FromText("Left");
constexpr TName kRight = TName::FromText("Right");
constexpr TName kNameComboBox = TName::FromText("TComboBox");
constexpr TName kNameSelector = TName::FromText("TSelector");
constexpr TName kNameLabel = TName::FromText("TLabel");

// Without a text for the entry the label keeps what it showed before.
void ShowText(TLabel* label, const TLocalization* text)
{
    if (label && text)
        label->SetText(*text);
}

// The label of a combo box or selector fills it, inset by the arrows or the drop button (reference
// units), and is laid out.
void AnchorLabel(TControl* label, float left, float right)
{
    if (!label)
        return;
    // The centre flags have to go first, because the label is placed by its four edges from here
    // on.
    label->Anchors.flags &= ~(kAnchorCenterX | kAnchorCenterY);
    label->SetAnchorLeft(left);
    label->SetAnchorTop(0.0f);
    // The right inset is negated since it is measured inwards from the right edge: a 24 unit wide
    // drop button gives -24.
    label->SetAnchorRight(-right);
    label->SetAnchorBottom(0.0f);
    label->UpdateLayout(1);
}

// Takes the layout width in reference units, not the scaled one in Current. A missing part counts
// as 0, so the label then reaches that edge.
float WidthOf(const TControl* control) { return control ? control->Layout.Offset.width : 0.0f; }
}  // namespace

// ---------------------------------------------------------------------------
// Entry lists

void TEntryList::CopyFrom(const TEntryList& other)
{
    count = other.count;
    memcpy(aValue, other.aValue, sizeof(aValue));
    textCount = other.textCount;
    // Copies every slot, also those past textCount, so no text of the former list stays behind.
    // The texts need CopyFrom because they hold a literal pointer, while the plain values can be
    // copied as bytes.
    for (int i = 0; i < kEntryListSize; ++i)
        aText[i].CopyFrom(other.aText[i]);
}

void TEntryList::_CheckRecord(const TControl* owner)
{
    // Both counts are limited to the array size before other code uses them as bounds for an
    // index.
    count = ClampCount(owner, count, kEntryListSize, "entries");
    textCount = ClampCount(owner, textCount, kEntryListSize, "entry texts");
    for (TLocalization& text : aText)
        text.literal = nullptr;
}

// ---------------------------------------------------------------------------
// The combo box

TComboBox::TComboBox()
    : maxVisibleRows(24), selected(0), _pad0(0), entries{}, pDrop(nullptr), pLabel(nullptr), pDropForm(nullptr),
      pListBox(nullptr), pListBoxItem0(nullptr), dataSet(&entries), offsetX(0), offsetY(0), offsetWidth(0),
      offsetHeight(0), autoLayoutLabel(1), _pad1{}
{
    ClassName = kNameComboBox;
    Flags |= kTabStop;
}

// A form that is still hiding counts as closed, so a toggle during that time opens it again.
bool TComboBox::IsOpen() const { return pDropForm && (pDropForm->Flags & kVisible) && !(pDropForm->Flags & kHiding); }

void TComboBox::_ShowSelected() { ShowText(pLabel, entries.Text(selected)); }

void TComboBox::SetSelectedIndex(int index)
{
    if (entries.count <= 0)
        return;
    // Out-of-range requests go to the nearest entry: with 5 entries, 9 becomes 4 and -1 becomes 0.
    // If that is the current entry, nothing fires.
    index = std::max(0, std::min(index, entries.count - 1));
    if (index == selected)
        return;
    selected = uint8_t(index);
    _ShowSelected();
    // Fired last, so handlers already read the new index and see the new label text.
    SelectionChangedEvent.Fire(this, nullptr);
}

void TComboBox::Initialize()
{
    // Points the data set at this object's own entries before the list box receives it.
    dataSet.collection = &entries;
    if (pListBox)
        pListBox->SetDataSet(&dataSet);
    _ShowSelected();
    if (pDrop)
        pDrop->ClickEvent.Add(this, &TComboBox::_OnToggle);
    if (pLabel)
        pLabel->ClickEvent.Add(this, &TComboBox::_OnToggle);
    if (pListBox)
    {
        pListBox->RowClickedEvent.Add(this, &TComboBox::_OnRowChosen);
        pListBox->DeactivateEvent.Add(this, &TComboBox::_OnListDeactivate);
    }
    if (pDropForm)
    {
        pDropForm->InitializeTree();
        for (TControl* child = pDropForm->lChild.pFirst; child; child = child->pNext)
            child->InitializeTree();
    }
}

void TComboBox::OnShow()
{
    // The drop button's width is kept free on the right. With autoLayoutLabel off, the label keeps
    // the anchors it came with.
    if (autoLayoutLabel)
        AnchorLabel(pLabel, 0.0f, WidthOf(pDrop));
    if (pLabel)
        pLabel->Show(0);
    if (pDropForm)
        pDropForm->Refresh();
}

void TComboBox::OnRefresh()
{
    if (pDropForm)
        pDropForm->Refresh();
    if (pListBox)
        pListBox->Invalidate();
    _ShowSelected();
}

int TComboBox::_OnToggle(TControl*, void*)
{
    if (!pDropForm || !pListBox)
        return 0;
    if (IsOpen())
    {
        // Focus returns to the combo box before the form goes away; _OnListDeactivate leaves the
        // form alone when it finds the focus here, so the toggle hides it itself.
        SetFocus();
        pDropForm->Hide(0);
        return 0;
    }
    pListBox->SetSelectedIndex(selected);
    const float sx = Current.Scale[0], sy = Current.Scale[1];
    // The form takes over the combo box's scale, so that the sizes computed below match what it
    // draws.
    pDropForm->Layout.Scale[0] = sx;
    pDropForm->Layout.Scale[1] = sy;
    const int rows = std::min<int>(maxVisibleRows, entries.count);
    // Height in screen pixels, with one gap fewer than rows: 3 rows of 20 with spacing 2 at scale
    // 1.5 give (2 * 2 + 3 * 20) * 1.5 = 96.
    const float height = (float(rows - 1) * pListBox->rowSpacing + float(rows) * pListBox->rowHeight) * sy;
    int screenWidth = 0, screenHeight = 0;
    GetManagerState()->GetBackBufferSize(&screenWidth, &screenHeight);
    const TRect& box = Current.Offset;
    const float x = box.x + offsetX;
    // Opens below the box, or above it when the rows would pass the bottom of the screen. A box at
    // y 500 with height 30 and a 96 pixel list on a 600 pixel screen reaches 626, so the list
    // starts at 404 less offsetY.
    const float y = box.y + box.height + height > float(screenHeight) ? box.y - height - offsetY
                                                                      : box.y + box.height + offsetY;
    // SetBounds gets reference units, hence the division of the pixel values by the scale.
    pDropForm->SetBounds(x / sx, y / sy, (box.width + offsetWidth) / sx, (height + offsetHeight) / sy, 1);
    pDropForm->Show(2);
    pListBox->Refresh();
    pDropForm->Refresh();
    pListBox->SetFocus();
    return 0;
}

int TComboBox::_OnRowChosen(TControl*, TGridView::TRowClickArgs* args)
{
    // SelectionChangedEvent fires in here only if the row differs from the current one, whereas
    // ClickEvent below fires for every chosen row, after the form has been told to hide.
    SetSelectedIndex(args->row);
    SetFocus();
    if (pDropForm)
        pDropForm->Hide(0);
    ClickEvent.Fire(this, args);
    return 0;
}

// Closes the drop-down when the list loses the focus, except when the focus went to the combo box
// itself or into the list's scroller. With no focus at all, the kPointerInside flag decides.
// Hiding the form on a click on the combo box would make _OnToggle take it for closed and open it
// again.
int TComboBox::_OnListDeactivate(TControl*, void*)
{
    TControl* focus = GetManagerState()->GetFocus();
    bool keep;
    if (focus)
    {
        TControl* scroller = pListBox ? pListBox->pVScroller : nullptr;
        keep = focus != pListBox && (focus == this || (scroller && focus->IsDescendantOf(scroller)));
    }
    else
        keep = (Flags & kPointerInside) != 0;
    if (!keep && pDropForm)
        pDropForm->Hide(0);
    return 0;
}

void TComboBox::OnClone(TControl* source)
{
    if (auto* box = dynamic_cast<TComboBox*>(source))
        entries.CopyFrom(box->entries);
    // Parts are found by child order: the drop button first, the label second. A second child of
    // another class leaves pLabel null, and the code then goes on without a label.
    pDrop = lChild.pFirst;
    TControl* label = pDrop ? pDrop->pNext : nullptr;
    pLabel = label && label->ClassName == kNameLabel ? static_cast<TLabel*>(label) : nullptr;
}

void TComboBox::_Release()
{
    TControl::_Release();
    SelectionChangedEvent.Clear();
    for (TLocalization& text : entries.aText)
        text.Release();
}

void TComboBox::_CheckRecord()
{
    TControl::_CheckRecord();
    // Zeroed rather than cleared with Clear, which would work on handler data taken from the
    // record.
    memset(static_cast<void*>(&SelectionChangedEvent), 0, sizeof(SelectionChangedEvent));
    entries._CheckRecord(this);
    // The data set is made at run time over the entries.
    new (&dataSet) TItemCollectionDataSet(&entries);
    CheckPart(this, &pDrop, "pDrop");
    CheckPart(this, reinterpret_cast<TControl**>(&pLabel), "pLabel", kNameLabel);
    CheckPart(this, &pDropForm, "pDropForm");
    CheckPart(this, reinterpret_cast<TControl**>(&pListBox), "pListBox", kNameGridView);
    CheckPart(this, &pListBoxItem0, "pListBoxItem0");
}

// ---------------------------------------------------------------------------
// The selector

TSelector::TSelector()
    : initialized(0), selected(0), _pad0{}, entries{}, pLeft(nullptr), pRight(nullptr), pLabel(nullptr), hideArrows(0),
      _pad1{}
{
    ClassName = kNameSelector;
    Flags |= kTabStop;
}

void TSelector::_UpdateArrows()
{
    // Both ends are tested without wrapping: with 3 entries, index 0 allows only next and index 2
    // only previous. An empty list allows neither.
    const bool previous = selected > 0, next = selected + 1 < entries.count;
    for (auto [arrow, on] : {std::pair{pLeft, previous}, std::pair{pRight, next}})
    {
        if (!arrow)
            continue;
        if (hideArrows)
            on ? arrow->Show(2) : arrow->Hide(1);
        else
            on ? arrow->Enable() : arrow->Disable();
    }
}

// Returns 0 only for an empty list; a request that changes nothing still returns 1. Stepping past
// either end is clamped back to the current index, so it fires no event.
int TSelector::SetSelectedIndex(int index)
{
    if (entries.count <= 0)
        return 0;
    index = std::max(0, std::min(index, entries.count - 1));
    if (index == selected)
        return 1;
    selected = uint8_t(index);
    _UpdateArrows();
    ShowText(pLabel, entries.Text(selected));
    SelectionChangedEvent.Fire(this, nullptr);
    return 1;
}

void TSelector::Arrange() { AnchorLabel(pLabel, WidthOf(pLeft), WidthOf(pRight)); }

void TSelector::Initialize()
{
    // Guards against a second call, which would attach the arrow handlers twice and make one click
    // step two entries.
    if (initialized)
        return;
    initialized = 1;
    if (pLeft)
        pLeft->ClickEvent.Add(this, &TSelector::_OnPrevious);
    if (pRight)
        pRight->ClickEvent.Add(this, &TSelector::_OnNext);
    if (hideArrows)
    {
        if (pLeft && selected == 0)
            pLeft->Hide(1);
        if (pRight && selected + 1 >= entries.count)
            pRight->Hide(1);
    }
    OnRefresh();
}

int TSelector::_OnPrevious(TControl*, void*)
{
    SetSelectedIndex(selected - 1);
    return 0;
}

int TSelector::_OnNext(TControl*, void*)
{
    SetSelectedIndex(selected + 1);
    return 0;
}

void TSelector::Update(TMouse*, float, int changed)
{
    // The label's insets depend on the arrow widths, so it is laid out again when a change is
    // reported.
    if (changed)
        Arrange();
}

void TSelector::OnRefresh()
{
    Arrange();
    ShowText(pLabel, entries.Text(selected));
}

void TSelector::OnClone(TControl* source)
{
    if (auto* selector = dynamic_cast<TSelector*>(source))
        entries.CopyFrom(selector->entries);
    // The child order is fixed: left arrow, right arrow, then the label, which must be a TLabel to
    // be accepted.
    pLeft = lChild.pFirst;
    pRight = pLeft ? pLeft->pNext : nullptr;
    TControl* label = pRight ? pRight->pNext : nullptr;
    pLabel = label && label->ClassName == kNameLabel ? static_cast<TLabel*>(label) : nullptr;
}

int TSelector::OnAction(TControl*, TName action)
{
    if (action == kLeft)
        SetSelectedIndex(selected - 1);
    else if (action == kRight)
        SetSelectedIndex(selected + 1);
    return 0;
}

void TSelector::_Release()
{
    TControl::_Release();
    SelectionChangedEvent.Clear();
    for (TLocalization& text : entries.aText)
        text.Release();
}

void TSelector::_CheckRecord()
{
    TControl::_CheckRecord();
    memset(static_cast<void*>(&SelectionChangedEvent), 0, sizeof(SelectionChangedEvent));
    // A flag left set in the record would make Initialize return early and leave the arrows
    // without handlers.
    initialized = 0;
    entries._CheckRecord(this);
    CheckPart(this, &pLeft, "pLeft");
    CheckPart(this, &pRight, "pRight");
    CheckPart(this, reinterpret_cast<TControl**>(&pLabel), "pLabel", kNameLabel);
}

// ---------------------------------------------------------------------------
// The simple tooltip

TSimpleToolTip::TSimpleToolTip() : pLabel(nullptr), owner(nullptr), placement(0) {}

void TSimpleToolTip::Update(float step)
{
    if (!enabled)
        return;
    // The hide countdown runs before the show countdown, so a display time started by Show in this
    // call is not shortened by the same step.
    if (hideCountdown > 0.0f)
    {
        hideCountdown -= step;
        if (hideCountdown <= 0.0f)
            Hide();
    }
    if (showCountdown > 0.0f)
    {
        showCountdown -= step;
        if (showCountdown <= 0.0f)
        {
            showCountdown = 0.0f;
            Show();
        }
    }
}

void TSimpleToolTip::Show()
{
    shown = 1;
    if (pLabel)
        pLabel->Show(2);
    // Without a positive display time no countdown starts, and the tooltip stays until Hide is
    // called.
    if (displayTime > 0.0f)
        hideCountdown = displayTime;
}

void TSimpleToolTip::Hide()
{
    shown = 0;
    if (pLabel)
        pLabel->Hide(1);
    // Clearing both countdowns also cancels a tooltip that was still waiting for its delay.
    showCountdown = hideCountdown = 0.0f;
}

void TSimpleToolTip::Begin(TControl* control, TMouse* mouse)
{
    if (owner && control != owner)
        Hide();
    // Recorded even if there is no label, so that a later End from the same control still matches.
    owner = control;
    if (!pLabel || !control)
        return;
    pLabel->SetText(control->ToolTipText);
    // Measured after SetText because the size follows the new text: a width of 100 gives a label
    // 120 wide. The layout pass below then fills in the scaled size used for placing it.
    const float width = GetLocalizedTextWidth(pLabel->_Style().aTransition[kStateNormal], pLabel->text) + 20.0f;
    pLabel->SetSize(width, 30.0f);
    pLabel->UpdateLayout(1);
    const float labelWidth = pLabel->Current.Offset.width, labelHeight = pLabel->Current.Offset.height;
    const float ownerHeight = control->Layout.Offset.height;
    const float sx = control->Current.Scale[0], sy = control->Current.Scale[1];
    const TRect& content = control->ContentRect;
    float x, y;
    // Under a control taller than 200 units the tooltip could appear far from the pointer, so it
    // is placed next to the mouse instead.
    if (ownerHeight > 200.0f && mouse)
    {
        x = mouse->x + 10.0f;
        y = mouse->y + 20.0f;
    }
    else
    {
        // Placement 0 aligns with the content's left edge and 1 centres: content at 100, 200 wide,
        // with a 120 wide label gives 140. Other values start from 0.
        x = placement == 0 ? content.x : placement == 1 ? content.x + content.width / 2.0f - labelWidth / 2.0f : 0.0f;
        y = content.y + ownerHeight * sy;
    }
    x += offsetX * sx;
    y += offsetY * sy;
    int screenWidth = 0, screenHeight = 0;
    GetManagerState()->GetBackBufferSize(&screenWidth, &screenHeight);
    // The left limit is applied after the right one, so a label wider than the screen keeps its
    // beginning visible. On an 800 pixel screen, a 120 wide label at 750 moves to 680.
    if (x + labelWidth > float(screenWidth))
        x = float(screenWidth) - labelWidth;
    x = std::max(x, 0.0f);
    if (y + labelHeight > float(screenHeight))
    {
        y = float(screenHeight) - labelHeight;
        if (ownerHeight < 50.0f * sy)
            y -= ownerHeight;
    }
    y = std::max(y, 0.0f);
    // A scale of zero is replaced by 1 to keep the division below from failing.
    const float lx = pLabel->Current.Scale[0] != 0.0f ? pLabel->Current.Scale[0] : 1.0f;
    const float ly = pLabel->Current.Scale[1] != 0.0f ? pLabel->Current.Scale[1] : 1.0f;
    pLabel->SetPosition(x / lx, y / ly);
    pLabel->UpdateLayout(1);
    if (showDelay > 0.0f)
        showCountdown = showDelay;
    else
        Show();
}

void TSimpleToolTip::End(TControl* control, TMouse*)
{
    // When the pointer moves on and Begin for the new control comes first, the late End of the old
    // one must not close the new tooltip.
    if (control != owner)
        return;
    Hide();
    owner = nullptr;
}

void TSimpleToolTip::_CheckRecord()
{
    owner = nullptr;
    shown = 0;
    showCountdown = hideCountdown = 0.0f;
    // Accepts only a loaded control whose class name is exactly TLabel; otherwise the pointer
    // becomes null, which Show, Hide and Begin all handle.
    if (pLabel && !(TControlManager::IsLoadedControl(pLabel) && pLabel->ClassName == kNameLabel))
    {
        LogError("UX::TSimpleToolTip::_CheckRecord", "pLabel names no loaded label");
        pLabel = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Class registration

namespace
{
TComboBox sComboPrototype;
TClusterClass<TComboBox, "UX::TComboBox"> sComboInfo(&sComboPrototype);
TSelector sSelectorPrototype;
TClusterClass<TSelector, "UX::TSelector"> sSelectorInfo(&sSelectorPrototype);
struct TRegistration
{
    TRegistration()
    {
        TControl::AddControlMembers(&sComboInfo, "UX::TControl::");
        TControl::AddControlMembers(&sSelectorInfo, "UX::TControl::");
        // Describes each part pointer as a reference member, so the offsets and names must follow
        // the class fields. The target is a class number where the part has a specific type and 0
        // where it is a plain TControl.
        const struct
        {
            TClassInfo* info;
            uint32_t offset;
            int target;
            const char* name;
        } parts[] = {
            {&sComboInfo, ONDA_RECORD_OFFSET(TComboBox, pDrop), 0, "pDrop"},
            {&sComboInfo, ONDA_RECORD_OFFSET(TComboBox, pLabel), kClassLabel, "pLabel"},
            {&sComboInfo, ONDA_RECORD_OFFSET(TComboBox, pDropForm), 0, "pDropForm"},
            {&sComboInfo, ONDA_RECORD_OFFSET(TComboBox, pListBox), kClassGridView, "pListBox"},
            {&sComboInfo, ONDA_RECORD_OFFSET(TComboBox, pListBoxItem0), 0, "pListBoxItem0"},
            {&sSelectorInfo, ONDA_RECORD_OFFSET(TSelector, pLeft), 0, "pLeft"},
            {&sSelectorInfo, ONDA_RECORD_OFFSET(TSelector, pRight), 0, "pRight"},
            {&sSelectorInfo, ONDA_RECORD_OFFSET(TSelector, pLabel), kClassLabel, "pLabel"},
        };
        for (const auto& p : parts)
            p.info->AddMember(kClusterMemberReference, p.offset, p.target, 1, p.name);
    }
} sRegistration;
TControlManagerTemplate<TComboBox> sComboManager("TComboBox", &sComboInfo);
TControlManagerTemplate<TSelector> sSelectorManager("TSelector", &sSelectorInfo);
}  // namespace

TClassInfo* TComboBox::GetClassInfo() { return &sComboInfo; }
TClassInfo* TSelector::GetClassInfo() { return &sSelectorInfo; }
// Made on first use: the UX manager declares the tooltip array before the ordinary static objects
// are constructed.
TClassInfo* TSimpleToolTip::GetClassInfo()
{
    static TSimpleToolTip prototype;
    static TClusterClass<TSimpleToolTip, "UX::TSimpleToolTip"> info(&prototype);
    // The initializer of a function's static object runs once, so the member is added a single
    // time however often the info is requested.
    static const bool described = [] {
        info.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TSimpleToolTip, pLabel), kClassLabel, 1, "pLabel");
        return true;
    }();
    (void)described;
    return &info;
}

namespace
{
// Makes sure the class info is built during static initialization even if nothing has asked for it
// yet.
[[maybe_unused]] TClassInfo* sToolTipInfo = TSimpleToolTip::GetClassInfo();
}
}  // namespace UX
