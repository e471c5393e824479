// The per-frame step of item-based storages: clean-up of emptied items and, for the player's
// selling storages (market stalls and sale points), one random sale a few times per game hour,
// at most the day's number of sales, with the proceeds paid out when the player comes near.
#include "core/system/random.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"

namespace
{
const TName kReasonTrade("locaMsgTrade");
const TName kNameMarket("locaMsgMarket");
constexpr float kPayOutDistance = 10.0f;
constexpr float kMinimumWait = 30.0f;
constexpr float kWaitSpan = 120.0f;
constexpr int kAlwaysHour = 18;

bool IsSellingKind(int32_t kind)
{
    return kind == 2 || kind == 3 || kind == kKindMarket;
}

void PayOut(TTradeStorage* storage)
{
    if (storage->collectedmoney != 0.0f && gGameLogicManager)
        gGameLogicManager->status.AddMoney(storage->collectedmoney, kReasonTrade, kNameMarket, 1);
    storage->collectedmoney = 0.0f;
}

// A sale counts toward the day's number, so that the storage stops at it.
void Sell(TTradeStorage* storage, TTradeItem* item)
{
    storage->collectedmoney += item->GetShownPrice(storage);
    storage->dailysold += 1;
    storage->ItemDelete(item, 0);
    item->SetShown(0);
}
}  // namespace

void TTradeStorage::_SellStep(float dt)
{
    if (kind == kKindFlexible && aItem.count == 0)
    {
        StorageType = kStorageFlexible;
        return;
    }
    if (flags & kStorageChanged)
    {
        flags &= ~kStorageChanged;
        TTradeItem* held[kStorageItems];
        const int n = aItem.count;
        for (int i = 0; i < n; ++i)
            held[i] = aItem[i];
        for (int i = 0; i < n; ++i)
            if (held[i]->amount == 0.0f || !held[i]->IsActive())
                held[i]->SetShown(0);
    }
    if (playerowned != 1 || !IsSellingKind(kind))
        return;
    if (flags & kStorageSellAll)
    {
        while (aItem.count > 0)
        {
            TTradeItem* item = aItem[aItem.count - 1];
            const int before = aItem.count;
            Sell(this, item);
            // An item that stayed (an animal without a free exit) leaves the list all the same.
            if (aItem.count == before && aItem[aItem.count - 1] == item)
            {
                item->pStorage = nullptr;
                --aItem.count;
            }
        }
        PayOut(this);
        return;
    }
    TFPPlayer* player = gGameLogicManager ? reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer) : nullptr;
    TNode* body = player ? player->GetBodyNode() : nullptr;
    if (body && collectedmoney != 0.0f && pNode &&
        body->GetWorldMatrix().GetTranslation().Distance(GetPosition()) < kPayOutDistance)
        PayOut(this);
    nextupdate -= dt;
    if (nextupdate > 0.0f)
        return;
    nextupdate = kMinimumWait + kWaitSpan * gRandom.GetFloat();
    if (dailysold >= dailysellnumber || aItem.count == 0)
        return;
    const float minute = gGameLogicManager ? gGameLogicManager->status.gametime : 0.0f;
    const int hour = int(minute * 0.016666668f);
    const int x = kAlwaysHour - hour > 0 ? kAlwaysHour - hour : 0;
    if (gRandom.GetFloat() > 1.0f - float(x) * 0.055555556f)
        return;
    const int k = int(gRandom.GetInt(uint32_t(aItem.count)));
    if (k == 0)
        return;
    Sell(this, aItem[k - 1]);
}
