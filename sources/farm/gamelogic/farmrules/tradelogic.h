#pragma once
// The trade logic manager ("TradeLogic", rate class 1: five updates a second): it holds the level's
// trade settings, runs the hourly farm rules whenever the game hour changes, owns the chicken coop
// menu and writes the coop's state as its chunk of saved games. TTradeFarmWorld is the rules' view
// of the real farm (trade storages and items, the game's random generator, the physics and terrain
// rays, the animal controllers).

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/templates/marray.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/farmrules/chickencoop.h"
#include "farm/gamelogic/farmrules/hourlyrules.h"

class TTradeSettings;

class TTradeFarmWorld : public TFarmRuleWorld
{
public:
    int ItemCount(TTradeStorage* storage) override;
    TTradeItem* ItemAt(TTradeStorage* storage, int index) override;
    float TakeAmount(TTradeStorage* storage, TName itemClass, float amount) override;
    float AddAmount(TTradeStorage* storage, float amount) override;
    void MoveItem(TTradeItem* item, TTradeStorage* from, TTradeStorage* to) override;
    void DeleteItem(TTradeItem* item) override;
    void CreateAnimal(TName itemClass, TTradeStorage* at) override;
    void SendAnimal(TTradeItem* item, const TVector& spot) override;
    void FreeAnimal(TTradeItem* item) override;
    void ShowItem(TTradeItem* item, int shown) override;
    int GetInt(int max) override;
    float Random() override;
    TVector StoragePosition(TTradeStorage* storage) override;
    float StorageMargin(TTradeStorage* storage) override;
    int RayPhysics(const TVector& from, const TVector& to) override;
    int RayTerrain(const TVector& from, const TVector& to, TVector* hit) override;
    int AllItemCount() override;
    TTradeItem* AllItemAt(int index) override;
    int IsItemActive(TTradeItem* item) override;
};

class TTradeLogicManager : public TManager, public TResourceMethods, public TClusterMethods
{
public:
    TTradeLogicManager();

    // Listens to the cluster's loads and clears.
    void BeginManager() override;
    void UpdateManager(float step) override;
    // The level is loaded: the first settings object is used and its single storages become farm
    // property.
    void OnClusterLoad() override { OnSettingsLoaded(); }
    // The level is gone: no settings are in use.
    void OnClusterClear() override;
    void OnSettingsLoaded();
    // The game hour the rules count in: game day x 24 + whole hours of the day.
    static int32_t GameHour();

    int OnSaveGame(TGameSaveContext* context) { return coop.OnSaveGame(context); }
    int OnLoadGame(TGameSaveContext* context) { return coop.OnLoadGame(context); }

    // The level's trade settings objects (class 169).
    MArray<TTradeSettings> aSettings;
    TTradeSettings* pSettings;
    TFarmRuleWorld* world;
    TChickenCoopMenu coop;
};

extern TTradeLogicManager* gTradeLogicManager;
