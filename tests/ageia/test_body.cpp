// Callbacks, bodies and geometries: events in order, the active list, flags, visibility, wheels.
#include <cmath>
#include <cstring>

#include "dynamics_fixture.h"

namespace {

// Checks bodies and geometries against the actors and shapes they create: who hears which event,
// when a body is in the active list, and which values stay in the record or reach the live shape.
// The tests fill a record through CreateBody and __CreateGeometry, let __Create build the actor
// from it, step the world and compare both sides. Where something must rest or roll, this helper
// lays a kinematic slab with half extents 20, 0.5 and 20; on a node at height -0.5 its top is at
// 0.
TDynamicsBody* Ground(DynamicsTest* t, TNxDynamicsManager* m, TNode* node)
{
    TDynamicsBody* g = m->CreateBody(node);
    g->SetMass(1);
    g->SetDynamic(0);
    TDynamicsGeometry* geo = g->__CreateGeometry(node, kGeometryBox);
    geo->SetSize(20, 0.5f, 20, 0);
    geo->SetGroupsMask(1);
    g->__Create();
    return g;
}

}  // namespace

// Three listeners share one journal, so the order of its lines shows who was called first. The box
// falls 1.5 m, which takes about 0.55 s, and 300 frames are 5 s, which leaves time to settle and
// fall asleep.
TEST_F(DynamicsTest, BoxDropWakesContactsAndSleeps)
{
    std::vector<std::string> journal;
    TDynamicsJournal own(&journal, "body"), first(&journal, "m0"), second(&journal, "m1");
    m->AddMethod(&first);
    m->AddMethod(&second);
    TDynamicsBody* ground = Ground(this, m, MakeNode(0, -0.5f, 0));
    // Not created yet, so that the listener and the contact report are already in the record when
    // the actor is made.
    TDynamicsBody* box = MakeBox(0, 2, 0, 0.5f, 10, true, false);
    box->pMethods = &own;
    box->SetContactReport(phl::CP_START, -1);
    // A threshold of -1 is stored as the largest float.
    EXPECT_EQ(box->desc.contactReportThreshold, 3.4028235e38f);
    box->__Create();
    Step(300);
    // The box's first wake, one start of touch heard by its own listener, then the manager's in order.
    ASSERT_FALSE(own.woken.empty());
    EXPECT_EQ(own.woken[0], box);
    auto firstContact = std::find(journal.begin(), journal.end(), "body:contact");
    ASSERT_NE(firstContact, journal.end());
    // The entries at 1 and 2 are read below, so the journal must hold at least three lines from
    // the first contact on.
    ASSERT_GE(journal.end() - firstContact, 3);
    EXPECT_EQ(firstContact[1], "m0:contact");
    EXPECT_EQ(firstContact[2], "m1:contact");
    // Only CP_START was asked for, so the seconds the box lies on the ground add no further
    // contacts.
    ASSERT_EQ(own.contacts.size(), 1u);
    EXPECT_EQ(own.contacts[0].first, box);
    EXPECT_EQ(own.contacts[0].second, ground);
    ASSERT_EQ(first.contacts.size(), 1u);
    EXPECT_EQ(own.slept.size(), 1u);
    EXPECT_TRUE(box->IsSleeping());
    // The listener added last is also told last, so its line ends the journal once the box is
    // asleep.
    EXPECT_EQ(journal.back(), "m1:sleep");
    EXPECT_NEAR(box->actor->GetGlobalPose().t.y, 0.5f, 0.02f);
    // Asleep: out of the active list.
    EXPECT_FALSE(m->_IsActive(box));
}

