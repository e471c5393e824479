/*
 * Gives the farm rules one route to the running game that also works without one. Money, clock and
 * payments go through __FarmStatus, so with no game logic manager the reads give 0, a payment
 * answers 1 and an earning is dropped.
 */
#include "farm/gamelogic/farmrules/farmgame.h"

#include "engine/system/node.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/gamelogic/gamelogic.h"

TGameStatus* __FarmStatus()
{
    return gGameLogicManager ? &gGameLogicManager->status : nullptr;
}

float __FarmMoney()
{
    const TGameStatus* status = __FarmStatus();
    return status ? status->money : 0.0f;
}

float __FarmMinutes()
{
    const TGameStatus* status = __FarmStatus();
    // Day 2 at minute 90 gives 2 x 1440 + 90 = 2970.
    return status ? float(status->gametimeday) * 1440.0f + status->gametime : 0.0f;
}

int __FarmSpend(float amount, TName reason, TName item)
{
    TGameStatus* status = __FarmStatus();
    return status ? status->SpendMoney(amount, reason, item) : 1;
}

void __FarmEarn(float amount, TName reason, TName item)
{
    if (TGameStatus* status = __FarmStatus())
        status->AddMoney(amount, reason, item, 0);
}

void __ShowFarmNode(TNode* node, int shown)
{
    // Both sides are reduced to true or false, so any nonzero value means shown.
    if (node && ((node->flags & kNodeVisible) != 0) != (shown != 0))
        node->SetVisible(shown ? 1 : 0, 0);
}

bool __FarmPlayerCanSee()
{
    TGameLogicManager* game = gGameLogicManager;
    if (!game || (!game->pPlayer && !game->pVehicle))
        return false;
    return !(gDynamicTerrainEditorManager && gDynamicTerrainEditorManager->active);
}
