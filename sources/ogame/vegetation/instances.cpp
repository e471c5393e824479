/*
 * Groups packed vegetation instances into 1000 m ground cells and draws each cell as billboards,
 * meshes or a blend of both, by camera distance. Stored records reach a cluster through its
 * resource, which refers to them in place or copies them; adding and removing instances first
 * calls MakeOwn, so that the list may change size. Two proxies per cluster lead from the render
 * queues to DrawCluster: the first pass of a frame weighs the instances, sets billboard alpha and
 * notes the near ones in a shared pool, and a later pass of that frame replays those notes. Loaded
 * clusters need PrepareLoadedClusters first, which clears their stale run-time fields.
 */
#include "ogame/vegetation/instances.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/cluster/cluster.h"
#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/prop.h"
#include "engine/system/node.h"
#include "engine/system/repository.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
const TName sNormalQueue("Normal");
const TName sAlphaQueue("Alpha blend");
// Marks a loaded cluster record whose run-time fields were set up (tied to its address, which stored
// data cannot know).
constexpr uintptr_t kPreparedTag = 0x56454731u;

bool RenderCameraPosition(TVector* position)
{
    const TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!camera || !camera->GetNode())
        return false;
    *position = camera->GetNode()->GetWorldMatrix().GetTranslation();
    return true;
}

TRenderQueue* FindQueue(TName name)
{
    return __FindSceneQueue(name);
}

// Links the proxy into the queue (outside any queue without one).
void PutInQueue(TVegetationClusterProxy* proxy, TRenderQueue* queue)
{
    if (queue)
        proxy->SetRenderQueue(queue);
    else
    {
        proxy->_RemoveFromRenderQueue();
        proxy->pRenderQueue = nullptr;
    }
}

TVector UnpackColour(uint32_t colour, float alpha)
{
    // Red is the low byte: 0x00FF8000 gives red 0, green 128 / 255 = 0.502 and blue 1. The top
    // byte is ignored, so callers pass the alpha themselves.
    return TVector(float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                   float((colour >> 16) & 0xFF) / 255.0f, alpha);
}

void SetBillboardAlpha(TVegetationInstance& instance, uint8_t alpha)
{
    for (TImposterVertex& v : instance.vertex)
        v.color[3] = alpha;
}

// Extends the box by another (or makes it that box while it is empty), with its derived values.
void ExtendBounds(TBoundingBox* bounds, const TBoundingBox& by)
{
    // The zero fill in the cluster's constructor leaves min.w at 0, the mark of an empty box.
    // Merging into such a box would stretch it to the origin.
    if (bounds->box.min.w == 0.0f)
        bounds->Set(by.box.min, by.box.max);
    else
        bounds->Merge(by);
}

TClusterClass<TVegetationCluster, "TVegetationCluster"> sClusterInfo(TVegetationCluster::GetPrototype());
TClusterClass<TVegetationClusterProxy, "TVegetationClusterProxy"> sProxyInfo(TVegetationClusterProxy::GetPrototype());
TClusterClass<TPropDataRender, "TPropDataRender"> sPropRenderInfo(nullptr);

// Its one object is defined after the three class infos, and objects of one file are initialised
// in the order of their definitions, so the infos exist when members are added. The offsets repeat
// the stored layouts of the header: pCluster at 28, pRoot at 0, aMesh at 12.
struct TInstanceClassMembers
{
    TInstanceClassMembers()
    {
        TRenderObject::DescribeClass(&sProxyInfo);
        sProxyInfo.AddMember(kClusterMemberReference, 28, kClassVegetationCluster, 1, "pCluster");
        sPropRenderInfo.AddMember(kClusterMemberReference, 0, kClassNode, 1, "pRoot");
        sPropRenderInfo.AddMember(kClusterMemberReference, 12, kClassMesh, kPropRenderMeshes, "aMesh");
    }
} sInstanceClassMembers;
}  // namespace

TVegetationViewSource gVegetationViewSource = RenderCameraPosition;

