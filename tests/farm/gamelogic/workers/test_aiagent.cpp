// Hired workers: taking, leaving and handing over the machinery's vehicles, coupling implements on
// their connectors, the worker collision group and the save chunk.
#include "ageia/dynamics_fixture.h"
#include "core/stream/stream.h"
#include "farm/gamelogic/machinery/coupling_fixture.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/workers_fixture.h"

namespace
{
// A parked tractor of the machinery in slot 3 whose steering the worker measures, with a worker
// figure on the seat, and a three-point plough in slot 40 beside it.
class AgentTest : public CouplingTest
{
protected:
    void SetUp() override
    {
        CouplingTest::SetUp();
        gAISystem->Reset();
        tractor = Tractor();
        Frames(tractor.c, 30);  // the lift settles and locks
        Steerable(tractor.v);
        tractor.v->SlotIndex = 3;
        // Among the level's proxies: the player can enter it.
        TGameVehicleProxy::OfRecord(g->aGameVehicleProxy.Add())->OnBind(tractor.v);
        plough = ThreePoint(3.0f, -6.0f);
        plough.e->BodyOffset = TMatrix::cIdentity;
        plough.e->BodyOffset.SetTranslation(TVector(0, 0.6f, 0, 1));
        plough.e->SlotIndex = 40;
    }
    void TearDown() override
    {
        agent = TAIAgent();
        gAISystem->Reset();
        figures.clear();
        g->aGameVehicleProxy.DeleteAndFree();
        CouplingTest::TearDown();
    }
    // Steering limited to 30 degrees and a worker figure (shown while a worker drives).
    void Steerable(TGameVehicle* v)
    {
        v->pVehicle->steerLimit = 30.0f;
        figures.push_back(std::make_unique<TProp>());
        Node("Worker", v->GetNode(), 0, 1.5f, 0)->AddObject(figures.back().get());
        figures.back()->pNode->SetVisible(0, 0);
        v->pAIDriver = figures.back().get();
    }
    static bool FigureShown(const TGameVehicle* v) { return v->pAIDriver->pNode->IsVisible(); }
    void Drive(TGameVehicle* v) { g->pVehicle = reinterpret_cast<TGameRecord<137>*>(v); }
    // A job under way: the path a stop clears.
    static void Job(TAIAgent& a)
    {
        a.aPath.count = 0;
        a.AppendPath(TVector(0, 0, 50, 1), 0, 0, 0.0f);
    }

    TTractor tractor;
    TImplement plough;
    TAIAgent agent;
    std::vector<std::unique_ptr<TProp>> figures;
};
}  // namespace

TEST_F(AgentTest, TakeVehicleRefusalsAndFlags)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        bool player, hasVehicle;
        int mode, result;
    } cases[] = {
        {"free", 8, false, false, 0, 0},
        {"in use", 2, false, false, 0, 1},
        {"worker driven", 4, false, false, 0, 1},
        {"the player's", 0, true, false, 0, 1},
        {"already has one", 0, false, true, 0, 1},
        {"taken back (mode 1) while the player's", 8, true, false, 1, 0},
    };
    for (const Case& c : cases)
    {
        TGameVehicle* v = Vehicle(20.0f, 0.0f);
        Steerable(v);
        v->Flags = c.flags;
        TAIAgent a;
        if (c.hasVehicle)
            a.Vehicle.pVehicle = tractor.v;
        Drive(c.player ? v : nullptr);
        Job(a);
        if (c.mode == 0)
        {
            EXPECT_EQ(a.CanTakeVehicle(v), c.result == 0 ? 1 : 0) << c.name;
        }
        EXPECT_EQ(a.TakeVehicle(v, c.mode), c.result) << c.name;
        if (c.result == 0)
        {
            EXPECT_EQ(a.Vehicle.pVehicle, v) << c.name;
            EXPECT_EQ(v->Flags & 12u, 4u) << c.name;  // flag 8 cleared, 4 set
            EXPECT_TRUE(FigureShown(v)) << c.name;
            EXPECT_EQ(a.aPath.count, 0) << c.name << ": the job stopped";
        }
        else
        {
            EXPECT_EQ(v->Flags, c.flags) << c.name;
            EXPECT_FALSE(FigureShown(v)) << c.name;
        }
    }
    // Mode 2 keeps the job going.
    Drive(nullptr);
    Job(agent);
    EXPECT_EQ(agent.TakeVehicle(tractor.v, 2), 0);
    EXPECT_EQ(agent.aPath.count, 1);
}

