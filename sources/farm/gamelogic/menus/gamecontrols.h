#pragma once
// The game's composite controls: a caption label joined to one inner control (check box, selector,
// text box, two key buttons, track bar, value label, date), the achievement tile and the movie
// control. Layouts fill their child pointers by the field names below. A row keeps its caption in
// step with the inner control: the caption shows its selected look while the inner control holds
// the focus, and (except for the text box) the pointer entering the inner control gives it the
// focus, so a whole row of an options page reacts as one item. Each class has a control manager of
// its short name ("TExtendedCheckBox", ..., "TVideo").
//
// Menus use:
//     row->SetRange(0, 10); row->SetValue(5);            // UX::TExtendedTrackBar
//     date->SetDate(2012, 5, 31); int y = date->GetYear(); // UX::TDateControl

#include <cstdint>

#include "core/system/link.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.combobox.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/controls/ux.control.stacker.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/ux.checkbox.h"
#include "ux/ux.core.h"

struct TAchievement;

namespace UX
{
enum
{
    kClassExtendedTrackBar = 170,
    kClassExtendedCheckBox = 182,
    kClassExtendedSelector = 183,
    kClassExtendedTextBox = 184,
    kClassExtendedKeyInput = 185,
    kClassVideo = 186,
    kClassAchievementButton = 203,
    kClassExtendedLabel = 215,
    kClassDateControl = 216,
    kDateYears = 100,
    kDateMonths = 12,
    kDateDays = 31,
    kAchievementDetailButtons = 10,
};

// The caption part every row shares: selecting and deselecting the caption with the inner
// control's focus, and giving the focus to a control the pointer entered.
class TCaptionedControl : public TControl
{
public:
    TCaptionedControl() : pLabel(nullptr) {}

    // Refused: the fatal error "unimplemented" naming the class.
    void OnClone(TControl* source) override;

    int OnInnerFocus(TControl* sender, void* argument);
    int OnInnerBlur(TControl* sender, void* argument);
    int OnPointerEnter(TControl* sender, void* argument);
    // Caption selection follows the control's focus; with `hover` the pointer entering it takes the focus.
    void BindInner(TControl* inner, bool hover);

