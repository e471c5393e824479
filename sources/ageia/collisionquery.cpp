// Collision queries of the collision manager: rays (closest, filtered, queued), overlaps of
// spheres, boxes and capsules, and the triangles under a box. Every query but the static ray holds
// the physics lock, so it waits for a running step; the static ray runs beside it.
#include <deque>

#include "ageia/collision.h"
#include "core/system/fatal.h"

namespace {

// Returns null while there is no dynamics manager, so each query tests the result before using it
// and then reports no hit.
phl::World* World()
{
    return gNxDynamicsManager ? gNxDynamicsManager->world : nullptr;
}

// The user pointer of a shape is cast without a check, so whatever is stored there must be a
// TNxUserData or null.
TNxUserData* OwnerOf(const phl::Shape* s)
{
    return s ? static_cast<TNxUserData*>(s->user) : nullptr;
}

// The owner's node for bodies, geometries and collision meshes; height fields have none.
TNode* NodeOf(const TNxUserData* u)
{
    // The test is a range, so it depends on the order of the owner kinds: a kind placed between
    // kOwnerBody and kOwnerCollisionMesh is taken for a TNodeObject by the cast below.
    if (!u || u->kind < kOwnerBody || u->kind > kOwnerCollisionMesh || !u->owner)
        return nullptr;
    return static_cast<TNodeObject*>(u->owner)->pNode;
}

// Rays, the filtered box and the capsule overlap read the caller's mask through this filter. The
// unfiltered sphere and box and the three Check queries use ByActiveGroups instead, so the same
// mask value is matched by another rule there.
phl::QueryFilter ByGroupsMask(uint32_t mask)
{
    phl::QueryFilter f;
    f.useGroupsMask = true;
    f.groupsMask = mask;
    return f;
}

phl::QueryFilter ByActiveGroups(uint32_t mask)
{
    phl::QueryFilter f;
    f.activeGroups = mask;
    return f;
}

phl::Vec3 Origin(const TRay& r)
{
    return {r.origin.x, r.origin.y, r.origin.z};
}

phl::Vec3 Direction(const TRay& r)
{
    return {r.direction[0], r.direction[1], r.direction[2]};
}

// Fills the ray fields of the result from a hit; the face only when asked.
void FillRay(TCollisionResult* out, const phl::RayHit& h, bool face)
{
    out->hit = 1;
    // The fourth component is 1 for the point and 0 for the normal, the usual homogeneous form: a
    // 4x4 transform then translates the point but not the normal.
    out->point[0] = h.point.x, out->point[1] = h.point.y, out->point[2] = h.point.z, out->point[3] = 1;
    out->normal[0] = h.normal.x, out->normal[1] = h.normal.y, out->normal[2] = h.normal.z, out->normal[3] = 0;
    out->barycentric[0] = h.u, out->barycentric[1] = h.v, out->barycentric[2] = 0, out->barycentric[3] = 1;
    TNxUserData* u = OwnerOf(h.shape);
    int kind = u ? u->kind : 0;
    if (kind == kOwnerCollisionMesh)
    {
        // When the face is not asked for, or the owner is not a collision mesh, out->face keeps
        // the value it had before the call.
        if (face)
            out->face = h.face;
        out->object = u->owner;
    }
    else
    {
        out->object = nullptr;
    }
    // At most one of object and geometry is set: a mesh hit fills object, a geometry hit fills
    // geometry, and a hit on another kind, such as a body, leaves both null although hit is 1.
    out->geometry = kind == kOwnerGeometry ? static_cast<TDynamicsGeometry*>(u->owner) : nullptr;
}

// The SDK box of a box query: rotation rows from the matrix, centre = box centre + translation.
phl::Pose BoxPose(const TMatrix& m, const TBoundingBox& box)
{
    phl::Pose p;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.r[i][j] = m.m[i][j];
    // The box centre is added as it stands, without going through the rotation: centre (1, 0, 0)
    // with translation (10, 0, 0) gives (11, 0, 0) for any rotation.
    p.t = {box.centre.x + m.m[3][0], box.centre.y + m.m[3][1], box.centre.z + m.m[3][2]};
    return p;
}

// The closest hit of a ray query of the world (all shapes, or the static ones), with its face.
using TClosestRayQuery = bool (phl::World::*)(phl::Vec3, phl::Vec3, float, const phl::QueryFilter&, phl::RayHit&) const;
// Takes no lock itself, because the static ray must run without one; a caller that needs the
// physics lock takes it first. On a miss the result is left untouched, hit included, so callers go
// by the return value.
bool ClosestRay(const TRay& ray, TCollisionResult* result, TClosestRayQuery query)
{
    phl::World* w = World();
    phl::RayHit hit;
    if (!w || !(w->*query)(Origin(ray), Direction(ray), ray.length, ByGroupsMask(result->mask), hit))
        return false;
    FillRay(result, hit, true);
    return true;
}

// Queued rays waiting for ExecuteQueries.
struct TQueuedRay
{
    // Owned by the caller and written only in ExecuteQueries, so it has to stay alive until then.
    TCollisionResult* result;
    phl::RayHit hit;
    // Starts at 0, so a ray that gets no answer is reported as a miss.
    int flag;
};
// Shared by RaycastQueued and ExecuteQueries, both under the physics lock. It has to be a deque:
// the batch holds pointers into the elements, and push_back on a deque leaves existing elements in
// place, while a vector could move them.
std::deque<TQueuedRay> sQueued;

}  // namespace

