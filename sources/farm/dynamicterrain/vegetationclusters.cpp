// The vegetation manager behind the terrain: the terrain's vegetation seam (instances added, removed and
// hidden; the vegetation file's clusters), and the vegetation's ground ray, which also finds the dynamic
// terrain. Installed in the program at start.
#include <algorithm>

#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/terrainseams.h"
#include "ogame/vegetation/groundray.h"
#include "ogame/vegetation/vegetation.h"

// ---------------------------------------------------------------------------
// The vegetation manager's clusters

TTerrainVegetationClusters gTerrainVegetation;

void TTerrainVegetationClusters::AddInstance(const TMatrix& world, const TBoundingBox& box, int kind, uint32_t colour)
{
    if (gVegetationManager)
        gVegetationManager->AddInstance(world, box, kind, colour);
}

namespace
{
struct TKeepCall
{
    TVegetationKeepFilter keep;
    void* user;
};

int KeepThrough(const TVector& position, const TVegetationInstance& record, void* user)
{
    const TKeepCall* call = static_cast<const TKeepCall*>(user);
    return call->keep(position, &record, call->user);
}
}  // namespace

int TTerrainVegetationClusters::RemoveInstances(const TVector& point, float radius, TVegetationKeepFilter keep, void* user)
{
    if (!gVegetationManager)
        return 0;
    TKeepCall call = {keep, user};
    return gVegetationManager->RemoveInstances(point, radius, keep ? KeepThrough : nullptr, &call);
}

void TTerrainVegetationClusters::HideInstancesInBox(const TBoundingBox& box, const TMatrix& frame)
{
    if (gVegetationManager)
        gVegetationManager->HideInstancesInBox(box, frame);
}

int TTerrainVegetationClusters::GetClusterCount()
{
    return gVegetationManager ? gVegetationManager->clusters.GetCount() : 0;
}

void TTerrainVegetationClusters::GetCluster(int index, TVector bounds[4], const uint8_t** cells, uint32_t* cellCount)
{
    const TVegetationCluster* c = gVegetationManager->clusters[index];
    bounds[0] = c->cellBox.box.min;
    bounds[1] = c->cellBox.box.max;
    bounds[2] = c->bounds.box.min;
    bounds[3] = c->bounds.box.max;
    // The list while it is loaded or edited, else the stored records.
    if (c->instances.data)
    {
        *cells = reinterpret_cast<const uint8_t*>(c->instances.data);
        *cellCount = uint32_t(c->instances.count);
    }
    else
    {
        *cells = c->pStored;
        *cellCount = c->pStored ? uint32_t(std::max(c->storedCount, 0)) : 0;
    }
}

namespace
{
TVegetationInstance* InstanceOf(int cluster, int index)
{
    TVector bounds[4];
    const uint8_t* cells = nullptr;
    uint32_t count = 0;
    gTerrainVegetation.GetCluster(cluster, bounds, &cells, &count);
    if (!cells || index < 0 || uint32_t(index) >= count)
        return nullptr;
    // The cells are the manager's own records (its list, or the loaded file's bytes it keeps).
    return reinterpret_cast<TVegetationInstance*>(const_cast<uint8_t*>(cells)) + index;
}
}  // namespace

TVector TTerrainVegetationClusters::GetInstancePosition(int cluster, int index)
{
    const TVegetationInstance* instance = InstanceOf(cluster, index);
    return instance ? instance->vertex[0].GetPosition() : TVector(0, 0, 0, 1);
}

void TTerrainVegetationClusters::SetInstancePosition(int cluster, int index, const TVector& position)
{
    if (TVegetationInstance* instance = InstanceOf(cluster, index))
    {
        // The instance keeps its angles and scale.
        TMatrix world = instance->vertex[0].GetMatrix();
        world.SetTranslation(position);
        TImposterVertex::SetQuadPosition(instance->vertex, world);
    }
}

void TTerrainVegetationClusters::SetClusterCount(int count)
{
    if (!gVegetationManager)
    {
        TTerrainVegetationSeam::SetClusterCount(count);
        return;
    }
    // The proxies are given their clusters again when the list is finished.
    MArray<TVegetationClusterProxy, 1, 1024>& proxies = gVegetationManager->proxies;
    for (int i = 0; i < proxies.GetCount(); ++i)
        proxies[i]->pCluster = nullptr;
    gVegetationManager->clusters.SetCount(count);
}

void TTerrainVegetationClusters::SetCluster(int index, const TVegetationClusterInfo& info, const uint8_t* data)
{
    if (!gVegetationManager)
        return;
    TVegetationCluster* c = gVegetationManager->clusters[index];
    c->resource.Unload();
    c->instances.Clear();
    c->cellBox = info.box[0];
    c->bounds = info.box[1];
    c->pStored = data + info.offset;
    c->storedCount = int32_t(info.cellCount);
    c->fadeCounter = 0;
    c->frameStamp = -1;
    c->nearFirst = c->nearLast = nullptr;
}

void TTerrainVegetationClusters::FinishClusters()
{
    if (gVegetationManager)
        gVegetationManager->RebuildProxies();
}

// ---------------------------------------------------------------------------
// The vegetation's ground: what the collision ground of the vegetation's group answers, else the dynamic
// terrain under a downward ray (the terrain is a collision shape only in patches around the objects
// standing on it).

namespace
{
TVegetationRayCast sCollisionGround = nullptr;

bool GroundWithTerrain(const TRay& ray, TCollisionResult* result)
{
    if (sCollisionGround && sCollisionGround(ray, result))
        return true;
    TTerrainSurface surface{-1.0f, 0.0f, 0.0f, 0.0f, nullptr};
    if (!gDynamicTerrainManager || ray.direction[1] > -0.999f ||
        !gDynamicTerrainManager->GetHeightAt(ray.origin, &surface, 0, 0, 0))
        return false;
    const float drop = ray.origin.y - surface.height;
    if (drop < 0.0f || drop > ray.length)
        return false;
    result->point[0] = ray.origin.x;
    result->point[1] = surface.height;
    result->point[2] = ray.origin.z;
    result->point[3] = 1.0f;
    return true;
}

// The program's terrain reaches the vegetation manager through the seam, and the vegetation its ground.
struct TInstall
{
    TInstall()
    {
        gTerrainSeams.vegetation = &gTerrainVegetation;
        sCollisionGround = gVegetationRayCast;
        gVegetationRayCast = GroundWithTerrain;
    }
} sInstall;
}  // namespace
