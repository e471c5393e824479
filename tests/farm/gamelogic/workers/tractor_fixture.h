#pragma once
// The machinery's own machines as a worker's decisions of one frame see them, in the machine-action
// test world: a tractor put where a test wants it (its body's velocity set, no physics step moving
// it) with three wheel bodies (two at the front 1.6 m apart, one 2.5 m behind them), a drive model
// steering at most 30 degrees, its first light, a worker figure, a rear connector (connector 0)
// whose hydraulics state the test sets, a storage on it and a "Hydraulics" action; implements with
// worker settings, a three-point attachment, slot actions and a storage. The game is hosted here as a
// multiplayer game: the drive model then keeps the last input it was given for the machines' network
// records, which is where the test reads what the worker sent.

#include <string>
#include <vector>

#include "farm/gamelogic/machinery/action_fixture.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/workers_fixture.h"

class WorkerMachineTest : public ActionTest
{
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        gAISystem->Reset();
        SetMultiplayer(1);
        SetLocalPlayer(0);
    }
    void TearDown() override
    {
        gAISystem->Reset();
        SetMultiplayer(0);
        SetLocalPlayer(-1);
        figures.clear();
        ActionTest::TearDown();
    }

    // The worker's input as the drive model keeps it.
    struct TSentInput
    {
        float target, throttle, brake;
        int handbrake;
        uint32_t flags;
    };
    struct TTractor
    {
        TGameVehicle* v = nullptr;
        TVehicleConnector* c = nullptr;
        TVehicle2* model = nullptr;
        TMachineAction* hydraulics = nullptr;

        TVector Forward() const { return v->GetNode()->GetWorldMatrix().GetRow(2); }
        // At (x, z) turned by `degrees` from +z towards +x, rolling forward at kmh.
        void Place(float x, float z, float degrees, float kmh = 0.0f) const
        {
            const float yaw = degrees * 3.14159265f / 180.0f;
            const TVector forward(std::sin(yaw), 0, std::cos(yaw), 0);
            TMatrix m = TMatrix::cIdentity;
            m.SetRow(0, TVector(std::cos(yaw), 0, -std::sin(yaw), 0));
            m.SetRow(1, TVector(0, 1, 0, 0));
            m.SetRow(2, forward);
            m.SetRow(3, TVector(x, 0, z, 1));
            v->GetNode()->SetLocalMatrix(m, TName());
            const float speed = kmh / 3.6f;
            v->pBody->SetLinearVelocity(TVector(forward.x * speed, 0, forward.z * speed, 0));
        }
        TMatrix World() const { return v->GetNode()->GetWorldMatrix(); }
        TSentInput Last() const
        {
            const TDriveSyncInput in = model->GetSyncInput();
            return TSentInput{in.input[3], in.input[1], in.input[2], (in.flags & kDriveStateHandbrake) ? 1 : 0,
                          uint32_t(in.inputFlags)};
        }
        // Forgets the last input; Driven() tells whether the worker sent one since.
        void Quiet() const { model->inputFlags = kNoInput; }
        bool Driven() const { return model->inputFlags != kNoInput; }
        float MaxSpeed() const { return v->MaxSpeedField; }
        // The first light (hidden until the worker switches it).
        bool LightOn() const { return v->aLightNode[0]->IsVisible(); }
        bool FigureShown() const { return v->pAIDriver->pNode->IsVisible(); }
        // The moving state of the hydraulics on connector 0, -1 not connected.
        void SetHydraulics(int state) const
        {
            c->Hydraulics.connected = state >= 0 ? 1 : 0;
            c->Hydraulics.MovingState = state >= 0 ? state : 0;
        }
        static constexpr uint32_t kNoInput = 0x80000000u;
    };
    // A tractor at the origin facing +z; `wheels` wheel bodies of the three and the steering limit.
    TTractor WorkerTractor(int wheels = 3, float limit = 30.0f)
    {
        TTractor t;
        t.v = new (g->aGameVehicle.Add()) TGameVehicle();
        TNode* root = Node("Tractor", nullptr, 0, 0, 0);
        root->AddObject(&t.v->node);
        t.v->pBody = Body(root, kGeometryBox, 1.0f, 0.4f, 1.8f, 1000);
        const float wheel[3][2] = {{0.0f, 2.5f}, {1.6f, 2.5f}, {0.0f, 0.0f}};
        for (int i = 0; i < wheels && i < 3; ++i)
            t.v->aWheelBody[i] = Body(Node("Wheel", root, wheel[i][0], 0, wheel[i][1]), kGeometrySphere, 0.5f, 0, 0, 50);
        models.push_back(std::make_unique<TVehicle2>());
        t.model = models.back().get();
        t.model->pBody = t.v->pBody;
        t.model->steerLimit = limit;
        t.v->pVehicle = t.model;
        t.v->aLightNode[0] = Node("Light", root, 0, 1.5f, 2.5f);
        t.v->aLightNode[0]->SetVisible(0, 1);
        figures.push_back(std::make_unique<TProp>());
        Node("Worker", root, 0, 1.5f, 0)->AddObject(figures.back().get());
        figures.back()->pNode->SetVisible(0, 0);
        t.v->pAIDriver = figures.back().get();
        t.c = NewConnector(t.v);
        Node("Rear", root, 0, 0.6f, -2.5f)->AddObject(t.c);
        t.v->aVehicleConnector[t.v->aVehicleConnector.count++] = t.c;
        t.hydraulics = Action("Hydraulics");
        t.v->aMachineAction[t.v->aMachineAction.count++] = t.hydraulics;
        t.v->OnVisible(1);
        t.Quiet();
        return t;
    }

    // An implement at (x, z): a three-point attachment, worker settings and no slot actions (Slots
    // gives it some; each comes on when the worker switches it).
    struct TTool
    {
        TGameVehicleExtension* e = nullptr;
        TExtensionAttachment* a = nullptr;
        TImplementWorkerSettings& ai() const { return e->AI; }
        // The state of slot s's action (-1 takes the action away).
        void SetSlot(int s, int state) const
        {
            if (state < 0)
                e->AI.aMachineAction[s] = nullptr;
            else if (e->AI.aMachineAction[s])
                e->AI.aMachineAction[s]->State = state;
        }
        int Slot(int s) const { return e->AI.aMachineAction[s] ? e->AI.aMachineAction[s]->State : -1; }
    };
    TTool WorkerTool(float x = 100.0f, float z = -100.0f)
    {
        const TImplement i = ThreePoint(x, z);
        i.e->BodyOffset = TMatrix::cIdentity;
        i.e->BodyOffset.SetTranslation(TVector(0, 0.6f, 0, 1));
        i.e->Active = 1;
        for (int s = 0; s < kWorkerSlots; ++s)
            i.e->AI.aState[s] = 1;
        return TTool{i.e, i.a};
    }
    // Slot actions in the present slots only, each off.
    void Slots(const TTool& tool, const std::vector<int>& present)
    {
        for (int s = 0; s < kWorkerSlots; ++s)
            tool.e->AI.aMachineAction[s] = nullptr;
        for (int s : present)
        {
            slotActions.push_back(Action("Slot"));
            slotActions.back()->State = sOff;
            tool.e->AI.aMachineAction[s] = slotActions.back();
        }
    }
    // The tool hangs on the tractor's connector 0 (a coupled tool is no free one).
    static void Hang(const TTractor& t, const TTool& tool, int attachmentState = kAttachmentCoupled)
    {
        Couple(t.c, tool.a);
        tool.a->Status = attachmentState;
        tool.e->pTowingVehicle = t.v;
    }
    // What the worker asked of the actions since the last look: "<slot> on|off" for the tool's slot
    // actions, "Hydraulics on|off" for the tractor's; each action is then at rest again.
    static std::vector<std::string> Asked(const TTractor* t, const TTool* tool)
    {
        std::vector<std::string> asked;
        const auto look = [&](TMachineAction* a, const std::string& name) {
            if (!a || (a->State != sWaitingForOn && a->State != sWaitingForOff))
                return;
            asked.push_back(name + (a->State == sWaitingForOn ? " on" : " off"));
            a->State = sOff;
        };
        if (tool)
            for (int s = 0; s < kWorkerSlots; ++s)
                look(tool->e->AI.aMachineAction[s], std::to_string(s));
        if (t)
            look(t->hydraulics, "Hydraulics");
        return asked;
    }
    // A storage on the tractor's connector (-1 none, 1 full, 0 room) or the tool's attachment (-1
    // none, 1 empty, 0 holding some).
    void ConnectorStorage(const TTractor& t, int full)
    {
        t.c->pTradeStorage = full < 0 ? nullptr : Storage(full ? 100.0f : 10.0f, 100.0f);
    }
    void ToolStorage(const TTool& tool, int empty)
    {
        tool.a->pTradeStorage = empty < 0 ? nullptr : Storage(empty ? 0.0f : 10.0f, 100.0f);
    }

    std::vector<TMachineAction*> slotActions;
    std::vector<std::unique_ptr<TProp>> figures;
};
