// Seeds of the placeables chunk target: no building, and a barn with two storages beside a shed with
// a garden and a maintenance object, each as version 14 followed by the system's payload.
#include <cstdio>
#include <string>

#include "core/stream/stream.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/savecontext.h"
#include "placeables_world.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: fuzz_seeds_placeables CORPUS_FOLDER\n");
        return 2;
    }
    gManagerManager->lockState = kManagerInitialized;
    TFuzzBuildings world;
    gPlaceableSeam = &world;
    const char* pools[2][2] = {{nullptr, nullptr}, {"barn", "shed"}};
    const char* names[2] = {"empty", "barn_and_shed"};
    for (int s = 0; s < 2; ++s)
    {
        TPlaceableObjectSystem system;
        for (const char* pool : pools[s])
        {
            TPlacedObject placed;
            if (pool && placed.Assign(TName(pool), TMatrix::cIdentity) == 0)
                system.aPlacedObject.Add(placed);
        }
        TMemoryStream stream;
        stream.Open(nullptr, 0);
        TGameSaveContext context(&stream, kGameSaveVersion, 1);
        if (system.OnSaveGame(&context))
            return 1;
        std::string bytes(1, char(kGameSaveVersion));
        bytes.append(reinterpret_cast<const char*>(stream.data.data), size_t(stream.data.count));
        const std::string path = std::string(argv[1]) + "/" + names[s];
        FILE* f = fopen(path.c_str(), "wb");
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            return 1;
        fclose(f);
        system.aPlacedObject.count = 0;
    }
    return 0;
}
