#pragma once
// The control of a loaded layout repository: the instance of the given control class with the given name.

#include "ux/ux.controlmanager.h"

template <class T>
T* Loaded(const char* className, const char* name)
{
    UX::TControlManager* manager = UX::TControlManager::Find(TName(className));
    for (int i = 0; manager && i < manager->GetCount(); ++i)
        if (manager->Get(i)->Name == TName(name))
            return dynamic_cast<T*>(manager->Get(i));
    return nullptr;
}
