// State saves of node trees, the prop proxy, the teleport, and saved states read back.
#include <cstring>

#include "ageia/collision.h"
#include "dynamics_fixture.h"

namespace {

// Sits on a node and counts the updates it is told about, which shows whether a restore touched
// that node at all.
struct TUpdateCounter : TNodeObject
{
    void OnNodeUpdate(TName) override { ++updates; }
    int updates = 0;
};

}  // namespace

// Builds node trees directly in the node manager, because the state save addresses nodes by their
// storage distance from the root and so depends on how they are stored.
class DynamicsStateTest : public DynamicsTest
{
protected:
    void TearDown() override
    {
        // The base teardown runs while the nodes and counters still exist. Only then are the
        // counters deleted and the node storage freed, and firstNode is cleared because it would
        // otherwise point into that storage.
        DynamicsTest::TearDown();
        for (TNodeObject* o : counters)
            delete o;
        gNodeManager->nodes.DeleteAndFree();
        gNodeManager->firstNode = nullptr;
    }
    TNode* Node(float x, float y, float z, TNode* parent = nullptr)
    {
        TNode* n = gNodeManager->CreateNode(TName("stored"));
        n->flags &= ~kNodeDeferredUpdate;
        TMatrix w = TMatrix::cIdentity;
        w.SetTranslation(TVector(x, y, z, 1));
        // The position is written before attaching, so with a parent it acts as the local place:
        // Node(1, 0, 0, root) under a root at (0, 10, 0) stands at (1, 10, 0).
        n->local = n->world = w;
        if (parent)
            parent->AttachChild(n, 1);
        return n;
    }
    TDynamicsBody* BodyAt(TNode* n, bool dynamic = true)
    {
        TDynamicsBody* b = m->CreateBody(n);
        b->SetMass(1);
        // The dynamic flag and the geometry are settled before __Create, which builds the actor
        // from them.
        if (!dynamic)
            b->SetDynamic(0);
        b->__CreateGeometry(n, kGeometryBox)->SetSize(0.2f, 0.2f, 0.2f, 0);
        b->__Create();
        return b;
    }
    TDynamicsJoint* JointAt(TNode* n, TDynamicsBody* a, TDynamicsBody* b, int type = 9)
    {
        auto* j = static_cast<TNxDynamicsJoint*>(m->CreateJoint(n, type));
        j->SetBodyA(a);
        j->SetBodyBInPlace(b);
        // Both bodies are set by now, so hiding and showing the node makes the layer joint. A null
        // b ties the joint to the world.
        n->SetVisible(0, 0);
        n->SetVisible(1, 0);
        return j;
    }
    // Owned by the fixture. A test takes a counter off its node before it ends, and TearDown
    // deletes it.
    std::vector<TNodeObject*> counters;
};

// A save has room for 16 bodies. Of the 20 here the last four are left out, and the joint follows
// in slot 16, which makes 17 entries and a body mask with bits 0 to 15 set.
TEST_F(DynamicsStateTest, CollectsTheFirstSixteenDepthFirst)
{
    TNode* root = Node(0, 10, 0);
    std::vector<TNode*> parts;
    std::vector<TDynamicsBody*> bodies;
    for (int i = 0; i < 20; ++i)
    {
        parts.push_back(Node(float(i), 0, 0, root));
        bodies.push_back(BodyAt(parts.back()));
    }
    TDynamicsJoint* j = JointAt(Node(0, 1, 0, parts[0]), bodies[0], nullptr);
    TDynamicsStateSave s;
    s.Initialize(root, 0xF0);
    ASSERT_EQ(s.count, 17);
    EXPECT_EQ(s.bodyMask, 0xFFFFu);
    EXPECT_EQ(s.flags, 0xF0u);
    // Depth first: body 0, then the joint below it comes after all bodies; bodies 1..15 follow.
    EXPECT_EQ(s.nodeIndex[0], 1);
    EXPECT_EQ(s.nodeIndex[1], 2);
    EXPECT_EQ(s.nodeIndex[15], 16);
    // Entries name their nodes by storage distance from the root, not by pointer. The parts were
    // created right after the root, so the first has distance 1; the joint's node came after all
    // of them.
    EXPECT_EQ(s.nodeIndex[16], __NodeStorageIndex(j->pNode) - __NodeStorageIndex(root));
    EXPECT_TRUE(s.matrix[3] == parts[3]->GetLocalMatrix());
}

