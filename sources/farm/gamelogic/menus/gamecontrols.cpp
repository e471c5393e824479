/*
 * Builds composite form controls from child controls that level data refers to: captioned rows, a
 * date picker, an achievement tile and a movie control. A record's child pointers go through
 * _CheckRecord, while Initialize hooks handlers to the children's events and so relies on those
 * pointers being settled. In the rows that use BindInner, activating the inner control changes the
 * look of the caption, and clicks or value changes come back to the row's own handlers. The static
 * objects at the end describe the classes and their reference members to the cluster system and
 * create a manager for each class. Their order matters, because later ones take the addresses of
 * earlier ones.
 */
#include "farm/gamelogic/menus/gamecontrols.h"

#include <algorithm>

#include "core/system/fatal.h"
#include "core/system/format.h"
#include "engine/system/prototype.h"
#include "farm/gamelogic/achievements.h"
#include "core/system/clipboard.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"

// TVideo does no playback work itself: its virtual methods forward to the object behind this link.
// It is defined ahead of the static prototypes further down, so it is constructed before them and
// destroyed after them.
TLink<UX::TVideoMethods> gVideoPlayer("TVideoMethods");

namespace UX
{
namespace
{
constexpr TName kNameLabel = TName::FromText("TLabel");
constexpr TName kNameButton = TName::FromText("TButton");
constexpr TName kNameComboBox = TName::FromText("TComboBox");
constexpr TName kNameExtendedKeyInput = TName::FromText("TExtendedKeyInput");

// Passes the address of the pointer, not its value, so CheckPart works on the member itself. The
// cast treats a T* member as a TControl*, which holds only while T has its TControl base at the
// very start of the object.
template <class T>
void Check(const TControl* owner, T** part, const char* what, TName className = TName())
{
    CheckPart(owner, reinterpret_cast<TControl**>(part), what, className);
}

// Clears a combo box's entries and fills them with the numbers from `first` by `step`.
void FillNumbers(TComboBox* box, int count, int first, int step)
{
    if (!box)
        return;
    // Goes over the whole aText array rather than the first count entries, so refilling with a
    // shorter list leaves no old text behind.
    for (TLocalization& text : box->entries.aText)
        text.Release();
    // The counts stay at zero while the entries are rewritten and are set once values and texts
    // agree. The requested count must fit the entry arrays, as the loop below does not test it.
    box->entries.count = box->entries.textCount = 0;
    for (int i = 0; i < count; ++i)
    {
        const int value = first + i * step;
        // With first 2020 and step -1, entries 0, 1 and 2 become 2020, 2019 and 2018; with first 1
        // and step 1 they become 1, 2 and 3.
        box->entries.aValue[i] = value;
        box->entries.aText[i].Format(u"%d", value);
    }
    box->entries.count = box->entries.textCount = count;
}

// Game controls hold references to their own children: a copy would share them.
[[noreturn]] void RefuseClone(const TControl* control)
{
    // ClassName is set by the concrete constructor, so the shared TCaptionedControl::OnClone still
    // reports the actual row: a date control gives "UX::TDateControl::OnClone".
    ONDA_ABORT(__FormatTemp("UX::%s::OnClone", control->ClassName.GetString()), "unimplemented");
}

// An index outside the list, or a missing box, leaves the current selection as it was instead of
// selecting the nearest entry.
void SelectIfListed(TComboBox* box, int index)
{
    if (box && index >= 0 && index < box->entries.count)
        box->SetSelectedIndex(index);
}
}  // namespace

// ---------------------------------------------------------------------------
// The caption part

void TCaptionedControl::OnClone(TControl*) { RefuseClone(this); }

// Look 1 marks the caption while the inner control is active; OnInnerBlur puts look 0 back.
int TCaptionedControl::OnInnerFocus(TControl*, void*)
{
    SetControlLook(pLabel, 1, 0);
    return 0;
}

int TCaptionedControl::OnInnerBlur(TControl*, void*)
{
    SetControlLook(pLabel, 0, 0);
    return 0;
}

// Focuses the control that raised the event, not the row, so one handler serves whichever inner
// control it was bound to.
int TCaptionedControl::OnPointerEnter(TControl* sender, void*)
{
    if (sender)
        sender->SetFocus();
    return 0;
}

// Ties an inner control to the caption. Each call adds handlers, so it belongs in Initialize and
// should run once per inner control. With hover set, moving the pointer over the control also
// takes the focus; rows that pass false either leave the focus alone on hover or, like the key
// input, bind a handler of their own. A null inner control is skipped, so a row may lack the part.
void TCaptionedControl::BindInner(TControl* inner, bool hover)
{
    if (!inner)
        return;
    inner->ActivateEvent.Add(this, &TCaptionedControl::OnInnerFocus);
    inner->DeactivateEvent.Add(this, &TCaptionedControl::OnInnerBlur);
    if (hover)
        inner->MouseEnterEvent.Add(this, &TCaptionedControl::OnPointerEnter);
}

// ---------------------------------------------------------------------------
// Rows

TExtendedCheckBox::TExtendedCheckBox() : pCheckBox(nullptr) { ClassName = TName("TExtendedCheckBox"); }
void TExtendedCheckBox::Initialize() { BindInner(pCheckBox, true); }
// Activating the row as a whole hands the focus on to the inner control, which is the part that
// takes input.
void TExtendedCheckBox::OnActivate()
{
    if (pCheckBox)
        pCheckBox->SetFocus();
}
void TExtendedCheckBox::_CheckRecord()
{
    TControl::_CheckRecord();
    Check(this, &pLabel, "pLabel", kNameLabel);
    Check(this, &pCheckBox, "pCheckBox", kNameCheckBox);
}

TExtendedSelector::TExtendedSelector() : pSelector(nullptr) { ClassName = TName("TExtendedSelector"); }
void TExtendedSelector::Initialize() { BindInner(pSelector, true); }
void TExtendedSelector::OnActivate()
{
    if (pSelector)
        pSelector->SetFocus();
}
// The selector is a separate control, so a refresh of the row has to be passed on to it by hand.
void TExtendedSelector::OnRefresh()
{
    if (pSelector)
        pSelector->Refresh();
}
void TExtendedSelector::_CheckRecord()
{
    TControl::_CheckRecord();
    Check(this, &pLabel, "pLabel", kNameLabel);
    Check(this, &pSelector, "pSelector", TName("TSelector"));
}

TExtendedTextBox::TExtendedTextBox() : pTextBox(nullptr) { ClassName = TName("TExtendedTextBox"); }
// No hover focus here: moving the pointer across the form must not pull the focus into a text box.
void TExtendedTextBox::Initialize() { BindInner(pTextBox, false); }
void TExtendedTextBox::_CheckRecord()
{
    TControl::_CheckRecord();
    Check(this, &pLabel, "pLabel", kNameLabel);
    Check(this, &pTextBox, "pTextBox", TName("TTextBox"));
}

TExtendedKeyInput::TExtendedKeyInput() : pButtonPrimary(nullptr), pButtonSecondary(nullptr)
{
    ClassName = kNameExtendedKeyInput;
}

void TExtendedKeyInput::Initialize()
{
    for (TCheckBox* button : {pButtonPrimary, pButtonSecondary})
    {
        // The general hover handler is left out because it would move the focus unconditionally;
        // OnButtonEnter first checks whether a key is being captured.
        BindInner(button, false);
        if (button)
            button->MouseEnterEvent.Add(this, &TExtendedKeyInput::OnButtonEnter);
    }
}

// A checked button is one that is waiting for its key, so the checked state doubles as the capture
// state and no separate flag is kept.
bool TExtendedKeyInput::IsCapturing() const
{
    return (pButtonPrimary && pButtonPrimary->checked) || (pButtonSecondary && pButtonSecondary->checked);
}

// Takes the focus on hover unless a key input row under the same parent is capturing. Without this
// test, brushing the pointer over another row would take the focus away from the button that waits
// for a key.
int TExtendedKeyInput::OnButtonEnter(TControl* sender, void*)
{
    // The walk covers all siblings, this row included, so hovering over the secondary button while
    // the primary one captures changes nothing. The ClassName comparison is what permits the
    // static_cast, so no other control type may use this name.
    if (pParent)
        for (TControl* row = pParent->lChild.pFirst; row; row = row->pNext)
            if (row->ClassName == kNameExtendedKeyInput && static_cast<TExtendedKeyInput*>(row)->IsCapturing())
                return 0;
    if (sender)
        sender->SetFocus();
    return 0;
}

void TExtendedKeyInput::_CheckRecord()
{
    TControl::_CheckRecord();
    Check(this, &pLabel, "pLabel", kNameLabel);
    Check(this, &pButtonPrimary, "pButtonPrimary", kNameCheckBox);
    Check(this, &pButtonSecondary, "pButtonSecondary", kNameCheckBox);
}

TExtendedTrackBar::TExtendedTrackBar() : pLeft(nullptr), pRight(nullptr), pTrackbar(nullptr)
{
    ClassName = TName("TExtendedTrackBar");
}

void TExtendedTrackBar::Initialize()
{
    if (pLeft)
        pLeft->ClickEvent.Add(this, &TExtendedTrackBar::OnLeft);
    if (pRight)
        pRight->ClickEvent.Add(this, &TExtendedTrackBar::OnRight);
    if (pTrackbar)
        pTrackbar->ValueChangedEvent.Add(this, &TExtendedTrackBar::OnValueChanged);
    // Sets the arrows for the value and range the track bar was loaded with, since no change event
    // has been handled yet.
    RefreshArrows();
    BindInner(pTrackbar, true);
}

void TExtendedTrackBar::OnActivate()
{
    if (pTrackbar)
        pTrackbar->SetFocus();
}

// An empty or reversed range is ignored as a whole: SetRange(5, 5) keeps the old ends. A row
// without a track bar ignores the call too.
void TExtendedTrackBar::SetRange(int16_t minimum, int16_t maximum)
{
    if (!pTrackbar || minimum >= maximum)
        return;
    pTrackbar->minimum = minimum;
    pTrackbar->maximum = maximum;
    // Sets the present value again after both ends are stored, so that the track bar handles it
    // against the new range.
    pTrackbar->SetValue(pTrackbar->value, 0);
    // The arrows follow the new ends even when the value stays.
    RefreshArrows();
}

void TExtendedTrackBar::SetValue(int value)
{
    if (pTrackbar)
        pTrackbar->SetValue(value, 0);
    RefreshArrows();
}

// An arrow is shown only while there is room to move its way. With a range of 0 to 10, value 0
// shows just the right arrow, value 4 shows both and value 10 just the left one.
void TExtendedTrackBar::RefreshArrows()
{
    if (!pTrackbar)
        return;
    SetShown(pLeft, pTrackbar->value > pTrackbar->minimum, 2);
    SetShown(pRight, pTrackbar->value < pTrackbar->maximum, 2);
}

// Steps by one through SetValue, which also brings the arrows up to date; OnRight mirrors it.
int TExtendedTrackBar::OnLeft(TControl*, void*)
{
    if (pTrackbar)
        SetValue(pTrackbar->value - 1);
    return 0;
}

int TExtendedTrackBar::OnRight(TControl*, void*)
{
    if (pTrackbar)
        SetValue(pTrackbar->value + 1);
    return 0;
}

// Covers changes that start at the track bar itself and so do not pass through this row's
// SetValue.
int TExtendedTrackBar::OnValueChanged(TControl*, void*)
{
    RefreshArrows();
    return 0;
}

void TExtendedTrackBar::_CheckRecord()
{
    TControl::_CheckRecord();
    Check(this, &pLabel, "pLabel", kNameLabel);
    Check(this, &pLeft, "pLeft", kNameButton);
    Check(this, &pRight, "pRight", kNameButton);
    Check(this, &pTrackbar, "pTrackbar", TName("TTrackBar"));
}

TExtendedLabel::TExtendedLabel() : pValue(nullptr) { ClassName = TName("TExtendedLabel"); }
// Unlike the other rows this one does not call BindInner: the value is only a label, and its
// single action is to copy its text when clicked.
void TExtendedLabel::Initialize()
{
    if (pValue)
        pValue->ClickEvent.Add(this, &TExtendedLabel::OnValueClick);
}
int TExtendedLabel::OnValueClick(TControl*, void*)
{
    if (pValue)
    {
        // GetText may give null, in which case an empty string goes to the clipboard.
        const char16_t* text = pValue->text.GetText();
        __ClipboardSetTextW(text ? text : u"");
    }
    return 0;
}
void TExtendedLabel::_CheckRecord()
{
    TControl::_CheckRecord();
    Check(this, &pLabel, "pLabel", kNameLabel);
    Check(this, &pValue, "pValue", kNameLabel);
}

TDateControl::TDateControl() : pYear(nullptr), pMonth(nullptr), pDay(nullptr) { ClassName = TName("TDateControl"); }

// Year entries run backwards from the current year, month and day entries upwards from 1. SetDate
// and GetYear depend on this order, so a change here has to be made there as well.
void TDateControl::Initialize()
{
    FillNumbers(pYear, kDateYears, CurrentYear(), -1);
    FillNumbers(pMonth, kDateMonths, 1, 1);
    FillNumbers(pDay, kDateDays, 1, 1);
    for (TComboBox* box : {pYear, pMonth, pDay})
        BindInner(box, false);
}

// Turns a date into list indices: if the current year is 2020, then 17 March 1990 selects year
// entry 30, month entry 2 and day entry 16. The three parts are independent, so one that is not
// listed, such as a future year with its negative index, keeps its old selection while the others
// still change.
void TDateControl::SetDate(int year, int month, int day)
{
    SelectIfListed(pYear, CurrentYear() - year);
    SelectIfListed(pMonth, month - 1);
    SelectIfListed(pDay, day - 1);
}

// The inverse of the year step in SetDate: entry 30 in 2020 gives 1990. Without a year box the
// result is the current year.
int TDateControl::GetYear() const { return CurrentYear() - (pYear ? pYear->selected : 0); }

void TDateControl::_CheckRecord()
{
    TControl::_CheckRecord();
    Check(this, &pLabel, "pLabel", kNameLabel);
    Check(this, &pYear, "pYear", kNameComboBox);
    Check(this, &pMonth, "pMonth", kNameComboBox);
    Check(this, &pDay, "pDay", kNameComboBox);
}

// ---------------------------------------------------------------------------
// The achievement tile and the movie control

TAchievementButton::TAchievementButton()
    : pAchievement(nullptr), pContainer(nullptr), pIcon(nullptr), pDescription(nullptr), pScore(nullptr),
      pDate(nullptr), pConditions(nullptr), pConditionsIcon(nullptr), pDetails(nullptr), pProgress(nullptr),
      pProgressText(nullptr), pDetailButton{}
{
    ClassName = TName("TAchievementButton");
    Flags |= kTabStop;
}

void TAchievementButton::Initialize()
{
    Refresh();
    for (TButton* button : pDetailButton)
        if (button)
        {
            button->MouseEnterEvent.Add(this, &TAchievementButton::OnDetailEnter);
            button->MouseLeaveEvent.Add(this, &TAchievementButton::OnDetailLeave);
        }
}

void TAchievementButton::OnClone(TControl*) { RefuseClone(this); }

// The button's UserData tells which stage to show, so the detail buttons can share one handler.
// The position passed is that of the tile, not of the button, so the popup is placed the same way
// for all of them.
int TAchievementButton::OnDetailEnter(TControl* sender, void*)
{
    gAchievementDetails->ShowStage(pAchievement, sender ? sender->UserData : 0, FrameRect.x, FrameRect.y);
    return 0;
}

int TAchievementButton::OnDetailLeave(TControl*, void*)
{
    gAchievementDetails->HidePopup();
    return 0;
}

void TAchievementButton::RenderContent()
{
    if (!pAchievement)
        return;
    // Works on a copy, so borrowing the container's font and size for the title does not alter the
    // tile's own current look.
    TTransition attributes = Current;
    if (pContainer)
    {
        attributes.Font = pContainer->Current.Font;
        attributes.FontSize = pContainer->Current.FontSize;
    }
    TLocalization name;
    name.AssignId(pAchievement->name);
    DrawLocalizedText(ContentRect, attributes, name);
}

void TAchievementButton::_CheckRecord()
{
    TControl::_CheckRecord();
    // This pointer is run-time state and is not among the registered reference members, so
    // whatever the record held there is dropped. Until an achievement is assigned, RenderContent
    // draws nothing.
    pAchievement = nullptr;
    Check(this, &pContainer, "pContainer");
    Check(this, &pIcon, "pIcon");
    Check(this, &pDescription, "pDescription", kNameLabel);
    Check(this, &pScore, "pScore", kNameLabel);
    Check(this, &pDate, "pDate", kNameLabel);
    Check(this, &pConditions, "pConditions", kNameLabel);
    Check(this, &pConditionsIcon, "pConditionsIcon");
    Check(this, &pDetails, "pDetails");
    Check(this, &pProgress, "pProgress");
    Check(this, &pProgressText, "pProgressText", kNameLabel);
    // Iterates by reference to the pointer, because Check needs the address of the array element
    // and not of a local copy.
    for (TButton*& button : pDetailButton)
        Check(this, &button, "pDetailButton", kNameButton);
}

TVideo::TVideo() : btnPlay(nullptr), btnPause(nullptr), btnFullScreen(nullptr), labSubtitles(nullptr), aPlayerState{}
{
    ClassName = TName("TVideo");
}

// Only a control whose first state element is set is known to the player and has to be forgotten.
// One that never got player state, such as a fresh prototype, is destroyed without using the link.
TVideo::~TVideo()
{
    if (aPlayerState[0])
        gVideoPlayer->Forget(this);
}

void TVideo::Initialize() { gVideoPlayer->Initialize(this); }

void TVideo::OnShow() { gVideoPlayer->OnShow(this); }

void TVideo::OnHide() { gVideoPlayer->OnHide(this); }

void TVideo::OnPointerDown(TMouse*) { gVideoPlayer->OnPointerDown(this); }

void TVideo::RenderContent() { gVideoPlayer->RenderContent(this); }

void TVideo::OnClone(TControl*) { RefuseClone(this); }

void TVideo::_CheckRecord()
{
    TControl::_CheckRecord();
    Check(this, &btnPlay, "btnPlay", kNameButton);
    Check(this, &btnPause, "btnPause", kNameButton);
    Check(this, &btnFullScreen, "btnFullScreen", kNameButton);
    Check(this, &labSubtitles, "labSubtitles", kNameLabel);
    // Player state from a record means nothing at run time. Left nonzero, it would make the
    // destructor ask the player to forget a control it never took on.
    std::fill(std::begin(aPlayerState), std::end(aPlayerState), 0);
}

// ---------------------------------------------------------------------------
// Class registration

namespace
{
// Defines a default-constructed prototype and then the class info that takes its address. Objects
// in one source file are constructed in order of definition, so the prototype is ready when the
// info receives it.
#define ONDA_GAME_CONTROL(T)                                     \
    T s##T##Prototype;                                           \
    TClusterClass<T, "UX::" #T> s##T##Info(&s##T##Prototype)

ONDA_GAME_CONTROL(TExtendedCheckBox);
ONDA_GAME_CONTROL(TExtendedSelector);
ONDA_GAME_CONTROL(TExtendedTextBox);
ONDA_GAME_CONTROL(TExtendedKeyInput);
ONDA_GAME_CONTROL(TExtendedTrackBar);
ONDA_GAME_CONTROL(TExtendedLabel);
ONDA_GAME_CONTROL(TDateControl);
ONDA_GAME_CONTROL(TAchievementButton);
ONDA_GAME_CONTROL(TVideo);
#undef ONDA_GAME_CONTROL

// One reference member to register: the class info it belongs to, its offset in the record, the
// class it points to, the number of consecutive pointers and its name.
struct TField
{
    TClassInfo* info;
    int offset;
    int target;
    int count;
    const char* name;
};

// The member's name is used both for the offset and, as text, for the registered name, so renaming
// a member also changes what is registered. ONDA_FIELD(TVideo, btnPlay, kClassButton, 1) gives
// sTVideoInfo, the offset of btnPlay, kClassButton, 1 and "btnPlay".
#define ONDA_FIELD(T, member, target, count) {&s##T##Info, int(ONDA_RECORD_OFFSET(T, member)), target, count, #member}

// Does its work in the constructor of a static object defined after the class infos, so they exist
// by then. A new control needs a place in the macro list above, in both lists here, among the
// managers and among the GetClassInfo definitions.
struct TRegistration
{
    TRegistration()
    {
        // The members common to all controls are added to every class first, then the class's own
        // references.
        for (TClassInfo* info : {static_cast<TClassInfo*>(&sTExtendedCheckBoxInfo), static_cast<TClassInfo*>(&sTExtendedSelectorInfo),
                                 static_cast<TClassInfo*>(&sTExtendedTextBoxInfo), static_cast<TClassInfo*>(&sTExtendedKeyInputInfo),
                                 static_cast<TClassInfo*>(&sTExtendedTrackBarInfo), static_cast<TClassInfo*>(&sTExtendedLabelInfo),
                                 static_cast<TClassInfo*>(&sTDateControlInfo), static_cast<TClassInfo*>(&sTAchievementButtonInfo),
                                 static_cast<TClassInfo*>(&sTVideoInfo)})
            TControl::AddControlMembers(info, "UX::TControl::");
        // Holds just the child references. Run-time members such as pAchievement and aPlayerState
        // are left out and are reset in _CheckRecord instead. The target class should agree with
        // the class name that _CheckRecord tests for the same member.
        const TField fields[] = {
            ONDA_FIELD(TExtendedCheckBox, pLabel, kClassLabel, 1),
            ONDA_FIELD(TExtendedCheckBox, pCheckBox, kClassCheckBox, 1),
            ONDA_FIELD(TExtendedSelector, pLabel, kClassLabel, 1),
            ONDA_FIELD(TExtendedSelector, pSelector, kClassSelector, 1),
            ONDA_FIELD(TExtendedTextBox, pLabel, kClassLabel, 1),
            ONDA_FIELD(TExtendedTextBox, pTextBox, kClassTextBox, 1),
            ONDA_FIELD(TExtendedKeyInput, pLabel, kClassLabel, 1),
            ONDA_FIELD(TExtendedKeyInput, pButtonPrimary, kClassCheckBox, 1),
            ONDA_FIELD(TExtendedKeyInput, pButtonSecondary, kClassCheckBox, 1),
            ONDA_FIELD(TExtendedTrackBar, pLabel, kClassLabel, 1),
            ONDA_FIELD(TExtendedTrackBar, pLeft, kClassButton, 1),
            ONDA_FIELD(TExtendedTrackBar, pRight, kClassButton, 1),
            ONDA_FIELD(TExtendedTrackBar, pTrackbar, kClassTrackBar, 1),
            ONDA_FIELD(TExtendedLabel, pLabel, kClassLabel, 1),
            ONDA_FIELD(TExtendedLabel, pValue, kClassLabel, 1),
            ONDA_FIELD(TDateControl, pLabel, kClassLabel, 1),
            ONDA_FIELD(TDateControl, pYear, kClassComboBox, 1),
            ONDA_FIELD(TDateControl, pMonth, kClassComboBox, 1),
            ONDA_FIELD(TDateControl, pDay, kClassComboBox, 1),
            ONDA_FIELD(TAchievementButton, pContainer, kClassPictureBox, 1),
            ONDA_FIELD(TAchievementButton, pIcon, kClassPictureBox, 1),
            ONDA_FIELD(TAchievementButton, pDescription, kClassLabel, 1),
            ONDA_FIELD(TAchievementButton, pScore, kClassLabel, 1),
            ONDA_FIELD(TAchievementButton, pDate, kClassLabel, 1),
            ONDA_FIELD(TAchievementButton, pConditions, kClassLabel, 1),
            ONDA_FIELD(TAchievementButton, pConditionsIcon, kClassPictureBox, 1),
            ONDA_FIELD(TAchievementButton, pDetails, kClassPictureBox, 1),
            ONDA_FIELD(TAchievementButton, pProgress, kClassSlider, 1),
            ONDA_FIELD(TAchievementButton, pProgressText, kClassLabel, 1),
            ONDA_FIELD(TAchievementButton, pDetailButton, kClassButton, kAchievementDetailButtons),
            ONDA_FIELD(TVideo, btnPlay, kClassButton, 1),
            ONDA_FIELD(TVideo, btnPause, kClassButton, 1),
            ONDA_FIELD(TVideo, btnFullScreen, kClassButton, 1),
            ONDA_FIELD(TVideo, labSubtitles, kClassLabel, 1),
        };
        for (const TField& f : fields)
            f.info->AddMember(kClusterMemberReference, f.offset, f.target, f.count, f.name);
    }
} sRegistration;
#undef ONDA_FIELD

// The managers come after sRegistration, so the class infos they are given already have their
// members.
TControlManagerTemplate<TExtendedCheckBox> sCheckBoxManager("TExtendedCheckBox", &sTExtendedCheckBoxInfo);
TControlManagerTemplate<TExtendedSelector> sSelectorManager("TExtendedSelector", &sTExtendedSelectorInfo);
TControlManagerTemplate<TExtendedTextBox> sTextBoxManager("TExtendedTextBox", &sTExtendedTextBoxInfo);
TControlManagerTemplate<TExtendedKeyInput> sKeyInputManager("TExtendedKeyInput", &sTExtendedKeyInputInfo);
TControlManagerTemplate<TExtendedTrackBar> sTrackBarManager("TExtendedTrackBar", &sTExtendedTrackBarInfo);
TControlManagerTemplate<TExtendedLabel> sLabelManager("TExtendedLabel", &sTExtendedLabelInfo);
TControlManagerTemplate<TDateControl> sDateManager("TDateControl", &sTDateControlInfo);
TControlManagerTemplate<TAchievementButton> sAchievementManager("TAchievementButton", &sTAchievementButtonInfo);
TControlManagerTemplate<TVideo> sVideoManager("TVideo", &sTVideoInfo);
}  // namespace

// The infos sit in an unnamed namespace and cannot be named from other source files; these
// accessors are the way to reach them.
TClassInfo* TExtendedCheckBox::GetClassInfo() { return &sTExtendedCheckBoxInfo; }
TClassInfo* TExtendedSelector::GetClassInfo() { return &sTExtendedSelectorInfo; }
TClassInfo* TExtendedTextBox::GetClassInfo() { return &sTExtendedTextBoxInfo; }
TClassInfo* TExtendedKeyInput::GetClassInfo() { return &sTExtendedKeyInputInfo; }
TClassInfo* TExtendedTrackBar::GetClassInfo() { return &sTExtendedTrackBarInfo; }
TClassInfo* TExtendedLabel::GetClassInfo() { return &sTExtendedLabelInfo; }
TClassInfo* TDateControl::GetClassInfo() { return &sTDateControlInfo; }
TClassInfo* TAchievementButton::GetClassInfo() { return &sTAchievementButtonInfo; }
TClassInfo* TVideo::GetClassInfo() { return &sTVideoInfo; }
}  // namespace UX
