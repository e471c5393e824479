// A node tree written as cluster data and loaded back.

#include <cstring>
#include <new>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/memory.h"
#include "node_fixture.h"

namespace {

TClusterManagerItem* FindItem(int classId)
{
    for (int i = 0; i < gCluster->items.GetCount(); ++i)
        if (gCluster->items[i].info && gCluster->items[i].info->classId == classId)
            return &gCluster->items[i];
    return nullptr;
}

std::vector<uint8_t> SaveNodes()
{
    gNodeManager->UpdateManager(0.0f);  // nothing listed for deferred updates
    TMemoryStream stream;
    TClusterManager* managers[] = {gNodeManager};
    gCluster->Save(&stream, managers, 1);
    std::vector<uint8_t> bytes(stream.GetPointer(0), stream.GetPointer(0) + stream.GetSize());
    return bytes;
}

struct TSavedTree
{
    TMatrix world[5];
    uint32_t flags[5];
};

const char* const kNames[5] = {"SaveRoot", "SaveA", "SaveB", "SaveC", "SaveD"};

}  // namespace

class NodeClusterTest : public NodeTest
{
};

TEST_F(NodeClusterTest, TreeSurvivesSaveAndLoad)
{
    // The manager starts as the manager system begins: it listens to the cluster, the state
    // manager and the resource manager.
    const int stateListeners = gStateManager->GetMethodCount();
    gNodeManager->BeginManager();
    EXPECT_EQ(gStateManager->GetMethodCount(), stateListeners + 1);
    TClusterManagerItem* nodeItem = FindItem(kClassNode);
    TClusterManagerItem* linkItem = FindItem(kClassNodeLink);
    TClusterManagerItem* dataItem = FindItem(kClassUserData);
    ASSERT_TRUE(nodeItem && linkItem && dataItem);

    // Node records lie one after another, as cluster data holds them.
    void* nodeMemory = MemoryAlloc(5 * sizeof(TNode));
    TNode* n = static_cast<TNode*>(nodeMemory);
    for (int i = 0; i < 5; ++i)
        ::new (&n[i]) TNode();
    nodeItem->SetArray(nodeMemory, 5);
    ASSERT_EQ(gNodeManager->GetNodeCount(), 5);
    ASSERT_EQ(gNodeManager->firstNode, &n[0]);
    for (int i = 0; i < 5; ++i)
        n[i].name = TName(kNames[i]);

    // root -> A -> C, root -> B (hidden), root -> D (with user data).
    n[0].AttachChild(&n[1], 1);
    n[0].AttachChild(&n[2], 1);
    n[1].AttachChild(&n[3], 1);
    n[0].AttachChild(&n[4], 1);
    n[0].SetLocalMatrix(Translation(100, 0, 0), TName());
    TMatrix turn;
    turn.SetRotationZ(30);
    turn.SetTranslation(TVector(0, 2, 0));
    n[1].SetLocalMatrix(turn, TName());
    n[3].SetLocalMatrix(Translation(1, 1, 1), TName());
    n[2].SetVisible(0, 0);
    n[4].SetVelocity(1, 2, 3, 0);

    // The links and the user data move into their classes' arrays (as a repository holds them).
    TNodeLink links[4];
    int used = 0;
    for (int i = 0; i < 5; ++i)
    {
        const int count = n[i].children.count;
        if (count == 0)
            continue;
        std::memcpy(&links[used], n[i].children.data, count * sizeof(TNodeLink));
        n[i].children.Attach(&links[used], count);
        used += count;
    }
    ASSERT_EQ(used, 4);
    linkItem->SetArray(links, used);
    TUserData userData = {{0x11, 0x22, 0x33, 0x44}};
    n[4].userData.Attach(&userData, 1);
    n[4].hasUserData = 1;
    dataItem->SetArray(&userData, 1);

    TSavedTree before;
    for (int i = 0; i < 5; ++i)
    {
        before.world[i] = n[i].world;
        before.flags[i] = n[i].flags;
    }
    std::vector<uint8_t> first = SaveNodes();

    // Load: the node array becomes a view into the data, references relinked in place.
    std::vector<uint8_t> data = first;
    gCluster->Load(data.data(), static_cast<uint32_t>(data.size()), 0);
    for (int i = 0; i < 5; ++i)
        n[i].~TNode();
    MemoryFree(nodeMemory);

    ASSERT_EQ(gNodeManager->GetNodeCount(), 5);
    TNode* root = gNodeManager->FindNode(TName("SaveRoot"));
    ASSERT_NE(root, nullptr);
    EXPECT_GE(reinterpret_cast<uint8_t*>(root), data.data());
    EXPECT_LT(reinterpret_cast<uint8_t*>(root), data.data() + data.size());
    EXPECT_EQ(gNodeManager->firstNode, root);
    TNode* loaded[5];
    for (int i = 0; i < 5; ++i)
    {
        loaded[i] = gNodeManager->FindNode(TName(kNames[i]));
        ASSERT_NE(loaded[i], nullptr) << kNames[i];
        EXPECT_EQ(loaded[i]->world, before.world[i]) << kNames[i];
        EXPECT_EQ(loaded[i]->flags, before.flags[i]) << kNames[i];
        EXPECT_EQ(loaded[i]->nextDeferred, nullptr);
    }
    EXPECT_EQ(root->GetParent(), nullptr);
    ASSERT_EQ(root->GetChildCount(), 3);
    EXPECT_EQ(root->GetChild(0), loaded[1]);
    EXPECT_EQ(root->GetChild(1), loaded[2]);
    EXPECT_EQ(root->GetChild(2), loaded[4]);
    EXPECT_EQ(loaded[3]->GetParent(), loaded[1]);
    EXPECT_STREQ(loaded[3]->GetPath(), "SaveRoot/SaveA/SaveC");
    EXPECT_FALSE(loaded[2]->IsVisible());
    EXPECT_EQ(loaded[4]->GetVelocity().y, 2.0f);
    ASSERT_NE(loaded[4]->GetUserData(), nullptr);
    EXPECT_EQ(static_cast<TUserData*>(loaded[4]->GetUserData())->word[2], 0x33u);
    EXPECT_EQ(loaded[1]->GetUserData(), nullptr);

    // Written again unchanged, the data is the same.
    EXPECT_EQ(SaveNodes(), first);

    // The loaded tree works: moving the root moves its descendants.
    root->SetLocalMatrix(Translation(0, 0, 0), TName());
    TMatrix expected;
    expected.SetProduct(loaded[3]->local, loaded[1]->local);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(loaded[3]->world.m[i][j], expected.m[i][j], 1e-5f);
    // A loaded child array grows into storage of its own; the loaded links stay untouched.
    TNode* extra = MakeNode("SaveExtra");
    loaded[3]->AttachChild(extra, 1);
    root->AttachChild(extra, 1);
    EXPECT_EQ(root->GetChildCount(), 4);
    EXPECT_GT(root->children.capacity, 0);
    EXPECT_EQ(loaded[1]->GetChild(0), loaded[3]);

    // Leave the cluster without views into the test's buffers; clearing it also forgets the
    // moved nodes listed for the deferred update.
    root->children.Clear();
    loaded[3]->children.Clear();
    ASSERT_NE(gNodeManager->GetDeferredHead(), nullptr);
    gCluster->Clear();
    EXPECT_EQ(gNodeManager->GetNodeCount(), 0);
    EXPECT_EQ(gNodeManager->firstNode, nullptr);
    EXPECT_EQ(gNodeManager->GetDeferredHead(), nullptr);
}
