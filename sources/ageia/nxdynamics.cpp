// The dynamics manager "Dynamics": the world, sub-stepped simulation under the physics lock,
// the parameter record, the cluster classes of materials, geometries and bodies, and the
// callbacks that turn layer events into listener calls.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "engine/system/command.h"
#include "engine/render/skeleton.h"
#include "engine/system/prototype.h"

// Ties the engine's materials, bodies and joints to their counterparts in one simulated world. A
// cluster load resets the run-time words of the records in SetArray; OnClusterLoad then replaces
// the world, applies the parameter record and creates materials, bodies and joints, in that order.
// ThreadUpdateManager advances the world while holding __CSInSimulation. Events the world reports
// go to the bodies' own listeners at once, and to registered listeners either at once or through a
// queue that UpdateManager empties. Bodies also carry the links of two lists whose ends the
// manager holds, active and interpolated.
TDynamicsGlobals gDynamics = {0, nullptr};
TCriticalSection __CSInSimulation;

namespace {

// ---------------------------------------------------------------------------
// Cluster classes

TNxDynamicsMaterial sMaterialPrototype;
TNxDynamicsGeometry sGeometryPrototype;
TNxDynamicsBody sBodyPrototype;
TNxDynamicsJoint sJointPrototype;
TDynamicsPropProxy sPropProxyPrototype;
// Statics of one source file are constructed in the order they are written, so each prototype must
// stay above its class record, and both above the member table and the manager that use them.
TClusterClass<TDynamicsMaterial, "TDynamicsMaterial"> sMaterialInfo(&sMaterialPrototype);
TClusterClass<TDynamicsGeometry, "TDynamicsGeometry"> sGeometryInfo(&sGeometryPrototype);
TClusterClass<TDynamicsBody, "TDynamicsBody"> sBodyInfo(&sBodyPrototype);
TClusterClass<TDynamicsJoint, "TDynamicsJoint"> sJointInfo(&sJointPrototype);
TClusterClass<TDynamicsPropProxy, "TDynamicsPropProxy"> sPropProxyInfo(&sPropProxyPrototype);

// Reference fields. Targets not typed here (scripts, method tables, the proxy's prop) are
// untyped, so their null words load.
struct TDynamicsClassMembers
{
    // Runs during static initialisation. The numbers step by four between neighbouring links (280,
    // 284, 288, 292), so they follow the layout of the records: moving or inserting a field there
    // means changing its number here.
    TDynamicsClassMembers()
    {
        sGeometryInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "pNode");
        sGeometryInfo.AddMember(kClusterMemberReference, 52, kClassDynamicsBody, 1, "pBody");
        sGeometryInfo.AddMember(kClusterMemberReference, 68, kSkeletonClassId, 1, "pSkeleton");
        sGeometryInfo.AddMember(kClusterMemberReference, 416, kClassCollisionMeshData, 1, "pCollisionData");
        sBodyInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "pNode");
        sBodyInfo.AddMember(kClusterMemberReference, 12, 0, 1, "pScript");
        sBodyInfo.AddMember(kClusterMemberReference, 16, 0, 1, "pMethods");
        sBodyInfo.AddMember(kClusterMemberReference, 112, kClassDynamicsGeometry, kDynamicsMaxGeometries, "aGeometry");
        sBodyInfo.AddMember(kClusterMemberReference, 468, kSkeletonClassId, 1, "pSkeleton");
        sBodyInfo.AddMember(kClusterMemberReference, 280, kClassDynamicsBody, 1, "pNext");
        sBodyInfo.AddMember(kClusterMemberReference, 284, kClassDynamicsBody, 1, "pPrev");
        sBodyInfo.AddMember(kClusterMemberReference, 288, kClassDynamicsBody, 1, "pNext2");
        sBodyInfo.AddMember(kClusterMemberReference, 292, kClassDynamicsBody, 1, "pPrev2");
        sBodyInfo.AddMember(kClusterMemberReference, 296, kClassDynamicsJoint, 1, "lJointA.pFirst");
        sBodyInfo.AddMember(kClusterMemberReference, 300, kClassDynamicsJoint, 1, "lJointA.pLast");
        sBodyInfo.AddMember(kClusterMemberReference, 304, kClassDynamicsJoint, 1, "lJointB.pFirst");
        sBodyInfo.AddMember(kClusterMemberReference, 308, kClassDynamicsJoint, 1, "lJointB.pLast");
        sPropProxyInfo.AddMember(kClusterMemberReference, 4, 0, 1, "pProp");
        sJointInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "pNode");
        sJointInfo.AddMember(kClusterMemberReference, 16, kClassDynamicsBody, 1, "pBodyA");
        sJointInfo.AddMember(kClusterMemberReference, 20, kClassDynamicsBody, 1, "pBodyB");
        sJointInfo.AddMember(kClusterMemberReference, 780, kClassDynamicsJoint, 1, "pPrev");
        sJointInfo.AddMember(kClusterMemberReference, 784, kClassDynamicsJoint, 1, "pNext");
        sJointInfo.AddMember(kClusterMemberReference, 788, kClassDynamicsJoint, 1, "pPrev2");
        sJointInfo.AddMember(kClusterMemberReference, 792, kClassDynamicsJoint, 1, "pNext2");
    }
} sDynamicsClassMembers;

