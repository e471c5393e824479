// The hired workers in the administration view: its worker and field lists, the worker panel's
// facts, hiring, and the worker and field commands of its panels reach the hired-worker system.
// Every other call of the view goes on to the seam installed before.
#include <cstring>

#include "farm/gamelogic/administration/adminseamchain.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/admin/adminhooks.h"
#include "farm/gamelogic/gamestatus.h"

namespace
{
TAIAgent* Agent(void* worker)
{
    return static_cast<TAIAgent*>(worker);
}

TAIField* Field(void* field)
{
    return static_cast<TAIField*>(field);
}

// A machine's name without its "loca" prefix (the panel puts it back).
TName ShortName(TName loca)
{
    const char* s = loca.GetString();
    if (!s)
        return TName();
    return std::strncmp(s, "loca", 4) == 0 ? TName(s + 4) : loca;
}

class TWorkerAdminSeam : public TAdminSeamChain
{
public:
    // ---- the workers' side
    int WorkerCount() override { return gAISystem->AgentCount(); }
    void* Worker(int i) override { return i >= 0 && i < gAISystem->AgentCount() ? gAISystem->AgentAt(i) : nullptr; }
    TVector WorkerPosition(void* worker) override { return worker ? Agent(worker)->Position() : TVector::cZero; }
    const char16_t* WorkerName(void* worker) override
    {
        return worker ? __GetNameText(Agent(worker)->Name) : u"";
    }
    int WorkerState(void* worker) override
    {
        TAIAgent* a = Agent(worker);
        if (!a)
            return 0;
        return (a->Vehicle.pVehicle ? 1 : 0) | (a->aPath.count > 0 || a->tid >= 0 ? 2 : 0);
    }
    void WorkerFacts(void* worker, TWorkerFacts* facts) override
    {
        *facts = TWorkerFacts{};
        TAIAgent* a = Agent(worker);
        if (!a)
            return;
        facts->remaining = a->pathdistance;
        facts->paused = a->paused;
        facts->machine = a->Vehicle.pVehicle;
        if (a->Vehicle.pVehicle)
            facts->machineName = ShortName(static_cast<TGameVehicle*>(a->Vehicle.pVehicle)->GetLocaName());
        facts->field = a->pField;
        facts->fieldName = a->pField && a->pField->Name.count > 0 ? a->pField->Name.items : u"";
        facts->implement = a->Vehicle.pExtension;
        if (a->Vehicle.pExtension)
            facts->implementName =
                ShortName(static_cast<TGameVehicleExtension*>(a->Vehicle.pExtension)->GetLocaName());
    }
    void HireWorker() override { gAISystem->ConfirmHire(); }
    int FieldCount() override { return gAISystem->FieldCount(); }
    void* Field(int i) override { return gAISystem->FieldAt(i); }
    int FieldContains(void* field, const TVector& at) override
    {
        return field && ::Field(field)->IsInside(at) ? 1 : 0;
    }
    // The mean of the field's corners.
    TVector FieldPoint(void* field) override
    {
        TAIField* f = ::Field(field);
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
        return TVector(x / n, y / n, z / n, 1.0f);
    }
    const char16_t* FieldName(void* field) override
    {
        TAIField* f = ::Field(field);
        return f && f->Name.count > 0 ? f->Name.items : u"";
    }
    float FieldArea(void* field) override { return field ? ::Field(field)->area : 0.0f; }
    void WorkerCommand(void* worker, TName id) override
    {
        // A dismissed worker's slot takes no commands.
        TAIAgent* a = Agent(worker);
        if (!gAISystem->IsHired(a))
            return;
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
    void FieldCommand(void* field, TName id) override
    {
        // A deleted field takes no commands.
        if (id == TName("createfield"))
            gAISystem->BeginFieldCreation();
        else if (!gAISystem->HasField(::Field(field)))
            return;
        else if (id == TName("removefield"))
            gAISystem->ConfirmDeleteField(::Field(field), 0);
        else if (id == TName("renamefield"))
            gAISystem->RenameField(::Field(field));
        else if (id == TName("resetfield"))
            gAISystem->ConfirmResetField(::Field(field));
    }
};

TWorkerAdminSeam sAdminSeam;

struct TInstall
{
    TInstall() { __InstallWorkerAdminSeam(); }
} sInstall;
}  // namespace

void __InstallWorkerAdminSeam()
{
    if (TAdminSystem::pSeam == &sAdminSeam)
        return;
    sAdminSeam.previous = TAdminSystem::pSeam;
    TAdminSystem::pSeam = &sAdminSeam;
}
