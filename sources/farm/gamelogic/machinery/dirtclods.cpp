// The dirt clods asked for by the tool contacts, queued until the machinery update throws them.
#include "farm/gamelogic/machinery/dirtclods.h"

#include <mutex>
#include <vector>

#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machinery.h"

namespace
{
struct TQueuedClod
{
    TMatrix pose;
    int left;
};

std::mutex sClodGuard;
std::vector<TQueuedClod> sClods;
}  // namespace

void __QueueDirtClod(const TMatrix& pose, int side)
{
    std::lock_guard<std::mutex> lock(sClodGuard);
    sClods.push_back(TQueuedClod{pose, side});
}

void __ThrowQueuedDirtClods()
{
    std::vector<TQueuedClod> clods;
    {
        std::lock_guard<std::mutex> lock(sClodGuard);
        clods.swap(sClods);
    }
    TGameSettings* settings = clods.empty() ? nullptr : __LevelSettings();
    for (const TQueuedClod& clod : clods)
        SpawnDirtClod(settings, clod.pose, clod.left);
}
