// What the trade system reads from outside, over the trade level (built once by the content build
// and loaded once per process, with the trade system's links to the real systems above it; every
// input starts from a cleaned game): the first byte picks the reader, the rest is its input.
//   0: the trade chunk of a saved game (the second byte its stream version, 5..14), with the items'
//      and storages' nested chunks;
//   1: the sync record of moving items;
//   2: a trade item message (117) from the server, 3: the same from the client in slot 1;
//   4: a storage message (115) from the server's own connection (storage i has the network index
//      0xFFFF0000 | i).
// After each input every item and storage must hold amounts within their capacities and lists
// within their sizes.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "farm/gamelogic/economy/trade_level.h"
#include "farm/gamelogic/economy/trade_links.h"
#include "farm/gamelogic/savecontext.h"
#include "fuzz.h"

namespace
{
// The storages' types as the level gives them: a loaded game changes them, the next input starts
// from the level's.
std::vector<int32_t> sTypes;

bool LevelLoaded()
{
    static int state = 0;
    if (state == 0)
    {
        // The links stay installed for the process.
        static TTradeLinks links;
        std::string path, error;
        state = BuildTradeLevel(FuzzFolder(), &path, &error) == 0 && LoadTradeLevel(path) == 0 ? 1 : 2;
        if (state == 2)
            FuzzFinding("trade", ("the trade level does not load: " + error).c_str());
        for (int i = 0; i < __StorageCount(); ++i)
        {
            // Network indices as proxies give them: the storage's place in the level.
            __StorageAt(i)->netindex = int32_t(0xFFFF0000u | uint32_t(i));
            sTypes.push_back(__StorageAt(i)->StorageType);
            sTypes.push_back(__StorageAt(i)->PrevStorageType);
        }
    }
    return state == 1;
}

void CleanGame()
{
    gTradeSystem.CreateClean();
    for (int i = 0; i < __StorageCount(); ++i)
    {
        __StorageAt(i)->StorageType = sTypes[size_t(2 * i)];
        __StorageAt(i)->PrevStorageType = sTypes[size_t(2 * i + 1)];
    }
}

bool Within(float v, float low, float high)
{
    return std::isfinite(v) && v >= low && v <= high;
}

void CheckLevel()
{
    for (int i = 0; i < __TradeItemCount(); ++i)
    {
        const TTradeItem* item = __TradeItemAt(i);
        if (!Within(item->amount, 0.0f, item->capacity > 0.0f ? item->capacity : 0.0f))
            FuzzFinding("trade", "an item's amount lies outside its capacity");
    }
    for (int i = 0; i < __StorageCount(); ++i)
    {
        const TTradeStorage* s = __StorageAt(i);
        if (s->aItem.count < 0 || s->aItem.count > kStorageItems || s->aStorage.count > kStorageChildren)
            FuzzFinding("trade", "a storage's lists run past their sizes");
        if (s->StorageType == kStorageAmountBased && !Within(s->amount, 0.0f, s->capacity))
            FuzzFinding("trade", "a storage's amount lies outside its capacity");
        if (s->StorageType < kStorageComposite || s->StorageType > kStorageFlexible)
            FuzzFinding("trade", "a storage has a type of no meaning");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    if (size < 1 || !LevelLoaded())
        return 0;
    CleanGame();
    std::vector<uint8_t> copy(data + 1, data + size);
    switch (data[0] % 5)
    {
    case 0:
    {
        if (copy.empty())
            break;
        const int version = 5 + copy[0] % 10;
        TMemoryStream stream;
        stream.OpenBuffer(copy.data() + 1, int(copy.size() - 1));
        TGameSaveContext context(&stream, version, 0);
        gTradeSystem.OnLoadGame(&context);
        stream.data.Attach(nullptr, 0);
        break;
    }
    case 1:
    {
        TMemoryStream stream;
        stream.OpenBuffer(copy.data(), int(copy.size()));
        TGameSyncContext context(&stream);
        gTradeSystem.OnLoadSync(&context);
        stream.data.Attach(nullptr, 0);
        break;
    }
    case 2:
    case 3:
        gTradeSystem.ReceiveItemMessage(data[0] % 5 == 2 ? 1 : 0, 1, copy.data(), int(copy.size()));
        break;
    case 4:
        gTradeSystem.ReceiveStorageMessage(1, copy.data(), int(copy.size()));
        break;
    }
    gTradeSystem.Update(0.1f);
    CheckLevel();
    // The inputs name classes and storages by their hashes only: they add no names.
    return 0;
}
