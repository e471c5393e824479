// The hired workers in the administration view: its worker and field lists, the worker panel's
// facts, hiring, and the worker and field commands of its panels reach the hired-worker system
// (TAdminWorkerMethods, installed into gAdminWorkers by the program's composition root).
#include <cstring>

#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/admin/adminhooks.h"
#include "farm/gamelogic/gamestatus.h"

namespace
{
// A machine's name without its "loca" prefix (the panel puts it back).
TName ShortName(TName loca)
{
    const char* s = loca.GetString();
    if (!s)
        return TName();
    // A name such as "locaTractor" gives "Tractor"; a name without the prefix comes back
    // unchanged. The check covers the first four characters and is case-sensitive.
    return std::strncmp(s, "loca", 4) == 0 ? TName(s + 4) : loca;
}

// Answers the view straight from gAISystem and the worker and field records, and keeps no data of
// its own, so there is nothing here to bring up to date when a worker or field changes. gAISystem
// is used without a null test, so the system has to exist before the view asks or commands
// anything.
class TWorkerAdminMethods : public TAdminWorkerMethods
{
public:
    int WorkerCount() override { return gAISystem->AgentCount(); }
    // An index outside 0 to AgentCount() - 1 gives null, which the worker queries below accept and
    // answer with zero or empty values.
    TAIAgent* Worker(int i) override { return i >= 0 && i < gAISystem->AgentCount() ? gAISystem->AgentAt(i) : nullptr; }
    TVector WorkerPosition(TAIAgent* worker) override { return worker ? worker->Position() : TVector::cZero; }
    const char16_t* WorkerName(TAIAgent* worker) override
    {
        return worker ? __GetNameText(worker->Name) : u"";
    }
    int WorkerState(TAIAgent* a) override
    {
        if (!a)
            return 0;
        // Bit 1 means the worker has a vehicle, bit 2 that it has path points left or holds a
        // trail. A worker with a vehicle, an empty path and tid 0 gives 1 | 2 = 3; one walking a
        // path without a vehicle gives 2.
        return (a->Vehicle.pVehicle ? 1 : 0) | (a->aPath.count > 0 || a->tid >= 0 ? 2 : 0);
    }
    void WorkerFacts(TAIAgent* a, TWorkerFacts* facts) override
    {
        *facts = TWorkerFacts{};
        // The facts are cleared before this test, so a null worker leaves defaults and not the
        // values of the worker shown before.
        if (!a)
            return;
        facts->remaining = a->pathdistance;
        facts->paused = a->paused;
        facts->machine = a->Vehicle.pVehicle;
        if (facts->machine)
            facts->machineName = ShortName(facts->machine->GetLocaName());
        facts->field = a->pField;
        // The text is not copied: the pointer leads into the field's own record and must not be
        // kept after the field is renamed or deleted. A name with count 0 has no characters to
        // point at, hence the empty literal.
        facts->fieldName = a->pField && a->pField->Name.count > 0 ? a->pField->Name.items : u"";
        facts->implement = a->Vehicle.pExtension;
        if (facts->implement)
            facts->implementName = ShortName(facts->implement->GetLocaName());
    }
    void HireWorker() override { gAISystem->ConfirmHire(); }
    int FieldCount() override { return gAISystem->FieldCount(); }
    TAIField* Field(int i) override { return gAISystem->FieldAt(i); }
    int FieldContains(TAIField* field, const TVector& at) override { return field && field->IsInside(at) ? 1 : 0; }
    // The mean of the field's corners.
    TVector FieldPoint(TAIField* f) override
    {
        // Without corners the division by n below would be a division by zero.
        if (!f || f->aPoint.count == 0)
            return TVector::cZero;
        float x = 0, y = 0, z = 0;
        for (int i = 0; i < f->aPoint.count; ++i)
        {
            x += f->aPoint[i].x;
            y += f->aPoint[i].y;
            z += f->aPoint[i].z;
        }
        const float n = float(f->aPoint.count);
        // Corners (0, 0, 0), (4, 0, 0), (4, 0, 2) and (0, 0, 2) give (2, 0, 1). This is no test of
        // being inside: for a concave outline the mean can lie outside the field.
        return TVector(x / n, y / n, z / n, 1.0f);
    }
    const char16_t* FieldName(TAIField* f) override
    {
        return f && f->Name.count > 0 ? f->Name.items : u"";
    }
    float FieldArea(TAIField* field) override { return field ? field->area : 0.0f; }
    void WorkerCommand(TAIAgent* a, TName id) override
    {
        // A dismissed worker's slot takes no commands.
        if (!gAISystem->IsHired(a))
            return;
        // The first matching name wins and an unknown name does nothing. Commands that need a pick
        // or a confirmation go to gAISystem, the others act on the worker at once.
        if (id == TName("aigoto"))
            gAISystem->BeginDestinationPick(a);
        else if (id == TName("aistop"))
            a->Stop();
        else if (id == TName("aipause"))
            a->TogglePause();
        else if (id == TName("aifire"))
            gAISystem->ConfirmDismiss(a);
        else if (id == TName("aivehjoin"))
            a->PlayerEnterVehicle();
        else if (id == TName("aivehtakeover"))
            a->HandOverVehicle();
        else if (id == TName("aivehunmount"))
            a->LeaveVehicle();
        else if (id == TName("aivehfield"))
            gAISystem->BeginFieldPick();
        else if (id == TName("aistart"))
            a->StartImplementWork();
        else if (id == TName("aiunselect"))
            a->SetField(nullptr);
        else if (id == TName("aiexdisconnect"))
            a->ReleaseImplement(a->Vehicle.pExtension);
    }
    // Creating a field is tested first because it needs no existing field; the commands after the
    // HasField test work on the one passed in.
    void FieldCommand(TAIField* field, TName id) override
    {
        // A deleted field takes no commands.
        if (id == TName("createfield"))
            gAISystem->BeginFieldCreation();
        else if (!gAISystem->HasField(field))
            return;
        else if (id == TName("removefield"))
            gAISystem->ConfirmDeleteField(field, 0);
        else if (id == TName("renamefield"))
            gAISystem->RenameField(field);
        else if (id == TName("resetfield"))
            gAISystem->ConfirmResetField(field);
    }
};

// One instance with static lifetime, so the reference handed out below stays valid while the
// program runs.
TWorkerAdminMethods sWorkerMethods;
}  // namespace

TAdminWorkerMethods& GetAdminWorkerMethods() { return sWorkerMethods; }
