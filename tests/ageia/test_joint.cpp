// Joints: creation around the node, body lists, the setters' stored and live paths, breaking,
// skeleton moves and welded bodies.
#include <cmath>
#include <cstring>

#include "dynamics_fixture.h"

namespace {

// A listener that counts how often it is asked about a breaking joint and gives the same answer
// each time. The same type can be hung on a body or added to the manager, so a test can give each
// of them a different answer and see whose answer decides.
struct TAnswer : TDynamicsMethods
{
    explicit TAnswer(int a) : answer(a) {}
    int OnJointBreak(TDynamicsJoint*, float) override
    {
        ++calls;
        return answer;
    }
    int answer;
    int calls = 0;
};

// Hides first so that the show is a real change even for a node that is already visible. Showing
// is what builds the layer joint, and hiding drops an existing one, so a call on a live joint
// re-creates it.
void Show(TNode* n)
{
    n->SetVisible(0, 0);
    n->SetVisible(1, 0);
}

}  // namespace

// Builds the pair of bodies and the joint that the tests below start from, and keeps the pointers
// so that they can hide the node or reach the actors.
class DynamicsJointTest : public DynamicsTest
{
protected:
    // Body A static at the origin, body B dynamic at (1, 0, 0), the joint's node at the origin.
    TDynamicsJoint* Pair(int type, bool createB = true)
    {
        // With createB false, body B gets no actor here. The joint then enters both body lists but
        // stays without a layer joint until B is created and the node is shown again.
        a = MakeBox(0, 0, 0, 0.2f, 1, false);
        b = MakeBox(1, 0, 0, 0.2f, 1, true, createB);
        jointNode = MakeNode(0, 0, 0, "joint");
        TDynamicsJoint* j = m->CreateJoint(jointNode, type);
        j->SetBodyA(a);
        static_cast<TNxDynamicsJoint*>(j)->SetBodyBInPlace(b);
        Show(jointNode);
        return j;
    }
    TDynamicsBody* a = nullptr;
    TDynamicsBody* b = nullptr;
    TNode* jointNode = nullptr;
};

// Keeps two things apart: membership in the body lists, which starts as soon as the bodies are
// set, and the layer joint, which needs an actor on both sides and a shown node. Hiding undoes
// both.
TEST_F(DynamicsJointTest, CreatedOnceBothActorsExist)
{
    TDynamicsJoint* j = Pair(8, false);
    EXPECT_EQ(j->joint, nullptr);  // body B has no actor yet
    EXPECT_EQ(a->jointAFirst, j);
    EXPECT_EQ(b->jointBFirst, j);
    b->__Create();
    Show(jointNode);
    ASSERT_NE(j->joint, nullptr);
    EXPECT_EQ(j->GetState(), 1);
    EXPECT_EQ(j->desc.userData, j);
    EXPECT_EQ(m->world->GetJointCount(), 1);
    // Hidden: out of the lists and out of the world.
    jointNode->SetVisible(0, 0);
    EXPECT_EQ(j->joint, nullptr);
    EXPECT_EQ(a->jointAFirst, nullptr);
    EXPECT_EQ(b->jointBFirst, nullptr);
    EXPECT_EQ(m->world->GetJointCount(), 0);
}

