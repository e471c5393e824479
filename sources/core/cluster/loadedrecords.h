#pragma once
// Where the records that cluster data installed lie. A keeping load replaces the elements of every
// class its data holds, but the records it replaced stay where the data that holds them lies (a
// dependency's repository outlives the load of the data that needs it), and the references that were
// relinked to them stay valid: a layout keeps its textures when a level's textures replace them.

class TCluster;

// Whether address is the start of a record of the class in a block that cluster data installed into
// the cluster since its last clear (a load into the existing objects installs none).
bool IsLoadedClusterRecord(const TCluster* cluster, const void* address, int classId);
// The n-th block of the class installed since the cluster's last clear, in load order: its first
// record, with its record count in count; null past the last one.
const void* GetLoadedClusterBlock(const TCluster* cluster, int classId, int n, int* count);