// ---------------------------------------------------------------------------
// Console settings

TDeferredVariable sPhysicsHardware("physics.hardware");

TNxDynamicsManager* Manager()
{
    return gNxDynamicsManager;
}

// The owner is an untyped pointer, so the kind must be checked before the cast. An actor that is
// null, carries no user data or belongs to something other than a body gives null.
TDynamicsBody* BodyOf(phl::Actor* a)
{
    auto* u = a ? static_cast<TNxUserData*>(a->user) : nullptr;
    return u && u->kind == kOwnerBody ? static_cast<TDynamicsBody*>(u->owner) : nullptr;
}

// No kind check here, unlike BodyOf: the pointer is handed on untyped, and whoever receives it
// must find out what it is.
void* OwnerOf(phl::Actor* a)
{
    auto* u = a ? static_cast<TNxUserData*>(a->user) : nullptr;
    return u ? u->owner : nullptr;
}

bool Releasing(phl::Actor* a)
{
    return a && a->IsReleasing();
}

// The node object that stands for a shape's side of a trigger: the first object of its owner's node.
TNodeObject* TriggerSide(phl::Shape* s)
{
    auto* u = s ? static_cast<TNxUserData*>(s->user) : nullptr;
    // The range test depends on the order of the owner kinds: a new kind placed between these two
    // is taken for a node object as well.
    if (!u || u->kind < kOwnerBody || u->kind > kOwnerCollisionMesh)
        return nullptr;
    // A cast from an untyped pointer adjusts nothing, so owners of these kinds must have their
    // TNodeObject part at the stored address.
    TNode* node = static_cast<TNodeObject*>(u->owner)->pNode;
    return node && node->objectCount > 0 ? node->aObject[0] : nullptr;
}

// Layer messages reach the log as lines of the error stream.
struct TNxErrorStream : phl::LogSink
{
    // Without a log the message is dropped. The text goes through "%s", so a percent sign inside
    // it is printed and not read as a format.
    void Message(int level, const char* text) override
    {
        if (gLog)
            gLog->Print(level, "TNxErrorStream::print(): ", "%s", text);
    }
} sErrorStream;

// Wheel contact modification: the contact never lies nearer than radius - 0.02 to the wheel's node.
bool WheelContact(phl::Shape* wheel, phl::Vec3& point, phl::Vec3&, float& position, float&, phl::Shape*, uint16_t,
                  uint32_t)
{
    auto* u = static_cast<TNxUserData*>(wheel->user);
    if (!u || u->kind != kOwnerGeometry)
        return true;
    auto* g = static_cast<TDynamicsGeometry*>(u->owner);
    // With a radius of 0.40 the limit is 0.38. A contact at 0.30 is moved out to 0.38, and its
    // point is set 0.38 from the frame's origin against the frame's second axis; a contact at 0.39
    // is left as it is.
    float limit = wheel->GetRadius() - 0.02f;
    if (limit > position)
    {
        // The wheel's frame is its node's; a wheel without a node takes its shape's pose.
        const TMatrix m = g->pNode ? g->pNode->GetWorldMatrix() : __MatrixFromPose(wheel->GetGlobalPose());
        position = limit;
        point = {m.m[3][0] - m.m[1][0] * limit, m.m[3][1] - m.m[1][1] * limit, m.m[3][2] - m.m[1][2] * limit};
    }
    return true;
}

bool ContactModify(uint32_t& change, phl::Shape* s0, phl::Shape* s1, uint32_t f0, uint32_t f1,
                   phl::ContactModifyData& data)
{
    // With no hook installed the answer is true, and neither the change mask nor the contact data
    // is touched.
    if (!gDynamics.contactModify)
        return true;
    return gDynamics.contactModify(change, s0, s1, f0, f1, data);
}

using TDynamicsEvent = TNxDynamicsManager::TDynamicsEvent;

