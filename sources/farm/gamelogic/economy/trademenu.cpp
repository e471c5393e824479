/*
 * Copies a trade handler's fixed pool of entries into a tree of circular menu items and carries
 * the player's choices back to that handler. The two sides are tied by a number: an item's
 * userValue holds the pool index of its entry, or -1 for the root. A pressed point is offered to
 * the registered handlers in order, and Open makes one of them choice.handler, whose pool later
 * choices and refreshes read. A handler therefore has to fill its menu before Open and keep the
 * pool positions stable while the ring shows them. Dialogs with a confirmation go through a small
 * table of owners.
 */
#include "farm/gamelogic/economy/trademenu.h"

#include <cstring>

#include "core/system/log.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/tradeamountmenu.h"
#include "farm/gamelogic/economy/trademarket.h"
#include "farm/gamelogic/economy/tradewholesale.h"
#include "farm/gamelogic/menus/messagedialog.h"
#include "farm/gamelogic/menus/uimain.h"

// Only the count is rewound; old pool records stay in place until Add overwrites them, so an entry
// pointer kept across Clear may later point at a different entry.
void TTradeMenu::Clear(TName description)
{
    root = TTradeMenuEntry{};
    root.name = description;
    root.enabled = 1;
    used = 0;
}

TTradeMenuEntry* TTradeMenu::Add(TTradeMenuEntry* parent, TName name, int tag, const char* text)
{
    if (!parent)
        parent = &root;
    // Both limits are tested before used is raised, so a refused entry costs no pool record. A
    // caller adding a ninth child to one parent gets null even while the pool has room.
    if (used >= int(sizeof(pool) / sizeof(pool[0])) || parent->sub.count >= kTradeMenuSubEntries)
        return nullptr;
    TTradeMenuEntry* e = &pool[used++];
    *e = TTradeMenuEntry{};
    e->name = name;
    e->enabled = 1;
    e->tag = tag;
    // The record was value-initialised just above, so stopping one byte short leaves a terminating
    // zero: of a longer text 15 characters are kept.
    if (text)
        strncpy(e->text, text, kTradeMenuText - 1);
    e->parent = parent;
    parent->sub.Add(e);
    return e;
}

TTradeCircularMenu gTradeCircularMenu;

namespace
{
// The entry's place in its menu's pool, -1 for the root.
int IndexOf(const TTradeMenu& menu, const TTradeMenuEntry* entry)
{
    if (entry >= menu.pool && entry < menu.pool + menu.used)
        return int(entry - menu.pool);
    return -1;
}

TCircularMenuItem* FindByValue(TCircularMenuItem* item, int value)
{
    if (!item)
        return nullptr;
    if (item->userValue == value)
        return item;
    // Depth first, with the item itself tested before its children.
    for (int i = 0; i < item->GetItemCount(); ++i)
        if (TCircularMenuItem* found = FindByValue(item->GetItem(i), value))
            return found;
    return nullptr;
}

TName TextKeyOf(const TTradeMenuEntry& entry)
{
    return entry.text[0] ? TName(entry.text) : TName();
}
}  // namespace

void TTradeCircularMenu::Register(TTradeMenuHandler* handler)
{
    if (!handler)
        return;
    if (!listening)
    {
        gCircularMenuPoint.AddListener(this);
        listening = true;
    }
    // A handler already kept is skipped silently, so registering twice cannot make it answer a
    // press twice.
    for (int i = 0; i < handlerCount; ++i)
        if (aHandler[i] == handler)
            return;
    if (handlerCount >= kTradeMenuHandlers)
    {
        LogError("TTradeCircularMenu::Register", "%d handlers are kept already: '%s' refused", int(kTradeMenuHandlers),
                 handler->menu.root.name.GetString());
        return;
    }
    aHandler[handlerCount++] = handler;
}

int TTradeCircularMenu::OnPoint(TCircularMenu* point, int event)
{
    if (event != kCircularPointPress || !point || !point->pObject)
        return 1;
    // A point's object is the node object of the level it belongs to (a storage, a pipe, a station).
    TNodeObject* object = static_cast<TNodeObject*>(point->pObject);
    // Registration order is priority: the first handler that answers 0 ends the search, and 1 is
    // returned when no handler takes the object.
    for (int i = 0; i < handlerCount; ++i)
        if (aHandler[i]->OnOpen(object, kTradeMenuAction) == 0)
            return 0;
    return 1;
}

void TTradeCircularMenu::_Build(TCircularMenuItem* item, const TTradeMenuEntry& entry, const TTradeMenu& menu)
{
    for (int i = 0; i < entry.sub.count; ++i)
    {
        const TTradeMenuEntry* sub = entry.sub[i];
        TCircularMenuItem* child = item->AddItem(sub->name, TextKeyOf(*sub));
        // The index stored here is the only way back from a chosen item to its entry; see
        // _EntryOf.
        child->userValue = IndexOf(menu, sub);
        if (!sub->enabled)
            child->flags &= ~kCircularItemEnabled;
        _Build(child, *sub, menu);
    }
}

void TTradeCircularMenu::Open(TNodeObject* object, TTradeMenuHandler* handler)
{
    if (!handler)
        return;
    const TTradeMenu& menu = handler->menu;
    auto tree = std::make_unique<TCircularMenuItem>();
    tree->SetDesc(menu.root.name);
    tree->userValue = -1;
    _Build(tree.get(), menu.root, menu);
    // Set releases the previous menu's choice first (it is this one), so the handler is named after.
    gCircularMenuPoint.Set(object, tree.get(), &choice);
    choice.owner = this;
    choice.handler = handler;
    // Assigning pRetired frees the tree of two openings ago. The order matters: moving the new
    // tree into pTree first would destroy the previous one, which a choice still running may be
    // using.
    pRetired = std::move(pTree);
    pTree = std::move(tree);
}

