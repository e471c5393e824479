/*
 * Keeps achievements in public containers that a test fills through Add or directly, and answers
 * the displays' queries from them, with a fixed 1920 by 1200 screen and a frame time of zero.
 */
#pragma once
// Achievements of the tests: a source the displays read instead of the game's achievement system.

#include <map>
#include <memory>
#include <vector>

#include "farm/gamelogic/achievementsmenu/achievementsmenu.h"

namespace achievementstest
{
class TFakeSource : public TAchievementSource
{
public:
    int GetCount() override { return int(list.size()); }
    TAchievement* Get(int index) override { return index >= 0 && index < GetCount() ? list[size_t(index)].get() : nullptr; }
    // Scans in the order of adding, so the first of two equal names wins; null when none matches.
    TAchievement* Lookup(TName name) override
    {
        for (auto& a : list)
            if (a->name == name)
                return a.get();
        return nullptr;
    }
    TName GetClassKey(TAchievement* a) override { return a ? a->group : TName(); }
    // The count test keeps operator[] from inserting an entry for an achievement without a
    // subgroup.
    TName GetGroupKey(TAchievement* a) override { return subGroup.count(a) ? subGroup[a] : TName(); }
    // Being a key is enough: an entry with the value 0 hides too.
    int IsHidden(TAchievement* a) override { return hidden.count(a) ? 1 : 0; }
    // A counter not set before is inserted here and reads 0.
    float GetCounter(TName counter) override { return counters[counter.GetValue()]; }
    int GetRecentCount() override { return int(recent.size()); }
    // Unlike Get, this has no range check: index must be from 0 to GetRecentCount() - 1.
    TRecentAward GetRecent(int index) override { return recent[size_t(index)]; }
    void GetScreenSize(float* w, float* h) override
    {
        *w = 1920;
        *h = 1200;
    }
    float GetFrameTime() override { return 0.0f; }
    int IsMenuScreenShown() override { return menuScreen; }

    // An achievement of a class with stages of these points, `reached` of them awarded.
    TAchievement* Add(const char* name, const char* klass, std::vector<int> points, int reached)
    {
        list.push_back(std::make_unique<TAchievement>());
        TAchievement* a = list.back().get();
        a->name = TName(name);
        a->group = TName(klass);
        a->stageCount = int(points.size());
        a->stage = reached;
        for (size_t s = 0; s < points.size(); ++s)
        {
            a->aStage[s].points = points[s];
            // Thresholds rise by ten: three stages get 10, 20 and 30.
            a->aStage[s].threshold = float(10 * (s + 1));
            a->aStage[s].counter = TName("count");
            // With reached 2 of three stages, stages 0 and 1 get a nonzero time and stage 2 gets
            // 0.
            a->aStage[s].time = s < size_t(reached) ? 130000000000000000ll : 0;
        }
        return a;
    }

    // Held by pointer so that growth of the vector leaves the addresses from Add valid, also as
    // keys of subGroup and hidden.
    std::vector<std::unique_ptr<TAchievement>> list;
    std::map<TAchievement*, TName> subGroup;
    std::map<TAchievement*, int> hidden;
    std::map<int32_t, float> counters;
    std::vector<TRecentAward> recent;
    int menuScreen = 0;
};
}  // namespace achievementstest
