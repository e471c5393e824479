#pragma once
// What the showroom and upgrade-room windows need of the game when the player pays: the money, the
// money text, achievement counters, the game log, spawning a bought machine, the multiplayer report
// of a purchase and the environment map of the machine on show. The default object serves them from
// the game core and the machinery system; tests install a recording one.

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/name.h"

struct TMachineShopItem;

class TShopServices
{
public:
    virtual ~TShopServices() {}
    virtual float GetMoney();
    // 0 paid, 1 not enough money.
    virtual int SpendMoney(float amount, TName reason, TName item);
    virtual void AddMoney(float amount, TName reason, TName item);
    // The amount in the money format (groups of three digits with ',', the currency sign).
    virtual const char* MoneyText(int amount);
    virtual void AddCounter(TName name, float delta);
    virtual void SetCounter(TName name, float value);
    // A line of the game log holding a localisation key.
    virtual void LogKey(TName key);
    // At the first free farm spawn node: 0 spawned, else no place.
    virtual int SpawnMachine(const TMachineShopItem& item);
    // A multiplayer game runs (a purchase is reported to the host).
    virtual int IsMultiplayer();
    virtual void SendBuyMachine(const TMachineShopItem& item);
    // The environment map rendered from the position (15, 1, 1000).
    virtual void RenderEnvironment(const TVector& position);
};
TShopServices* GetShopServices();
void SetShopServices(TShopServices* services);

// The amount with ',' between groups of three digits, no currency sign (a static buffer).
const char* FormatGrouped(int amount);
