/*
 * Shows a data set of any size through a reused set of row controls. SetDataSet forgets the bound
 * rows and refreshes; OnRefresh then hands out the data rows from firstRow on, and BindRow walks
 * down the controls of a row, looks up a column by the control's name and has _BindCell fetch and
 * write the value. Selection, scrolling and clicks change selectedRow and firstRow and end in
 * another refresh, while aBoundRow tells which controls already hold the right row. Initialize has
 * to run before clicks and scroller moves reach the grid, and records that change in place need
 * Invalidate.
 */
#include "ux/controls/ux.control.gridview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/system/date.h"
#include "core/system/log.h"
#include "engine/render/texture.h"
#include "engine/system/prototype.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.checkbox.h"
#include "ux/ux.controlmanager.h"

namespace UX
{
namespace
{
constexpr TName kScrollUp = TName::FromText("ScrollUp");
constexpr TName kScrollDown = TName::FromText("ScrollDown");
constexpr TName kNameLabel = TName::FromText("TLabel");
constexpr TName kNameButton = TName::FromText("TButton");
constexpr TName kNamePictureBox = TName::FromText("TPictureBox");
constexpr TName kItemName = TName::FromText("itemname");
// Upper limit for the item count read from a collection: a stored count of 300 gives 256 rows.
constexpr int kItemCollectionSize = 256;
// Rows are 16-bit in the grid's record: a larger data set shows its first 32,767 rows.
constexpr int kGridMaxRows = 32767;
// 100-ns intervals from 1601 to 1970.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

// Copies a count-prefixed text out of a record. The count is limited to N before the characters
// are copied, so a stored count of 40 with N = 32 copies 32; what lies behind the copied
// characters in the output is left as it was.
template <int N>
void CopyText(const char* field, void* output)
{
    uint16_t count;
    memcpy(&count, field, 2);
    count = std::min<uint16_t>(count, N);
    auto* text = static_cast<TDataText<N>*>(output);
    text->count = count;
    memcpy(text->text, field + 2, sizeof(char16_t) * count);
}

// The text of a formatted value, widened.
void Widen(const char* text, char16_t* out, int capacity)
{
    // The capacity includes the closing zero. Going through uint8_t keeps a byte above 127 from
    // being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
    int i = 0;
    for (; text[i] && i < capacity - 1; ++i)
        out[i] = char16_t(uint8_t(text[i]));
    out[i] = 0;
}

bool IsRadioButton(const TControl* control) { return control && control->ClassName == kNameRadioButton; }
}  // namespace

// ---------------------------------------------------------------------------
// Data sets

void TDataSet::Assign(const void* rowData, int count, const TDataDescription& description, int pointers)
{
    // The descriptions are copied but the row data is kept by pointer, so the caller's array must
    // outlive its use here. A grid that already shows this set notices a new row count by itself
    // in Update; new contents with the same count need Invalidate.
    columnCount = std::max(0, std::min<int32_t>(description.count, kDataSetColumns));
    memcpy(columns, description.columns, sizeof(columns));
    stride = description.stride;
    rows = rowData;
    rowCount = std::max(count, 0);
    rowsArePointers = pointers ? 1 : 0;
}

// The search is linear and the first match wins, so a second column of the same name cannot be
// reached by name.
int TDataSet::FindColumn(TName name) const
{
    for (int i = 0; i < columnCount && i < kDataSetColumns; ++i)
        if (columns[i].name == name)
            return i;
    return -1;
}

// The type argument, not the column's own type, decides how many bytes are written. A bad row or
// column, a null record or an unknown type leaves the output untouched, so callers must preset it.
// With stride 24 and offset 8, row 3 is read from byte 3 * 24 + 8 = 80.
void TDataSet::GetValue(int row, int column, void* output, int type, TDataSet*)
{
    if (column < 0 || column >= columnCount || column >= kDataSetColumns || row < 0 || row >= rowCount || !rows)
        return;
    const TDataColumn& c = columns[column];
    const char* record = rowsArePointers ? static_cast<const char* const*>(rows)[row]
                                         : static_cast<const char*>(rows) + size_t(row) * stride;
    if (!record)
        return;
    // The record is an object here, not plain bytes: it must be a TDataRow, and it gets the whole
    // column so that it can tell by name or type what is asked for.
    if (c.offset == -1)
    {
        const_cast<TDataRow*>(reinterpret_cast<const TDataRow*>(record))->GetValue(row, c, output, type);
        return;
    }
    const char* field = record + c.offset;
    switch (type)
    {
    case kValueByte:
        memcpy(output, field, 1);
        break;
    case kValueWord:
        memcpy(output, field, 2);
        break;
    // Texture and image pointers are four bytes in this layout, so they are copied like integers;
    // memcpy also copes with fields that are not aligned.
    case kValueInt:
    case kValueFloat:
    case kValueKey:
    case kValueTexture:
    case kValueImage:
        memcpy(output, field, 4);
        break;
    case kValueDouble:
    case kValueFileTime:
        memcpy(output, field, 8);
        break;
    case kValueText32:
        CopyText<32>(field, output);
        break;
    case kValueText64:
        CopyText<64>(field, output);
        break;
    default:
        break;
    }
}

TItemCollectionDataSet::TItemCollectionDataSet(const void* items)
{
    // The collection pointer shares its storage with rowCount, so the base class's row count has
    // no meaning here and both virtual methods are overridden to read the collection instead.
    columnCount = 1;
    columns[0] = TDataColumn{kItemName, kValueText32, 0, 0};
    stride = 1;
    collection = items;
}

int TItemCollectionDataSet::GetRowCount()
{
    if (!collection)
        return 0;
    // The count is read afresh on each call, so a grid showing the collection picks up added or
    // removed items in its next Update.
    int32_t count;
    memcpy(&count, collection, 4);
    return std::max(0, std::min(count, int32_t(kItemCollectionSize)));
}

void TItemCollectionDataSet::GetValue(int row, int, void* output, int type, TDataSet*)
{
    if (type != kValueText32 || row < 0 || row >= GetRowCount())
        return;
    const auto* names = reinterpret_cast<const TLocalization*>(static_cast<const char*>(collection) + kNamesOffset);
    const char16_t* text = names[row].GetText();
    auto* out = static_cast<TDataText32*>(output);
    // The count doubles as the write index; the text is count-prefixed and gets no closing zero.
    // An item without text gives a count of 0.
    out->count = 0;
    for (; text && text[out->count] && out->count < 32; ++out->count)
        out->text[out->count] = text[out->count];
}

// ---------------------------------------------------------------------------
// The grid view

TGridView::TGridView()
    : initialized(0), _pad0{}, pDataSet(nullptr), rowControlCount(0), aDetail{}, rowHeight(75.0f), firstRow(0),
      selectedRow(-1), cachedRowCount(0), changed(0), _pad1(0), previousSelected(-1), rowsThatFit(1),
      pVScroller(nullptr), autoHideScroller(1), scrollerParts(0), _pad2{}, rowExtra(0), rowSpacing(0),
      options(kGridHighlightPressed), highlighted(-1), _pad3(0)
{
    ClassName = kNameGridView;
    Flags |= kTabStop;
    // -1 marks a row control that holds no data row. It cannot match a bound row, which is stored
    // as at least kGridBoundOffset.
    std::fill(std::begin(aBoundRow), std::end(aBoundRow), -1);
}

namespace
{
// No data set counts as no rows. The cap keeps row indexes within the int16_t members that store
// them.
int RowCountOf(TDataAdapter* set) { return set ? std::max(0, std::min(set->GetRowCount(), kGridMaxRows)) : 0; }
}  // namespace

void TGridView::SetDataSet(TDataAdapter* set)
{
    // Cells are bound by their columns, which only data sets describe: other adapters give rows
    // whose cells stay as they are.
    if (set && !dynamic_cast<TDataSet*>(set))
        LogError("UX::TGridView::SetDataSet", "'%s': the data adapter is not a data set, its cells are not bound",
                 Name.GetString());
    // The set is borrowed: the grid does not delete it, so it must stay alive until it is
    // replaced.
    pDataSet = set;
    Invalidate();
}

// Turns the scaled height back into layout units and counts the whole rows in it, storing the
// result in rowsThatFit as well. A height of 400 at scale 2 with rowHeight 45 and rowSpacing 5
// gives 200 / 50 = 4 rows. A pitch of zero or less counts as one row.
int TGridView::GetRowsThatFit()
{
    const float sy = Current.Scale[1] != 0.0f ? Current.Scale[1] : 1.0f;
    const float pitch = rowHeight + rowSpacing;
    const float fit = pitch > 0.0f ? std::floor(Current.Offset.height / sy / pitch) : 1.0f;
    rowsThatFit = int16_t(std::max(0.0f, std::min(fit, float(kGridMaxRows))));
    return rowsThatFit;
}

void TGridView::OnRefresh()
{
    if (!pDataSet || Current.Offset.height == 0.0f)
        return;
    const int fit = GetRowsThatFit();
    const int n = RowCountOf(pDataSet);
    const int count = std::min<int32_t>(rowControlCount, kGridRowControls);
    // True when the selection is the same as at the last refresh, so that a pressed state changes
    // here because of scrolling or binding, not because another row was chosen.
    const bool immediate = selectedRow == previousSelected;
    int i = 0;
    // Stops at whichever runs out first: the room, the data or the row controls. With room for 8
    // rows, 5 data rows and 10 controls, i ends at 5 and the loop further down hides controls 5 to
    // 9.
    for (; i < fit && firstRow + i < n && i < count; ++i)
    {
        const int r = firstRow + i;
        TControl* c = aDetail[i];
        if (!c)
            continue;
        // Data row 7 is remembered as 1007. A control that still holds its row is not read again
        // and fires no event, but its pressed state is set anew because the selection may have
        // moved.
        if (aBoundRow[i] != r + kGridBoundOffset)
        {
            c->Show(0);
            BindRow(c, r);
            c->Refresh();
            if (options & kGridHighlightPressed)
                c->SetPressed(r == selectedRow, immediate);
            // Fired after the cells are filled and the pressed state is set, so a handler can
            // override what the binding wrote.
            TRowDataBindArgs args{r, c};
            RowDataBoundEvent.Fire(this, &args);
            aBoundRow[i] = r + kGridBoundOffset;
        }
        else if (options & kGridHighlightPressed)
            c->SetPressed(r == selectedRow, immediate);
    }
    previousSelected = selectedRow;
    for (; i < count; ++i)
    {
        // The binding has to be forgotten together with hiding: otherwise a control that returns
        // with the same row would pass as bound, skip Show and stay hidden.
        aBoundRow[i] = -1;
        if (aDetail[i])
            aDetail[i]->Hide(1);
    }
    if (pVScroller)
    {
        // The limits go in before the position, because SetPosition checks against them. SetTotal
        // and SetVisible may themselves pull the position back, which fires ScrollEvent and leads
        // to _OnScroll. UpdateThumb is called on its own since SetPosition returns early when the
        // position is unchanged, even if the thumb's length is not.
        pVScroller->SetTotal(n);
        pVScroller->SetVisible(fit);
        pVScroller->SetPosition(firstRow);
        pVScroller->UpdateThumb();
    }
    _UpdateScrollerVisibility(0);
}

void TGridView::_UpdateScrollerVisibility(int forced)
{
    if (!pVScroller)
        return;
    // The mode passed to Show and Hide is 2 while the grid is being shown or when forced,
    // otherwise 0.
    const int mode = forced || (options & kGridShowing) ? 2 : 0;
    TVScroller* s = pVScroller;
    const bool measurable = pDataSet && Current.Offset.height != 0.0f;
    if (measurable)
        GetRowsThatFit();
    if (!autoHideScroller)
    {
        s->Show(mode);
        return;
    }
    // Ten rows in a grid with room for ten need no scroller; an eleventh does. Without a data set
    // or a height the answer is no.
    const bool needed = measurable && rowsThatFit < RowCountOf(pDataSet);
    // With scrollerParts set the scroller itself stays visible as a frame, and its buttons and
    // thumb are shown or hidden instead.
    if (needed || scrollerParts)
        s->Show(mode);
    else
        s->Hide(mode);
    if (scrollerParts)
        for (TControl* part : {s->pUp, s->pDown, s->pSlider})
        {
            if (part && needed)
                part->Show(mode);
            else if (part)
                part->Hide(mode);
        }
}

void TGridView::Update(TMouse*, float, int)
{
    if (pDataSet)
    {
        // A row of at least one unit bounds the number of rows that can fit.
        if (rowHeight < 1.0f)
            rowHeight = 1.0f;
        const int n = RowCountOf(pDataSet);
        const bool rowsChanged = n != cachedRowCount;
        if (rowsChanged)
            cachedRowCount = int16_t(n);
        const bool wasChanged = changed != 0;
        // Cleared before the refresh, so that a selection change made by a handler during it is
        // kept for the next Update.
        changed = 0;
        if (rowsChanged || wasChanged)
            Refresh();
    }
    // The showing state lasts from OnShow to the end of the next Update, with or without a data
    // set.
    options &= ~kGridShowing;
}

void TGridView::OnShow()
{
    // Set before the refresh, since the scroller's visibility update at its end reads the flag.
    // The forced call afterwards covers the case where OnRefresh returns early for lack of a data
    // set or a height.
    options |= kGridShowing;
    Refresh();
    _UpdateScrollerVisibility(1);
}

void TGridView::Invalidate()
{
    std::fill(std::begin(aBoundRow), std::end(aBoundRow), -1);
    Refresh();
}

// The row is limited to the data, so with 10 rows -5 selects row 0 and 12 selects row 9. Choosing
// the row that is already selected, or having no rows, changes nothing and fires no event.
int TGridView::SetSelectedIndex(int row)
{
    if (!pDataSet)
        return 0;
    const int n = RowCountOf(pDataSet);
    if (n == 0)
        return 1;
    row = std::max(0, std::min(row, n - 1));
    if (row == selectedRow)
        return 1;
    // Read before selectedRow is overwritten: a first selection does not scroll the grid down.
    const bool hadSelection = selectedRow >= 0;
    selectedRow = int16_t(row);
    const int fit = GetRowsThatFit();
    // Scrolls just far enough: a row above the window becomes its first row, one below becomes its
    // last. With 5 rows fitting and firstRow 0, row 4 leaves firstRow at 0 and row 5 moves it to
    // 1.
    if (row < firstRow)
        firstRow = int16_t(row);
    else if (row >= firstRow + fit - 1 && hadSelection)
        firstRow = int16_t(std::max(0, row - fit + 1));
    // Needs the new firstRow, and runs before the event so that handlers find the highlight
    // already in place.
    _MoveHighlight();
    TRowClickArgs args{selectedRow, this};
    SelectionChangedEvent.Fire(this, &args);
    changed = 1;
    Refresh();
    return 1;
}

void TGridView::SetFirstRow(int row)
{
    if (!pDataSet)
        return;
    const int fit = GetRowsThatFit();
    const int n = RowCountOf(pDataSet);
    // The last page stays full: with 20 rows and room for 6, firstRow goes up to 14. If the rows
    // all fit, it is 0.
    firstRow = int16_t(std::max(0, std::min(row, n - fit)));
    // The selection is drawn along to the nearest edge of the window. No selection (-1) counts as
    // above it, so scrolling then selects the first visible row.
    if (selectedRow < firstRow)
        SetSelectedIndex(firstRow);
    else if (selectedRow > firstRow + fit - 1)
        SetSelectedIndex(firstRow + fit - 1);
    // Called here as well because the selected row may be unchanged and yet have moved to another
    // row control.
    _MoveHighlight();
    Refresh();
    if (pVScroller)
    {
        pVScroller->SetPosition(firstRow);
        pVScroller->UpdateThumb();
    }
}

// Moves the selected background between row controls. highlighted is the index of a row control,
// not a data row: row 12 with firstRow 10 is control 2. savedBackground belongs to that one
// control, so the old control must get it back before the new control's image is saved over it.
void TGridView::_MoveHighlight()
{
    const int k = selectedRow - firstRow;
    if (k == highlighted)
        return;
    const int count = std::min<int32_t>(rowControlCount, kGridRowControls);
    if (highlighted >= 0 && highlighted < count && aDetail[highlighted])
        aDetail[highlighted]->BackgroundImage = savedBackground;
    if (selectedRow < firstRow || k >= count || !aDetail[k])
    {
        highlighted = -1;
        return;
    }
    highlighted = int16_t(k);
    TControl* c = aDetail[k];
    savedBackground = c->BackgroundImage;
    c->BackgroundImage = SelectedBackground;
    // Checks the row as well, so that a radio button row agrees with a selection made from code or
    // by keys.
    if (IsRadioButton(c))
        static_cast<TCheckBox*>(c)->SetChecked(1, 0);
}

// A control whose name is no column is passed over, but its children are still visited, so cells
// may be nested in panels at any depth. The row control itself can be a cell too.
void TGridView::BindRow(TControl* control, int row)
{
    if (!control)
        return;
    if (!control->Name.IsEmpty())
        if (auto* set = dynamic_cast<TDataSet*>(pDataSet))
        {
            const int column = set->FindColumn(control->Name);
            if (column >= 0)
                _BindCell(control, row, column, set->columns[column].type);
        }
    for (TControl* child = control->lChild.pFirst; child; child = child->pNext)
        BindRow(child, row);
}

void TGridView::_BindCell(TControl* control, int row, int column, int type)
{
    TDataValue value;
    // GetValue may write nothing, for a null record for example; the zeros then show as 0, an
    // empty text or no image instead of stray memory.
    memset(&value, 0, sizeof(value));
    pDataSet->GetValue(row, column, &value, type, dynamic_cast<TDataSet*>(pDataSet));
    const TName cls = control->ClassName;
    if (cls == kNameSlider)
    {
        // SetValue limits the number to the slider's range and fires ValueChangedEvent if it
        // differs, so binding a row can reach the slider's handlers.
        if (type == kValueInt)
            static_cast<TSlider*>(control)->SetValue(value.integer);
        return;
    }
    // Buttons take the label path, so the casts to TLabel below rely on TButton being derived from
    // it.
    const bool text = cls == kNameLabel || cls == kNameButton;
    if (!text && cls != kNamePictureBox)
        return;
    // A range test over the enum: byte to file time (1 to 6) are turned into text. A new printable
    // type must lie within these numbers and get its own case, or it is shown as a file time.
    if (text && type >= kValueByte && type <= kValueFileTime)
    {
        char formatted[64] = {};
        switch (type)
        {
        case kValueByte:
            snprintf(formatted, sizeof(formatted), "%d", int(value.byte));
            break;
        case kValueInt:
            snprintf(formatted, sizeof(formatted), "%d", value.integer);
            break;
        case kValueWord:
            snprintf(formatted, sizeof(formatted), "%d", int(value.word));
            break;
        case kValueFloat:
            // Six decimals are printed: 1.5 gives "1.500000". A very long double is cut to the 63
            // characters the buffer holds.
            snprintf(formatted, sizeof(formatted), "%f", double(value.single));
            break;
        case kValueDouble:
            snprintf(formatted, sizeof(formatted), "%f", value.real);
            break;
        default:
        {
            // File times in rows are stored as local wall-clock times: their own fields are shown,
            // with no zone conversion.
            TDateTime date;
            date.SetFileTime(TFileTime{uint64_t(value.fileTime)});
            snprintf(formatted, sizeof(formatted), "%d.%d.%d %02d:%02d:%02d", int(date.day), int(date.month),
                     int(date.year), int(date.hour), int(date.minute), int(date.second));
            break;
        }
        }
        char16_t wide[64];
        Widen(formatted, wide, 64);
        static_cast<TLabel*>(control)->text.AssignText(wide);
        return;
    }
    if (text && type == kValueKey)
    {
        static_cast<TLabel*>(control)->text.AssignId(TName::FromValue(int32_t(value.key)));
        return;
    }
    if (text && (type == kValueText32 || type == kValueText64))
    {
        // Room for 64 characters and the closing zero. The count is limited again because a
        // TDataRow fills the value itself, without passing through CopyText.
        char16_t wide[65];
        const int count = std::min<int>(value.text.count, type == kValueText32 ? 32 : 64);
        memcpy(wide, value.text.text, sizeof(char16_t) * size_t(count));
        wide[count] = 0;
        static_cast<TLabel*>(control)->text.AssignText(wide);
        return;
    }
    if (type == kValueTexture)
    {
        auto* texture = static_cast<TTexture*>(value.pointer);
        control->SetBackgroundTexture(texture, 0);
        // A picture box takes on the size of its texture; a null texture removes the background
        // and keeps the size.
        if (cls == kNamePictureBox && texture)
            control->SetSize(float(texture->width), float(texture->height));
        return;
    }
    if (type == kValueImage)
        control->SetBackgroundImage(static_cast<const TImage*>(value.pointer), 0);
}

void TGridView::Initialize()
{
    // A second run would add the handlers twice. Row controls put into aDetail after the first run
    // get none.
    if (initialized)
        return;
    initialized = 1;
    if (pVScroller)
        pVScroller->ScrollEvent.Add(this, &TGridView::_OnScroll);
    const int count = std::min<int32_t>(rowControlCount, kGridRowControls);
    for (int i = 0; i < count; ++i)
        if (TControl* row = aDetail[i])
        {
            BindClickTree(row, this, &TGridView::_OnRowClick);
            row->UpdateSizeEvent.Add(this, &TGridView::_OnRowPlacement);
        }
    if (count > 0 && IsRadioButton(aDetail[0]))
        static_cast<TCheckBox*>(aDetail[0])->SetChecked(1, 0);
}

int TGridView::_OnScroll(TControl*, void*)
{
    // Ends the circle between grid and scroller: SetFirstRow sets the scroller's position, which
    // fires this event again, now with both values equal.
    if (pVScroller && pVScroller->position != firstRow)
        SetFirstRow(pVScroller->position);
    return 0;
}

int TGridView::_OnRowClick(TControl* sender, void*)
{
    // The sender may be a cell inside the row control, so the row that contains it is looked up.
    // With firstRow 20, a click in control 3 selects row 23.
    const int i = IndexOfContaining(sender, aDetail, std::min<int32_t>(rowControlCount, kGridRowControls));
    if (i < 0)
        return 0;
    SetSelectedIndex(firstRow + i);
    // RowClickedEvent also fires for a row that was already selected, while SelectionChangedEvent
    // does not.
    TRowClickArgs args{selectedRow, sender};
    RowClickedEvent.Fire(this, &args);
    return 0;
}

int TGridView::_OnRowPlacement(TControl* sender, TUpdateSizeArgs* args)
{
    // UserData must hold the row control's index, since the position is computed from it. With a
    // height of 40, spacing 5, no extra and scale 1.5, control 2 moves down by 45 * 2 * 1.5 = 135
    // and becomes 60 high.
    const int k = sender->UserData;
    if (k < 0 || k >= rowControlCount || k >= kGridRowControls)
        return 0;
    const auto* grid = dynamic_cast<TGridView*>(sender->pParent);
    const float height = grid ? grid->rowHeight : rowHeight;
    args->y += ((height + rowSpacing) * float(k) + rowExtra) * args->scaleY;
    args->height = (height + rowExtra) * args->scaleY;
    return 0;
}

int TGridView::OnAction(TControl*, TName action)
{
    if (!IsPointedOrFocused())
        return 1;
    // Up is -1 and down is 1. From no selection (-1) both directions land on row 0, because
    // SetSelectedIndex limits the result.
    const int direction = action == kScrollUp ? -1 : action == kScrollDown ? 1 : 0;
    if (direction != 0)
    {
        if (options & kGridScrollMode)
            SetFirstRow(firstRow + direction);
        else
            SetSelectedIndex(selectedRow + direction);
    }
    return 0;
}

void TGridView::_Release()
{
    TControl::_Release();
    RowDataBoundEvent.Clear();
    RowClickedEvent.Clear();
    SelectionChangedEvent.Clear();
}

void TGridView::_CheckRecord()
{
    TControl::_CheckRecord();
    // The stored bytes of the event lists are overwritten, not cleared as lists, because their
    // contents are not a usable list at this point.
    for (TEventCallbackList* event : {&RowDataBoundEvent, &RowClickedEvent, &SelectionChangedEvent})
        memset(static_cast<void*>(event), 0, sizeof(*event));
    // Lets Initialize add its handlers again to the emptied lists. The data set is not part of the
    // stored references and has to be set anew.
    initialized = 0;
    pDataSet = nullptr;
    rowControlCount = ClampCount(this, rowControlCount, kGridRowControls, "row controls");
    for (TControl*& row : aDetail)
        CheckPart(this, &row, "aDetail");
    CheckPart(this, reinterpret_cast<TControl**>(&pVScroller), "pVScroller", kNameVScroller);
    _CheckReference(reinterpret_cast<void**>(&SelectedBackground.pTexture), kClassTexture,
                    "SelectedBackground.pTexture");
    // No control counts as bound or highlighted, so the first refresh fills the visible rows and
    // _MoveHighlight has no old image to put back.
    std::fill(std::begin(aBoundRow), std::end(aBoundRow), -1);
    highlighted = -1;
    savedBackground = TImage();
    if (!std::isfinite(rowHeight))
        rowHeight = 75.0f;
    if (!std::isfinite(rowSpacing) || !std::isfinite(rowExtra))
        rowSpacing = rowExtra = 0.0f;
    firstRow = std::max<int16_t>(firstRow, 0);
}

// ---------------------------------------------------------------------------
// Class registration

namespace
{
// These statics depend on their order of declaration: the class info takes the prototype's
// address, and the registration and the manager use the class info.
TGridView sGridPrototype;
TClusterClass<TGridView, "UX::TGridView"> sGridInfo(&sGridPrototype);
struct TRegistration
{
    TRegistration()
    {
        TControl::AddControlMembers(&sGridInfo, "UX::TControl::");
        sGridInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TGridView, aDetail), 0, kGridRowControls,
                            "aDetail");
        sGridInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TGridView, pVScroller), kClassVScroller, 1,
                            "pVScroller");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        // The pointer sits inside the embedded TImage, so its place in the record is the sum of
        // two offsets.
        sGridInfo.AddMember(kClusterMemberReference,
                            uint32_t(offsetof(TGridView, SelectedBackground) + offsetof(TImage, pTexture)),
                            kClassTexture, 1, "SelectedBackground.pTexture");
#pragma GCC diagnostic pop
    }
} sRegistration;
TControlManagerTemplate<TGridView> sGridManager("TGridView", &sGridInfo);
}  // namespace

TClassInfo* TGridView::GetClassInfo() { return &sGridInfo; }
}  // namespace UX