TEST_F(DynamicsTest, ActiveListOnWake)
{
    std::vector<std::string> journal;
    TDynamicsJournal listener(&journal, "m");
    m->AddMethod(&listener);
    // Without gravity and with 5 m between the boxes nothing falls or touches, so the list changes
    // only through the wakes and the hiding below.
    m->SetGravity(TVector(0, 0, 0, 0));
    TDynamicsBody* a = MakeBox(0, 0, 0, 0.5f, 1);
    TDynamicsBody* hidden = MakeBox(5, 0, 0, 0.5f, 1);
    Step(1);
    EXPECT_TRUE(m->_IsActive(a));
    // The list keeps the order in which the bodies were made.
    EXPECT_EQ(m->activeFirst, a);
    EXPECT_EQ(m->activeLast, hidden);
    // A second wake keeps the body once in the list.
    a->WakeUp(1.0f);
    a->WakeUp(1.0f);
    EXPECT_EQ(m->activeFirst, a);
    EXPECT_EQ(a->pNext, hidden);
    EXPECT_EQ(hidden->pNext, nullptr);
    // Hidden, the body sleeps as a kinematic actor and leaves the list.
    hidden->pNode->SetVisible(0, 0);
    Step(1);
    EXPECT_TRUE(hidden->actor->IsKinematic());
    EXPECT_TRUE(hidden->IsSleeping());
    EXPECT_FALSE(m->_IsActive(hidden));
    // Woken while hidden: its sleep flag is cleared and the listeners hear it, but it is not listed.
    listener.woken.clear();
    // Called on the actor and not on the body, so the body learns of the wake only when the world
    // is stepped.
    hidden->actor->WakeUp(1.0f);
    Step(1);
    EXPECT_EQ(hidden->sleepFlag, 0);
    EXPECT_NE(std::find(listener.woken.begin(), listener.woken.end(), hidden), listener.woken.end());
    EXPECT_FALSE(m->_IsActive(hidden));
}

// The box starts with its underside at 0, exactly on the slab, so the touch begins without a fall.
TEST_F(DynamicsTest, PairsOfAReleasedActorAreNotTold)
{
    std::vector<std::string> journal;
    TDynamicsJournal own(&journal, "body"), manager(&journal, "m");
    m->AddMethod(&manager);
    Ground(this, m, MakeNode(0, -0.5f, 0));
    TDynamicsBody* box = MakeBox(0, 0.5f, 0, 0.5f, 1, true, false);
    box->pMethods = &own;
    // CP_END is asked for on purpose: without it no end of touch would be expected anyway, and the
    // silence after __Delete would prove nothing.
    box->SetContactReport(phl::CP_START | phl::CP_END, -1);
    box->__Create();
    Step(10);
    ASSERT_EQ(own.contacts.size(), 1u);
    ASSERT_EQ(manager.contacts.size(), 1u);
    box->__Delete();
    EXPECT_EQ(own.contacts.size(), 1u) << "no end of touch for a body being released";
    EXPECT_EQ(manager.contacts.size(), 1u);
}

// A listener registered with 1 hears of a wake only in UpdateManager, so a body can be deleted
// while its event waits. The event has to go with it, or the listener would be handed a body that
// has already been released.
TEST_F(DynamicsTest, QueuedEventsGoWithTheBodiesTheyName)
{
    std::vector<std::string> journal;
    TDynamicsJournal main(&journal, "main");
    m->AddMethod(&main, 1);
    TDynamicsBody* kept = MakeBox(0, 5, 0, 0.5f, 1);
    TDynamicsBody* gone = MakeBox(5, 5, 0, 0.5f, 1);
    m->ThreadUpdateManager(1.0f / 60);
    gone->__Delete();
    m->UpdateManager(1.0f / 60);
    EXPECT_EQ(main.woken, std::vector<TDynamicsBody*>{kept});
    // A clear drops whatever waits.
    kept->WakeUp(1);
    gone->__Create();
    m->ThreadUpdateManager(1.0f / 60);
    // Forgets what the first half of the test delivered; the new wakes are still queued and not in
    // this vector.
    main.woken.clear();
    m->OnClusterClear();
    m->UpdateManager(1.0f / 60);
    EXPECT_TRUE(main.woken.empty());
}