// The mesh starts to fade three quarters of the span after the billboard does, so the two overlap
// instead of leaving a gap. With near 100 and far 200 the billboard rises from 0 at 100 to 1 at
// 200, while the mesh stays at 1 up to 175 and reaches 0 at 275. At 150 the weights are 0.5 and 1,
// at 225 they are 1 and 0.5. The tests on span avoid a division by zero when near equals far.
void __VegetationWeights(float distance, float nearDistance, float farDistance, float* billboard, float* mesh)
{
    const float span = farDistance - nearDistance;
    const float band = span * 0.75f;
    if (distance < nearDistance)
        *billboard = 0.0f;
    else if (distance > farDistance)
        *billboard = 1.0f;
    else
        *billboard = span > 0.0f ? (distance - nearDistance) / span : 0.0f;
    if (distance < nearDistance + band)
        *mesh = 1.0f;
    else if (distance > farDistance + band)
        *mesh = 0.0f;
    else
        *mesh = span > 0.0f ? 1.0f - (distance - nearDistance - band) / span : 1.0f;
}

float __VegetationCellStart(float v)
{
    // 2500 gives -trunc(-2.5) = 2, so 2000; -2500 gives -1 - trunc(2.5) = -3, so -3000. An exact
    // -2000 also gives -3000, and still lies in that cell because ClusterAt counts the upper edge
    // as inside.
    const float cells = -(v < 0.0f ? 1.0f : 0.0f) - std::trunc(-v / float(kVegetationCell));
    return cells * float(kVegetationCell);
}

// ---------------------------------------------------------------------------
// TPropDataRender

void TPropDataRender::RenderKey(const TMatrix& world, TShader* shader, const TRenderQueue* key, const TVector& colour)
{
    Draw(world, shader, key, false, colour);
}

void TPropDataRender::Render(const TMatrix& world, TShader* shader, const TVector& colour)
{
    Draw(world, shader, nullptr, true, colour);
}

void TPropDataRender::Draw(const TMatrix& world, TShader* shader, const TRenderQueue* key, bool everyMesh,
                           const TVector& colour)
{
    // The count comes from stored data, so it is held to the eight slots of the arrays.
    const int count = std::clamp<int>(meshCount, 0, kPropRenderMeshes);
    for (int i = 0; i < count; ++i)
    {
        TMesh* mesh = aMesh[i];
        // A mesh measures its detail level from its node: one without is not drawn.
        if (!mesh || !mesh->pNode || (!everyMesh && mesh->pRenderQueue != key))
            continue;
        // The colour is written into the mesh itself, which other instances of the type share, so
        // it has to be set again before each draw.
        mesh->settings.vector[4] = colour;
        mesh->settings.vector[3] = TVector(0, 0, 0, 0);
        TMatrix placed;
        // The mesh's local matrix applies first, then the instance's world matrix.
        placed.SetProduct(local[i], world);
        TMesh::_RenderLod(mesh, placed, shader);
    }
}

// ---------------------------------------------------------------------------
// TVegetationCluster

TVegetationCluster* TVegetationCluster::GetPrototype()
{
    static TVegetationCluster prototype;
    return &prototype;
}

TVegetationCluster::TVegetationCluster()
    : pStored(nullptr), storedCount(0), reserved(0), fadeCounter(0), frameStamp(-1), nearFirst(nullptr),
      nearLast(nullptr)
{
    // Zero bounds count as empty. The frame stamp starts at -1 so that a first draw in frame 0 is
    // not taken for a second pass.
    memset(&cellBox, 0, sizeof(cellBox));
    memset(&bounds, 0, sizeof(bounds));
    resource.type = kResourceUser2;
}

TVegetationCluster::~TVegetationCluster() {}

