// The farm rules' place in the level's load: the gardens, the maintenance objects and the doors
// bound to the level, the interaction menus, and the gardens' debug figures.
#include <cstdio>

#include "core/math/matrix.h"
#include "core/system/random.h"
#include "engine/render/prop.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/trademenu.h"
#include "farm/gamelogic/economy/tradedraw.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/farmrules/infowindows.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/numbertext.h"

namespace
{
TGameLogicManager* Game()
{
    return gGameLogicManager;
}

template <class T, int N>
T* At(MArray<TGameRecord<N>>& records, int i)
{
    return reinterpret_cast<T*>(records[i]);
}

// A garden bed's debug lines above it and a line to each item of its storage.
void RenderBed(TGardenBed* bed)
{
    char lines[kGardenDebugLines][32];
    if (!bed->pNode || !bed->DebugLines(lines))
        return;
    static const TColor kText(1.0f, 1.0f, 1.0f, 1.0f);
    const TVector at = bed->pNode->GetWorldMatrix().GetTranslation();
    for (int k = 0; k < kGardenDebugLines; ++k)
        TTradeDraw::Text3D(TVector(at.x, at.y + 1.0f - 0.15f * float(k), at.z, 1.0f), kText, lines[k]);
    TTradeStorage* storage = bed->pTradeStorage;
    for (int k = 0; storage && k < storage->aItem.count; ++k)
    {
        TTradeItem* item = storage->aItem[k];
        if (item && item->pNode && item->pNode->IsVisible())
            TTradeDraw::Line(at, item->pNode->GetWorldMatrix().GetTranslation(), kText);
    }
}
}  // namespace

void __BindFarmRules()
{
    TGameLogicManager* game = Game();
    if (!game)
        return;
    gFarmMenus.garden.Build(reinterpret_cast<TGarden* const*>(game->aGarden.GetData()), game->aGarden.count,
                            reinterpret_cast<TGardenCrop* const*>(game->aGardenCrop.GetData()), game->aGardenCrop.count);
    gFarmMenus.LinkPoints(reinterpret_cast<TCircularMenu* const*>(game->aCircularMenu.GetData()),
                          game->aCircularMenu.count);
    // The objects shown with the level start their service (their nodes were shown before they
    // could hear of it).
    for (int i = 0; i < game->aMaintenanceObject.count; ++i)
    {
        TMaintenanceObject* object = At<TMaintenanceObject>(game->aMaintenanceObject, i);
        if (object->pNode && object->pNode->IsVisible())
            object->OnVisibilityChanged(1);
    }
    // So do the doors, whose land is known once the level's lands are.
    for (int i = 0; i < game->aGameDoors.count; ++i)
    {
        TGameDoors* door = At<TGameDoors>(game->aGameDoors, i);
        if (door->pNode && door->pNode->IsVisible())
            door->OnVisibilityChanged(1);
    }
}

void __RenderGardenDebug()
{
    TGameLogicManager* game = Game();
    if (!game || !__GardenDebug())
        return;
    for (int i = 0; i < game->aGardenBed.count; ++i)
        RenderBed(At<TGardenBed>(game->aGardenBed, i));
}
