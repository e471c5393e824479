#pragma once
// Data sets and the grid view. A data set describes rows (an array of records, or of objects that
// answer their own values) by named, typed columns; the item collection data set shows the names of
// an item collection. The grid view shows the rows of a data set through a fixed set of row
// controls: the cells of a row control are the controls inside it named like a column.

#include <cstdint>

#include "ux/controls/ux.control.composite.h"
#include "ux/ux.core.h"

namespace UX
{
class TVScroller;

enum
{
    kClassGridView = 234,
    kDataSetColumns = 32,
    kGridRowControls = 64,
    kGridBoundOffset = 1000,  // a bound row is stored as the data row plus this
};

// Value types of data set columns.
enum : int32_t
{
    kValueByte = 1,
    kValueInt = 2,
    kValueWord = 3,
    kValueFloat = 4,
    kValueDouble = 5,
    kValueFileTime = 6,
    kValueKey = 7,
    kValueText32 = 8,
    kValueText64 = 9,
    kValueTexture = 10,
    kValueImage = 11,
};

enum : uint32_t
{
    kGridScrollMode = 0x1,         // "ScrollUp"/"ScrollDown" move the first row, not the selection
    kGridHighlightPressed = 0x2,   // the selected row control shows the pressed state
    kGridShowing = 0x40000000,     // set while the grid is being shown
};

// A count-prefixed UTF-16 text of a data set value (types 8 and 9).
template <int N>
struct TDataText
{
    uint16_t count;
    char16_t text[N];
};
using TDataText32 = TDataText<32>;
using TDataText64 = TDataText<64>;
static_assert(sizeof(TDataText32) == 66 && sizeof(TDataText64) == 130);

// A buffer that holds a value of any type.
union TDataValue
{
    uint8_t byte;
    int32_t integer;
    uint16_t word;
    float single;
    double real;
    uint64_t fileTime;
    uint32_t key;
    TDataText64 text;
    void* pointer;
};

// One column: its name, value type and the field's offset in a row record (-1: the row is an object
// that answers the value itself).
struct TDataColumn
{
    TName name;
    int32_t type;
    int16_t offset;
    int16_t _pad;
};
ONDA_STORED_LAYOUT(TDataColumn, 12, type, 4, offset, 8);

// The columns and record stride handed to TDataSet::Assign.
struct TDataDescription
{
    int32_t count;
    TDataColumn columns[kDataSetColumns];
    uint16_t stride;
};

class TDataSet;

// A row that answers its own values (columns with offset -1).
class TDataRow
{
public:
    virtual ~TDataRow() {}
    virtual void GetValue(int row, const TDataColumn& column, void* output, int type) = 0;
};

class TDataAdapter
{
public:
    virtual int GetRowCount() = 0;
    // Not called by the toolkit.
    virtual void Notify(int) {}
    // Writes the cell's value into the output buffer (a TDataValue).
    virtual void GetValue(int row, int column, void* output, int type, TDataSet* dataSet) = 0;

protected:
    ~TDataAdapter() {}
};

class TDataSet : public TDataAdapter
{
public:
    TDataSet() : columnCount(0), columns{}, stride(0), rowsArePointers(0), _pad(0), rowCount(0), rows(nullptr) {}
    virtual ~TDataSet() {}

    int GetRowCount() override { return rowCount; }
    void GetValue(int row, int column, void* output, int type, TDataSet* dataSet) override;

    void Assign(const void* rowData, int count, const TDataDescription& description, int pointers);
    // The column of a name, or -1.
    int FindColumn(TName name) const;

public:
    int32_t columnCount;
    TDataColumn columns[kDataSetColumns];
    uint16_t stride;
    uint8_t rowsArePointers;
    uint8_t _pad;
    union
    {
        int32_t rowCount;
        const void* collection;  // the item collection data set's collection
    };
    const void* rows;
};
ONDA_STORED_LAYOUT(TDataSet, 404, columnCount, 4, columns, 8, stride, 392, rowsArePointers, 394, rowCount, 396, rows,
                   400);

// Shows the names of an item collection: its first word is the number of items, and from byte 1032
// one text value per item holds the item's name.
class TItemCollectionDataSet : public TDataSet
{
public:
    enum
    {
        kNamesOffset = 1032,
    };
    TItemCollectionDataSet() : TItemCollectionDataSet(nullptr) {}
    explicit TItemCollectionDataSet(const void* items);

    int GetRowCount() override;
    // Type 8 only: the item's name (cut to 32 characters); other types leave the output alone.
    void GetValue(int row, int column, void* output, int type, TDataSet* dataSet) override;
};
static_assert(sizeof(TItemCollectionDataSet) == 404);

class TGridView : public TControl
{
public:
    struct TRowDataBindArgs
    {
        int32_t row;
        TControl* control;
    };
    struct TRowClickArgs
    {
        int32_t row;
        TControl* control;
    };

    TGridView();

    void Initialize() override;
    void OnShow() override;
    void Update(TMouse* mouse, float step, int changed) override;
    void OnRefresh() override;
    void RegisterActions() override { AddScrollKeys(); }
    int OnAction(TControl* sender, TName action) override;

    void SetDataSet(TDataAdapter* set);
    // 0 without a data set, else 1.
    int SetSelectedIndex(int row);
    void SetFirstRow(int row);
    // Every row control is bound again.
    void Invalidate();
    // Fills the cells of the control and its descendants from the data row.
    void BindRow(TControl* control, int row);
    int GetRowsThatFit();

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

private:
    void _UpdateScrollerVisibility(int forced);
    void _MoveHighlight();
    void _BindCell(TControl* control, int row, int column, int type);
    int _OnScroll(TControl* sender, void* argument);
    int _OnRowClick(TControl* sender, void* argument);
    int _OnRowPlacement(TControl* sender, TUpdateSizeArgs* args);

public:
    uint8_t initialized;
    uint8_t _pad0[3];
    TDataAdapter* pDataSet;
    int32_t rowControlCount;
    TControl* aDetail[kGridRowControls];
    int32_t aBoundRow[kGridRowControls];
    float rowHeight;
    int16_t firstRow;
    int16_t selectedRow;
    int16_t cachedRowCount;
    uint8_t changed;
    uint8_t _pad1;
    int16_t previousSelected;
    int16_t rowsThatFit;
    TVScroller* pVScroller;
    uint8_t autoHideScroller;
    uint8_t scrollerParts;
    uint8_t _pad2[2];
    float rowExtra;
    float rowSpacing;
    uint32_t options;
    TImage SelectedBackground;
    int16_t highlighted;
    int16_t _pad3;
    TImage savedBackground;
    TEventCallbackList RowDataBoundEvent;
    TEventCallbackList RowClickedEvent;
    TEventCallbackList SelectionChangedEvent;
};
ONDA_STORED_LAYOUT(TGridView, 2028, initialized, 1320, pDataSet, 1324, rowControlCount, 1328, aDetail, 1332, aBoundRow,
                   1588, rowHeight, 1844, firstRow, 1848, selectedRow, 1850, cachedRowCount, 1852, changed, 1854,
                   previousSelected, 1856, rowsThatFit, 1858, pVScroller, 1860, autoHideScroller, 1864, scrollerParts,
                   1865, rowExtra, 1868, rowSpacing, 1872, options, 1876, SelectedBackground, 1880, highlighted, 1916,
                   savedBackground, 1920, RowDataBoundEvent, 1956, RowClickedEvent, 1980, SelectionChangedEvent, 2004);
}  // namespace UX