// Rejects a hit whose node has one of the listed nodes as an ancestor. The list ends with a null
// pointer; a null list, or one that starts with null, rejects nothing.
int TNodesCollisionFilter::Reject(TNode* hitNode, const void*)
{
    if (!hitNode || !nodes)
        return 0;
    for (TNode* const* n = nodes; *n; ++n)
        if (hitNode->HasAncestor(*n))
            return 1;
    return 0;
}

bool TNxCollisionManager::Raycast(const TRay& ray, TCollisionResult* result)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    return ClosestRay(ray, result, &phl::World::RaycastClosest);
}

bool TNxCollisionManager::RaycastStatic(const TRay& ray, TCollisionResult* result)
{
    // No physics lock: the world's static list has its own. The world itself is made and released on
    // the main thread between frames, while no worker runs.
    return ClosestRay(ray, result, &phl::World::RaycastStatic);
}

bool TNxCollisionManager::Raycast(const TRay& ray, TCollisionResult* result, TCollisionFilter* filter)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    phl::World* w = World();
    if (!w)
        return false;
    // The callback holds one pointer, which the function object keeps without allocating.
    struct
    {
        TCollisionFilter* filter;
        bool any;
        phl::RayHit best;
    } nearest{filter, false, {}};
    // The callback returns true on every path so that all hits are seen; the nearest is picked
    // here, without relying on the order they arrive in.
    w->RaycastAll(Origin(ray), Direction(ray), ray.length, ByGroupsMask(result->mask),
                  [state = &nearest](const phl::RayHit& h) {
                      TNode* node = NodeOf(OwnerOf(h.shape));
                      // Shapes without a node, height fields among them, and shapes of hidden
                      // nodes are passed through. The unfiltered rays do not make this test and
                      // can report them.
                      if (!node || !node->IsVisible())
                          return true;
                      if (state->filter && state->filter->Reject(node, &h))
                          return true;
                      // The comparison is strict, so on a tie the first hit stays: with distances
                      // 5, 3, 3 the second hit replaces the first and the third changes nothing.
                      if (!state->any || state->best.distance > h.distance)
                          state->best = h;
                      state->any = true;
                      return true;
                  });
    if (nearest.any)
        FillRay(result, nearest.best, false);
    return nearest.any;
}

