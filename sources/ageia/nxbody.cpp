// Rigid bodies, geometries (wheels included) and materials over the physics layer.
#include <cmath>
#include <cstring>

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "engine/render/skeleton.h"

namespace {

// Node update reason of the wheel steering follow-up (sent by the post-simulation update).
const TName sDUpdateWheel("DUpdateWheel");

phl::Vec3 Vec(const TVector& v) { return {v.x, v.y, v.z}; }
TVector Vector(const phl::Vec3& v) { return TVector(v.x, v.y, v.z, 1.0f); }

// Guards the creation of objects: aborts while the manager system is locked, and passes when there
// is no manager at all.
void CheckRegistration(const char* method)
{
    if (gManagerManager && gManagerManager->IsLocked())
        __Abort(method, __FILE__, __LINE__, "manager system 'initialize' is locked");
}

// Null without a dynamics manager; __Create then does nothing and __Delete skips the layer
// release.
phl::World* World()
{
    return gNxDynamicsManager ? gNxDynamicsManager->world : nullptr;
}

}  // namespace

TMatrix __PlacementMatrix(const char* method, TNode* node)
{
    TMatrix m = node->GetWorldMatrix();
    TVector scale = m.GetScale();
    float dx = scale.x - 1, dy = scale.y - 1, dz = scale.z - 1;
    // The limit is on the length of the deviation from 1, not on each axis. A scale of 1.02 on all
    // axes gives about 0.035 and is kept as it is; 1.03 on all axes gives about 0.052, so it is
    // reported and the matrix is orthonormalized.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > 0.05f)
    {
        LogWarning(method, "'%s': matrix scaled (%.3f , %.3f , %.3f)", node->GetName().GetString(), double(scale.x),
                   double(scale.y), double(scale.z));
        m.Orthonormalize(0);
    }
    return m;
}

// Copies the upper 3 x 3 part as it stands and takes the translation from row 3. Any scale in the
// matrix goes into the rotation, which is why __Create passes its matrix through __PlacementMatrix
// first.
phl::Pose __PoseFromMatrix(const TMatrix& m)
{
    phl::Pose p;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.r[i][j] = m.m[i][j];
    p.t = {m.m[3][0], m.m[3][1], m.m[3][2]};
    return p;
}

// The reverse of __PoseFromMatrix; starting from identity supplies the fourth column that a pose
// does not store.
TMatrix __MatrixFromPose(const phl::Pose& p)
{
    TMatrix m = TMatrix::cIdentity;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = p.r[i][j];
    m.m[3][0] = p.t.x;
    m.m[3][1] = p.t.y;
    m.m[3][2] = p.t.z;
    return m;
}

// ---------------------------------------------------------------------------
// Materials

TDynamicsMaterial::TDynamicsMaterial() : name(), material(nullptr), index(0), desc() {}
TDynamicsMaterial::~TDynamicsMaterial() {}

uint16_t TDynamicsMaterial::GetIndex()
{
    return uint16_t(index);
}

// Forwarding setters: the record first, then the layer object when it exists; getters read the record.
#define ONDA_FORWARD_FIELD(Class, Set, Get, Type, field, object, call) \
    void Class::Set(Type v)                                            \
    {                                                                  \
        desc.field = v;                                                \
        if (object)                                                    \
            object->call(v);                                           \
    }                                                                  \
    Type Class::Get()                                                  \
    {                                                                  \
        return desc.field;                                             \
    }
// Until __Create has found the layer material, these setters change the record alone, and __Create
// loads the whole record afterwards. Values set early are therefore not lost.
#define ONDA_MATERIAL_FIELD(Set, Get, Type, field, call) \
    ONDA_FORWARD_FIELD(TDynamicsMaterial, Set, Get, Type, field, material, call)
ONDA_MATERIAL_FIELD(SetFlags, GetFlags, uint32_t, flags, SetFlags)
ONDA_MATERIAL_FIELD(SetDynamicFriction, GetDynamicFriction, float, dynamicFriction, SetDynamicFriction)
ONDA_MATERIAL_FIELD(SetStaticFriction, GetStaticFriction, float, staticFriction, SetStaticFriction)
ONDA_MATERIAL_FIELD(SetRestitution, GetRestitution, float, restitution, SetRestitution)
ONDA_MATERIAL_FIELD(SetDynamicFrictionV, GetDynamicFrictionV, float, dynamicFrictionV, SetDynamicFrictionV)
ONDA_MATERIAL_FIELD(SetStaticFrictionV, GetStaticFrictionV, float, staticFrictionV, SetStaticFrictionV)
ONDA_MATERIAL_FIELD(SetFrictionCombineMode, GetFrictionCombineMode, uint32_t, frictionCombineMode, SetFrictionCombineMode)
ONDA_MATERIAL_FIELD(SetRestitutionCombineMode, GetRestitutionCombineMode, uint32_t, restitutionCombineMode,
                    SetRestitutionCombineMode)
#undef ONDA_MATERIAL_FIELD

void TDynamicsMaterial::SetDirOfAnisotropy(const TVector& v)
{
    // Done by hand because the vector must be converted to the layer's type, which the forwarding
    // macro does not do.
    desc.dirOfAnisotropy = Vec(v);
    if (material)
        material->SetDirOfAnisotropy(desc.dirOfAnisotropy);
}

const phl::Vec3* TDynamicsMaterial::GetDirOfAnisotropy()
{
    return &desc.dirOfAnisotropy;
}

void TNxDynamicsMaterial::__Create(phl::World* w)
{
    // The layer is addressed by index, so materials are added until the highest index reaches this
    // one. With a highest index of 2 and an index of 5, the loop goes on until 5 exists, and the
    // ones in between are filled with this record for the time being.
    uint16_t k = uint16_t(index);
    int highest = w->GetHighestMaterialIndex();
    while (highest < k)
    {
        // A refused creation would leave the highest index where it is, and the loop would never
        // end.
        if (!w->CreateMaterial(desc))
            break;
        highest = w->GetHighestMaterialIndex();
    }
    material = w->GetMaterial(k);
    // Needed even when nothing was created above: the entry may have been filled earlier with the
    // record of a material of higher index.
    if (material)
        material->LoadFromDesc(desc);
}

