/*
 * Runs the market's wholesale menu, the pipe's pouring menu and the transfer of whole items
 * through pipes. Both menus list classes with amounts beneath them: choosing a class records it,
 * and choosing an amount then acts on that record, so the class step comes first. The market sells
 * a batch into a player storage whose box surrounds it, while the pipe menu starts a limited pour.
 * Separately, a scan matches pipe positions against storage boxes, connects or stops ordinary
 * pipes and raises a dialog for item pipes. That dialog's callback carries out the single pending
 * request the scan left behind.
 */
#include "farm/gamelogic/economy/trademarket.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"

namespace
{
const TName kWarningCaption("locMegaMarketWarningCaption");
// Indexed by reason code minus one, so the order here must follow the market reason codes;
// OnSelect keeps 0 to mean that nothing was refused.
const TName kMarketTexts[] = {TName("locMegaMarketNotEnoughtItemText"), TName("locMegaMarketNotEnoughtStorageText"),
                              TName("locMegaMarketNotEnoughtMoneyText"), TName("locMegaMarketNoValidStorage")};
const TName kReasonTrade("locaMsgTrade");
const TName kTransferText("locItemTransferText");
const TName kTransferCaption("locItemTransferCaption");
const TName kStorageClassName("TTradeStorage");
const TName kPipeClassName("TTradeStoragePipe");
const TName kNo("general.no");
const TName kFull("trade.amount.full");
const char* const kAbortFile = "sources/farm/gamelogic/trade/trade";

// The name is what a chosen entry is matched by, the string is its label and the number is the
// count bought. "general.no" is deliberately absent from both tables, so looking it up finds no
// amount.
const TTradeAmountEntry kMarketAmounts[] = {{TName("trade.amount.1"), "1", 1},    {TName("trade.amount.5"), "5", 5},
                                       {TName("trade.amount.10"), "10", 10}, {TName("trade.amount.20"), "20", 20},
                                       {TName("trade.amount.50"), "50", 50}, {TName("trade.amount.100"), "100", 100}};
// An amount of 0 marks "Full", which has no fixed size: OnSelect replaces it with the target's
// capacity. kFull has to stay defined above this table, because objects in one source file are
// initialised in order of definition.
const TTradeAmountEntry kPipeAmounts[] = {{kFull, "Full", 0},
                                     {TName("trade.amount.100"), "100", 100},
                                     {TName("trade.amount.500"), "500", 500},
                                     {TName("trade.amount.1000"), "1000", 1000},
                                     {TName("trade.amount.2500"), "2500", 2500},
                                     {TName("trade.amount.5000"), "5000", 5000}};


// The amount list under a class entry, then "general.no".
template <int N>
void AddAmounts(TTradeMenu& menu, TTradeMenuEntry* classEntry, const TTradeAmountEntry (&list)[N])
{
    for (const TTradeAmountEntry& a : list)
        menu.Add(classEntry, a.name, kTradeMenuClassTag, a.text);
    menu.Add(classEntry, kNo, kTradeMenuClassTag, nullptr);
}

// Compares by pointer, so the entry must be the very one held by the parent. The pipe menu relies
// on -1 to tell that no class is selected.
int IndexIn(const TTradeMenuEntry& parent, const TTradeMenuEntry* entry)
{
    for (int i = 0; i < parent.sub.count; ++i)
        if (parent.sub[i] == entry)
            return i;
    return -1;
}
}  // namespace

TName TMegaMarketSystem::sHandlerName("trade.wholesale.buy");
TName TTradePipeMenu::sHandlerName("trade.pipe");
TMegaMarketSystem gMegaMarketSystem;
TTradePipeMenu gTradePipeMenu;
// The one pending item transfer, written by __ScanPipeTransfers and consumed by
// __ConfirmItemTransfer. While its open field is set the scan makes no other offer.
TItemTransferRequest gItemTransfer;

// ---------------------------------------------------------------------------
// The market

