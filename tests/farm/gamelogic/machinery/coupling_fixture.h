// Coupling test world: the machine test world with builders of a tractor with a rear connector (lift
// on a motorised hinge, its lock and coupling joints, a power take-off, hooks), three-point
// implements with shafts and trailers with hitches, and machine actions that show which coupling
// notifications they received.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "engine/system/command.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/savecontext.h"
#include "machine_fixture.h"

// A skeleton of plain joints on a node, one controller record per joint.
struct TTestSkeleton
{
    TTestSkeleton(TNode* node, int joints)
    {
        data->jointCount = pose.jointCount = joints;
        for (int j = 0; j < joints; ++j)
        {
            data->joints[j].parent = -1;
            data->joints[j].inverseBind = data->joints[j].rest = TMatrix::cIdentity;
            pose.controllers[j].joint = j;
        }
        pose.controllerCount = joints;
        skeleton.pSkeletonData = data.get();
        skeleton.pSkeletonPose = &pose;
        pose.pSkeleton = &skeleton;
        node->AddObject(&skeleton);
        pose.Load();
    }
    ~TTestSkeleton()
    {
        if (skeleton.pNode)
            skeleton.pNode->DeleteObject(&skeleton);
        pose.Unload();
    }
    TMatrix Get(int n)
    {
        TMatrix m;
        skeleton.GetJointTransform(n, m);
        return m;
    }
    void Set(int n, float x, float y, float z)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(x, y, z, 1));
        skeleton.SetJointTransform(n, m);
    }
    std::unique_ptr<TSkeletonData> data = std::make_unique<TSkeletonData>();
    TSkeletonPose pose;
    TSkeleton skeleton;
};

