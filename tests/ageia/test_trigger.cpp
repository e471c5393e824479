// Triggers: the segment and containment tests, and the enter and exit scripts of moving actors and
// volumes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ageia/trigger.h"
#include "engine/system/scriptservice.h"

namespace
{

// A script that writes its name and its two object parameters into a journal when run.
class TJournalScript : public TScriptFunction
{
public:
    // Both slots start as Int values, while Run expects object parameters, so whoever starts the
    // script has to fill both slots first.
    TJournalScript(std::vector<std::string>* j, const char* n) : journal(j), name(n)
    {
        for (TVariableValue& s : slots)
            s = TVariableValue::Int(0);
    }
    TName GetName() override { return TName(); }
    TName GetTypeName() override { return TName(); }
    TName GetReturnType() override { return TName(); }
    int IsThreadFunction() override { return 0; }
    int GetParameterCount() override { return 2; }
    // Hands out the script's own storage: the caller writes its arguments through this pointer and
    // Run reads them back from slots, ignoring its own argument. Only indices 0 and 1 are valid.
    TVariableValue* GetParameter(int index) override { return &slots[index]; }
    int Run(TVariableValue*) override
    {
        journal->push_back(name);
        for (const TVariableValue& s : slots)
        {
            EXPECT_EQ(s.type, kScriptParameterObject);
            // The slot carries the object's address as a 32-bit integer. Going through uint32_t
            // first widens it with zeros, not with the sign bit, so it can be compared with a real
            // pointer.
            objects.push_back(reinterpret_cast<void*>(uintptr_t(uint32_t(s.scalar.i))));
        }
        return 0;
    }
    std::vector<std::string>* journal;
    std::string name;
    TVariableValue slots[2];
    // Grows by two entries per run, in slot order, so a script that ran once holds exactly two
    // pointers.
    std::vector<void*> objects;
};

TMatrix At(float x, float y, float z, float yaw = 0)
{
    TMatrix m;
    m.SetRotationY(yaw);
    m.SetTranslation(TVector(x, y, z));
    return m;
}

// Builds nodes, volumes, actors and scripts around the global trigger manager. Since that manager
// outlives each test, SetUp switches detection on again and TearDown empties its lists. The
// fixture owns the nodes and scripts; volumes and actors live in the manager's arrays.
class TriggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        m = gTriggerManager;
        m->enabled = 1;
    }
    void TearDown() override
    {
        // Order matters: the arrays are needed to find the objects, and each object is removed
        // through its pNode, so the arrays are emptied after these loops and the nodes are deleted
        // after that.
        for (int i = 0; i < m->geometries.GetCount(); ++i)
            m->geometries[i]->pNode->DeleteObject(m->geometries[i]);
        for (int i = 0; i < m->actors.GetCount(); ++i)
            m->actors[i]->pNode->DeleteObject(m->actors[i]);
        m->geometries.DeleteAndFree();
        m->actors.DeleteAndFree();
        m->links.DeleteAndFree();
        for (TNode* n : nodes)
            delete n;
        for (TJournalScript* s : scripts)
            delete s;
        gManagerManager->lockState = savedLock;
    }
    TNode* Node(const TMatrix& world)
    {
        TNode* n = new TNode();
        // The tests read the journal straight after a Move, with no update call between, so the
        // node must not put its update off.
        n->flags &= ~kNodeDeferredUpdate;
        n->local = n->world = world;
        nodes.push_back(n);
        return n;
    }
    // The vector stores pointers, so its growth doesn't move scripts already handed out. They stay
    // valid until TearDown.
    TJournalScript* Script(const char* name)
    {
        scripts.push_back(new TJournalScript(&journal, name));
        return scripts.back();
    }
    // The radius is half of the given diameter. A volume takes part in detection only through an
    // entry in the manager's links; linked = false leaves that out for the test of unlinked
    // volumes.
    TTriggerGeometry* Sphere(const TMatrix& at, float diameter, bool linked = true, bool scripted = true)
    {
        TTriggerGeometry* g = m->geometries.Add();
        g->shape = kTriggerSphere;
        g->diameter = diameter;
        Node(at)->AddObject(g);
        if (linked)
            m->links.Add()->pGeometry = g;
        if (scripted)
        {
            g->pScriptOnEnter = Script("volume enter");
            g->pScriptOnExit = Script("volume exit");
        }
        return g;
    }
    // Reuses Sphere for the node and link, then changes the shape. It gets no scripts because the
    // box tests call TestSegment and Contains directly. The corners are in the node's space, so
    // they turn and move with it.
    TTriggerGeometry* Box(const TMatrix& at, TVector lo, TVector hi)
    {
        TTriggerGeometry* g = Sphere(at, 0, true, false);
        g->shape = kTriggerBox;
        // Corners are copied as four floats each, the last one zero padding.
        const float l[4] = {lo.x, lo.y, lo.z, 0}, h[4] = {hi.x, hi.y, hi.z, 0};
        memcpy(g->boxMin, l, sizeof(l));
        memcpy(g->boxMax, h, sizeof(h));
        return g;
    }
    TTriggerActor* Actor(const TVector& at, int index = 0, const char* name = "actor")
    {
        TTriggerActor* a = m->actors.Add();
        a->index = index;
        // The stored position is where the next move's segment starts, so it has to agree with the
        // node's matrix set below.
        a->position[0] = at.x, a->position[1] = at.y, a->position[2] = at.z, a->position[3] = 1;
        a->pScriptOnEnter = Script((std::string(name) + " enter").c_str());
        a->pScriptOnExit = Script((std::string(name) + " exit").c_str());
        Node(At(at.x, at.y, at.z))->AddObject(a);
        return a;
    }
    // Tests move things only through the node's world matrix; the object on the node reacts to
    // that, and its scripts have run when this returns.
    static void Move(TNodeObject* object, const TMatrix& world) { object->pNode->SetWorldMatrix(world, TName()); }

    TTriggerManager* m = nullptr;
    int savedLock = 0;
    std::vector<TNode*> nodes;
    std::vector<TJournalScript*> scripts;
    std::vector<std::string> journal;
};