// Each case spoils one record and leaves a second one whole. The spoiled body must be refused with
// one log line and emptied, and the other must still be created, so that one bad record does not
// stop the rest of the load.
TEST_F(DynamicsTest, BodyRecordsWithoutTheirGeometriesAreRefused)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(TDynamicsBody*);
        const char* line;
    } cases[] = {
        {"count 43", [](TDynamicsBody* b) { b->geometryCount = 43; }, "'node': body record with 43 geometries refused"},
        {"count -1", [](TDynamicsBody* b) { b->geometryCount = -1; }, "'node': body record with -1 geometries refused"},
        {"null geometry", [](TDynamicsBody* b) { b->aGeometry[0] = nullptr; },
         "'node': body record without geometry 0 refused"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TDynamicsBody* b = MakeBox(0, 5, 0, 0.5f, 1, true, false);
        TDynamicsBody* sound = MakeBox(3, 5, 0, 0.5f, 1, true, false);
        c.spoil(b);
        TLogCapture log;
        m->OnClusterLoad();  // as after loading the records
        EXPECT_EQ(log.Count(std::string("TNxDynamicsBody::__Create(): error: ") + c.line), 1);
        // The count is reset to 0, so later loops over the geometries do not run into the bad
        // count or the null entry.
        EXPECT_EQ(b->geometryCount, 0);
        EXPECT_FALSE(b->IsDynamic());
        ASSERT_NE(sound->actor, nullptr);
        EXPECT_EQ(sound->geometryCount, 1);
        // Showing a body can create its actor, so this runs creation again on the emptied record.
        // If an actor results, it must have no shapes.
        b->pNode->SetVisible(0, 0);
        b->pNode->SetVisible(1, 0);
        Step(2);
        if (b->actor)
        {
            EXPECT_EQ(b->actor->GetShapeCount(), 0);
        }
        // Both bodies stay in the manager until TearDown and the next case builds its own in the
        // same places, so these are hidden first.
        b->pNode->SetVisible(0, 0);
        sound->pNode->SetVisible(0, 0);
    }
}

TEST_F(DynamicsTest, RecordStartsWithItsSdkFlagsAndKinematicActorsAreSdkDynamic)
{
    // Made on the stack and not through the manager, so the flags read below come from the
    // constructor alone.
    TNxDynamicsBody fresh;
    uint32_t sdkFlags;
    // Pins the byte layout as well as the value: a field added before offset 424 makes this fail.
    // The memcpy reads the bytes without breaking the aliasing rules.
    memcpy(&sdkFlags, reinterpret_cast<const char*>(&fresh) + 424, 4);
    EXPECT_EQ(sdkFlags, 0x900u);
    TDynamicsBody* b = MakeBox(0, 5, 0, 0.5f, 1);
    EXPECT_TRUE(b->IsSdkDynamic());
    b->SetDynamic(0);
    EXPECT_TRUE(b->actor->IsKinematic());
    // Kinematic and SDK-dynamic do not exclude each other: SetDynamic(0) changes the first, and
    // only the missing actor ends the second.
    EXPECT_TRUE(b->IsSdkDynamic());
    b->__Delete();
    EXPECT_FALSE(b->IsSdkDynamic()) << "no actor";
}

TEST_F(DynamicsTest, MainThreadListenersHearInUpdateManager)
{
    std::vector<std::string> journal;
    TDynamicsJournal worker(&journal, "worker"), main(&journal, "main");
    // Added before the worker listener and still told after it, because the argument 1 defers
    // delivery whatever the order of registration.
    m->AddMethod(&main, 1);
    m->AddMethod(&worker);
    MakeBox(0, 5, 0, 0.5f, 1);
    m->ThreadUpdateManager(1.0f / 60);
    EXPECT_EQ(worker.woken.size(), 1u);
    EXPECT_TRUE(main.woken.empty());
    m->UpdateManager(1.0f / 60);
    EXPECT_EQ(main.woken.size(), 1u);
}

TEST_F(DynamicsTest, WheelContactIsClampedBelowTheNode)
{
    // The ray finds the ground 0.1 below the wheel's origin; the contact moves to radius - 0.02,
    // along the node's up axis, or along the shape's when the wheel has no node of its own.
    for (bool ownNode : {true, false})
    {
        SCOPED_TRACE(ownNode);
        // Both rounds run in the same world, so the second car stands 10 m away from the first.
        TNode* node = MakeNode(ownNode ? 0.0f : 10.0f, 0.1f, 0);
        TDynamicsBody* car = m->CreateBody(node);
        car->SetMass(500);
        car->SetFlags(0x200);  // frozen: the body hangs where it is
        TDynamicsGeometry* wheel = car->__CreateGeometry(ownNode ? node : static_cast<TNode*>(nullptr), kGeometryWheel);
        wheel->SetSize(0.5f, 0, 0, 0);
        // Set in the descriptor directly, because SetSize on a wheel without a shape takes over
        // only the radius.
        wheel->desc.wheel.suspensionTravel = 0.3f;
        wheel->desc.wheel.contactModify = 1;
        wheel->SetGroupsMask(1);
        car->__Create();
        Ground(this, m, MakeNode(ownNode ? 0.0f : 10.0f, -0.5f, 0));
        Step(1);
        phl::WheelContact c;
        ASSERT_TRUE(wheel->shape->GetContact(c));
        // With radius 0.5 the contact is moved to 0.5 - 0.02 = 0.48. The point then lies at 0.1 -
        // 0.48 = -0.38, below the floor's top at 0, and selector 16 answers position less radius,
        // -0.02.
        EXPECT_FLOAT_EQ(c.position, 0.48f);
        EXPECT_NEAR(c.point.y, 0.1f - 0.48f, 1e-5f);
        EXPECT_NEAR(wheel->GetWheelValue(16), 0.48f - 0.5f, 1e-5f);
    }
}

