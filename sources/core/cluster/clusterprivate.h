// Shared by the cluster sources only.
#pragma once

#include <cstdint>

#include "core/system/fatal.h"

// Fatal errors of the cluster name this path as their source.
#define CLUSTER_SOURCE "sources/core/cluster/cluster"
#define CLUSTER_ABORT(method, ...) __Abort(method, CLUSTER_SOURCE, __LINE__, __VA_ARGS__)

class TCluster;

// Records of a load: the blocks installed into the cluster (see loadedrecords.h) and their forgetting
// when the cluster is cleared or goes away.
void _AddLoadedBlock(const TCluster* cluster, int classId, const void* first, uint32_t bytes);
void _ForgetLoadedBlocks(const TCluster* cluster);
