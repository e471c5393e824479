// A machine's network record and a machine action's save chunk: byte 0 picks the reader (0 a
// vehicle's sync record, 1 an implement's, 2 an action chunk with byte 1 as its save version), the
// rest is the record. The implement has one joint action and one attachment with a shaft; the
// machines have no bodies. A refused record must leave every field as it was.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/stream/stream.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/savecontext.h"
#include "fuzz.h"
#include "fuzz_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JoinGameLinks();
    FuzzSetUp(data, size);
    if (size < 2)
        return 0;
    static TGameVehicle vehicle;
    static TGameVehicleExtension implement;
    static TMachineAction action;
    static TExtensionAttachment attachment;
    static TGameVehicleProxy vehicleProxy;
    static TGameVehicleExtensionProxy implementProxy;
    new (&action) TMachineAction();
    new (&attachment) TExtensionAttachment();
    action.actionType = kActionJointManipulation;
    action.JointManipulation.steps = 4;
    attachment.Shaft.modifier = 0;
    attachment.Shaft.modifierend = 1;
    vehicle.Active = implement.Active = 1;
    implement.aMachineAction.count = 1;
    implement.aMachineAction[0] = &action;
    implement.aExtensionAttachment.count = 1;
    implement.aExtensionAttachment[0] = &attachment;
    vehicleProxy.pVehicle = &vehicle;
    implementProxy.pVehicleExtension = &implement;
    vehicle.Fuel = 1.0f;
    action.State = sOff;
    implement.dirt = 1.0f;

    TMemoryStream stream;
    stream.Write(data + 1, int(size - 1));
    stream.Seek(0, kSeekStart);
    TGameSyncContext sync(&stream);
    switch (data[0] % 3)
    {
    case 0:
        // A record cut before its check constant changes nothing.
        if (vehicleProxy.OnLoadSync(&sync) != 0 && size < 1 + 2 + 112 && vehicle.Fuel != 1.0f)
            FuzzFinding("machine_sync", "a vehicle record cut short changed the vehicle");
        break;
    case 1:
        if (implementProxy.OnLoadSync(&sync) != 0 && (implement.dirt != 1.0f || action.State != sOff))
            FuzzFinding("machine_sync", "a refused implement record changed the implement");
        if (action.State < sOff || action.State > sMiddle)
            FuzzFinding("machine_sync", "an action took a state outside its states");
        break;
    default: {
        stream.Seek(1, kSeekStart);
        TGameSaveContext context(&stream, data[1], 0);
        if (action.OnLoadGame(&context) != 0 && action.State != sOff)
            FuzzFinding("machine_sync", "a refused action chunk changed the state");
        if (action.State < sOff || action.State > sMiddle)
            FuzzFinding("machine_sync", "an action took a state outside its states");
        break;
    }
    }
    FuzzResetNames();
    return 0;
}
