// The intro image file (an uncompressed true-colour TGA) as the loading sequence reads it from the data
// folder.
#include <vector>

#include "fuzz.h"
#include "ogame/loading/loading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    FuzzWriteFile("data/intro.distributer.data", data, size);
    int32_t width = 0, height = 0, bytesPerPixel = 0;
    std::vector<uint32_t> pixels;
    try
    {
        if (_LoadTGA(&width, &height, &bytesPerPixel, &pixels) == 0 &&
            pixels.size() != size_t(width) * size_t(height))
            __builtin_trap();
    }
    catch (const TFuzzFatal&)
    {
    }
    return 0;
}
