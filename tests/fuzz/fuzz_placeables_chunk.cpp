// The placed buildings' chunk as a saved game carries it, over the buildings level of the placeables
// tests (built by the content build and loaded once per process): byte 0 is the save version, the
// rest the system's payload (the count, then each building's nested chunk with the objects inside
// it). Every building kept holds its prop, no more are kept than the count, and clearing the list
// gives back every editor prop the load took.
#include <cstring>
#include <string>

#include "core/stream/stream.h"
#include "engine/render/prop.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/placeables/buildings_level.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/savecontext.h"
#include "fuzz.h"

namespace
{
bool LevelLoaded()
{
    static int state = 0;
    if (state == 0)
    {
        std::string path, error;
        state = BuildBuildingsLevel(FuzzFolder(), &path, &error) == 0 && LoadBuildingsLevel(path) == 0 ? 1 : 2;
        if (state == 2)
            FuzzFinding("placeables_chunk", ("the buildings level does not load: " + error).c_str());
    }
    return state == 1;
}

int PropsInUse()
{
    int used = 0;
    for (TProp* prop : gDynamicTerrainEditorManager->GetEditorProps())
        used += prop->pPropDataPool != nullptr;
    return used;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    if (size < 1 || !LevelLoaded())
        return 0;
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
    if (PropsInUse() != system.aPlacedObject.count)
        FuzzFinding("placeables_chunk", "a prop is taken by no kept building");
    system.Clear();
    if (PropsInUse() != 0)
        FuzzFinding("placeables_chunk", "a prop was not given back");
    // The inputs name buildings by their hashes only; the names the level added stay.
    FuzzResetNames();
    return 0;
}
