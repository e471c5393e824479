#pragma once
// The machines' calls into the coupling parts (connectors with their hydraulics, extension
// attachments with their shafts), the machine actions and the network proxies of the machines.
// Each call names the operation it stands for. Until those parts exist, the default answers
// "nothing coupled" and logs an error on the first call of each operation, so that a machine
// whose data has such parts says so; tests install recording fakes.

#include <cstdint>

#include "core/system/name.h"

class TVehicleConnector;
class TExtensionAttachment;
class TMachineAction;
class TGameVehicle;
class TGameVehicleExtension;
class TSyncObject;

// Connector connection state: an implement hangs on it.
enum
{
    kConnectorConnected = 4,
    kAttachmentCoupled = 4,
};

class TCouplingSeam
{
public:
    virtual ~TCouplingSeam() {}

    // ---- TVehicleConnector ----
    // `_Status` (kConnectorConnected: coupled).
    virtual int ConnectorStatus(TVehicleConnector* connector);
    // `pExtAttachment`, or null.
    virtual TExtensionAttachment* ConnectorAttachment(TVehicleConnector* connector);
    // `pVehicle`, or null.
    virtual TGameVehicle* ConnectorVehicle(TVehicleConnector* connector);
    // TVehicleConnector::Disconnect: 1 lets go at once, 0 lowers a lifted implement first.
    virtual void ConnectorDisconnect(TVehicleConnector* connector, int immediate);
    // The connector's reset (machine reset).
    virtual void ConnectorReset(TVehicleConnector* connector);
    // The shop item's hydraulics strength for the connector's hydraulics.
    virtual void ConnectorSetHydraulicsStrength(TVehicleConnector* connector, float strength);
    // The hydraulics hold the implement, the connector is connected and the lift is down (msDown).
    virtual int ConnectorHoldsLowered(TVehicleConnector* connector);

    // ---- TExtensionAttachment ----
    // `Status` (kAttachmentCoupled: coupled).
    virtual int AttachmentStatus(TExtensionAttachment* attachment);
    // `pExtension` and `pVehConnector`, or null.
    virtual TGameVehicleExtension* AttachmentExtension(TExtensionAttachment* attachment);
    virtual TVehicleConnector* AttachmentConnector(TExtensionAttachment* attachment);
    // TExtensionAttachment::Disconnect (a coupled attachment asks its connector to let go).
    virtual void AttachmentDisconnect(TExtensionAttachment* attachment);
    // The attachment's reset (machine reset).
    virtual void AttachmentReset(TExtensionAttachment* attachment);
    // Add dirt: the implement's dirt and down the chain of coupled implements.
    virtual void AttachmentAddDirt(TExtensionAttachment* attachment, float amount);
    // Wheel brakes of the support wheels (non-zero: parked).
    virtual void AttachmentBrakeWheels(TExtensionAttachment* attachment, int parked);
    // The shaft is coupled (`Shaft.Status` 2).
    virtual int AttachmentShaftCoupled(TExtensionAttachment* attachment);
    // The shop item's hydraulics strength for the attachment's hydraulics record, when it has one.
    virtual void AttachmentSetHydraulicsStrength(TExtensionAttachment* attachment, float strength);

    // ---- TMachineAction ----
    virtual TName ActionName(TMachineAction* action);
    // Sets the option-enabled bit (0x1) of the action's flags.
    virtual void ActionEnableOption(TMachineAction* action);
    // TMachineAction::Control (control, source, sender, skip check): 0 requested, 1 not available.
    virtual int ActionControl(TMachineAction* action, int control, int source, void* sender, int skipCheck);
    // The action's reset.
    virtual void ActionReset(TMachineAction* action);
    // The reset of all actions of a machine (their animations share one slot counter).
    virtual void ActionsReset(TMachineAction* const* actions, int count)
    {
        for (int i = 0; i < count; ++i)
            if (actions[i])
                ActionReset(actions[i]);
    }
    // TMachineAction::OnInput: the action reads its keys.
    virtual void ActionOnInput(TMachineAction* action);
    // The action's reaction to a coupling notification (the sc codes of the connectors).
    virtual void ActionCouplingSignal(TMachineAction* action, int code);
    // The action's state is sOff or sOn (not switching).
    virtual int ActionIsSettled(TMachineAction* action);

    // ---- TGameVehicleProxy and TGameVehicleExtensionProxy ----
    // The proxy as the multiplayer manager's synchronised object, or null.
    virtual TSyncObject* ProxySyncObject(void* proxy);

    // ---- TShowRoom ----
    // The vehicle on show in the showroom, or null (none is the normal answer without a showroom).
    virtual TGameVehicle* ShowRoomVehicle() { return nullptr; }
};

extern TCouplingSeam* gCouplingSeam;
