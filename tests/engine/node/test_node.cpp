/*
 * Builds small node trees and checks how matrices, visibility and velocity reach descendants, and
 * what the attached objects are told. Matrix updates reach objects at once on nodes made
 * immediate, and otherwise through the manager's deferred list, which UpdateManager runs;
 * visibility changes are reported at once on both kinds. Some tests therefore run an update after
 * building the tree, so that nodes listed by the setup don't mix with those under test. The
 * fixture detaches and deletes the objects it made itself, while objects attached from a test's
 * own stack have to be detached before the test returns.
 */
#include <cstring>

#include "node_fixture.h"

// MakeNode leaves the flags alone unless asked for an immediate node, so the 7 compared here, the
// three lowest bits set, comes from the constructor.
TEST_F(NodeTest, NewNodeDefaults)
{
    TNode* node = MakeNode("fresh");
    EXPECT_EQ(node->flags, 7u);
    EXPECT_TRUE(node->IsVisible());
    EXPECT_EQ(node->local, TMatrix::cIdentity);
    EXPECT_EQ(node->world, TMatrix::cIdentity);
    EXPECT_EQ(node->GetVelocity().x, 0.0f);
    EXPECT_EQ(node->GetVelocity().w, 0.0f);
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(node->GetUserData(), nullptr);
    EXPECT_EQ(node->nextDeferred, nullptr);
}

TEST_F(NodeTest, WorldMatricesPropagateThroughTheTree)
{
    TNode* root = MakeNode("root");
    TNode* child = MakeNode("child");
    TNode* leaf = MakeNode("leaf");
    root->AttachChild(child, 1);
    child->AttachChild(leaf, 1);
    // The root is moved last on purpose: the child's world is (0, 5, 0) and the leaf's (1, 5, 0)
    // until then, so the final values appear only if the root's change is carried down two levels.
    child->SetLocalMatrix(Translation(0, 5, 0), TName());
    leaf->SetLocalMatrix(Translation(1, 0, 0), TName());
    TMatrix turn;
    turn.SetRotationY(90);
    turn.SetTranslation(TVector(10, 0, 0));
    root->SetLocalMatrix(turn, TName());
    // (1, 0, 0) turned by 90 degrees about Y is (0, 0, -1).
    ExpectMatrixNear(child->world, [&] {
        // The child's offset (0, 5, 0) lies on the Y axis, so the root's turn leaves it as it is;
        // adding the root's (10, 0, 0) gives (10, 5, 0) with the root's rotation unchanged.
        TMatrix m = turn;
        m.SetTranslation(TVector(10, 5, 0));
        return m;
    }());
    // Translation sits in row 3. The turned leaf offset (0, 0, -1) plus the child's (10, 5, 0)
    // gives (10, 5, -1).
    EXPECT_NEAR(leaf->world.m[3][0], 10.0f, 1e-5f);
    EXPECT_NEAR(leaf->world.m[3][1], 5.0f, 1e-5f);
    EXPECT_NEAR(leaf->world.m[3][2], -1.0f, 1e-5f);

    // SetWorldMatrix expresses the matrix in the parent's space.
    leaf->SetWorldMatrix(Translation(3, 4, 5), TName());
    ExpectMatrixNear(leaf->world, Translation(3, 4, 5));
    TMatrix back;
    // The local matrix is the left factor and the parent's world the right one. The order matters
    // here because the child's world holds a rotation.
    back.SetProduct(leaf->local, child->world);
    ExpectMatrixNear(back, leaf->world);
}

