// Changes files: the page table over the base terrain checked as loading a saved game's terrain
// changes checks it (a file that does not fit is skipped), then every page read from whichever file
// holds it, and the terrain file's pages put back.
#include "fuzz.h"
#include "fuzz_terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    TDynamicTerrain* t = FuzzBaseTerrain();
    FuzzWriteFile("fuzz.save", data, size);
    if (t->LoadChanges("fuzz.save") == 0)
    {
        for (int i = 0; i < t->GetPageCount(); ++i)
            t->GetPageEntry(i)->Load(t);
        t->ResetChanges(nullptr);
    }
    FuzzResetNames();
    return 0;
}
