/*
 * Fills and drives the achievements menu, its details pop-up and the award display, reading the
 * achievement system through the functions in the source namespace. When the menu's form is shown,
 * Build puts the achievement groups on class buttons and keeps the index of each group's first
 * achievement in the button's UserData. SelectClass turns that index back into a group and fills
 * the tiles, and ExpandTile opens one of them. Hovering a recent award passes its name and stage
 * to the pop-up. The award display runs apart from the menu: Add shows or queues an award, and the
 * form's update event times it.
 */
#include "farm/gamelogic/achievementsmenu/achievementsmenu.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/system/core.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/text.h"
#include "core/system/timer.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/numbertext.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/controls/ux.control.scroller.h"

// What the displays read of the achievement system and the game.
namespace source
{
int GetCount() { return gAchievementSystem.GetAchievementCount(); }
TAchievement* Get(int index) { return gAchievementSystem.GetAchievement(index); }
TAchievement* Lookup(TName name) { return gAchievementSystem.LookupAchievement(name); }
// The class an achievement is listed under: its group key.
TName GetClassKey(TAchievement* achievement) { return achievement ? achievement->group : TName(); }
// An undefined counter reads as 0 and is logged by the achievement system.
float GetCounter(TName counter) { return gAchievementSystem.GetCounter(counter); }
// The recent awards, newest first.
int GetRecentCount() { return gAchievementSystem.recent.GetCount(); }
// Returns a copy; the index must be below GetRecentCount().
TRecentAward GetRecent(int index) { return gAchievementSystem.recent[index]; }
// The game's number, money and date texts (code page 1252) in UTF-16: "12,345", "12,345€", "15/12/06".
void NumberText(int value, char16_t* out, int capacity)
{
    char text[kNumberTextSize];
    __Cp1252ToUtf16(out, capacity, FormatInteger(text, sizeof(text), value, nullptr, kNumberGroups));
}
void MoneyText(int value, char16_t* out, int capacity) { __Cp1252ToUtf16(out, capacity, GetMoneyText(value)); }
void DateText(int64_t fileTime, char16_t* out, int capacity)
{
    __Cp1252ToUtf16(out, capacity, GetDateText(TFileTime{uint64_t(fileTime)}));
}
void GetScreenSize(float* width, float* height) { GetMenuScreenSize(width, height); }
float GetFrameTime() { return GetRealFrameTime(); }
// The leading :: is needed: without it the name would resolve to this function and the call would
// recurse forever.
int IsMenuScreenShown() { return ::IsMenuScreenShown(); }
}  // namespace source

namespace
{

// Size in UTF-16 units of the local text buffers, terminator included.
constexpr int kTextSize = 64;

void SetPlainText(UX::TControl* control, const char16_t* text)
{
    if (control)
        control->SetText(UX::TLocalization::FromText(text));
}

void SetNumber(UX::TControl* control, int value)
{
    char16_t text[kTextSize];
    source::NumberText(value, text, kTextSize);
    SetPlainText(control, text);
}

// Label and bar are independent, and either may be null or, for the bar, not a slider. The bar's
// range is left as it is, so it must already run from 0 to 100 for the two to agree.
void SetPercent(UX::TControl* label, UX::TControl* bar, int percent)
{
    char16_t text[kTextSize];
    FormatStringNW(text, kTextSize, u"%d%%", percent);
    SetPlainText(label, text);
    if (auto* slider = dynamic_cast<UX::TSlider*>(bar))
        slider->SetValue(percent);
}

// The look of a stage: its icon's texture.
void SetStageLook(UX::TControl* control, const TAchievement* achievement, int stage)
{
    // Tested against the size of the icon array, not the stages in use, so this guards the array
    // access only. A stage without a texture leaves the control's present background in place.
    if (control && achievement && stage >= 0 && stage < kAchievementStages)
        if (TTexture* texture = achievement->aIcon[stage].pTexture)
            control->SetBackgroundTexture(texture, 0);
}

// Changes the height alone by passing the current layout width back in.
void SetHeight(UX::TControl* control, float height)
{
    if (control)
        control->SetSize(control->Layout.Offset.width, height);
}

// True only for a stage that is in use, counted from 0. Callers rely on it before they index
// aStage.
bool ValidStage(const TAchievement* achievement, int stage)
{
    return achievement && stage >= 0 && stage < achievement->StageCount();
}

// Stages awarded, held between 0 and the stages in use, so that a stored number beyond the records
// cannot lead past aStage. The achievement must not be null.
int Reached(const TAchievement* achievement)
{
    return std::max(0, std::min(achievement->stage, achievement->StageCount()));
}
}  // namespace

