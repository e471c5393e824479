// The leaderboard file: frame, tag, tables of named, scored entries, read through
// TPlayerContainer::_Load into the game's leaderboard (3 tables of at most 40 entries).
#include <vector>

#include "core/stream/stream.h"
#include "farm/gamelogic/leaderboard.h"
#include "farm/gamelogic/playerprofile.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    gPlayerProfileManager->patchLevel = 14;
    if (!gLeaderboard.tables)
    {
        gLeaderboard.createItem = []() -> TLeaderboardItem* { return new TFarmLeaderboardItem(); };
        gLeaderboard.tables = new DArray<TLeaderboardItem*, 0>[3];
        gLeaderboard.tableCount = 3;
        gLeaderboard.limit = 40;
    }
    std::vector<uint8_t> copy(data, data + size);
    TMemoryStream stream;
    stream.OpenBuffer(copy.data(), int(copy.size()));
    TPlayerContainer::_Load(&gLeaderboard, &stream);
    for (int t = 0; t < gLeaderboard.GetTableCount(); ++t)
        if (gLeaderboard.GetTable(t).GetCount() > 40)
            abort();
    gLeaderboard.Clear();
    stream.data.Attach(nullptr, 0);
    FuzzResetNames();
    return 0;
}
