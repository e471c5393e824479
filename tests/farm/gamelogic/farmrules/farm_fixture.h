/*
 * Holds the farm in memory behind the TFarmRuleWorld interface, so a rule can run without a level.
 * A test fills storages through the New functions and presets the scripted integers, ray counters
 * and store settings; the rule then works through the overrides, and the test reads the lists,
 * calls, targets and shown afterwards. Items and storages belong to the farm until it is
 * destroyed: deleting an item only unlinks it, so a pointer held by a test stays valid.
 */
#pragma once
// A small recording farm for the clock rules: storages are plain lists of items and bulk amounts,
// the random generator is scripted, the ground is everywhere and nothing stands on it unless a test
// says so.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/hourlyrules.h"
#include "farm/gamelogic/farmrules/tradesettings.h"

struct TFakeFarm : TFarmRuleWorld
{
    // Adding and taking do not feed each other: AddAmount raises added alone, and TakeAmount
    // lowers amounts alone, so a test puts the bulk goods to be taken into amounts itself.
    struct TStore
    {
        std::vector<TTradeItem*> items;
        std::map<uint32_t, float> amounts;  // by class name hash
        float added = 0.0f;
        float capacity = 1e9f;
        TVector position = TVector(0, 0, 0, 1);
        float margin = 20.0f;
    };
    // Read with operator[], so a storage not seen before gets a default store instead of failing.
    std::map<TTradeStorage*, TStore> stores;
    std::vector<std::unique_ptr<TTradeStorage>> storageObjects;
    std::vector<std::unique_ptr<TTradeItem>> itemObjects;
    std::map<std::string, std::unique_ptr<TTradeItemClass>> classes;
    std::vector<TTradeItem*> level;  // every item, for the roaming rule
    std::vector<std::string> calls;
    std::map<TTradeItem*, TVector> targets;
    std::map<TTradeItem*, int> shown;
    std::deque<int> ints;  // scripted GetInt results (default: the maximum)
    float random = 0.5f;
    int physicsBlocked = 0;  // physics hits for the first n rays
    int terrainMisses = 0;   // terrain misses for the first n rays (-1: always)
    // Counts terrain rays only; RayPhysics does not add to it.
    int rays = 0;

    TTradeStorage* NewStorage(const char* name)
    {
        storageObjects.push_back(std::make_unique<TTradeStorage>());
        TTradeStorage* s = storageObjects.back().get();
        stores[s];
        names[s] = name;
        return s;
    }
    TTradeItemClass* Class(TName name)
    {
        // One class object per name, so items of the same name share a pClass pointer. A name
        // without a string is filed under the empty key.
        auto& c = classes[name.GetString() ? name.GetString() : ""];
        if (!c)
        {
            c = std::make_unique<TTradeItemClass>();
            c->Name = name;
        }
        return c.get();
    }
    TTradeItem* NewItem(TName cls, TTradeStorage* in, float quality = 1.0f, bool animal = true)
    {
        itemObjects.push_back(std::make_unique<TTradeItem>());
        TTradeItem* it = itemObjects.back().get();
        it->pClass = Class(cls);
        it->quality = quality;
        // Only a non-null mark for an animal: it is the item's own address, so nothing may be read
        // through it.
        it->pAnimalControl = animal ? reinterpret_cast<TAnimalControl*>(it) : nullptr;
        it->pStorage = in;
        if (in)
            stores[in].items.push_back(it);
        level.push_back(it);
        return it;
    }
    // A container item (egg box, milk can, feed sack).
    TTradeItem* NewContainer(TName cls, TTradeStorage* in, float amount, float capacity)
    {
        TTradeItem* it = NewItem(cls, in, 1.0f, false);
        it->amount = amount;
        it->capacity = capacity;
        return it;
    }
    int Count(TTradeStorage* s) { return int(stores[s].items.size()); }

