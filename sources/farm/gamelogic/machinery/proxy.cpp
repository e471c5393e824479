// The machines' network proxies and their sync records, and the compact record of a machine's
// bodies and wheels.
#include "farm/gamelogic/machinery/proxy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ageia/dynamics.h"
#include "core/math/quaternion.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "core/system/log.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
enum
{
    kGeometryWheel = 7,
    kMaxBodies = 64,
    kMaxWheels = 8,
};

// Raw fields of a sync stream; a failure is logged with its field when the field is named.
struct TSyncIo
{
    // Borrowed for the length of one save or load call.
    TGameSyncContext* context;
    const char* method;
    const char* kind;  // "save context write" / "load context read"

    // Returns 1 in either case, so callers can return its result directly. A null name means a
    // silent failure, which suits fields whose loss needs no line of its own.
    int Fail(const char* what, const char* extra = "")
    {
        if (what)
            LogError(method, "%s%s error (%s)", kind, extra, what);
        return 1;
    }
    int Put(const void* data, int n, const char* what = nullptr)
    {
        // A short write counts as a failure. 0 means that all n bytes went out, so calls can be
        // chained with || and the chain stops at the first field that fails.
        return context->stream->Write(data, n) == n ? 0 : Fail(what);
    }
    int Get(void* data, int n, const char* what = nullptr)
    {
        return context->stream->Read(data, n) == n ? 0 : Fail(what);
    }
    int PutFlag(int value, const char* what)
    {
        // Normalised to 0 or 1, so a non-zero int such as 256 is not cut to a zero byte.
        const uint8_t b = value ? 1 : 0;
        return context->stream->Write(&b, 1) == 1 ? 0 : Fail(what, " flag");
    }
    int GetFlag(uint8_t* value, const char* what)
    {
        return context->stream->Read(value, 1) == 1 ? 0 : Fail(what, " flag");
    }
    // present and inputonly: 1 when reading failed or the record holds no machine (or the proxy has
    // none).
    int GetHead(bool haveMachine, uint8_t* inputOnly)
    {
        uint8_t present = 0;
        // The present flag is read without a name, so a stream that ends here fails without a log
        // line. haveMachine is tested after the read: a proxy without a machine leaves the rest of
        // the record unread.
        if (GetFlag(&present, nullptr) || !present || !haveMachine)
            return 1;
        return GetFlag(inputOnly, "inputonly");
    }
    // Seconds since the previous full record (0 for the first), written under its name.
    int PutSdt(float* lastsynctime, float now, const char* what)
    {
        // The constructors set -1 as the mark for no record yet. A first record at time 10.0 sets
        // the field to 10.0 and writes 0; the next at 10.1 writes 0.1.
        if (*lastsynctime < 0.0f)
            *lastsynctime = now;
        const float sdt = now - *lastsynctime;
        // The time moves on after a successful write, so after a failed one the next step still
        // counts from the earlier record.
        if (Put(&sdt, 4, what))
            return 1;
        *lastsynctime = now;
        return 0;
    }
};

float Now()
{
    // Without a timer the time stands at 0, which makes the steps computed from it 0 as well.
    return gTimer ? gTimer->GetGameTime() : 0.0f;
}

int LocalPlayer()
{
    return gSession->GetLocalPlayerId();
}

// Full records come only from the host and input-only records only from a client driving the
// machine (the session hands the host a client's records only for objects that client controls):
// on the host a full record can only be a client's, and a client takes no input-only record.
bool RefusedFromSender(uint8_t inputOnly, const char* method)
{
    // Outside a network session there is no sender to tell apart, so nothing is refused.
    if (!gSession->IsActive())
        return false;
    const bool host = LocalPlayer() == 0;
    // Player 0 is the host. Host with an input-only record and client with a full record are the
    // two accepted pairs; in both the two sides of this comparison are equal.
    if (host == (inputOnly != 0))
        return false;
    LogWarning(method, host ? "a full record from a client ignored" : "an input-only record on a client ignored");
    return true;
}

TDynamicsBody* BodyOf(TNode* node)
{
    // The first body on a node stands for the node; the node itself must not be null.
    for (int i = 0; i < node->GetObjectCount(); ++i)
        if (auto* body = dynamic_cast<TDynamicsBody*>(node->GetObject(i)))
            return body;
    return nullptr;
}

// The bodies of a tree in record order (depth first, each node before its children).
void CollectBodies(TNode* node, std::vector<TDynamicsBody*>& out, int depth = 0)
{
    // The record holds neither a body count nor names, so this order is the format: sender and
    // receiver need the same tree and the same depth limit, or poses land on the wrong bodies. A
    // null root gives an empty list.
    if (!node || depth > 64)
        return;
    if (TDynamicsBody* body = BodyOf(node))
        out.push_back(body);
    for (int i = 0; i < node->GetChildCount(); ++i)
        CollectBodies(node->GetChild(i), out, depth + 1);
}

std::vector<TDynamicsGeometry*> Wheels(TDynamicsBody* body)
{
    std::vector<TDynamicsGeometry*> wheels;
    // Wheels keep the order of the geometry index, which is also their order in the record.
    for (int i = 0; i < body->GetGeometryCount(); ++i)
        if (TDynamicsGeometry* g = body->GetGeometry(i); g && g->GetType() == kGeometryWheel)
            wheels.push_back(g);
    return wheels;
}

// The node the dynamics record of a machine starts at: the parent of its body's node.
TNode* RecordRoot(TDynamicsBody* body)
{
    // Starting one level up takes in bodies on sibling nodes too. A body's node without a parent
    // is its own root, and a missing body gives null, which CollectBodies and SetTreeVelocity
    // accept.
    return body && body->pNode ? (body->pNode->GetParent() ? body->pNode->GetParent() : body->pNode) : nullptr;
}

