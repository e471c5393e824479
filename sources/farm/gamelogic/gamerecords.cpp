/*
 * Hands out one class info per class id, shared by all callers and registered from the cluster
 * class table when first asked for.
 */
#include "farm/gamelogic/gamerecords.h"

#include "core/system/fatal.h"

TClassInfo* __GetGameRecordClass(int classId)
{
    static TClassInfo infos[TCluster::kTypeTableSize];
    static const uint32_t kZeroPrototype[4] = {0, 0, 0, 0};
    const TClusterClassEntry* entry = FindClusterClass(classId);
    if (!entry)
        ONDA_ABORT("__GetGameRecordClass", "class id %d missing from the cluster class table", classId);
    TClassInfo& info = infos[classId];
    // A zero classId marks a slot not yet registered, so a prototype set later is kept.
    if (info.classId == 0)
        info._Register(entry->name, entry->id, entry->size,
                       entry->words ? const_cast<uint32_t*>(kZeroPrototype) : nullptr, entry->words);
    return &info;
}