// Sums the points of the awarded stages only, so a result above 0 means that at least one stage is
// awarded. A null achievement gives 0, because the loop tests it before calling Reached.
int ReachedPoints(const TAchievement* achievement)
{
    int points = 0;
    for (int s = 0; achievement && s < Reached(achievement); ++s)
        points += achievement->aStage[s].points;
    return points;
}

// Sums the points of all stages in use, awarded or not: the full score against which ReachedPoints
// is measured.
int TotalPoints(const TAchievement* achievement)
{
    int points = 0;
    for (int s = 0; achievement && s < achievement->StageCount(); ++s)
        points += achievement->aStage[s].points;
    return points;
}

int CompletionPercent(int reached, int total)
{
    // Without points to earn there is nothing to divide by, and the result is 0.
    if (total <= 0)
        return 0;
    // The product is formed in 64 bits because reached * 100 can exceed an int. Division rounds
    // down: 199 of 200 points gives 99, so 100 appears only when every point is reached.
    return std::max(0, std::min(100, int(int64_t(reached) * 100 / total)));
}

// ---------------------------------------------------------------------------
// Details pop-up

namespace
{
// A label's text: the format key's text filled with the value, or the value alone without a key.
void SetFormatted(UX::TControl* label, TName format, const char16_t* value)
{
    if (!label)
        return;
    if (format.IsEmpty())
    {
        SetPlainText(label, value);
        return;
    }
    // The pattern is copied first, since the text it comes from belongs to the same object that
    // Format then rewrites.
    UX::TLocalization text = UX::TLocalization::FromKey(format.GetString());
    const std::u16string pattern = text.GetText() ? text.GetText() : u"";
    text.Format(pattern.c_str(), value);
    label->SetText(text);
}
}  // namespace

// Keeps the format keys the two labels start with. This has to happen before the first ShowStage,
// which replaces the labels' texts with filled-in ones.
void TUIAchievementsDetails::OnInitialize()
{
    auto* rewarded = dynamic_cast<UX::TLabel*>(Control(kRewarded));
    auto* reward = dynamic_cast<UX::TLabel*>(Control(kReward));
    rewardedFormat = rewarded ? rewarded->text.key : TName();
    rewardFormat = reward ? reward->text.key : TName();
}

// Fills the pop-up for one stage and shows it near a point in screen pixels. A null achievement or
// a stage not in use leaves the pop-up untouched, so callers may pass a failed lookup.
void TUIAchievementsDetails::ShowStage(TAchievement* achievement, int stage, float x, float y)
{
    UX::TControl* form = Form();
    if (!form || !ValidStage(achievement, stage))
        return;
    const TAchievementStage& s = achievement->aStage[stage];
    SetControlKey(Control(kName), achievement->name);
    SetPlainText(Control(kDescription), achievement->GetDescription(stage));
    SetNumber(Control(kRewardValue), s.points);
    char16_t text[kTextSize];
    // The date is written even for a stage not yet awarded, whose time is 0; the label is hidden
    // below in that case.
    source::DateText(s.time, text, kTextSize);
    SetFormatted(Control(kRewarded), rewardedFormat, text);
    source::MoneyText(s.money, text, kTextSize);
    SetFormatted(Control(kReward), rewardFormat, text);
    UX::SetShown(Control(kReward), s.money != 0, 1);
    // Stages count from 0: with 2 awarded, stages 0 and 1 are reached and stage 2 is not.
    const bool reached = stage < Reached(achievement);
    UX::SetShown(Control(kRewarded), reached, 1);
    for (int ref : {kRewardValue, kReward, kIcon})
        UX::SetEnabled(Control(ref), reached);
    SetStageLook(Control(kIcon), achievement, stage);
    // Above and left of the point (screen pixels), in the form's units.
    float sx, sy;
    form->GetLayoutScale(&sx, &sy);
    // The division turns pixels into form units, and the offsets are in those units. At a scale of
    // 2, the point (500, 400) gives the position (240, 110).
    form->SetPosition(x / sx - 10.0f, y / sy - 90.0f);
    form->Show(0);
}