TEST_F(DynamicsTest, SetFlagsTable)
{
    TDynamicsBody* b = MakeBox(0, 0, 0, 0.5f, 1);
    struct Case
    {
        // The engine's bits and the body and actor bits they must turn into. All rows run on one
        // body, so each call must also clear what the row before it set; the last row checks that
        // for 0.
        uint32_t engine, body, actor;
    } cases[] = {
        {0x200, 0x7e, 0},
        {0x400, 0x80, 0},
        {0x200 | 0x400, 0x7e | 0x80, 0},
        {0x80 | 0x10, 0x0e | 0x10, 0},
        {0x1 | 0x2000 | 0x4000, 0x1 | 0x400 | 0x800, 0},
        {0x100000 | 0x400000 | 0x1000000, 0, 0x1 | 0x10 | 0x40},
        {0, 0, 0},
    };
    for (const Case& c : cases)
    {
        b->SetFlags(c.engine);
        EXPECT_EQ(*b->GetFlagsAddress(), c.engine);
        // The mask keeps the low eight bits, 0x400 and 0x800, which cover the table's body column.
        // Bits 0x100 and 0x200 are left out of the comparison.
        EXPECT_EQ(b->desc.flags & 0xcff, c.body) << std::hex << c.engine;
        EXPECT_EQ(b->actorFlags, c.actor) << std::hex << c.engine;
        // The actor is live, so the change must reach it at once and not only the record.
        EXPECT_EQ(b->actor->GetBodyFlags() & 0xcff, c.body) << std::hex << c.engine;
        EXPECT_EQ(b->actor->GetActorFlags(), c.actor) << std::hex << c.engine;
    }
}

TEST_F(DynamicsTest, ScaledNodeMatrixWarnsAboveFivePercent)
{
    struct Case
    {
        // The two scales lie on either side of the limit: 1.02 stays silent and keeps its scale in
        // the pose, 1.1 warns once and loses it.
        float sx;
        int warnings;
    } cases[] = {{1.02f, 0}, {1.1f, 1}};
    for (const Case& c : cases)
    {
        TLogCapture log;
        TDynamicsBody* b = MakeBox(0, 0, 0, 0.5f, 1, true, false);
        // Changed between MakeBox and __Create, because creation is what reads the world matrix.
        b->pNode->world.m[0][0] = c.sx;
        b->__Create();
        EXPECT_EQ(log.Count("TNxDynamicsBody::__Create(): warning: 'node': matrix scaled (1.100 , 1.000 , 1.000)"),
                  c.warnings);
        EXPECT_EQ(int(log.lines.size()), c.warnings);
        ASSERT_NE(b->actor, nullptr);
        EXPECT_NEAR(b->actor->GetGlobalPose().r[0][0], c.warnings ? 1.0f : c.sx, 1e-6f);  // orthonormalised when warned
    }
}

