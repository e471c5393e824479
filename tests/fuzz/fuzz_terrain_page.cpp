// Pages of the multiplayer full sync: a page index and the page's samples read into the base
// terrain as a peer's page arrives, then sent again; the terrain file's pages are put back after.
// Input: the 32-bit index, a mode byte (bit 0: the stream ends after the given bytes) and a pattern
// repeated over the page's samples.
#include <vector>

#include "fuzz.h"
#include "fuzz_terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    if (size < 5)
        return 0;
    TDynamicTerrain* t = FuzzBaseTerrain();
    const size_t raw = size_t(t->GetPageBytes());
    std::vector<uint8_t> bytes(data, data + 4);
    const bool cut = data[4] & 1;
    const size_t pattern = size - 5;
    for (size_t i = 0; i < (cut ? pattern : raw); ++i)
        bytes.push_back(pattern ? data[5 + i % pattern] : 0);
    TMemoryStream in;
    in.OpenBuffer(bytes.data(), int(bytes.size()));
    uint32_t index;
    memcpy(&index, data, 4);
    if (t->ReadPage(&in) == 0)
    {
        TMemoryStream out;
        if (t->WritePage(int(index), &out) != 0 || out.GetSize() != int(bytes.size()) ||
            memcmp(out.GetPointer(0), bytes.data(), bytes.size()) != 0)
            abort();
        t->ResetChanges(nullptr);
    }
    in.data.Attach(nullptr, 0);
    FuzzResetNames();
    return 0;
}
