// The trigger manager "Trigger": geometric volumes and tracked points, tested when their nodes move.
#include "ageia/trigger.h"

#include <cmath>
#include <cstring>

#include "engine/system/command.h"
#include "engine/system/prototype.h"
#include "engine/system/scriptservice.h"

namespace
{

// Detects when points enter, leave or cross sphere and box volumes, and runs the scripts of both
// sides. A moving actor goes through TestActor, which judges the segment from its last position; a
// moving volume goes through TestGeometry, which compares present positions with the remembered
// state. The two paths share each volume's insideMask and each actor's stored position, so both
// must keep them up to date. The static objects here are constructed in the order written:
// prototypes, class records, their members, then the manager that registers them.
TTriggerGeometry sGeometryPrototype;
TTriggerActor sActorPrototype;
TClusterClass<TTriggerGeometry, "TTriggerGeometry"> sGeometryInfo(&sGeometryPrototype);
TClusterClass<TTriggerGeometryLink, "TTriggerGeometryLink"> sLinkInfo(nullptr);
TClusterClass<TTriggerActor, "TTriggerActor"> sActorInfo(&sActorPrototype);

// Scripts (class 60) belong to the script service, which not every program registers: the
// references accept a record of any class.
enum
{
    kClassScript = 0,
};

struct TTriggerClassMembers
{
    TTriggerClassMembers()
    {
        // The second argument is the member's byte offset and must agree with the stored layouts
        // declared in the header, such as 84 and 88 for the two scripts of a volume.
        sGeometryInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sGeometryInfo.AddMember(kClusterMemberReference, 84, kClassScript, 1, "pScriptOnEnter");
        sGeometryInfo.AddMember(kClusterMemberReference, 88, kClassScript, 1, "pScriptOnExit");
        sActorInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sActorInfo.AddMember(kClusterMemberReference, 32, kClassScript, 1, "pScriptOnEnter");
        sActorInfo.AddMember(kClusterMemberReference, 36, kClassScript, 1, "pScriptOnExit");
        sLinkInfo.AddMember(kClusterMemberReference, 0, kClassTriggerGeometry, 1, "pGeometry");
    }
} sTriggerClassMembers;

TTriggerManager sTriggerManager;

bool Shown(const TNodeObject* object)
{
    // An object without a node counts as hidden, so the origin that NodePosition returns for it
    // never reaches a contact test.
    return object->pNode && object->pNode->IsVisible();
}

TVector NodePosition(const TNodeObject* object)
{
    return object->pNode ? object->pNode->world.GetTranslation() : TVector(0, 0, 0, 1);
}

// A point in the frame of the volume's node: its offsets from the node's origin along the three
// rotation rows.
TVector Local(const TMatrix& m, const TVector& p)
{
    // Dot products with the rows undo the node's rotation without a matrix inverse, which relies
    // on the rows being of unit length and perpendicular.
    const TVector d = p.Sub(m.GetTranslation());
    return TVector(d.Dot(m.GetRow(0)), d.Dot(m.GetRow(1)), d.Dot(m.GetRow(2)), 1.0f);
}

bool InBox(const float* lo, const float* hi, const TVector& l)
{
    // Each lower bound must not exceed its upper one, or nothing is inside. The fourth element of
    // the bounds is not used.
    return lo[0] <= l.x && l.x <= hi[0] && lo[1] <= l.y && l.y <= hi[1] && lo[2] <= l.z && l.z <= hi[2];
}

// Slab test of the segment a..b (box frame) against the box: true when the segment enters or
// leaves the box between its ends.
bool SlabHit(const float* lo, const float* hi, const TVector& a, const TVector& b)
{
    const float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length < 1e-6f)
        return false;
    const float o[3] = {a.x, a.y, a.z};
    // Distances along the line at which it has entered all slabs so far and first leaves one. For
    // a box from -1 to 1 on each axis and a move from x = -3 to x = 3 through its centre, they end
    // as 2 and 4 of a length of 6, a hit.
    float entry = -INFINITY, exit = INFINITY;
    for (int k = 0; k < 3; ++k)
    {
        const float u = d[k] / length;
        // The segment runs parallel to this pair of faces; dividing by u would be meaningless, so
        // it either lies between them or misses the box.
        if (std::fabs(u) < 1e-12f)
        {
            if (o[k] < lo[k] || o[k] > hi[k])
                return false;
            continue;
        }
        float t1 = (lo[k] - o[k]) / u, t2 = (hi[k] - o[k]) / u;
        if (t1 > t2)
            std::swap(t1, t2);
        entry = std::fmax(entry, t1);
        exit = std::fmin(exit, t2);
        if (entry > exit)
            return false;
    }
    // The slabs were cut by an endless line, so a crossing counts only within the segment.
    // Shortening the example to end at x = -2 gives length 1, and 2 and 4 both fall outside it.
    return (entry >= 0 && entry <= length) || (exit >= 0 && exit <= length);
}