bool TNxCollisionManager::Raycast(const TRay& ray, TCollisionResult* result, TNode* node)
{
    // The filter can live on the stack because the query is finished with it when the call
    // returns.
    TNodeCollisionFilter filter(node);
    return Raycast(ray, result, static_cast<TCollisionFilter*>(&filter));
}

bool TNxCollisionManager::Raycast(const TRay& ray, TCollisionResult* result, TNode* const* nodes)
{
    TNodesCollisionFilter filter(nodes);
    return Raycast(ray, result, static_cast<TCollisionFilter*>(&filter));
}

bool TNxCollisionManager::Sphere(const float* centre, float radius, TCollisionResult* result)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    phl::World* w = World();
    phl::Shape* s = nullptr;
    // One shape is enough for a yes or no, so the buffer holds one and the object reported is just
    // one of those that overlap. A shape without an owner still returns true, with a null object.
    if (!w || !w->OverlapSphere({centre[0], centre[1], centre[2]}, radius, ByActiveGroups(result->mask), true, &s, 1))
        return false;
    TNxUserData* u = OwnerOf(s);
    result->object = u ? u->owner : nullptr;
    return true;
}

bool TNxCollisionManager::Sphere(const float*, float, TCollisionResult*, TCollisionFilter*)
{
    __Abort("TNxCollisionManager::Sphere", "sources/ageia/nxcollision", __LINE__, "unimplemented");
}

bool TNxCollisionManager::Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    phl::World* w = World();
    phl::Shape* s = nullptr;
    // The query wants half extents: a size of 4 becomes 2 on each side of the centre.
    phl::Vec3 half = {box.size.x * 0.5f, box.size.y * 0.5f, box.size.z * 0.5f};
    if (!w || !w->OverlapOBB(BoxPose(matrix, box), half, ByActiveGroups(result->mask), true, &s, 1))
        return false;
    TNxUserData* u = OwnerOf(s);
    result->object = u ? u->owner : nullptr;
    return true;
}

bool TNxCollisionManager::Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result,
                              TCollisionFilter* filter)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    phl::World* w = World();
    if (!w)
        return false;
    phl::Shape* found[32];
    phl::Vec3 half = {box.size.x * 0.5f, box.size.y * 0.5f, box.size.z * 0.5f};
    // Fetches up to 32 shapes, since the first ones may be rejected. The first accepted one in the
    // returned order wins, which says nothing about distance.
    int n = w->OverlapOBB(BoxPose(matrix, box), half, ByGroupsMask(result->mask), true, found, 32);
    for (int i = 0; i < n; ++i)
    {
        TNxUserData* u = OwnerOf(found[i]);
        TNode* node = NodeOf(u);
        // The filter gets the owner's TNxUserData as its second argument here, but the ray hit in
        // Raycast, so a filter that reads it must know which query is calling. Visibility is not
        // tested, unlike in the filtered ray.
        if (!node || (filter && filter->Reject(node, u)))
            continue;
        result->object = u->owner;
        return true;
    }
    return false;
}

bool TNxCollisionManager::Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result, TNode* node)
{
    TNodeCollisionFilter filter(node);
    return Box(matrix, box, result, static_cast<TCollisionFilter*>(&filter));
}

bool TNxCollisionManager::Box(const TMatrix& matrix, const TBoundingBox& box, TCollisionResult* result,
                              TNode* const* nodes)
{
    TNodesCollisionFilter filter(nodes);
    return Box(matrix, box, result, static_cast<TCollisionFilter*>(&filter));
}

// The capsule is two vectors: their xyz are the ends of the axis, and w of the first is the
// radius. The w of the second is not read.
bool TNxCollisionManager::Capsule(const TVector* capsule, TCollisionResult* result)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    phl::World* w = World();
    phl::Shape* s = nullptr;
    if (!w || !w->OverlapCapsule({capsule[0].x, capsule[0].y, capsule[0].z}, {capsule[1].x, capsule[1].y, capsule[1].z},
                                 capsule[0].w, ByGroupsMask(result->mask), true, &s, 1))
        return false;
    TNxUserData* u = OwnerOf(s);
    result->object = u ? u->owner : nullptr;
    return true;
}

