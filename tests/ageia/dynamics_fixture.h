// Test world of the dynamics tests: the registry opened for registration, the manager's world,
// nodes of the test's own, and listeners that record what they hear.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ageia/dynamics.h"
#include "engine/system/command.h"
#include "engine/system/manager_fixture.h"

// Puts the global dynamics manager into a known state for each test and records the callbacks it
// sends. SetUp forces the lock state, loads a new world and sets gravity; TearDown empties the
// manager's lists again, so tests share the manager but not its bodies, joints or listeners. The
// Make helpers put nodes and boxes into that world and Step advances it. Journals registered as
// listeners can write to one common string list, which shows the order between them.
struct TDynamicsJournal : TDynamicsMethods
{
    TDynamicsJournal(std::vector<std::string>* journal, const char* name) : journal(journal), name(name) {}
    void OnContact(void* owner, void* other, const phl::Vec3& n, const phl::Vec3& f, uint32_t events,
                   const phl::ContactPair&) override
    {
        journal->push_back(name + ":contact");
        contacts.push_back({owner, other});
        lastNormal = n;
    }
    void OnTrigger(TNodeObject* a, TNodeObject* b, int status) override { journal->push_back(name + ":trigger"); }
    void OnWake(TDynamicsBody* b) override
    {
        journal->push_back(name + ":wake");
        woken.push_back(b);
    }
    void OnSleep(TDynamicsBody* b) override
    {
        journal->push_back(name + ":sleep");
        slept.push_back(b);
    }
    // Not owned: the test's vector has to outlive the journal, and several journals may share it.
    std::vector<std::string>* journal;
    std::string name;
    std::vector<std::pair<void*, void*>> contacts;
    std::vector<TDynamicsBody*> woken, slept;
    phl::Vec3 lastNormal;
};

class DynamicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        m = gNxDynamicsManager;
        m->stepLength = 1.0f / 120;
        // The manager outlives a single test, so its one-time initialization is skipped when an
        // earlier test has already left a world.
        if (!m->world)
            m->InitializeManager();
        m->parameters.gravity[1] = -9.81f;
        m->OnClusterLoad();  // a fresh world with the record's timing
    }
    void TearDown() override
    {
        m->_ReleaseAll();
        m->methodCount = 0;
        m->mainThreadMask = 0;
        m->sceneMethodCount = 0;
        // Each record is taken off its node while both still exist: DeleteAndFree frees the
        // records next, and the nodes go last.
        for (int i = 0; i < m->joints.GetCount(); ++i)
            if (m->joints[i]->pNode)
                m->joints[i]->pNode->DeleteObject(m->joints[i]);
        m->joints.DeleteAndFree();
        for (int i = 0; i < m->geometries.GetCount(); ++i)
            if (m->geometries[i]->pNode)
                m->geometries[i]->pNode->DeleteObject(m->geometries[i]);
        for (int i = 0; i < m->bodies.GetCount(); ++i)
            if (m->bodies[i]->pNode)
                m->bodies[i]->pNode->DeleteObject(m->bodies[i]);
        m->geometries.DeleteAndFree();
        m->bodies.DeleteAndFree();
        m->materials.DeleteAndFree();
        // These ends can still point at bodies freed just above, so they are nulled before the
        // next test walks the list.
        m->activeFirst = m->activeLast = m->interpolatedFirst = m->interpolatedLast = nullptr;
        m->_DeliverQueued();
        memset(&m->parameters.groupCollision, 0, sizeof(m->parameters.groupCollision));
        m->parameters.groupCollisionCount = m->parameters.dominanceCount = 0;
        for (TNode* n : nodes)
            delete n;
        gManagerManager->lockState = savedLock;
    }
    TNode* MakeNode(float x, float y, float z, const char* name = "node")
    {
        TNode* n = new TNode();
        n->name = TName(name);
        n->flags &= ~kNodeDeferredUpdate;
        TMatrix w = TMatrix::cIdentity;
        w.m[3][0] = x;
        w.m[3][1] = y;
        w.m[3][2] = z;
        // Both matrices get the same value, as fits a node without a parent.
        n->local = n->world = w;
        nodes.push_back(n);
        return n;
    }
    // A body with one box geometry on its own node; created in the world unless told otherwise.
    TDynamicsBody* MakeBox(float x, float y, float z, float half, float mass, bool dynamic = true, bool create = true)
    {
        return MakeBoxOn(MakeNode(x, y, z), half, mass, dynamic, create);
    }
    // The same on a node of the caller's.
    TDynamicsBody* MakeBoxOn(TNode* n, float half, float mass, bool dynamic = true, bool create = true)
    {
        TDynamicsBody* b = m->CreateBody(n);
        b->SetMass(mass);
        if (!dynamic)
            b->SetDynamic(0);
        TDynamicsGeometry* g = b->__CreateGeometry(n, kGeometryBox);
        // The sizes are half extents: a box made with 0.5 comes to rest with its centre 0.5 above
        // the floor.
        g->SetSize(half, half, half, 0);
        g->SetGroupsMask(1);
        if (create)
            b->__Create();
        return b;
    }
    void Step(int frames, float dt = 1.0f / 60)
    {
        for (int i = 0; i < frames; ++i)
        {
            // The order matters: ordinary listeners are called in this half, while events for
            // main-thread listeners wait for UpdateManager. At the default 1/60 a frame spans two
            // step lengths of 1/120.
            m->ThreadUpdateManager(dt);
            m->UpdateManager(dt);
        }
    }

    TNxDynamicsManager* m = nullptr;
    int savedLock = 0;
    std::vector<TNode*> nodes;
};
