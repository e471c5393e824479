#pragma once
// The vertical scroller (an up button, a down button and a thumb over an integer position within a
// total, of which a visible amount shows), the panel (a clipping container whose content control its
// scroller moves) and the slider (an integer value with a decrement and an increment button and a
// track whose filled part shows the value). Their parts are ordinary controls of the layout.

#include <cstdint>

#include "ux/controls/ux.control.composite.h"
#include "ux/ux.core.h"

namespace UX
{
enum
{
    kClassSlider = 238,
    kClassVScroller = 241,
    kClassPanel = 246,
};

enum : uint32_t
{
    kScrollerFixedThumb = 0x1,  // the thumb keeps its own height
};

inline constexpr TName kNameVScroller = TName::FromText("TVScroller");
inline constexpr TName kNameGridView = TName::FromText("TGridView");
inline constexpr TName kNameSlider = TName::FromText("TSlider");

class TVScroller : public TControl
{
public:
    TVScroller();

    void Initialize() override;
    void Update(TMouse* mouse, float step, int changed) override;
    void OnClone(TControl* source) override;

    // 0 when the position changed (the thumb placed, the scroll event fired), 1 when it stayed.
    int SetPosition(int32_t value);
    void SetVisible(int32_t value);
    void SetTotal(int32_t value);
    // One row in a grid; elsewhere step x frame time x 24 units a second, whatever the frame rate: the part
    // of a unit a frame leaves over is carried to the next.
    void ScrollUp() { _Scroll(-1, FrameTime()); }
    void ScrollDown() { _Scroll(1, FrameTime()); }
    void UpdateThumb();
    int32_t GetMaxPosition() const { return total - visible > 0 ? total - visible : 0; }

    void _Scroll(int direction, float frameTime);

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

private:
    // The track's start and length, the thumb's length and the total it moves over, in pixels.
    struct TTrack
    {
        float start, length, thumb, total;
    };
    TTrack _Track();
    int _OnThumbDown(TControl* sender, TMouse* mouse);
    int _OnThumbUp(TControl* sender, TMouse* mouse);

public:
    uint8_t initialized;
    uint8_t _pad0[3];
    uint32_t options;
    int32_t total;
    int32_t visible;
    int16_t step;
    // Thousandths of a unit a timed scroll left over, moved with the next one.
    int16_t stepCarry;
    int32_t position;
    float thumbX, thumbY;
    float topMargin, bottomMargin;
    float thumbWidth;
    TControl* pUp;
    TControl* pDown;
    TControl* pSlider;
    float grabOffset;
    float dragPosition;
    uint8_t dragging;
    uint8_t hideButtons;
    uint8_t _pad2[2];
    float minThumbLength;
    TEventCallbackList ScrollEvent;
};
ONDA_STORED_LAYOUT(TVScroller, 1416, initialized, 1320, options, 1324, total, 1328, visible, 1332, step, 1336, position,
                   1340, thumbX, 1344, thumbY, 1348, topMargin, 1352, bottomMargin, 1356, thumbWidth, 1360, pUp, 1364,
                   pDown, 1368, pSlider, 1372, grabOffset, 1376, dragPosition, 1380, dragging, 1384, hideButtons, 1385,
                   minThumbLength, 1388, ScrollEvent, 1392);

class TPanel : public TControl
{
public:
    TPanel();

    void Initialize() override;
    void OnShow() override;
    void Update(TMouse* mouse, float step, int changed) override;
    void RegisterActions() override { AddScrollKeys(); }
    int OnAction(TControl* sender, TName action) override;

    void SetContentHeight(float height);
    void UpdateScroller();

    void _CheckRecord();
    static TClassInfo* GetClassInfo();

private:
    int _OnScroll(TControl* sender, void* argument);

public:
    uint8_t initialized;
    uint8_t _pad0[3];
    TControl* pContainer;
    TVScroller* pVScroller;
    uint8_t autoHide;
    uint8_t keepFrame;
    uint8_t _pad1[2];
    float contentHeight;
    uint8_t showMode;
    uint8_t resetOnShow;
    uint8_t _pad2[2];
};
ONDA_STORED_LAYOUT(TPanel, 1344, initialized, 1320, pContainer, 1324, pVScroller, 1328, autoHide, 1332, keepFrame, 1333,
                   contentHeight, 1336, showMode, 1340, resetOnShow, 1341);

class TSlider : public TControl
{
public:
    TSlider();

    void Initialize() override;
    void OnShow() override { Arrange(); }
    void Update(TMouse* mouse, float step, int changed) override;
    void OnClone(TControl* source) override;
    void RegisterActions() override { AddValueKeys(); }
    // "Left" one step down, "Right" one step up; 0 for every action.
    int OnAction(TControl* sender, TName action) override;

    void SetValue(int32_t value);
    void Arrange();

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

private:
    int _OnDecrement(TControl* sender, void* argument);
    int _OnIncrement(TControl* sender, void* argument);
    int _OnTrackClick(TControl* sender, TMouse* mouse);
    int _OnTrackDraw(TControl* sender, void* argument);

public:
    uint8_t initialized;
    uint8_t _pad0[3];
    int32_t minimum, maximum, step, value;
    TControl* pLeft;
    TControl* pRight;
    TControl* pTrackbar;
    TTransitionStyle* pTrackbarStyle;
    uint8_t vertical;
    uint8_t buttonsOutside;
    uint8_t clickOnTrack;
    uint8_t _pad1;
    TEventCallbackList ValueChangedEvent;
};
ONDA_STORED_LAYOUT(TSlider, 1384, initialized, 1320, minimum, 1324, maximum, 1328, step, 1332, value, 1336, pLeft, 1340,
                   pRight, 1344, pTrackbar, 1348, pTrackbarStyle, 1352, vertical, 1356, buttonsOutside, 1357,
                   clickOnTrack, 1358, ValueChangedEvent, 1360);
}  // namespace UX