// The layer's events, turned into listener calls (body listeners first, then the manager's).
struct TNxCallbacks : phl::EventSink
{
    void OnContact(const phl::ContactPair& pair, uint32_t events) override
    {
        // A pair whose actor is being released is not told: its owner is going away.
        if (Releasing(pair.actor[0]) || Releasing(pair.actor[1]))
            return;
        TDynamicsEvent e{TDynamicsEvent::kContact, OwnerOf(pair.actor[0]), OwnerOf(pair.actor[1]), events, 0, pair};
        // Each body hears the contact from its own side: a is the body itself and b the owner
        // opposite, so side 1 gets the two swapped. The pair is not swapped, so a listener must
        // compare actors to know which entry is its own.
        for (int side = 0; side < 2; ++side)
        {
            TDynamicsBody* body = BodyOf(pair.actor[side]);
            if (body && body->pMethods)
                TNxDynamicsManager::_Dispatch(body->pMethods,
                                              {TDynamicsEvent::kContact, body, side ? e.a : e.b, events, 0, pair});
        }
        Manager()->_Broadcast(e);
    }

    void OnTrigger(phl::Shape* trigger, phl::Shape* other, uint32_t status) override
    {
        if (Releasing(trigger->GetActor()) || Releasing(other->GetActor()))
            return;
        TDynamicsEvent e{TDynamicsEvent::kTrigger, TriggerSide(trigger), TriggerSide(other), 0, int(status), {}};
        // Both bodies get the same event, with the trigger's side in a and the other in b; either
        // can be null when TriggerSide finds no node object. A body that owns both shapes is told
        // twice.
        for (phl::Shape* s : {trigger, other})
        {
            TDynamicsBody* body = BodyOf(s->GetActor());
            if (body && body->pMethods)
                TNxDynamicsManager::_Dispatch(body->pMethods, e);
        }
        Manager()->_Broadcast(e);
    }

    // A break does not become a TDynamicsEvent and never enters the queue; __JointBreak decides
    // the answer, and non-zero is returned as true.
    bool OnJointBreak(phl::Joint* joint, float force, float torque) override
    {
        return __JointBreak(joint, force) != 0;
    }

    void OnWake(phl::Actor* const* actors, int count) override { Tell(actors, count, TDynamicsEvent::kWake); }
    void OnSleep(phl::Actor* const* actors, int count) override { Tell(actors, count, TDynamicsEvent::kSleep); }

    static void Tell(phl::Actor* const* actors, int count, decltype(TDynamicsEvent::kind) kind)
    {
        TNxDynamicsManager* m = Manager();
        for (int k = 0; k < count; ++k)
        {
            TDynamicsBody* body = BodyOf(actors[k]);
            if (!body)
                continue;
            // Sleeping bodies leave the active list; waking ones join it only if their node is
            // visible. A hidden body that wakes still has its sleep flag cleared and its event
            // sent, so the flag and list membership are separate facts.
            if (kind == TDynamicsEvent::kSleep)
                m->_UnlinkActive(body);
            else if (body->_NodeVisible())
                m->_AppendActive(body);
            // List and flag are updated before the event goes out, so a listener called directly
            // already sees the new state.
            body->sleepFlag = kind == TDynamicsEvent::kSleep;
            TDynamicsEvent e{kind, body, nullptr, 0, 0, {}};
            if (body->pMethods)
                TNxDynamicsManager::_Dispatch(body->pMethods, e);
            m->_Broadcast(e);
        }
    }
} sCallbacks;

}  // namespace

ONDA_VARIABLE(physics_hardware, TVariableValue::Int(0), kVariableStartup, "AGEIA Physx hardware.") {}

ONDA_VARIABLE(dynamics_debug, TVariableValue::Int(0), 0, "show dynamics objects") {}

ONDA_VARIABLE(physics_framerate, TVariableValue::Float(60.0f), kVariableStartup, "AGEIA Physx framerate.")
{
    // Zero and negative rates are ignored, which also keeps the division valid; 60 gives a step of
    // 1/60 second. The value is only stored here: _CreateScene hands it to a new world, and
    // _ApplyParameters can then replace it with the record's own timing.
    float rate = value.GetFloat();
    if (gNxDynamicsManager && rate > 0)
        gNxDynamicsManager->stepLength = 1.0f / rate;
}

// ---------------------------------------------------------------------------
// TDynamicsManager

TDynamicsManager::TDynamicsManager() : methodCount(0), methods{}, mainThreadMask(0) {}

TDynamicsManager::~TDynamicsManager() {}

void TDynamicsManager::AddMethod(TDynamicsMethods* listener, int mainThread)
{
    // A full table refuses the listener and leaves the earlier ones in place. There is no check
    // for duplicates, so a listener added twice is called twice.
    if (methodCount >= kDynamicsMaxListeners)
    {
        LogError("TDynamicsManager::AddMethod", "listener refused: all %d places are taken", kDynamicsMaxListeners);
        return;
    }
    // Bit n of the mask belongs to slot n, so it must be set before the count goes up: a
    // main-thread listener in the third slot sets 1 << 2 = 4. The shift needs slot numbers below
    // 32.
    if (mainThread)
        mainThreadMask |= 1u << methodCount;
    methods[methodCount++] = listener;
}

// ---------------------------------------------------------------------------
// TNxDynamicsManager

