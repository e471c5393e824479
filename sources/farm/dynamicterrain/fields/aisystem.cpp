// The hired-worker unit: its names, "field_pole_show" and the hired-worker system's field jobs (the
// preparation runners live with the crops).
#include <vector>

#include "farm/dynamicterrain/fields/fieldpreparation.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/workers/aisystem.h"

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

// The preparation runners on the hired workers' fields: their row lines, and the works marked done.
// The terrain's and the tutorial's parts stay with the seam installed before.
namespace
{
class TWorkerFieldPreparation : public TFieldPreparationSeam
{
public:
    void BuildRowLines(void* field, float spacing, std::vector<TVector>* points) override
    {
        points->clear();
        if (field && static_cast<TAIField*>(field)->BuildRowLines(spacing, *points) != 0)
            points->clear();
    }
    void MarkWorksDone(void* field, int lastWork) override
    {
        if (field)
            static_cast<TAIField*>(field)->MarkWorksDone(lastWork);
    }
    void ApplyTool(const TMatrix& tool, float contact, int kind, int reversed) override
    {
        previous->ApplyTool(tool, contact, kind, reversed);
    }
    void ApplyBox(const TMatrix& tool, float contact, const TBoundingBox& box, float strength, float value,
                  int flag) override
    {
        previous->ApplyBox(tool, contact, box, strength, value, flag);
    }
    void UpdateChanges(float dt) override { previous->UpdateChanges(dt); }
    void RefreshCropCounts() override { previous->RefreshCropCounts(); }

    TFieldPreparationSeam* previous = nullptr;
};

TWorkerFieldPreparation sWorkerFieldPreparation;

int sWorkerFieldsInstalled = (sWorkerFieldPreparation.previous = gFieldPreparationSeam,
                              gFieldPreparationSeam = &sWorkerFieldPreparation, 0);
}  // namespace

void TAISystem::QueueFieldJob(void* field, int firstPhase, int lastPhase, TName crop, int sowValue)
{
    TFieldPreparation::Start(field, firstPhase, lastPhase, crop, sowValue);
}

void TAISystem::UpdateJobs()
{
    TFieldPreparation::UpdateAll();
}