using Journal = std::vector<std::string>;

TEST_F(TriggerTest, SegmentResultsOfSphereAndBox)
{
    TTriggerGeometry* sphere = Sphere(At(0, 0, 0), 2);
    TTriggerGeometry* box = Box(At(10, 0, 0), TVector(-1, -1, -1), TVector(1, 1, 1));
    // Segments are in world space: the sphere has radius 1 around the origin and the box spans 9
    // to 11 on X. The diagonal row, for instance, is within the box's Y and Z bounds from 1/3 to
    // 2/3 of its length and within X from 1/4 to 3/4, so it enters and leaves.
    struct Case
    {
        TTriggerGeometry* g;
        TVector a, b;
        int result;
    } cases[] = {
        {sphere, {-3, 0, 0}, {-2, 0, 0}, kTriggerNoContact},
        {sphere, {3, 0, 0}, {5, 0, 0}, kTriggerNoContact},   // moving away
        {sphere, {-3, 1.5f, 0}, {3, 1.5f, 0}, kTriggerNoContact},  // passes above
        {sphere, {-3, 0, 0}, {0.5f, 0, 0}, kTriggerEntered},
        {sphere, {0, 0, 0}, {0, 3, 0}, kTriggerLeft},
        {sphere, {-3, 0.5f, 0}, {3, 0.5f, 0}, kTriggerPassed},
        {sphere, {-0.5f, 0, 0}, {0.5f, 0, 0}, kTriggerInside},
        {sphere, {1, 0, 0}, {3, 0, 0}, kTriggerLeft},  // the surface counts as inside
        {box, {7, 0, 0}, {8.5f, 0, 0}, kTriggerNoContact},
        {box, {7, 2, 0}, {13, 2, 0}, kTriggerNoContact},
        {box, {7, 0, 0}, {10, 0, 0}, kTriggerEntered},
        {box, {10, 0, 0}, {10, 0, 5}, kTriggerLeft},
        {box, {7, 0.5f, 0.5f}, {13, 0.5f, 0.5f}, kTriggerPassed},
        {box, {8, -3, -3}, {12, 3, 3}, kTriggerPassed},  // diagonal through the box
        {box, {9.5f, 0, 0}, {10.5f, 0, 0}, kTriggerInside},
        {box, {7, 1, 1}, {13, 1, 1}, kTriggerPassed},  // along an edge: the bounds are inclusive
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.g->TestSegment(c.a, c.b), c.result)
            << (c.g == sphere ? "sphere " : "box ") << c.a.x << "," << c.a.y << "," << c.a.z << " -> " << c.b.x << ","
            << c.b.y << "," << c.b.z;
    // With a shape value that is neither sphere nor box, even a segment ending in the centre makes
    // no contact.
    sphere->shape = 2;
    EXPECT_EQ(sphere->TestSegment(TVector(-3, 0, 0), TVector(0, 0, 0)), kTriggerNoContact);
    EXPECT_FALSE(sphere->Contains(TVector(0, 0, 0)));
}

