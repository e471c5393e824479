#pragma once
// The world menus and dialogs of the trade interactions. The handlers build their entries as a
// small tree of TTradeMenuEntry records (a name, an enabled bit, a tag, the text shown, and the
// sub-entries) and hand the root to the circular world menu through gTradeMenuSeams, which also
// shows message dialogs, with a confirmation handler where one is asked. The defaults pass the
// dialogs to the frame's message dialog but cannot reach the circular menu, so opening one logs an
// error, and so does a dialog whose confirmation cannot be delivered; the game's interface object
// installs the seam on the circular menu and the message dialog (farm_ui's trademenuseam.h). Tests
// install recording fakes.

#include <cstdint>

#include "core/system/name.h"
#include "core/system/templates/sarray.h"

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

class TTradeMenuHandler;

class TTradeMenuSeam
{
public:
    virtual ~TTradeMenuSeam() {}
    // Appends the handler to the circular menu's handler list (of the kind).
    virtual void Register(TTradeMenuHandler* handler, int kind);
    // Opens the circular menu for the object with the handler's entries.
    virtual void Open(TNodeObject* object, TTradeMenuHandler* handler);
    // TUIMessageDialog::_Show; onConfirm (with its argument) runs when the player confirms.
    virtual void ShowDialog(TName text, TName caption, int type, int screen, void (*onConfirm)(void*), void* argument);
};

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

struct TTradeMenuSeams
{
    TTradeMenuSeam* menu;
    void Reset();
};
extern TTradeMenuSeams gTradeMenuSeams;

// The trade handlers (market, pipe, unloading station, store amounts) get their root descriptions
// and are registered with the circular menu once; on every load of the level's clusters.
void RegisterInteractionMenus();

// Shown through the seam: an OK-only dialog on the game screen.
void __TradeWarning(TName text, TName caption);
