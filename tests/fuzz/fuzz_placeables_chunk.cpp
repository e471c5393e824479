// The placed buildings' chunk as a saved game carries it: byte 0 is the save version, the rest the
// system's payload (the count, then each building's nested chunk with the objects inside it). Every
// building kept holds its prop, no more are kept than the count, and clearing the list gives back
// every prop the load kept.
#include "core/stream/stream.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/savecontext.h"
#include "fuzz.h"
#include "placeables_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    if (size < 1)
        return 0;
    const int32_t lock = gManagerManager->lockState;
    gManagerManager->lockState = kManagerInitialized;
    TFuzzBuildings world;
    TPlaceableSeam* previous = gPlaceableSeam;
    gPlaceableSeam = &world;
    {
        TMemoryStream stream;
        stream.Write(data + 1, int(size - 1));
        stream.Seek(0, kSeekStart);
        TGameSaveContext context(&stream, data[0], 0);
        TPlaceableObjectSystem system;
        int32_t n = 0;
        if (size >= 5)
            memcpy(&n, data + 1, 4);
        system.OnLoadGame(&context);
        if (system.aPlacedObject.count > n && system.aPlacedObject.count > 0)
            FuzzFinding("placeables_chunk", "more buildings kept than the count");
        for (const TPlacedObject& placed : system.aPlacedObject)
            if (!placed.pProp || !placed.pPlaceableObject)
                FuzzFinding("placeables_chunk", "a kept building without its prop");
        const int kept = system.aPlacedObject.count;
        const int givenBefore = world.given;
        system.Clear();
        if (world.given - givenBefore != kept || world.taken != world.given)
            FuzzFinding("placeables_chunk", "a prop was not given back");
    }
    gPlaceableSeam = previous;
    gManagerManager->lockState = lock;
    FuzzResetNames();
    return 0;
}