static TNxDynamicsManager sNxDynamicsManager;
// An address constant, so the pointer is already set before the manager's constructor has run.
// Other static initialisers cannot use a null test to learn whether the manager is ready.
TNxDynamicsManager* gNxDynamicsManager = &sNxDynamicsManager;

TNxDynamicsManager::TNxDynamicsManager()
    : world(nullptr), stepLength(1.0f / 120.0f), parameters(), activeFirst(nullptr), activeLast(nullptr),
      interpolatedFirst(nullptr), interpolatedLast(nullptr), simulateTimes{}, simulateCount(0), sceneMethods{},
      sceneMethodCount(0), queue()
{
    // The record is handed out as raw bytes by GetSection, so it is cleared as a whole before the
    // non-zero defaults go in.
    memset(&parameters, 0, sizeof(parameters));
    parameters.staticFriction = 0.5f;
    parameters.dynamicFriction = 0.5f;
    parameters.stepsPerSecond = 120.0f;
    parameters.maxSubSteps = 8;
    rateClass = 0;
    workerNumber = 2;
    updateFlags = kUpdateSkipZeroStep;
    AddArray(materials, &sMaterialInfo);
    AddArray(geometries, &sGeometryInfo);
    AddArray(bodies, &sBodyInfo);
    AddArray(joints, &sJointInfo);
    AddArray(propProxies, &sPropProxyInfo);
    SetClusterId(80);
    gManagerManager->AddManager("Dynamics", "Nx", &gNxDynamicsManager, this);
}

TNxDynamicsManager::~TNxDynamicsManager()
{
    if (world)
        world->Release();
    world = nullptr;
    // Cleared only if it still names this object, so destroying one manager does not detach
    // another that has taken its place.
    if (gNxDynamicsManager == this)
        gNxDynamicsManager = nullptr;
}

int TNxDynamicsManager::GetArray(int classId, void** elements, int* count)
{
    return 0;
}

// Called when a loaded block is installed, before its references are relinked and its virtual
// tables restored: the records are not objects yet, and only their data words are reset here.
__attribute__((no_sanitize("vptr"))) int TNxDynamicsManager::SetArray(int classId, void* elements, int count)
{
    // Loaded records: run-time fields are meaningless, list links start empty.
    if (classId == kClassDynamicsMaterial)
        for (int i = 0; i < materials.GetCount(); ++i)
            materials[i]->material = nullptr;
    // The loops cover the whole array, not just the count elements passed in. Pointers are dropped
    // without releasing anything, so live shapes, actors and joints must be gone before this call.
    if (classId == kClassDynamicsGeometry)
        for (int i = 0; i < geometries.GetCount(); ++i)
            geometries[i]->shape = nullptr;
    if (classId == kClassDynamicsBody)
    {
        for (int i = 0; i < bodies.GetCount(); ++i)
        {
            TDynamicsBody* b = bodies[i];
            b->actor = nullptr;
            b->pNext = b->pPrev = b->pNext2 = b->pPrev2 = nullptr;
        }
        // The list ends must go together with the links: _IsActive takes the body at activeFirst
        // for a member even when both its links are null.
        activeFirst = activeLast = interpolatedFirst = interpolatedLast = nullptr;
    }
    if (classId == kClassDynamicsJoint)
        for (int i = 0; i < joints.GetCount(); ++i)
            joints[i]->joint = nullptr;
    if (classId == kClassDynamicsPropProxy)
        for (int i = 0; i < propProxies.GetCount(); ++i)
            propProxies[i]->state = TDynamicsStateSave();  // never serialised
    return 0;
}

int TNxDynamicsManager::GetSectionCount()
{
    return 1;
}

int TNxDynamicsManager::GetSectionsSize()
{
    return int(sizeof(parameters));
}

int TNxDynamicsManager::GetSection(int index, void** data, int* size)
{
    // There is one section, number 0; any other index returns 1 and leaves the outputs alone. The
    // caller gets a pointer to the live record, not a copy.
    if (index != 0)
        return 1;
    *data = &parameters;
    *size = int(sizeof(parameters));
    return 0;
}

int TNxDynamicsManager::SetSection(int index, void* data, int size)
{
    if (index != 0 || !data)
        return 1;
    if (size != int(sizeof(parameters)))
    {
        LogError("TNxDynamicsManager::SetSection", "parameter record of %d bytes refused (expected %d)", size,
                 int(sizeof(parameters)));
        return 1;
    }
    // Worked on as a local copy, so a refused record leaves the current parameters untouched. The
    // byte copy also spares the source from having to be aligned.
    TDynamicsParameters p;
    memcpy(&p, data, sizeof(p));
    // These counts bound the loops in _ApplyParameters, so 0 to 32 is accepted and anything else
    // refuses the whole record. An accepted record reaches the world only when _ApplyParameters
    // runs.
    if (p.groupCollisionCount < 0 || p.groupCollisionCount > 32 || p.dominanceCount < 0 || p.dominanceCount > 32)
    {
        LogError("TNxDynamicsManager::SetSection", "parameter record refused: %d group-collision and %d dominance entries",
                 p.groupCollisionCount, p.dominanceCount);
        return 1;
    }
    parameters = p;
    return 0;
}