TEST_F(NodeTest, AttachChildKeepsTheWorldOrTheLocalMatrix)
{
    TNode* a = MakeNode("a");
    TNode* b = MakeNode("b");
    TNode* c = MakeNode("c");
    a->SetLocalMatrix(Translation(10, 0, 0), TName());
    c->SetLocalMatrix(Translation(1, 2, 3), TName());
    a->AttachChild(c, 0);  // world kept
    ExpectMatrixNear(c->world, Translation(1, 2, 3));
    // To stay at (1, 2, 3) below a parent at (10, 0, 0), the local X has to become 1 - 10 = -9.
    ExpectMatrixNear(c->local, Translation(-9, 2, 3));
    b->SetLocalMatrix(Translation(0, 100, 0), TName());
    b->AttachChild(c, 1);  // local kept, leaves a
    // The local (-9, 2, 3) computed by the previous attach is reused under b at (0, 100, 0), hence
    // Y = 100 + 2.
    ExpectMatrixNear(c->world, Translation(-9, 102, 3));
    EXPECT_EQ(a->GetChildCount(), 0);
    EXPECT_EQ(b->GetChildCount(), 1);
    EXPECT_EQ(c->GetParent(), b);
    b->AttachChild(c, 0);  // already its child: nothing
    EXPECT_EQ(b->GetChildCount(), 1);

    // Removing a child moves the last one into its place; the array grows 2n + 1.
    TNode* kids[5];
    for (int i = 0; i < 5; ++i)
    {
        kids[i] = MakeNode("kid");
        a->AttachChild(kids[i], 1);
    }
    // Growth runs 1, 3, 7: the fourth kid no longer fits in 3 and brings 7, and the fifth fits
    // without growing.
    EXPECT_EQ(a->children.capacity, 7);
    b->AttachChild(kids[1], 1);
    EXPECT_EQ(a->GetChildCount(), 4);
    // kids[4] was in slot 4 and now fills slot 1, so neither child order nor a stored index
    // survives a removal.
    EXPECT_EQ(a->GetChild(1), kids[4]);

    // No cycles: a node never goes below itself or its own descendant.
    c->AttachChild(b, 1);
    // c is still b's child, so putting b below c would close a loop. The call returns with both
    // parent links as they were.
    EXPECT_EQ(b->GetParent(), nullptr);
    c->AttachChild(c, 1);
    EXPECT_EQ(c->GetParent(), b);
}

TEST_F(NodeTest, ReplaceChildTakesTheFirstSlot)
{
    // Parent and newcomer are immediate so that the order of events within one ReplaceChild call
    // can be read without running the manager.
    TNode* parent = MakeNode("parent", true);
    TNode* first = MakeNode("first");
    TNode* second = MakeNode("second");
    TNode* other = MakeNode("other");
    TNode* newcomer = MakeNode("newcomer", true);
    parent->AttachChild(first, 1);
    parent->AttachChild(second, 1);
    other->AttachChild(newcomer, 1);
    parent->SetLocalMatrix(Translation(0, 0, 7), TName());
    parent->SetVisible(0, 0);
    // Attached after the newcomer went below its old parent, so the events counted below come from
    // ReplaceChild and not from the setup.
    TRecordingObject* object = Attach(newcomer);

    parent->ReplaceChild(newcomer);
    EXPECT_EQ(parent->GetChild(0), newcomer);
    EXPECT_EQ(parent->GetChild(1), second);
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(newcomer->GetParent(), parent);
    EXPECT_EQ(other->GetChildCount(), 0);
    // The newcomer's local matrix is identity, so its world equals the parent's: it is the local
    // matrix that is kept, not the old world.
    ExpectMatrixNear(newcomer->world, Translation(0, 0, 7));
    EXPECT_FALSE(newcomer->IsVisible());
    // Updated with "NodeForceUpdate", hidden, updated again with the empty reason.
    ASSERT_EQ(object->events.size(), 3u);
    EXPECT_EQ(object->events[0].kind, 'u');
    EXPECT_EQ(object->events[0].value, gNodeForceUpdate.value);
    EXPECT_EQ(object->events[1].kind, 'v');
    EXPECT_EQ(object->events[1].value, 0);
    EXPECT_EQ(object->events[2].value, 0);

    parent->ReplaceChild(newcomer);  // already first: nothing
    EXPECT_EQ(object->events.size(), 3u);
}