void TVegetationCluster::TResourcePart::OnResourceLoad()
{
    TVegetationCluster* cluster = GetOwner();
    const int count = std::max(cluster->storedCount, 0);
    // The records are drawn and hidden in place: they are referred to only where they stay put and may be
    // written (the terrain's vegetation file in memory, a repository held in memory); otherwise copied.
    const uint8_t* records = cluster->pStored;
    bool inPlace = records != nullptr;
    if (!records && count > 0 && dataSize)
    {
        // The product is taken in 64 bits: 50 million records of 96 bytes are 4.8 billion bytes,
        // which would wrap in 32 bits and pass the test.
        if (uint64_t(count) * sizeof(TVegetationInstance) > dataSize)
        {
            LogError("TVegetationCluster::OnResourceLoad", "'%s': %d instances do not fit its %u bytes",
                     name.GetString(), count, dataSize);
            SetLoaded(0, 0);
            return;
        }
        records = static_cast<const uint8_t*>(GetData(0, uint32_t(count) * sizeof(TVegetationInstance)));
        TRepository* source = FindRepository();
        inPlace = records && source && source->HasData();
    }
    // Records at an address their fields cannot be read from in place (a damaged offset) are copied.
    if (reinterpret_cast<uintptr_t>(records) % alignof(TVegetationInstance) != 0)
        inPlace = false;
    // A list of the cluster's own (edited) stays; otherwise the stored records become the list.
    if (cluster->instances.capacity <= 0)
    {
        cluster->instances.Clear();
        if (records && count > 0)
        {
            if (inPlace)
            {
                cluster->instances.data = reinterpret_cast<TVegetationInstance*>(const_cast<uint8_t*>(records));
                // Capacity -1 marks a borrowed list: MakeOwn copies it before an edit, and
                // OnResourceUnload drops the pointer without freeing anything.
                cluster->instances.capacity = -1;
            }
            else
            {
                cluster->instances._Resize(count);
                // The capacity tells whether the list got its room; the records are copied only
                // then.
                if (cluster->instances.capacity == count)
                    memcpy(static_cast<void*>(cluster->instances.data), records, size_t(count) * sizeof(TVegetationInstance));
            }
            cluster->instances.count = cluster->instances.data ? count : 0;
        }
    }
    SetLoaded(1, 0);
}

void TVegetationCluster::TResourcePart::OnResourceUnload()
{
    // Only a list that refers to the stored records is detached: edited instances stay.
    TVegetationCluster* cluster = GetOwner();
    if (cluster->instances.capacity < 0)
    {
        cluster->instances.data = nullptr;
        cluster->instances.count = cluster->instances.capacity = 0;
    }
}

void TVegetationCluster::Request()
{
    resource.Load();
}

void TVegetationCluster::MakeOwn()
{
    // A cluster not loaded yet takes its stored records first, so that an edit does not lose them.
    Request();
    if (instances.capacity >= 0)
        return;
    // The borrowed pointer is kept aside and the list emptied before the resize, so that _Resize
    // starts from nothing and never treats the stored records as storage of its own.
    const TVegetationInstance* stored = instances.data;
    const int count = std::max(instances.count, 0);
    instances.data = nullptr;
    instances.count = instances.capacity = 0;
    instances._Resize(count);
    if (stored && count > 0 && instances.capacity == count)
    {
        memcpy(static_cast<void*>(instances.data), stored, size_t(count) * sizeof(TVegetationInstance));
        instances.count = count;
    }
}

// ---------------------------------------------------------------------------
// TVegetationClusterProxy

TVegetationClusterProxy::TVegetationClusterProxy() : pCluster(nullptr), flags(0) {}

void TVegetationClusterProxy::RenderWithShader(TShader* shader)
{
    if (pCluster && gVegetationManager)
        gVegetationManager->DrawCluster(pCluster, pRenderQueue, shader, flags & kVegetationAlphaPass);
}

const TBoundingBox& TVegetationClusterProxy::GetBoundingBox()
{
    // A proxy without a cluster still has to return a reference, so it gets a shared zero box.
    static const TBoundingBox kEmpty{};
    return pCluster ? pCluster->bounds : kEmpty;
}

// ---------------------------------------------------------------------------
// The manager's instances

void TVegetationManager::RegisterInstanceArrays()
{
    AddArray(clusters, &sClusterInfo);
    AddArray(proxies, &sProxyInfo);
    AddArray(propRenders, &sPropRenderInfo);
}

void TVegetationManager::PrepareLoadedClusters()
{
    // Only entries before ownedFrom are reset; a negative value means the whole array.
    const int foreign = clusters.ownedFrom < 0 ? clusters.GetCount() : clusters.ownedFrom;
    for (int i = 0; i < foreign; ++i)
    {
        TVegetationCluster* c = clusters[i];
        // A record already reset at this address matches its tag and is skipped, so a repeated
        // call keeps its attached list and fade state.
        const int32_t tag = int32_t(reinterpret_cast<uintptr_t>(c) ^ kPreparedTag);
        if (c->reserved == tag)
            continue;
        // Run-time fields of a stored record mean nothing here.
        TResource& r = c->resource;
        memset(static_cast<void*>(&r.dependencies), 0, sizeof(r.dependencies));
        memset(static_cast<void*>(&r.users), 0, sizeof(r.users));
        r.repository = nullptr;
        r.readyUsers = r.readyDependencies = 0;
        r.listIndex = kResourceNotListed;
        r.state = kResourceUnloaded;
        c->pStored = nullptr;
        // Zeroed as raw bytes, not cleared through the list: the stored pointer is no memory that
        // the list could release.
        memset(static_cast<void*>(&c->instances), 0, sizeof(c->instances));
        c->fadeCounter = 0;
        c->frameStamp = -1;
        c->nearFirst = c->nearLast = nullptr;
        c->reserved = tag;
    }
}