TEST_F(TriggerTest, RotatedBoxFollowsItsNode)
{
    // Long along the node's X axis; the node turned by 90 degrees lays it along the world's Z axis.
    TTriggerGeometry* box = Box(At(5, 0, 5, 90), TVector(-3, -0.5f, -0.5f), TVector(3, 0.5f, 0.5f));
    // The point is 2.5 from the centre along Z: within the long half-length of 3, but far outside
    // the short one of 0.5. Turning the node back swaps the two answers.
    EXPECT_TRUE(box->Contains(TVector(5, 0, 7.5f)));
    EXPECT_FALSE(box->Contains(TVector(7.5f, 0, 5)));
    Move(box, At(5, 0, 5));
    EXPECT_FALSE(box->Contains(TVector(5, 0, 7.5f)));
    EXPECT_TRUE(box->Contains(TVector(7.5f, 0, 5)));
}

TEST_F(TriggerTest, JumpAcrossASmallSphereRunsEnterThenExitInOneStep)
{
    TTriggerGeometry* g = Sphere(At(0, 0, 0), 0.5f);
    TTriggerActor* a = Actor(TVector(-5, 0, 0));
    // The path is 10 long and the sphere only 0.5 wide, so neither end point is inside; only the
    // segment test can notice the crossing. The actor's script runs before the volume's, on enter
    // and on exit alike.
    Move(a, At(5, 0, 0));
    EXPECT_EQ(journal, (Journal{"actor enter", "volume enter", "actor exit", "volume exit"}));
    EXPECT_EQ(g->insideMask, 0u);
    EXPECT_EQ(a->position[0], 5.0f);
    // Every script gets the actor and the volume.
    for (TJournalScript* s : scripts)
    {
        if (!s->objects.empty())
        {
            EXPECT_EQ(s->objects, (std::vector<void*>{a, g})) << s->name;
        }
    }
}

TEST_F(TriggerTest, EnteringAndLeavingSetAndClearTheActorsBit)
{
    TTriggerGeometry* g = Sphere(At(0, 0, 0), 4);
    TTriggerActor* a = Actor(TVector(-5, 0, 0), 35);  // bit 35 mod 32 = 3
    Move(a, At(0, 0, 0));
    EXPECT_EQ(g->insideMask, 1u << 3);
    // A move from inside to inside runs no script; the journal below holds a single enter and exit
    // pair.
    Move(a, At(0.5f, 0, 0));
    Move(a, At(9, 0, 0));
    EXPECT_EQ(journal, (Journal{"actor enter", "volume enter", "actor exit", "volume exit"}));
    EXPECT_EQ(g->insideMask, 0u);
    // The default index -1 takes bit 31.
    TTriggerActor* b = Actor(TVector(-5, 0, 0), -1, "b");
    Move(b, At(0, 0, 0));
    EXPECT_EQ(g->insideMask, 1u << 31);
}