// Samples the segment a..b (box frame) every 0.01 units up to its length.
bool SampleHit(const float* lo, const float* hi, const TVector& a, const TVector& b)
{
    const TVector d = b.Sub(a);
    const float length = d.Length();
    if (length <= 0)
        return false;
    const TVector u = d.GetScaled(1.0f / length);
    // The cost grows with the distance moved: a move of 5 units that misses takes about 500 point
    // tests.
    const int samples = int(length / 0.01f);
    for (int i = 0; i <= samples; ++i)
        if (InBox(lo, hi, a.Add(u.GetScaled(0.01f * float(i)))))
            return true;
    return false;
}

int Result(bool aInside, bool bInside)
{
    // TestSegment calls this only with at least one end inside, after which the path between the
    // ends no longer matters.
    if (aInside)
        return bInside ? kTriggerInside : kTriggerLeft;
    return bInside ? kTriggerEntered : kTriggerNoContact;
}

}  // namespace

TTriggerManager* gTriggerManager = &sTriggerManager;

// ---------------------------------------------------------------------------
// TTriggerGeometry

TTriggerGeometry::TTriggerGeometry()
    : shape(kTriggerSphere), insideMask(0), reserved20{}, diameter(0), boxMin{}, boxMax{}, pScriptOnEnter(nullptr),
      pScriptOnExit(nullptr)
{
    className = TName::FromText("TTriggerGeometry");
}

void TTriggerGeometry::OnNodeUpdate(TName reason)
{
    if (gTriggerManager)
        gTriggerManager->TestGeometry(this);
}

bool TTriggerGeometry::Contains(const TVector& point) const
{
    // Without a node the volume sits unrotated at the world origin.
    const TMatrix& m = pNode ? pNode->world : TMatrix::cIdentity;
    if (shape == kTriggerSphere)
        return point.Distance(m.GetTranslation()) <= diameter * 0.5f;
    if (shape == kTriggerBox)
        return InBox(boxMin, boxMax, Local(m, point));
    return false;
}

int TTriggerGeometry::TestSegment(const TVector& a, const TVector& b) const
{
    const TMatrix& m = pNode ? pNode->world : TMatrix::cIdentity;
    if (shape == kTriggerSphere)
    {
        const float r = diameter * 0.5f;
        const TVector c = m.GetTranslation();
        const TVector ca = c.Sub(a), ba = b.Sub(a), cb = c.Sub(b);
        const float ca2 = ca.Dot(ca);
        const bool aInside = ca2 <= r * r, bInside = cb.Dot(cb) <= r * r;
        if (aInside || bInside)
            return Result(aInside, bInside);
        const float t = ba.Dot(ca), ba2 = ba.Dot(ba);
        // The centre projects before a or beyond b, so the nearest point of the segment is an end,
        // and both ends are already known to be outside. A zero-length move gives t = 0 and leaves
        // here, before the division below.
        if (t <= 0 || t >= ba2)
            return kTriggerNoContact;
        const float along = t / std::sqrt(ba2);
        // Pythagoras gives the squared distance from the centre to the line. With r = 1, the
        // centre at the origin and a move from (-3, 0.5, 0) to (3, 0.5, 0), ca2 is 9.25 and along
        // is 3, leaving 0.25, so the actor passed through.
        return r * r >= ca2 - along * along ? kTriggerPassed : kTriggerNoContact;
    }
    if (shape == kTriggerBox)
    {
        const TVector la = Local(m, a), lb = Local(m, b);
        const bool aInside = InBox(boxMin, boxMax, la), bInside = InBox(boxMin, boxMax, lb);
        if (aInside || bInside)
            return Result(aInside, bInside);
        // The sampling runs only when the slab test finds nothing, which spares its cost on a hit.
        return SlabHit(boxMin, boxMax, la, lb) || SampleHit(boxMin, boxMax, la, lb) ? kTriggerPassed
                                                                                    : kTriggerNoContact;
    }
    return kTriggerNoContact;
}

// ---------------------------------------------------------------------------
// TTriggerActor

TTriggerActor::TTriggerActor() : position{0, 0, 0, 1}, index(-1), pScriptOnEnter(nullptr), pScriptOnExit(nullptr)
{
    className = TName::FromText("TTriggerActor");
}

void TTriggerActor::OnNodeUpdate(TName reason)
{
    if (gTriggerManager)
        gTriggerManager->TestActor(this, NodePosition(this));
}

// ---------------------------------------------------------------------------
// TTriggerManager

TTriggerManager::TTriggerManager() : enabled(1)
{
    AddArray(geometries, &sGeometryInfo);
    AddArray(links, &sLinkInfo);
    AddArray(actors, &sActorInfo);
    gManagerManager->AddManager("Trigger", "", &gTriggerManager, this);
}

TTriggerManager::~TTriggerManager()
{
    // Node updates check this pointer, so clearing it turns later ones into no-ops. A pointer that
    // refers to another manager is left alone.
    if (gTriggerManager == this)
        gTriggerManager = nullptr;
}