// Saves a tree with one hidden node, disturbs it and restores it. The order of calls matters:
// Initialize collects the nodes, Save records their state, and Restore does nothing until a save
// exists.
TEST_F(DynamicsStateTest, RestoreShowsPlacesAndRests)
{
    TNode* root = Node(0, 10, 0);
    TDynamicsBody* frame = BodyAt(Node(0, 0, 0, root));
    TNode* wheelNode = Node(1, 0, 0, root);
    BodyAt(wheelNode);
    TNode* still = Node(-1, 0, 0, root);
    BodyAt(still);
    auto* counter = new TUpdateCounter();
    counters.push_back(counter);
    still->AddObject(counter);
    TDynamicsStateSave s;
    s.Restore(root, -1);  // nothing saved yet: nothing happens
    EXPECT_EQ(s.flags & kStateRestored, 0u);
    s.Initialize(root, kStateShownOnly | kStateRest | kStateRestAll);
    wheelNode->SetVisible(0, 0);
    EXPECT_EQ(s.Save(root, -1), 3);
    EXPECT_EQ(s.flags & (kStateSaved | kStateRestored), kStateSaved);
    // Slots 0 and 2 are visible and slot 1, the wheel, is hidden: binary 101 is 5.
    EXPECT_EQ(s.visibleMask, 0x5u);
    // Moved and shown again, then restored.
    TMatrix away = TMatrix::cIdentity;
    away.SetTranslation(TVector(0, 3, 0, 1));
    frame->pNode->SetLocalMatrix(away, TName());
    wheelNode->SetVisible(1, 0);
    frame->SetLinearVelocity(TVector(5, 0, 0, 0));
    counter->updates = 0;
    s.Restore(root, -1);
    EXPECT_TRUE(s.flags & kStateRestored);
    EXPECT_FALSE(wheelNode->IsVisible());  // hidden at save time stays hidden (0x40)
    EXPECT_TRUE(frame->pNode->IsVisible());
    EXPECT_EQ(frame->pNode->GetLocalMatrix().m[3][1], 0);
    // Restore compares first and leaves alone a node already in its saved place, so nothing on it
    // is updated needlessly.
    EXPECT_EQ(counter->updates, 0);  // its local matrix was already the saved one
    // The rest flags given to Initialize make the restore stop the body, whose speed was 5, and
    // mark it as settling.
    EXPECT_EQ(frame->GetLinearVelocity().x, 0);
    EXPECT_TRUE(frame->bodyFlags & kBodySettling);
    // Only detaches the counter; TearDown still deletes it.
    still->DeleteObject(counter);
}

// Follows a prop through prepare, activate, deactivate and activate again. The copy belongs to a
// pool and the prop holds it only while active, so the proxy has to carry the state of the parts
// between two activations.
TEST_F(DynamicsStateTest, PropProxyKeepsLoosePartsWhileThePropHoldsNoCopy)
{
    // A prop whose copy carries a frame and a loose part; the prop system only knows its proxy as
    // a TPropProxy.
    TPropDataPool* pool = gPropManager->CreatePool(TName("crate"));
    TNode* copyRoot = Node(0, 0, 0);
    BodyAt(Node(0, 1, 0, copyRoot));
    TNode* loose = Node(2, 1, 0, copyRoot);
    BodyAt(loose);
    gPropManager->CreatePropData(pool, copyRoot);
    TNode* propNode = Node(10, 0, 0);
    TProp* prop = gPropManager->CreateProp(pool, propNode);
    TDynamicsPropProxy* dynamics = m->propProxies.Add();
    dynamics->pProp = prop;
    prop->pProxy = dynamics;
    // Everything below goes through the base pointer, as the prop system does, so the calls must
    // reach the dynamics proxy's overrides.
    TPropProxy* proxy = prop->pProxy;

    // Prepare: the copy is taken, its tree collected, and given back with its state saved.
    proxy->Instantiate();
    EXPECT_EQ(prop->pPropData, nullptr);
    EXPECT_EQ(dynamics->state.count, 2);
    EXPECT_EQ(dynamics->state.flags, 0xF0u | kStateSaved);
    TMatrix placed;
    proxy->GetWorldMatrix(placed);
    EXPECT_TRUE(placed == TMatrix::cIdentity) << "no copy held";

    ASSERT_EQ(prop->Activate(1), 0);
    ASSERT_NE(prop->pPropData, nullptr);
    proxy->GetWorldMatrix(placed);
    // Slot 0 is the frame at (0, 1, 0) in the copy, and the prop stands at x = 10, so the result
    // is (10, 1, 0).
    EXPECT_NEAR(placed.m[3][0], 10, 1e-5f) << "slot 0 under the held copy";
    EXPECT_NEAR(placed.m[3][1], 1, 1e-5f);
    // The loose part falls over; the copy goes back to the pool and is taken again.
    TMatrix fallen = TMatrix::cIdentity;
    fallen.SetRotationZ(90);
    fallen.SetTranslation(TVector(2.5f, 0.2f, 0, 1));
    loose->SetLocalMatrix(fallen, TName());
    prop->Deactivate(0);
    // The pooled copy is disturbed on purpose while the prop does not hold it. Finding the fallen
    // matrix again after the next activation proves that it came from the proxy's saved state and
    // not from the copy.
    loose->SetLocalMatrix(TMatrix::cIdentity, TName());
    ASSERT_EQ(prop->Activate(1), 0);
    EXPECT_TRUE(loose->GetLocalMatrix() == fallen);
    EXPECT_TRUE(loose->IsVisible());
    gPropManager->UpdateManager(0.1f);  // the proxy's update is heard through the prop system

    // The prop manager is global and its entries refer to nodes that TearDown frees, so the prop
    // leaves its node and the lists are emptied here.
    propNode->DeleteObject(prop);
    gPropManager->props.SetCount(0);
    gPropManager->copies.SetCount(0);
    gPropManager->pools.SetCount(0);
    m->propProxies.DeleteAndFree();
}