    TLabel* pLabel;
};

class TExtendedCheckBox : public TCaptionedControl
{
public:
    TExtendedCheckBox();
    void Initialize() override;
    void OnActivate() override;
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TCheckBox* pCheckBox;
};
ONDA_STORED_LAYOUT(TExtendedCheckBox, 1328, pLabel, 1320, pCheckBox, 1324);

class TExtendedSelector : public TCaptionedControl
{
public:
    TExtendedSelector();
    void Initialize() override;
    void OnActivate() override;
    // The selector is laid out and refreshed with its row.
    void OnRefresh() override;
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TSelector* pSelector;
};
ONDA_STORED_LAYOUT(TExtendedSelector, 1328, pLabel, 1320, pSelector, 1324);

class TExtendedTextBox : public TCaptionedControl
{
public:
    TExtendedTextBox();
    void Initialize() override;
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TTextBox* pTextBox;
};
ONDA_STORED_LAYOUT(TExtendedTextBox, 1328, pLabel, 1320, pTextBox, 1324);

class TExtendedKeyInput : public TCaptionedControl
{
public:
    TExtendedKeyInput();
    void Initialize() override;
    // Focus to the button, unless a key button of any row under the same parent is ticked.
    int OnButtonEnter(TControl* sender, void* argument);
    bool IsCapturing() const;
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TCheckBox* pButtonPrimary;
    TCheckBox* pButtonSecondary;
};
ONDA_STORED_LAYOUT(TExtendedKeyInput, 1332, pLabel, 1320, pButtonPrimary, 1324, pButtonSecondary, 1328);

class TExtendedTrackBar : public TCaptionedControl
{
public:
    TExtendedTrackBar();
    void Initialize() override;
    void OnActivate() override;
    // Nothing when minimum >= maximum; else the range, with the value clamped into it (a change fires
    // the track bar's value-changed event) and the arrows refreshed.
    void SetRange(int16_t minimum, int16_t maximum);
    void SetValue(int value);
    // pLeft shown above the minimum, pRight below the maximum (at once).
    void RefreshArrows();
    int OnLeft(TControl* sender, void* argument);
    int OnRight(TControl* sender, void* argument);
    int OnValueChanged(TControl* sender, void* argument);
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TButton* pLeft;
    TButton* pRight;
    TTrackBar* pTrackbar;
};
ONDA_STORED_LAYOUT(TExtendedTrackBar, 1336, pLabel, 1320, pLeft, 1324, pRight, 1328, pTrackbar, 1332);

class TExtendedLabel : public TCaptionedControl
{
public:
    TExtendedLabel();
    void Initialize() override;
    // The value's text to the clipboard.
    int OnValueClick(TControl* sender, void* argument);
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TLabel* pValue;
};
ONDA_STORED_LAYOUT(TExtendedLabel, 1328, pLabel, 1320, pValue, 1324);

class TDateControl : public TCaptionedControl
{
public:
    TDateControl();
    // Fills the lists: 100 years from the current one down, months 1 to 12, days 1 to 31.
    void Initialize() override;
    // Selects the entries of the date; a part outside its list is left as it is.
    void SetDate(int year, int month, int day);
    int GetYear() const;
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TComboBox* pYear;
    TComboBox* pMonth;
    TComboBox* pDay;
};
ONDA_STORED_LAYOUT(TDateControl, 1336, pLabel, 1320, pYear, 1324, pMonth, 1328, pDay, 1332);

class TAchievementButton : public TControl
{
public:
    TAchievementButton();
    void Initialize() override;
    void OnClone(TControl* source) override;
    // The achievement's name in the container's font and the tile's text colours.
    void RenderContent() override;
    int OnDetailEnter(TControl* sender, void* argument);
    int OnDetailLeave(TControl* sender, void* argument);
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TAchievement* pAchievement;  // the achievement shown (null: none)
    TPictureBox* pContainer;
    TPictureBox* pIcon;
    TLabel* pDescription;
    TLabel* pScore;
    TLabel* pDate;
    TLabel* pConditions;
    TPictureBox* pConditionsIcon;
    TPictureBox* pDetails;
    TSlider* pProgress;
    TLabel* pProgressText;
    TButton* pDetailButton[kAchievementDetailButtons];
};
ONDA_STORED_LAYOUT(TAchievementButton, 1404, pAchievement, 1320, pContainer, 1324, pProgressText, 1360, pDetailButton,
                   1364);

class TVideo;

// The movie control's behaviour (playing, subtitles, full screen): the movies library's video player,
// installed by the program in gVideoPlayer.
class TVideoMethods
{
public:
    virtual void Initialize(TVideo* video) = 0;
    virtual void OnShow(TVideo* video) = 0;
    virtual void OnHide(TVideo* video) = 0;
    virtual void OnPointerDown(TVideo* video) = 0;
    virtual void RenderContent(TVideo* video) = 0;
    // The control goes: whatever the player keeps for it is dropped.
    virtual void Forget(TVideo* video) = 0;
};

// The movie control's fields; its operations go to the video player.
class TVideo : public TControl
{
public:
    TVideo();
    ~TVideo() override;
    void Initialize() override;
    void OnShow() override;
    void OnHide() override;
    void OnPointerDown(TMouse* mouse) override;
    void RenderContent() override;
    void OnClone(TControl* source) override;
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TButton* btnPlay;
    TButton* btnPause;
    TButton* btnFullScreen;
    TLabel* labSubtitles;
    // The player's own state, zero until it runs; [0] is non-zero while the player keeps state for
    // the control (the control tells it when it goes).
    int32_t aPlayerState[16];
};
ONDA_STORED_LAYOUT(TVideo, 1400, btnPlay, 1320, labSubtitles, 1332, aPlayerState, 1336);
}  // namespace UX

// The video player behind every movie control (farm_movies, movies/videoplayer.h).
extern TLink<UX::TVideoMethods> gVideoPlayer;
