#pragma once
// The world menus and dialogs of the trade interactions. The handlers (market, pipe, unloading
// station, store amounts) build their entries as a small tree of TTradeMenuEntry records (a name,
// an enabled bit, a tag, the text shown, and the sub-entries) and hand the root to the circular world
// menu through gTradeCircularMenu, which also shows message dialogs, with a confirmation handler
// where one is asked:
//   - Register keeps a handler (once) and listens to the circular menu's points: a point pressed
//     with the left button is offered to the kept handlers in order (OnOpen(object,
//     kTradeMenuAction)) until one answers 0;
//   - Open copies the handler's entries into a TCircularMenuItem tree (description by the entry's
//     name, text key by its text, enabled flag) and opens it on the point's object; a choice goes
//     to the handler's OnSelect with the entry behind the item, after which the items take the
//     entries' enabled flags again (a handler refreshes its amounts on a choice);
//   - ShowDialog shows gUIMain.messageDialog; a confirmation handler runs when the player answers OK.

#include <cstdint>
#include <memory>

#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "farm/gamelogic/menus/circularmenu.h"

class TNodeObject;

enum : int
{
    kTradeMenuEntries = 32,
    kTradeMenuSubEntries = 8,
    kTradeMenuText = 16,
    // The circular menu's handler kind and the action code of a world menu.
    kTradeMenuHandlerKind = 4,
    kTradeMenuAction = 2,
    // Message dialogs: OK only, on the game screen.
    kTradeDialogOk = 2,
    kTradeDialogGameScreen = 2,
};

struct TTradeMenuEntry
{
    TName name;
    int32_t enabled;
    int32_t tag;
    char text[kTradeMenuText];
    TTradeMenuEntry* parent;
    SArray<TTradeMenuEntry*, kTradeMenuSubEntries> sub;
};

// A menu's entries: the root's children and their sub-entries, held in place.
struct TTradeMenu
{
    TTradeMenuEntry root;
    TTradeMenuEntry pool[kTradeMenuEntries * (kTradeMenuSubEntries + 1)];
    int32_t used;

    void Clear(TName description);
    // A new entry under the parent (the root when null), enabled, or null when the menu is full.
    TTradeMenuEntry* Add(TTradeMenuEntry* parent, TName name, int tag, const char* text);
};

// An amount entry of a menu: its name, the text shown, and the units (0 for "trade.amount.full").
struct TTradeAmountEntry
{
    TName name;
    const char* text;
    int amount;
};

// The entry of that name in a list, or null.
template <int N>
const TTradeAmountEntry* __FindAmount(const TTradeAmountEntry (&list)[N], TName name)
{
    for (const TTradeAmountEntry& a : list)
        if (a.name == name)
            return &a;
    return nullptr;
}

// A handler of the circular menu: open (object, action) 0 handled / 1 not for it; select (entry).
class TTradeMenuHandler
{
public:
    virtual ~TTradeMenuHandler() {}
    virtual int OnOpen(TNodeObject* object, int action) = 0;
    virtual int OnSelect(TTradeMenuEntry* entry) = 0;
    TTradeMenu menu;
    int32_t registered = 0;
};

struct TDialogAnswer;
namespace UX
{
class TControl;
}

enum
{
    kTradeMenuHandlers = 16,
    kTradeDialogOwners = 8,
};

class TTradeCircularMenu : public TCircularMenuListener
{
public:
    // Keeps the handler (once) and listens to the circular menu's points.
    void Register(TTradeMenuHandler* handler);
    // Opens the circular menu for the object with the handler's entries.
    void Open(TNodeObject* object, TTradeMenuHandler* handler);
    // TUIMessageDialog::_Show; onConfirm (with its argument) runs when the player confirms.
    void ShowDialog(TName text, TName caption, int type, int screen, void (*onConfirm)(void*), void* argument);

    int OnPoint(TCircularMenu* point, int event) override;

    // The handler of the open menu, or null.
    TTradeMenuHandler* GetOpenHandler() const { return choice.handler; }
    // The item of the open menu's tree made for the entry, or null.
    TCircularMenuItem* FindItem(const TTradeMenuEntry* entry) const;

    // The open menu's items take their entries' enabled states and texts again.
    void RefreshOpen();

    // Forgets the handlers, the menu and the dialog owners (and stops listening).
    void Reset();

private:
    // Passes the ring's choices to the trade handler of the open menu.
    class TChoice : public TCircularMenuHandler
    {
    public:
        void Release() override { handler = nullptr; }
        int OnSelect(void* data, TCircularMenuItem* item) override;
        TTradeMenuHandler* handler = nullptr;
        TTradeCircularMenu* owner = nullptr;
    };
    // Runs a dialog's confirmation on OK.
    class TDialogOwner
    {
    public:
        int OnAnswer(UX::TControl* sender, TDialogAnswer* answer);
        void (*onConfirm)(void*) = nullptr;
        void* argument = nullptr;
    };

    void _Build(TCircularMenuItem* item, const TTradeMenuEntry& entry, const TTradeMenu& menu);
    void _Refresh(TCircularMenuItem* item, const TTradeMenu& menu);
    TTradeMenuEntry* _EntryOf(const TCircularMenuItem* item) const;

    TTradeMenuHandler* aHandler[kTradeMenuHandlers] = {};
    int handlerCount = 0;
    bool listening = false;
    TChoice choice;
    std::unique_ptr<TCircularMenuItem> pTree;
    // The tree before, kept until the next menu opens: a choice may open a menu while the ring
    // still holds the chosen item.
    std::unique_ptr<TCircularMenuItem> pRetired;
    TDialogOwner aOwner[kTradeDialogOwners];
};

extern TTradeCircularMenu gTradeCircularMenu;

// The trade handlers (market, pipe, unloading station, store amounts) get their root descriptions
// and are registered with the circular menu once; on every load of the level's clusters.
void RegisterInteractionMenus();

// An OK-only dialog on the game screen.
void __TradeWarning(TName text, TName caption);
