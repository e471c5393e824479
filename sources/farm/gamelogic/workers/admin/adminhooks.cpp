// The hired workers in the administration view: its worker and field lists, the worker panel's
// facts, hiring, and the worker and field commands of its panels reach the hired-worker system
// (TAdminWorkerMethods); the view's own state answers the workers' questions about it (the workers'
// services are replaced by ones that ask the view).
#include <cstring>

#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/admin/adminhooks.h"
#include "farm/gamelogic/workers/workerseams.h"

namespace
{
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

class TWorkerAdminMethods : public TAdminWorkerMethods
{
public:
    int WorkerCount() override { return gAISystem->AgentCount(); }
    TAIAgent* Worker(int i) override { return i >= 0 && i < gAISystem->AgentCount() ? gAISystem->AgentAt(i) : nullptr; }
    TVector WorkerPosition(TAIAgent* worker) override { return worker ? worker->Position() : TVector::cZero; }
    const char16_t* WorkerName(TAIAgent* worker) override
    {
        return worker ? gWorkerServices->LocaText(worker->Name) : u"";
    }
    int WorkerState(TAIAgent* a) override
    {
        if (!a)
            return 0;
        return (a->Vehicle.pVehicle ? 1 : 0) | (a->aPath.count > 0 || a->tid >= 0 ? 2 : 0);
    }
    void WorkerFacts(TAIAgent* a, TWorkerFacts* facts) override
    {
        *facts = TWorkerFacts{};
        if (!a)
            return;
        facts->remaining = a->pathdistance;
        facts->paused = a->paused;
        facts->machine = static_cast<TGameVehicle*>(a->Vehicle.pVehicle);
        if (facts->machine)
            facts->machineName = ShortName(facts->machine->GetLocaName());
        facts->field = a->pField;
        facts->fieldName = a->pField && a->pField->Name.count > 0 ? a->pField->Name.items : u"";
        facts->implement = static_cast<TGameVehicleExtension*>(a->Vehicle.pExtension);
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
    const char16_t* FieldName(TAIField* f) override
    {
        return f && f->Name.count > 0 ? f->Name.items : u"";
    }
    float FieldArea(TAIField* field) override { return field ? field->area : 0.0f; }
    void WorkerCommand(TAIAgent* a, TName id) override
    {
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
    void FieldCommand(TAIField* field, TName id) override
    {
        if (id == TName("createfield"))
            gAISystem->BeginFieldCreation();
        else if (!field)
            return;
        else if (id == TName("removefield"))
            gAISystem->ConfirmDeleteField(field, 0);
        else if (id == TName("renamefield"))
            gAISystem->RenameField(field);
        else if (id == TName("resetfield"))
            gAISystem->ConfirmResetField(field);
    }
};

TWorkerAdminMethods sWorkerMethods;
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
    return AdminSystem.panelKind == kAdminPanelField ? AdminSystem.field : nullptr;
}

void TAdminWorkerServices::AdminDeactivate()
{
    if (AdminSystem.IsActive())
        AdminSystem.Deactivate();
}

TAIAgent* TAdminWorkerServices::AdminSelectedWorker()
{
    return AdminSystem.panelKind == kAdminPanelWorker ? AdminSystem.worker : nullptr;
}

int TAdminWorkerServices::AdminCursorPoint(TVector* point)
{
    if (!AdminSystem.IsCursorOnGround())
        return 0;
    *point = TVector(AdminSystem.cursor.x, AdminSystem.cursor.y, AdminSystem.cursor.z, 1.0f);
    return 1;
}

TAdminWorkerMethods& GetAdminWorkerMethods() { return sWorkerMethods; }

void __InstallWorkerAdminSeam()
{
    if (gWorkerServices != &sServices)
        gWorkerServices = &sServices;
}