// ---------------------------------------------------------------------------
// Geometries

TDynamicsGeometry::TDynamicsGeometry()
    : type(0), size{1, 1, 1, 1}, reserved32(2), reserved36{}, reserved48(0.1f), pBody(nullptr), shape(nullptr),
      userData{0, nullptr}, pSkeleton(nullptr), primaryJoint(-1), secondaryJoint(-1), jointOffset(TMatrix::cIdentity),
      rollingAngle(0), desc(), keptAxleSpeed(0), suspensionPosition(0), geometryFlags(0), pCollisionData(nullptr),
      reserved420(0)
{
    className = TName("TDynamicsGeometry");
}

TDynamicsGeometry::~TDynamicsGeometry() {}

// Types 3 and 4 have no shape descriptor. GetShapeDesc returns null for them and the body's
// __Create passes over them.
bool TDynamicsGeometry::_HasDescriptor() const
{
    return type != 3 && type != 4;
}

// Starts from an all-zero descriptor and then applies the layer's defaults for the kind.
// Everything stored before, such as size, material or group, is lost, so this has to run before
// the setters.
void TDynamicsGeometry::_SetupDescriptor(int geometryType)
{
    memset(static_cast<void*>(&desc), 0, sizeof(desc));
    switch (geometryType)
    {
    case kGeometryBox:
        desc.SetToDefault(phl::ShapeKind::Box);
        break;
    case kGeometryCapsule:
        desc.SetToDefault(phl::ShapeKind::Capsule);
        break;
    case kGeometrySphere:
        desc.SetToDefault(phl::ShapeKind::Sphere);
        break;
    case kGeometryWheel:
        desc.SetToDefault(phl::ShapeKind::Wheel);
        keptAxleSpeed = 0;
        suspensionPosition = 0;
        break;
    case kGeometryConvex:
        desc.SetToDefault(phl::ShapeKind::Convex);
        break;
    case kGeometryTriangleMesh:
        desc.SetToDefault(phl::ShapeKind::TriMesh);
        break;
    default:
        break;
    }
}

// Returns the geometry's own descriptor, not a copy; __Create writes the mesh and user data
// straight into it. The trigger bit is added on request and not removed by a later call with 0.
phl::ShapeDesc* TDynamicsGeometry::GetShapeDesc(int asTrigger)
{
    if (!_HasDescriptor())
        return nullptr;
    // The type number is used directly as the layer's shape kind, so the two numberings have to
    // agree.
    desc.kind = uint32_t(type);
    if (asTrigger & 1)
        desc.shapeFlags |= phl::SF_TRIGGER;
    return &desc;
}

// Gives direct access to the recorded flags. A write through this address does not reach a live
// shape; it counts at the next creation.
uint32_t* TDynamicsGeometry::GetShapeFlagsAddress()
{
    if (!_HasDescriptor())
        return nullptr;
    desc.kind = uint32_t(type);
    return &desc.shapeFlags;
}

uint32_t* TDynamicsGeometry::GetShapeFlagsAddress2()
{
    return GetShapeFlagsAddress();
}

int TDynamicsGeometry::GetType()
{
    return type;
}

TVector TDynamicsGeometry::GetSize()
{
    return TVector(size[0], size[1], size[2], size[3]);
}

int TDynamicsGeometry::IsTrigger()
{
    return desc.shapeFlags & 1;
}

TDynamicsBody* TDynamicsGeometry::GetBody()
{
    return pBody;
}

void TNxDynamicsGeometry::SetSize(float x, float y, float z, float w)
{
    // An unchanged size costs no layer call. NaN never compares equal, so it goes on to the check
    // below.
    if (x == size[0] && y == size[1] && z == size[2])
        return;
    // A size the layer would refuse never reaches the record, where the next creation would fail.
    auto positive = [](float v) { return std::isfinite(v) && v > 0; };
    // Which components matter depends on the type. A size of (0.5, 0, 0) is usable for a capsule,
    // whose height may be zero, and for a sphere or wheel, which need just the radius, but not for
    // a box.
    bool usable = true;
    switch (type)
    {
    case kGeometryBox:
        usable = positive(x) && positive(y) && positive(z);
        break;
    case kGeometryCapsule:
        usable = positive(x) && std::isfinite(y) && y >= 0;
        break;
    case kGeometrySphere:
    case kGeometryWheel:
        usable = positive(x);
        break;
    default:
        break;
    }
    if (!usable)
    {
        LogError("TNxDynamicsGeometry::SetSize", "size (%g, %g, %g) refused for geometry type %d", double(x), double(y),
                 double(z), type);
        return;
    }
    size[0] = x;
    size[1] = y;
    size[2] = z;
    size[3] = w;
    // The descriptor is updated first, so a later __Create builds the new size even if there is no
    // shape now. A wheel records its radius here; y is its suspension travel and goes to the live
    // shape below.
    switch (type)
    {
    case kGeometryBox:
        desc.boxDimensions = {x, y, z};
        break;
    case kGeometryCapsule:
        desc.capsule.radius = x;
        desc.capsule.height = y;
        break;
    case kGeometrySphere:
        desc.sphereRadius = x;
        break;
    case kGeometryWheel:
        desc.wheel.radius = x;
        break;
    default:
        break;
    }
    if (!shape)
        return;
    switch (type)
    {
    case kGeometryBox:
        shape->SetBoxDimensions({x, y, z});
        break;
    case kGeometryCapsule:
        shape->SetCapsuleDimensions(x, y);
        break;
    case kGeometrySphere:
        shape->SetSphereRadius(x);
        break;
    case kGeometryWheel:
        shape->SetRadius(x);
        shape->SetSuspensionTravel(y);
        break;
    // The form of a convex shape comes from its mesh, so there is nothing to send and no error to
    // report.
    case kGeometryConvex:
        break;
    default:
        LogError("TNxDynamicsGeometry::SetSize", "invalid geometry type %d", type);
        break;
    }
}

