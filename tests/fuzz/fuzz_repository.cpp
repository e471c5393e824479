// Repository files: the header, the cluster data describing the resources, and the resources'
// reads (plain and compressed bytes) as the resource manager makes them.
#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/test_resource_world.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    static bool typed = false;
    if (!typed)
    {
        typed = true;
        gCluster->BuildTypeTable();
        // What BeginManager does, without its loading thread: reads are made at once here, and
        // stopping the thread after every input would cost its 100 ms stop polls each time.
        gCluster->AddMethod(gResourceManager);
    }
    gResourceManager->thread.threadedReads = 0;
    const std::string& path = FuzzWriteFile("input.data", data, size);
    // Set by the load (a plain function) once the records were made objects.
    static bool recordsLoaded;
    recordsLoaded = false;
    FuzzRepositoryLoad(
        [](const std::string& input) {
            // A load stopped by a fatal error leaves records that were never made objects: they are
            // neither loaded nor released below.
            gResourceManager->LoadRepository(input.c_str(), 0);
            // The test resource keeps its buffer pointer in its record, so a loaded record carries
            // whatever the input put there: no pointer the harness did not allocate may reach its release.
            for (int i = 0; i < gTestHolder->Count(); ++i)
            {
                gTestHolder->Get(i)->buffer = nullptr;
                gTestHolder->Get(i)->bufferSize = 0;
            }
            recordsLoaded = true;
            // Load every resource the cluster data describes; reads are made at once (not threaded).
            for (int i = 0; i < gTestHolder->Count(); ++i)
            {
                TTestResource* r = gTestHolder->Get(i);
                // The test resource allocates what its record says: keep that small.
                if (r->dataSize > (1u << 20) || r->expected > (1u << 20))
                    r->mode = kTestLoadAtOnce;
                r->Load();
            }
            gResourceManager->UpdateManager(0.0f);
        },
        path);
    FuzzForgetRepositories();
    for (int i = 0; recordsLoaded && i < gTestHolder->Count(); ++i)
        gTestHolder->Get(i)->ReleaseBuffer();
    gTestHolder->resources.DeleteAndFree();
    return 0;
}