TEST_F(AgentTest, ImplementCoupling)
{
    ASSERT_EQ(agent.TakeVehicle(tractor.v, 2), 0);
    EXPECT_EQ(agent.Vehicle.pExtension, nullptr);
    const TVector parked = plough.e->pBody->pNode->GetWorldMatrix().GetTranslation();
    // A connector that is coupling already refuses and nothing moves.
    tractor.c->_Status = mcsConnectingWaitBefore;
    EXPECT_EQ(agent.CoupleImplement(plough.e), 1);
    EXPECT_EQ(plough.e->pBody->pNode->GetWorldMatrix().GetTranslation().Distance(parked), 0.0f);
    tractor.c->_Status = mcsDisconnected;
    // A coupling that does not take (an implement without an attachment) leaves the implement out.
    TImplement bare = ThreePoint(-3.0f, -6.0f);
    bare.e->aExtensionAttachment.count = 0;
    EXPECT_EQ(agent.CoupleImplement(bare.e), 1);
    EXPECT_EQ(agent.Vehicle.pExtension, nullptr);
    EXPECT_EQ(tractor.c->_Status, mcsDisconnected);
    // The plough is put behind the connector and drawn in, then let go.
    EXPECT_EQ(agent.CoupleImplement(plough.e), 0);
    EXPECT_EQ(agent.Vehicle.pExtension, plough.e);
    ASSERT_GE(Until(tractor.c, mcsConnected), 0);
    EXPECT_EQ(tractor.c->pExtAttachment, plough.a);
    EXPECT_EQ(agent.ReleaseImplement(plough.e), 0);
    EXPECT_EQ(agent.Vehicle.pExtension, nullptr);
    EXPECT_NE(tractor.c->_Status, mcsConnected) << "uncoupling";
    EXPECT_EQ(agent.ReleaseImplement(plough.e), 1);
}

// The player takes over: the vehicle stays reserved (flag 8) until the player leaves it, then the
// worker takes it back.
TEST_F(AgentTest, HandOverAndBack)
{
    TAIAgent* hired = &gAISystem->aAgent[gAISystem->TakeSlot()];
    ASSERT_EQ(hired->TakeVehicle(tractor.v, 0), 0);
    EXPECT_EQ(hired->HandOverVehicle(), 0);
    EXPECT_EQ(static_cast<void*>(g->pVehicle), static_cast<void*>(tractor.v)) << "the player drives it";
    EXPECT_EQ(hired->Vehicle.pVehicle, tractor.v);
    EXPECT_EQ(tractor.v->Flags & 12u, 8u);
    Drive(nullptr);
    gAISystem->ReleaseVehicle(tractor.v);
    EXPECT_EQ(tractor.v->Flags & 12u, 4u);
    EXPECT_EQ(hired->LeaveVehicle(), 0);
    EXPECT_EQ(hired->Vehicle.pVehicle, nullptr);
    EXPECT_EQ(tractor.v->Flags & 12u, 0u);
    EXPECT_EQ(hired->LeaveVehicle(), 1);
    EXPECT_EQ(hired->HandOverVehicle(), 1);
    // A reserved vehicle nobody holds any more is freed.
    tractor.v->Flags = 8;
    gAISystem->ReleaseVehicle(tractor.v);
    EXPECT_EQ(tractor.v->Flags, 0u);
}

