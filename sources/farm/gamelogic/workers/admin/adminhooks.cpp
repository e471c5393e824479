// The hired workers in the administration view: its worker and field lists, the worker panel's
// facts, hiring, and the worker and field commands of its panels reach the hired-worker system;
// the view's own state answers the workers' questions about it (the workers' services are
// replaced by ones that ask the view). Every other call of the view goes on to the seam installed
// before.
#include <cstring>

#include "farm/gamelogic/administration/adminseamchain.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/admin/adminhooks.h"
#include "farm/gamelogic/workers/workerseams.h"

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

// The workers' services with the administration view's answers.
class TAdminWorkerServices : public TWorkerServices
{
public:
    int AdminIsActive() override;
    int AdminIsWorkerPanelActive() override;
    void AdminSetTargetMode(int on) override;
    void AdminRefreshLists() override;
    void AdminRefreshPanel() override;
    void AdminShowWorkerPanel(TAIAgent* agent) override;
    void AdminShowFieldPanel(TAIField* field) override;
    TAIField* AdminPanelField() override;
    void AdminDeactivate() override;
    TAIAgent* AdminSelectedWorker() override;
    int AdminCursorPoint(TVector* point) override;
};

class TWorkerAdminSeam : public TAdminSeamChain
{
public:
    // ---- the workers' side
    int WorkerCount() override { return gAISystem->AgentCount(); }
    void* Worker(int i) override { return i >= 0 && i < gAISystem->AgentCount() ? gAISystem->AgentAt(i) : nullptr; }
    TVector WorkerPosition(void* worker) override { return worker ? Agent(worker)->Position() : TVector::cZero; }
    const char16_t* WorkerName(void* worker) override
    {
        return worker ? gWorkerServices->LocaText(Agent(worker)->Name) : u"";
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
        TAIAgent* a = Agent(worker);
        if (!a)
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
        if (id == TName("createfield"))
            gAISystem->BeginFieldCreation();
        else if (!field)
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
TAdminWorkerServices sServices;

struct TInstall
{
    TInstall() { __InstallWorkerAdminSeam(); }
} sInstall;
}  // namespace

int TAdminWorkerServices::AdminIsActive()
{
    return AdminSystem.IsActive() ? 1 : 0;
}

int TAdminWorkerServices::AdminIsWorkerPanelActive()
{
    return AdminSystem.IsActive() && AdminSystem.panelKind == kAdminPanelWorker ? 1 : 0;
}

void TAdminWorkerServices::AdminSetTargetMode(int on)
{
    AdminSystem.SetPickingEnabled(on);
}

void TAdminWorkerServices::AdminRefreshLists()
{
    if (AdminSystem.IsActive())
        AdminSystem.RefreshLists();
}

void TAdminWorkerServices::AdminRefreshPanel()
{
    if (AdminSystem.IsActive())
        AdminSystem.RefreshPanel();
}

void TAdminWorkerServices::AdminShowWorkerPanel(TAIAgent* agent)
{
    AdminSystem.ShowWorker(agent, 0);
}

void TAdminWorkerServices::AdminShowFieldPanel(TAIField* field)
{
    AdminSystem.ShowField(field, 0);
}

TAIField* TAdminWorkerServices::AdminPanelField()
{
    return AdminSystem.panelKind == kAdminPanelField ? static_cast<TAIField*>(AdminSystem.field) : nullptr;
}

void TAdminWorkerServices::AdminDeactivate()
{
    if (AdminSystem.IsActive())
        AdminSystem.Deactivate();
}

TAIAgent* TAdminWorkerServices::AdminSelectedWorker()
{
    return AdminSystem.panelKind == kAdminPanelWorker ? static_cast<TAIAgent*>(AdminSystem.worker) : nullptr;
}

int TAdminWorkerServices::AdminCursorPoint(TVector* point)
{
    if (!AdminSystem.IsCursorOnGround())
        return 0;
    *point = TVector(AdminSystem.cursor.x, AdminSystem.cursor.y, AdminSystem.cursor.z, 1.0f);
    return 1;
}

void __InstallWorkerAdminSeam()
{
    if (gWorkerServices != &sServices)
        gWorkerServices = &sServices;
    if (TAdminSystem::pSeam == &sAdminSeam)
        return;
    sAdminSeam.previous = TAdminSystem::pSeam;
    TAdminSystem::pSeam = &sAdminSeam;
}