// One entry point for the wheel settings, chosen by selector; GetWheelValue uses the same numbers.
// Without a live shape nothing happens, and for a geometry that is not a wheel the call just wakes
// the body.
void TDynamicsGeometry::SetWheelValue(int selector, float a, float b, float c, float d, float e)
{
    if (!shape)
        return;
    if (type != kGeometryWheel)
    {
        if (pBody)
            pBody->WakeUp(1.0f);
        return;
    }
    // The values go to the live shape only: the stored descriptor keeps what the wheel was
    // created with, so a value the layer refuses cannot spoil the next creation.
    bool dynamic = pBody && (pBody->bodyFlags & kBodyDynamic);
    // In the grouped settings -1 means "leave as it is". Selector 6 with 500, -1, -1 changes the
    // spring and keeps damper and target.
    auto keep = [](float& field, float v) {
        if (v != -1.0f)
            field = v;
    };
    switch (selector)
    {
    case 0:
        shape->SetMotorTorque(a);
        break;
    case 1:
        shape->SetBrakeTorque(a);
        break;
    case 2:
        // Degrees to radians: 90 becomes about 1.5708. GetWheelValue converts back.
        shape->SetSteerAngle(a * 0.017453292f);
        break;
    case 3:
        // While the body is not dynamic, the speed is kept in the geometry instead of going to the
        // shape, and GetWheelValue answers from the same place.
        if (dynamic)
            shape->SetAxleSpeed(a);
        else
            keptAxleSpeed = a;
        break;
    case 4:
        shape->SetRadius(a);
        break;
    case 5:
        shape->SetSuspensionTravel(a);
        break;
    case 6:
    {
        // The present values are read first, because the layer takes the whole spring at once and
        // the skipped fields must survive.
        phl::Spring s = shape->GetSuspension();
        keep(s.spring, a);
        keep(s.damper, b);
        keep(s.target, c);
        shape->SetSuspension(s);
        break;
    }
    case 7:
    case 8:
    {
        // Both tire directions share this code; the selector decides which one is read here and
        // which one is written back.
        phl::TireFn t = selector == 7 ? shape->GetLongitudinalTire() : shape->GetLateralTire();
        keep(t.asymptoteSlip, a);
        keep(t.asymptoteValue, b);
        keep(t.extremumSlip, c);
        keep(t.extremumValue, d);
        keep(t.stiffness, e);
        if (selector == 7)
            shape->SetLongitudinalTire(t);
        else
            shape->SetLateralTire(t);
        break;
    }
    case 9:
        shape->SetInverseWheelMass(a);
        break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    {
        // Selectors 10 to 15 pick one flag bit each. The last step jumps from 0x10 to 0x40, so the
        // bit cannot be computed by shifting; the table in GetWheelValue must stay the same as
        // this one.
        static const uint32_t bits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x40};
        uint32_t flags = shape->GetWheelFlags();
        if (a != 0)
            flags |= bits[selector - 10];
        else
            flags &= ~bits[selector - 10];
        shape->SetWheelFlags(flags);
        break;
    }
    case 16:
        // Suspension position and rolling angle are stored in the geometry and not sent to the
        // shape.
        suspensionPosition = a;
        break;
    case 17:
        rollingAngle = a;
        break;
    default:
        // An unknown selector changes nothing, so it must not wake the body either.
        return;
    }
    // A sleeping body would not respond to the new setting until something else woke it.
    if (pBody)
        pBody->WakeUp(1.0f);
}

float TDynamicsGeometry::GetWheelValue(int selector)
{
    if (type != kGeometryWheel)
        return -1.0f;
    bool dynamic = pBody && (pBody->bodyFlags & kBodyDynamic);
    // Lets through the selectors that can be answered without a shape: 16, 17, and 3 while the
    // body is not dynamic. Selectors 6 to 8 pass as well but end in the default case, which
    // returns -1.
    if (!shape && selector != 16 && selector != 17 && !(selector >= 6 && selector <= 8) && !(selector == 3 && !dynamic))
        return -1.0f;  // needs the layer shape
    switch (selector)
    {
    case 0:
        return shape->GetMotorTorque();
    case 1:
        return shape->GetBrakeTorque();
    case 2:
        return shape->GetSteerAngle() * 57.29578f;
    case 3:
        return dynamic ? shape->GetAxleSpeed() : keptAxleSpeed;
    case 4:
        return shape->GetRadius();
    case 5:
        return shape->GetSuspensionTravel();
    case 9:
        return shape->GetInverseWheelMass();
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    {
        static const uint32_t bits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x40};
        // Returns the bit's own value, not 1: selector 13 gives 8 when set. Callers should compare
        // with zero.
        return float(shape->GetWheelFlags() & bits[selector - 10]);
    }
    case 16:
    {
        // Without a shape, or on a body that is not dynamic, there is no simulated suspension to
        // measure, so the last value set is returned.
        if (!dynamic || !shape)
            return suspensionPosition;
        phl::WheelContact c;
        // The wheel centre lies one radius short of the contact: a contact position of 0.5 with a
        // radius of 0.35 gives 0.15. Without contact the full travel is returned.
        if (shape->GetContact(c))
            return c.position - shape->GetRadius();
        return shape->GetSuspensionTravel();
    }
    case 17:
        return rollingAngle;
    default:
        return -1.0f;
    }
}

void TDynamicsGeometry::SetMass(float mass)
{
    // Mass counts only before the shape exists. Later calls are ignored, so GetMass keeps
    // reporting the mass used at creation.
    if (!shape)
        desc.mass = mass;
}

float TDynamicsGeometry::GetMass()
{
    return desc.mass;
}