// Moves a tractor whose joint couples it to an implement in a separate tree. Bit 0x10 decides
// whether the move crosses the joint; the joint itself is rebuilt at its new place in both rounds.
TEST_F(DynamicsStateTest, TeleportFollowsCouplingJointsOnlyWhenAsked)
{
    for (uint32_t follow : {0x10u, 0u})
    {
        SCOPED_TRACE(follow);
        TNode* tractorRoot = Node(0, 1, 0);
        TDynamicsBody* tractor = BodyAt(Node(0, 0, 0, tractorRoot));
        TNode* implementRoot = Node(-3, 1, 0);
        TDynamicsBody* implement = BodyAt(Node(0, 0, 0, implementRoot));
        TNode* hitch = Node(-1.5f, 0, 0, tractor->pNode);
        TDynamicsJoint* coupling = JointAt(hitch, tractor, implement);
        ASSERT_NE(coupling->joint, nullptr);
        TDynamicsBody* parked = BodyAt(Node(3, 0, 0, tractorRoot), false);
        parked->SetLinearVelocity(TVector(0, 0, 0, 0));
        TMatrix to = TMatrix::cIdentity;
        to.SetTranslation(TVector(100, 1, 0, 1));
        tractor->SetLinearVelocity(TVector(3, 0, 0, 0));
        // The move is the difference between the two matrices, 100 along x. The hitch ends at 100
        // - 1.5 = 98.5, and the implement at -3 + 100 = 97 if followed or at -3 if not.
        m->TransformNode(tractorRoot, tractorRoot->GetWorldMatrix(), to, 5 | follow);
        EXPECT_NEAR(tractor->pNode->GetWorldMatrix().m[3][0], 100, 1e-4f);
        EXPECT_NEAR(tractor->actor->GetGlobalPose().t.x, 100, 1e-4f);
        EXPECT_EQ(tractor->GetLinearVelocity().x, 0);
        EXPECT_TRUE(tractor->bodyFlags & kBodySettling);
        EXPECT_FALSE(parked->bodyFlags & kBodySettling);  // kinematic: untouched
        float implementX = implement->pNode->GetWorldMatrix().m[3][0];
        EXPECT_NEAR(implementX, follow ? 97 : -3, 1e-4f);
        ASSERT_NE(coupling->joint, nullptr);  // re-created at the new place
        EXPECT_NEAR(coupling->GetGlobalAnchor().x, 98.5f, 1e-4f);
        // The second round builds at the same places, so both trees are hidden first.
        tractorRoot->SetVisible(0, 0);
        implementRoot->SetVisible(0, 0);
    }
}

TEST_F(DynamicsStateTest, AFollowedJointLeadingBackIntoTheTreeMovesEveryBodyOnce)
{
    // A and D hang under the root; the joint under A couples them, so following it walks the root
    // again and meets D before the tree walk does.
    TNode* root = Node(0, 0, 0);
    TDynamicsBody* a = BodyAt(Node(0, 1, 0, root));
    // Tied to the world at first, because D is created after it to come later in the tree. The
    // joint is then hidden, given D as body B and shown again, which rebuilds it between the two
    // bodies.
    TDynamicsJoint* joint = JointAt(Node(1, 0, 0, a->pNode), a, nullptr);
    TNode* dNode = Node(2, 1, 0, root);
    TDynamicsBody* d = BodyAt(dNode);
    joint->pNode->SetVisible(0, 0);
    static_cast<TNxDynamicsJoint*>(joint)->SetBodyBInPlace(d);
    joint->pNode->SetVisible(1, 0);
    ASSERT_NE(joint->joint, nullptr);
    TMatrix to = TMatrix::cIdentity;
    to.SetTranslation(TVector(100, 0, 0, 1));
    m->TransformNode(root, root->GetWorldMatrix(), to, 0x10 | 0x1);
    EXPECT_NEAR(a->pNode->GetWorldMatrix().m[3][0], 100, 1e-4f);
    // D starts at x = 2, so one move gives 102. If it were moved once through the joint and again
    // by the tree walk, it would end at 202.
    EXPECT_NEAR(d->pNode->GetWorldMatrix().m[3][0], 102, 1e-4f);
    EXPECT_NEAR(d->actor->GetGlobalPose().t.x, 102, 1e-4f);
    ASSERT_NE(joint->joint, nullptr);
    EXPECT_NEAR(joint->GetGlobalAnchor().x, 101, 1e-4f);
}

