#pragma once
// The trade interactions on the game's circular world menu and message dialog.
//
// The trade handlers (market, pipe, unloading station, store amounts) describe their menus as
// TTradeMenu trees and reach the interface through gTradeMenuSeams.menu. This seam joins them:
//   - Register keeps a handler (once) and listens to the circular menu's points: a point pressed
//     with the left button is offered to the kept handlers in order (OnOpen(object,
//     kTradeMenuAction)) until one answers 0;
//   - Open copies the handler's entries into a TCircularMenuItem tree (description by the entry's
//     name, text key by its text, enabled flag) and opens it on the point's object; a choice goes
//     to the handler's OnSelect with the entry behind the item, after which the items take the
//     entries' enabled flags again (a handler refreshes its amounts on a choice);
//   - ShowDialog shows gUIMain.messageDialog; a confirmation handler runs when the player answers OK.
// The interface object installs it (__InstallTradeMenuSeam); gTradeMenuSeams.Reset() goes back
// to the default.

#include <memory>
#include <vector>

#include "farm/gamelogic/economy/trademenu.h"
#include "farm/gamelogic/menus/circularmenu.h"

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

class TTradeCircularMenu : public TTradeMenuSeam, public TCircularMenuListener
{
public:
    void Register(TTradeMenuHandler* handler, int kind) override;
    void Open(TNodeObject* object, TTradeMenuHandler* handler) override;
    void ShowDialog(TName text, TName caption, int type, int screen, void (*onConfirm)(void*), void* argument) override;

    int OnPoint(TCircularMenu* point, int event) override;

    // The handler of the open menu, or null.
    TTradeMenuHandler* GetOpenHandler() const { return choice.handler; }
    // The item of the open menu's tree made for the entry, or null.
    TCircularMenuItem* FindItem(const TTradeMenuEntry* entry) const;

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

// Makes gTradeCircularMenu the trade interactions' menu and dialog seam.
void __InstallTradeMenuSeam();
