// Seeds of the placeables chunk target over the buildings level: no building, and a barn with two
// storages beside a shed with a garden and a maintenance object, each as version 14 followed by the
// system's payload.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/stream/stream.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/placeables/buildings_level.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/savecontext.h"

// Loads the buildings level from a temporary folder, then fills one placeable system per seed,
// saves it into memory and writes the bytes to the corpus folder named by the argument. The level
// is loaded before an object is assigned and released only after both systems are cleared. Wrong
// usage ends with 2, a failed step with 1.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: fuzz_seeds_placeables CORPUS_FOLDER\n");
        return 2;
    }
    const std::string folder = std::filesystem::temp_directory_path().string() + "/fuzz_seeds_placeables";
    std::filesystem::create_directories(folder);
    std::string path, error;
    if (BuildBuildingsLevel(folder, &path, &error) != 0 || LoadBuildingsLevel(path) != 0)
    {
        fprintf(stderr, "the buildings level does not load: %s\n", error.c_str());
        return 1;
    }
    // Row s of pools belongs to names[s]; a null entry stands for no object, so the first row
    // gives the empty system.
    const char* pools[2][2] = {{nullptr, nullptr}, {"barn", "shed"}};
    const char* names[2] = {"empty", "barn_and_shed"};
    for (int s = 0; s < 2; ++s)
    {
        TPlaceableObjectSystem system;
        for (const char* pool : pools[s])
        {
            TPlacedObject placed;
            // The null test comes first, so no TName is built from a null pointer. Assign returns
            // 0 on success.
            if (pool && placed.Assign(TName(pool), TMatrix::cIdentity) == 0)
                system.aPlacedObject.Add(placed);
        }
        TMemoryStream stream;
        stream.Open(nullptr, 0);
        TGameSaveContext context(&stream, kGameSaveVersion, 1);
        if (system.OnSaveGame(&context))
            return 1;
        // The byte in front and the context above carry the same version, so the payload starts at
        // offset 1 in the format its first byte announces.
        std::string bytes(1, char(kGameSaveVersion));
        bytes.append(reinterpret_cast<const char*>(stream.data.data), size_t(stream.data.count));
        const std::string seed = std::string(argv[1]) + "/" + names[s];
        FILE* f = fopen(seed.c_str(), "wb");
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0)
            return 1;
        system.Clear();
    }
    ReleaseBuildingsLevel();
    std::filesystem::remove_all(folder);
    return 0;
}