// Spoils one field of a good save at a time. Read must refuse the data, name the field in the log
// and leave the target empty, since a bad index or mask would otherwise lead Restore to the wrong
// nodes.
TEST_F(DynamicsStateTest, SavedStatesAreCheckedBeforeAnythingMoves)
{
    TNode* root = Node(0, 0, 0);
    BodyAt(Node(0, 1, 0, root));
    BodyAt(Node(1, 1, 0, root));
    TNode* outside = Node(5, 5, 5);
    TDynamicsStateSave s;
    s.Initialize(root, 0);
    s.Save(root, -1);
    TDynamicsStateSave image = s;
    // The good image holds two entries, slots 0 and 1, so a mask with bit 2, 4 or 31 set refers to
    // a slot that is not in use.
    struct Case
    {
        const char* field;
        void (*spoil)(TDynamicsStateSave&, int);
    } cases[] = {
        {"count", [](TDynamicsStateSave& x, int) { x.count = 33; }},
        {"count", [](TDynamicsStateSave& x, int) { x.count = -1; }},
        {"bodyMask", [](TDynamicsStateSave& x, int) { x.bodyMask = 0x4; }},
        {"visibleMask", [](TDynamicsStateSave& x, int) { x.visibleMask = 0x80000000u; }},
        {"restMask", [](TDynamicsStateSave& x, int) { x.restMask = 0x10; }},
        {"nodeIndex", [](TDynamicsStateSave& x, int out) { x.nodeIndex[1] = out; }},
        {"nodeIndex", [](TDynamicsStateSave& x, int) { x.nodeIndex[0] = -1; }},
        {"nodeIndex", [](TDynamicsStateSave& x, int) { x.nodeIndex[0] = 0x7fffffff; }},
    };
    // The distance to a real node that does not belong to the root's tree. The index lies within
    // the node storage, so a range check alone would accept it.
    int out = __NodeStorageIndex(outside) - __NodeStorageIndex(root);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        TDynamicsStateSave bad = image;
        c.spoil(bad, out);
        TDynamicsStateSave target;
        TLogCapture log;
        EXPECT_EQ(target.Read(&bad, sizeof(bad), root), 1);
        EXPECT_TRUE(log.Contains(std::string("load context read error (") + c.field + ")"));
        EXPECT_EQ(target.count, 0);
    }
    TDynamicsStateSave taken;
    // Data of the wrong size is refused too, while the untouched image is taken over byte for
    // byte.
    EXPECT_EQ(taken.Read(&image, 100, root), 1);
    EXPECT_EQ(taken.Read(&image, sizeof(image), root), 0);
    EXPECT_EQ(std::memcmp(&taken, &image, sizeof(image)), 0);
}

// Saves the nodes and controllers, clears the cluster and loads it again. The zero count after
// Clear shows that the controllers found later come from the saved data.
TEST_F(DynamicsStateTest, ControllersComeWithTheClusterTheyAreLoadedFrom)
{
    TNxControllerManager* cm = gNxControllerManager;
    TNode* player = Node(0, 0, 0);
    player->name = TName("player");
    TNode* ghost = Node(1, 0, 0);
    ghost->name = TName("ghost");
    ghost->SetVisible(0, 0);
    cm->CreateController(player);
    cm->CreateController(ghost);
    static std::vector<uint8_t> data;
    TMemoryStream stream;
    // Saved together, so that each loaded controller can be tied to its loaded node again.
    TClusterManager* managers[] = {gNodeManager, cm};
    gCluster->Save(&stream, managers, 2);
    data.assign(stream.GetPointer(0), stream.GetPointer(0) + stream.GetSize());
    gCluster->Clear();
    EXPECT_EQ(cm->GetControllerCount(), 0);

    gCluster->Load(data.data(), uint32_t(data.size()), 0);
    ASSERT_EQ(cm->GetControllerCount(), 2);
    TController* found = cm->FindController(TName("player"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, cm->GetController(0));
    EXPECT_EQ(found->pNode->GetName(), TName("player"));
    // Hiding affects only the search by name: the ghost's controller is still loaded and stays
    // reachable at index 1.
    EXPECT_EQ(cm->FindController(TName("ghost")), nullptr) << "its node is hidden";
    EXPECT_EQ(cm->GetController(1)->pNode->GetName(), TName("ghost"));
    gCluster->Clear();
}
