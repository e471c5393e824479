// The vegetation file beside the terrain file ("odtv": the vegetation manager's clusters that belong to
// the terrain, their instances read in place from the loaded file), the vegetation's ground ray over the
// terrain, and the saved game's terrain changes file.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/system/file.h"
#include "core/system/log.h"
#include "core/system/path.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "ogame/vegetation/groundray.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
// In memory the low byte comes first, 6F 64 74 76, which spells the tag. LoadVegetation takes a
// file that begins with anything else as a bare cluster count followed by the cluster records.
constexpr uint32_t kVegetationMagic = 0x7674646Fu;  // "odtv"
// 1 GiB, so a size that passes the check also fits the int that _Resize, Read and the array's
// count work with.
constexpr int64_t kVegetationMaxFile = int64_t(1) << 30;

// Copies the bytes instead of casting the pointer, since p need not be aligned. The value is in
// the machine's own byte order.
uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// A cluster's box record from its minimum and maximum (the maximum's w is the cluster's own value).
TBoundingBox BoxOf(const TVector& low, const TVector& high)
{
    // The centre's w is half the diagonal, the radius of the sphere around the box, and the size's
    // w is the whole diagonal. A box from (0,0,0) to (2,4,4) has the size (2,4,4), the diagonal
    // sqrt(4+16+16) = 6, the centre (1,2,2) and the radius 3.
    TBoundingBox b;
    const TVector size(high.x - low.x, high.y - low.y, high.z - low.z, 0.0f);
    const float diagonal = std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
    b.centre = TVector((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f, diagonal * 0.5f);
    b.size = TVector(size.x, size.y, size.z, diagonal);
    b.box.min = TVector(low.x, low.y, low.z, 1.0f);
    b.box.max = high;
    return b;
}
}  // namespace

// ---------------------------------------------------------------------------
// The vegetation manager's clusters

int TDynamicTerrainManager::GetVegetationClusterCount()
{
    // With no manager the count is 0, so a loop bounded by it does not reach GetVegetationCluster,
    // which uses the manager unchecked.
    return gVegetationManager ? gVegetationManager->clusters.GetCount() : 0;
}

// The manager must exist and the index must be in range. The bounds come as the cell box's minimum
// and maximum, then those of the cluster's bounds, the order in which SaveVegetation pairs them
// again. The cells are lent, not copied: they point into the cluster's list or its stored records.
void TDynamicTerrainManager::GetVegetationCluster(int index, TVector bounds[4], const uint8_t** cells,
                                                  uint32_t* cellCount)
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
// Tests the manager and the cluster here because GetVegetationCluster does not. The result points
// at the live record, so a write through it changes the cluster itself; null means there is no
// such instance.
TVegetationInstance* InstanceOf(int cluster, int index)
{
    if (!gVegetationManager || cluster < 0 || cluster >= gVegetationManager->clusters.GetCount())
        return nullptr;
    TVector bounds[4];
    const uint8_t* cells = nullptr;
    uint32_t count = 0;
    TDynamicTerrainManager::GetVegetationCluster(cluster, bounds, &cells, &count);
    // The negative test comes first: as an unsigned number, -1 would be a huge index.
    if (!cells || index < 0 || uint32_t(index) >= count)
        return nullptr;
    // The cells are the manager's own records (its list, or the loaded file's bytes it keeps).
    return reinterpret_cast<TVegetationInstance*>(const_cast<uint8_t*>(cells)) + index;
}
}  // namespace

// A missing instance gives the origin, which a caller cannot tell from an instance that stands
// there.
TVector TDynamicTerrainManager::GetVegetationInstancePosition(int cluster, int index)
{
    const TVegetationInstance* instance = InstanceOf(cluster, index);
    return instance ? instance->vertex[0].GetPosition() : TVector(0, 0, 0, 1);
}

// Indices that name no instance are ignored. The change goes straight into the record that
// GetVegetationCluster hands out, so the next SaveVegetation writes it.
void TDynamicTerrainManager::SetVegetationInstancePosition(int cluster, int index, const TVector& position)
{
    if (TVegetationInstance* instance = InstanceOf(cluster, index))
    {
        // The instance keeps its angles and scale.
        TMatrix world = instance->vertex[0].GetMatrix();
        world.SetTranslation(position);
        TImposterVertex::SetQuadPosition(instance->vertex, world);
    }
}

// The collision ground answers first; the terrain's height is asked for only when that ray misses.
bool __TerrainVegetationGround(const TRay& ray, TCollisionResult* result)
{
    if (VegetationCollisionRayCast(ray, result))
        return true;
    // The height is sampled straight below the origin, so only a nearly vertical ray may use it. A
    // unit direction with y at or below -0.999 leans less than 3 degrees, and the hit can take its
    // x and z from the origin.
    TTerrainSurface surface{-1.0f, 0.0f, 0.0f, 0.0f, nullptr};
    if (!gDynamicTerrainManager || ray.direction[1] > -0.999f ||
        !gDynamicTerrainManager->GetHeightAt(ray.origin, &surface, 0, 0, 0))
        return false;
    // From a height of 50 over ground at 12 the drop is 38: a ray of length 100 hits, one of
    // length 30 does not. A negative drop means that the ray starts below the ground, which counts
    // as a miss.
    const float drop = ray.origin.y - surface.height;
    if (drop < 0.0f || drop > ray.length)
        return false;
    result->point[0] = ray.origin.x;
    result->point[1] = surface.height;
    result->point[2] = ray.origin.z;
    result->point[3] = 1.0f;
    return true;
}

