#pragma once
// Cluster data holds an array of every node (its child links, its user data) in one block of the
// array's records, which each node's array views: while a gathering lives, the arrays of all nodes
// of the node manager are gathered into such a block, declared as the class's dynamic array, and
// the nodes' own buffers are put back afterwards.

#include <vector>

#include "core/cluster/cluster.h"
#include "engine/system/node.h"

template <class T, DArray<T, 0> TNode::*Member, int ClassId>
class TNodeArrayGathering
{
public:
    TNodeArrayGathering()
    {
        for (int i = 0; i < gCluster->items.GetCount() && !item; ++i)
            if (gCluster->items[i].info && gCluster->items[i].info->classId == ClassId)
                item = &gCluster->items[i];
        size_t total = 0;
        for (int i = 0; i < gNodeManager->GetNodeCount(); ++i)
            total += size_t((gNodeManager->GetNode(i)->*Member).count);
        block.resize(total);
        size_t used = 0;
        for (int i = 0; i < gNodeManager->GetNodeCount(); ++i)
        {
            DArray<T, 0>& array = gNodeManager->GetNode(i)->*Member;
            saved.push_back({array.capacity, array.count, array.data});
            for (int k = 0; k < array.count; ++k)
                block[used + size_t(k)] = array.data[k];
            // Stored as a foreign view (capacity -1), or as no array at all.
            array.data = array.count ? &block[used] : nullptr;
            array.capacity = array.count ? -1 : 0;
            used += size_t(array.count);
        }
        if (item)
            item->SetArray(used ? block.data() : nullptr, int(used));
    }
    ~TNodeArrayGathering()
    {
        for (int i = 0; i < gNodeManager->GetNodeCount() && size_t(i) < saved.size(); ++i)
        {
            DArray<T, 0>& array = gNodeManager->GetNode(i)->*Member;
            array.capacity = saved[size_t(i)].capacity;
            array.count = saved[size_t(i)].count;
            array.data = saved[size_t(i)].data;
        }
        if (item)
            item->SetArray(nullptr, 0);
    }
    TNodeArrayGathering(const TNodeArrayGathering&) = delete;
    TNodeArrayGathering& operator=(const TNodeArrayGathering&) = delete;

private:
    struct TSavedArray
    {
        int capacity;
        int count;
        T* data;
    };
    TClusterManagerItem* item = nullptr;
    std::vector<T> block;
    std::vector<TSavedArray> saved;
};

// The child links of the nodes (class 17), and their user data (class 19).
using TNodeLinkGathering = TNodeArrayGathering<TNodeLink, &TNode::children, kClassNodeLink>;
using TUserDataGathering = TNodeArrayGathering<TUserData, &TNode::userData, kClassUserData>;
