#pragma once
// The farm's hourly animal rules. They run once for each change of the game hour, with n the number
// of hours that passed: the chickens eat, lay eggs, go out to the run in the day and back into the
// house at night; the herd of cattle, sheep and horses eats hay, feed, straw and cut grass, gives
// milk and breeds; pasture animals keep their quality; the pigs eat and breed; every animal gives
// manure; and an animal that escaped from every storage slowly loses quality and dies. The rules
// reach the storages, the random generator, the ground and the animal controllers through
// TFarmRuleWorld, so a skip of many hours costs one pass with n hours (the per-animal quality and
// egg steps loop n times) and no allocation.

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/name.h"

class TTradeItem;
class TTradeStorage;
class TTradeSettings;
struct TTradeLogicState;

// What the rules need of the farm around them.
class TFarmRuleWorld
{
public:
    virtual ~TFarmRuleWorld() {}
    // The items of an item-based storage, in order (null: none).
    virtual int ItemCount(TTradeStorage* storage) = 0;
    virtual TTradeItem* ItemAt(TTradeStorage* storage, int index) = 0;
    // Up to `amount` of the class from an amount-based storage: what was taken.
    virtual float TakeAmount(TTradeStorage* storage, TName itemClass, float amount) = 0;
    // Adds to an amount-based storage (capped at its capacity): what was added.
    virtual float AddAmount(TTradeStorage* storage, float amount) = 0;
    // Removes the item from one item storage and adds it to another.
    virtual void MoveItem(TTradeItem* item, TTradeStorage* from, TTradeStorage* to) = 0;
    // The animal dies (the item is deleted, mode 0).
    virtual void DeleteItem(TTradeItem* item) = 0;
    // A new owned animal of the class at the storage's node.
    virtual void CreateAnimal(TName itemClass, TTradeStorage* at) = 0;
    // The animal's controller walks to the spot / is free again after a birth.
    virtual void SendAnimal(TTradeItem* item, const TVector& spot) = 0;
    virtual void FreeAnimal(TTradeItem* item) = 0;
    // Shows or hides the item's prop nodes.
    virtual void ShowItem(TTradeItem* item, int shown) = 0;
    // The game's random generator: a uniform integer 0..max, a uniform float in [0, 1).
    virtual int GetInt(int max) = 0;
    virtual float Random() = 0;
    // The storage's world position and authored margin.
    virtual TVector StoragePosition(TTradeStorage* storage) = 0;
    virtual float StorageMargin(TTradeStorage* storage) = 0;
    // A segment against the physics scene (1 when something is hit) and the terrain (1 with the hit).
    virtual int RayPhysics(const TVector& from, const TVector& to) = 0;
    virtual int RayTerrain(const TVector& from, const TVector& to, TVector* hit) = 0;
    // Every item of the level, for the roaming rule.
    virtual int AllItemCount() = 0;
    virtual TTradeItem* AllItemAt(int index) = 0;
    virtual int IsItemActive(TTradeItem* item) = 0;
};

// A free spot on the ground near a centre: up to `tries` points with x and z uniform within
// +-halfWidth; the first where a vertical segment from 100 m above to 100 m below meets no physics
// and meets the terrain gives the spot; after the last failed try the terrain hit of that point alone.
// 0 when not even that was found.
int __FindGroundSpot(TFarmRuleWorld* world, const TVector& centre, float halfWidth, int tries, TVector* spot);

class THourlyRules
{
public:
    // The hour check: h = game day x 24 + hour of day. Nothing without settings or when the hour is
    // the one last seen; otherwise every rule runs once with n = |h - previoushour|.
    static void CheckHour(TFarmRuleWorld* world, TTradeSettings* settings, TTradeLogicState* state, int32_t h);

    static void ChickenRule(TFarmRuleWorld* world, TTradeSettings* settings, TTradeLogicState* state, int n, int hour);
    static void CattleRule(TFarmRuleWorld* world, TTradeSettings* settings, int n);
    static void PastureRule(TFarmRuleWorld* world, TTradeSettings* settings, int n);
    static void PigRule(TFarmRuleWorld* world, TTradeSettings* settings, int n);
    static void RoamingRule(TFarmRuleWorld* world, int n);
};

// The most eggs waiting for egg containers.
constexpr int32_t kMaxWaitingEggs = 1000;
// The lowest quality a pasture keeps above its ceiling (see PastureRule).
constexpr float kPastureCeiling = 0.925f;
constexpr float kPastureFloor = 0.945f;
