// Shared by the cluster sources only.
#pragma once

#include "core/system/fatal.h"

// Fatal errors of the cluster name this path as their source.
#define CLUSTER_SOURCE "sources/core/cluster/cluster"
#define CLUSTER_ABORT(method, ...) __Abort(method, CLUSTER_SOURCE, __LINE__, __VA_ARGS__)