TEST_F(AgentTest, PathBuffer)
{
    EXPECT_EQ(agent.SetPathCount(kAgentPathPoints + 1), 1);
    agent.AppendPath(TVector(1, 0, 0, 1), 0, 0, 0);
    agent.AppendPath(TVector(3, 0, 0, 1), 3, 8, 1.5f);
    TAIAgent::TPath* p = agent.InsertPath(1);
    ASSERT_NE(p, nullptr);
    p->position = TVector(2, 0, 0, 1);
    agent.RemoveFirstPath();
    ASSERT_EQ(agent.aPath.count, 2);
    EXPECT_FLOAT_EQ(agent.aPath[0].position.x, 2.0f);
    EXPECT_EQ(agent.aPath[1].kind, 3);
    ASSERT_EQ(agent.SetPathCount(kAgentPathPoints), 0);
    EXPECT_EQ(agent.AppendPath(TVector(0, 0, 0, 1), 0, 0, 0), nullptr);
    EXPECT_EQ(agent.InsertPath(0), nullptr);
}

namespace
{
std::vector<uint8_t> Save(TAIAgent& a, int version = kGameSaveVersion)
{
    TMemoryStream stream;
    TGameSaveContext save(&stream, version, 1);
    EXPECT_EQ(save.RecurseSave(&a), 0);
    return std::vector<uint8_t>(stream.GetPointer(0), stream.GetPointer(0) + stream.GetSize());
}

int Load(TAIAgent& a, const std::vector<uint8_t>& bytes, int version = kGameSaveVersion)
{
    TMemoryStream stream;
    stream.Write(bytes.data(), int(bytes.size()));
    stream.Seek(0, kSeekStart);
    TGameSaveContext load(&stream, version, 0);
    load.RecurseLoad(&a);
    return load.error;
}
}  // namespace

TEST_F(AgentTest, ChunkWithoutField)
{
    agent.Name = TName("locaWorkerName2");
    agent.aid = 1;
    agent.AppendPath(TVector(5, 0, 5, 1), 0, 4, 0);
    agent.TakeVehicle(tractor.v, 2);
    const std::vector<uint8_t> bytes = Save(agent);
    // Nine 4-byte values, the matrix and one path point behind the 8-byte chunk head.
    EXPECT_EQ(bytes.size(), 8u + 9 * 4 + 64 + 28);
    TAIAgent back;
    tractor.v->Flags = 8;
    EXPECT_EQ(Load(back, bytes), 0);
    EXPECT_EQ(back.Name, agent.Name);
    EXPECT_EQ(back.tid, -1);
    EXPECT_EQ(back.trackdir, 0);
    EXPECT_EQ(back.pField, nullptr);
    EXPECT_EQ(back.aPath.count, 1);
    EXPECT_EQ(back.Vehicle.pVehicle, tractor.v) << "found by its slot";
    EXPECT_EQ(tractor.v->Flags & 12u, 4u);
}

