// The hired-worker unit: its names, "field_pole_show" and the hired-worker system's field jobs (the
// preparation runners live with the crops).
#include "farm/dynamicterrain/fields/fieldpreparation.h"
#include "farm/dynamicterrain/fields/fields.h"

namespace
{
const TName sNames[] = {TName("TAIAgent"),          TName("TAISystem"),   TName("TAIField"),
                        TName("general.hireworker"), TName("general.fireworkers"), TName("locaMsgWorker"),
                        TName("locaMsgHire")};
}  // namespace

ONDA_VARIABLE(field_pole_show, TVariableValue::Int(1), 0, "show field corner poles")
{
    gAISystem->fieldPoleShow = value.GetInt();
}

namespace
{
int sNodeClassNames = (__RegisterNodeClassNames(), 0);
}  // namespace

void TAISystem::QueueFieldJob(void* field, int firstPhase, int lastPhase, TName crop, int sowValue)
{
    TFieldPreparation::Start(field, firstPhase, lastPhase, crop, sowValue);
}

void TAISystem::UpdateJobs()
{
    TFieldPreparation::UpdateAll();
}
