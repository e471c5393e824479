#pragma once
// A reference to a cluster object by its user id: the name, and the object's address cached on
// first use. The cache cell is registered with the root cluster, which empties it when the cluster
// is cleared, so the link resolves again in the next cluster.

#include "core/cluster/cluster.h"

class TUserIdLink
{
public:
    constexpr TUserIdLink() : name(), pObject(nullptr) {}
    explicit TUserIdLink(TName userId) : name(userId), pObject(nullptr) {}

    // The object: the cached address, else the object of the user id's handle (then cached); null
    // for a null handle. A user id that the cluster does not carry is the fatal error of
    // TCluster::__GetUserIdObject.
    void* Get();
    // The user id's handle (fatal when the cluster does not carry the user id).
    TClusterHandle GetHandle() const { return TClusterHandle(name); }
    // Forgets the cached address and unregisters its cell.
    void Release();

    TName name;
    void* pObject;
};
