#pragma once
// The stacker, a flow-layout container that arranges its items into rows or columns, wrapping at its
// own extent or after a number of items per line, aligns the arrangement inside itself and can move
// items smoothly to their new places; and the track bar, a value between a minimum and a maximum set
// by dragging a thumb along a scale, clicking on the scale, or "Left" and "Right".

#include <cstdint>

#include "core/system/templates/darray.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/ux.core.h"

namespace UX
{
enum
{
    kClassTrackBar = 240,
    kClassStacker = 245,
    kStackerItems = 256,
};

enum : uint32_t
{
    kStackerTestFirst = 0x1,  // an item that would reach the extent starts the next line
};

// Animation states of a stacker item.
enum : int32_t
{
    kStackerItemStill = 0,
    kStackerItemJump = 1,
    kStackerItemHold = 3,
    kStackerItemArrived = 4,
};

struct TStackerItem
{
    int32_t state;
    float currentX, currentY;
    float targetX, targetY;
    float _unused[2];
    float progress;
};
ONDA_STORED_LAYOUT(TStackerItem, 32, currentX, 4, targetX, 12, progress, 28);

class TStacker : public TControl
{
public:
    struct TItemClickArgs
    {
        int32_t index;
        TControl* control;
    };

    TStacker();
    ~TStacker() override;

    void Initialize() override;
    void OnShow() override { Arrange(0); }
    // Takes the source's settings (not its animation time); a stacker without items of its own takes
    // a run-time copy of each source item.
    void OnClone(TControl* source) override;

    // Lays the visible items out into lines; places them when forced or when the lines changed. Item
    // animation advances only here.
    void Arrange(int force);
    void Place();
    float GetContentHeight();

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

private:
    int _OnItemClick(TControl* sender, void* argument);

public:
    uint8_t initialized;
    uint8_t _pad0[3];
    int32_t vertical;
    int32_t alignment;
    float spacingX, spacingY;
    float originX, originY;
    float animationTime;
    int32_t itemCount;
    TStackerItem aItem[kStackerItems];
    int32_t detailCount;
    TControl* aDetail[kStackerItems];
    uint32_t options;
    DArray<float> lineLengths;
    DArray<int32_t> lineItems;
    DArray<float> lineThickness;
    uint8_t columnLimit;
    uint8_t rowLimit;
    uint8_t bindClicks;
    uint8_t _pad1;
    TEventCallbackList ItemClickedEvent;
};
ONDA_STORED_LAYOUT(TStacker, 10644, initialized, 1320, vertical, 1324, alignment, 1328, spacingX, 1332, spacingY, 1336,
                   originX, 1340, originY, 1344, animationTime, 1348, itemCount, 1352, aItem, 1356, detailCount, 9548,
                   aDetail, 9552, options, 10576, lineLengths, 10580, lineItems, 10592, lineThickness, 10604,
                   columnLimit, 10616, rowLimit, 10617, bindClicks, 10618, ItemClickedEvent, 10620);

class TTrackBar : public TControl
{
public:
    TTrackBar();

    void Initialize() override;
    void Update(TMouse* mouse, float step, int changed) override;
    void OnRefresh() override;
    void OnClone(TControl* source) override;
    void RegisterActions() override { AddValueKeys(); }
    // "Left" one down, "Right" one up; 0 for every action.
    int OnAction(TControl* sender, TName action) override;

    // 1 when the value stayed (and not forced), else 0 (the value-changed event fired).
    int SetValue(int value, int force);
    // x in pixels from the track bar's left edge.
    void SetValueFromX(float x);

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

private:
    void _Store(int value);
    // The scale's left and right edges, pixels from the track bar's left edge.
    void _Scale(float* left, float* right) const;
    int _OnScaleClick(TControl* sender, TMouse* mouse);
    int _OnThumbDown(TControl* sender, TMouse* mouse);
    int _OnThumbUp(TControl* sender, TMouse* mouse);

public:
    int16_t maximum, minimum, value;
    uint8_t dragging;
    uint8_t _pad0;
    float grabOffset;
    float dragPosition;
    TControl* pScale;
    TControl* pSlider;
    uint8_t snapThumb;
    uint8_t _pad1[3];
    TEventCallbackList ValueChangedEvent;
};
ONDA_STORED_LAYOUT(TTrackBar, 1372, maximum, 1320, minimum, 1322, value, 1324, dragging, 1326, grabOffset, 1328,
                   dragPosition, 1332, pScale, 1336, pSlider, 1340, snapThumb, 1344, ValueChangedEvent, 1348);
}  // namespace UX