TPropDataRender* TVegetationManager::PropRenderOf(int type)
{
    // The type comes from instance data and the entry from the settings, so both are
    // range-checked. Callers must expect null, which leaves the instance without meshes.
    const int entry = type >= 0 && type < kVegetationTypes ? settings.propRender[type] : -1;
    if (entry >= 0 && entry < propRenders.GetCount())
        return propRenders[entry];
    // The flag limits the message to one, as this runs for each near instance in each pass.
    if (!propRenderLogged)
    {
        propRenderLogged = 1;
        LogError("TVegetationManager::PropRenderOf", "instance type %d has no prop render (%d prop renders): drawn as a billboard only",
                 type, propRenders.GetCount());
    }
    return nullptr;
}

void TVegetationManager::CreateProxies(TVegetationCluster* cluster, int first, TRenderQueue* normal, TRenderQueue* alpha)
{
    // A cluster's proxies are neighbours, normal pass first. The flags are only added, never
    // cleared, so a reused proxy must keep its even or odd place.
    TVegetationClusterProxy* pair[2] = {proxies[first], proxies[first + 1]};
    pair[0]->pCluster = pair[1]->pCluster = cluster;
    pair[0]->flags |= kVegetationNormalPass;
    pair[1]->flags |= kVegetationAlphaPass;
    PutInQueue(pair[0], normal);
    PutInQueue(pair[1], alpha);
}

TVegetationCluster* TVegetationManager::ClusterAt(const TVector& p)
{
    // Cells include both their edges, so a point on a shared border goes to the cluster that comes
    // first in the list.
    for (int i = 0; i < clusters.GetCount(); ++i)
    {
        const TBox& cell = clusters[i]->cellBox.box;
        if (p.x >= cell.min.x && p.x <= cell.max.x && p.y >= cell.min.y && p.y <= cell.max.y && p.z >= cell.min.z &&
            p.z <= cell.max.z)
            return clusters[i];
    }
    return nullptr;
}

void TVegetationManager::AddInstance(const TMatrix& world, const TBoundingBox& box, int type, uint32_t colour)
{
    TBoundingBox placed;
    placed.Transform(box, world);
    // The centre of the placed box, not the origin of the matrix, decides the cell.
    const TVector& c = placed.centre;
    TVegetationCluster* cluster = ClusterAt(c);
    if (cluster)
        ExtendBounds(&cluster->bounds, placed);
    else
    {
        cluster = clusters.Add();
        const float x0 = __VegetationCellStart(c.x), z0 = __VegetationCellStart(c.z);
        const float size = float(kVegetationCell);
        cluster->cellBox.Set(TVector(x0, -size, z0, 1.0f), TVector(x0 + size, size, z0 + size, 1.0f));
        cluster->bounds.Set(placed.box.min, placed.box.max);
        // The index is taken before the two proxies are added, so it names the first of the new
        // pair.
        const int first = proxies.GetCount();
        proxies.Add();
        proxies.Add();
        CreateProxies(cluster, first, FindQueue(sNormalQueue), FindQueue(sAlphaQueue));
        // A new cluster has no stored records, so its resource is marked as loaded at once.
        cluster->resource.SetLoaded(1, 0);
    }
    // A list that still refers to stored records cannot grow, so it is copied before the new
    // record is added.
    cluster->MakeOwn();
    // The size flag of the billboard: whether the type's first mesh asks for one.
    float quadSize = 0.0f;
    if (TPropDataRender* render = PropRenderOf(type))
        if (render->meshCount > 0 && render->aMesh[0] && render->aMesh[0]->settings.vector[5].x != 0.0f)
            quadSize = 1.0f;
    TVegetationInstance& record = cluster->instances.Add();
    TImposterVertex::SetQuad(record.vertex, world, UnpackColour(colour, float(colour >> 24) / 255.0f), 1.0f, type,
                             quadSize);
}

