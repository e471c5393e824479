#pragma once
// UX::TTabButtons: the tab bars and lists of the administration's tab window. A bar of up to 32
// entries, each a state icon and a text, shown on the bar's 32 buttons; the selected entry takes the
// selected style, those left and right of it the left and right styles. Entries far from the selected
// one lose their texts while the bar is wider than the screen (see __LayoutTabButtons). With the
// extra-button flag the button after the last entry stands for one more entry (hiring a worker). A
// click on a button selects its entry and fires the selection-changed event with the new index.

#include <cstdint>

#include "farm/gamelogic/administration/adminwindow.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.core.h"
#include "ux/ux.text.h"

namespace UX
{
enum
{
    kClassTabButtons = 202,
};

class TTabButtons : public TControl
{
public:
    struct TEntry
    {
        int32_t state;  // icon index of the image button's images (negative: none)
        TLocalization text;
    };

    TTabButtons();
    ~TTabButtons() override;

    // Lays the bar out once, binds the click and draw events of the buttons and numbers them 0..31.
    void Initialize() override;

    // Replaces the entries (count clamped to 0..32) and the selection, and lays the bar out; fires
    // nothing.
    void SetEntries(int newCount, const int32_t* states, const char16_t (*texts)[kTabTextLength], int newSelected,
                    int extra);
    // A click's selection: stores it, fires the selection-changed event and lays the bar out.
    void Select(int index);
    void LayOut();
    float ScreenWidth() const;

    int OnButtonClick(TControl* sender, void* argument);
    int OnButtonDraw(TControl* sender, void* argument);

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

public:
    TButton* pImageButton;
    TButton* aButton[kTabEntries];
    TEntry aEntry[kTabEntries];
    int32_t count;
    int32_t selected;
    TEventCallbackList SelectionChangedEvent;
    int32_t extraButton;
    int32_t extraIcon;
    TName aStyle[3];  // left of the selected one, right of it, the selected one
    int32_t upwards;
    TTabMetrics metrics;
};
ONDA_STORED_LAYOUT(TTabButtons, 1916, pImageButton, 1320, aButton, 1324, aEntry, 1452, count, 1836, selected, 1840,
                   SelectionChangedEvent, 1844, extraButton, 1868, extraIcon, 1872, aStyle, 1876, upwards, 1888,
                   metrics, 1892);
}  // namespace UX
