#pragma once
// The circular world menu.
//
// Interaction points (TCircularMenu, level records on nodes) show a floating icon when the camera
// comes near: a normal point from 10 m (pointable within 5 m), a far point (type 1) from 30 m
// (within 15 m). Looking at a pointable icon and pressing the left mouse button offers the point to
// the listeners; a system answers by opening a menu: a tree of TCircularMenuItem entries with their
// descriptions (TCircularMenuItemDesc: the button images, the centre picture and the world icon)
// and a handler that receives the choice.
//
//     TCircularMenuItem* root = ...;                 // owned by the system
//     root->AddItem("trade.sell", TName("locaSell"));
//     gCircularMenuPoint.Set(storage, root, &handler); // opens the ring
//
// The ring (TUICircularMenu, layout "TUICircularMenu") shows up to eight sub-items of the shown
// item on 2, 4, 6 or 8 positions around a centre; choosing an item with sub-items opens it one
// frame later, the right mouse button or the centre go back up, "Esc" hides the ring (the menu
// stays set).

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/vector.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "engine/system/node.h"
#include "farm/gamelogic/menus/menu.h"
#include "ux/ux.texture.h"

enum
{
    kClassCircularMenuItemDesc = 211,
    kClassCircularMenu = 212,
    kCircularMenuIcons = 8,
    kCircularMenuSlots = 8,
    kCircularMenuListeners = 32,
};

// Item flags.
enum : uint32_t
{
    kCircularItemEnabled = 0x1,
    kCircularItemMarked = 0x2,
};

// Point flags.
enum : uint32_t
{
    kCircularPointEntered = 0x1,
    kCircularPointPointed = 0x2,
};

// Listener events.
enum : int32_t
{
    kCircularPointEnter = 0,
    kCircularPointLeave = 1,
    kCircularPointPress = 2,
};

// Handler answers of OnSelect.
enum : int32_t
{
    kCircularStay = 1,
    kCircularUp = 2,
};

// The look of a menu item (class 211, level data): its name and five images.
struct TCircularMenuItemDesc
{
    enum
    {
        kImagePressed = 0,  // the button's state image 3
        kImageFace = 1,     // state images 2 and 5, and the button's size
        kImageDisabled = 2, // state image 4 (the face when it has no texture)
        kImageCentre = 3,   // shown in the centre while the item is the open menu
        kImageIcon = 4,     // the world icon
        kImages = 5,
    };
    TName name;
    UX::TImage aImage[kImages];

    static TClassInfo* GetClassInfo();
};
ONDA_STORED_LAYOUT(TCircularMenuItemDesc, 184, aImage, 4);

// An interaction point (class 212, a node object of the level).
class TCircularMenu : public TNodeObject
{
public:
    TCircularMenu();

    // The description of the icon shown, or null.
    TCircularMenuItemDesc* GetIcon() const;

    static TClassInfo* GetClassInfo();

public:
    SArray<TCircularMenuItemDesc*, kCircularMenuIcons, 0> aIcon;
    int32_t iconIndex;
    void* pObject;
    int32_t type;  // 1: a far point
    uint32_t flags;
    int32_t _reserved[17];
};
ONDA_STORED_LAYOUT(TCircularMenu, 132, aIcon, 12, iconIndex, 48, pObject, 52, type, 56, flags, 60);

// An entry of a menu tree, made by the systems at run time.
class TCircularMenuItem
{
public:
    TCircularMenuItem();
    ~TCircularMenuItem();
    TCircularMenuItem(const TCircularMenuItem&) = delete;
    TCircularMenuItem& operator=(const TCircularMenuItem&) = delete;

    // A new enabled sub-item with its description (found by name, or none) and text key.
    TCircularMenuItem* AddItem(TName descName, TName textKey);
    // Drops every sub-item.
    void ClearItems();
    void SetDesc(TName descName);
    void SetText(TName textKey);
    void SetEnabled(int enabled);
    void SetMarked(int marked);
    // The first sub-item whose description has the name, and its index (the count when none).
    TCircularMenuItem* FindItem(TName descName, int* index = nullptr) const;