int TNxDynamicsManager::InitializeManager()
{
    LogMessage("TNxDynamicsManager::InitializeManager", "AGEIA physics SDK version %d.%d.%d", 2, 8, 1);
    _CreateScene();
    return 0;
}

void TNxDynamicsManager::_CreateScene()
{
    if (gManagerManager && gManagerManager->IsLocked())
        __Abort("TNxDynamicsManager::_CreateScene", __FILE__, __LINE__, "manager system 'initialize' is locked");
    // Software only: a hardware request (physics.hardware) falls back silently.
    (void)sPhysicsHardware.GetValue();
    // Overwrites the pointer without releasing what it held, so a caller that already has a world
    // must release it first, as OnClusterLoad does.
    world = phl::World::Create(&sErrorStream);
    if (!world)
        __Abort("TNxDynamicsManager::_CreateScene", __FILE__, __LINE__, "unable to create AGEIA physx scene");
    world->SetGravity({0, -9.8f, 0});
    world->SetEventSink(&sCallbacks);
    world->SetContactModifyHook(ContactModify);
    world->SetWheelContactHook(WheelContact);
    // Allows enough sub-steps to cover 0.2 seconds: 24 at 1/120, 12 at 1/60. The small subtraction
    // stops a quotient that rounds to just above 24 from becoming 25.
    world->SetTiming(stepLength, int(std::ceil(0.2f / stepLength - 1e-4f)));
    phl::Material* m0 = world->GetMaterial(0);
    m0->SetRestitution(0.0f);
    m0->SetStaticFriction(0.5f);
    m0->SetDynamicFriction(0.5f);
}

void TNxDynamicsManager::FinalizeManager()
{
    // Must come before the world is released, because joints are given back through it.
    _ReleaseAll();
    if (world)
        world->Release();
    world = nullptr;
    methodCount = 0;
    mainThreadMask = 0;
}

void TNxDynamicsManager::BeginManager()
{
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    gStateManager->AddMethod(static_cast<TStateMethods*>(this));
}

void TNxDynamicsManager::_Simulate(float dt)
{
    // Keeps the last 16 step lengths as a ring while the count runs on: the 17th call, with the
    // count at 16, writes slot 0 again. The length is recorded even when there is no world.
    simulateTimes[simulateCount % 16] = dt;
    ++simulateCount;
    if (world)
        world->Simulate(dt);
}

void TNxDynamicsManager::ThreadUpdateManager(float dt)
{
    // Held across all slices of the update, so a thread waiting in Lock() gets in only after the
    // whole time has been simulated, never between slices.
    TCriticalSectionLock lock(&__CSInSimulation);
    // Long times are cut into slices of at most 0.1: 0.25 runs as 0.1, 0.1 and 0.05. The remainder
    // is always passed on, so _Simulate is called at least once, even for a time of zero.
    while (dt > 0.1f)
    {
        _Simulate(0.1f);
        dt -= 0.1f;
    }
    _Simulate(dt);
}

// Queued events are delivered on the thread that calls this, so it has to be the main thread for
// the promise made to main-thread listeners to hold. Listeners run before _Synchronize.
void TNxDynamicsManager::UpdateManager(float step)
{
    __ProcessHeightFields();
    _DeliverQueued();
    _Synchronize(step);
}

void TNxDynamicsManager::_Dispatch(TDynamicsMethods* l, const TDynamicsEvent& e)
{
    // The event stores untyped pointers, so each cast must name the type that was put in: node
    // objects from TriggerSide for triggers, the body for wake and sleep. Contact owners stay
    // untyped.
    switch (e.kind)
    {
    case TDynamicsEvent::kContact:
        l->OnContact(e.a, e.b, e.pair.normalForce, e.pair.frictionForce, e.events, e.pair);
        break;
    case TDynamicsEvent::kTrigger:
        l->OnTrigger(static_cast<TNodeObject*>(e.a), static_cast<TNodeObject*>(e.b), e.status);
        break;
    case TDynamicsEvent::kWake:
        l->OnWake(static_cast<TDynamicsBody*>(e.a));
        break;
    case TDynamicsEvent::kSleep:
        l->OnSleep(static_cast<TDynamicsBody*>(e.a));
        break;
    }
}

