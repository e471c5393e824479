// "test.terrain": the raw terrain that creating a terrain imports, read into the level grids as
// the creation reads it.
#include "fuzz.h"
#include "fuzz_terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    TDynamicTerrain* t = FuzzTerrainRecord();
    t->_Release();
    t->_ResetRuntime();
    FuzzWriteFile("test.terrain", data, size);
    TFileStream file;
    if (file.Open("test.terrain", kStreamRead) == 1 && t->_ImportTerrain(&file) == 0)
        for (int l = 0; l < kTerrainMaxLevels && t->levelColumns[l] != 0; ++l)
        {
            // The last sample of every level is there.
            const size_t last = size_t(t->levelColumns[l]) * size_t(t->levelRows[l]) - 1;
            if (t->levelGrid[l][last].GetRawHeight() == 0xFFFF && t->levelGrid[l][0].GetRawHeight() == 0x1234)
                t->editCounter++;
        }
    file.Close();
    t->_Release();
    t->_ResetRuntime();
    FuzzResetNames();
    return 0;
}
