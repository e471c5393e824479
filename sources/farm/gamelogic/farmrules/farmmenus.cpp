/*
 * Builds the farm rules' circular menus and carries events between the menu points of the level
 * and the objects behind them. LinkPoints ties each point to an object on its node or above it,
 * and OnPoint later uses that link to pass events on. A choice comes back through
 * TFarmMenu::OnSelect, which turns the chosen item into entry names and hands them to the Choose
 * of the menu concerned. Begin must come before Add, and Add before Open.
 */
#include "farm/gamelogic/farmrules/farmmenus.h"

#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/gamelogic.h"

TFarmMenus gFarmMenus;
// The extern declaration in the header gives this constant external linkage; a const at file level
// would otherwise be private to this file.
const TName kChickenCoopPoint("CircularMenu_ChickenCoop");

namespace
{
// The level's object of a record array that is the point's object, or null.
template <int N>
void* Member(MArray<TGameRecord<N>>& records, void* object)
{
    for (int i = 0; i < records.count; ++i)
        if (static_cast<void*>(records[i]) == object)
            return object;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFarmMenu

TCircularMenuItem* TFarmMenu::Begin(TName description, TName text)
{
    // The old tree is set aside, not destroyed, because the item being chosen may belong to it.
    // Only one tree is kept, so a second Begin destroys the one retired by the first.
    pRetired = std::move(pTree);
    aName.clear();
    pTree = std::make_unique<TCircularMenuItem>();
    pTree->SetDesc(description);
    if (text.value)
        pTree->SetText(text);
    // The root's index matches the first name pushed below; Add continues from 1.
    pTree->userValue = 0;
    aName.push_back(description);
    return pTree.get();
}

TCircularMenuItem* TFarmMenu::Add(TCircularMenuItem* parent, TName description, TName text, int enabled)
{
    TCircularMenuItem* item = parent->AddItem(description, text);
    // The index is taken before the name is pushed, so it points at the name added next. After the
    // root, the first entry gets 1 and the second 2.
    item->userValue = int32_t(aName.size());
    aName.push_back(description);
    if (!enabled)
        item->flags &= ~kCircularItemEnabled;
    return item;
}

void TFarmMenu::Open(void* data)
{
    // Set releases the previous menu's handler first (possibly this one).
    gCircularMenuPoint.Set(data, pTree.get(), this);
    reopened = 1;
}

// Both the handler and the object must match, so a different menu on the same object does not
// count as open.
bool TFarmMenu::IsOpenFor(const void* data) const
{
    return gCircularMenuPoint.pHandler == this && gCircularMenuPoint.pData == data;
}

TName TFarmMenu::NameOf(const TCircularMenuItem* item) const
{
    // A null item, a negative index or one past the list gives an empty name.
    if (!item || item->userValue < 0 || size_t(item->userValue) >= aName.size())
        return TName();
    return aName[size_t(item->userValue)];
}

int TFarmMenu::OnSelect(void* data, TCircularMenuItem* item)
{
    if (!item)
        return 0;
    // Both names are read before Choose runs, because Choose may call Begin, which clears the name
    // list.
    const TName entry = NameOf(item);
    const TName parent = item->pParent ? NameOf(item->pParent) : TName();
    // Cleared first and set again by Open, so after Choose it tells whether this handler opened a
    // menu during the choice.
    reopened = 0;
    const int code = Choose(data, parent, entry);
    return reopened ? kCircularStay : code;
}

// ---------------------------------------------------------------------------
// The points

void TFarmMenus::Register()
{
    if (listening)
        return;
    // AddListener returns 0 on success. After a failure the flag stays false, and the next call
    // tries again.
    listening = gCircularMenuPoint.AddListener(this) == 0;
}

void TFarmMenus::LinkPoints(TCircularMenu* const* points, int pointCount)
{
    static const TName kBed("TGardenBed"), kMaintenance("TMaintenanceObject");
    // The trade objects' menus are the trade interactions' (a pipe's, a station's, a storage's); a
    // node that carries more than one takes the first of these.
    static const TName kTradeObjects[] = {TName("TTradeStoragePipe"), TName("TTradeStorageWholesale"),
                                          TName("TTradeStorage")};
    for (int i = 0; i < pointCount; ++i)
    {
        // Points that already have an object are skipped, so repeated linking leaves them as they
        // are.
        TCircularMenu* point = points[i];
        if (!point || point->pObject || !point->pNode)
            continue;
        // The point stands on the object's node or below it: the nearest object takes it.
        for (TNode* node = point->pNode; node && !point->pObject; node = node->GetParent())
        {
            // On each node a bed comes first, then a maintenance object, then the trade kinds. A
            // bed or object that already has a point is passed over, and the search goes on.
            if (auto* bed = static_cast<TGardenBed*>(node->FindObject(kBed)); bed && !bed->pMenu)
            {
                bed->pMenu = point;
                point->pObject = bed;
            }
            else if (auto* object = static_cast<TMaintenanceObject*>(node->FindObject(kMaintenance));
                     object && !object->pMenu)
            {
                object->pMenu = point;
                point->pObject = object;
            }
            else
                for (TName kind : kTradeObjects)
                    if (TNodeObject* trade = node->FindObject(kind); trade && !point->pObject)
                        point->pObject = trade;
        }
    }
}

int TFarmMenus::OnPoint(TCircularMenu* point, int event)
{
    if (!point)
        return 1;
    // Enter becomes 0, leave 1, and any other event 2, which is the press action.
    const int action = event == kCircularPointEnter ? 0 : event == kCircularPointLeave ? 1 : 2;
    // The coop's point is known by its node name and needs no linked object, so it is handled
    // before the pObject test.
    if (point->pNode && point->pNode->GetName() == kChickenCoopPoint)
    {
        if (event != kCircularPointPress || !gTradeLogicManager)
            return 1;
        return gTradeLogicManager->coop.OnOpen(point, kChickenCoopPoint, kCoopObjectKind);
    }
    TGameLogicManager* game = gGameLogicManager;
    if (!game || !point->pObject)
        return 1;
    // The list search tells which class the untyped object has before it is cast. It compares
    // addresses only and does not touch the object. Points of trade objects match neither list and
    // end with 1.
    if (Member(game->aGardenBed, point->pObject))
        return garden.Open(static_cast<TGardenBed*>(point->pObject), action);
    if (Member(game->aMaintenanceObject, point->pObject))
        return static_cast<TMaintenanceObject*>(point->pObject)->OnMenuAction(action);
    return 1;
}

// ---------------------------------------------------------------------------
// The handlers

int TFarmMenus::TGardenHandler::Choose(void* data, TName parent, TName entry)
{
    TGameLogicManager* game = gGameLogicManager;
    // The object is looked up again at the time of the choice, so one that is no longer in the
    // level's list is ignored without being used.
    if (!game || !Member(game->aGardenBed, data))
        return 0;
    gFarmMenus.garden.Select(static_cast<TGardenBed*>(data), parent, entry);
    // The 0 is replaced by kCircularStay in OnSelect when the selection opened this menu again.
    return 0;
}

void TFarmMenus::TCoopHandler::Release()
{
    if (gTradeLogicManager)
        gTradeLogicManager->coop.OnReset();
}

int TFarmMenus::TCoopHandler::Choose(void*, TName, TName entry)
{
    if (gTradeLogicManager)
        gTradeLogicManager->coop.OnSelect(entry);
    return 0;
}

// The names of the entries set up in OfferRepair arrive here, and the object itself decides what
// each answer means.
int TFarmMenus::TRepairHandler::Choose(void* data, TName, TName entry)
{
    TGameLogicManager* game = gGameLogicManager;
    if (!game || !Member(game->aMaintenanceObject, data))
        return 0;
    static_cast<TMaintenanceObject*>(data)->OnRepairAnswer(entry);
    return 0;
}
