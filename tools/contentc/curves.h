#pragma once
// Curves on level nodes: a node's polyline kept as its user data (the curve record: type, length,
// point count, then 16-byte points), read by the hired workers' roads (curves below "AI"/"Roads",
// "SlowRoad", "OffRoad") and fields made from level nodes (the curve of the node's first child).
//
//     [[curve]]
//     node = "road_01"                  # an existing [[node]]
//     points = [[0, 0, 0], [40, 0, 0]]  # 2 to 1024 points (x, y, z)

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"
#include "level.h"

class TNode;

extern const char* const kCurveKinds;
void ResetCurveEntries(const TManifest& m);
bool ReadCurveKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
void CheckCurveReferences(TManifest* m, std::vector<TContentError>* errors);
// Puts the curves on their nodes; true when the manifest has any.
bool WriteCurves(const TManifest& m, const std::map<std::string, TNode*>& nodes);
// The nodes' user data gathered for the write when no level records gather it already (null
// otherwise).
std::unique_ptr<TLevelRecordsWrite> GatherCurves(bool curves, bool levelGathers);
