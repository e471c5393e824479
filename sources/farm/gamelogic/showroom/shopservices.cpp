/*
 * Forwards the shop windows' payments, counters, log lines and machine spawning to the game's
 * global systems through one replaceable object. Callers fetch that object with GetShopServices,
 * and SetShopServices swaps it for the whole program. Money and log calls tolerate a missing game
 * logic manager.
 */
#include "farm/gamelogic/chaining.h"
#include "farm/gamelogic/showroom/shopservices.h"

#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "ogame/environment/environment.h"
#include "farm/gamelogic/numbertext.h"

namespace
{
TShopServices sDefault;
// Starts at the default object, so GetShopServices works before anything is installed.
TShopServices* sServices = &sDefault;
}  // namespace

TShopServices* GetShopServices() { return sServices; }
// Null brings the default back. Only the pointer is kept, so an installed object must outlive its
// use here.
void SetShopServices(TShopServices* services) { sServices = services ? services : &sDefault; }

float TShopServices::GetMoney() { return gGameLogicManager ? gGameLogicManager->status.money : 0.0f; }

int TShopServices::SpendMoney(float amount, TName reason, TName item)
{
    // Without a game the answer is 1, not paid, so a caller never hands out goods for free.
    return gGameLogicManager ? gGameLogicManager->status.SpendMoney(amount, reason, item) : 1;
}

void TShopServices::AddMoney(float amount, TName reason, TName item)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddMoney(amount, reason, item, 1);
}

const char* TShopServices::MoneyText(int amount) { return GetMoneyText(amount); }
void TShopServices::AddCounter(TName name, float delta) { gAchievementSystem.AddCounter(name, delta); }
void TShopServices::SetCounter(TName name, float value) { gAchievementSystem.SetCounter(name, value, 0); }
void TShopServices::LogKey(TName key)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLog(key);
}
int TShopServices::SpawnMachine(const TMachineShopItem& item) { return MachinerySystem.SpawnMachine(1, item, nullptr); }

int TShopServices::IsMultiplayer()
{
    return gSession->IsActive();
}

void TShopServices::SendBuyMachine(const TMachineShopItem&)
{
    __LogUnavailable("TShopServices", "the multiplayer purchase message");
}

// The environment map drawn again from above the machine on show.
void TShopServices::RenderEnvironment(const TVector& position)
{
    // Only the translation is set, so the view keeps the world's axes whatever way the machine
    // faces.
    TMatrix matrix = TMatrix::cIdentity;
    matrix.SetTranslation(TVector(position.x, position.y, position.z, 1.0f));
    if (gEnvironmentManager)
        gEnvironmentManager->RenderEnvironment(matrix, 15.0f, 1.0f, 1000.0f);
}

const char* FormatGrouped(int amount)
{
    return GetIntegerText(amount, nullptr, kNumberGroups);
}
