// The buildings of the placeables fuzz target and its seeds: a prop seam that makes a small building
// for the pools "barn" (two storages) and "shed" (a garden of two beds and a maintenance object), and
// counts the props taken and given back. The placeables tests build their buildings the same way.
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

    // The prop's node with the copy's root below it and the placeable object of the pool on the
    // root; the barn has a storage on each of two child nodes, any other pool a garden of two beds
    // and a maintenance object on its root.
    void Build(TName pool)
    {
        node.AttachChild(&root, 0);
        node.AddObject(&prop);
        root.AddObject(&object);
        object.PropName = pool;
        if (pool == TName("barn"))
        {
            root.AttachChild(&left, 0);
            root.AttachChild(&right, 0);
            storage[0].capacity = storage[1].capacity = 100.0f;
            left.AddObject(&storage[0]);
            right.AddObject(&storage[1]);
        }
        else
        {
            garden.aGardenBed.Add(&beds[0]);
            garden.aGardenBed.Add(&beds[1]);
            root.AddObject(&garden);
            root.AddObject(&upkeep);
        }
    }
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
        b->Build(pool);
        buildings.push_back(std::move(b));
        return &buildings.back()->prop;
    }
    void GiveBackProp(TProp*) override { ++given; }
    void RevertPreview(int) override {}
};
