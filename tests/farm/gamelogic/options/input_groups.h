#pragma once
// Action groups of the tests in the real input manager: groups made with their actions, listed after
// the groups already there, and removed again.

#include <memory>
#include <vector>

#include "engine/input/input.h"

namespace inputtest
{
class TActionGroups
{
public:
    // A group of that name (the input manager lists its groups by name) holding these actions.
    TInputActionGroup* Add(const char* name, std::vector<TInputAction*> actions)
    {
        if (first < 0)
            first = gInputManager->groups.GetCount();
        TInputActionGroup* group = gInputManager->groups.Add();
        *group = TInputActionGroup{};
        group->name = TName(name);
        for (size_t i = 0; i < actions.size() && i < kInputGroupActions; ++i)
            group->aSortedAction[i] = actions[i];
        gInputManager->groupsSorted = 0;
        return group;
    }
    void Clear()
    {
        if (first < 0)
            return;
        gInputManager->groups.SetCount(first);
        gInputManager->sortedGroups.SetCount(0);
        gInputManager->groupsSorted = 0;
        first = -1;
    }

private:
    int first = -1;
};
}  // namespace inputtest