TEST_F(DynamicsTest, HideMakesKinematicAndAsleepShowMakesDynamic)
{
    TDynamicsBody* b = MakeBox(0, 5, 0, 0.5f, 1, true, false);
    b->OnVisibilityChanged(0);  // no actor yet: only the record
    EXPECT_TRUE(b->desc.flags & phl::BF_KINEMATIC);
    b->OnVisibilityChanged(1);  // shown: the actor is made, dynamic
    ASSERT_NE(b->actor, nullptr);
    EXPECT_FALSE(b->actor->IsKinematic());
    Step(5);
    // The geometry and the body are told separately: the geometry's call switches off collision
    // and raycasts on its shape, the body's makes the actor kinematic and puts it to sleep.
    b->aGeometry[0]->OnVisibilityChanged(0);
    b->OnVisibilityChanged(0);
    EXPECT_TRUE(b->actor->IsKinematic());
    EXPECT_TRUE(b->actor->IsSleeping());
    EXPECT_TRUE(b->aGeometry[0]->shape->GetFlag(phl::SF_DISABLE_COLLISION));
    EXPECT_TRUE(b->aGeometry[0]->shape->GetFlag(phl::SF_DISABLE_RAYCASTING));
    float y = b->actor->GetGlobalPose().t.y;
    Step(10);
    // Compared exactly, since a sleeping kinematic actor must not move at all.
    EXPECT_EQ(b->actor->GetGlobalPose().t.y, y);
    b->aGeometry[0]->OnVisibilityChanged(1);
    b->OnVisibilityChanged(1);
    b->WakeUp(1);
    Step(10);
    // Ten frames are 1/6 s, in which a fall from rest covers about 9.81 / 2 / 36 = 0.136, so more
    // than 0.1 shows that gravity acts again.
    EXPECT_LT(b->actor->GetGlobalPose().t.y, y - 0.1f);
    EXPECT_FALSE(b->aGeometry[0]->shape->GetFlag(phl::SF_DISABLE_COLLISION));
}

TEST_F(DynamicsTest, WheelSelectors)
{
    TNode* node = MakeNode(0, 0, 0);
    TDynamicsBody* b = m->CreateBody(node);
    b->SetMass(100);
    TDynamicsGeometry* w = b->__CreateGeometry(node, kGeometryWheel);
    TDynamicsGeometry* box = b->__CreateGeometry(node, kGeometryBox);
    box->SetGroupsMask(1);
    w->SetWheelValue(0, 50, 0, 0, 0, 0);  // before the shape exists: nothing
    b->__Create();
    EXPECT_EQ(w->GetWheelValue(0), 0.0f);
    struct Case
    {
        // Selectors 11 to 15 switch single flags and answer the flag's bit, not the value written:
        // 11 set to 1 reads back 2. A value such as 0.5 also counts as on, and 0 switches the flag
        // off.
        int selector;
        float a;
        float expect;
    } cases[] = {{0, 120, 120}, {1, 80, 80}, {2, 15, 15}, {3, 4, 4}, {4, 0.4f, 0.4f}, {5, 0.25f, 0.25f},
                 {9, 0.05f, 0.05f}, {10, 1, 1}, {11, 1, 2}, {12, 0.5f, 4}, {13, 1, 8}, {14, 1, 16}, {15, 1, 64},
                 {12, 0, 0}, {17, 33, 33}};
    for (const Case& c : cases)
    {
        w->SetWheelValue(c.selector, c.a, -1, -1, -1, -1);
        EXPECT_NEAR(w->GetWheelValue(c.selector), c.expect, 1e-4f) << "selector " << c.selector;
    }
    // What the rows leave behind: 10, 11, 13, 14 and 15 set their bits, while 12 set 0x4 and a
    // later row cleared it again.
    EXPECT_EQ(w->shape->GetWheelFlags(), 0x1u | 0x2 | 0x8 | 0x10 | 0x40);
    // 6 with -1 changes only the damper.
    w->SetWheelValue(6, 1000, 200, 0.5f, -1, -1);
    w->SetWheelValue(6, -1, 500, -1, -1, -1);
    phl::Spring s = w->shape->GetSuspension();
    EXPECT_EQ(s.spring, 1000);
    EXPECT_EQ(s.damper, 500);
    EXPECT_EQ(s.target, 0.5f);
    // Selector 6 sets three values, which one float cannot give back, so the getter answers -1.
    EXPECT_EQ(w->GetWheelValue(6), -1.0f);
    // 7 maps asymptote slip, asymptote value, extremum slip, extremum value, stiffness.
    w->SetWheelValue(7, 2.5f, 0.6f, 0.3f, 1.1f, -1);
    phl::TireFn t = w->shape->GetLongitudinalTire();
    EXPECT_EQ(t.asymptoteSlip, 2.5f);
    EXPECT_EQ(t.asymptoteValue, 0.6f);
    EXPECT_EQ(t.extremumSlip, 0.3f);
    EXPECT_EQ(t.extremumValue, 1.1f);
    // The -1 passed for the stiffness left it at 1.
    EXPECT_EQ(t.stiffness, 1.0f);
    // A kinematic body keeps the axle speed in its record.
    b->SetDynamic(0);
    w->SetWheelValue(3, 9, 0, 0, 0, 0);
    EXPECT_EQ(w->GetWheelValue(3), 9.0f);
    EXPECT_EQ(w->keptAxleSpeed, 9.0f);
    // Elsewhere selector 16 reports the contact less the radius; on the kinematic body it gives
    // back the value written.
    w->SetWheelValue(16, 0.2f, 0, 0, 0, 0);
    EXPECT_EQ(w->GetWheelValue(16), 0.2f);
    // A box answers -1.
    EXPECT_EQ(box->GetWheelValue(0), -1.0f);
    EXPECT_EQ(box->GetWheelValue(16), -1.0f);
}