void SetTreeVelocity(TNode* root, const TVector& velocity)
{
    if (root)
        root->SetVelocity(velocity.x, velocity.y, velocity.z, velocity.w);
}

bool Finite(const float* values, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

int Code(float value)
{
    // Truncates toward zero and keeps the low eight bits: 127.5 becomes 127, but 256 would wrap to
    // 0. That is why __PackWheel brings its values into range first.
    return int(std::trunc(value)) & 0xFF;
}

// A record of a vehicle another player drives wakes it here without taking this player's view: it is
// shown and its props count as in use, but its cameras are left alone.
void WakeForSync(TGameVehicle* v)
{
    if (!v->Active)
        v->SetActive(1);
    // The flag remembers that the props were counted, so the many records of one drive do not
    // count them again.
    if (!(v->Flags & kVehiclePropsInUse))
    {
        v->Flags |= kVehiclePropsInUse;
        v->_SetPropsInUse(1);
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// Wheels and bodies

TWheelBytes __PackWheel(float suspension, float rolling, float axleSpeed, float steering)
{
    // Values outside a byte's range are clamped rather than wrapped round.
    float r = std::fmod(rolling, 360.0f);
    // fmod keeps the sign of its first argument: -30 degrees stays -30 and becomes 330 here, so
    // that the byte is not negative.
    if (r < 0.0f)
        r += 360.0f;
    TWheelBytes b;
    // Maps -0.5 to 0.5 onto 0 to 255. A suspension of 0 gives 127.5, is stored as 127 and comes
    // back as about -0.002.
    b.b[0] = uint8_t(Code((std::clamp(suspension, -0.5f, 0.5f) + 0.5f) * 255.0f));
    // 255/360 steps per degree, so one step is about 1.41 degrees: 180 degrees is stored as 127
    // and read as about 179.3.
    b.b[1] = uint8_t(Code(r * 0.70833331f));
    // Maps -90 to 90 onto 0 to 255, one step being about 0.71. A standing wheel is stored as 127
    // and comes back as about -0.35, not as an exact 0.
    b.b[2] = uint8_t(Code((std::clamp(axleSpeed, -90.0f, 90.0f) + 90.0f) * 1.4166666f));
    // Maps -180 to 180 onto 0 to 255. An angle of 45 gives 225 * 0.7083 = 159.4, is stored as 159
    // and comes back as about 44.5.
    b.b[3] = uint8_t(Code((std::clamp(steering, -180.0f, 180.0f) + 180.0f) * 0.70833331f));
    return b;
}

void __UnpackWheel(const TWheelBytes& b, float* suspension, float* rolling, float* axleSpeed, float* steering)
{
    *suspension = float(b.b[0]) / 255.0f - 0.5f;
    *rolling = std::fmod(float(b.b[1]) * 1.4117647f, 360.0f);
    *axleSpeed = float(b.b[2]) * 0.7058824f - 90.0f;
    *steering = float(b.b[3]) * 1.4117647f - 180.0f;
}

// Writes the poses of all bodies below the node: 6 bytes of packed rotation, 12 of position and 4
// for each wheel, so a body with four wheels takes 34 bytes. No count or separator is written;
// _LoadDynamics walks its own tree in the same order to find the borders.
int _SaveDynamics(TNode* node, TGameSyncContext* context)
{
    TSyncIo io{context, "_SaveDynamics", "save context write"};
    std::vector<TDynamicsBody*> bodies;
    CollectBodies(node, bodies);
    int result = 0;
    for (TDynamicsBody* body : bodies)
    {
        const TMatrix& m = body->pNode->GetWorldMatrix();
        TPackedQuaternion q;
        q.SetMatrix(m);
        const TVector p = m.GetTranslation();
        const float position[3] = {p.x, p.y, p.z};
        if (io.Put(&q, 6) || io.Put(position, 12))
            return 1;
        for (TDynamicsGeometry* wheel : Wheels(body))
        {
            // The value numbers stand in the parameter order of __PackWheel: 16 suspension, 17
            // rolling, 3 axle speed, 2 steering. _LoadDynamics sets the same four numbers.
            const TWheelBytes b = __PackWheel(wheel->GetWheelValue(16), wheel->GetWheelValue(17),
                                              wheel->GetWheelValue(3), wheel->GetWheelValue(2));
            static const char* const kNames[4] = {"b1", "b2", "b3", "b4"};
            for (int i = 0; i < 4; ++i)
                if (io.Put(&b.b[i], 1, kNames[i]))
                {
                    result = 1;
                    break;
                }
        }
    }
    return result;
}

// Works in two passes: the whole record is read into local poses first, and the bodies are changed
// afterwards. A stream that ends early therefore leaves the bodies as they were. sdt is the
// sender's time step and sets how long the movement to the new poses takes.
int _LoadDynamics(TNode* node, TGameSyncContext* context, float sdt)
{
    TSyncIo io{context, "_LoadDynamics", "load context read"};
    std::vector<TDynamicsBody*> bodies;
    CollectBodies(node, bodies);
    struct TPose
    {
        TPackedQuaternion q;
        float position[3];
        std::vector<TWheelBytes> wheels;
    };
    std::vector<TPose> poses(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i)
    {
        if (io.Get(&poses[i].q, 6, "pose") || io.Get(poses[i].position, 12, "pose"))
            return 1;
        // The number of wheel records comes from the local body, not from the stream.
        for (size_t w = 0; w < Wheels(bodies[i]).size(); ++w)
        {
            TWheelBytes b;
            static const char* const kNames[4] = {"b1", "b2", "b3", "b4"};
            for (int k = 0; k < 4; ++k)
                if (io.Get(&b.b[k], 1, kNames[k]))
                    return 1;
            poses[i].wheels.push_back(b);
        }
        // An infinite or NaN position would spread into the body's transform, so the record is
        // refused before the second pass.
        if (!Finite(poses[i].position, 3))
            return io.Fail("pose");
    }
    // Read once, so that all bodies of the machine move over the same span and stay together.
    const float now = Now();
    for (size_t i = 0; i < bodies.size(); ++i)
    {
        TDynamicsBody* body = bodies[i];
        // The received poses now move the body: it stops being dynamic and is switched to
        // interpolation between pose A and pose B.
        if (body->IsDynamic())
            body->SetDynamic(0);
        if (!body->IsInterpolated())
            body->SetInterpolated(reinterpret_cast<void*>(1));
        // Pose A is where the body stands at this moment, not the previously received pose, so a
        // late or early record causes no jump.
        const TMatrix& from = body->pNode->GetWorldMatrix();
        TQuaternion qa, qb;
        qa.SetMatrix(from);
        poses[i].q.GetQuaternion(qb);
        const TVector pa = from.GetTranslation();
        const float a[4] = {qa.x, qa.y, qa.z, qa.w}, b[4] = {qb.x, qb.y, qb.z, qb.w};
        memcpy(body->rotationA, a, sizeof(a));
        memcpy(body->rotationB, b, sizeof(b));
        body->positionA[0] = pa.x;
        body->positionA[1] = pa.y;
        body->positionA[2] = pa.z;
        memcpy(body->positionB, poses[i].position, 12);
        // A record without a step since the previous one (the first, or one written in the same
        // instant) has nothing to move over: the body takes the received pose at once. Moving from
        // the current pose over no time would hold it where it stands.
        if (!(sdt > 0.0f))
        {
            memcpy(body->rotationA, b, sizeof(b));
            memcpy(body->positionA, poses[i].position, 12);
        }
        body->timeA = now;
        // The span is twice the sender's step. With a step of 0.1 at time 20.0 the movement runs
        // to 20.2, while the next record is due at about 20.1 and starts a new movement from the
        // pose reached by then. The body thus keeps moving if a record comes somewhat late.
        body->timeB = now + 2.0f * sdt;
        const std::vector<TDynamicsGeometry*> wheels = Wheels(body);
        for (size_t w = 0; w < wheels.size(); ++w)
        {
            float s, r, x, g;
            // Unlike the body's pose, the wheel values are set at once and not interpolated.
            __UnpackWheel(poses[i].wheels[w], &s, &r, &x, &g);
            wheels[w]->SetWheelValue(16, s, -1, -1, -1, -1);
            wheels[w]->SetWheelValue(17, r, -1, -1, -1, -1);
            wheels[w]->SetWheelValue(3, x, -1, -1, -1, -1);
            wheels[w]->SetWheelValue(2, g, -1, -1, -1, -1);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Vehicle proxy

TGameVehicleProxy::TGameVehicleProxy() : lastsynctime(-1.0f), pVehicle(nullptr), reserved(0) {}

void TGameVehicleProxy::PutControlPlayerId(int32_t id)
{
    // The base class takes the id first, so ownership is recorded even when there is no vehicle to
    // seat anyone in.
    TSyncObject::PutControlPlayerId(id);
    // An id of -1 seats nobody, so the steps for a new driver below are left out.
    if (id == -1 || !pVehicle)
        return;
    // The local player's own vehicle: the player gets in; a player who got out on foot again before
    // the answer came lets it go at once.
    if (id == LocalPlayer() && gGameLogicManager && static_cast<void*>(gGameLogicManager->pVehicle) != pVehicle)
    {
        // The return skips the driver and the sound below, since the vehicle is given up again.
        if (gGameLogicManager->pPlayer)
        {
            pVehicle->Deactivate();
            gGamePlay->ReleaseControl(this);
            return;
        }
        gGameLogicManager->EnterVehicle(pVehicle);
    }
    // Reached for remote drivers as well as the local one, and also when the local player already
    // sits in this vehicle.
    pVehicle->ShowDriver(1);
    gSoundPlayer->AddVehicle(pVehicle);
}

// Ties proxy and vehicle together in both directions. A null vehicle just clears the proxy's side,
// which AfterShow relies on when its search finds nothing. pProp has to be set before the call if
// the prop is to be marked as protected.
void TGameVehicleProxy::OnBind(TGameVehicle* vehicle)
{
    pVehicle = vehicle;
    if (!vehicle)
        return;
    vehicle->pProxy = this;
    if (pProp)
        pProp->flags |= kPropProtected;
    if (vehicle->GetNode())
        vehicle->StateSave.Save(vehicle->GetNode(), -1);
}

// Writes one of three records: a single 0 byte without a vehicle, the driver's input from a client
// that controls the vehicle, or the full state. OnLoadSync reads the fields back in this order and
// with these sizes, so a change here needs the same change there.
int TGameVehicleProxy::OnSaveSync(TGameSyncContext* context)
{
    TSyncIo io{context, "TGameVehicleProxy::OnSaveSync", "save context write"};
    TGameVehicle* v = pVehicle;
    if (io.PutFlag(v ? 1 : 0, nullptr))
        return 1;
    if (!v)
        return 0;
    const bool controls = IsControlledLocally();
    // Player 0 sends full records even while driving; a player id above 0 in control sends input.
    const int inputOnly = controls && LocalPlayer() > 0;
    if (io.PutFlag(inputOnly, "inputonly"))
        return 1;
    if (inputOnly)
    {
        // Without a drive an empty input is sent, so the record keeps its length.
        TDriveSyncInput in = v->pVehicle ? v->pVehicle->GetSyncInput() : TDriveSyncInput{};
        // The cruise bit is not passed on as it stands: it is set when the driver-input bit is set
        // and cleared otherwise.
        in.flags = (in.flags & kDriveDriverInput) ? (in.flags | kDriveCruise) : (in.flags & ~kDriveCruise);
        return io.Put(&in.flags, 4) || io.Put(in.input, 16) || io.Put(&in.inputFlags, 4) || io.Put(&in.reverse, 4) ||
               io.Put(&in.parkingBrake, 4);
    }
    if (io.PutSdt(&lastsynctime, Now(), "sdt"))
        return 1;
    TVehicle2* drive = v->pVehicle;
    // Missing parts are written as defaults, since the reader expects these fields whether or not
    // the vehicle has a drive.
    const TDriveSyncState state = drive ? drive->GetSyncState() : TDriveSyncState{};
    const float steering = drive ? drive->steerAngle : 0.0f;
    const float limit = drive ? drive->steerLimit : 0.0f;
    // The state flags are real values just when the sender itself controls the vehicle; for a
    // vehicle driven by someone else 0 goes out. OnLoadSync takes account of this.
    const uint32_t flags = controls && drive ? drive->stateFlags : 0;
    uint8_t lights[kVehicleLightNodes];
    // One byte per light slot, 0 also for a slot without a node, so the block has a fixed length.
    for (int i = 0; i < kVehicleLightNodes; ++i)
        lights[i] = v->aLightNode[i] && (v->aLightNode[i]->flags & kNodeVisible) ? 1 : 0;
    const TVector velocity = v->pBody ? v->pBody->GetLinearVelocity() : TVector(0, 0, 0, 0);
    // A fixed value that closes the block of plain fields. A reader that finds something else
    // there has lost its place in the stream.
    const uint32_t test = kVehicleSyncTest;
    if (io.Put(v->aWheelSurfacePrev, 16) || io.Put(state.state, 12) || io.Put(state.torque, 12) ||
        io.Put(&v->Fuel, 4) || io.Put(&v->vehicledirt, 4) || io.Put(v->aWheelDirt, 16) || io.Put(&velocity, 16) ||
        io.Put(&steering, 4) || io.Put(&limit, 4) || io.Put(&flags, 4) || io.Put(lights, kVehicleLightNodes) ||
        io.Put(&v->CruiseLevel, 4) || io.Put(&test, 4))
        return 1;
    return _SaveDynamics(RecordRoot(v->pBody), context);
}

// Reads what OnSaveSync wrote. The sender's role is checked right after the two leading flags,
// before anything else is read, and the fields go into locals before the vehicle is touched.
int TGameVehicleProxy::OnLoadSync(TGameSyncContext* context)
{
    TSyncIo io{context, "TGameVehicleProxy::OnLoadSync", "load context read"};
    TGameVehicle* v = pVehicle;
    uint8_t inputOnly = 0;
    if (io.GetHead(v != nullptr, &inputOnly))
        return 1;
    if (RefusedFromSender(inputOnly, "TGameVehicleProxy::OnLoadSync"))
        return 1;
    if (inputOnly)
    {
        TDriveSyncInput in;
        // The input is complete before the vehicle is woken, so a cut record neither wakes it nor
        // changes its controls.
        if (io.Get(&in.flags, 4) || io.Get(in.input, 16) || io.Get(&in.inputFlags, 4) || io.Get(&in.reverse, 4) ||
            io.Get(&in.parkingBrake, 4))
            return 1;
        WakeForSync(v);
        if (v->pVehicle)
            v->pVehicle->SetSyncInput(in);
        return 0;
    }
    // Holds the plain fields until they have all arrived and the step has been checked.
    struct
    {
        float sdt;
        int32_t surfaces[kVehicleWheels];
        TDriveSyncState state;
        float fuel, dirt, wheelDirt[kVehicleWheels];
        TVector velocity;
        float steering, limit;
        uint32_t flags;
        uint8_t lights[kVehicleLightNodes];
        int32_t cruise;
        uint32_t test;
    } r;
    if (io.Get(&r.sdt, 4, "dt"))
        return 1;
    if (io.Get(r.surfaces, 16) || io.Get(r.state.state, 12) || io.Get(r.state.torque, 12) || io.Get(&r.fuel, 4) ||
        io.Get(&r.dirt, 4) || io.Get(r.wheelDirt, 16) || io.Get(&r.velocity, 16) || io.Get(&r.steering, 4) ||
        io.Get(&r.limit, 4) || io.Get(&r.flags, 4) || io.Get(r.lights, kVehicleLightNodes) || io.Get(&r.cruise, 4))
        return 1;
    if (io.Get(&r.test, 4, "test"))
        return 1;
    // sdt becomes the end time of the interpolations, so a negative or non-finite step is refused,
    // as is a velocity that is not made of finite numbers.
    if (!std::isfinite(r.sdt) || r.sdt < 0.0f || !Finite(&r.velocity.x, 4))
        return io.Fail("dt");
    WakeForSync(v);
    memcpy(v->aWheelSurfacePrev, r.surfaces, sizeof(r.surfaces));
    TVehicle2* drive = v->pVehicle;
    if (drive)
        drive->SetSyncState(r.state);
    v->Fuel = r.fuel;
    v->vehicledirt = r.dirt;
    memcpy(v->aWheelDirt, r.wheelDirt, sizeof(r.wheelDirt));
    v->Velocity = r.velocity;
    if (drive)
    {
        drive->steerAngle = r.steering;
        drive->steerLimit = r.limit;
        // The player driving this vehicle keeps the local flags: the host does not control it then
        // and sends 0, which would wipe the driver's own state.
        if (!IsControlledLocally())
            drive->stateFlags = r.flags;
    }
    // Vehicles with a first steering joint also get the angle and limit as interpolated values,
    // spread over the sender's step, so the joint need not jump from record to record.
    if (v->aSteeringJoint[0] >= 0)
    {
        v->SteerInterp.Set(r.steering, r.sdt, Now());
        v->SteerLimitInterp.Set(r.limit, r.sdt, Now());
    }
    for (int i = 0; i < kVehicleLightNodes; ++i)
        if (v->aLightNode[i])
            v->aLightNode[i]->SetVisible(r.lights[i] ? 1 : 0, 0);
    v->CruiseLevel = r.cruise;
    TNode* root = RecordRoot(v->pBody);
    SetTreeVelocity(root, v->Velocity);
    // The marker has to match before the bodies are read, as the poses that follow carry no marker
    // of their own.
    if (r.test != kVehicleSyncTest)
        return 1;
    return _LoadDynamics(root, context, r.sdt);
}

// ---------------------------------------------------------------------------
// Implement proxy

namespace
{
// The host's storage of an action on a client: its amount, and its adopted class by name.
void SetStorage(TTradeStorage* storage, float amount, int adopted, TName className)
{
    // An amount-based storage takes its amount through AmountSet; for other kinds the field is
    // written directly, and a value that is not finite is dropped.
    if (storage->StorageType == kStorageAmountBased)
        storage->AmountSet(amount);
    else if (std::isfinite(amount))
        storage->amount = amount;
    // The class travels as a name, because a pointer has no meaning in another process, and is
    // looked up in the local trade system.
    if (adopted)
        storage->pAdoptedClass = gTradeSystem.FindClass(className);
}

// The twelve action fields of the implement record, in order.
struct TActionSync
{
    int32_t State;
    float time;
    int32_t waitkey;
    int32_t AnimationState;
    int32_t stopping;
    float animationTime;
    int32_t currentstep;
    int32_t nextstep;
    float speed;
    float pos;
    float jointTime;
    int32_t moveaction;
};
// Twelve fields of four bytes without padding. OnSaveSync and OnLoadSync walk the struct as an
// array of twelve words, so a new field also needs an entry in kActionFields, both copy functions
// and the loops' limit.
static_assert(sizeof(TActionSync) == 48);

// Parallel to TActionSync by index; used for the log lines alone, not written to the stream.
const char* const kActionFields[12] = {
    "ma->State",
    "ma->time",
    "ma->waitkey",
    "ma->Animation.AnimationState",
    "ma->Animation.stopping",
    "ma->Animation.time",
    "ma->JointManipulation.currentstep",
    "ma->JointManipulation.nextstep",
    "ma->JointManipulation.speed",
    "ma->JointManipulation.pos",
    "ma->JointManipulation.time",
    "ma->JointManipulation.moveaction",
};

TActionSync ActionFields(const TMachineAction* a)
{
    const TJointManipulation& j = a->JointManipulation;
    // Filled by position, so the order must follow the struct. Two swapped fields of the same type
    // would compile and send wrong values.
    return TActionSync{a->State,         a->time,       a->waitkey,   a->Animation.AnimationState,
                       a->Animation.stopping, a->Animation.time, j.currentstep, j.nextstep,
                       j.speed,          j.pos,         j.time,       j.moveaction};
}

void ApplyActionFields(TMachineAction* a, const TActionSync& s)
{
    // The fields are copied straight in, without a call to Control, so the action takes over the
    // sender's progress instead of starting a switch of its own.
    a->State = s.State;
    a->time = s.time;
    a->waitkey = s.waitkey;
    a->Animation.AnimationState = s.AnimationState;
    a->Animation.stopping = s.stopping;
    a->Animation.time = s.animationTime;
    TJointManipulation& j = a->JointManipulation;
    j.currentstep = s.currentstep;
    j.nextstep = s.nextstep;
    j.speed = s.speed;
    j.pos = s.pos;
    j.time = s.jointTime;
    j.moveaction = s.moveaction;
}

int ActionCount(const TGameVehicleExtension* e)
{
    // Bounded by the size of the local record array in OnLoadSync, which is indexed with this
    // count.
    return std::clamp(e->aMachineAction.count, 0, int(kMachineActions));
}

int AttachmentCount(const TGameVehicleExtension* e)
{
    // Bounded for the same reason: the shaft records in OnLoadSync are a fixed array.
    return std::clamp(e->aExtensionAttachment.count, 0, int(kExtensionAttachments));
}

// The transform of a skeleton joint record, identity when there is none.
TMatrix JointTransform(TSkeleton* skeleton, int joint)
{
    TMatrix m = TMatrix::cIdentity;
    if (skeleton && joint >= 0)
        skeleton->GetJointTransform(joint, m);
    return m;
}

bool SameTransform(const TMatrix& a, const TMatrix& b)
{
    // Compares the first three columns of the four rows and leaves the last column out. The
    // comparison is exact, so the smallest movement counts as a change.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    return true;
}
}  // namespace

TGameVehicleExtensionProxy::TGameVehicleExtensionProxy() : lastsynctime(-1.0f), pVehicleExtension(nullptr) {}

void TGameVehicleExtensionProxy::PutControlPlayerId(int32_t id)
{
    TSyncObject::PutControlPlayerId(id);
    if (!pVehicleExtension)
        return;
    // Ids above 0 are clients, so the bit marks an implement under a client's control. The host
    // (0) and -1 clear it.
    if (id > 0)
        pVehicleExtension->Flags |= 2u;
    else
        pVehicleExtension->Flags &= ~2u;
}

// Links implement and proxy in both directions, as for vehicles, and parks the implement through
// the wheel brakes of its first attachment.
void TGameVehicleExtensionProxy::OnBind(TGameVehicleExtension* extension)
{
    pVehicleExtension = extension;
    if (!extension)
        return;
    extension->pProxy = this;
    if (pProp)
        pProp->flags |= kPropProtected;
    if (extension->GetNode())
        extension->StateSave.Save(extension->GetNode(), -1);
    if (extension->aExtensionAttachment.count > 0 && extension->aExtensionAttachment[0])
        extension->aExtensionAttachment[0]->BrakeWheels(1);
    if (extension->pSkeleton)
        for (int i = 0; i < 2; ++i)
            extension->pSkeleton->UpdatePose();
}

// Writes the implement's full state, or just the two leading flags when a client controls it. The
// actions follow without a count, the attachments with one, and the shaft transforms are sent when
// they have changed; the bodies come last.
int TGameVehicleExtensionProxy::OnSaveSync(TGameSyncContext* context)
{
    TSyncIo io{context, "TGameVehicleExtensionProxy::OnSaveSync", "save context write"};
    TGameVehicleExtension* e = pVehicleExtension;
    if (io.PutFlag(e ? 1 : 0, nullptr))
        return 1;
    if (!e)
        return 0;
    const int inputOnly = IsControlledLocally() && LocalPlayer() > 0;
    if (io.PutFlag(inputOnly, "inputonly"))
        return 1;
    // An implement has no driver input of its own, so a client's record ends here.
    if (inputOnly)
        return 0;
    if (io.PutSdt(&lastsynctime, Now(), "pTimer->GetTime() - lastsynctime"))
        return 1;
    if (io.Put(&e->dirt, 4) || io.Put(&e->DirtParam1, 4) || io.Put(&e->DirtParam2, 4))
        return 1;
    for (int i = 0; i < ActionCount(e); ++i)
    {
        TMachineAction* a = e->aMachineAction[i];
        // An empty action slot is written as zeros. With its storage fields an action takes 48 +
        // 10 = 58 bytes in either case, so the length depends on the action count alone.
        const TActionSync fields = a ? ActionFields(a) : TActionSync{};
        const int32_t* words = reinterpret_cast<const int32_t*>(&fields);
        for (int f = 0; f < 12; ++f)
            if (io.Put(&words[f], 4, kActionFields[f]))
                return 1;
        TTradeStorage* storage = a ? a->pStorage : nullptr;
        const float amount = storage ? storage->amount : 0.0f;
        const TName adopted = storage && storage->pAdoptedClass ? storage->pAdoptedClass->Name : TName();
        // A zero name value stands for no adopted class; the flag written next to it is derived
        // from the same value.
        const int32_t className = adopted.GetValue();
        if (io.PutFlag(storage ? 1 : 0, "ma->pStorage ? 1 : 0") || io.Put(&amount, 4, "amount") ||
            io.PutFlag(className != 0, "isadoptedclass") || io.Put(&className, 4, "adoptedclassname"))
            return 1;
    }
    const int32_t count = AttachmentCount(e);
    if (io.Put(&count, 4, "pVehicleExtension->aExtensionAttachment.GetCount()"))
        return 1;
    for (int i = 0; i < count; ++i)
    {
        TExtensionAttachment* a = e->aExtensionAttachment[i];
        // Attachments without a shaft joint put no bytes into the stream. The reader makes the
        // same test on its own attachment, so both sides must agree on which ones have a joint.
        if (!a || a->Shaft.modifier == -1)
            continue;
        const TMatrix m0 = JointTransform(a->pSkeleton, a->Shaft.modifier);
        // Compared with the transform last sent, so a shaft at rest costs one byte instead of up
        // to 129. The first joint decides for both.
        const int changed = !SameTransform(m0, a->GetLastSentMatrix(0));
        if (io.PutFlag(changed, "needtoupdatematrix"))
            return 1;
        if (!changed)
            continue;
        if (a->Shaft.modifier >= 0)
        {
            if (io.Put(&m0, 64, "sposeattach->GetModifier( ea->Shaft.modifier )->GetMatrix()"))
                return 1;
            // Remembered after the write succeeded; a failed transform still differs next time and
            // is sent again.
            a->SetLastSentMatrix(0, m0);
        }
        if (a->Shaft.modifierend >= 0)
        {
            const TMatrix m1 = JointTransform(a->pSkeleton, a->Shaft.modifierend);
            if (io.Put(&m1, 64, "sposeattach->GetModifier( ea->Shaft.modifierend )->GetMatrix()"))
                return 1;
            a->SetLastSentMatrix(1, m1);
        }
    }
    const TVector velocity = e->pBody ? e->pBody->GetLinearVelocity() : TVector(0, 0, 0, 0);
    if (io.Put(&velocity, 16))
        return 1;
    return _SaveDynamics(RecordRoot(e->pBody), context);
}

// Collects the whole implement part in local arrays and checks it before the implement is changed,
// then hands the rest of the stream to _LoadDynamics. The action count comes from the local
// implement, so sender and receiver must hold the same kind of machine.
int TGameVehicleExtensionProxy::OnLoadSync(TGameSyncContext* context)
{
    TSyncIo io{context, "TGameVehicleExtensionProxy::OnLoadSync", "load context read"};
    TGameVehicleExtension* e = pVehicleExtension;
    uint8_t inputOnly = 0;
    if (io.GetHead(e != nullptr, &inputOnly))
        return 1;
    if (RefusedFromSender(inputOnly, "TGameVehicleExtensionProxy::OnLoadSync"))
        return 1;
    if (inputOnly)
        return 0;
    float sdt = 0.0f, dirt[3];
    if (io.Get(&sdt, 4, "sdt") || io.Get(dirt, 12))
        return 1;
    struct TActionRecord
    {
        TActionSync fields;
        uint8_t isStorage, isAdopted;
        float amount;
        int32_t className;
    };
    TActionRecord actions[kMachineActions];
    for (int i = 0; i < ActionCount(e); ++i)
    {
        int32_t* words = reinterpret_cast<int32_t*>(&actions[i].fields);
        for (int f = 0; f < 12; ++f)
            if (io.Get(&words[f], 4, kActionFields[f]))
                return 1;
        if (io.GetFlag(&actions[i].isStorage, "isstorage") || io.Get(&actions[i].amount, 4, "amount") ||
            io.GetFlag(&actions[i].isAdopted, "isadoptedclass") || io.Get(&actions[i].className, 4, "adoptedclassname"))
            return 1;
        // The state must lie between sOff and sMiddle; another value is refused here, before it
        // can reach an action.
        if (actions[i].fields.State < sOff || actions[i].fields.State > sMiddle)
            return io.Fail(kActionFields[0]);
    }
    int32_t count = 0;
    if (io.Get(&count, 4, "extensionattachmentcount"))
        return 1;
    // The count comes from the stream and limits the loops over the fixed shaft array, so it is
    // checked before its first use.
    if (count < 0 || count > kExtensionAttachments)
        return io.Fail("extensionattachmentcount");
    struct TShaftRecord
    {
        uint8_t update;
        TMatrix m[2];
    };
    // Zeroed, so an attachment that is skipped below keeps update at 0 and is passed over when the
    // record is applied.
    TShaftRecord shafts[kExtensionAttachments] = {};
    for (int i = 0; i < count && i < AttachmentCount(e); ++i)
    {
        TExtensionAttachment* a = e->aExtensionAttachment[i];
        if (!a || a->Shaft.modifier == -1)
            continue;
        if (io.GetFlag(&shafts[i].update, "needtoupdatematrix"))
            return 1;
        if (!shafts[i].update)
            continue;
        // A transform that is not made of numbers is refused with the record.
        if (a->Shaft.modifier >= 0 && (io.Get(&shafts[i].m[0], 64, "m") || !Finite(&shafts[i].m[0].m[0][0], 16)))
            return io.Fail("m");
        if (a->Shaft.modifierend >= 0 &&
            (io.Get(&shafts[i].m[1], 64, "m") || !Finite(&shafts[i].m[1].m[0][0], 16)))
            return io.Fail("m");
    }
    TVector velocity;
    // The last check before anything is applied: sdt sets the end time of the shaft and body
    // movements and must be finite and not negative.
    if (io.Get(&velocity, 16) || !Finite(&velocity.x, 4) || !std::isfinite(sdt) || sdt < 0.0f)
        return 1;
    // The record is whole: it is applied.
    if (!e->Active)
        e->SetActive(1);
    e->dirt = dirt[0];
    e->DirtParam1 = dirt[1];
    e->DirtParam2 = dirt[2];
    for (int i = 0; i < ActionCount(e); ++i)
        if (TMachineAction* a = e->aMachineAction[i])
        {
            ApplyActionFields(a, actions[i].fields);
            // The storage is set when the sender had one and the local action has one too.
            if (actions[i].isStorage && a->pStorage)
                SetStorage(a->pStorage, actions[i].amount, actions[i].isAdopted, TName::FromValue(actions[i].className));
        }
    const float now = Now();
    for (int i = 0; i < count && i < AttachmentCount(e); ++i)
    {
        TExtensionAttachment* a = e->aExtensionAttachment[i];
        if (!a || !shafts[i].update)
            continue;
        const int joints[2] = {a->Shaft.modifier, a->Shaft.modifierend};
        // Each joint moves from its present transform to the received one over twice the step, the
        // same span _LoadDynamics gives the bodies, so shaft and machine arrive together.
        for (int k = 0; k < 2; ++k)
            if (joints[k] >= 0)
                a->Shaft.aMotion[k].Set(JointTransform(a->pSkeleton, joints[k]), now, shafts[i].m[k], now + 2.0f * sdt);
    }
    e->Velocity = velocity;
    TNode* root = RecordRoot(e->pBody);
    SetTreeVelocity(root, velocity);
    return _LoadDynamics(root, context, sdt);
}

// ---------------------------------------------------------------------------
// The proxies as records of the level

ONDA_STORED_LAYOUT(TGameVehicleProxy, 32, controlPlayerId, 4, syncIndex, 8, pProp, 16, lastsynctime, 20,
                   pVehicle, 24, reserved, 28);
// The size of the stored record and the byte offset of each listed member; the machine reference
// at 24 is the last one.
ONDA_STORED_LAYOUT(TGameVehicleExtensionProxy, 28, controlPlayerId, 4, syncIndex, 8, pProp, 16, lastsynctime, 20,
                   pVehicleExtension, 24);

namespace
{
enum
{
    // Class numbers that ProxyClass uses to say what the two references in a proxy record point
    // to.
    kClassProp = 32,
    kClassGameVehicle = 137,
    kClassGameVehicleExtension = 139,
};

// A record is built once its first word is the proxy class's own (the cluster clears the leading
// words of every record it loads).
template <class T>
bool Built(const void* record)
{
    // The first word of an object with virtual functions holds its table pointer on the usual
    // ABIs, so a finished record of class T begins like this model. A cleared word does not match.
    static const T model;
    return memcmp(record, &model, sizeof(void*)) == 0;
}

// Builds the proxy over the record, keeping its stored prop and machine, points the prop at it and
// binds the machine.
template <class T, class M>
T* BuildOver(void* record, size_t machineOffset)
{
    if (!record)
        return nullptr;
    // A record that was built before is returned as it is, so OfRecord can be called again without
    // losing the proxy's state.
    if (Built<T>(record))
        return static_cast<T*>(record);
    const auto* bytes = static_cast<const uint8_t*>(record);
    TProp* prop = nullptr;
    void* bound = nullptr;
    float lastsynctime = -1.0f;
    // The constructor runs over these same bytes and resets the fields, so the stored values are
    // copied out first.
    memcpy(&prop, bytes + ONDA_RECORD_OFFSET(T, pProp), sizeof(prop));
    memcpy(&bound, bytes + machineOffset, sizeof(bound));
    memcpy(&lastsynctime, bytes + ONDA_RECORD_OFFSET(T, lastsynctime), sizeof(lastsynctime));
    // Built in place: the record's memory is used and nothing is allocated, so pointers to the
    // record stay valid and now lead to the proxy.
    T* proxy = new (record) T();
    proxy->pProp = prop;
    proxy->lastsynctime = lastsynctime;
    if (prop)
        prop->pProxy = proxy;
    // Comes after pProp is restored, because OnBind marks the prop through it. The call also sets
    // the machine's pointer back to the proxy, which the stored reference alone does not do.
    if (bound)
        proxy->OnBind(static_cast<M*>(bound));
    return proxy;
}

template <class T>
TClassInfo* ProxyClass(int classId, int machineClass, size_t propOffset, size_t machineOffset, const char* machine)
{
    TClassInfo* info = __GetGameRecordClass(classId);
    // Members are added when the class has none yet, so asking for the class info again does not
    // register them twice.
    if (info->GetMemberCount() == 0)
    {
        info->AddMember(kClusterMemberReference, uint32_t(propOffset), kClassProp, 1, "TPropProxy::pProp");
        info->AddMember(kClusterMemberReference, uint32_t(machineOffset), uint32_t(machineClass), 1, machine);
    }
    return info;
}

// The machine whose root node is the shown copy's.
template <class M, class R>
M* MachineAtRoot(const MArray<R>& list, TNode* root)
{
    // A null root matches nothing; without this test a machine whose node is null would be found
    // for it.
    for (int i = 0; root && i < list.GetCount(); ++i)
        if (M::From(list[i])->GetNode() == root)
            return M::From(list[i]);
    return nullptr;
}
// The machine of the copy given back leaves the proxy (and the proxy the machine).
template <class P, class M>
void Unbind(P* proxy, M*& machine, TPropData* copy)
{
    // The machine is a reference to the proxy's own pointer, so clearing it below changes the
    // proxy. A copy that is not this machine's node leaves the binding alone.
    if (!machine || !copy || machine->GetNode() != copy->pNode)
        return;
    // The machine may have been bound to another proxy since; that link is kept.
    if (machine->pProxy == proxy)
        machine->pProxy = nullptr;
    machine = nullptr;
}
}  // namespace

TGameVehicleProxy* TGameVehicleProxy::OfRecord(void* record)
{
    return BuildOver<TGameVehicleProxy, TGameVehicle>(record, ONDA_RECORD_OFFSET(TGameVehicleProxy, pVehicle));
}

TGameVehicleExtensionProxy* TGameVehicleExtensionProxy::OfRecord(void* record)
{
    return BuildOver<TGameVehicleExtensionProxy, TGameVehicleExtension>(
        record, ONDA_RECORD_OFFSET(TGameVehicleExtensionProxy, pVehicleExtension));
}

TClassInfo* TGameVehicleProxy::GetClassInfo()
{
    return ProxyClass<TGameVehicleProxy>(kGameVehicleProxyClassId, kClassGameVehicle,
                                         ONDA_RECORD_OFFSET(TGameVehicleProxy, pProp),
                                         ONDA_RECORD_OFFSET(TGameVehicleProxy, pVehicle), "pVehicle");
}

TClassInfo* TGameVehicleExtensionProxy::GetClassInfo()
{
    return ProxyClass<TGameVehicleExtensionProxy>(kGameVehicleExtensionProxyClassId, kClassGameVehicleExtension,
                                                  ONDA_RECORD_OFFSET(TGameVehicleExtensionProxy, pProp),
                                                  ONDA_RECORD_OFFSET(TGameVehicleExtensionProxy, pVehicleExtension),
                                                  "pVehicleExtension");
}

void TGameVehicleProxy::AfterShow(TPropData* copy)
{
    // An existing binding is kept. Otherwise the machine is searched by the root node of the shown
    // copy, and a copy whose machine is not in the list leaves the proxy unbound.
    if (!pVehicle && copy && gGameLogicManager)
        OnBind(MachineAtRoot<TGameVehicle>(gGameLogicManager->aGameVehicle, copy->pNode));
}

void TGameVehicleExtensionProxy::AfterShow(TPropData* copy)
{
    if (!pVehicleExtension && copy && gGameLogicManager)
        OnBind(MachineAtRoot<TGameVehicleExtension>(gGameLogicManager->aGameVehicleExtension, copy->pNode));
}

void TGameVehicleProxy::AfterRelease(TPropData* copy)
{
    Unbind(this, pVehicle, copy);
}

void TGameVehicleExtensionProxy::AfterRelease(TPropData* copy)
{
    Unbind(this, pVehicleExtension, copy);
}

void __ProxiesClusterLoad()
{
    if (!gGameLogicManager)
        return;
    // The results can be ignored: OfRecord builds inside the record, so the list's pointers
    // already lead to the finished proxies. Records built earlier pass through unchanged.
    for (int i = 0; i < gGameLogicManager->aGameVehicleProxy.count; ++i)
        TGameVehicleProxy::OfRecord(gGameLogicManager->aGameVehicleProxy[i]);
    for (int i = 0; i < gGameLogicManager->aGameVehicleExtensionProxy.count; ++i)
        TGameVehicleExtensionProxy::OfRecord(gGameLogicManager->aGameVehicleExtensionProxy[i]);
}
