#pragma once
// The status window: the clock, the date, the money, the next-day button and the storage overview
// (one group per farm store: its product classes with their counts in a two-column grid), and the
// centre-screen pointer icon of the player on foot.
//
// TStatusInfoWindow is a class, not an object: the game's UI object holds it by value (so that its
// UX instance number has its place), and SetStatusInfoWindow names the one the game's calls use:
//
//     SetStatusInfoWindow(&ui.statusInfoWindow);
//     ShowStatusInfoWindow(held);   // the "StorageInfo" key
//     UpdateStatusInfoWindow();     // every frame
//
// What the window needs of the game (the player's state, the calendar, the money, the day, the
// level's nodes, trade settings and placed buildings, textures) goes through TStatusServices.

#include <cstdint>

#include "core/system/name.h"
#include "core/system/templates/sset.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "ux/ux.core.h"

class TNode;
class TTexture;
class TTradeItemClass;
class TTradeSettings;
class TTradeStorage;

namespace UX
{
// The product grid of one storage group: per item class (sorted by the class pointer) the count and
// the first storage that contributed the class.
class TStorageButton : public TControl
{
public:
    struct TClassInfo
    {
        int32_t count;
        TTradeStorage* pStorage;
    };
    using TClassSet = SSet<TMapKey<TTradeItemClass*, TClassInfo>, 64, TTradeItemClass*>;

    TStorageButton();

    void Clear() { aClass.Clear(); }
    // Adds the storage's products (and its children's with `withChildren`), then takes the grid's
    // size: 220 x (rows x 40). A class beyond the 64 the set holds is left out (logged once).
    void Collect(TTradeStorage* storage, int withChildren);
    // Each class's count read again from its storage (nothing while the button is not visible).
    void UpdateCounts();
    void RenderContent() override;

    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static ::TClassInfo* GetClassInfo();

    TClassSet aClass;

private:
    void _Add(TTradeItemClass* itemClass, int count, TTradeStorage* storage);
};
ONDA_STORED_LAYOUT(TStorageButton, 2096, aClass, 1320);
}  // namespace UX

// What the status window and the pointer icon use of the game. The default object answers from the
// game logic manager, the node manager, the texture manager and the multiplayer session.
class TStatusServices
{
public:
    virtual ~TStatusServices() {}
    // 1 on foot, 2 driving, 0 neither.
    virtual int GetPlayerMode();
    virtual int IsInShowroom();
    // A building is being placed (the buildings window's placement mode).
    virtual int IsPlacingBuilding();
    // The calendar: year, month, day and the minutes of the day; the money.
    virtual void GetCalendar(int* year, int* month, int* day, int* minuteOfDay);
    virtual float GetMoney();
    // A multiplayer game in which this program is a client.
    virtual int IsMultiplayerClient();
    // TServerMessage::Send (type, index, value).
    virtual void SendServerMessage(int type, int index, int value);
    // TGameStatus::NextDay.
    virtual void NextDay();
    // The level's scene node of the name, or null.
    virtual TNode* FindNode(TName name);
    // The trade settings in use, or null.
    virtual TTradeSettings* GetTradeSettings();
    // The placed buildings in list order: their count, and building i's name and prop node (1 when
    // there is such a building).
    virtual int GetPlacedObjectCount();
    virtual int GetPlacedObject(int index, TName* name, TNode** propNode);
    // A texture of the texture manager by name, or null.
    virtual TTexture* FindTexture(TName name);
    // The level settings' pointer texture of a kind (0-7), or null without level settings.
    virtual int HasGameSettings();
    virtual TTexture* GetPointerTexture(int kind);
    // The icon toggle ("ToggleIcons").
    virtual int IsIconToggleOn();
    // The screen size in pixels.
    virtual void GetScreenSize(float* width, float* height);
};

TStatusServices* GetStatusServices();
// Installs services (null: the game's again).
void SetStatusServices(TStatusServices* services);

class TStatusInfoWindow : public TUIMenu<42>
{
public:
    enum
    {
        kForm = 0,
        kDecoration1 = 1,
        kDecoration2 = 2,
        kClock = 3,
        kDate = 4,
        kYear = 5,
        kNextDay = 6,
        kMoney = 7,
        kPanel = 8,
        kStacker = 9,
        kFirstGroup = 10,
        kGroups = 32,
    };

    TStatusInfoWindow() : TUIMenu<42>("StatusInfoWindow") {}

    void OnInitialize() override;

    void Show(int show);
    bool IsVisible() const;
    // The frame's work while the window is visible: counts, then labels.
    void Update();
    void UpdateLabels();
    void BuildStorageList();
    // Result 2 without a storage (nothing done), else 0.
    int FillStorageGroup(TName title, TTradeStorage* storage, int* index, int withChildren);
    void AddToStorageGroup(TTradeStorage* storage, int index, int withChildren);

    int OnNextDayClick(UX::TControl* sender, void* argument);
    int OnStackerArranged(UX::TControl* sender, void* argument);

    UX::TStorageInfo* Group(int i) const { return Control<UX::TStorageInfo>(kFirstGroup + i); }
    static UX::TStorageButton* ButtonOf(UX::TStorageInfo* group);

private:
    void _ShowGroupByContent(int index);
    void _FollowStacker();
};

// The window the game's calls use (null: they do nothing).
void SetStatusInfoWindow(TStatusInfoWindow* window);
TStatusInfoWindow* GetStatusInfoWindow();
void ShowStatusInfoWindow(int show);
void UpdateStatusInfoWindow();
bool IsStatusInfoWindowVisible();

// The pointer icon of what the player on foot points at: kind 0 none, 2-7 the game's kinds.
struct TPointerIcon
{
    int32_t kind = 0;
    TTexture* pIcon = nullptr;

    void Set(int newKind);
    void Reset();
};
// Draws the icon centred on the screen at its pixel width, only with the icon toggle on, on foot and
// outside the showroom.
void DrawPointerIcon(const TPointerIcon& icon);
// A texture drawn as a square of its pixel width centred on the screen (the game frame's pointer
// icon).
void DrawImageCentredOnScreen(TTexture* image);

