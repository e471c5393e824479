#pragma once
// The achievements of the level, shown by class: TUIAchievementsMenu has a summary page with the
// completion of every class and, per class, a page of achievement tiles that open to show their
// stages and progress; TUIAchievementsDetails is the pop-up of one stage; TUIAchievementAward
// announces newly reached stages during play, one at a time, from a queue of eight.
//
//     TUIAchievements achievements;   // constructed with the other menus (menu, details, award)
//     achievements.Install();         // the game's awards go to the award display
//
// The class buttons and the tiles are the children of simple stackers, each the content of a scroll
// panel (the class list's and the tiles' scroll bars) whose content height follows its stacker.
// The classes only read the achievement system, through TAchievementSource.

#include <cstdint>

#include "core/system/name.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/menus/menuservices.h"

enum
{
    kAchievementClassButtons = 24,  // the summary button and 23 classes
    kAchievementSummaryRows = 11,
    kAchievementTiles = 48,
    kAchievementRecentTiles = 6,
    kAwardQueue = 8,
    kTileHeight = 93,
    kTileOpenHeight = 130,
    kTileStagesHeight = 190,
};

// What the displays read of the achievement system (the game's by default).
class TAchievementSource
{
public:
    virtual ~TAchievementSource() {}
    virtual int GetCount();
    virtual TAchievement* Get(int index);
    virtual TAchievement* Lookup(TName name);
    // The class key and, for sub-classes, the group key (empty for top-level classes). The level's
    // records carry one key: the class.
    virtual TName GetClassKey(TAchievement* achievement);
    virtual TName GetGroupKey(TAchievement* achievement);
    // Kept out of sight until a stage is reached.
    virtual int IsHidden(TAchievement* achievement);
    virtual float GetCounter(TName counter);
    // The recent awards, newest first.
    virtual int GetRecentCount();
    virtual TRecentAward GetRecent(int index);
    // Number, money and date texts (the game's: "12,345", "12,345€", "15/12/06").
    virtual void NumberText(int value, char16_t* out, int capacity);
    virtual void MoneyText(int value, char16_t* out, int capacity);
    virtual void DateText(int64_t fileTime, char16_t* out, int capacity);
    virtual void GetScreenSize(float* width, float* height);
    virtual float GetFrameTime();
    // The menu screen covers the game.
    virtual int IsMenuScreenShown();
};

TAchievementSource* GetAchievementSource();
void SetAchievementSource(TAchievementSource* source);

// Reward points of an achievement's reached stages and of all its stages.
int ReachedPoints(const TAchievement* achievement);
int TotalPoints(const TAchievement* achievement);
// Reached over total, x 100, truncated and clamped to 0..100; 0 when no stage gives points.
int CompletionPercent(int reached, int total);

class TUIAchievementsDetails : public TUIMenu<9>, public TAchievementDetailsView
{
public:
    enum
    {
        kForm = 0,
        kIcon = 1,
        kName = 2,
        kDescription = 3,
        kRewardValue = 4,
        kRewarded = 5,
        kReward = 6,
    };
    TUIAchievementsDetails() : TUIMenu<9>("TUIAchievementsDetails") {}
    // Keeps the layout's texts of the two reward labels, the formats of the date and the money.
    void OnInitialize() override;
    // The stage's pop-up at a point (moved by -10, -90); nothing for an invalid stage.
    void ShowStage(TAchievement* achievement, int stage, float x, float y) override;
    void HidePopup() override;

public:
    TName rewardedFormat;  // "%s": the reward date (empty: the date alone)
    TName rewardFormat;    // "%s": the reward money
};

class TUIAchievementsMenu : public TUIMenu<128>
{
public:
    enum
    {
        kForm = 0,
        kPoints = 3,
        kBack = 4,
        kClassScroll = 8,
        kClassStacker = 9,
        kFirstClassButton = 10,  // the summary button
        kTileScroll = 34,
        kTileStacker = 35,
        kFirstTile = 36,
        kSummaryPanel = 84,
        kOverallProgress = 85,
        kFirstClassProgress = 86,
        kFirstClassName = 98,
        kOverallPercent = 109,
        kFirstClassPercent = 110,
        kFirstRecentTile = 122,
        kSummaryTag = -2,
        kUnusedTag = -1,
    };

    TUIAchievementsMenu();
    void OnInitialize() override;
    void SetDetails(TUIAchievementsDetails* popup) { details = popup; }

    void Build();
    void SelectClass(UX::TControl* button);
    void ExpandTile(UX::TControl* tile);

    UX::TControl* ClassButton(int i) const { return Control(kFirstClassButton + i); }
    UX::TAchievementButton* Tile(int i) const;

    int OnBack(UX::TControl* sender, void* argument);
    int OnClassClick(UX::TControl* sender, void* argument);
    int OnTileClick(UX::TControl* sender, void* argument);
    int OnRecentEnter(UX::TControl* sender, void* argument);
    int OnRecentLeave(UX::TControl* sender, void* argument);
    int OnFormShow(UX::TControl* sender, void* argument);
    // A stacker took its new height: the scroll panel holding it (the class list's or the tiles')
    // takes it as its content height, so its scroll bar follows.
    int OnStackerArranged(UX::TControl* sender, void* argument);

public:
    TUIAchievementsDetails* details;
    int32_t expandedTile;
    uint8_t aSubClass[kAchievementClassButtons];  // the button shows a sub-class
};

class TUIAchievementAward : public TUIMenu<5>
{
public:
    enum
    {
        kForm = 0,
        kIcon = 1,
        kTitle = 2,
        kText = 3,
        kClose = 4,
    };
    static constexpr float kDisplaySeconds = 4.0f;

    TUIAchievementAward();
    void OnInitialize() override;
    // Shown at once, or queued while another shows or the menu screen is up; a ninth pending award
    // is dropped (logged).
    void Add(TName achievement, int stage);
    // The display time; past 4 seconds the next award. Under the menu screen the display holds: its
    // time stands and no award comes up, for a form shown comes to the front of its layer, over the
    // menu screen's forms, and would take their clicks.
    void Update(float step);
    void Next();

    int OnFrame(UX::TControl* sender, void* argument);
    int OnClose(UX::TControl* sender, void* argument);

public:
    TRecentAward aQueue[kAwardQueue];
    int32_t queueCount;
    int32_t showing;
    float displayTime;

private:
    bool _Show(TName achievement, int stage);
};

class TUIAchievements
{
public:
    TUIAchievements();
    // The menu services' details calls (the tiles' stage buttons) go to the details pop-up; the
    // game's awards reach the award display through the game's interface.
    void Install();

    TUIAchievementsMenu menu;
    TUIAchievementsDetails details;
    TUIAchievementAward award;
};
