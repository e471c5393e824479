#pragma once
// Helpers of the writers that make level records on the compiler's nodes: nodes and the objects
// on them by name, and new records of the game logic manager's opaque arrays.

#include <cstring>
#include <map>
#include <new>
#include <string>

#include "engine/system/node.h"

template <class T>
T* ObjectOn(TNode* node)
{
    for (int i = 0; node && i < node->GetObjectCount(); ++i)
        if (T* object = dynamic_cast<T*>(node->GetObject(i)))
            return object;
    return nullptr;
}

inline TNode* NodeOf(const std::map<std::string, TNode*>& nodes, const std::string& name)
{
    auto it = nodes.find(name);
    return it == nodes.end() ? nullptr : it->second;
}

template <class T>
T* ObjectNamed(const std::map<std::string, TNode*>& nodes, const std::string& name)
{
    return name.empty() ? nullptr : ObjectOn<T>(NodeOf(nodes, name));
}

// A new record of a game logic manager's opaque array, built as the record class on zeroed memory
// (the unused slots of its inline arrays are written into the level data too).
template <class T, class TArray>
T* AddRecord(TArray& array)
{
    auto* element = array.Add();
    if (!element)
        throw std::bad_alloc();
    static_assert(sizeof(*element) == sizeof(T));
    std::memset(static_cast<void*>(element), 0, sizeof(*element));
    return ::new (static_cast<void*>(element)) T();
}
