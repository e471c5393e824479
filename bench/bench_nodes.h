#pragma once
// A shown node of the node manager at (x, y, z) below the parent (none: a root), its world matrix
// up to date: what the machine benchmarks build their machines on.

#include "core/math/matrix.h"
#include "core/system/name.h"
#include "engine/system/node.h"

inline TNode* BenchNode(TNode* parent, float x, float y, float z)
{
    TNode* n = gNodeManager->CreateNode(TName("BenchNode"));
    n->flags = (n->flags & ~uint32_t(kNodeDeferredUpdate)) | kNodeVisible | kNodeVisibleInherited;
    TMatrix local = TMatrix::cIdentity;
    local.SetTranslation(TVector(x, y, z));
    n->local = local;
    if (parent)
        parent->AttachChild(n, 1);
    n->UpdateWorldMatrix(TName());
    return n;
}
