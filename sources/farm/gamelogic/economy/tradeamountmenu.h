#pragma once
// The world menu of a store that hands out several products: the player picks a product and an
// amount, and that amount moves from the store into the storage standing in its delivery area.

#include "farm/gamelogic/economy/trademenu.h"

class TTradeItemClass;
class TTradeStorage;

class TStorageAmountMenu : public TTradeMenuHandler
{
public:
    int OnOpen(TNodeObject* object, int action) override;
    int OnSelect(TTradeMenuEntry* entry) override;
    // The first storage of the level whose node stands in the source's delivery area, or null.
    static TTradeStorage* FindDelivery(TTradeStorage* source);
    // Moves up to the asked amount of the class from the source into the target: what moved.
    static float Deliver(TTradeStorage* source, TTradeStorage* target, TTradeItemClass* itemClass, float asked);

    TTradeStorage* pSource = nullptr;
    TTradeItemClass* pSelected = nullptr;
};
extern TStorageAmountMenu gStorageAmountMenu;
