// The crop and forage save chunks as a saved game carries them: byte 0 picks the chunk (even: the crop
// manager's, odd: the forage heaps'), byte 1 the save version, the rest is the chunk's payload, read
// by the system's OnLoadGame. The crop type table holds three crops of four stages.
#include "core/stream/stream.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/savecontext.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    if (size < 2)
        return 0;
    TCropTypeTable& types = gCropManager->types;
    types = TCropTypeTable{};
    types.count = 12;
    for (int k = 0; k < 12; ++k)
        types.entries[k] = {0, TName("plantproduct.grain.wheat"), 10 + k, 0};

    TMemoryStream stream;
    stream.Write(data + 2, int(size - 2));
    stream.Seek(0, kSeekStart);
    TGameSaveContext context(&stream, data[1], 0);
    if (data[0] % 2)
    {
        gForageSystem->OnLoadGame(&context);
        if (gForageSystem->heapCount > kForageMaxHeaps || gForageSystem->cellCount > kForageMaxClusters)
            FuzzFinding("field_chunks", "more heaps or cells than the system holds");
        for (int32_t h = 0; h < gForageSystem->heapCount; ++h)
        {
            const int32_t state = gForageSystem->heaps[h].State;
            if (state < kForageFree || state > kForageRemoved)
                FuzzFinding("field_chunks", "a loaded heap in an unknown state");
        }
        gForageSystem->Update(1.0f);
        gForageSystem->AdvanceDay();
        gForageSystem->Clear();
    }
    else
    {
        if (!gCropManager->OnLoadGame(&context))
        {
            for (TCropCluster* c : gCropManager->clusters)
                for (const TCropCell& r : c->records)
                    if (r.type + 3 >= types.count)
                        FuzzFinding("field_chunks", "a loaded plant outside the type table");
            gCropManager->AdvanceGrowth(1);
            TName taken;
            TBoundingBox box;
            box.Set(TVector(-5, -5, -5, 1), TVector(5, 5, 5, 1));
            gCropManager->Harvest(TMatrix::cIdentity, box, &taken);
        }
        gCropManager->Clear();
    }
    FuzzResetNames();
    return 0;
}