int TVegetationManager::RemoveInstances(const TVector& point, float radius, TVegetationKeep keep, void* user)
{
    TVegetationCluster* cluster = ClusterAt(point);
    if (!cluster)
        return 0;
    cluster->MakeOwn();
    DArray<TVegetationInstance, 0>& list = cluster->instances;
    int removed = 0;
    for (int i = 0; i < list.count;)
    {
        // All six corners share one position, so the first stands for the instance. The distance
        // is taken in the ground plane only; height does not count.
        const TVector p = list[i].vertex[0].GetPosition();
        const float dx = p.x - point.x, dz = p.z - point.z;
        if (std::sqrt(dx * dx + dz * dz) < radius && (!keep || keep(p, list[i], user) == 0))
        {
            // The last record fills the hole and the index stays where it is, so the moved record
            // is tested next. The order of the list is not kept.
            list[i] = list[list.count - 1];
            --list.count;
            ++removed;
        }
        else
            ++i;
    }
    return removed;
}

void TVegetationManager::HideInstancesInBox(const TBoundingBox& box, const TMatrix& frame)
{
    const TVector half((box.box.max.x - box.box.min.x) * 0.5f, (box.box.max.y - box.box.min.y) * 0.5f,
                       (box.box.max.z - box.box.min.z) * 0.5f, 0.0f);
    // Half the diagonal reaches every corner of the box from its centre however it is turned, so
    // the test against the cluster bounds below needs no rotation.
    const float a = half.Length();
    const TVector t = frame.GetTranslation();
    const TVector axis[3] = {frame.GetRow(0), frame.GetRow(1), frame.GetRow(2)};
    const float* q = settings.quantisation;
    for (int k = 0; k < clusters.GetCount(); ++k)
    {
        TVegetationCluster* cluster = clusters[k];
        const TBox& b = cluster->bounds.box;
        if (b.max.x < t.x - a || b.min.x > t.x + a || b.max.y < t.y - a || b.min.y > t.y + a || b.max.z < t.z - a ||
            b.min.z > t.z + a)
            continue;
        // The stored records must be attached before they can be hidden; without this an unloaded
        // cluster would have an empty list.
        cluster->Request();
        for (TVegetationInstance& record : cluster->instances)
        {
            const TImposterVertex& v = record.vertex[0];
            const TVector p(float(v.position[0]) * q[0] - t.x, float(v.position[1]) * q[1] - t.y,
                            float(v.position[2]) * q[2] - t.z, 0.0f);
            // Projecting the offset on the rows of the frame gives its coordinates along the box's
            // own axes, where the limits are plain ranges, each widened by 3.
            const float local[3] = {p.Dot(axis[0]), p.Dot(axis[1]), p.Dot(axis[2])};
            const float low[3] = {box.box.min.x, box.box.min.y, box.box.min.z};
            const float high[3] = {box.box.max.x, box.box.max.y, box.box.max.z};
            // Hiding lowers the packed height by 20000 steps: 1500 becomes -18500, which fails
            // this test, so a second call does not lower it again. The lowest height accepted,
            // -9999, becomes -29999 and still fits 16 bits.
            bool inside = v.position[1] >= -9999;
            for (int i = 0; i < 3 && inside; ++i)
                inside = local[i] >= low[i] - 3.0f && local[i] <= high[i] + 3.0f;
            if (inside)
                for (TImposterVertex& corner : record.vertex)
                    corner.position[1] = int16_t(corner.position[1] - 20000);
        }
    }
}

void TVegetationManager::RebuildProxies()
{
    TRenderQueue* normal = FindQueue(sNormalQueue);
    TRenderQueue* alpha = FindQueue(sAlphaQueue);
    // Cluster k owns proxies 2k and 2k + 1, the same pairing that AddInstance produces by adding
    // two at a time.
    const int wanted = 2 * clusters.GetCount();
    // Proxies about to be deleted leave their queues first.
    for (int i = wanted; i < proxies.GetCount(); ++i)
        proxies[i]->_RemoveFromRenderQueue();
    proxies.SetCount(wanted);
    for (int k = 0; k < clusters.GetCount(); ++k)
        CreateProxies(clusters[k], 2 * k, normal, alpha);
}