void TNxDynamicsManager::_Broadcast(const TDynamicsEvent& e)
{
    for (int i = 0; i < methodCount; ++i)
    {
        // Listeners are served in slot order. A main-thread one gets a copy of the event in the
        // queue, which still holds bare pointers to owners and actors; _DropQueued exists to
        // remove such entries before their targets go. The lock is not held while other listeners
        // are called.
        if (IsMainThreadMethod(i))
        {
            TCriticalSectionLock lock(&queueLock);
            queue.emplace_back(methods[i], e);
        }
        else
        {
            _Dispatch(methods[i], e);
        }
    }
}

void TNxDynamicsManager::_DropQueued(const void* owner, const phl::Actor* actor)
{
    TCriticalSectionLock lock(&queueLock);
    std::erase_if(queue, [&](const std::pair<TDynamicsMethods*, TDynamicsEvent>& item) {
        const TDynamicsEvent& e = item.second;
        // The null tests matter: wake and sleep events have a null b, and events other than
        // contacts carry an empty pair, so a null argument compared directly would remove
        // unrelated entries. For triggers, a and b are the node objects TriggerSide chose.
        return (owner && (e.a == owner || e.b == owner)) ||
               (actor && (e.pair.actor[0] == actor || e.pair.actor[1] == actor));
    });
}

void TNxDynamicsManager::_DeliverQueued()
{
    std::vector<std::pair<TDynamicsMethods*, TDynamicsEvent>> items;
    {
        TCriticalSectionLock lock(&queueLock);
        // Swapping keeps the lock short and lets a listener cause new events without blocking on
        // queueLock or changing the vector being walked. Those new events wait for the next call.
        items.swap(queue);
    }
    for (const auto& [listener, e] : items)
        _Dispatch(listener, e);
}

int TNxDynamicsManager::GetMaterialCount()
{
    return materials.GetCount();
}

TDynamicsMaterial* TNxDynamicsManager::GetMaterial(int index)
{
    return materials[index];
}

TDynamicsMaterial* TNxDynamicsManager::CreateMaterial(TName name)
{
    TNxDynamicsMaterial* m = materials.Add();
    m->name = name;
    // Taken after the add, so indices start at 1: the first material has index 1 but is returned
    // by GetMaterial(0).
    m->index = materials.GetCount();
    return m;
}

int TNxDynamicsManager::GetBodyCount()
{
    return bodies.GetCount();
}

TDynamicsBody* TNxDynamicsManager::GetBody(int index)
{
    return bodies[index];
}

TDynamicsBody* TNxDynamicsManager::CreateBody(TNode* node)
{
    // Only the record is added and attached to its node; no actor is made here. The node may be
    // null.
    TNxDynamicsBody* b = bodies.Add();
    if (node)
        node->AddObject(b);
    return b;
}

int TNxDynamicsManager::GetJointCount()
{
    return joints.GetCount();
}

TDynamicsJoint* TNxDynamicsManager::FindJoint(TName name)
{
    for (int i = 0; i < joints.GetCount(); ++i)
    {
        const TNode* node = joints[i]->pNode;
        // A joint without a node is compared as having a default name, so searching for that name
        // finds the first such joint. With duplicate names the lowest index wins.
        if ((node ? node->GetName() : TName()) == name)
            return joints[i];
    }
    return nullptr;
}

TDynamicsJoint* TNxDynamicsManager::GetJoint(int index)
{
    return joints[index];
}

void TNxDynamicsManager::SetGravity(const TVector& g)
{
    // Stored in the record as well as the world, so the value survives a change of world:
    // _ApplyParameters sets it again. The fourth component is only stored.
    parameters.gravity[0] = g.x;
    parameters.gravity[1] = g.y;
    parameters.gravity[2] = g.z;
    parameters.gravity[3] = g.w;
    if (world)
        world->SetGravity({g.x, g.y, g.z});
}

TVector TNxDynamicsManager::GetGravity()
{
    // The world's value wins while there is one; the record answers otherwise. The fourth
    // component returned is 1, whatever SetGravity was given.
    phl::Vec3 g = world ? world->GetGravity() : phl::Vec3{parameters.gravity[0], parameters.gravity[1], parameters.gravity[2]};
    return TVector(g.x, g.y, g.z, 1.0f);
}

void TNxDynamicsManager::SetBodyPairCollision(TDynamicsBody* a, TDynamicsBody* b, int enable)
{
    if (!world || !a || !b || !a->actor || !b->actor)
        return;
    // Reads the flags first so that only the ignore bit changes and other flags of the pair
    // survive. The manager keeps no copy, so the setting does not carry over to a new world.
    uint32_t f = world->GetActorPairFlags(a->actor, b->actor);
    world->SetActorPairFlags(a->actor, b->actor, enable ? (f & ~phl::CP_IGNORE_PAIR) : (f | phl::CP_IGNORE_PAIR));
}

