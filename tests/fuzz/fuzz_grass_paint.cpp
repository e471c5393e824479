// The grass paint of a saved game (and of the copy kept across a device reset): a flag byte, a byte
// count and the texels, read into the 4096 x 4096 paint on the headless device as a game loads.
#include "core/stream/stream.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "fuzz.h"
#include "fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    FuzzStartDevice();
    TGrassSystem* grass = gGrassSystem;
    if (!grass->GetPaint(1))
        FuzzFinding("grass_paint", "no paint on the device");
    std::vector<uint8_t> bytes(data, data + size);
    TMemoryStream stream;
    stream.OpenBuffer(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()));
    grass->_ReadPaint(&stream, "fuzz");
    FuzzResetNames();
    return 0;
}