ONDA_FORWARD_FIELD(TDynamicsGeometry, SetGroup, GetGroup, uint16_t, group, shape, SetGroup)
ONDA_FORWARD_FIELD(TDynamicsGeometry, SetSkinWidth, GetSkinWidth, float, skinWidth, shape, SetSkinWidth)

void TDynamicsGeometry::SetGroupsMask(uint16_t mask)
{
    // Changes the first word of the mask and leaves the others, but the layer receives the whole
    // mask.
    desc.groupsMask[0] = mask;
    if (shape)
        shape->SetGroupsMask(desc.groupsMask);
}

uint16_t TDynamicsGeometry::GetGroupsMask()
{
    return uint16_t(desc.groupsMask[0]);
}

void TDynamicsGeometry::SetMaterial(uint16_t index)
{
    desc.material = index;
    // The live shape is asked first, so setting the same material again causes no layer write.
    if (shape && shape->GetMaterial() != index)
        shape->SetMaterial(index);
}

uint16_t TDynamicsGeometry::GetMaterial()
{
    return desc.material;
}

// A hidden geometry neither collides nor answers raycasts. The flags are recorded as well, so a
// shape created while its geometry is hidden starts out disabled.
void TDynamicsGeometry::OnVisibilityChanged(int visible)
{
    const uint32_t bits = phl::SF_DISABLE_COLLISION | phl::SF_DISABLE_RAYCASTING;
    if (visible)
        desc.shapeFlags &= ~bits;
    else
        desc.shapeFlags |= bits;
    if (shape)
    {
        shape->SetFlag(phl::SF_DISABLE_COLLISION, !visible);
        shape->SetFlag(phl::SF_DISABLE_RAYCASTING, !visible);
    }
}

void TDynamicsGeometry::OnNodeUpdate(TName reason)
{
    // Tested before the synchronizing check below, so the steering follow-up also works while that
    // flag is set.
    if (reason == sDUpdateWheel)
    {
        _FollowSteeringJoint();
        return;
    }
    // While synchronizing is set, node movement must not be sent back to the shape.
    if (gDynamics.synchronizing || !shape || !pNode)
        return;
    // A shape on its body's own node keeps its place on the body: the body's own node update moves
    // the actor there. Placed against the actor's pose before that move (which the node's objects
    // may see in either order, and which a switch from kinematic to dynamic leaves short of the
    // last target), the shape would stay displaced from its body by the move.
    if (!(pBody && pBody->pNode == pNode))
        shape->SetGlobalPose(__PoseFromMatrix(pNode->GetWorldMatrix()));
    if (pBody)
        pBody->WakeUp(1.0f);
}

// ---------------------------------------------------------------------------
// Bodies

TDynamicsBody::TDynamicsBody()
    : pScript(nullptr), pMethods(nullptr), rotationA{0, 0, 0, 1}, rotationB{0, 0, 0, 1}, positionA{}, timeA(0),
      positionB{}, timeB(0), bodyFlags(kBodyDynamic), group(0), padGroup(0), dominanceGroup(0), padDominance(0),
      settleCounter(0), sleepFlag(0), actor(nullptr), geometryCount(0), aGeometry{}, pNext(nullptr), pPrev(nullptr),
      pNext2(nullptr), pPrev2(nullptr), jointAFirst(nullptr), jointALast(nullptr), jointBFirst(nullptr),
      jointBLast(nullptr), engineFlags(0), desc(), actorFlags(0), reportFlags(0), userData{0, nullptr},
      pSkeleton(nullptr), skeletonJoint(0), jointOffset(TMatrix::cIdentity)
{
    className = TName("TDynamicsBody");
}

TDynamicsBody::~TDynamicsBody() {}

int TDynamicsBody::GetGeometryCount()
{
    return geometryCount;
}

TDynamicsGeometry* TDynamicsBody::GetGeometry(int index)
{
    // The caller keeps index between 0 and GetGeometryCount() - 1.
    return aGeometry[index];
}

uint32_t* TDynamicsBody::GetFlagsAddress()
{
    return &engineFlags;
}

uint32_t* TDynamicsBody::GetFlags()
{
    // One variable serves all bodies, so the next call for any body overwrites the result. Read it
    // at once; writing to it does not change the body, unlike writing through GetFlagsAddress.
    static uint32_t shared;
    shared = engineFlags;
    return &shared;
}

// Translates engine flags into the layer's body and actor flags, records both, and updates the
// actor if there is one. The untranslated value is kept for GetFlags.
void TDynamicsBody::SetFlags(uint32_t flags)
{
    engineFlags = flags;
    // Rows of (engine bit, layer bits, actor flag?) in table order: present sets, absent clears.
    // The freeze rows are applied from the smallest to the largest, so a wider row present wins
    // and an absent one clears what it names.
    struct Row
    {
        uint32_t engine, bits;
        bool actorFlag;
    };
    static const Row rows[] = {
        {0x1, 0x1, false},     {0x2, 0x2, false},       {0x4, 0x4, false},       {0x8, 0x8, false},
        {0x10, 0x10, false},   {0x20, 0x20, false},     {0x40, 0x40, false},     {0x80, 0x0e, false},
        {0x100, 0x70, false},  {0x200, 0x7e, false},    {0x400, 0x80, false},    {0x2000, 0x400, false},
        {0x4000, 0x800, false}, {0x100000, 0x1, true},  {0x200000, 0x2, true},   {0x400000, 0x10, true},
        {0x800000, 0x20, true}, {0x1000000, 0x40, true},
    };
    // Freeze bits: the union of the present rows (0x200 freezes all six axes).
    uint32_t freeze = 0;
    // Flags 0x80 and 0x10 together give 0x0e | 0x10 = 0x1e.
    for (const Row& r : rows)
        if (!r.actorFlag && (r.bits & 0x7e) && (flags & r.engine))
            freeze |= r.bits;
    for (const Row& r : rows)
    {
        bool present = (flags & r.engine) != 0;
        uint32_t bits = r.bits;
        // Every freeze row writes its bits from the same union, so overlapping rows agree whatever
        // their order. With 0x80 alone, the absent 0x200 row clears 0x70 and leaves 0x0e set.
        if (!r.actorFlag && (bits & 0x7e))
        {
            // Freeze rows: set what is frozen, clear the rest they name.
            desc.flags = (desc.flags & ~bits) | (bits & freeze);
            continue;
        }
        if (r.actorFlag)
            actorFlags = present ? (actorFlags | bits) : (actorFlags & ~bits);
        else
            desc.flags = present ? (desc.flags | bits) : (desc.flags & ~bits);
    }
    if (!actor)
        return;
    const uint32_t bodyBits = 0x1 | 0x7e | 0x80 | 0x400 | 0x800;
    // The masks hold exactly the bits the table can produce. Flags outside them stay on the actor
    // as they are, and a new row with a new bit needs its mask extended too.
    actor->RaiseBodyFlag(desc.flags & bodyBits);
    actor->ClearBodyFlag(~desc.flags & bodyBits);
    const uint32_t actorBits = 0x1 | 0x2 | 0x10 | 0x20 | 0x40;
    actor->RaiseActorFlag(actorFlags & actorBits);
    actor->ClearActorFlag(~actorFlags & actorBits);
}

