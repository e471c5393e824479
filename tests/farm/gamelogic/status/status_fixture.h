/*
 * Sets up a status window whose controls, player, calendar and money are known to the test, and
 * supplies builders for storages, items and nodes. SetUp fills the game state, binds the window's
 * control slots, initializes stacker, groups and window in that order, and finally registers the
 * window as the current one. The builders keep ownership in the fixture's vectors, while the game
 * structures they fill hold raw pointers. TearDown therefore has to empty those structures and
 * restore the shared managers before the fixture's own objects are destroyed.
 */
#pragma once
// The status window's test world: the window's controls made in code (a form, two decorations, the
// labels, the next-day button, the panel with its stacker and 32 storage groups), the interface's
// pointer cursor, the game logic manager's player and calendar, the level's named nodes, its trade
// settings, the placed buildings, and storages, item classes and nodes made in the test.

#include <memory>
#include <string>
#include <vector>

#include <new>

#include "engine/input/input.h"
#include "engine/render/prop.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/farmrules/tradesettings.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/status/status.ux.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux_fixture.h"

namespace statustest
{
class StatusTest : public uxtest::UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        // The manager keeps a pointer to a member of this fixture, so TearDown sets it back to
        // null.
        gUXManager->pCursor = &cursor;
        // The player on foot on the 13th of December 2013 at 10:05, with 1,234,567.9.
        game = gGameLogicManager;
        // The player is constructed in place in the array's own memory, so pPlayer can point at
        // the array element. The count must be set first, since it provides the element that the
        // placement new writes to.
        game->aFPPlayer.SetCount(1);
        ::new (static_cast<void*>(game->aFPPlayer[0])) TFPPlayer();
        game->pPlayer = game->aFPPlayer[0];
        game->pVehicle = nullptr;
        TGameStatus& status = game->status;
        status.calendarYear = 2013;
        status.calendarMonth = 12;
        status.calendarDay = 13;
        // Minutes since midnight: 605 = 10 * 60 + 5.
        status.gametime = 605.0f;
        // A float of this size moves in steps of 0.125, so the value held is 1234567.875. The
        // fraction is there to tell truncation (1,234,567) from rounding (1,234,568).
        status.money = 1234567.9f;
        // The trade manager is shared state, so its settings pointer is saved here and put back in
        // TearDown. It is null during the test.
        savedSettings = gTradeLogicManager->pSettings;
        gTradeLogicManager->pSettings = nullptr;
        // The window is fetched and not created, so the fixture does not own it. What is bound
        // into it here has to be unbound by TearDown.
        window = GetMenuPrototype<TStatusInfoWindow>();
        screen = Screen();
        form = Make<UX::TForm>("StatusForm", 0, 0, 600, 1000, screen);
        Bind(TStatusInfoWindow::kForm, form);
        Bind(TStatusInfoWindow::kDecoration1, Make("Deco1", 0, 0, 10, 10, screen));
        Bind(TStatusInfoWindow::kDecoration2, Make("Deco2", 0, 0, 10, 10, screen));
        for (int slot : {TStatusInfoWindow::kClock, TStatusInfoWindow::kDate, TStatusInfoWindow::kYear,
                         TStatusInfoWindow::kMoney})
            Bind(slot, Make<UX::TLabel>("Label", 0, 0, 100, 30, form));
        Bind(TStatusInfoWindow::kNextDay, Make<UX::TButton>("NextDay", 0, 40, 100, 30, form));
        panel = Make<UX::TPanel>("Panel", 0, 100, 600, 800, form);
        Bind(TStatusInfoWindow::kPanel, panel);
        stacker = Make<UX::TSimpleStacker>("Stacker", 0, 0, 0, 0, panel);
        Bind(TStatusInfoWindow::kStacker, stacker);
        // Each group gets a title, and below it a stacker with one grid of zero height. The grid
        // takes its height from the products collected into it.
        for (int i = 0; i < TStatusInfoWindow::kGroups; ++i)
        {
            auto* group = Make<UX::TStorageInfo>("Group", 0, 0, 220, 30, stacker);
            group->btnTitle = Make<UX::TButton>("Title", 0, 0, 220, 30, group);
            group->pStacker = Make<UX::TSimpleStacker>("GroupStacker", 0, 30, 0, 0, group);
            group->aButton[0] = Make<UX::TStorageButton>("Grid", 0, 0, 220, 0, group->pStacker);
            Bind(TStatusInfoWindow::kFirstGroup + i, group);
        }
        // The window has to start hidden, because showing it in the state it already has does
        // nothing.
        for (int slot : {TStatusInfoWindow::kForm, TStatusInfoWindow::kDecoration1, TStatusInfoWindow::kDecoration2})
            window->Control(slot)->Hide(1);
        screen->UpdateLayout(1);
        // The children are initialized before the window, so OnInitialize works on a finished
        // tree. Registration follows last.
        stacker->Initialize();
        for (int i = 0; i < TStatusInfoWindow::kGroups; ++i)
            window->Group(i)->Initialize();
        window->OnInitialize();
        SetStatusInfoWindow(window);
    }
    void TearDown() override
    {
        SetStatusInfoWindow(nullptr);
        // The window is not the fixture's own, so its slots are emptied here; otherwise they would
        // keep pointing at this test's controls.
        for (UX::TControlSlot& slot : window->aControl)
            slot.pControl = nullptr;
        // The placed objects point at props and placeables owned by the fixture's vectors, so the
        // list is emptied while those still exist.
        gPlaceableObjectSystem.aPlacedObject.SetCount(0);
        gPlaceableObjectSystem.ghost.pProp = nullptr;
        // The level's nodes were made by the node manager and stay with it. The rename keeps a
        // later lookup by the old name from finding a node of this test.
        for (TNode* n : levelNodes)
            n->name = TName("released");
        gTradeLogicManager->pSettings = savedSettings;
        // The pointer into the player array is cleared before the array is emptied.
        game->pPlayer = nullptr;
        game->aFPPlayer.SetCount(0);
        gUXManager->pCursor = nullptr;
        UXTest::TearDown();
    }
    // Runs the controls' transitions to their end.
    void Settle()
    {
        // Four updates of 1.0 each give a transition several steps to finish in, so a hidden
        // control has really lost its visible state afterwards.
        for (int i = 0; i < 4; ++i)
            screen->UpdateTree(nullptr, 1.0f);
    }
    void Bind(int slot, UX::TControl* control) { window->aControl[slot].pControl = control; }

    // Test-made economy objects (owned by the fixture).
    TTradeItemClass* Class(const char* name)
    {
        // The vector holds pointers to separately allocated objects, so the address returned stays
        // valid when the vector grows. The other builders rely on the same.
        classes.push_back(std::make_unique<TTradeItemClass>());
        classes.back()->Name = TName(name);
        return classes.back().get();
    }
    TTradeStorage* Storage(int type = kStorageItemBased)
    {
        storages.push_back(std::make_unique<TTradeStorage>());
        storages.back()->StorageType = type;
        return storages.back().get();
    }
    TTradeItem* Item(TTradeItemClass* itemClass, TTradeStorage* storage)
    {
        items.push_back(std::make_unique<TTradeItem>());
        TTradeItem* item = items.back().get();
        item->pClass = itemClass;
        // The storage receives a raw pointer; the item stays owned by the fixture.
        storage->aItem.Add(item);
        return item;
    }
    // Parent and storage are optional. Nodes attached to one parent in turn form the tree that the
    // window walks, and the storage becomes an object of the node.
    TNode* Node(const char* name, TNode* parent = nullptr, TTradeStorage* storage = nullptr)
    {
        nodeStore.push_back(std::make_unique<TNode>());
        TNode* node = nodeStore.back().get();
        node->SetName(TName(name));
        if (parent)
            parent->AttachChild(node, 1);
        if (storage)
            node->AddObject(storage);
        return node;
    }
    // A node of the level by its name (the node manager's).
    TNode* LevelNode(const char* name, TTradeStorage* storage = nullptr)
    {
        TNode* node = gNodeManager->CreateNode(TName(name));
        // Remembered so that TearDown can rename the node.
        levelNodes.push_back(node);
        if (storage)
            node->AddObject(storage);
        return node;
    }
    // A placed building of a placeable object's name whose prop node holds the subtree.
    TNode* PlaceBuilding(const char* name)
    {
        props.push_back(std::make_unique<TProp>());
        TNode* propNode = Node("prop");
        propNode->AddObject(props.back().get());
        placeables.push_back(std::make_unique<TPlaceableObject>());
        Node(name)->AddObject(placeables.back().get());
        TPlacedObject& placed = gPlaceableObjectSystem.aPlacedObject.Add();
        placed.pProp = props.back().get();
        placed.pPlaceableObject = placeables.back().get();
        return propNode;
    }
    // The cast is unchecked, so this may be called just for slots that hold labels.
    static TName KeyOf(UX::TControl* control) { return static_cast<UX::TLabel*>(control)->text.key; }
    UX::TStorageButton* Grid(int group) { return TStatusInfoWindow::ButtonOf(window->Group(group)); }
    TName Title(int group) { return window->Group(group)->btnTitle->text.key; }
    // Looks at the visible flag alone, so a group in the middle of hiding would still count as
    // shown.
    bool GroupShown(int group) { return (window->Group(group)->Flags & UX::kVisible) != 0; }

    TInputCursor cursor{};
    TGameLogicManager* game = nullptr;
    TTradeSettings* savedSettings = nullptr;
    std::vector<TNode*> levelNodes;
    std::vector<std::unique_ptr<TProp>> props;
    std::vector<std::unique_ptr<TPlaceableObject>> placeables;
    TStatusInfoWindow* window = nullptr;
    UX::TControl* screen = nullptr;
    UX::TForm* form = nullptr;
    UX::TPanel* panel = nullptr;
    UX::TSimpleStacker* stacker = nullptr;
    std::vector<std::unique_ptr<TTradeItemClass>> classes;
    std::vector<std::unique_ptr<TTradeStorage>> storages;
    std::vector<std::unique_ptr<TTradeItem>> items;
    // Members are destroyed in reverse order of declaration. Being last, the nodes go before the
    // items, storages, classes, placeables and props that they or their storages refer to.
    std::vector<std::unique_ptr<TNode>> nodeStore;
};
}  // namespace statustest