TEST_F(NodeTest, LocalMatrixEqualInTheFirstThreeColumnsChangesNothing)
{
    TNode* node = MakeNode("node", true);
    TRecordingObject* object = Attach(node);
    TMatrix m = Translation(1, 2, 3);
    node->SetLocalMatrix(m, TName());
    EXPECT_EQ(object->Count('u'), 1);
    // Both changed elements, [0][3] and [3][3], lie in the fourth column, which the comparison
    // ignores.
    TMatrix fourth = m;
    fourth.m[0][3] = 5.0f;
    fourth.m[3][3] = 2.0f;
    node->SetLocalMatrix(fourth, TName());
    EXPECT_EQ(object->Count('u'), 1);
    // The unchanged case leaves before the copy as well: the stored element stays 0 and doesn't
    // silently take the 5.
    EXPECT_EQ(node->local.m[0][3], 0.0f);
    // The force reason gets past the comparison, so the whole matrix is stored, fourth column
    // included, and the objects receive that same reason.
    node->SetLocalMatrix(fourth, gNodeForceUpdate);
    EXPECT_EQ(object->Count('u'), 2);
    EXPECT_EQ(node->local.m[0][3], 5.0f);
    EXPECT_EQ(object->events.back().value, gNodeForceUpdate.value);
}

TEST_F(NodeTest, HidingAParentTellsEveryVisibleDescendantOnce)
{
    TNode* root = MakeNode("root");
    TNode* a = MakeNode("a");
    TNode* b = MakeNode("b");
    TNode* hidden = MakeNode("hidden");
    TNode* belowHidden = MakeNode("belowHidden");
    root->AttachChild(a, 1);
    a->AttachChild(b, 1);
    root->AttachChild(hidden, 1);
    hidden->AttachChild(belowHidden, 1);
    // Hidden before objects are attached, so this change leaves no event in their records.
    hidden->SetVisible(0, 0);
    TRecordingObject* onRoot = Attach(root);
    TRecordingObject* onA = Attach(a);
    TRecordingObject* onB1 = Attach(b);
    TRecordingObject* onB2 = Attach(b);
    TRecordingObject* onHidden = Attach(hidden);
    TRecordingObject* onBelow = Attach(belowHidden);

    root->SetVisible(0, 0);
    for (TRecordingObject* o : {onRoot, onA, onB1, onB2})
    {
        ASSERT_EQ(o->Count('v'), 1);
        EXPECT_EQ(o->events[0].value, 0);
    }
    // These two nodes were not visible before the root was hidden, so nothing changed for them and
    // their objects hear nothing.
    EXPECT_EQ(onHidden->Count('v'), 0);
    EXPECT_EQ(onBelow->Count('v'), 0);
    EXPECT_FALSE(b->IsVisible());
    // A node's own visible bit is kept apart from what it inherits. b still has its bit while
    // IsVisible is false, which is how it comes back when the root is shown again.
    EXPECT_EQ(b->flags & kNodeVisible, kNodeVisible);

    root->SetVisible(0, 0);  // again: nothing
    EXPECT_EQ(onB1->Count('v'), 1);

    root->SetVisible(1, 0);
    EXPECT_EQ(onB2->Count('v'), 2);
    EXPECT_EQ(onB2->events.back().value, 1);
    // Showing the root doesn't pass a node whose own bit is off, so the subtree below it stays
    // hidden and silent.
    EXPECT_EQ(onBelow->Count('v'), 0);
    EXPECT_FALSE(belowHidden->IsVisible());

    // A child attached below a hidden node inherits the hidden state.
    root->SetVisible(0, 0);
    TNode* late = MakeNode("late");
    root->AttachChild(late, 1);
    EXPECT_FALSE(late->IsVisible());
}