TEST_F(AgentTest, ChunkWithFieldAndOldVersion)
{
    TAIField* field = gAISystem->AddField();
    SetCorners(*field, {{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    ASSERT_EQ(field->BuildRows(), 0);
    field->id = 0;
    agent.pField = field;
    agent.Work = 2;
    agent.tid = 1;
    agent.trackdir = -1;
    agent.World.m[3][0] = 7.0f;
    agent.AppendPath(TVector(9, 0, 9, 1), 0, 0, 0);
    for (int version : {int(kGameSaveVersion), 9})
    {
        std::vector<uint8_t> bytes = Save(agent);
        if (version == 9)  // a version-9 chunk has no trackdir
        {
            const size_t at = 8 + 4 + 4 + 64 + 4 + 28 + 4 + 4 + 4 + 4 + 16;
            bytes.erase(bytes.begin() + long(at), bytes.begin() + long(at) + 4);
            const int32_t size = int32_t(bytes.size()) - 4;
            std::memcpy(&bytes[4], &size, 4);
        }
        TAIAgent back;
        EXPECT_EQ(Load(back, bytes, version), 0) << version;
        EXPECT_EQ(back.pField, field);
        EXPECT_EQ(back.Work, 2);
        EXPECT_EQ(back.tid, 1);
        EXPECT_EQ(back.trackdir, version == 9 ? 0 : -1);
        ASSERT_EQ(back.aPath.count, 3);
        EXPECT_EQ(back.aPath[0].kind, 1);
        EXPECT_EQ(back.aPath[1].kind, 2);
        EXPECT_EQ(back.aPath[0].flags, 4);
        EXPECT_FLOAT_EQ(back.aPath[0].position.x, 7.0f);
        EXPECT_FLOAT_EQ(back.aPath[2].position.x, 9.0f);
    }
}

// Values out of range refuse the chunk and leave the record unchanged.
TEST_F(AgentTest, ChunkBounds)
{
    TAIField* field = gAISystem->AddField();
    field->id = 0;
    agent.pField = field;
    const std::vector<uint8_t> good = Save(agent);
    const size_t afterPath = 8 + 4 + 4 + 64 + 4;
    struct Case
    {
        const char* name;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"path count", 8 + 72, 8191},
        {"wait type", afterPath + 4, 9},
        {"field id", afterPath + 12, 1},
        {"work", afterPath + 16, 7},
        {"tid", afterPath + 20, 16},
        {"tid negative", afterPath + 20, -2},
        {"vehicle slot", afterPath + 36, 32},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[c.offset], &c.value, 4);
        TAIAgent back;
        back.aid = 77;
        EXPECT_NE(Load(back, bytes), 0) << c.name << " at " << c.offset;
        EXPECT_EQ(back.aid, 77) << c.name;
        EXPECT_EQ(back.pField, nullptr) << c.name;
    }
}

// The worker collision group on real shapes: group 0 shapes move to 22 with their mask bits
// swapped, other groups keep theirs; switching off puts them back, except capsules.
class WorkerCollisionTest : public DynamicsTest
{
};

TEST_F(WorkerCollisionTest, GroupsAndMasks)
{
    TNode* root = MakeNode(0, 0, 0, "root");
    TNode* child = MakeNode(0, 1, 0, "child");
    root->AttachChild(child, 1);
    TDynamicsBody* a = m->CreateBody(root);
    TDynamicsGeometry* box = a->__CreateGeometry(root, kGeometryBox);
    box->SetGroupsMask(0x2 | 0x400 | 0x1);
    TDynamicsGeometry* kept = a->__CreateGeometry(root, kGeometryBox);
    kept->SetGroup(5);
    kept->SetGroupsMask(0x2);
    TDynamicsBody* b = m->CreateBody(child);
    TDynamicsGeometry* capsule = b->__CreateGeometry(child, kGeometryCapsule);
    capsule->SetGroupsMask(0x400);

    SetWorkerCollision(root, 1);
    EXPECT_EQ(box->GetGroup(), kWorkerCollisionGroup);
    EXPECT_EQ(box->GetGroupsMask(), 0x4000 | 0x800 | 0x1);
    EXPECT_EQ(kept->GetGroup(), 5);
    EXPECT_EQ(kept->GetGroupsMask(), 0x2);
    EXPECT_EQ(capsule->GetGroup(), kWorkerCollisionGroup);
    EXPECT_EQ(capsule->GetGroupsMask(), 0x800);

    SetWorkerCollision(root, 0);
    EXPECT_EQ(box->GetGroup(), 0);
    EXPECT_EQ(box->GetGroupsMask(), 0x2 | 0x400 | 0x1);
    EXPECT_EQ(capsule->GetGroup(), kWorkerCollisionGroup);  // capsules keep the group
    EXPECT_EQ(capsule->GetGroupsMask(), 0x400);
    EXPECT_EQ(kept->GetGroup(), 5);
    root->DetachFromParent();
    child->DetachFromParent();
}