void TTriggerManager::BeginManager()
{
    gStateManager->AddMethod(static_cast<TStateMethods*>(this));
}

int TTriggerManager::OnStateLoad(int pass, TStream* stream)
{
    // Nodes set up between these passes run no scripts. TestActor still records positions
    // meanwhile, so the first move afterwards does not sweep from a place held before the load.
    if (pass == 0)
        enabled = 0;
    else if (pass == 4)
        enabled = 1;
    return 0;
}

void TTriggerManager::_RunScript(TScriptFunction* script, TTriggerActor* actor, TTriggerGeometry* geometry)
{
    if (!script)
        return;
    void* objects[2] = {actor, geometry};
    const int count = script->GetParameterCount();
    // A script that declares one parameter gets only the actor, and one without parameters still
    // runs.
    for (int i = 0; i < 2 && i < count; ++i)
        if (TVariableValue* p = script->GetParameter(i))
        {
            p->type = kScriptParameterObject;
            p->scalar.i = int32_t(reinterpret_cast<uintptr_t>(objects[i]));
        }
    TVariableValue result;
    memset(static_cast<void*>(&result), 0, sizeof(result));
    script->Run(&result);
}

void TTriggerManager::_Enter(TTriggerActor* actor, TTriggerGeometry* geometry)
{
    // The volume's own hook comes first, then the actor's script, then the volume's. Callers
    // update insideMask beforehand, so a test set off by a script sees the new state.
    geometry->OnActorEnter(actor);
    _RunScript(actor->pScriptOnEnter, actor, geometry);
    _RunScript(geometry->pScriptOnEnter, actor, geometry);
}

void TTriggerManager::_Leave(TTriggerActor* actor, TTriggerGeometry* geometry)
{
    geometry->OnActorLeave(actor);
    _RunScript(actor->pScriptOnExit, actor, geometry);
    _RunScript(geometry->pScriptOnExit, actor, geometry);
}

void TTriggerManager::TestActor(TTriggerActor* actor, const TVector& position)
{
    // The old position is taken before it is overwritten. The new one is stored even while
    // detection is off or the actor is hidden, so reappearing elsewhere does not count as crossing
    // what lies between.
    const TVector a(actor->position[0], actor->position[1], actor->position[2], 1.0f);
    actor->position[0] = position.x;
    actor->position[1] = position.y;
    actor->position[2] = position.z;
    actor->position[3] = position.w;
    if (!enabled || !Shown(actor) || position.Distance(a) < 0.00001f)
        return;
    // An actor of index 35 uses bit 3, since 35 mod 32 is 3.
    const uint32_t bit = actor->GetMaskBit();
    for (int i = 0; i < links.GetCount(); ++i)
    {
        TTriggerGeometry* g = links[i]->pGeometry;
        if (!g || !Shown(g))
            continue;
        // The segment alone decides here; the mask is written for TestGeometry to read and is not
        // consulted.
        switch (g->TestSegment(a, position))
        {
        case kTriggerEntered:
            g->insideMask |= bit;
            _Enter(actor, g);
            break;
        case kTriggerLeft:
            g->insideMask &= ~bit;
            _Leave(actor, g);
            break;
        case kTriggerPassed:
            // The actor ends outside, so the mask stays as it was. Both hooks run before any
            // script, an order that calling _Enter and then _Leave would not give.
            g->OnActorEnter(actor);
            g->OnActorLeave(actor);
            _RunScript(actor->pScriptOnEnter, actor, g);
            _RunScript(g->pScriptOnEnter, actor, g);
            _RunScript(actor->pScriptOnExit, actor, g);
            _RunScript(g->pScriptOnExit, actor, g);
            break;
        default:
            break;
        }
    }
}

void TTriggerManager::TestGeometry(TTriggerGeometry* geometry)
{
    // The moved volume serves only for this check; the loops below cover all actors and all linked
    // volumes.
    if (!enabled || !Shown(geometry))
        return;
    for (int k = 0; k < actors.GetCount(); ++k)
    {
        TTriggerActor* actor = actors[k];
        const TVector p = NodePosition(actor);
        // Stored for hidden actors as well, so that the next TestActor segment starts from here.
        actor->position[0] = p.x;
        actor->position[1] = p.y;
        actor->position[2] = p.z;
        actor->position[3] = p.w;
        if (!Shown(actor))
            continue;
        const uint32_t bit = actor->GetMaskBit();
        for (int i = 0; i < links.GetCount(); ++i)
        {
            TTriggerGeometry* g = links[i]->pGeometry;
            if (!g || !Shown(g))
                continue;
            // Only a difference between the present position and the remembered bit causes a call,
            // so an actor that stays inside is not reported again when a volume moves.
            const bool inside = g->Contains(p), before = (g->insideMask & bit) != 0;
            if (inside && !before)
            {
                g->insideMask |= bit;
                _Enter(actor, g);
            }
            else if (!inside && before)
            {
                g->insideMask &= ~bit;
                _Leave(actor, g);
            }
        }
    }
}