TEST_F(DynamicsTest, WheelValuesReachTheShapeAndLeaveTheStoredDescriptor)
{
    TNode* node = MakeNode(0, 5, 0);
    TDynamicsBody* b = m->CreateBody(node);
    b->SetMass(100);
    TDynamicsGeometry* w = b->__CreateGeometry(node, kGeometryWheel);
    w->SetSize(0.5f, 0, 0, 0);
    b->__Create();
    ASSERT_NE(w->shape, nullptr);
    // A copy of the whole descriptor, so the memcmp below notices a change in any of its fields.
    const phl::ShapeDesc stored = w->desc;
    // Values the layer refuses, and ones it takes: the record keeps what the wheel was made with.
    w->SetWheelValue(4, -1.0f, -1, -1, -1, -1);
    w->SetWheelValue(0, 300, -1, -1, -1, -1);
    w->SetWheelValue(2, 10, -1, -1, -1, -1);
    EXPECT_EQ(w->shape->GetMotorTorque(), 300.0f);
    // Selector 4 is the radius: the refused -1 leaves the 0.5 from SetSize.
    EXPECT_EQ(w->GetWheelValue(4), 0.5f);
    EXPECT_EQ(memcmp(&w->desc, &stored, sizeof(stored)), 0);
    // The next creation is made from the record.
    b->__Delete();
    b->__Create();
    ASSERT_NE(b->actor, nullptr);
    // The 300 lived only in the old shape, so the new one starts without torque.
    EXPECT_EQ(w->shape->GetMotorTorque(), 0.0f);
    // A size the layer would refuse changes nothing either.
    TLogCapture log;
    w->SetSize(-0.5f, 0.3f, 0, 0);
    EXPECT_EQ(log.Count("TNxDynamicsGeometry::SetSize(): error: size (-0.5, 0.3, 0) refused for geometry type 7"), 1);
    EXPECT_EQ(w->desc.wheel.radius, 0.5f);
    EXPECT_EQ(w->GetSize().x, 0.5f);
    w->SetSize(0.6f, 0.3f, 0, 0);  // live: radius and travel reach the shape, the record keeps its travel
    EXPECT_EQ(w->shape->GetSuspensionTravel(), 0.3f);
    EXPECT_EQ(w->desc.wheel.radius, 0.6f);
    EXPECT_EQ(w->desc.wheel.suspensionTravel, stored.wheel.suspensionTravel);
    b->__Delete();
    b->__Create();
    EXPECT_NE(b->actor, nullptr);
}

TEST_F(DynamicsTest, SetSizeChangesLiveShapes)
{
    TNode* node = MakeNode(0, 0, 0);
    TDynamicsBody* b = m->CreateBody(node);
    b->SetMass(1);
    TDynamicsGeometry* g = b->__CreateGeometry(node, kGeometryBox);
    g->SetGroupsMask(1);
    g->SetSize(1, 1, 1, 5);  // x, y, z unchanged: nothing, not even w
    EXPECT_EQ(g->GetSize().w, 1.0f);
    b->__Create();
    g->SetSize(0.5f, 2, 0.25f, 0);
    phl::Vec3 d = g->shape->GetBoxDimensions();
    EXPECT_EQ(d.x, 0.5f);
    EXPECT_EQ(d.y, 2.0f);
    EXPECT_EQ(d.z, 0.25f);
    TDynamicsGeometry* wheel = b->__CreateGeometry(node, kGeometryWheel);
    wheel->SetSize(0.6f, 0.4f, 0, 0);  // no shape yet: radius only
    EXPECT_EQ(wheel->desc.wheel.radius, 0.6f);
    // The 0.4 is dropped and the travel stays at its initial 1.
    EXPECT_EQ(wheel->desc.wheel.suspensionTravel, 1.0f);
    TLogCapture log;
    TDynamicsGeometry* mesh = b->__CreateGeometry(node, kGeometryTriangleMesh);
    mesh->shape = g->shape;  // stands for a live mesh shape
    mesh->SetSize(3, 3, 3, 0);
    EXPECT_EQ(log.Count("TNxDynamicsGeometry::SetSize(): error: invalid geometry type 6"), 1);
    // The shape belongs to the box geometry, so the borrowed pointer is taken back before
    // teardown.
    mesh->shape = nullptr;
}

