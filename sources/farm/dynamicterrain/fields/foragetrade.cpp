/*
 * Positive inflow raises an action's mownAmount by a hundred per unit, so 0.5 adds 50; a null
 * action or an amount of zero or less changes nothing.
 */
#include "farm/dynamicterrain/fields/foragetrade.h"

#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/economy/trademethods.h"

namespace
{
constexpr float kPixelsPerUnit = 100.0f;

class TForageTrade : public TTradeForageMethods
{
public:
    void AddInflow(TGameForageAction* action, float amount) override
    {
        if (action && amount > 0.0f)
            action->mownAmount += amount * kPixelsPerUnit;
    }
};
}  // namespace

TTradeForageMethods& ForageTradeMethods()
{
    static TForageTrade methods;
    return methods;
}