void TNxDynamicsManager::SetGeometryPairCollision(TDynamicsGeometry* a, TDynamicsGeometry* b, int enable)
{
    if (!world || !a || !b || !a->shape || !b->shape)
        return;
    uint32_t f = world->GetShapePairFlags(a->shape, b->shape);
    world->SetShapePairFlags(a->shape, b->shape, enable ? (f & ~phl::CP_IGNORE_PAIR) : (f | phl::CP_IGNORE_PAIR));
}

void TNxDynamicsManager::SetGroupPairFlags(int g1, int g2, uint32_t flags)
{
    if (world)
        world->SetActorGroupPairFlags(uint16_t(g1), uint16_t(g2), flags);
}

void TNxDynamicsManager::SetGroupCollision(int g1, int g2, int enable)
{
    if (world)
        world->SetGroupCollisionFlag(uint16_t(g1), uint16_t(g2), enable != 0);
}

void TNxDynamicsManager::SetGroupDominance(int g1, int g2, int dominant)
{
    // Compared after the cut to 16 bits, because those are the numbers the world gets: 65537 and 1
    // are the same group, and a group has no dominance over itself.
    if (uint16_t(g1) == uint16_t(g2) || !world)
        return;
    world->SetDominanceGroupPair(uint16_t(g1), uint16_t(g2), dominant ? 0.0f : 1.0f, 1.0f);
}

void TNxDynamicsManager::Lock()
{
    // The same critical section ThreadUpdateManager holds, so the simulation cannot advance until
    // Unlock. Every Lock needs its Unlock on the same thread.
    __CSInSimulation.Enter();
}

void TNxDynamicsManager::Unlock()
{
    __CSInSimulation.Leave();
}

void TNxDynamicsManager::AddSceneMethod(TDynamicsSceneMethods* listener)
{
    // These listeners hear OnSceneReplacing and OnSceneReplaced around a change of world in
    // OnClusterLoad. A ninth is refused and logged.
    if (sceneMethodCount >= 8)
    {
        LogError("TNxDynamicsManager::AddSceneMethod", "listener refused: all 8 places are taken");
        return;
    }
    sceneMethods[sceneMethodCount++] = listener;
}

void TNxDynamicsManager::_ReleaseAll()
{
    // Events waiting for the main thread name owners and actors that go now.
    {
        TCriticalSectionLock lock(&queueLock);
        queue.clear();
    }
    // Joints go first, without reading their settings back.
    for (int i = 0; i < joints.GetCount(); ++i)
    {
        // Without a world the layer joint cannot be given back, so only the pointer is cleared.
        if (joints[i]->joint && world)
            world->ReleaseJoint(joints[i]->joint);
        joints[i]->joint = nullptr;
    }
    // The list ends and the body's own links are cleared before __Delete, so _IsActive is already
    // false for that body and an unlink would do nothing instead of following links half taken
    // apart.
    activeFirst = activeLast = nullptr;
    for (int i = 0; i < bodies.GetCount(); ++i)
    {
        TDynamicsBody* b = bodies[i];
        b->pNext = b->pPrev = nullptr;
        b->__Delete();
    }
    for (int i = 0; i < materials.GetCount(); ++i)
        materials[i]->material = nullptr;
}

void TNxDynamicsManager::_CreateAll()
{
    // The order matters: joints name two bodies and come last, when the bodies have been created.
    // Each body has its geometries checked just before it is created.
    for (int i = 0; i < materials.GetCount(); ++i)
        materials[i]->__Create(world);
    for (int i = 0; i < bodies.GetCount(); ++i)
    {
        bodies[i]->_CheckGeometries();
        bodies[i]->__Create();
    }
    for (int i = 0; i < joints.GetCount(); ++i)
        joints[i]->__Create();
}

void TNxDynamicsManager::_ApplyParameters()
{
    const TDynamicsParameters& p = parameters;
    world->SetGravity({p.gravity[0], p.gravity[1], p.gravity[2]});
    // Both numbers must be in range or neither is used, and the world keeps the timing from
    // _CreateScene. A rate that is not a number fails the comparisons and is refused too.
    if (p.stepsPerSecond >= kMinStepsPerSecond && p.stepsPerSecond <= kMaxStepsPerSecond && p.maxSubSteps >= 1 &&
        p.maxSubSteps <= kMaxSubSteps)
        world->SetTiming(1.0f / p.stepsPerSecond, p.maxSubSteps);
    else
        LogError("TNxDynamicsManager::OnClusterLoad", "timing %g steps per second, %d sub-steps refused",
                 double(p.stepsPerSecond), p.maxSubSteps);
    for (int i = 0; i < p.groupCollisionCount && i < 32; ++i)
    {
        // Each entry packs two group numbers of five bits, and 1024 or more means enabled. 1091 is
        // 1024 + 2 * 32 + 3, so groups 3 and 2 collide; 67 names the same groups and turns their
        // collision off.
        uint16_t e = p.groupCollision[i];
        world->SetGroupCollisionFlag(e & 31, (e >> 5) & 31, e >= 1024);
    }
    for (int i = 0; i < p.dominanceCount && i < 32; ++i)
    {
        uint16_t e = p.dominance[i];
        // Packed the same way: 1091 gives groups 3 and 2 the factors 0 and 1, while 67 gives both
        // 1. Entries naming one group twice are skipped, as in SetGroupDominance.
        if ((e & 31) != ((e >> 5) & 31))
            world->SetDominanceGroupPair(e & 31, (e >> 5) & 31, e >= 1024 ? 0.0f : 1.0f, 1.0f);
    }
    phl::Material* m0 = world->GetMaterial(0);
    m0->SetRestitution(p.restitution);
    m0->SetStaticFriction(p.staticFriction);
    m0->SetDynamicFriction(p.dynamicFriction);
}