TTradeMenuEntry* TTradeCircularMenu::_EntryOf(const TCircularMenuItem* item) const
{
    if (!choice.handler || !item)
        return nullptr;
    TTradeMenu& menu = choice.handler->menu;
    if (item->userValue < 0)
        return &menu.root;
    // An index at or past used gives null, which covers an item whose handler has since refilled
    // its pool with fewer entries.
    return item->userValue < menu.used ? &menu.pool[item->userValue] : nullptr;
}

TCircularMenuItem* TTradeCircularMenu::FindItem(const TTradeMenuEntry* entry) const
{
    if (!choice.handler || !entry)
        return nullptr;
    // The root entry has index -1, which is also the value of the tree's topmost item, so the
    // search finds that one for it.
    return FindByValue(pTree.get(), IndexOf(choice.handler->menu, entry));
}

void TTradeCircularMenu::_Refresh(TCircularMenuItem* item, const TTradeMenu& menu)
{
    for (int i = 0; i < item->GetItemCount(); ++i)
    {
        TCircularMenuItem* child = item->GetItem(i);
        if (child->userValue >= 0 && child->userValue < menu.used)
        {
            const int enabled = menu.pool[child->userValue].enabled ? 1 : 0;
            // SetEnabled is called only on a real change, so refreshing each frame leaves
            // unchanged items alone.
            if (enabled != int(child->IsEnabled()))
                child->SetEnabled(enabled);
        }
        _Refresh(child, menu);
    }
}

void TTradeCircularMenu::RefreshOpen()
{
    if (choice.handler && pTree)
        _Refresh(pTree.get(), choice.handler->menu);
}

int TTradeCircularMenu::TChoice::OnSelect(void*, TCircularMenuItem* item)
{
    // Kept in a local because OnSelect can lead to Release or Open, which change the member;
    // comparing the two afterwards tells whether this handler's menu is still the open one.
    TTradeMenuHandler* h = handler;
    TTradeMenuEntry* entry = owner ? owner->_EntryOf(item) : nullptr;
    if (!h || !entry)
        return 0;
    const int code = h->OnSelect(entry);
    // The handler may have opened another menu or closed this one meanwhile.
    if (handler == h && owner->pTree)
        owner->_Refresh(owner->pTree.get(), h->menu);
    return code;
}

int TTradeCircularMenu::TDialogOwner::OnAnswer(UX::TControl*, TDialogAnswer* answer)
{
    // Only result 1 runs the confirmation. The owner is not freed afterwards, so the same pair
    // finds its slot again.
    if (answer && answer->result == 1 && onConfirm)
        onConfirm(argument);
    return 0;
}

// Each confirmation (with its argument) has an owner of its own, kept for later dialogs of the same
// kind, so a dialog waiting in the queue still reaches its confirmation.
void TTradeCircularMenu::ShowDialog(TName text, TName caption, int type, int screen, void (*onConfirm)(void*),
                                    void* argument)
{
    if (!onConfirm)
    {
        ShowMessageDialog(text, caption, type, screen);
        return;
    }
    TUIMessageDialog& dialog = gUIMain.messageDialog;
    const UX::TLocalization captionText = UX::TLocalization::FromKey(caption.GetString() ? caption.GetString() : "");
    const UX::TLocalization bodyText = UX::TLocalization::FromKey(text.GetString() ? text.GetString() : "");
    // Slots are taken from the front and given back only by Reset, so a free slot is reached after
    // all the taken ones were compared, and a function and argument pair never holds two. With 8
    // slots, a ninth different pair is logged and its dialog is not shown.
    for (TDialogOwner& o : aOwner)
        if ((o.onConfirm == onConfirm && o.argument == argument) || !o.onConfirm)
        {
            o.onConfirm = onConfirm;
            o.argument = argument;
            dialog.Show(captionText, bodyText, &o, &TDialogOwner::OnAnswer, type, screen);
            return;
        }
    LogError("TTradeCircularMenu::ShowDialog", "'%s': no room for another confirmation", text.GetString());
}

void TTradeCircularMenu::Reset()
{
    // The ring is cleared only if it shows a trade menu, and before the trees are freed below,
    // since it was given a raw pointer to the tree's items.
    if (gCircularMenuPoint.pHandler == &choice)
        gCircularMenuPoint.Clear();
    if (listening)
        gCircularMenuPoint.RemoveListener(this);
    listening = false;
    handlerCount = 0;
    choice.handler = nullptr;
    pTree.reset();
    pRetired.reset();
    for (TDialogOwner& o : aOwner)
        o = TDialogOwner{};
}

void __TradeWarning(TName text, TName caption)
{
    gTradeCircularMenu.ShowDialog(text, caption, kTradeDialogOk, kTradeDialogGameScreen, nullptr, nullptr);
}

void RegisterInteractionMenus()
{
    const struct
    {
        TTradeMenuHandler* handler;
        TName description;
    } handlers[] = {{&gMegaMarketSystem, TMegaMarketSystem::sHandlerName},
                    {&gTradePipeMenu, TTradePipeMenu::sHandlerName},
                    {&gWholesaleSystem, TWholesaleSystem::sHandlerName},
                    {&gStorageAmountMenu, TName()}};
    for (const auto& h : handlers)
    {
        // Written ahead of the registered test, so a repeated call still restores the root's name
        // and tag.
        h.handler->menu.root.name = h.description;
        h.handler->menu.root.tag = kTradeMenuHandlerKind;
        if (h.handler->registered)
            continue;
        h.handler->registered = 1;
        gTradeCircularMenu.Register(h.handler);
    }
}
