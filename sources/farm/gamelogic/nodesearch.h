#pragma once
// Searches of a node's subtree for the objects attached to its nodes.

#include "core/system/name.h"
#include "engine/system/node.h"

// The first object of a class in a node's subtree (depth first, the node itself first), or null.
TNodeObject* __FindObjectBelow(TNode* node, TName className);