void TUIAchievementsDetails::HidePopup()
{
    if (UX::TControl* form = Form())
        form->Hide(0);
}

// ---------------------------------------------------------------------------
// The menu

TUIAchievementsMenu::TUIAchievementsMenu()
    : TUIMenu<128>("TUIAchievementsMenu"), details(nullptr), expandedTile(-1)
{
}

// Null for an index out of range, a missing control or one of another type. ExpandTile relies on
// this when expandedTile is -1, meaning no open tile.
UX::TAchievementButton* TUIAchievementsMenu::Tile(int i) const
{
    return i >= 0 && i < kAchievementTiles ? dynamic_cast<UX::TAchievementButton*>(Control(kFirstTile + i)) : nullptr;
}

// Only connects the events. The contents are built on each show of the form, so they follow the
// achievements as they stand then.
void TUIAchievementsMenu::OnInitialize()
{
    BindMenuButton(Control(kBack), this, &TUIAchievementsMenu::OnBack);
    for (int i = 0; i < kAchievementClassButtons; ++i)
        BindMenuButton(ClassButton(i), this, &TUIAchievementsMenu::OnClassClick);
    for (int i = 0; i < kAchievementTiles; ++i)
        if (UX::TControl* tile = Control(kFirstTile + i))
            tile->ClickEvent.Add(this, &TUIAchievementsMenu::OnTileClick);
    for (int i = 0; i < kAchievementRecentTiles; ++i)
        if (UX::TControl* tile = Control(kFirstRecentTile + i))
        {
            tile->MouseEnterEvent.Add(this, &TUIAchievementsMenu::OnRecentEnter);
            tile->MouseLeaveEvent.Add(this, &TUIAchievementsMenu::OnRecentLeave);
        }
    if (UX::TControl* form = Form())
        form->ShowEvent.Add(this, &TUIAchievementsMenu::OnFormShow);
    for (int ref : {kClassStacker, kTileStacker})
        if (auto* stacker = dynamic_cast<UX::TSimpleStacker*>(Control(ref)))
            stacker->ArrangedEvent.Add(this, &TUIAchievementsMenu::OnStackerArranged);
}

// Gives the scroll panel around a stacker its content height once the stacker is arranged. The
// layout height is multiplied by the vertical scale: 800 units at 0.5 make 400. Any other sender
// is ignored.
int TUIAchievementsMenu::OnStackerArranged(UX::TControl* sender, void*)
{
    const int scroll = sender == Control(kClassStacker) ? kClassScroll
                       : sender == Control(kTileStacker) ? kTileScroll
                                                          : -1;
    if (auto* panel = dynamic_cast<UX::TPanel*>(scroll >= 0 ? Control(scroll) : nullptr))
        panel->SetContentHeight(sender->Layout.Offset.height * sender->Layout.Scale[1]);
    return 0;
}

int TUIAchievementsMenu::OnBack(UX::TControl*, void*)
{
    BackToMainMenu(this);
    return 0;
}

int TUIAchievementsMenu::OnFormShow(UX::TControl*, void*)
{
    Build();
    return 0;
}

