// Dynamics state saves read from a save game: the 2196-byte image checked against a node tree,
// then put back and saved again.
#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "fuzz.h"

namespace
{
// A root with four children, the second with two children of its own, in the node storage.
TNode* Tree()
{
    static TNode* root = nullptr;
    if (root)
        return root;
    root = gNodeManager->CreateNode(TName("root"));
    TNode* parent = root;
    for (int i = 0; i < 6; ++i)
    {
        TNode* n = gNodeManager->CreateNode(TName("part"));
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(float(i), 0, 0, 1));
        n->local = m;
        (i == 2 || i == 3 ? parent : root)->AttachChild(n, 1);
        if (i == 1)
            parent = n;
    }
    gNodeManager->CreateNode(TName("outside"));
    return root;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    TNode* root = Tree();
    TDynamicsStateSave state;
    if (state.Read(data, int(size), root) != 0)
        return 0;
    state.Restore(root, -1);
    state.Save(root, -1);
    state.Restore(root, int(state.flags | kStateWorld));
    for (int i = 0; i < root->GetChildCount(); ++i)
        root->GetChild(i)->SetVisible(1, 0);
    return 0;
}