bool TNxCollisionManager::Capsule(const TVector*, TCollisionResult*, TCollisionFilter*)
{
    __Abort("TNxCollisionManager::Capsule", "sources/ageia/nxcollision", __LINE__, "unimplemented");
}

// The return value is 0 whether or not the ray was queued; the outcome arrives in the result
// through ExecuteQueries. The mask is read now, so changing it afterwards does not affect this
// ray.
int TNxCollisionManager::RaycastQueued(const TRay& ray, TCollisionResult* result)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    phl::World* w = World();
    if (!w)
        return 0;
    // Each queued ray keeps its own mask.
    sQueued.push_back({result, phl::RayHit(), 0});
    // The batch writes through these two addresses, so the element must not be moved or removed
    // before Execute has run.
    TQueuedRay& q = sQueued.back();
    w->Queries().Queue(Origin(ray), Direction(ray), ray.length, ByGroupsMask(result->mask), &q.hit, &q.flag);
    return 0;
}

void TNxCollisionManager::ExecuteQueries()
{
    TCriticalSectionLock lock(&__CSInSimulation);
    if (phl::World* w = World())
        w->Queries().Execute();
    for (TQueuedRay& q : sQueued)
    {
        // A miss is written too, unlike in the immediate rays, because the caller has no return
        // value to go by.
        q.result->hit = q.flag;
        if (!q.flag)
            continue;
        // FillRay overwrites geometry, so the caller's value is saved and put back; for queued
        // rays that field never changes.
        TDynamicsGeometry* keep = q.result->geometry;
        FillRay(q.result, q.hit, false);
        q.result->geometry = keep;
    }
    // Drops the elements the batch pointed to, which is why this comes after Execute and after the
    // results are copied out.
    sQueued.clear();
}

bool TNxCollisionManager::FinishQueries(bool block)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    phl::World* w = World();
    // Without a world there is nothing to wait for, so the answer is true and a caller that polls
    // can stop.
    return !w || w->Queries().Finish(block);
}

bool TNxCollisionManager::CheckSphere(const float* centre, float radius, const uint32_t* mask)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    phl::World* w = World();
    return w && w->CheckSphere({centre[0], centre[1], centre[2]}, radius, ByActiveGroups(*mask));
}

bool TNxCollisionManager::CheckBox(const TMatrix& matrix, const TBoundingBox& box, const uint32_t* mask)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    phl::World* w = World();
    phl::Vec3 half = {box.size.x * 0.5f, box.size.y * 0.5f, box.size.z * 0.5f};
    return w && w->CheckOBB(BoxPose(matrix, box), half, ByActiveGroups(*mask));
}

bool TNxCollisionManager::CheckCapsule(const TVector* capsule, const uint32_t* mask)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    phl::World* w = World();
    return w && w->CheckCapsule({capsule[0].x, capsule[0].y, capsule[0].z}, {capsule[1].x, capsule[1].y, capsule[1].z},
                                capsule[0].w, ByActiveGroups(*mask));
}

