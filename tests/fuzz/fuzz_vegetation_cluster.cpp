// Vegetation clusters: a stored cluster record (its stored instance count and data range) over repository
// bytes, loaded as the resource manager loads it, then drawn, hidden under a box, edited and unloaded with
// the vegetation settings of the input (their type table naming prop renders that may not exist).
//
// Input parts: [record] [settings] [instances]: record = stored count (i32), data offset and size (2 x u32),
// a type to add (i32); settings = up to 232 bytes of the manager's data section; instances = the
// repository's bytes.
#include <algorithm>
#include <cstring>

#include "engine/system/manager.h"
#include "engine/system/repository.h"
#include "fuzz.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
bool View(TVector* position)
{
    *position = TVector(0, 0, 0, 1);
    return true;
}

int KeepOdd(const TVector& position, const TVegetationInstance& record, void*)
{
    return record.Type() & 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    TFuzzParts parts(data, size);
    const std::string record = parts.Next();
    const std::string settings = parts.Next();
    std::string bytes = parts.Next(true);

    static TRepository repository;
    repository.data.capacity = -1;  // a view of the input
    repository.data.count = int32_t(bytes.size());
    repository.data.data = reinterpret_cast<uint8_t*>(bytes.data());

    TVegetationManager* m = gVegetationManager;
    gManagerManager->lockState = kManagerInitialized;
    gVegetationViewSource = View;
    uint8_t block[kVegetationSettingsSize] = {};
    std::memcpy(block, settings.data(), std::min(settings.size(), sizeof(block)));
    m->SetSection(0, block, kVegetationSettingsSize);
    m->propRenders.Add()->meshCount = 9;  // more meshes than it holds: only eight are read

    m->clusters.SetCount(1);
    TVegetationCluster* cluster = m->clusters[0];
    cluster->resource.name = TName::FromText("fuzz.vegetation");
    cluster->resource.repositoryId = 1;
    cluster->resource.repository = &repository;
    cluster->storedCount = FuzzTake<int32_t>(record, 0, 0);
    cluster->resource.dataOffset = FuzzTake<uint32_t>(record, 4, 0);
    cluster->resource.dataSize = FuzzTake<uint32_t>(record, 8, 0);
    cluster->cellBox.Set(TVector(-1000, -1000, -1000, 1), TVector(1000, 1000, 1000, 1));
    cluster->bounds.Set(TVector(-1000, -1000, -1000, 1), TVector(1000, 1000, 1000, 1));
    m->RebuildProxies();

    m->DrawCluster(cluster, nullptr, nullptr, 0);
    m->DrawCluster(cluster, nullptr, nullptr, 1);
    TBoundingBox box;
    box.Set(TVector(-50, -50, -50, 1), TVector(50, 50, 50, 1));
    m->HideInstancesInBox(box, TMatrix::cIdentity);
    m->RemoveInstances(TVector(0, 0, 0, 1), 30.0f, KeepOdd);
    m->AddInstance(TMatrix::cIdentity, box, FuzzTake<int32_t>(record, 12, 0), 0xFFFFFFFFu);
    m->ApplyPlacements();
    cluster->resource.Unload();

    m->OnClusterClear();
    m->propRenders.DeleteAndFree();
    repository.data.data = nullptr;
    repository.data.count = 0;
    return 0;
}
