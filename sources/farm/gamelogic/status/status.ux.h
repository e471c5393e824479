#pragma once
// The status window: the clock, the date, the money, the next-day button and the storage overview
// (one group per farm store and per placed building: its product classes with their counts in a
// two-column grid), and the centre-screen image of the game frame's pointer icon.
//
// TStatusInfoWindow is a class, not an object: the game's UI object holds it by value (so that its
// UX instance number has its place), and SetStatusInfoWindow names the one the game's calls use:
//
//     SetStatusInfoWindow(&ui.statusInfoWindow);
//     ShowStatusInfoWindow(held);   // the "StorageInfo" key
//     UpdateStatusInfoWindow();     // every frame
//
// The window reads the game directly: the player's state, the calendar, the money, the day, the
// level's nodes, its trade settings, the placed buildings and the textures.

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

// A texture drawn as a square of its pixel width centred on the screen (the game frame's pointer
// icon).
void DrawImageCentredOnScreen(TTexture* image);

