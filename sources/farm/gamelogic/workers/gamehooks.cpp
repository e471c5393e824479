// The game's side of the hired workers: the tool contacts' work reaches the hired-worker system;
// coupling reaches the workers' collision group.
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/toolseams.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/ribbon.h"
#include "farm/gamelogic/workers/workerhooks.h"

namespace
{
// The tool contacts' work goes to the field the pulling vehicle stands in.
class TWorkerWorkRecord : public TVehicleWorkSeam
{
public:
    void AddWork(TGameVehicle* vehicle, int counter, float amount) override
    {
        gAISystem->QueueWork(vehicle, counter, amount);
    }
};

TWorkerWorkRecord sWorkRecord;

struct TInstall
{
    TInstall() { __InstallWorkerSeams(); }
} sInstall;
}  // namespace

void __InstallWorkerSeams()
{
    gVehicleWorkSeam = &sWorkRecord;
    gWorkerCollisionHook = SetWorkerCollisionLocked;
}
