/*
 * Looks up an object by handle once, then reuses its address until it is emptied.
 */
#include "core/cluster/useridlink.h"

void* TUserIdLink::Get()
{
    if (pObject)
        return pObject;
    void* object = TClusterHandle(name).GetObject();
    if (object)
    {
        pObject = object;
        // Registers the cell's own address, so the link must not move or die before Release.
        gCluster->AddCachedPointer(&pObject);
    }
    return object;
}

void TUserIdLink::Release()
{
    if (!pObject)
        return;
    if (gCluster)
        gCluster->RemoveCachedPointer(&pObject);
    pObject = nullptr;
}