void TUIAchievementsMenu::Build()
{
    UX::TControl* summary = ClassButton(0);
    if (summary)
    {
        SetControlKey(summary, TName("locaClassSummary"));
        summary->Show(0);
        summary->UserData = kSummaryTag;
    }
    // The summary button sets the height for all class buttons; it is applied to each again after
    // its style.
    const float rowHeight = summary ? summary->Layout.Offset.height : 0.0f;
    std::set<std::string> seen;
    // Button 0 is the summary, so classes start at button 1.
    int used = 1, rows = 0;
    const int count = source::GetCount();
    for (int i = 0; i < count && used < kAchievementClassButtons; ++i)
    {
        TAchievement* achievement = source::Get(i);
        const TName classKey = source::GetClassKey(achievement);
        if (!achievement || classKey.IsEmpty())
            continue;
        // insert reports false for a class already listed, so each class gets one button, placed
        // where its first achievement stands in the list.
        if (!seen.insert(classKey.GetString()).second)
            continue;
        UX::TControl* button = ClassButton(used);
        // Counted before the null test, so a missing control uses up its place and its class is
        // left out.
        ++used;
        if (!button)
            continue;
        SetControlKey(button, classKey);
        // The index stands for the whole class: SelectClass reads the group from this achievement.
        // It holds only as long as the achievement list keeps its order.
        button->UserData = i;
        button->Show(0);
        button->ApplyStyle(TName("AchievementClassButton"));
        SetHeight(button, rowHeight);
        // The summary panel has fewer rows than there may be classes; a class beyond them keeps
        // its button but gets no progress row.
        if (rows >= kAchievementSummaryRows)
            continue;
        // Progress is weighted by points, not by stages: with stages worth 10 and 30 points and
        // only the first awarded, the class stands at 25 percent.
        int reached = 0, total = 0;
        for (int k = 0; k < count; ++k)
            if (TAchievement* other = source::Get(k); other && source::GetClassKey(other) == classKey)
            {
                reached += ReachedPoints(other);
                total += TotalPoints(other);
            }
        SetControlKey(Control(kFirstClassName + rows), classKey);
        UX::SetShown(Control(kFirstClassName + rows), true, 0);
        UX::SetShown(Control(kFirstClassProgress + rows), true, 0);
        UX::SetShown(Control(kFirstClassPercent + rows), true, 0);
        SetPercent(Control(kFirstClassPercent + rows), Control(kFirstClassProgress + rows),
                   CompletionPercent(reached, total));
        ++rows;
    }
    // Rows without a class are hidden, as an earlier show may have filled them.
    for (int r = rows; r < kAchievementSummaryRows; ++r)
        for (int ref : {kFirstClassName + r, kFirstClassProgress + r, kFirstClassPercent + r})
            UX::SetShown(Control(ref), false, 1);
    // The overall figures run over the whole list, including achievements with no group and
    // classes that found no button.
    int reached = 0, total = 0;
    for (int k = 0; k < count; ++k)
    {
        reached += ReachedPoints(source::Get(k));
        total += TotalPoints(source::Get(k));
    }
    SetPercent(Control(kOverallPercent), Control(kOverallProgress), CompletionPercent(reached, total));
    SetNumber(Control(kPoints), reached);
    if (auto* stacker = dynamic_cast<UX::TSimpleStacker*>(Control(kClassStacker)))
        stacker->Arrange(1);
    for (int i = used; i < kAchievementClassButtons; ++i)
        if (UX::TControl* button = ClassButton(i))
        {
            button->Hide(1);
            // Marks the button as standing for no class, replacing an index left by an earlier
            // show.
            button->UserData = kUnusedTag;
        }
    if (used > 1)
        SelectClass(summary);
}

