// The achievement block of a player profile (59,404 bytes; a shorter input is completed with zeros,
// a longer one cut), applied over a level's achievements as a profile load without the store
// platform applies it. What is applied is written again and applied back.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/gamelogic.h"
#include "fuzz.h"

namespace
{
// Three achievements of a level: two stages, twelve stages, none.
void MakeLevel()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    const char* names[3] = {"locaFarmingHarvest", "locaLevelsAll", "locaNoStages"};
    const int stages[3] = {2, 12, 0};
    for (int i = 0; i < 3; ++i)
    {
        TAchievement* a = static_cast<TAchievement*>(static_cast<void*>(gGameLogicManager->aAchievement.Add()));
        memset(static_cast<void*>(a), 0, sizeof(TAchievement));
        a->name = TName(names[i]);
        a->stageCount = stages[i];
        for (int k = 0; k < stages[i]; ++k)
        {
            a->aStage[k].counter = TName(k % 2 ? "farming.crop.harvest" : "farming.land.buy");
            a->aStage[k].threshold = float(k + 1);
        }
    }
    gAchievementSystem.Initialize();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    MakeLevel();
    std::vector<uint8_t> block(kAchievementBlockSize, 0);
    memcpy(block.data(), data, size < block.size() ? size : block.size());
    if (gAchievementSystem.LoadFromProfile(block.data()) != 0)
        return 0;
    FuzzRoundTrip(
        "achievement_block",
        [](std::string* out) {
            std::vector<uint8_t> written(kAchievementBlockSize, 0);
            gAchievementSystem.SaveToProfile(written.data());
            out->assign(reinterpret_cast<const char*>(written.data()), written.size());
            return true;
        },
        [](const std::string& bytes) {
            return gAchievementSystem.LoadFromProfile(reinterpret_cast<const uint8_t*>(bytes.data())) == 0;
        });
    return 0;
}