void TDynamicsBody::SetInterpolated(void* enable)
{
    if (enable)
    {
        // The flag mirrors membership in the manager's list, so a body is not linked twice or
        // unlinked when absent. A body whose node is hidden is not added, and the flag then stays
        // clear.
        if (!(bodyFlags & kBodyInterpolated) && _NodeVisible())
        {
            gNxDynamicsManager->_AppendInterpolated(this);
            bodyFlags |= kBodyInterpolated;
        }
    }
    else if (bodyFlags & kBodyInterpolated)
    {
        gNxDynamicsManager->_UnlinkInterpolated(this);
        bodyFlags &= ~kBodyInterpolated;
    }
}

uint32_t TDynamicsBody::IsInterpolated()
{
    return bodyFlags & kBodyInterpolated;
}

void TDynamicsBody::SetGroup(uint16_t g)
{
    group = g;
    if (actor)
        actor->SetGroup(g);
}

uint16_t TDynamicsBody::GetGroup()
{
    return group;
}

void TDynamicsBody::SetDominanceGroup(uint16_t g)
{
    dominanceGroup = g;
    if (actor)
        actor->SetDominanceGroup(g);
}

uint16_t TDynamicsBody::GetDominanceGroup()
{
    return dominanceGroup;
}

bool TDynamicsBody::IsSdkDynamic()
{
    // Kinematic actors have a body too.
    return actor && actor->IsDynamic();
}

float TDynamicsBody::ComputeKineticEnergy()
{
    return actor ? actor->ComputeKineticEnergy() : 0.0f;
}

uint32_t TDynamicsBody::IsDynamic()
{
    return bodyFlags & kBodyDynamic;
}

// Zero makes the body kinematic, anything else dynamic. Bit 2 of the mode also moves the actor to
// its node and wakes it; with mode 1 it stays at the pose it has.
void TDynamicsBody::SetDynamic(int mode)
{
    if (mode)
    {
        bodyFlags |= kBodyDynamic;
        desc.flags &= ~phl::BF_KINEMATIC;
    }
    else
    {
        bodyFlags &= ~kBodyDynamic;
        desc.flags |= phl::BF_KINEMATIC;
    }
    if (!actor)
        return;
    if (mode)
    {
        actor->ClearBodyFlag(phl::BF_KINEMATIC);
        // The body starts from rest instead of carrying on with the speed it had as a kinematic
        // one.
        actor->SetLinearVelocity({0, 0, 0});
        actor->SetAngularVelocity({0, 0, 0});
        if (mode & 2)
        {
            // The kinematic flag is already gone from the record, so this places the actor at once
            // instead of giving it a target to move to.
            OnNodeUpdate(TName());
            actor->WakeUp(10.0f);
        }
    }
    else
    {
        actor->RaiseBodyFlag(phl::BF_KINEMATIC);
        _PlaceWheelsFromNode(0.0f);
    }
}

ONDA_FORWARD_FIELD(TDynamicsBody, SetMass, GetMass, float, mass, actor, SetMass)
ONDA_FORWARD_FIELD(TDynamicsBody, SetLinearDamping, GetLinearDamping, float, linearDamping, actor, SetLinearDamping)
ONDA_FORWARD_FIELD(TDynamicsBody, SetAngularDamping, GetAngularDamping, float, angularDamping, actor, SetAngularDamping)
ONDA_FORWARD_FIELD(TDynamicsBody, SetMaxAngularVelocity, GetMaxAngularVelocity, float, maxAngularVelocity, actor,
                   SetMaxAngularVelocity)

TVector TDynamicsBody::GetMassCenter()
{
    return Vector(desc.massLocalPose.t);
}

void TDynamicsBody::SetMassCenter(const TVector& center)
{
    desc.massLocalPose.t = Vec(center);
    if (actor)
        actor->SetCMassOffsetLocalPosition(desc.massLocalPose.t);
}

void TDynamicsBody::SetLinearVelocity(const TVector& v)
{
    desc.linearVelocity = Vec(v);
    if (actor)
        actor->SetLinearVelocity(desc.linearVelocity);
}

void TDynamicsBody::SetAngularVelocity(const TVector& v)
{
    desc.angularVelocity = Vec(v);
    if (actor)
        actor->SetAngularVelocity(desc.angularVelocity);
}

TVector TDynamicsBody::GetLinearVelocity()
{
    // The live actor knows the current velocity; the record holds the last one set and serves as
    // the answer, and as the start value, while there is no actor.
    return actor ? Vector(actor->GetLinearVelocity()) : Vector(desc.linearVelocity);
}

TVector TDynamicsBody::GetAngularVelocity()
{
    return actor ? Vector(actor->GetAngularVelocity()) : Vector(desc.angularVelocity);
}

