#pragma once
// Achievements of the tests: records of the level's achievements put into the game logic manager, as
// a level load does, and read by the displays through the real achievement system.

#include <cstring>
#include <vector>

#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/gamelogic.h"

namespace achievementstest
{
// The level's achievement records the test adds; they go again on Clear.
struct TAchievementRecords
{
    // An achievement of a class with stages of these points, `reached` of them awarded; each stage
    // counts "count" up to 10 per stage number.
    TAchievement* Add(const char* name, const char* klass, std::vector<int> points, int reached)
    {
        TAchievement* a = static_cast<TAchievement*>(static_cast<void*>(gGameLogicManager->aAchievement.Add()));
        memset(static_cast<void*>(a), 0, sizeof(TAchievement));
        a->name = TName(name);
        a->group = TName(klass);
        a->stageCount = int(points.size());
        a->stage = reached;
        for (size_t s = 0; s < points.size(); ++s)
        {
            a->aStage[s].points = points[s];
            a->aStage[s].threshold = float(10 * (s + 1));
            a->aStage[s].counter = TName("count");
            a->aStage[s].time = s < size_t(reached) ? 130000000000000000ll : 0;
        }
        return a;
    }
    TAchievement* Get(int index) { return gAchievementSystem.GetAchievement(index); }
    // The counter of the achievements' stages (registered as a level load does) at a value.
    void SetCounter(const char* name, float value)
    {
        gAchievementSystem.RegisterCounters();
        gAchievementSystem.SetCounter(TName(name), value, 1);
    }
    void Clear()
    {
        for (int i = 0; i < gAchievementSystem.GetAchievementCount(); ++i)
            for (TAchievementStage& stage : Get(i)->aStage)
                stage.description.Release();
        gGameLogicManager->aAchievement.SetCount(0);
        gAchievementSystem = TAchievementSystem();
    }
};
}  // namespace achievementstest