TEST_F(NodeTest, ObjectsAttachDetachAndFind)
{
    TNode* n1 = MakeNode("n1");
    TNode* n2 = MakeNode("n2");
    TRecordingObject* objects7[7];
    for (int i = 0; i < 7; ++i)
        objects7[i] = Attach(n1);
    EXPECT_EQ(n1->GetObjectCount(), 7);
    EXPECT_EQ(objects7[3]->GetNode(), n1);
    // An attached object answers with its node's name, not its class name; detached, it answers
    // with the empty name.
    EXPECT_EQ(objects7[3]->GetName(), TName("n1"));

    n1->DeleteObject(objects7[1]);  // the last moves into its place
    EXPECT_EQ(n1->GetObject(1), objects7[6]);
    EXPECT_EQ(n1->GetObjectCount(), 6);
    EXPECT_EQ(objects7[1]->GetNode(), nullptr);
    EXPECT_EQ(objects7[1]->GetName(), TName());
    n2->AddObject(objects7[2]);  // moves from n1
    EXPECT_EQ(n1->GetObjectCount(), 5);
    EXPECT_EQ(objects7[2]->GetNode(), n2);
    n2->DeleteObject(objects7[1]);  // not attached there: only its node is cleared
    EXPECT_EQ(n2->GetObjectCount(), 1);

    TRecordingObject* camera = new TRecordingObject("TCamera");
    // Handing the object to the fixture's list makes TearDown detach and delete it.
    objects.push_back(camera);
    n1->AddObject(camera);
    // The search goes by the object's class name, which the recording object takes from its
    // constructor argument; the others on n1 carry the default one.
    EXPECT_EQ(n1->FindObject(TName("TCamera")), camera);
    EXPECT_EQ(n1->FindObject(TName("TLight")), nullptr);

    // Attached again to its own node, an object moves to the end (also on a full node).
    TNode* full = MakeNode("full");
    TRecordingObject* first = Attach(full);
    for (int i = 1; i < 7; ++i)
        Attach(full);
    // The object has to leave its slot before the limit of seven is checked, or adding it again to
    // a full node would end in the fatal error of an eighth object.
    full->AddObject(first);
    EXPECT_EQ(full->GetObjectCount(), 7);
    EXPECT_EQ(full->GetObject(6), first);
    EXPECT_EQ(first->GetNode(), full);

    TRecordingObject free;
    // Addresses are compared, not values: a detached object refers to the shared identity and an
    // attached one to its node's own world matrix, without a copy.
    EXPECT_EQ(&free.GetWorldMatrix(), &TMatrix::cIdentity);
    n2->SetLocalMatrix(Translation(4, 0, 0), TName());
    EXPECT_EQ(&objects7[2]->GetWorldMatrix(), &n2->world);
}

TEST_F(NodeTest, EighthObjectAndLockedRegistrationAreFatal)
{
    TNode* node = MakeNode("full");
    for (int i = 0; i < 7; ++i)
        Attach(node);
    TRecordingObject eighth;
    // The death test runs the call in a child process, so in this process the node still holds
    // seven objects afterwards.
    EXPECT_DEATH(node->AddObject(&eighth), "count too big");
    gManagerManager->lockState = kManagerLocked;
    // The node is full here too, yet the message is the one about the lock: the lock is checked
    // before the count.
    EXPECT_DEATH(node->AddObject(&eighth), "manager system 'initialize' is locked");
    EXPECT_DEATH(node->DeleteObject(objects[0]), "manager system 'initialize' is locked");
    // TearDown detaches objects before it restores the saved lock state, and detaching while
    // locked is fatal, so registration has to be open again here.
    gManagerManager->lockState = kManagerInitialized;
}

