// Recording shop services of the showroom's tests: money with the money format, counters, the game
// log, spawning, the multiplayer report and environment maps.
#pragma once

#include <string>
#include <vector>

#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/showroom/shopservices.h"

namespace showroomtest
{
// Keeps money as a running balance, so purchases in a row affect each other, and records what was
// requested for later checks.
class TRecordingShop : public TShopServices
{
public:
    float GetMoney() override { return money; }
    // Returns 0 when paid and 1 when refused.
    int SpendMoney(float amount, TName reason, TName item) override
    {
        // Written before the balance is checked, so a refused payment is recorded too. The amount
        // is cut to whole units: 99.9 reads as 99.
        calls.push_back(std::string("spend ") + std::to_string(int(amount)) + " " + reason.GetString() + " " +
                        item.GetString());
        // An amount equal to the balance is accepted and leaves 0.
        if (amount > money)
            return 1;
        money -= amount;
        return 0;
    }
    void AddMoney(float amount, TName reason, TName item) override
    {
        calls.push_back(std::string("add ") + std::to_string(int(amount)) + " " + reason.GetString() + " " +
                        item.GetString());
        money += amount;
    }
    // The money format: groups of three digits and the euro sign.
    const char* MoneyText(int amount) override
    {
        // The returned pointer refers to this shared string, so it holds only until the next call;
        // copy the text to keep two amounts.
        static std::string text;
        text = std::string(FormatGrouped(amount)) + " \xE2\x82\xAC";
        return text.c_str();
    }
    void AddCounter(TName name, float delta) override
    {
        // The plus sign marks a change, while SetCounter writes an equals sign for an absolute
        // value.
        calls.push_back(std::string("counter ") + name.GetString() + " +" + std::to_string(int(delta)));
    }
    void SetCounter(TName name, float value) override
    {
        calls.push_back(std::string("counter ") + name.GetString() + " =" + std::to_string(int(value)));
    }
    void LogKey(TName key) override { calls.push_back(std::string("log ") + key.GetString()); }
    int SpawnMachine(const TMachineShopItem& item) override
    {
        // Stores a copy even when spawnResult stands for a failure, so attempts can be counted
        // either way.
        spawned.push_back(item);
        return spawnResult;
    }
    int IsMultiplayer() override { return multiplayer; }
    void SendBuyMachine(const TMachineShopItem& item) override { sent.push_back(item); }
    void RenderEnvironment(const TVector& at) override { environments.push_back(at); }

    float money = 100000;
    std::vector<std::string> calls;
    std::vector<TMachineShopItem> spawned, sent;
    std::vector<TVector> environments;
    int spawnResult = 0;
    int multiplayer = 0;
};
}  // namespace showroomtest