// ---------------------------------------------------------------------------
// The vegetation file

int TDynamicTerrainManager::SaveVegetation(const char* fileName)
{
    // Writes the header, the kinds, one record per cluster and then all the cells, into a
    // temporary file that replaces the real one only when complete. A failed save therefore leaves
    // the previous file in place. Returns 0 on success, else 1.
    const int clusters = GetVegetationClusterCount();
    const int kinds = vegetationKinds.GetCount();
    const std::string temp = std::string(fileName) + ".temp";
    TFileStream file;
    if (file.Open(temp.c_str(), kStreamWrite) != 1)
        return 1;
    const uint32_t header[4] = {kVegetationMagic, uint32_t(kTerrainVersion), uint32_t(clusters), uint32_t(kinds)};
    // From here on the first failed write clears ok, which skips the remaining writes but still
    // reaches the flush, the close and the deletion of the temporary file.
    bool ok = file.Write(header, 16) == 16;
    for (int i = 0; ok && i < kinds; ++i)
        ok = file.Write(&vegetationKinds[i].value, 4) == 4;
    // Offsets count from the start of the file, and the first cells follow the last cluster
    // record. With 3 kinds the records begin at 16 + 4 * 3 = 28.
    uint32_t offset = 16 + 4 * uint32_t(kinds) + uint32_t(sizeof(TVegetationClusterInfo)) * uint32_t(clusters);
    for (int i = 0; ok && i < clusters; ++i)
    {
        TVector bounds[4];
        const uint8_t* cells = nullptr;
        uint32_t cellCount = 0;
        GetVegetationCluster(i, bounds, &cells, &cellCount);
        TVegetationClusterInfo info;
        info.box[0] = BoxOf(bounds[0], bounds[1]);
        info.box[1] = BoxOf(bounds[2], bounds[3]);
        info.offset = offset;
        info.cellCount = cellCount;
        offset += cellCount * kVegetationCellSize;
        ok = file.Write(&info, int(sizeof(info))) == int(sizeof(info));
    }
    // Must walk the clusters in the same order and with the same counts as the loop above, because
    // the offsets already written rest on both.
    for (int i = 0; ok && i < clusters; ++i)
    {
        TVector bounds[4];
        const uint8_t* cells = nullptr;
        uint32_t cellCount = 0;
        GetVegetationCluster(i, bounds, &cells, &cellCount);
        const int bytes = int(cellCount) * kVegetationCellSize;
        // An empty cluster writes nothing, and its cells may be null.
        ok = bytes == 0 || (cells && file.Write(cells, bytes) == bytes);
    }
    // Flush stands before the && so that it runs even after a failed write.
    ok = file.Flush() == 0 && ok;
    file.Close();
    if (!ok || __FileMove(temp.c_str(), fileName) != 0)
    {
        __FileDelete(temp.c_str());
        LogError("TDynamicTerrainManager::SaveVegetation", "'%s' cannot be written", fileName);
        return 1;
    }
    return 0;
}