void TVegetationManager::DrawCluster(TVegetationCluster* cluster, const TRenderQueue* key, TShader* shader, int alphaPass)
{
    // The records are attached on demand, the first time the cluster is drawn.
    cluster->Request();
    float distance[4];
    __GetImposterDistance(distance);
    const float nearDistance = distance[0] * lodFactor, farDistance = distance[2] * lodFactor;
    TVector camera;
    if (!gVegetationViewSource || !gVegetationViewSource(&camera))
        return;
    // A low estimate of the distance to the cluster, never below 0: with the centre 1500 away and
    // the two w values adding up to 700, it is 800 x 0.9 = 720.
    const float dc = std::max(camera.Distance(cluster->cellBox.centre) - cluster->cellBox.centre.w - cluster->bounds.size.w,
                              0.0f) *
                     0.9f;
    // Past this range the cluster is left out altogether, billboards included, as the return comes
    // before AddSource.
    if (gImposterManager && dc > gImposterManager->state.distanceRange[0])
        return;
    // Both proxies come through here in a frame; adding the billboards in the normal pass only
    // keeps them from being submitted twice.
    if (!alphaPass && gImposterManager)
        gImposterManager->AddSource(&cluster->billboards);
    const int32_t frame = gTimer ? int32_t(gTimer->GetFrameCounter()) : 0;
    DArray<TVegetationInstance, 0>& list = cluster->instances;
    // The weights of this frame are already known, so the noted instances are drawn again without
    // measuring. RenderKey picks meshes by queue, so this pass draws those the first one passed
    // over.
    if (cluster->frameStamp == frame)
    {
        for (const TVegetationNearEntry* e = cluster->nearFirst; e; e = e->next)
        {
            // The list may have shrunk since the note was made.
            if (e->index >= list.count)
                continue;
            const TVegetationInstance& record = list[e->index];
            if (TPropDataRender* render = PropRenderOf(record.Type()))
                render->RenderKey(record.vertex[0].GetMatrix(), shader, key,
                                  UnpackColour(e->colour, float(e->colour >> 24) / 255.0f));
        }
        return;
    }
    // The notes of an earlier frame point into the shared pool, so they are dropped before new
    // ones are linked.
    cluster->nearFirst = cluster->nearLast = nullptr;
    cluster->frameStamp = frame;
    if (dc <= farDistance)
    {
        const float* q = settings.quantisation;
        for (int i = 0; i < list.count; ++i)
        {
            TVegetationInstance& record = list[i];
            const TImposterVertex& v = record.vertex[0];
            const TVector p(float(v.position[0]) * q[0], float(v.position[1]) * q[1], float(v.position[2]) * q[2], 1.0f);
            float b, m;
            __VegetationWeights(camera.Distance(p), nearDistance, farDistance, &b, &m);
            // Counts across frames, but only zero or not matters: it tells the last branch that
            // some billboards may be left below full alpha.
            if (b < 1.0f)
                ++cluster->fadeCounter;
            // Weights of a position that is no number (damaged data) draw nothing.
            const float alpha = b * 255.0f;
            SetBillboardAlpha(record, alpha >= 0.0f ? uint8_t(alpha <= 255.0f ? alpha : 255.0f) : uint8_t(0));
            // Written as a negation so that a weight that is no number is skipped as well.
            if (!(m > 0.0f))
                continue;
            const uint32_t rgb = record.Colour();
            if (TPropDataRender* render = PropRenderOf(record.Type()))
                render->RenderKey(v.GetMatrix(), shader, key, UnpackColour(rgb, m));
            // The pool serves all clusters and takes 4000 entries; past that an instance is drawn
            // here but not noted.
            if (nearPoolCount < kVegetationNearEntries)
            {
                TVegetationNearEntry* e = &nearPool[nearPoolCount++];
                // The mesh weight is packed into the top byte: 0.5 becomes 127, which the replay
                // reads back as 0.498.
                e->colour = rgb | uint32_t(m * 255.0f) << 24;
                e->index = i;
                e->next = nullptr;
                if (cluster->nearLast)
                    cluster->nearLast->next = e;
                else
                    cluster->nearFirst = e;
                cluster->nearLast = e;
                ++nearInstanceCount;
            }
        }
    }
    else if (cluster->fadeCounter)
    {
        // Once the whole cluster is past the far distance its billboards return to full alpha.
        // Clearing the counter makes this happen once, not in every frame.
        cluster->fadeCounter = 0;
        for (TVegetationInstance& record : list)
            SetBillboardAlpha(record, 255);
    }
}
