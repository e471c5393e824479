#pragma once
// Controls that present a choice or a hint: the combo box (the selected entry of a list, with a
// drop-down form that lists the entries in a grid, opened below the box or above it when there is no
// room), the selector (previous and next arrows around a label) and the simple tooltip (a label that
// shows, after a delay, the tooltip text of the control under the pointer).

#include <cstdint>

#include "ux/controls/ux.control.composite.h"
#include "ux/controls/ux.control.gridview.h"
#include "ux/ux.core.h"
#include "ux/ux.text.h"

namespace UX
{
class TLabel;

enum
{
    kClassComboBox = 232,
    kClassSelector = 237,
    kEntryListSize = 256,
};

// The entries of a combo box or selector: a value per entry (free for the program) and a text per
// entry. As an item collection its count comes first and its texts lie at byte 1032.
struct TEntryList
{
    int32_t count;
    int32_t aValue[kEntryListSize];
    int32_t textCount;
    TLocalization aText[kEntryListSize];

    // Copies the values, the count and the texts.
    void CopyFrom(const TEntryList& other);
    // The text of an entry, or null beyond the list.
    const TLocalization* Text(int index) const
    {
        return index >= 0 && index < count && index < textCount ? &aText[index] : nullptr;
    }
    // Counts of a loaded list brought into range (logged under the owner's name); owned texts dropped.
    void _CheckRecord(const TControl* owner);
};
ONDA_STORED_LAYOUT(TEntryList, 3080, aValue, 4, textCount, 1028, aText, TItemCollectionDataSet::kNamesOffset);

class TComboBox : public TControl
{
public:
    TComboBox();

    void Initialize() override;
    void OnShow() override;
    void OnRefresh() override;
    void OnClone(TControl* source) override;

    void SetSelectedIndex(int index);
    bool IsOpen() const;

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

private:
    int _OnToggle(TControl* sender, void* argument);
    int _OnRowChosen(TControl* sender, TGridView::TRowClickArgs* args);
    int _OnListDeactivate(TControl* sender, void* argument);
    void _ShowSelected();

public:
    int16_t maxVisibleRows;
    uint8_t selected;
    uint8_t _pad0;
    TEntryList entries;
    TControl* pDrop;
    TLabel* pLabel;
    TControl* pDropForm;
    TGridView* pListBox;
    TControl* pListBoxItem0;
    TItemCollectionDataSet dataSet;
    float offsetX, offsetY, offsetWidth, offsetHeight;
    uint8_t autoLayoutLabel;
    uint8_t _pad1[3];
    TEventCallbackList SelectionChangedEvent;
};
ONDA_STORED_LAYOUT(TComboBox, 4872, maxVisibleRows, 1320, selected, 1322, entries, 1324, pDrop, 4404, pLabel, 4408,
                   pDropForm, 4412, pListBox, 4416, pListBoxItem0, 4420, dataSet, 4424, offsetX, 4828, autoLayoutLabel,
                   4844, SelectionChangedEvent, 4848);

class TSelector : public TControl
{
public:
    TSelector();

    void Initialize() override;
    void OnShow() override { OnRefresh(); }
    void Update(TMouse* mouse, float step, int changed) override;
    void OnRefresh() override;
    void OnClone(TControl* source) override;
    void RegisterActions() override { AddValueKeys(); }
    // "Left" the previous entry, "Right" the next; 0 for every action.
    int OnAction(TControl* sender, TName action) override;

    // 0 without entries, else 1.
    int SetSelectedIndex(int index);
    void Arrange();

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

private:
    int _OnPrevious(TControl* sender, void* argument);
    int _OnNext(TControl* sender, void* argument);
    void _UpdateArrows();

public:
    uint8_t initialized;
    uint8_t selected;
    uint8_t _pad0[2];
    TEntryList entries;
    TControl* pLeft;
    TControl* pRight;
    TLabel* pLabel;
    uint8_t hideArrows;
    uint8_t _pad1[3];
    TEventCallbackList SelectionChangedEvent;
};
ONDA_STORED_LAYOUT(TSelector, 4444, initialized, 1320, selected, 1321, entries, 1324, pLeft, 4404, pRight, 4408, pLabel,
                   4412, hideArrows, 4416, SelectionChangedEvent, 4420);

class TSimpleToolTip : public TToolTip
{
public:
    TSimpleToolTip();
    virtual ~TSimpleToolTip() {}

    void Update(float step) override;
    void Show() override;
    void Hide() override;
    void Begin(TControl* owner, TMouse* mouse) override;
    void End(TControl* owner, TMouse* mouse) override;

    // A loaded tooltip: its run-time state cleared, its label checked.
    void _CheckRecord();
    static TClassInfo* GetClassInfo();

public:
    TLabel* pLabel;
    TControl* owner;
    int32_t placement;
};
ONDA_STORED_LAYOUT(TSimpleToolTip, 48, pLabel, 36, owner, 40, placement, 44);
}  // namespace UX
