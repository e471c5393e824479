/*
 * Gives the coupling seam its default answers while the real parts do not exist. A call reports
 * its operation through one shared helper, which lets a single log line through for that place,
 * and then returns a neutral value that callers can work with: zero, null, an empty name, or 1
 * where 1 is the harmless answer. Callers reach these bodies through the global pointer at one
 * default object, so pointing it at another object replaces the answers together.
 */
#include "farm/gamelogic/machinery/machineseams.h"

#include "core/system/log.h"

namespace
{
// One error line per operation: the parts are missing as long as the process runs.
void Missing(const char* method, bool* said)
{
    // The flag belongs to the calling place and is set before the line is logged, so a call
    // repeated many times leaves one line and then returns here.
    if (*said)
        return;
    *said = true;
    LogError(method, "not available: the machine's coupling parts, actions and proxies do nothing");
}

// The static sits in the expanded block, so each place of use owns its flag: a logged
// ConnectorReset does not silence AttachmentReset. The do/while makes the expansion one statement,
// which the unbraced if in ProxySyncObject needs.
#define ONDA_MISSING(method)      \
    do                            \
    {                             \
        static bool said = false; \
        Missing(method, &said);   \
    } while (0)

TCouplingSeam sCoupling;
}  // namespace

// constinit has the pointer set before dynamic initialisation starts, so static constructors in
// other files find it filled.
constinit TCouplingSeam* gCouplingSeam = &sCoupling;

int TCouplingSeam::ConnectorStatus(TVehicleConnector*)
{
    ONDA_MISSING("TVehicleConnector::_Status");
    // 0 differs from kConnectorConnected (4), so a test for a coupled connector fails.
    return 0;
}

TExtensionAttachment* TCouplingSeam::ConnectorAttachment(TVehicleConnector*)
{
    ONDA_MISSING("TVehicleConnector::pExtAttachment");
    return nullptr;
}

TGameVehicle* TCouplingSeam::ConnectorVehicle(TVehicleConnector*)
{
    ONDA_MISSING("TVehicleConnector::pVehicle");
    return nullptr;
}

void TCouplingSeam::ConnectorDisconnect(TVehicleConnector*, int)
{
    ONDA_MISSING("TVehicleConnector::Disconnect");
}

void TCouplingSeam::ConnectorReset(TVehicleConnector*)
{
    ONDA_MISSING("TVehicleConnector::Reset");
}

void TCouplingSeam::ConnectorSetHydraulicsStrength(TVehicleConnector*, float)
{
    ONDA_MISSING("TVehicleConnectorHydraulics::SetStrength");
}

int TCouplingSeam::ConnectorHoldsLowered(TVehicleConnector*)
{
    ONDA_MISSING("TVehicleConnectorHydraulics::Holding");
    return 0;
}

int TCouplingSeam::AttachmentStatus(TExtensionAttachment*)
{
    ONDA_MISSING("TExtensionAttachment::Status");
    return 0;
}

TGameVehicleExtension* TCouplingSeam::AttachmentExtension(TExtensionAttachment*)
{
    ONDA_MISSING("TExtensionAttachment::pExtension");
    return nullptr;
}

TVehicleConnector* TCouplingSeam::AttachmentConnector(TExtensionAttachment*)
{
    ONDA_MISSING("TExtensionAttachment::pVehConnector");
    return nullptr;
}

void TCouplingSeam::AttachmentDisconnect(TExtensionAttachment*)
{
    ONDA_MISSING("TExtensionAttachment::Disconnect");
}

void TCouplingSeam::AttachmentReset(TExtensionAttachment*)
{
    ONDA_MISSING("TExtensionAttachment::Reset");
}

void TCouplingSeam::AttachmentAddDirt(TExtensionAttachment*, float)
{
    ONDA_MISSING("TExtensionAttachment::AddDirt");
}

void TCouplingSeam::AttachmentBrakeWheels(TExtensionAttachment*, int)
{
    ONDA_MISSING("TExtensionAttachment::BrakeWheels");
}

int TCouplingSeam::AttachmentShaftCoupled(TExtensionAttachment*)
{
    ONDA_MISSING("TExtensionAttachment::Shaft");
    return 0;
}

void TCouplingSeam::AttachmentSetHydraulicsStrength(TExtensionAttachment*, float)
{
    ONDA_MISSING("TExtensionAttachment::Hydraulics");
}

TName TCouplingSeam::ActionName(TMachineAction*)
{
    ONDA_MISSING("TMachineAction::name");
    return TName();
}

void TCouplingSeam::ActionEnableOption(TMachineAction*)
{
    ONDA_MISSING("TMachineAction::flags");
}

int TCouplingSeam::ActionControl(TMachineAction*, int, int, void*, int)
{
    ONDA_MISSING("TMachineAction::Control");
    // 1 means not available; 0 would tell the caller that the switch was requested.
    return 1;
}

void TCouplingSeam::ActionReset(TMachineAction*)
{
    ONDA_MISSING("TMachineAction::Reset");
}

void TCouplingSeam::ActionOnInput(TMachineAction*)
{
    ONDA_MISSING("TMachineAction::OnInput");
}

void TCouplingSeam::ActionCouplingSignal(TMachineAction*, int)
{
    ONDA_MISSING("TMachineAction::OnCouplingSignal");
}

int TCouplingSeam::ActionIsSettled(TMachineAction*)
{
    ONDA_MISSING("TMachineAction::State");
    // 1 reads as a finished action; 0 would look like one that stays in the middle of switching.
    return 1;
}

TSyncObject* TCouplingSeam::ProxySyncObject(void* proxy)
{
    // A null proxy is an ordinary case and stays out of the log.
    if (proxy)
        ONDA_MISSING("TGameVehicleProxy");
    return nullptr;
}
