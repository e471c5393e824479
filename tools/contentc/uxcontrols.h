#pragma once
// The controls of one class that the UX layouts made, found through the class's control manager.

#include "ux/ux.controlmanager.h"

template <class T>
MArray<T, 1, 4096>* ControlsOf(const char* className)
{
    // The class info ties the control's library into the program, so its manager is there to find.
    if (!T::GetClassInfo())
        return nullptr;
    auto* manager = static_cast<UX::TControlManagerTemplate<T>*>(UX::TControlManager::Find(TName(className)));
    return manager ? &manager->controls : nullptr;
}
