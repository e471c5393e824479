#pragma once
// Cluster records of the game object classes that the level data instantiates and whose systems
// are built elsewhere: each is held as an opaque record of its stored size until its system
// defines the class (and replaces its entry here). TGameRecord<Id> is the record of class Id of
// the cluster class table.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "engine/system/prototypetable.h"

template <int Id>
struct TGameRecord
{
    // Compared as an index: the sanitizer build does not take a pointer compared with null as a
    // constant expression.
    static constexpr int kIndex = FindClusterClassIndex(Id);
    static_assert(kIndex >= 0, "class missing from the cluster class table");
    uint8_t raw[kClusterClasses[kIndex].size];
};

// The class info of an opaque game record class, registered with the root cluster on the first
// call. A class with leading virtual-table words gets a zero prototype: its records are not used
// as objects before their system exists.
TClassInfo* __GetGameRecordClass(int classId);