TTradeStorage* TMegaMarketSystem::FindPlayerStorage(TTradeStorage* market)
{
    // The null test also serves OnSelect: with no market it gets no storage back and leaves before
    // it reads pMarket.
    if (!market)
        return nullptr;
    const TVector at = market->GetPosition();
    for (TTradeStorage* s = __FirstActiveStorage(); s; s = s->pActiveNext)
    {
        if (!s->IsActive() || !s->playerowned || !(s->flags & kStorageMarketParking))
            continue;
        // An amount-based storage qualifies only when it is completely empty, since OnSelect turns
        // the storage it finds into a wholesale one. Storages of other types pass whatever they
        // hold.
        if (s->StorageType == kStorageAmountBased && !(s->amount == 0.0f && s->aItem.count == 0))
            continue;
        // Half the margin is added on each side, so a margin of 4 moves every face out by 2 and
        // makes the box 4 longer along each axis. The test runs in the storage's own frame, so its
        // rotation is accounted for.
        const float grow = s->margin * 0.5f;
        TLocalBox box = s->box;
        box.min = TVector(box.min.x - grow, box.min.y - grow, box.min.z - grow, 1.0f);
        box.max = TVector(box.max.x + grow, box.max.y + grow, box.max.z + grow, 1.0f);
        if (box.Contains(s->ToLocal(at)))
            return s;
    }
    return nullptr;
}

void TMegaMarketSystem::ForceExitMsg(int reason)
{
    if (reason < kMarketNotEnoughItems || reason > kMarketNoValidStorage)
        __Abort("TMegaMarketSystem::ForceExitMsg", kAbortFile, 0, "Unknown sale terminate condition");
    __TradeWarning(kMarketTexts[reason - 1], kWarningCaption);
}

// Returns 1 when the object or action is not a market's, and 0 once the request has been dealt
// with, which includes showing the warning that no storage is in place.
int TMegaMarketSystem::OnOpen(TNodeObject* object, int action)
{
    if (!object || object->GetClassName() != kStorageClassName || action != kTradeMenuAction)
        return 1;
    // The cast depends on the class name test above it, so that test has to stay first.
    TTradeStorage* market = static_cast<TTradeStorage*>(object);
    if (market->kind != kKindMarket)
        return 1;
    if (!FindPlayerStorage(market))
    {
        ForceExitMsg(kMarketNoValidStorage);
        return 0;
    }
    pMarket = market;
    menu.Clear(sHandlerName);
    for (int i = 0; i < market->aClassItem.count; ++i)
        if (TTradeItemClass* c = market->aClassItem[i])
            if (TTradeMenuEntry* e = menu.Add(nullptr, c->Name, kTradeMenuClassTag, nullptr))
                AddAmounts(menu, e, kMarketAmounts);
    gTradeCircularMenu.Open(market, this);
    return 0;
}