// Calls back in two forms: first once per batch with the triangle count, node, owner kind and
// owner but a null triangle, then once per triangle with its index and data but no owner. A
// nonzero return from either ends the whole search. The callback runs with the physics lock held.
// The result is true once any shape overlaps the box, even if no triangle was delivered.
bool TNxCollisionManager::BoxTriangles(const TMatrix& matrix, const TBoundingBox& box, const uint32_t* mask,
                                       TCollisionTriangleCallback callback, void* value)
{
    TCriticalSectionLock lock(&__CSInSimulation);
    phl::World* w = World();
    if (!w)
        return false;
    // The searched box spans the full size on each side of the centre.
    phl::Pose pose = BoxPose(matrix, box);
    phl::Vec3 half = {box.size.x, box.size.y, box.size.z};
    phl::Shape* found[128];
    int n = w->OverlapOBB(pose, half, phl::QueryFilter(), false, found, 128);
    if (n == 0)
        return false;
    // These bounds are axis-aligned: the matrix rotation affects which shapes are found above, but
    // not the region in which triangles are taken. Centre 0 and size 2 give -2 to 2.
    phl::Vec3 lo = {pose.t.x - half.x, pose.t.y - half.y, pose.t.z - half.z};
    phl::Vec3 hi = {pose.t.x + half.x, pose.t.y + half.y, pose.t.z + half.z};
    bool stopped = false;
    for (int i = 0; i < n && !stopped; ++i)
    {
        phl::Shape* s = found[i];
        // The overlap ran with a default filter, so the caller's mask is applied here, against the
        // first word of the shape's groups mask.
        if (s->Kind() != phl::ShapeKind::TriMesh || !(s->GetDesc().groupsMask[0] & *mask))
            continue;
        // Node, kind and owner for the callback come from the actor, while the normals may come
        // from the shape's own user data below.
        auto* owner = static_cast<TNxUserData*>(s->GetActor()->user);
        if (!owner)
            continue;
        // The normals: a collision mesh's data, or the data of the body geometry the shape belongs to.
        TCollisionMeshData* data = nullptr;
        if (owner->kind == kOwnerCollisionMesh)
            data = static_cast<TCollisionMesh*>(owner->owner)->pCollisionMeshData;
        else if (TNxUserData* su = OwnerOf(s); su && su->kind == kOwnerGeometry)
            data = static_cast<TCollisionMeshData*>(static_cast<TDynamicsGeometry*>(su->owner)->pCollisionData);
        TNode* node = NodeOf(owner);
        auto* mesh = static_cast<const phl::TriangleMesh*>(s->GetDesc().mesh);
        auto batch = [&](const uint32_t* triangles, int count) {
            // Asked before Load and before any triangle is built, so a caller that refuses the
            // batch avoids that work.
            if (callback(count, node, owner->kind, owner->owner, nullptr, value))
            {
                stopped = true;
                return false;
            }
            if (data)
                data->Load();
            const float* v = mesh->Vertices();
            for (int k = 0; k < count; ++k)
            {
                // Three indices per triangle and three floats per vertex: triangle 5 starts at
                // index 15, and vertex 7 at float 21.
                const uint32_t* t = mesh->Triangles() + size_t(triangles[k]) * 3;
                TCollisionTriangle tri;
                tri.material = s->GetMaterial();
                for (int j = 0; j < 3; ++j)
                {
                    uint32_t index = t[j];
                    tri.position[j] = TVector(v[index * 3], v[index * 3 + 1], v[index * 3 + 2], 0);
                    // The normals are indexed like the vertices but may be absent or fewer; a
                    // vertex without one gets a zero normal, which the callback must expect.
                    if (data && data->normals && int(index) < data->normalCount)
                        tri.normal[j] = TVector(data->normals[index * 3], data->normals[index * 3 + 1],
                                                data->normals[index * 3 + 2], 0);
                    else
                        tri.normal[j] = TVector(0, 0, 0, 0);
                }
                // The triangle is a local rebuilt on each pass, so the callback has to copy what
                // it wants to keep.
                if (callback(int(triangles[k]), nullptr, 0, nullptr, &tri, value))
                {
                    // Returning false only ends this shape's query; the flag is what ends the loop
                    // over the remaining shapes.
                    stopped = true;
                    return false;
                }
            }
            return true;
        };
        // One reference fits the function object's own storage: the query does not allocate.
        w->OverlapAABBTriangles(s, lo, hi, [&batch](const uint32_t* triangles, int count) { return batch(triangles, count); });
    }
    return true;
}