TEST_F(TriggerTest, TinyMovesTriggerNothing)
{
    TTriggerGeometry* g = Sphere(At(0, 0, 0), 2);
    TTriggerActor* a = Actor(TVector(1.000004f, 0, 0));
    Move(a, At(0.999996f, 0, 0));  // 8e-6 across the surface
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(g->insideMask, 0u);
    EXPECT_EQ(a->position[0], 0.999996f);  // the position is taken all the same
}

TEST_F(TriggerTest, StateLoadSwitchesDetectionOffUntilItsLastPass)
{
    Sphere(At(0, 0, 0), 2);
    TTriggerActor* a = Actor(TVector(-5, 0, 0));
    // Passes 0 to 3 move the actor in and out in turn. The last of them leaves it outside at -5,
    // so the move after pass 4 is a real entry.
    for (int pass = 0; pass < 4; ++pass)
    {
        EXPECT_EQ(m->OnStateLoad(pass, nullptr), 0);
        Move(a, At(pass % 2 ? -5.0f : 0.0f, 0, 0));
        EXPECT_TRUE(journal.empty()) << "pass " << pass;
    }
    EXPECT_EQ(m->OnStateLoad(4, nullptr), 0);
    Move(a, At(0, 0, 0));
    EXPECT_EQ(journal, (Journal{"actor enter", "volume enter"}));
}

TEST_F(TriggerTest, UnlinkedAndHiddenVolumesNeverFire)
{
    TTriggerGeometry* unlinked = Sphere(At(0, 0, 0), 2, false);
    TTriggerGeometry* hidden = Sphere(At(10, 0, 0), 2);
    hidden->pNode->SetVisible(0, 0);
    TTriggerActor* a = Actor(TVector(-5, 0, 0));
    Move(a, At(0, 0, 0));
    Move(a, At(10, 0, 0));
    // By now the actor stands at 10, so this drops the unlinked volume right onto it; moving the
    // volume doesn't fire either.
    Move(unlinked, At(10, 0, 0));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(unlinked->insideMask | hidden->insideMask, 0u);
}

TEST_F(TriggerTest, MovingVolumeTestsActorsByPosition)
{
    TTriggerGeometry* g = Sphere(At(0, 0, 0), 2);
    TTriggerActor* a = Actor(TVector(5, 0, 0));
    // The centre comes within 0.5 of the actor, inside the radius of 1. The actor has the default
    // index 0, hence mask 1.
    Move(g, At(4.5f, 0, 0));
    EXPECT_EQ(journal, (Journal{"actor enter", "volume enter"}));
    EXPECT_EQ(g->insideMask, 1u);
    // A jump past the actor is tested by position only: nothing changes when it is still outside.
    journal.clear();
    Move(g, At(20, 0, 0));
    EXPECT_EQ(journal, (Journal{"actor exit", "volume exit"}));
    // The way from 20 to -20 sweeps over the actor at 5, yet the journal keeps its two entries.
    Move(g, At(-20, 0, 0));
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_EQ(a->position[0], 5.0f);
}

TEST_F(TriggerTest, ActorsWithOneIndexShareTheirBit)
{
    TTriggerGeometry* g = Sphere(At(0, 0, 0), 4);
    TTriggerActor* a = Actor(TVector(-5, 0, 0), 7, "a");
    Actor(TVector(0.5f, 0, 0), 7, "b");  // already inside, but never entered
    Move(a, At(0, 0, 0));
    EXPECT_EQ(journal, (Journal{"a enter", "volume enter"}));
    // The volume moves a little: b is inside, and its bit (a's bit) says it was before.
    journal.clear();
    Move(g, At(0.1f, 0, 0));
    EXPECT_TRUE(journal.empty());
    // a leaves and clears the shared bit; the next move of the volume lets b enter.
    Move(a, At(-9, 0, 0));
    journal.clear();
    // Now b is inside while the shared bit is clear, which counts as a new entry. At -9, a is out
    // of reach and adds nothing.
    Move(g, At(0.2f, 0, 0));
    EXPECT_EQ(journal, (Journal{"b enter", "volume enter"}));
    EXPECT_EQ(g->insideMask, 1u << 7);
}

}  // namespace