int TMegaMarketSystem::OnSelect(TTradeMenuEntry* entry)
{
    if (!entry)
        return 0;
    if (entry->parent == &menu.root)
    {
        // Only the class is remembered here; the purchase waits for an amount entry beneath it.
        pSelected = gTradeSystem.FindClass(entry->name);
        return 0;
    }
    // "No" (or any entry without an amount) buys nothing: the parked storage stays as it is.
    const TTradeAmountEntry* found = __FindAmount(kMarketAmounts, entry->name);
    const int a = found ? found->amount : 0;
    if (a <= 0)
        return 0;
    // Searched again instead of being kept from OnOpen, because the storage may have moved away or
    // been filled while the menu was open.
    TTradeStorage* storage = FindPlayerStorage(pMarket);
    if (!storage)
    {
        ForceExitMsg(kMarketNoValidStorage);
        return 0;
    }
    if (!pSelected)
        return 0;
    // A wholesale storage holds 16 classes: a new one is refused before anything is paid.
    auto& held = storage->StorageWholeSale.mClassAmount;
    if (held.GetCount() >= kWholesaleClasses && held.Find(pSelected) < 0)
    {
        ForceExitMsg(kMarketNotEnoughStorage);
        return 0;
    }
    // One item is created before the checks because price and unit size are read from it. From
    // here on each path must either delete it or hand it to the storage.
    TTradeItem* item = gTradeSystem.CreateItem(pSelected->Name, TMatrix::cIdentity, 1, 1, -1);
    if (!item)
    {
        LogError("TMegaMarketSystem::OnSelect", "'%s': no item to sell", pSelected->Name.GetString());
        return 0;
    }
    const float total = item->GetPrice(pMarket) * float(a);
    int reason = 0;
    // The market's stock is cut to whole units: 19.9 in stock counts as 19, so a purchase of 20 is
    // refused. The tests run in order and the first failure gives the message. For space, 20 units
    // of size 1.5 on top of 80 used make 110, which a capacity of 100 refuses. Without a game
    // logic manager, money is neither checked nor charged.
    if (a > int(pMarket->amount))
        reason = kMarketNotEnoughItems;
    else if (item->unitsize * float(a) + storage->usedstoragespace > storage->spacecapacity)
        reason = kMarketNotEnoughStorage;
    else if (gGameLogicManager && total > gGameLogicManager->status.money)
        reason = kMarketNotEnoughMoney;
    if (reason)
    {
        ForceExitMsg(reason);
        item->Delete(1);
        return 0;
    }
    // Reached only after every check has passed, so a refused purchase leaves the storage's type,
    // the player's money and the market's stock unchanged.
    storage->StorageType = kStorageWholesale;
    if (gGameLogicManager)
        gGameLogicManager->status.SpendMoney(total, kReasonTrade, pSelected->Name);
    // The single item goes in together with the count, so a batch of 100 does not need 100 items.
    storage->_AddWholesale(item, a);
    pMarket->Take(float(a));
    return 0;
}

// ---------------------------------------------------------------------------
// The pipe menu

int TTradePipeMenu::OnOpen(TNodeObject* object, int action)
{
    // Returns 1 for anything but a pipe with a source, leaving the previous pipe and menu
    // untouched; 0 means the menu was opened.
    if (!object || object->GetClassName() != kPipeClassName || action != kTradeMenuAction)
        return 1;
    TTradeStoragePipe* pipe = static_cast<TTradeStoragePipe*>(object);
    TTradeStorage* source = pipe->pSourceTradeStorage;
    if (!source)
        return 1;
    pPipe = pipe;
    selected = -1;
    menu.Clear(sHandlerName);
    for (int i = 0; i < source->aClassItem.count && i < kTradeMenuEntries; ++i)
    {
        TTradeItemClass* c = source->aClassItem[i];
        TTradeMenuEntry* e = c ? menu.Add(nullptr, c->Name, 0, nullptr) : nullptr;
        if (!e)
            continue;
        AddAmounts(menu, e, kPipeAmounts);
        // Indexed by the entry just added and not by i, because null classes and failed adds leave
        // gaps. If class 0 is null, class 1 becomes entry 0 and its storage goes to aChild[0].
        // RefreshAmounts and OnSelect use the same entry index.
        aChild[menu.root.sub.count - 1] = i < source->aStorage.count ? source->aStorage[i] : nullptr;
    }
    // The entries get their enabled state before the menu is shown.
    OnRefresh();
    gTradeCircularMenu.Open(pipe, this);
    return 0;
}