TEST_F(NodeTest, DeferredUpdatesRunOncePerNodeInListOrder)
{
    TNode* root = MakeNode("root");
    TNode* a = MakeNode("a");
    TNode* b = MakeNode("b");
    root->AttachChild(a, 1);
    root->AttachChild(b, 1);
    // Empties the list of nodes that attaching may have put there, so that the order below depends
    // on the moves of this test alone.
    gNodeManager->UpdateManager(0);
    TRecordingObject* onRoot = Attach(root);
    TRecordingObject* onA = Attach(a);
    TRecordingObject* onB = Attach(b);
    std::vector<TNode*> order;
    struct TOrderObject : TNodeObject
    {
        std::vector<TNode*>* order;
        void OnNodeUpdate(TName) override { order->push_back(pNode); }
    };
    TOrderObject ob, oa;
    ob.order = oa.order = &order;
    b->AddObject(&ob);
    a->AddObject(&oa);

    // b is listed by its own move, then the root's move reaches a, and b again. b keeps its first
    // place and isn't listed twice, and the root's second move adds nothing.
    b->SetLocalMatrix(Translation(0, 1, 0), TName("Move"));
    root->SetLocalMatrix(Translation(1, 0, 0), TName("Move"));
    root->SetLocalMatrix(Translation(2, 0, 0), TName("Move"));
    EXPECT_EQ(onRoot->Count('u') + onA->Count('u') + onB->Count('u'), 0);
    EXPECT_EQ(gNodeManager->GetDeferredHead(), b);

    gNodeManager->UpdateManager(0.016f);
    EXPECT_EQ(onRoot->Count('u'), 1);
    EXPECT_EQ(onA->Count('u'), 1);
    EXPECT_EQ(onB->Count('u'), 1);
    EXPECT_EQ(onB->events[0].value, 0);  // deferred updates carry the empty name
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], b);  // b was listed first
    EXPECT_EQ(order[1], a);
    EXPECT_EQ(gNodeManager->GetDeferredHead(), nullptr);
    EXPECT_EQ(b->nextDeferred, nullptr);

    gNodeManager->UpdateManager(0.016f);
    EXPECT_EQ(onB->Count('u'), 1);

    // Pass 0 of a state save or load forgets the list; pass 4 of a load runs the update.
    a->SetLocalMatrix(Translation(5, 0, 0), TName());
    static_cast<TStateMethods*>(gNodeManager)->OnStateSave(0, nullptr);
    gNodeManager->UpdateManager(0);
    EXPECT_EQ(onA->Count('u'), 1);
    // That the move is seen again shows that forgetting the list also resets the node's listed
    // state; otherwise a couldn't be listed a second time. The count goes from 1 to 2, so the
    // forgotten move is never made up for.
    a->SetLocalMatrix(Translation(6, 0, 0), TName());
    static_cast<TStateMethods*>(gNodeManager)->OnStateSave(4, nullptr);  // saving pass 4: nothing
    EXPECT_EQ(onA->Count('u'), 1);
    static_cast<TStateMethods*>(gNodeManager)->OnStateLoad(4, nullptr);
    EXPECT_EQ(onA->Count('u'), 2);
    // These objects live on the stack and aren't in the fixture's list, so TearDown would not
    // detach them.
    b->DeleteObject(&ob);
    a->DeleteObject(&oa);
}

TEST_F(NodeTest, NodesMovedDuringTheDeferredUpdateWaitForTheNextOne)
{
    // Objects that move each other's nodes whenever they are told (a hundred times at most, so
    // that a walk which never ends shows as a count): an update tells each listed node once; the
    // nodes moved meanwhile are listed for the next update.
    struct TMovingObject : TNodeObject
    {
        TNode* target = nullptr;
        int told = 0;
        void OnNodeUpdate(TName) override
        {
            // The count serves as the X position so that each matrix differs from the one before;
            // an equal matrix would change nothing and list nothing.
            if (++told < 100)
                target->SetLocalMatrix(Translation(static_cast<float>(told), 0, 0), TName());
        }
    };
    TNode* a = MakeNode("a");
    TNode* b = MakeNode("b");
    TMovingObject onA, onB;
    onA.target = b;
    onB.target = a;
    a->AddObject(&onA);
    b->AddObject(&onB);
    a->SetLocalMatrix(Translation(0, 1, 0), TName());
    b->SetLocalMatrix(Translation(0, 2, 0), TName());

    // a moves b, which is still listed; b moves a, which has been told already.
    gNodeManager->UpdateManager(0.016f);
    // The list is a, b. a is told and moves b, which is still waiting and isn't added again; b is
    // told and moves a, which goes on the next list alone.
    EXPECT_EQ(onA.told, 1);
    EXPECT_EQ(onB.told, 1);
    EXPECT_EQ(gNodeManager->GetDeferredHead(), a);
    EXPECT_EQ(a->nextDeferred, nullptr);
    gNodeManager->UpdateManager(0.016f);
    EXPECT_EQ(onA.told, 2);
    // This time a's move of b comes when b isn't listed, so b waits for the third update and its
    // count stays at 1.
    EXPECT_EQ(onB.told, 1);
    EXPECT_EQ(gNodeManager->GetDeferredHead(), b);
    a->DeleteObject(&onA);
    b->DeleteObject(&onB);
}