// Shows either the summary with the recent awards or the tiles of one class, depending on the
// button's UserData. It also restyles every class button so that only the selected one looks
// active.
void TUIAchievementsMenu::SelectClass(UX::TControl* selected)
{
    if (!selected)
        return;
    for (int i = 0; i < kAchievementClassButtons; ++i)
    {
        UX::TControl* button = ClassButton(i);
        if (!button)
            continue;
        // The size is read before the style is applied and written back after it, so a change of
        // look cannot change the layout.
        const float width = button->Layout.Offset.width, height = button->Layout.Offset.height;
        button->ApplyStyle(TName(button == selected ? "AchievementClassActiveButton" : "AchievementClassButton"));
        button->SetSize(width, height);
    }
    const int tag = selected->UserData;
    if (tag == kSummaryTag)
    {
        const int recent = std::min<int>(kAchievementRecentTiles, source::GetRecentCount());
        for (int k = 0; k < kAchievementRecentTiles; ++k)
        {
            UX::TControl* tile = Control(kFirstRecentTile + k);
            if (!tile)
                continue;
            if (k >= recent)
            {
                tile->Hide(1);
                continue;
            }
            // The lookup can fail for a recent award whose achievement the level does not have;
            // the tile is then shown without setting an icon.
            TAchievement* achievement = source::Lookup(source::GetRecent(k).name);
            tile->SetSize(64.0f, 64.0f);
            if (achievement && achievement->StageCount() > 0)
                SetStageLook(tile, achievement, 0);
            tile->Show(0);
        }
        UX::SetShown(Control(kSummaryPanel), true, 0);
        UX::SetShown(Control(kTileScroll), false, 0);
        return;
    }
    if (tag < 0)
        return;
    UX::SetShown(Control(kSummaryPanel), false, 0);
    UX::SetShown(Control(kTileScroll), true, 0);
    TAchievement* chosen = source::Get(tag);
    const TName classKey = source::GetClassKey(chosen);
    int next = 0;
    const int count = source::GetCount();
    // The first pass places achievements with at least one awarded stage, the second those with
    // none. Both advance the same tile number, so started ones come first and list order holds
    // within each part.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count && next < kAchievementTiles; ++i)
        {
            TAchievement* achievement = source::Get(i);
            if (!achievement || source::GetClassKey(achievement) != classKey)
                continue;
            const int reached = Reached(achievement);
            if (pass == 0 && reached < 1)
                continue;
            if (pass == 1 && reached >= 1)
                continue;
            UX::TAchievementButton* tile = Tile(next++);
            if (!tile)
                continue;
            tile->ApplyStyle(TName(pass == 0 ? "DefaultAchievementButton" : "UnopenedAchievementButton"));
            tile->Show(0);
            SetHeight(tile, float(kTileHeight));
            tile->pAchievement = achievement;
            UX::SetShown(tile->pDetails, false, 1);
            const int score = ReachedPoints(achievement);
            UX::SetEnabled(tile->pContainer, score > 0);
            UX::SetShown(tile->pScore, score > 0, 1);
            UX::SetShown(tile->pDate, score > 0, 1);
            char16_t text[kTextSize];
            // A score above 0 implies reached is at least 1, which keeps the index reached - 1
            // below valid. The date is that of the latest awarded stage.
            if (score > 0)
            {
                FormatStringNW(text, kTextSize, u"%d", score);
                SetPlainText(tile->pScore, text);
                source::DateText(achievement->aStage[reached - 1].time, text, kTextSize);
                SetPlainText(tile->pDate, text);
            }
            const int stages = achievement->StageCount();
            UX::SetShown(tile->pConditions, stages >= 2, 1);
            UX::SetShown(tile->pConditionsIcon, stages >= 2, 1);
            if (stages >= 2)
                SetNumber(tile->pConditions, std::min(stages, reached + 1));
            // The same stage as an index from 0: 3 of 5 awarded gives 3, all 5 give 4. Without
            // stages it becomes 0, which the test below keeps from being used.
            const int current = std::max(0, std::min(reached, stages - 1));
            if (stages > 0)
            {
                SetPlainText(tile->pDescription, achievement->GetDescription(current));
                SetStageLook(tile->pIcon, achievement, current);
            }
        }
    for (int i = next; i < kAchievementTiles; ++i)
        if (UX::TAchievementButton* tile = Tile(i))
        {
            tile->Hide(1);
            // Cleared so that ExpandTile finds no achievement behind an unused tile.
            tile->pAchievement = nullptr;
        }
    // The tiles in use were closed above and the rest hidden, so none is open now.
    expandedTile = -1;
}