void TTradePipeMenu::OnRefresh()
{
    if (!pPipe || !pPipe->pSourceTradeStorage)
        return;
    TTradeStorage* source = pPipe->pSourceTradeStorage;
    // Without a target no class can be poured. A target that has adopted a class accepts that
    // class alone, unless it is empty.
    TTradeStorage* target = pPipe->FindTarget();
    for (int i = 0; i < menu.root.sub.count; ++i)
    {
        TTradeMenuEntry* e = menu.root.sub[i];
        TTradeItemClass* c = gTradeSystem.FindClass(e->name);
        if (!target)
            e->enabled = 0;
        else if (target->pAdoptedClass)
            e->enabled = target->pAdoptedClass == c || target->amount == 0.0f;
        // The source needs at least one whole unit: 0.8 is cut to 0 and disables the class.
        if (e->enabled && int(source->GetAmount(c)) == 0)
            e->enabled = 0;
    }
}

// Stock and price come from the class's own child storage when there is one, otherwise from the
// pipe's source. The entry must not be null, as its name is read without a test.
void TTradePipeMenu::RefreshAmounts(TTradeMenuEntry* classEntry)
{
    const int index = IndexIn(menu.root, classEntry);
    TTradeStorage* s = index >= 0 && aChild[index] ? aChild[index] : (pPipe ? pPipe->pSourceTradeStorage : nullptr);
    TTradeItemClass* c = gTradeSystem.FindClass(classEntry->name);
    if (!s || !c)
        return;
    const float price = c->unitprice * s->pricefactor;
    const float money = gGameLogicManager ? gGameLogicManager->status.money : 0.0f;
    for (int i = 0; i < classEntry->sub.count; ++i)
    {
        TTradeMenuEntry* e = classEntry->sub[i];
        const TTradeAmountEntry* a = __FindAmount(kPipeAmounts, e->name);
        if (!a)
            continue;
        e->enabled = 1;
        // "Full" needs some stock but is not checked against money. A fixed amount needs that much
        // stock and, unless the storage is the player's, the money for it. With a unit price of
        // 0.5, a price factor of 2 and 800 in money, 500 stays enabled if in stock, while 1000 is
        // disabled.
        if (a->amount == 0)
            e->enabled = s->amount > 0.0f;
        else if ((!s->playerowned && price * float(a->amount) > money) || s->amount < float(a->amount))
            e->enabled = 0;
        strncpy(e->text, a->text, kTradeMenuText - 1);
    }
}

void TTradePipeMenu::RefreshOpen()
{
    // Does nothing unless this menu is the one open. The entries are updated before the circular
    // menu is refreshed, so that it works from current states.
    if (gTradeCircularMenu.GetOpenHandler() != this)
        return;
    OnRefresh();
    if (selected >= 0 && selected < menu.root.sub.count)
        RefreshAmounts(menu.root.sub[selected]);
    gTradeCircularMenu.RefreshOpen();
}

int TTradePipeMenu::OnSelect(TTradeMenuEntry* entry)
{
    if (!entry || !pPipe)
        return 0;
    if (entry->parent == &menu.root)
    {
        // The index is kept as well as the class because the amount step needs it to find both the
        // class entry and its child storage.
        selected = IndexIn(menu.root, entry);
        RefreshAmounts(entry);
        pPipe->pClass = gTradeSystem.FindClass(entry->name);
        return 0;
    }
    if (!entry->enabled)
        return 0;
    // Tested before the amount lookup, which would not find this entry and would return without
    // cancelling the pour.
    if (entry->name == kNo)
    {
        pPipe->pClass = nullptr;
        pPipe->CancelLimited();
        return 1;
    }
    const TTradeAmountEntry* a = __FindAmount(kPipeAmounts, entry->name);
    if (!a || selected < 0 || selected >= menu.root.sub.count)
        return 0;
    pPipe->pClass = gTradeSystem.FindClass(menu.root.sub[selected]->name);
    float units = float(a->amount);
    if (a->amount == 0)
    {
        if (!pPipe->pTargetTradeStorage)
            return 1;
        // "Full" asks for the target's whole capacity, so a target of 8000 gives a limit of 8000
        // units whatever it already holds.
        units = pPipe->pTargetTradeStorage->capacity;
    }
    pPipe->StartLimited(units, aChild[selected]);
    return 1;
}

