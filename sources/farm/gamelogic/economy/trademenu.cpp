#include "farm/gamelogic/economy/trademenu.h"

#include <cstring>

#include "core/system/log.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/tradeamountmenu.h"
#include "farm/gamelogic/economy/trademarket.h"
#include "farm/gamelogic/economy/tradewholesale.h"
#include "farm/gamelogic/menus/uimain.h"

namespace
{
TTradeMenuSeam sDefaultMenu;
}

TTradeMenuSeams gTradeMenuSeams = {&sDefaultMenu};

void TTradeMenuSeams::Reset()
{
    menu = &sDefaultMenu;
}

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
    if (used >= int(sizeof(pool) / sizeof(pool[0])) || parent->sub.count >= kTradeMenuSubEntries)
        return nullptr;
    TTradeMenuEntry* e = &pool[used++];
    *e = TTradeMenuEntry{};
    e->name = name;
    e->enabled = 1;
    e->tag = tag;
    if (text)
        strncpy(e->text, text, kTradeMenuText - 1);
    e->parent = parent;
    parent->sub.Add(e);
    return e;
}

void TTradeMenuSeam::Register(TTradeMenuHandler* handler, int kind)
{
    LogError("TTradeMenuSeam::Register", "no circular menu to take the handler '%s'",
             handler->menu.root.name.GetString());
}

void TTradeMenuSeam::Open(TNodeObject* object, TTradeMenuHandler* handler)
{
    LogError("TTradeMenuSeam::Open", "no circular menu to open '%s' for %s", handler->menu.root.name.GetString(),
             object ? object->GetName().GetString() : "");
}

void TTradeMenuSeam::ShowDialog(TName text, TName caption, int type, int screen, void (*onConfirm)(void*), void*)
{
    if (onConfirm)
        LogError("TTradeMenuSeam::ShowDialog", "'%s': the message dialog cannot confirm yet", text.GetString());
    ShowMessageDialog(text, caption, type, screen);
}

void __TradeWarning(TName text, TName caption)
{
    gTradeMenuSeams.menu->ShowDialog(text, caption, kTradeDialogOk, kTradeDialogGameScreen, nullptr, nullptr);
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
        h.handler->menu.root.name = h.description;
        h.handler->menu.root.tag = kTradeMenuHandlerKind;
        if (h.handler->registered)
            continue;
        h.handler->registered = 1;
        gTradeMenuSeams.menu->Register(h.handler, kTradeMenuHandlerKind);
    }
}