// Closes the open tile, then opens the clicked one with its stage buttons and progress. Clicking
// the tile that is already open closes and reopens it, so it stays open.
void TUIAchievementsMenu::ExpandTile(UX::TControl* control)
{
    if (UX::TAchievementButton* previous = Tile(expandedTile))
    {
        SetHeight(previous, float(kTileHeight));
        UX::SetShown(previous->pDetails, false, 1);
    }
    expandedTile = -1;
    for (int i = 0; i < kAchievementTiles; ++i)
        if (Tile(i) == control)
            expandedTile = i;
    UX::TAchievementButton* tile = Tile(expandedTile);
    TAchievement* achievement = tile ? tile->pAchievement : nullptr;
    if (!achievement || achievement->StageCount() <= 0)
        return;
    const int stages = achievement->StageCount();
    const int reached = Reached(achievement);
    // The taller size makes room for the stage buttons, which appear only with two or more stages.
    SetHeight(tile, float(stages < 2 ? kTileOpenHeight : kTileStagesHeight));
    UX::SetShown(tile->pDetails, true, 0);
    char16_t text[kTextSize];
    for (int k = 0; k < UX::kAchievementDetailButtons; ++k)
    {
        UX::TButton* button = tile->pDetailButton[k];
        if (!button)
            continue;
        if (stages < 2 || k >= stages)
        {
            button->Hide(1);
            continue;
        }
        FormatStringNW(text, kTextSize, u"%d", int(achievement->aStage[k].threshold));
        SetPlainText(button, text);
        SetStageLook(button, achievement, k);
        button->UserData = k;
        button->Show(0);
        UX::SetEnabled(button, k < reached);
    }
    // The first stage not yet awarded, or the last one when all are.
    const TAchievementStage& stage = achievement->aStage[std::max(0, std::min(reached, stages - 1))];
    const float counter = source::GetCounter(stage.counter);
    const float target = stage.threshold;
    if (auto* slider = dynamic_cast<UX::TSlider*>(tile->pProgress))
    {
        slider->minimum = 0;
        slider->maximum = 100;
        // A threshold of 0 or less counts as complete and avoids dividing by zero. Otherwise a
        // counter of 2,500 against 10,000 gives 25, and a counter past its threshold stays at 100.
        slider->SetValue(target > 0.0f ? std::max(0, std::min(100, int(counter / target * 100.0f))) : 100);
    }
    char16_t have[kTextSize], need[kTextSize];
    source::NumberText(int(counter), have, kTextSize);
    source::NumberText(int(target), need, kTextSize);
    FormatStringNW(text, kTextSize, u"%s / %s", have, need);
    SetPlainText(tile->pProgressText, text);
    // Arranged last, after both height changes, so that the tiles below move to fit.
    if (auto* stacker = dynamic_cast<UX::TSimpleStacker*>(Control(kTileStacker)))
        stacker->Arrange(1);
}

int TUIAchievementsMenu::OnClassClick(UX::TControl* sender, void*)
{
    SelectClass(sender);
    return 0;
}

int TUIAchievementsMenu::OnTileClick(UX::TControl* sender, void*)
{
    ExpandTile(sender);
    return 0;
}

// Finds which recent tile was entered and shows the award at the same place in the recent list,
// the order SelectClass used to fill the tiles. Without a details pop-up the loop does not run.
int TUIAchievementsMenu::OnRecentEnter(UX::TControl* sender, void*)
{
    for (int k = 0; k < kAchievementRecentTiles && details; ++k)
        if (Control(kFirstRecentTile + k) == sender && k < source::GetRecentCount())
        {
            const TRecentAward award = source::GetRecent(k);
            // The offsets are scaled to pixels because ShowStage expects a point on the screen.
            // ShowStage also refuses a failed lookup or an unused stage.
            details->ShowStage(source::Lookup(award.name), award.stage,
                               sender->FrameRect.x - 50.0f * sender->Current.Scale[0],
                               sender->FrameRect.y - 100.0f * sender->Current.Scale[1]);
        }
    return 0;
}

int TUIAchievementsMenu::OnRecentLeave(UX::TControl*, void*)
{
    if (details)
        details->HidePopup();
    return 0;
}

// ---------------------------------------------------------------------------
// Award display

TUIAchievementAward::TUIAchievementAward()
    : TUIMenu<5>("TUIAchievementAward"), aQueue{}, queueCount(0), showing(0), displayTime(0.0f)
{
}

void TUIAchievementAward::OnInitialize()
{
    if (UX::TControl* form = Form())
        form->UpdateEvent.Add(this, &TUIAchievementAward::OnFrame);
    BindMenuButton(Control(kClose), this, &TUIAchievementAward::OnClose);
}

