/*
 * Walks a node's subtree by recursion and returns at the first match, leaving the remaining
 * children and siblings unsearched.
 */
#include "farm/gamelogic/nodesearch.h"

TNodeObject* __FindObjectBelow(TNode* node, TName className)
{
    if (!node)
        return nullptr;
    if (TNodeObject* object = node->FindObject(className))
        return object;
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (TNodeObject* object = __FindObjectBelow(node->GetChild(i), className))
            return object;
    return nullptr;
}
