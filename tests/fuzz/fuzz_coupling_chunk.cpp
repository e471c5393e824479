// The coupling save chunks as a saved game carries them: byte 0 picks the chunk (even: a vehicle
// connector's, odd: an extension attachment's), byte 1 the save version, the rest is the chunk's
// payload, read by the record's OnLoadGame. The machinery slot 40 holds an implement with one
// attachment and its hitch; the connector has two hooks. A refused chunk couples nothing.
#include <cstdlib>
#include <new>

#include "core/stream/stream.h"
#include "engine/render/prop.h"
#include "engine/system/node.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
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
    static TGameVehicleExtension implement;
    static TExtensionAttachment attachment;
    static THookHitch hitch;
    static TVehicleConnector connector;
    static THook hooks[2];
    new (&attachment) TExtensionAttachment();
    new (&hitch) THookHitch();
    new (&connector) TVehicleConnector();
    // The implement in machinery slot 40: a shown prop whose proxy is the implement's.
    static TGameVehicleExtensionProxy proxy;
    static TProp prop;
    static TNode propNode;
    propNode.flags |= kNodeVisible | kNodeVisibleInherited;
    prop.pNode = &propNode;
    proxy.pVehicleExtension = &implement;
    implement.pProxy = &proxy;
    prop.pProxy = &proxy;
    MachinerySystem.slotCount = 41;
    MachinerySystem.aSlot[40].pProp = &prop;
    implement.aExtensionAttachment.count = 1;
    implement.aExtensionAttachment[0] = &attachment;
    attachment.pExtension = &implement;
    attachment.pHookHitch = &hitch;
    hitch.pAttachment = &attachment;
    for (int i = 0; i < 2; ++i)
    {
        new (&hooks[i]) THook();
        hooks[i].pConnector = &connector;
        connector.Hook.aHook[connector.Hook.aHook.count++] = &hooks[i];
    }

    TMemoryStream stream;
    stream.Write(data + 2, int(size - 2));
    stream.Seek(0, kSeekStart);
    TGameSaveContext context(&stream, data[1], 0);
    const int failed = data[0] % 2 ? attachment.OnLoadGame(&context) : connector.OnLoadGame(&context);
    if (failed && !(data[0] % 2) && (connector.pExtAttachment || connector.pAttachedWith))
        FuzzFinding("coupling_chunk", "a refused connector chunk left a coupling");
    if (!failed && connector.pExtAttachment && connector.pExtAttachment != &attachment)
        FuzzFinding("coupling_chunk", "coupled to something that is not the slot's attachment");
    FuzzResetNames();
    return 0;
}