void TNxDynamicsManager::OnClusterClear()
{
    _ReleaseAll();
    activeFirst = activeLast = nullptr;
    // _ReleaseAll leaves the ends of the interpolated list alone, so they are reset here. The
    // world itself stays.
    interpolatedFirst = interpolatedLast = nullptr;
}

void TNxDynamicsManager::OnClusterLoad()
{
    if (world)
    {
        // Told while the old world and its objects still exist, so listeners can let go of what
        // they hold in it.
        for (int i = 0; i < sceneMethodCount; ++i)
            sceneMethods[i]->OnSceneReplacing(world);
        _ReleaseAll();
        world->Release();
        world = nullptr;
        _CreateScene();
    }
    // A manager that had no world does not get one here; the loaded records then stay without
    // layer objects and no listener is called.
    if (!world)
        return;
    // Parameters go in before any object is created. OnSceneReplaced comes last, so listeners find
    // the new world already filled.
    _ApplyParameters();
    _CreateAll();
    for (int i = 0; i < sceneMethodCount; ++i)
        sceneMethods[i]->OnSceneReplaced(world);
}

int TNxDynamicsManager::_OnStatePass(int pass)
{
    // Pass 0 takes the layer objects down and pass 4 builds them again from the records; other
    // passes do nothing. The world is kept, so its gravity, timing and group settings stay as they
    // were.
    if (pass == 0)
        _ReleaseAll();
    else if (pass == 4 && world)
        _CreateAll();
    return 0;
}

void TNxDynamicsManager::OnResourceNotice4(void* argument)
{
    for (int i = 0; i < bodies.GetCount(); ++i)
    {
        TDynamicsBody* b = bodies[i];
        b->pNext = b->pPrev = b->pNext2 = b->pPrev2 = nullptr;
        b->jointAFirst = b->jointALast = b->jointBFirst = b->jointBLast = nullptr;
    }
}

bool TNxDynamicsManager::_IsActive(const TDynamicsBody* body) const
{
    // Membership is read from the links. The test against activeFirst is needed for a body alone
    // in the list, which has no neighbours on either side.
    return body->pNext || body->pPrev || activeFirst == body;
}

void TNxDynamicsManager::_AppendActive(TDynamicsBody* body)
{
    // Adding a listed body again is harmless and keeps its place.
    if (_IsActive(body))
        return;
    body->pPrev = activeLast;
    body->pNext = nullptr;
    if (activeLast)
        activeLast->pNext = body;
    else
        activeFirst = body;
    activeLast = body;
}

void TNxDynamicsManager::_UnlinkActive(TDynamicsBody* body)
{
    if (!_IsActive(body))
        return;
    if (body->pPrev)
        body->pPrev->pNext = body->pNext;
    else
        activeFirst = body->pNext;
    if (body->pNext)
        body->pNext->pPrev = body->pPrev;
    else
        activeLast = body->pPrev;
    // Both links must be null afterwards, since _IsActive would otherwise still count the body as
    // listed.
    body->pNext = body->pPrev = nullptr;
}

void TNxDynamicsManager::_AppendInterpolated(TDynamicsBody* body)
{
    // No membership test here, unlike _AppendActive: the caller must know the body is not in the
    // list. Appending the current last body again would link it to itself.
    body->pPrev2 = interpolatedLast;
    body->pNext2 = nullptr;
    if (interpolatedLast)
        interpolatedLast->pNext2 = body;
    else
        interpolatedFirst = body;
    interpolatedLast = body;
}

void TNxDynamicsManager::_UnlinkInterpolated(TDynamicsBody* body)
{
    if (body->pPrev2)
        body->pPrev2->pNext2 = body->pNext2;
    else if (interpolatedFirst == body)
        interpolatedFirst = body->pNext2;
    if (body->pNext2)
        body->pNext2->pPrev2 = body->pPrev2;
    else if (interpolatedLast == body)
        interpolatedLast = body->pPrev2;
    body->pNext2 = body->pPrev2 = nullptr;
}