    int GetItemCount() const { return int(aItem.size()); }
    TCircularMenuItem* GetItem(int i) const { return aItem[size_t(i)].get(); }
    bool IsEnabled() const { return flags & kCircularItemEnabled; }

    TCircularMenuItem* pParent;
    TCircularMenuItemDesc* pDesc;
    uint32_t flags;
    std::vector<std::unique_ptr<TCircularMenuItem>> aItem;
    int32_t slotHint;  // the ring has at least this many positions
    TName textKey;
    int32_t userValue;
};

// What a system passes when it opens a menu.
class TCircularMenuHandler
{
public:
    virtual ~TCircularMenuHandler() {}
    // The menu is replaced or closed.
    virtual void Release() {}
    // 1 stay on this menu, 2 go back up, anything else the default.
    virtual int OnSelect(void* data, TCircularMenuItem* item) = 0;
    virtual void OnBack(void* data, TCircularMenuItem* item) {}
};

// Registered by the systems whose objects carry points.
class TCircularMenuListener
{
public:
    virtual ~TCircularMenuListener() {}
    // 0 the pointer entered the point, 1 left it, 2 the left button was pressed on it (0 consumes it).
    virtual int OnPoint(TCircularMenu* point, int event) = 0;
};

// The state of the open menu.
class TCircularMenuPoint
{
public:
    // Releases the previous handler, closes the menu, stores the three and opens the menu.
    void Set(void* data, TCircularMenuItem* root, TCircularMenuHandler* handler);
    // Releases the handler, clears the state and closes the menu.
    void Clear();
    // 0, or 1 when the 32 places are taken (refused and logged) or it is there already.
    int AddListener(TCircularMenuListener* listener);
    void RemoveListener(TCircularMenuListener* listener);

    TCircularMenuItem* pRoot = nullptr;
    int32_t listenerCount = 0;
    TCircularMenuListener* aListener[kCircularMenuListeners] = {};
    void* pData = nullptr;
    TCircularMenuHandler* pHandler = nullptr;
};

extern TCircularMenuPoint gCircularMenuPoint;

class TUICircularMenu : public TUIMenu<18>
{
public:
    enum
    {
        kForm = 0,
        kRing = 1,       // 4 rings: 2, 4, 6, 8 positions
        kHighlight = 5,  // 4 sector highlights, same order
        kButton = 9,     // 8 item buttons
        kCentre = 17,
        kRadius = 108,
        kTextLift = 10,
    };

    TUICircularMenu();

    void OnInitialize() override;

    void Open();
    // Hides a visible form and releases the cursor.
    void Hide();
    // One level back: OnBack and the parent next frame; at the top the menu closes.
    void Close();
    // Builds the ring of the shown item.
    void _Setup();
    // The pointer's sector: the selected index (-1 none) and the highlight.
    void UpdateSelection();
    void Choose(TCircularMenuItem* item);

    int PositionsOf(int slots) const;
    float StepOf(int positions) const { return 360.0f / float(positions); }

    int OnFrame(UX::TControl* sender, void* argument);
    int OnButtonClick(UX::TControl* sender, void* argument);
    int OnRingClick(UX::TControl* sender, void* argument);
    int OnCentreClick(UX::TControl* sender, void* argument);
    int OnDrawHighlight(UX::TControl* sender, void* argument);
    int OnDrawButton(UX::TControl* sender, void* argument);
    int OnDrawCentre(UX::TControl* sender, void* argument);

    TCircularMenuItem* pShown;
    int32_t selected;
    TCircularMenuItem* pPending;
    int32_t countdown;
    int32_t positions;
};

// The ring of the menu object (gUIMain.circularMenu).
extern TUICircularMenu& gUICircularMenu;

// The level's item description of a name (the first match, or null) and its world menu points.
TCircularMenuItemDesc* FindCircularMenuItemDesc(TName name);
int GetCircularMenus(TCircularMenu* const** points);
// The frame entry points, over a list of points (the game's: the level's points).
void UpdateCircularMenus(TCircularMenu* const* points, int count);
void DrawCircularMenuIcons(TCircularMenu* const* points, int count);
// A loaded point whose icon count lies outside its list takes none (logged once: the icon pass
// checks the points before it draws).
void CheckCircularMenuPoints(TCircularMenu* const* points, int count);