// Checks the whole file before it changes anything: on a return of 1 the kinds, the bytes and the
// clusters of the earlier load are still in use. A file that is absent or cannot be opened returns
// 1 without a log entry.
int TDynamicTerrainManager::LoadVegetation(const char* fileName)
{
    if (!__FileExists(fileName))
        return 1;
    TFileStream file;
    if (file.Open(fileName, kStreamRead) != 1)
        return 1;
    const int64_t size = file.GetSize64();
    DArray<uint8_t, 0> data;
    const char* reason = nullptr;
    if (size < 4 || size > kVegetationMaxFile)
        reason = "size out of range";
    else
    {
        data._Resize(int(size));
        // The capacity is tested before the read, so that the bytes have room; the count is set
        // only once all of them have arrived.
        if (data.GetCapacity() != int(size) || file.Read(data.data, int(size)) != int(size))
            reason = "cannot be read";
        else
            data.count = int(size);
    }
    file.Close();
    uint32_t clusters = 0, kinds = 0;
    // Holds for a file without the tag: the records start right after the 4-byte count, and there
    // are no kinds.
    int64_t headerEnd = 4;
    if (!reason)
    {
        const uint8_t* bytes = data.data;
        if (U32(bytes) == kVegetationMagic)
        {
            if (size < 16)
                reason = "header cut short";
            else
            {
                clusters = U32(bytes + 8);
                kinds = U32(bytes + 12);
                // Computed in 64 bits, so a huge count in the file cannot wrap round to a small
                // size and pass the test.
                headerEnd = 16 + 4 * int64_t(kinds);
                if (kinds > uint32_t(kVegetationMaxKinds) || headerEnd > size)
                    reason = "kind count out of range";
            }
        }
        else
            clusters = U32(bytes);
    }
    if (!reason && headerEnd + int64_t(sizeof(TVegetationClusterInfo)) * int64_t(clusters) > size)
        reason = "cluster count out of range";
    // Each record's cells must end within the file, since the clusters will read them in place.
    // The record is copied out because its position need not be aligned.
    for (uint32_t i = 0; !reason && i < clusters; ++i)
    {
        TVegetationClusterInfo info;
        memcpy(&info, data.data + headerEnd + int64_t(sizeof(info)) * i, sizeof(info));
        if (int64_t(info.offset) + int64_t(info.cellCount) * kVegetationCellSize > size)
            reason = "cells beyond the end of the file";
    }
    if (reason)
    {
        LogError("TDynamicTerrainManager::LoadVegetation", "'%s': %s", fileName, reason);
        return 1;
    }
    vegetationKinds.SetCount(int(kinds));
    for (uint32_t i = 0; i < kinds; ++i)
        vegetationKinds[int(i)] = TName::FromValue(int32_t(U32(data.data + 16 + 4 * i)));
    // The buffer moves into the manager before any cluster points into it; data must not be read
    // after this line.
    vegetationData = static_cast<DArray<uint8_t, 0>&&>(data);
    // The kinds and the bytes are kept and the load counts as done; only a file that has clusters
    // is worth a log entry.
    if (!gVegetationManager)
    {
        if (clusters > 0)
            LogError("TDynamicTerrainManager::LoadVegetation", "'%s': no vegetation manager to take its clusters",
                     fileName);
        return 0;
    }
    // The proxies are given their clusters again when the list is finished.
    MArray<TVegetationClusterProxy, 1, 1024>& proxies = gVegetationManager->proxies;
    // No proxy may hold on to a cluster while the list is resized and refilled.
    for (int i = 0; i < proxies.GetCount(); ++i)
        proxies[i]->pCluster = nullptr;
    gVegetationManager->clusters.SetCount(int(clusters));
    for (uint32_t i = 0; i < clusters; ++i)
    {
        TVegetationClusterInfo info;
        memcpy(&info, vegetationData.data + headerEnd + int64_t(sizeof(info)) * i, sizeof(info));
        TVegetationCluster* c = gVegetationManager->clusters[int(i)];
        // GetVegetationCluster prefers the list to the stored records, so an old list must not
        // outlive the load.
        c->resource.Unload();
        c->instances.Clear();
        c->cellBox = info.box[0];
        c->bounds = info.box[1];
        // Points into vegetationData, which must stay unchanged for as long as the cluster reads
        // its stored records.
        c->pStored = vegetationData.data + info.offset;
        c->storedCount = int32_t(info.cellCount);
        c->fadeCounter = 0;
        c->frameStamp = -1;
        c->nearFirst = c->nearLast = nullptr;
    }
    // Comes last, when the clusters have their new boxes.
    gVegetationManager->RebuildProxies();
    return 0;
}

// ---------------------------------------------------------------------------
// The saved game

std::string __TerrainSaveFileName(const std::u16string& savedGame)
{
    // The ending is added, not exchanged: "farm.sav" gives "farm.sav.terrain". An empty result
    // means that there is no usable name, either because none was given or because it could not be
    // converted.
    if (savedGame.empty())
        return std::string();
    char utf8[4096];
    if (__WideToUtf8(utf8, int(sizeof(utf8)), savedGame.c_str(), -1) != 0)
        return std::string();
    return std::string(utf8) + ".terrain";
}

// A level without terrain, or with a terrain of no pages, has nothing to save and counts as a
// success.
int TDynamicTerrainManager::OnSaveGame(TGameSaveContext*, const std::u16string& savedGame)
{
    TDynamicTerrain* t = GetTerrain();
    if (!t || t->GetPageCount() == 0)
        return 0;
    const std::string file = __TerrainSaveFileName(savedGame);
    if (file.empty())
    {
        LogError("TDynamicTerrainManager::OnSaveGame", "no saved-game file to keep the terrain changes beside");
        return 1;
    }
    if (t->SaveChanges(file.c_str(), 0) != 0)
    {
        LogError("TDynamicTerrainManager::OnSaveGame", "'%s': the terrain changes cannot be saved", file.c_str());
        return 1;
    }
    return 0;
}

// The changes are loaded before the rebuild is requested, so that the rebuild starts from the
// loaded terrain. Without a usable file name the rebuild and the tools' reset still take place.
int TDynamicTerrainManager::OnLoadGame(TGameSaveContext*, const std::u16string& savedGame)
{
    TDynamicTerrain* t = GetTerrain();
    if (!t)
        return 0;
    const std::string file = __TerrainSaveFileName(savedGame);
    if (!file.empty())
        t->LoadChanges(file.c_str());
    nextRegroupTime = 0.0f;
    RequestRebuildAll(1);
    gTerrainTools->ResetTools();
    return 0;
}