// Shows the award at once when the display is free and no menu screen is up; otherwise it waits in
// the queue. A full queue drops the new award with a log entry and keeps those already waiting.
void TUIAchievementAward::Add(TName achievement, int stage)
{
    if (!showing && !source::IsMenuScreenShown())
    {
        _Show(achievement, stage);
        return;
    }
    if (queueCount >= kAwardQueue)
    {
        LogError("TUIAchievementAward::Add", "'%s' stage %d: %d awards wait already: dropped", achievement.GetString(),
                 stage, kAwardQueue);
        return;
    }
    aQueue[queueCount++] = TRecentAward{achievement, stage};
}

// Returns false and leaves showing unchanged when the form is missing, the level lacks the
// achievement or the stage is not in use. Next depends on this to pass over such awards.
bool TUIAchievementAward::_Show(TName name, int stage)
{
    TAchievement* achievement = source::Lookup(name);
    UX::TControl* form = Form();
    if (!form || !ValidStage(achievement, stage))
        return false;
    form->Show(0);
    // An achievement with one stage shows its name alone; with more, the stage number is added,
    // counted from 1, so stage 1 ends in "2".
    if (achievement->StageCount() < 2)
        SetControlKey(Control(kTitle), achievement->name);
    else
    {
        UX::TLocalization key;
        key.AssignId(achievement->name);
        const char16_t* title = key.GetText();
        std::u16string localized = title ? title : u"";
        char16_t number[kTextSize], text[2 * kTextSize + 2];
        source::NumberText(stage + 1, number, kTextSize);
        FormatStringNW(text, 2 * kTextSize + 2, u"%s %s", localized.c_str(), number);
        SetPlainText(Control(kTitle), text);
    }
    SetNumber(Control(kText), achievement->aStage[stage].points);
    // Centred 100 units above the screen's bottom, in the form's units.
    float width = 0.0f, height = 0.0f, sx = 1.0f, sy = 1.0f;
    source::GetScreenSize(&width, &height);
    form->GetLayoutScale(&sx, &sy);
    // For a 1920 by 1080 screen at scale 1.5 the space is 1280 by 720 units. A form of 400 by 120
    // goes to x = (1280 - 400) / 2 = 440 and y = 720 - 100 - 120 = 500.
    form->SetPosition((width / sx - form->Layout.Offset.width) * 0.5f, height / sy - 100.0f - form->Layout.Offset.height);
    SetStageLook(Control(kIcon), achievement, stage);
    displayTime = 0.0f;
    showing = 1;
    return true;
}

// Ends the current award and takes waiting ones from the front until one can be shown or the queue
// is empty. Each turn removes one entry, so the loop ends even if none can be shown.
void TUIAchievementAward::Next()
{
    if (UX::TControl* form = Form())
        form->Hide(0);
    showing = 0;
    while (queueCount > 0 && !showing)
    {
        const TRecentAward next = aQueue[0];
        // Moves the remaining entries one place forward. The ranges overlap, which std::copy
        // allows because the destination starts before the source.
        std::copy(aQueue + 1, aQueue + queueCount, aQueue);
        --queueCount;
        _Show(next.name, next.stage);
    }
}

void TUIAchievementAward::Update(float step)
{
    // Time stands still while the menu screen is up, so an award on display keeps its remaining
    // seconds.
    if (source::IsMenuScreenShown())
        return;
    if (!showing)
    {
        // Awards that came while the menu screen was up.
        if (queueCount > 0)
            Next();
        return;
    }
    displayTime += step;
    if (displayTime > kDisplaySeconds)
        Next();
}

int TUIAchievementAward::OnFrame(UX::TControl*, void*)
{
    Update(source::GetFrameTime());
    return 0;
}

int TUIAchievementAward::OnClose(UX::TControl*, void*)
{
    // Without this test, a click with nothing on display would pull the next award out of the
    // queue.
    if (showing)
        Next();
    return 0;
}

// ---------------------------------------------------------------------------
// The menus together

TUIAchievements::TUIAchievements() { menu.SetDetails(&details); }
