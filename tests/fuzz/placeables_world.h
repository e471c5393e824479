// The buildings of the placeables fuzz target and its seeds: a prop seam that makes a small building
// for the pools "barn" (two storages) and "shed" (a garden of two beds and a maintenance object), and
// counts the props taken and given back.
#pragma once

#include <memory>
#include <vector>

#include "engine/render/prop.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/placeables/placeables.h"

struct TFuzzBuilding
{
    TNode node, root, left, right;
    TProp prop;
    TPlaceableObject object;
    TTradeStorage storage[2];
    TGarden garden;
    TGardenBed beds[2];
    TMaintenanceObject upkeep;
};

struct TFuzzBuildings : TPlaceableSeam
{
    std::vector<std::unique_ptr<TFuzzBuilding>> buildings;
    int taken = 0, given = 0;

    TProp* TakeProp(TName pool) override
    {
        const bool barn = pool == TName("barn");
        if (!barn && pool != TName("shed"))
            return nullptr;
        ++taken;
        auto b = std::make_unique<TFuzzBuilding>();
        // The buildings die with the input: their nodes tell their objects at once instead of joining
        // the node manager's deferred list, which would keep them past that.
        for (TNode* n : {&b->node, &b->root, &b->left, &b->right})
            n->flags &= ~uint32_t(kNodeDeferredUpdate);
        b->node.AttachChild(&b->root, 0);
        b->node.AddObject(&b->prop);
        b->root.AddObject(&b->object);
        b->object.PropName = pool;
        if (barn)
        {
            b->root.AttachChild(&b->left, 0);
            b->root.AttachChild(&b->right, 0);
            b->storage[0].capacity = b->storage[1].capacity = 100.0f;
            b->left.AddObject(&b->storage[0]);
            b->right.AddObject(&b->storage[1]);
        }
        else
        {
            b->garden.aGardenBed.Add(&b->beds[0]);
            b->garden.aGardenBed.Add(&b->beds[1]);
            b->root.AddObject(&b->garden);
            b->root.AddObject(&b->upkeep);
        }
        buildings.push_back(std::move(b));
        return &buildings.back()->prop;
    }
    void GiveBackProp(TProp*) override { ++given; }
    void RevertPreview(int) override {}
};
