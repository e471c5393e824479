// The tutorials' field as a hired-worker field: made from the level's initial field without work
// done, deleted with the tutorial, and its worked share for the stage's work type.

#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/tutorialfields.h"

namespace
{
class TWorkerTutorialFields : public TTutorialFieldMethods
{
public:
    void CreateField(TInitialField* field) override { gAISystem->CreateFieldFromNode(field, 0); }
    void DeleteField(TInitialField* field) override
    {
        if (TAIField* made = gAISystem->FieldOf(field))
            gAISystem->DeleteField(made);
    }
    float FieldWorkProgress(TInitialField* field, int workType) override
    {
        return WorkProgressRatio(gAISystem->FieldOf(field), workType);
    }
} sFields;
}  // namespace

TTutorialFieldMethods& GetTutorialFieldMethods() { return sFields; }