void TDynamicsBody::SetLinearMomentum(const TVector& v)
{
    // Momentum has no place in the record: without an actor the call has no effect and the getters
    // return zero.
    if (actor)
        actor->SetLinearMomentum(Vec(v));
}

void TDynamicsBody::SetAngularMomentum(const TVector& v)
{
    if (actor)
        actor->SetAngularMomentum(Vec(v));
}

TVector TDynamicsBody::GetLinearMomentum()
{
    return actor ? Vector(actor->GetLinearMomentum()) : TVector::cZero;
}

TVector TDynamicsBody::GetAngularMomentum()
{
    return actor ? Vector(actor->GetAngularMomentum()) : TVector::cZero;
}

void TDynamicsBody::AddForceAtPos(const TVector& force, const TVector& position, int mode, int wake)
{
    // Mode is a plain int from the caller; values outside 0 to 5 are ignored rather than cast to
    // ForceMode.
    if (actor && mode >= 0 && mode <= 5)
        actor->AddForceAtPos(Vec(force), Vec(position), phl::ForceMode(mode), wake != 0);
}

void TDynamicsBody::AddForce(const TVector& force, int mode, int wake)
{
    if (actor && mode >= 0 && mode <= 5)
        actor->AddForce(Vec(force), phl::ForceMode(mode), wake != 0);
}

void TDynamicsBody::AddTorque(const TVector& torque, int mode, int wake)
{
    if (actor && mode >= 0 && mode <= 5)
        actor->AddTorque(Vec(torque), phl::ForceMode(mode), wake != 0);
}

TVector TDynamicsBody::GetPointVelocity(const TVector& point)
{
    return actor ? Vector(actor->GetPointVelocity(Vec(point))) : TVector::cZero;
}

bool TDynamicsBody::IsGroupSleeping()
{
    // A body without an actor counts as sleeping.
    return !actor || actor->IsGroupSleeping();
}

bool TDynamicsBody::IsSleeping()
{
    return sleepFlag != 0;
}

void TDynamicsBody::WakeUp(float counter)
{
    if (!actor)
        return;
    actor->WakeUp(counter);
    // Only a body with a visible node joins the manager's active list; a hidden one is just woken
    // in the layer.
    if (_NodeVisible())
        gNxDynamicsManager->_AppendActive(this);
}

void TDynamicsBody::PutToSleep(int mode)
{
    if (!actor)
        return;
    // The layer call is skipped when the body is already marked as sleeping, yet modes 1 and 2
    // still set their flag and restart the settle counter. Any other mode ends after the layer
    // call.
    if (sleepFlag == 0)
        actor->PutToSleep();
    if (mode == 1)
        bodyFlags |= kBodyPutToSleep;
    else if (mode == 2)
        bodyFlags |= kBodySettling;
    else
        return;
    settleCounter = 0;
}

void TDynamicsBody::SetPairFlags(TDynamicsBody* other, uint32_t flags)
{
    phl::World* w = World();
    if (w && actor && other && other->actor)
        w->SetActorPairFlags(actor, other->actor, flags);
}

void TDynamicsBody::SetContactReport(uint32_t flags, float threshold)
{
    // -1 stands for no threshold and becomes the largest float, which practically no contact force
    // reaches.
    if (threshold == -1.0f)
        threshold = 3.4028235e38f;
    reportFlags = flags;
    desc.contactReportThreshold = threshold;
    if (actor)
    {
        actor->SetContactReportFlags(flags);
        actor->SetContactReportThreshold(threshold);
    }
}

// Hiding makes the body kinematic in desc.flags alone. bodyFlags keeps whether it is really
// dynamic, and showing it again restores the state from there.
void TDynamicsBody::OnVisibilityChanged(int visible)
{
    if (visible)
    {
        // The actor may not exist yet, since a body can be shown before it was created.
        if (!actor)
            __Create();
        if (bodyFlags & kBodyDynamic)
        {
            desc.flags &= ~phl::BF_KINEMATIC;
            settleCounter = 0;
            if (actor)
                actor->ClearBodyFlag(phl::BF_KINEMATIC);
        }
        else
        {
            _PlaceWheelsFromNode(0.0f);
        }
    }
    else
    {
        desc.flags |= phl::BF_KINEMATIC;
        if (actor)
        {
            actor->RaiseBodyFlag(phl::BF_KINEMATIC);
            // Put to sleep so that a hidden body costs no simulation and does not wake by itself.
            actor->PutToSleep();
        }
    }
}

void TDynamicsBody::OnNodeUpdate(TName reason)
{
    if (gDynamics.synchronizing || !actor || !pNode)
        return;
    phl::Pose m = __PoseFromMatrix(pNode->GetWorldMatrix());
    phl::Pose current = actor->GetGlobalPose();
    // An exact comparison: a node update that leaves the pose unchanged must not wake the body or
    // rebuild its joints.
    if (memcmp(&m, &current, sizeof(m)) == 0)
        return;
    // A visible kinematic body gets a target and is moved there by the simulation, pushing what it
    // meets. All others are placed at once and woken.
    if (_NodeVisible() && (desc.flags & phl::BF_KINEMATIC))
        actor->MoveGlobalPose(m);
    else
    {
        actor->SetGlobalPose(m);
        actor->WakeUp(1.0f);
    }
    if (pSkeleton)
        UpdateSkeletonJoint();
    // Bodies welded to this one by fixed joints (where it is body B) follow, and the joints are
    // re-created at the new place.
    TDynamicsJoint* welded[256];
    int count = 0;
    // The joints are collected before any is hidden, so the walk along pNext2 does not depend on
    // what hiding does to the list. At most 256 are handled.
    for (TDynamicsJoint* j = jointBFirst; j && count < 256; j = j->pNext2)
        if (j->type == 3 && j->pNode && j->pNode->IsVisible())
            welded[count++] = j;
    if (count > 0)
    {
        // All joints are hidden before any body moves, or those still active would pull against
        // the new places. Bodies welded to the moved ones follow through the recursive call, which
        // skips joints already hidden.
        for (int i = 0; i < count; ++i)
            welded[i]->pNode->SetVisible(0, 0);
        for (int i = 0; i < count; ++i)
            if (welded[i]->pBodyA)
                welded[i]->pBodyA->OnNodeUpdate(TName());
        // MoveGlobalPose may have set just a target above. The joints are re-created from where
        // the actor stands, so it has to be at its final pose first.
        actor->SetGlobalPose(__PoseFromMatrix(pNode->GetWorldMatrix()));
        for (int i = 0; i < count; ++i)
            welded[i]->pNode->SetVisible(1, 0);
    }
    if (bodyFlags & kBodyNodeDriven)
    {
        // The displacement per 0.1 s becomes the velocity, so that contacts feel the motion.
        phl::Vec3 v = {(m.t.x - current.t.x) * 10, (m.t.y - current.t.y) * 10, (m.t.z - current.t.z) * 10};
        // Uses the pose read before the move: a shift of 0.05 along x becomes a velocity of 0.5.
        actor->SetLinearVelocity(v);
        actor->SetLinearMomentum({v.x * desc.mass, v.y * desc.mass, v.z * desc.mass});
    }
}