    int ItemCount(TTradeStorage* s) override { return s ? Count(s) : 0; }
    TTradeItem* ItemAt(TTradeStorage* s, int i) override { return stores[s].items[size_t(i)]; }
    float TakeAmount(TTradeStorage* s, TName cls, float amount) override
    {
        // A class never stocked starts at 0 and yields 0. With 5 in stock, asking for 8 takes 5
        // and leaves 0.
        float& have = stores[s].amounts[cls.GetValue()];
        const float taken = amount < have ? amount : have;
        have -= taken;
        return taken;
    }
    float AddAmount(TTradeStorage* s, float amount) override
    {
        TStore& st = stores[s];
        // Only the room left is accepted: with capacity 100 and 95 already added, 10 more gives 5.
        const float added = amount < st.capacity - st.added ? amount : st.capacity - st.added;
        st.added += added;
        return added;
    }
    void MoveItem(TTradeItem* item, TTradeStorage* from, TTradeStorage* to) override
    {
        // The caller names the source, and it is not checked against pStorage; an item missing
        // from that list is still added to the target.
        Remove(from, item);
        stores[to].items.push_back(item);
        item->pStorage = to;
    }
    void DeleteItem(TTradeItem* item) override
    {
        calls.push_back("delete " + std::string(item->GetClassName().GetString()));
        if (item->pStorage)
            Remove(item->pStorage, item);
        for (size_t i = 0; i < level.size(); ++i)
            if (level[i] == item)
                level.erase(level.begin() + long(i));
    }
    void CreateAnimal(TName cls, TTradeStorage* at) override
    {
        calls.push_back("create " + std::string(cls.GetString()) + " in " + names[at]);
        NewItem(cls, at);
    }
    void SendAnimal(TTradeItem* item, const TVector& spot) override { targets[item] = spot; }
    void FreeAnimal(TTradeItem* item) override { calls.push_back("free"); }
    void ShowItem(TTradeItem* item, int on) override { shown[item] = on; }
    int GetInt(int max) override
    {
        // Scripted values come back in order and are not limited to max.
        if (ints.empty())
            return max;
        const int v = ints.front();
        ints.pop_front();
        return v;
    }
    float Random() override { return random; }
    TVector StoragePosition(TTradeStorage* s) override { return stores[s].position; }
    float StorageMargin(TTradeStorage* s) override { return stores[s].margin; }
    int RayPhysics(const TVector&, const TVector&) override
    {
        // Counts down per ray: with 2, the first two rays hit and the third is free.
        if (physicsBlocked <= 0)
            return 0;
        --physicsBlocked;
        return 1;
    }
    // The hit point is written only when 1 is returned; it lies at height 0 straight below or
    // above the start, whatever the ray's end.
    int RayTerrain(const TVector& from, const TVector&, TVector* hit) override
    {
        ++rays;
        if (terrainMisses < 0)
            return 0;
        if (terrainMisses > 0)
        {
            --terrainMisses;
            return 0;
        }
        *hit = TVector(from.x, 0.0f, from.z, 1.0f);
        return 1;
    }
    int AllItemCount() override { return int(level.size()); }
    TTradeItem* AllItemAt(int i) override { return level[size_t(i)]; }
    int IsItemActive(TTradeItem*) override { return 1; }

    std::map<TTradeStorage*, std::string> names;

private:
    // Takes out the first match and keeps the order of the rest, so later indexes move down by
    // one. An absent item changes nothing.
    void Remove(TTradeStorage* s, TTradeItem* item)
    {
        auto& v = stores[s].items;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == item)
            {
                v.erase(v.begin() + long(i));
                return;
            }
    }
};

// GoogleTest builds a new fixture object for each test, so the farm, settings and zeroed state
// carry nothing over.
class FarmRulesTest : public ::testing::Test
{
protected:
    TFakeFarm farm;
    TTradeSettings settings;
    TTradeLogicState state{};
};