TEST_F(NodeTest, IgnoreNodeObjectUpdateMovesWithoutTellingObjects)
{
    TNode* root = MakeNode("root", true);
    TNode* child = MakeNode("child", true);
    TNode* deferred = MakeNode("deferred");
    root->AttachChild(child, 1);
    child->AttachChild(deferred, 1);
    gNodeManager->UpdateManager(0);
    TRecordingObject* onRoot = Attach(root);
    TRecordingObject* onChild = Attach(child);
    // This reason silences both routes: the immediate nodes don't call their objects, and the
    // deferred node isn't listed although its world matrix has changed.
    root->SetLocalMatrix(Translation(0, 3, 0), gIgnoreNodeObjectUpdate);
    EXPECT_EQ(child->world.m[3][1], 3.0f);
    EXPECT_EQ(deferred->world.m[3][1], 3.0f);
    EXPECT_EQ(onRoot->events.size() + onChild->events.size(), 0u);
    EXPECT_EQ(gNodeManager->GetDeferredHead(), nullptr);
}

TEST_F(NodeTest, PathsSearchAndVelocity)
{
    TNode* a = MakeNode("a");
    TNode* b = MakeNode("b");
    TNode* c = MakeNode("c");
    TNode* b2 = MakeNode("b");
    a->AttachChild(b, 1);
    b->AttachChild(c, 1);
    a->AttachChild(b2, 1);
    EXPECT_STREQ(b->GetPath(), "a/b");
    EXPECT_STREQ(c->GetPath(), "a/b/c");
    EXPECT_STREQ(a->GetPath(), "a");
    const char* first = b->GetPath();
    const char* second = c->GetPath();
    EXPECT_STREQ(first, "a/b");  // earlier results survive the next call
    // Different pointers show that the second call doesn't write over the first result; the test
    // shows this for one following call, so don't hold a path for long.
    EXPECT_NE(first, second);

    EXPECT_EQ(a->FindChild(TName("b")), b);  // depth first: b's subtree before b2
    EXPECT_EQ(a->FindChild(TName("c")), c);
    // The search includes the node it starts from, whereas HasAncestor below doesn't count a node
    // as its own ancestor.
    EXPECT_EQ(a->FindChild(TName("a")), a);
    EXPECT_EQ(b2->FindChild(TName("c")), nullptr);
    EXPECT_TRUE(c->HasAncestor(a));
    EXPECT_FALSE(a->HasAncestor(c));
    EXPECT_FALSE(c->HasAncestor(c));

    b->SetVelocity(1, 2, 3, 4);
    // c was given no velocity and reports that of b above it; the parent and the sibling of b are
    // unaffected.
    EXPECT_EQ(c->GetVelocity().z, 3.0f);
    EXPECT_EQ(a->GetVelocity().x, 0.0f);
    EXPECT_EQ(b2->GetVelocity().x, 0.0f);
}

TEST_F(NodeTest, ManagerFindsItsNodes)
{
    // Made by the manager and not by MakeNode, so the node isn't in the fixture's list and
    // TearDown doesn't delete it.
    TNode* created = gNodeManager->CreateNode(TName("NodeTestCreated"));
    EXPECT_EQ(gNodeManager->FindNode(TName("NodeTestCreated")), created);
    EXPECT_EQ(gNodeManager->FindNode(TName("NodeTestMissing")), nullptr);
    EXPECT_EQ(created->flags, 7u);
    EXPECT_EQ(gNodeManager->name, TName("Node"));
    EXPECT_EQ(gNodeManager->implementationName, TName("Node"));
}