// Shared first part of both __CreateGeometry functions. It links geometry, node and body and sets
// the type, but leaves the descriptor for the caller to set up.
TDynamicsGeometry* TNxDynamicsBody::_AddGeometry(TNode* node, int geometryType)
{
    CheckRegistration("TNxDynamicsBody::__CreateGeometry");
    TNxDynamicsGeometry* g = gNxDynamicsManager->geometries.Add();
    if (node)
    {
        node->AddObject(g);
        node->flags &= ~kNodeDeferredUpdate;
    }
    if (geometryCount < kDynamicsMaxGeometries)
        aGeometry[geometryCount++] = g;
    g->pBody = this;
    g->type = geometryType;
    return g;
}

TDynamicsGeometry* TNxDynamicsBody::__CreateGeometry(TNode* node, int geometryType)
{
    TDynamicsGeometry* g = _AddGeometry(node, geometryType);
    g->_SetupDescriptor(geometryType);
    return g;
}

TDynamicsGeometry* TNxDynamicsBody::__CreateGeometry(TCollisionMesh* mesh, int geometryType)
{
    TDynamicsGeometry* g = _AddGeometry(mesh ? mesh->pNode : nullptr, geometryType);
    // The mesh is attached for convex and triangle mesh types; any other type returns with the
    // descriptor from its constructor.
    if (geometryType != kGeometryConvex && geometryType != kGeometryTriangleMesh)
        return g;
    g->_SetupDescriptor(geometryType);
    if (mesh)
    {
        // The link goes both ways: the geometry keeps the collision data, and the mesh is told
        // which geometry uses it.
        g->pCollisionData = mesh->GetCollisionMeshData();
        mesh->SetGeometry(g);
    }
    return g;
}

// Builds the layer actor from the body's record and the descriptors of its geometries, then hands
// each new shape back to its geometry. It does nothing if the actor already exists, so repeated
// calls create no second one.
void TNxDynamicsBody::__Create()
{
    phl::World* w = World();
    if (!w || actor || !pNode)
        return;
    TMatrix m = __PlacementMatrix("TNxDynamicsBody::__Create", pNode);
    const phl::ShapeDesc* shapes[kDynamicsMaxGeometries];
    int shapeCount = 0;
    bool solid = false;
    for (int i = 0; i < geometryCount; ++i)
    {
        TDynamicsGeometry* g = aGeometry[i];
        phl::ShapeDesc* d = g->GetShapeDesc(0);
        if (!d)
            continue;
        if (g->type == kGeometryConvex || g->type == kGeometryTriangleMesh)
        {
            // The mesh is looked up at creation. A geometry whose mesh is not loaded is left out,
            // and the rest of the body is still built.
            d->mesh = __CollisionMeshForGeometry(g);
            if (!d->mesh)
            {
                LogError("TNxDynamicsBody::__Create", "'%s': geometry without a loaded collision mesh left out",
                         pNode->GetName().GetString());
                continue;
            }
        }
        // The layer carries this address on the shape; the loop after creation uses it to find the
        // owner again. It points into the geometry, which must therefore outlive the shape.
        g->userData = {kOwnerGeometry, g};
        d->userData = &g->userData;
        shapes[shapeCount++] = d;
        if (!(d->shapeFlags & phl::SF_TRIGGER))
            solid = true;
    }
    // With nothing but triggers, or no shapes at all, there is no solid volume to derive an
    // inertia from, so a unit inertia is given.
    if (!solid)
        desc.massSpaceInertia = {1, 1, 1};
    // Comes after the line above on purpose and replaces its value: a mass of 40 gives 40 on all
    // three axes.
    if (bodyFlags & kBodyUniformInertia)
        desc.massSpaceInertia = {desc.mass, desc.mass, desc.mass};
    phl::ActorDesc ad;
    ad.pose = __PoseFromMatrix(m);
    ad.body = &desc;
    ad.actorFlags = actorFlags;
    ad.reportFlags = reportFlags;
    ad.group = group;
    ad.dominanceGroup = dominanceGroup;
    ad.shapes = shapes;
    ad.shapeCount = shapeCount;
    userData = {kOwnerBody, this};
    ad.user = &userData;
    actor = w->CreateActor(ad);
    if (!actor)
    {
        LogError("TNxDynamicsBody::__Create", "'%s': the physics layer refused the body", pNode->GetName().GetString());
        return;
    }
    // Shapes are matched by their user pointer, not by position. If geometry 0 was left out, shape
    // 0 belongs to geometry 1.
    for (int i = 0; i < actor->GetShapeCount(); ++i)
    {
        phl::Shape* s = actor->GetShape(i);
        auto* owner = static_cast<TNxUserData*>(s->user);
        if (owner && owner->kind == kOwnerGeometry)
            static_cast<TDynamicsGeometry*>(owner->owner)->shape = s;
    }
    pNode->flags &= ~kNodeDeferredUpdate;
    // A body on a hidden node is created complete and then switched off. This follows the loop
    // above because the geometries need their shape pointers to disable the live shapes.
    if (!_NodeVisible())
    {
        for (int i = 0; i < geometryCount; ++i)
            aGeometry[i]->OnVisibilityChanged(0);
        OnVisibilityChanged(0);
    }
    settleCounter = 0;
}