// ---------------------------------------------------------------------------
// Moving whole items through pipes

namespace
{
// A pipe that can pour this scan, with its world position (read once per scan, not once per storage).
struct TScanPipe
{
    TTradeStoragePipe* pipe;
    TTradeStorage* target;  // the pipe's target, kept in step with the pipe during the scan
    float x, y, z;
    bool itemTransfer;
};

// The world-axis bounds of a storage's box: a point outside them is outside the box, so most pairs
// are settled without taking the point into the storage's frame.
struct TWorldBounds
{
    float min[3], max[3];
};

// Turns the local box into a centre and half sizes, then into an axis-aligned box around the
// rotated one. Without a node the local box is taken as it stands.
TWorldBounds __WorldBounds(const TTradeStorage* s)
{
    TWorldBounds b;
    const TVector c((s->box.min.x + s->box.max.x) * 0.5f, (s->box.min.y + s->box.max.y) * 0.5f,
                    (s->box.min.z + s->box.max.z) * 0.5f, 1.0f);
    const float h[3] = {(s->box.max.x - s->box.min.x) * 0.5f, (s->box.max.y - s->box.min.y) * 0.5f,
                        (s->box.max.z - s->box.min.z) * 0.5f};
    if (!s->pNode)
    {
        const float cc[3] = {c.x, c.y, c.z};
        for (int j = 0; j < 3; ++j)
            b.min[j] = cc[j] - h[j], b.max[j] = cc[j] + h[j];
        return b;
    }
    // The frame maps world to local by the rows: world = t + x row0 + y row1 + z row2.
    const TMatrix& m = s->pNode->GetWorldMatrix();
    const TVector t = m.GetTranslation(), r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2);
    const float centre[3] = {t.x + c.x * r0.x + c.y * r1.x + c.z * r2.x, t.y + c.x * r0.y + c.y * r1.y + c.z * r2.y,
                             t.z + c.x * r0.z + c.y * r1.z + c.z * r2.z};
    // Each world half size adds up the absolute share of every local axis, so opposite signs
    // cannot cancel. With half sizes 2 and 1 turned 45 degrees in their plane, each of the two
    // world axes gets 0.707 * 2 + 0.707 * 1, about 2.12.
    const float half[3] = {std::fabs(r0.x) * h[0] + std::fabs(r1.x) * h[1] + std::fabs(r2.x) * h[2],
                           std::fabs(r0.y) * h[0] + std::fabs(r1.y) * h[1] + std::fabs(r2.y) * h[2],
                           std::fabs(r0.z) * h[0] + std::fabs(r1.z) * h[1] + std::fabs(r2.z) * h[2]};
    for (int j = 0; j < 3; ++j)
    {
        // A little slack keeps rounding from settling a point on the box's face as outside.
        const float slack = 1e-3f * (1.0f + std::fabs(centre[j]) + half[j]);
        // The slack grows with distance from the origin, as float rounding does: a centre at 1000
        // with a half size of 4 gives 0.001 * 1005, about 1.0. It may let extra points through,
        // which ContainsWorld then settles.
        b.min[j] = centre[j] - half[j] - slack;
        b.max[j] = centre[j] + half[j] + slack;
    }
    return b;
}
}  // namespace