TEST_F(DynamicsTest, PutToSleepModes)
{
    TDynamicsBody* b = MakeBox(0, 5, 0, 0.5f, 1);
    Step(2);
    // Mode 2 puts the actor to sleep and starts settling with the counter at 0; mode 1 marks the
    // body as put to sleep.
    b->PutToSleep(2);
    EXPECT_TRUE(b->actor->IsSleeping());
    EXPECT_TRUE(b->bodyFlags & kBodySettling);
    EXPECT_EQ(b->settleCounter, 0);
    b->PutToSleep(1);
    EXPECT_TRUE(b->bodyFlags & kBodyPutToSleep);
}

TEST_F(DynamicsTest, StatePassesAndClusterClearReleaseAndRebuild)
{
    TDynamicsBody* b = MakeBox(0, 5, 0, 0.5f, 1);
    TDynamicsMaterial* mat = m->CreateMaterial(TName("mud"));
    m->OnClusterLoad();
    ASSERT_NE(b->actor, nullptr);
    ASSERT_NE(mat->material, nullptr);
    m->OnStateSave(0, nullptr);
    EXPECT_EQ(b->actor, nullptr);
    EXPECT_EQ(b->aGeometry[0]->shape, nullptr);
    EXPECT_EQ(mat->material, nullptr);
    // Saving released the actor, the shape and the material, and pass 4 makes them again in the
    // same world, with the material back at index 1.
    EXPECT_EQ(m->OnStateLoad(4, nullptr), 0);
    ASSERT_NE(b->actor, nullptr);
    EXPECT_NE(b->aGeometry[0]->shape, nullptr);
    EXPECT_EQ(mat->material, m->world->GetMaterial(1));
    EXPECT_EQ(m->world->GetActorCount(), 1);
    m->OnClusterClear();
    EXPECT_EQ(b->actor, nullptr);
    EXPECT_EQ(m->world->GetActorCount(), 0);
    EXPECT_EQ(m->activeFirst, nullptr);
}

// A body's node moves while the body is let go from kinematic short of its last target, and the
// node's objects hear of it geometry first (as a node may tell them): the shape stays on its body
// and does not keep the move as an offset.
TEST_F(DynamicsTest, AShapeOnItsBodysNodeStaysOnTheBodyWhenTheNodeMoves)
{
    TDynamicsBody* b = MakeBox(0, 5, 0, 0.5f, 1);
    TNode* n = b->pNode;
    Step(1);
    b->SetDynamic(0);
    TMatrix w = n->GetWorldMatrix();
    w.m[3][1] = 4.8f;
    n->SetWorldMatrix(w, TName());  // a kinematic target, not reached before the switch
    b->SetDynamic(1);
    w.m[3][1] = 4.5f;
    // Written into the matrices directly, so no object is told of the move and the test can choose
    // the order of the two calls below.
    n->local = n->world = w;
    b->aGeometry[0]->OnNodeUpdate(TName());
    b->OnNodeUpdate(TName());
    const phl::Pose shape = b->aGeometry[0]->shape->GetGlobalPose(), body = b->actor->GetGlobalPose();
    EXPECT_NEAR(body.t.y, 4.5f, 1e-4f);
    // When the geometry is told first, the body is still at its old pose. A shape that took the
    // difference as its own offset would end up below the body once the body follows.
    EXPECT_NEAR(shape.t.y, body.t.y, 1e-4f) << "the shape sits on its body";
}
