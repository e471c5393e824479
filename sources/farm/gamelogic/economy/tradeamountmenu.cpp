/*
 * Builds a two-level menu from a storage's product classes, with the same list of amounts under
 * each, and moves the chosen amount into a storage nearby. OnOpen remembers the storage and fills
 * the menu. OnSelect then works in two steps, the product first and the amount second, and pSource
 * and pSelected carry the choice from one call to the next. The target is looked up only when the
 * amount is picked, so it is the storage standing there at that moment.
 */
#include "farm/gamelogic/economy/tradeamountmenu.h"

#include <cmath>

#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradestorage.h"

namespace
{
const TName kStorageClassName("TTradeStorage");
const TName kFull("trade.amount.full");

// An amount of 0 stands for all the room left in the target, which OnSelect works out.
const TTradeAmountEntry kAmounts[] = {{TName("trade.amount.50"), "50", 50},       {TName("trade.amount.100"), "100", 100},
                                      {TName("trade.amount.500"), "500", 500},    {TName("trade.amount.1000"), "1000", 1000},
                                      {TName("trade.amount.2500"), "2500", 2500}, {TName("trade.amount.5000"), "5000", 5000},
                                      {kFull, "Full", 0}};
const TName kNo("general.no");

}  // namespace

TStorageAmountMenu gStorageAmountMenu;

// Returns 1 for an object or action that is not this menu's, and 0 once the menu is open.
int TStorageAmountMenu::OnOpen(TNodeObject* object, int action)
{
    if (!object || object->GetClassName() != kStorageClassName || action != kTradeMenuAction)
        return 1;
    TTradeStorage* source = static_cast<TTradeStorage*>(object);
    pSource = source;
    menu.Clear(TName());
    for (int i = 0; i < source->aClassItem.count; ++i)
    {
        TTradeItemClass* c = source->aClassItem[i];
        TTradeMenuEntry* e = c ? menu.Add(nullptr, c->Name, 0, nullptr) : nullptr;
        if (!e)
            continue;
        for (const TTradeAmountEntry& a : kAmounts)
            menu.Add(e, a.name, 0, a.text);
        menu.Add(e, kNo, 0, nullptr);
    }
    gTradeCircularMenu.Open(source, this);
    return 0;
}

TTradeStorage* TStorageAmountMenu::FindDelivery(TTradeStorage* source)
{
    for (int i = 0; i < __StorageCount(); ++i)
    {
        TTradeStorage* s = __StorageAt(i);
        // The box is tested in the source's own space, so it moves and turns with the source.
        if (s != source && source->areabox.Contains(source->ToLocal(s->GetPosition())))
            return s;
    }
    return nullptr;
}

float TStorageAmountMenu::Deliver(TTradeStorage* source, TTradeStorage* target, TTradeItemClass* itemClass, float asked)
{
    if (!source || !target || !itemClass)
        return 0.0f;
    if (target->pAdoptedClass && target->pAdoptedClass != itemClass)
        return 0.0f;
    // With one child per product, the stock is that child's.
    TTradeStorage* stock = (source->flags & kStoragePerClass) ? source->ClassChild(itemClass) : source;
    if (!stock)
        return 0.0f;
    // The least of the asked amount, the whole units of room and the stock is moved. With a
    // capacity of 1000, 400.5 in the target, 500 asked and 250 held, the room is 599 and 250 are
    // moved.
    float n = asked;
    const float room = std::floor(target->capacity - target->amount);
    if (room < n)
        n = room;
    const float held = stock->GetAmount(itemClass);
    if (held < n)
        n = held;
    // Negated so that a NaN amount ends here as well as zero and below.
    if (!(n > 0.0f))
        return 0.0f;
    const float taken = source->Take(itemClass, n);
    const float added = target->AddAmount(itemClass, taken);
    // What the target does not take goes back.
    if (added < taken)
        source->AddAmount(itemClass, taken - added);
    return added;
}

int TStorageAmountMenu::OnSelect(TTradeMenuEntry* entry)
{
    if (!entry || !pSource)
        return 0;
    if (entry->parent == &menu.root)
    {
        pSelected = gTradeSystem.FindClass(entry->name);
        return 0;
    }
    TTradeStorage* target = FindDelivery(pSource);
    if (!target)
        return 0;
    // kNo is not among the amounts, so asked stays 0 and Deliver moves nothing.
    const TTradeAmountEntry* a = __FindAmount(kAmounts, entry->name);
    float asked = 0.0f;
    if (a)
        asked = a->amount == 0 ? target->capacity - target->amount : float(a->amount);
    Deliver(pSource, target, pSelected, asked);
    return 0;
}
