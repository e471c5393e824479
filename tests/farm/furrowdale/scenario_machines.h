// The farm's machines as the scenarios find them in the running game.
#pragma once

#include "core/system/name.h"

// The shown machine of a machine array (vehicles or extensions) whose root node has the name.
template <class T, class TArray>
T* ShownMachine(TArray& array, const char* root)
{
    for (int i = 0; i < array.count; ++i)
    {
        T* m = T::From(array[i]);
        if (m && m->GetNode() && m->GetNode()->GetName() == TName(root) && m->GetNode()->IsVisible())
            return m;
    }
    return nullptr;
}