TEST_F(DynamicsJointTest, StoredSettingsSurviveHideAndShow)
{
    TDynamicsJoint* j = Pair(8);
    j->SetMotor(3, 100, 1);
    // A negative argument means "leave as it is": after (3, 100, 1) and (5, -1, -1) the motor
    // holds target 5, force 100 and free spin 1.
    j->SetMotor(5, -1, -1);  // only the target changes
    phl::JointMotor motor = j->joint->GetMotor();
    EXPECT_EQ(motor.velTarget, 5);
    EXPECT_EQ(motor.maxForce, 100);
    EXPECT_EQ(motor.freeSpin, 1);
    // This drops the layer joint and makes a new one, so the values read next can only come from
    // what the setters stored in the joint's own record.
    Show(jointNode);
    ASSERT_NE(j->joint, nullptr);
    motor = j->joint->GetMotor();
    EXPECT_EQ(motor.velTarget, 5);
    EXPECT_EQ(motor.maxForce, 100);

    // D6: an unknown selector writes the descriptor back unchanged; 20 is the twist drive.
    TDynamicsJoint* d6 = m->CreateJoint(MakeNode(0, 0, 0, "d6"), 1);
    d6->SetBodyA(a);
    static_cast<TNxDynamicsJoint*>(d6)->SetBodyBInPlace(b);
    Show(d6->pNode);
    ASSERT_NE(d6->joint, nullptr);
    phl::JointDesc before, after;
    d6->joint->SaveToDesc(before);
    d6->SetSpring(1, 2, 3, 5);
    d6->joint->SaveToDesc(after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    // The force limit of -1 is skipped as in SetMotor, so the drive takes spring 100 and damping
    // 10 and keeps the limit read into before.
    d6->SetSpring(100, 10, -1.0f, 20);
    d6->joint->SaveToDesc(after);
    EXPECT_EQ(after.d6.twistDrive.spring, 100);
    EXPECT_EQ(after.d6.twistDrive.damping, 10);
    EXPECT_EQ(after.d6.twistDrive.forceLimit, before.d6.twistDrive.forceLimit);
}

// These joints have a node but no bodies, so no layer joint exists. The setters must write the
// stored fields alone, and the getters must answer with defaults: the identity frame and angle 0.
TEST_F(DynamicsJointTest, StoredPathsWithoutLayerJoint)
{
    TDynamicsJoint* j = m->CreateJoint(MakeNode(0, 0, 0), 6);
    // A stale count of 3 shows that the setter replaces the planes instead of adding to them: it
    // must end at 2.
    j->limitPlaneCount = 3;
    j->SetLinearLimits(-0.5f, 0.75f);
    EXPECT_EQ(j->limitPlaneCount, 2);
    EXPECT_EQ(j->limitPointOnB, 1.0f);
    // The two normals face each other along Z, so the allowed side of both planes is the range
    // -0.5 to 0.75. At z = 0 the signed distances are 0.5 and 0.75, both positive.
    EXPECT_EQ(j->limitPlanes[0].normal[2], 1.0f);
    EXPECT_EQ(j->limitPlanes[0].point[2], -0.5f);
    EXPECT_EQ(j->limitPlanes[1].normal[2], -1.0f);
    EXPECT_EQ(j->limitPlanes[1].point[2], 0.75f);
    TMatrix frame;
    j->GetGlobalFrame(&frame);
    EXPECT_TRUE(frame == TMatrix::cIdentity);
    EXPECT_EQ(j->GetAngle(), 0);
    // For type 2 the same call fills the minimum and maximum distance instead of planes.
    TDynamicsJoint* d = m->CreateJoint(MakeNode(0, 0, 0), 2);
    d->SetLinearLimits(1, 2);
    EXPECT_EQ(d->desc.distance.minDistance, 1);
    EXPECT_EQ(d->desc.distance.maxDistance, 2);
}

TEST_F(DynamicsJointTest, AnglesFramesAndWorldJointsFollowTheirNode)
{
    TDynamicsJoint* j = Pair(8);  // axis = the node's Z axis
    ASSERT_NE(j->joint, nullptr);
    TMatrix quarter = TMatrix::cIdentity;
    quarter.SetRotationZ(90);
    // Row 3 is the translation. A quarter turn about Z carries body B from (1, 0, 0) to (0, 1, 0),
    // so the pose still agrees with a hinge at the origin.
    quarter.m[3][0] = 0;
    quarter.m[3][1] = 1;
    b->actor->SetGlobalPose(__PoseFromMatrix(quarter));
    EXPECT_NEAR(j->GetAngle(), 90, 0.01f) << "a quarter turn about the axis";
    TMatrix frame;
    j->GetGlobalFrame(&frame);
    EXPECT_NEAR(frame.m[2][2], 1, 1e-5f) << "Z along the node's Z axis";
    EXPECT_NEAR(frame.m[1][1], 1, 1e-5f);
}

TEST_F(DynamicsJointTest, WorldJointsOfEveryTypeFollowTheirNode)
{
    // A joint to the world takes its node's place and Z axis, whatever its type.
    TMatrix moved;
    moved.SetRotationX(90);
    moved.SetTranslation(TVector(6, 2, 0, 1));
    for (int type = 0; type < 10; ++type)
    {
        SCOPED_TRACE(type);
        TDynamicsBody* c = MakeBox(5, 0, 0, 0.2f, 1);
        TNode* n = MakeNode(5, 1, 0, "world joint");
        TDynamicsJoint* w = m->CreateJoint(n, type);
        w->SetBodyA(c);
        Show(n);
        ASSERT_NE(w->joint, nullptr);
        n->SetLocalMatrix(moved, TName());
        TVector anchor = w->GetGlobalAnchor(), axis = w->GetGlobalAxis();
        EXPECT_NEAR(anchor.x, 6, 1e-5f);
        EXPECT_NEAR(anchor.y, 2, 1e-5f);
        EXPECT_NEAR(anchor.z, 0, 1e-5f);
        // The dot product of the joint's axis with row 2 of the matrix, the node's Z axis. It is 1
        // only if both unit vectors point the same way; a flipped axis would give -1.
        EXPECT_NEAR(axis.x * moved.m[2][0] + axis.y * moved.m[2][1] + axis.z * moved.m[2][2], 1, 1e-5f);
        // The next round builds at the same two places, so this round's joint and body are hidden
        // first.
        n->SetVisible(0, 0);
        c->pNode->SetVisible(0, 0);
    }
}

TEST_F(DynamicsJointTest, BodyBAnswerWinsTheBreak)
{
    for (int bAnswer : {0, 1})
    {
        SCOPED_TRACE(bAnswer);
        // Body A votes to break and the manager votes to keep. Whichever answer body B gives, one
        // of the others disagrees, so the outcome shows that B's answer is the one used.
        TAnswer answerA(1), answerB(bAnswer), manager(0);
        m->AddMethod(&manager);
        TDynamicsJoint* j = Pair(3);
        a->pMethods = &answerA;
        b->pMethods = &answerB;
        ASSERT_NE(j->joint, nullptr);
        // The second limit is out of reach, so only the first, 2 against a load of about 9.8, can
        // trigger the question.
        j->SetBreakable(2, 1e30f);  // the 1 kg body weighs 9.8 N
        Step(10);
        EXPECT_GT(answerB.calls, 0);
        EXPECT_EQ(manager.calls, answerB.calls);
        EXPECT_EQ(j->IsBroken(), bAnswer);
        EXPECT_EQ(j->joint == nullptr, bAnswer == 1);
        if (bAnswer)
        {
            // Once broken, the joint is gone and nobody is asked again in the remaining steps.
            // With answer 0 it survives and may be asked repeatedly.
            EXPECT_EQ(answerB.calls, 1);
        }
        jointNode->SetVisible(0, 0);
        // The manager holds the address of this round's local listener, which ends with the loop
        // body, so the list is emptied before that.
        m->methodCount = 0;
    }
}

TEST_F(DynamicsJointTest, SkeletonMoveRecreatesAtTheRestMatrix)
{
    TDynamicsJoint* j = Pair(8);
    j->restMatrix = TMatrix::cIdentity;
    j->restMatrix.m[3][0] = 0.5f;
    TMatrix away = TMatrix::cIdentity;
    away.m[3][1] = 3;
    gDynamics.synchronizing = 1;  // placed without the joint hearing it
    jointNode->SetLocalMatrix(away, TName());
    gDynamics.synchronizing = 0;
    // The sender's name selects the path under test: on "TSkeleton" the joint puts its node back
    // to restMatrix and builds itself there. The anchor at (0.5, 0) rather than at y = 3 shows
    // that the rest matrix was used.
    j->OnNodeUpdate(TName("TSkeleton"));
    ASSERT_NE(j->joint, nullptr);
    EXPECT_TRUE(jointNode->GetLocalMatrix() == j->restMatrix);
    EXPECT_NEAR(j->GetGlobalAnchor().x, 0.5f, 1e-5f);
    EXPECT_NEAR(j->GetGlobalAnchor().y, 0, 1e-5f);
}

TEST_F(DynamicsJointTest, TeleportCarriesWeldedBodiesAndAttachIsSetBodyBInPlace)
{
    // Body B carries body A welded to it: both nodes are children of B's node.
    TDynamicsBody* carrier = MakeBox(0, 5, 0, 0.3f, 10);
    TNode* weldedNode = MakeNode(1, 0, 0, "welded");
    carrier->pNode->AttachChild(weldedNode, 1);
    TDynamicsBody* welded = m->CreateBody(weldedNode);
    welded->SetMass(1);
    welded->__CreateGeometry(weldedNode, kGeometryBox)->SetSize(0.2f, 0.2f, 0.2f, 0);
    // Mass and geometry are set before the actor is made from them.
    welded->__Create();
    TNode* n = MakeNode(0.5f, 0, 0, "weld");
    carrier->pNode->AttachChild(n, 1);
    auto* j = static_cast<TNxDynamicsJoint*>(m->CreateJoint(n, 3));
    j->SetBodyA(welded);
    j->AttachToBody(carrier);
    EXPECT_TRUE(j->bodyBFrame == [&] {
        TMatrix f;
        f.SetProductInverse(carrier->pNode->GetWorldMatrix(), n->GetWorldMatrix());
        return f;
    }());
    Show(n);
    ASSERT_NE(j->joint, nullptr);
    TMatrix there = TMatrix::cIdentity;
    there.SetTranslation(TVector(10, 5, 0, 1));
    carrier->pNode->SetLocalMatrix(there, TName());
    // Only the carrier's node was moved. The welded node keeps its local offset of 1 and the
    // joint's node its 0.5, so they end at x = 10 + 1 = 11 and 10 + 0.5 = 10.5.
    EXPECT_NEAR(welded->actor->GetGlobalPose().t.x, 11, 1e-4f);
    EXPECT_NEAR(carrier->actor->GetGlobalPose().t.x, 10, 1e-4f);
    ASSERT_NE(j->joint, nullptr);  // re-created at the new place
    EXPECT_NEAR(j->GetGlobalAnchor().x, 10.5f, 1e-4f);
}