void __ScanPipeTransfers()
{
    // The pouring pipes, gathered once; the list keeps its capacity from scan to scan.
    static std::vector<TScanPipe> pipes;
    pipes.clear();
    for (TTradeStoragePipe* p = __FirstActivePipe(); p; p = p->pNext)
    {
        TTradeStorage* source = p->pSourceTradeStorage;
        // A pipe whose source has nothing of its class is left out of the whole scan, so it is
        // neither connected nor stopped here.
        if (!source || source->isEmpty(p->SourceClass()) || !p->pNode)
            continue;
        const TVector at = p->pNode->GetWorldMatrix().GetTranslation();
        pipes.push_back({p, p->pTargetTradeStorage, at.x, at.y, at.z, (p->flags & kPipeItemTransfer) != 0});
    }
    bool offered = false;
    for (TTradeStorage* s = __FirstActiveStorage(); s; s = s->pActiveNext)
    {
        const TWorldBounds bounds = __WorldBounds(s);
        const bool target = (s->flags & kStoragePipeTarget) != 0;
        for (TScanPipe& entry : pipes)
        {
            TTradeStoragePipe* p = entry.pipe;
            // The cheap bounds come first; ContainsWorld runs only for points that pass them, and
            // its answer decides.
            const bool inside = entry.x >= bounds.min[0] && entry.x <= bounds.max[0] && entry.y >= bounds.min[1] &&
                                entry.y <= bounds.max[1] && entry.z >= bounds.min[2] && entry.z <= bounds.max[2] &&
                                s->ContainsWorld(TVector(entry.x, entry.y, entry.z, 1.0f));
            if (target)
            {
                if (entry.itemTransfer)
                    continue;
                if (inside)
                {
                    p->Connect(s);
                    // Read back from the pipe instead of assumed to be s, so later storages in
                    // this scan compare against what Connect really left there.
                    entry.target = p->pTargetTradeStorage;
                }
                else if (entry.target == s && !s->pParentStorage)
                {
                    p->Stop();
                    // Out of its box the storage is no target any more.
                    p->pTargetTradeStorage = entry.target = nullptr;
                }
                continue;
            }
            if (!inside)
                continue;
            TTradeStorage* source = p->pSourceTradeStorage;
            if (!entry.itemTransfer || source->aItem.count == 0)
                continue;
            // The count is the smaller of the whole units at the source and the target's capacity:
            // 12.7 against 8 offers 8. Capacity ignores what the target already holds, so the
            // confirm step has to cope with refused items.
            const int have = int(source->amount), room = int(s->capacity);
            const int c = have < room ? have : room;
            TTradeItemClass* itemClass = source->aItem[0]->pClass;
            if (c <= 0 || !s->isClassAcceptable(itemClass, 1))
                continue;
            // Seeing the pending pair again keeps its request open, so the dialog is not raised
            // anew on each scan.
            if (gItemTransfer.open && gItemTransfer.source == source && gItemTransfer.target == s)
                offered = true;
            if (gItemTransfer.open)
                continue;
            gItemTransfer = TItemTransferRequest{source, s, itemClass, c, 1};
            offered = true;
            gTradeCircularMenu.ShowDialog(kTransferText, kTransferCaption, kTradeDialogOk, kTradeDialogGameScreen,
                                             __ConfirmItemTransfer, nullptr);
        }
    }
    // The pending pair was not met in this scan, for example because the pipe left the box, so the
    // slot is freed for a later offer.
    if (!offered)
        gItemTransfer.open = 0;
}

void __ConfirmItemTransfer(void*)
{
    // Copied and cleared before any goods move, so the request cannot be carried out twice.
    TItemTransferRequest r = gItemTransfer;
    gItemTransfer = TItemTransferRequest{};
    if (!r.source || !r.target || !r.itemClass || r.count <= 0)
        return;
    // The loop follows what Take returned and not what was asked for, so no more items are made
    // than units were removed.
    const int made = int(r.source->Take(float(r.count)));
    for (int i = 0; i < made; ++i)
    {
        TTradeItem* item = gTradeSystem.CreateItem(r.itemClass->Name, TMatrix::cIdentity, 1, 1, -1);
        if (!item)
        {
            // No item left to be made of it: the rest stays in the source.
            r.source->AddAmount(r.itemClass, float(made - i));
            break;
        }
        // What the target refuses goes back to the source, or is gone when that is full too.
        if (r.target->AddChecked(item, 1) != 0 && r.source->AddChecked(item, 1) != 0)
            item->Delete(1);
    }
}