void TNxDynamicsBody::__Delete()
{
    if (!actor)
        return;
    // The manager must let go of the body and its actor before the actor is released, or its lists
    // would keep a dead pointer.
    gNxDynamicsManager->_UnlinkActive(this);
    gNxDynamicsManager->_DropQueued(this, actor);
    if (phl::World* w = World())
        w->ReleaseActor(actor);
    actor = nullptr;
    // The shapes went with the actor. With null pointers the geometry setters go back to changing
    // just the record, from which __Create can build again.
    for (int i = 0; i < geometryCount; ++i)
        aGeometry[i]->shape = nullptr;
}

// Checks a body's geometry list before use: the count must fit the array and no entry may be null.
// The first fault found is logged and the body is disabled.
bool TDynamicsBody::_CheckGeometries()
{
    const char* name = pNode ? pNode->GetName().GetString() : "";
    if (geometryCount < 0 || geometryCount > kDynamicsMaxGeometries)
    {
        LogError("TNxDynamicsBody::__Create", "'%s': body record with %d geometries refused", name ? name : "",
                 geometryCount);
    }
    else
    {
        int missing = -1;
        for (int i = 0; i < geometryCount && missing < 0; ++i)
            if (!aGeometry[i])
                missing = i;
        if (missing < 0)
            return true;
        LogError("TNxDynamicsBody::__Create", "'%s': body record without geometry %d refused", name ? name : "",
                 missing);
    }
    // The refused body keeps no shape and stays kinematic: it neither moves nor collides.
    geometryCount = 0;
    bodyFlags &= ~kBodyDynamic;
    desc.flags |= phl::BF_KINEMATIC;
    return false;
}

// ---------------------------------------------------------------------------
// Skeleton joints

namespace {

// inverse(bind) x skeleton node world x inverse(body node world): the body's frame relative to the
// joint, so that the joint stays where it stands with the body where it stands.
TMatrix SkeletonJointOffset(const TMatrix& inverseBind, TSkeleton* skeleton, TNode* bodyNode)
{
    TMatrix bind, offset;
    // The orthonormal inverse holds only for a bind matrix without scale.
    bind.SetInverseOrthonormal(inverseBind);
    offset.SetProduct(bind, skeleton->GetWorldMatrix());
    TMatrix result;
    // Without a body node the offset stays the joint's world placement.
    result.SetProductInverse(offset, bodyNode ? bodyNode->GetWorldMatrix() : TMatrix::cIdentity);
    return result;
}

// Turns a null name into an empty text, so it can be passed to a %s in the log.
const char* NameText(TName name)
{
    const char* text = name.GetString();
    return text ? text : "";
}

}  // namespace

void TDynamicsBody::UpdateSkeletonJoint()
{
    if (!pSkeleton || !pNode)
        return;
    TMatrix m;
    // At the place where the offset was taken, the body's matrix cancels out and the joint lands
    // where it stood. From there on the joint follows the body rigidly.
    m.SetProduct(jointOffset, pNode->GetWorldMatrix());
    __WriteSkeletonJoint(pSkeleton, skeletonJoint, m);
}

void TNxDynamicsBody::SetSkeletonJoint(TSkeleton* skeleton, const TSkeletonJoint* joint)
{
    pSkeleton = skeleton;
    TSkeletonData* data = skeleton ? skeleton->pSkeletonData : nullptr;
    skeletonJoint = -1;
    // The index is the distance from the start of the skeleton's joint array, so the pointer must
    // first be shown to lie inside that array. A joint of another skeleton leaves -1 and is
    // reported below.
    if (data && joint && joint >= data->joints && joint < data->joints + data->jointCount)
        skeletonJoint = int32_t(joint - data->joints);
    if (skeletonJoint < 0)
    {
        LogError("TNxDynamicsBody::SetSkeletonJoint", "Can't find joint index for '%s' on skeleton '%s'.",
                 joint ? NameText(joint->name) : "", skeleton ? NameText(skeleton->GetName()) : "");
        return;
    }
    jointOffset = SkeletonJointOffset(joint->inverseBind, skeleton, pNode);
}

void TNxDynamicsBody::BindSkeletonObject(TSkeleton* skeleton, TSkeletonObjectEntry* entry)
{
    pSkeleton = skeleton;
    if (!skeleton || !entry)
        return;
    int found = -1;
    // Looks for the controller that carries the entry's name; the first match wins.
    if (TSkeletonPose* pose = skeleton->pSkeletonPose)
        for (int i = 0; i < pose->controllerCount && i < kSkeletonMaxControllers && found < 0; ++i)
            if (pose->controllers[i].unused0 == entry->name.value)  // word 0: the record's name hash
                found = i;
    // Controllers are stored as negative numbers to keep them apart from joint indexes: controller
    // 0 becomes -10, controller 3 becomes -13, and no match (-1) becomes -9. None of these equals
    // the -1 that SetSkeletonJoint uses for a missing joint.
    skeletonJoint = -found - 10;
    TSkeletonData* data = skeleton->pSkeletonData;
    // The entry's joint index is checked against both the skeleton's own count and the fixed
    // maximum before it is used; otherwise the old offset stays.
    if (data && entry->joint >= 0 && entry->joint < data->jointCount && entry->joint < kSkeletonMaxJoints)
        jointOffset = SkeletonJointOffset(data->joints[entry->joint].inverseBind, skeleton, pNode);
    else
        LogError("TNxDynamicsBody::BindSkeletonObject", "'%s': joint %d not on skeleton '%s'", NameText(entry->name),
                 entry->joint, NameText(skeleton->GetName()));
    entry->state = 2;
}
