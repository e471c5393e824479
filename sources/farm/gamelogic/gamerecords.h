#pragma once
// Cluster records of the game object classes that the level data instantiates and whose systems
// are built elsewhere: each is held as an opaque record of its stored size until its system
// defines the class (and replaces its entry here). TGameRecord<Id> is the record of class Id of
// the cluster class table.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "engine/system/prototype.h"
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

// A system that defines one of these classes gives the class info its prototype (whose leading
// virtual-table words the cluster copies into every loaded record) and then adds the class's
// member descriptors to it; the game core keeps holding the records as opaque ones. The record
// class is proven against the class table as TClusterClass does.
template <int Id, class T>
TClassInfo* __DefineGameRecordClass(T* prototype)
{
    // Compared as an index, as TGameRecord does.
    static constexpr int kIndex = FindClusterClassIndex(Id);
    static_assert(kIndex >= 0, "class missing from the cluster class table");
    static constexpr TClusterClassEntry kEntry = kClusterClasses[kIndex];
    static_assert(sizeof(T) == size_t(kEntry.size), "record size differs from the cluster class table");
    static_assert(alignof(T) <= 4, "records sit at any 4-byte offset of cluster data");
    static_assert(onda_detail::LeadingWordCount<T>() == kEntry.words,
                  "leading virtual-table words differ from the cluster class table");
    static_assert(onda_detail::LeadingPartsInPlace<T>(),
                  "leading parts must be the record's first members, one 32-bit word apart, in a non-polymorphic record");
    TClassInfo* info = __GetGameRecordClass(Id);
    if (kEntry.words)
        info->prototype = prototype;
    return info;
}