class CouplingTest : public MachineTest
{
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        g->helperCount = 0;
        memset(g->aHelper, 0, sizeof(g->aHelper));
        // The yard: a static slab whose top is at y = 0.
        TDynamicsBody* yard = m->CreateBody(Node("Yard", nullptr, 0, -0.5f, 0));
        yard->SetDynamic(0);
        TDynamicsGeometry* slab = yard->__CreateGeometry(yard->pNode, kGeometryBox);
        slab->SetSize(40, 0.5f, 40, 0);
        slab->SetGroupsMask(1);
        yard->__Create();
    }
    void TearDown() override
    {
        g->helperCount = 0;
        memset(g->aHelper, 0, sizeof(g->aHelper));
        skeletons.clear();
        MachineTest::TearDown();
    }

    static void SetVariable(const char* name, float value)
    {
        TDeferredVariable variable(name);
        variable.SetFloat(value);
    }
    static bool Moving(int state) { return state == msMovingUp || state == msMovingDown; }
    TNode* Hidden(TNode* n)
    {
        n->SetVisible(0, 0);
        return n;
    }
    TDynamicsJoint* Joint(TNode* node, int type, TDynamicsBody* a, TDynamicsBody* b = nullptr,
                          uint32_t revoluteFlags = 0)
    {
        TDynamicsJoint* j = m->CreateJoint(node, type);
        j->desc.revolute.flags |= revoluteFlags;
        j->SetBodyA(a);
        if (b)
            static_cast<TNxDynamicsJoint*>(j)->AttachToBody(b);
        node->SetVisible(0, 0);
        node->SetVisible(1, 0);
        return j;
    }
    TMachineAction* Action(TMachineAction** array, int32_t* count)
    {
        fakeActions.push_back(std::make_unique<TMachineAction>());
        TMachineAction* a = fakeActions.back().get();
        Node("Action", nullptr, 0, 0, 0)->AddObject(a);
        array[(*count)++] = a;
        return a;
    }
    // One machine action per coupling notification (codes 1 to 9) on a machine: each asks to come
    // on when it hears its code, so its state tells whether the code came.
    struct TEars
    {
        TMachineAction* action[scOnHydraulicsNotDown + 1] = {};
    };
    TEars Ears(SArray<TMachineAction*, kMachineActions>& actions)
    {
        TEars ears;
        for (int code = scOnConnect; code <= scOnHydraulicsNotDown; ++code)
        {
            ears.action[code] = Action(actions.items, &actions.count);
            ears.action[code]->onSignal = code;
        }
        return ears;
    }
    // The codes heard since the ears were last cleared, in code order.
    static std::vector<int> Heard(const TEars& ears)
    {
        std::vector<int> codes;
        for (int code = scOnConnect; code <= scOnHydraulicsNotDown; ++code)
            if (ears.action[code] && ears.action[code]->State == sWaitingForOn)
                codes.push_back(code);
        return codes;
    }
    static void Clear(TEars& ears)
    {
        for (TMachineAction* a : ears.action)
            if (a)
                a->State = sOff;
    }

    // A rear connector of v on the node `frame`, 2.5 m behind it: a light lift arm on a motorised
    // hinge, the lock holding it, the (hidden) three-point coupling joint on the arm, a power take-off
    // stub (the skeleton's joint 0) and a top link (joints 1 and 2). The heights are in the frame's
    // terms: the lower links (where the connector stands), the stub, and the lift's arm and hinge.
    struct TRearHeights
    {
        float links, pto, lift;
    };
    TVehicleConnector* RearConnector(TGameVehicle* v, TNode* frame, TTestSkeleton* skeleton, TRearHeights h,
                                     TDynamicsBody** liftArm, bool liftMotor = false)
    {
        skeleton->Set(0, 0, h.pto, -2.4f);
        TVehicleConnector* c = new (g->aVehicleConnector.Add()) TVehicleConnector();
        Node("Rear", frame, 0, h.links, -2.5f)->AddObject(c);
        c->pVehicle = v;
        c->pSkeleton = &skeleton->skeleton;
        c->ptoJoint = 0;
        c->Hydraulics.TopLink.aJoint[0] = 1;
        c->Hydraulics.TopLink.aJoint[1] = 2;
        c->Hydraulics.TopLink.visible = 1;
        c->Hydraulics.holdDamping = 100;
        c->flags = kConnectorLift | kConnectorPowerTakeOff;
        c->Id = TCouplingRef::Make(kRefConnector, v->aVehicleConnector.count);
        v->aVehicleConnector[v->aVehicleConnector.count++] = c;
        c->OnVisibilityChanged(1);
        // The lift: the arm hangs 0.4 m behind its hinge, whose axis is the frame's x axis.
        TNode* armNode = Node("LiftArm", frame, 0, h.lift, -2.4f);
        TDynamicsBody* arm = Body(armNode, kGeometryBox, 0.05f, 0.05f, 0.05f, 1);
        arm->GetGeometry(0)->SetGroupsMask(0);  // the arm touches nothing
        TNode* hinge = Node("LiftHinge", frame, 0, h.lift, -2.0f);
        TMatrix turned = TMatrix::cIdentity;
        turned.SetRotationY(-90);
        turned.SetTranslation(TVector(0, h.lift, -2.0f, 1));
        hinge->SetLocalMatrix(turned, TName());
        // With liftMotor the hinge's data enables its motor, as the content build does for a joint
        // with a motor (the lift's commands set only the motor's speed and force); without it the
        // arm hangs free on its hinge.
        c->Hydraulics.pHydMainJoint = Joint(hinge, 8, v->pBody, arm, liftMotor ? phl::REVOLUTE_MOTOR : 0u);
        c->Hydraulics.pMainFixJoint = Joint(Node("LiftLock", frame, 0, h.lift, -2.2f), 3, v->pBody, arm);
        c->Hydraulics.pHydConJoint = Joint(Node("LowerLinks", frame, 0, h.links, -2.5f), 3, v->pBody);
        Hidden(c->Hydraulics.pHydConJoint->pNode);
        if (liftArm)
            *liftArm = arm;
        return c;
    }

    // A parked tractor at (x, z) facing +z with a rear connector on its root and the connector's action.
    struct TTractor
    {
        TGameVehicle* v;
        TVehicleConnector* c;
        TTestSkeleton* skeleton;
        TDynamicsBody* arm;
        TMachineAction* action;
    };
    TTractor Tractor(float x = 0, float z = 0, bool liftMotor = false)
    {
        TTractor t{};
        t.v = Vehicle(x, z);
        t.v->pBody->SetDynamic(0);  // parked: the chassis stands still under its implements
        TNode* root = t.v->GetNode();
        skeletons.push_back(std::make_unique<TTestSkeleton>(root, 4));
        t.skeleton = skeletons.back().get();
        t.c = RearConnector(t.v, root, t.skeleton, {0.6f, 0.8f, 1.0f}, &t.arm, liftMotor);
        t.action = Action(t.v->aMachineAction.items, &t.v->aMachineAction.count);
        return t;
    }

    // A three-point implement whose attachment's low coupling point is 1 m ahead of its frame.
    struct TImplement
    {
        TGameVehicleExtension* e;
        TExtensionAttachment* a;
        TMachineAction* action;
    };
    TImplement ThreePoint(float x, float z, uint32_t flags = kAttachmentThreePoint)
    {
        TImplement i{};
        i.e = Implement(x, z);
        TNode* root = i.e->GetNode();
        TExtensionAttachment* a = new (g->aExtensionAttachment.Add()) TExtensionAttachment();
        Node("Attachment", root, 0, 0.6f, 0.9f)->AddObject(&a->node);
        a->pExtension = i.e;
        a->pBody = i.e->pBody;
        a->flags = flags;
        a->minHeight = 0.2f;
        a->maxHeight = 1.2f;
        a->couplingHeight = 0.5f;
        a->Hydraulics.pLowNode = Node("Low", i.e->pBody->pNode, 0, 0, 0.9f);
        a->Id = TCouplingRef::Make(kRefAttachment, i.e->aExtensionAttachment.count);
        i.e->aExtensionAttachment[i.e->aExtensionAttachment.count++] = a;
        i.a = a;
        i.action = Action(i.e->aMachineAction.items, &i.e->aMachineAction.count);
        return i;
    }
    // A trailer: an attachment with a hitch 1.2 m ahead of its frame (kind 0), dragged by its frame.
    struct TTrailer
    {
        TGameVehicleExtension* e;
        TExtensionAttachment* a;
        THookHitch* hitch;
        TMachineAction* action;
    };
    TTrailer Trailer(float x, float z, int instant = 0)
    {
        TImplement i = ThreePoint(x, z, 0);
        auto* hitch = new (g->aHookHitch.Add()) THookHitch();
        Node("Hitch", i.e->pBody->pNode, 0, 0, 1.2f)->AddObject(hitch);
        hitch->pAttachment = i.a;
        hitch->pDragBody = hitch->pMainBody = i.e->pBody;
        hitch->instant = instant;
        hitch->Id = TCouplingRef::Make(kRefHookHitch, 0);
        i.a->pHookHitch = hitch;
        return TTrailer{i.e, i.a, hitch, i.action};
    }
    // A hook of the tractor's connector 2.9 m behind its root, its connection joint (fixed, or of the
    // joint type given) hidden.
    THook* Hook(TTractor& t, int type, int jointType = 3)
    {
        auto* hook = new (g->aHook.Add()) THook();
        TNode* root = t.v->GetNode();
        Node("Hook", root, 0, 0.6f, -2.9f)->AddObject(hook);
        hook->pConnector = t.c;
        hook->type = type;
        hook->Id = TCouplingRef::Make(kRefHook, 0, t.c->Hook.aHook.count);
        hook->pConnectionJoint = Joint(Node("HookJoint", root, 0, 0.6f, -2.9f), jointType, t.v->pBody);
        Hidden(hook->pConnectionJoint->pNode);
        t.c->Hook.aHook[t.c->Hook.aHook.count++] = hook;
        return hook;
    }
    // The game's drag-link pool: n links, each a light body and a joint (fixed, or of the joint type
    // given), both hidden.
    void DragLinks(int n, int jointType = 3)
    {
        for (int k = 0; k < n; ++k)
        {
            TDynamicsBody* body = Body(Hidden(Node("DragLink", nullptr, 0, 5, 0)), kGeometryBox, 0.05f, 0.05f, 0.05f, 1);
            body->GetGeometry(0)->SetGroupsMask(0);
            TDynamicsJoint* joint = m->CreateJoint(Hidden(Node("DragJoint", nullptr, 0, 5, 0)), jointType);
            g->aHelper[k] = TConnectionHelper{0, body, joint};
        }
        g->helperCount = n;
    }
    int LinksInUse() const
    {
        int n = 0;
        for (int k = 0; k < g->helperCount; ++k)
            n += g->aHelper[k].inUse;
        return n;
    }
    float HitchToHook(THookHitch* hitch, THook* hook)
    {
        return __CouplingDistance(hitch->pNode->GetWorldMatrix().GetTranslation(),
                                  hook->pConnectionJoint->pNode->GetWorldMatrix().GetTranslation());
    }
    static void Place(TNode* n, float x, float y, float z, float yaw = 0)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetRotationY(yaw);
        m.SetTranslation(TVector(x, y, z, 1));
        n->SetLocalMatrix(m, TName());
    }

    // The connector's update and a physics step, frame by frame.
    void Frames(TVehicleConnector* c, int n, float dt = 1.0f / 60)
    {
        for (int k = 0; k < n; ++k)
        {
            if (gTimer)
                gTimer->gameTime += dt;
            Step(1, dt);
            c->Update(dt);
        }
    }
    // Frames until the connector reaches a state (at most `limit` frames); the frames taken.
    int Until(TVehicleConnector* c, int status, int limit = 2000, float dt = 1.0f / 60)
    {
        for (int k = 0; k < limit; ++k)
        {
            if (c->_Status == status)
                return k;
            Frames(c, 1, dt);
        }
        return -1;
    }
    // Saves a chunk of T, rewinds, and loads it into another object through the same calls.
    template <class T>
    int SaveLoad(T* from, T* to, int32_t version = kGameSaveVersion)
    {
        TMemoryStream stream;
        {
            TGameSaveContext save(&stream, version, 1);
            if (save.RecurseSave(from))
                return -1;
        }
        stream.Seek(0, kSeekStart);
        TGameSaveContext load(&stream, version, 0);
        return load.RecurseLoad(to) || load.GetError() ? 1 : 0;
    }

    std::vector<std::unique_ptr<TTestSkeleton>> skeletons;
    std::vector<std::unique_ptr<TMachineAction>> fakeActions;
};
