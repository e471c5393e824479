// The machinery save chunk's payload at a save version: byte 0 is the version, the rest the payload.
// The level has four machine props without machines and a pool of the seeds' model, so every slot
// the chunk names past them is beyond the pool. A refused chunk may leave machines created, never a
// slot outside the pool.
#include <cstring>

#include "engine/render/prop.h"
#include "engine/system/node.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/savecontext.h"
#include "fuzz.h"
#include "fuzz_links.h"

namespace
{
void Level()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    TNode* root = gNodeManager->CreateNode(TName("$machineryrootnode"));
    for (int i = 0; i < 4; ++i)
    {
        TNode* n = gNodeManager->CreateNode(TName("MachineProp"));
        root->AttachChild(n, 1);
        n->AddObject(new TProp());
        n->SetVisible(0, 0);
    }
    // The seeds' model: a pool with one copy.
    gPropManager->CreatePropData(gPropManager->CreatePool(TName("tractor110")), gNodeManager->CreateNode(TName("Copy")));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JoinGameLinks();
    FuzzSetUp(data, size);
    if (size < 1)
        return 0;
    FuzzOpenFiles();
    Level();
    MachinerySystem.Initialize();
    MachinerySystem.ReleaseAll();
    if (MachinerySystem.slotCount != 4)
        FuzzFinding("machinery_chunk", "the level's props are not the slots");

    TMemoryStream stream;
    stream.Write(data + 1, int(size - 1));
    stream.Seek(0, kSeekStart);
    TGameSaveContext context(&stream, data[0], 0);
    MachinerySystem.OnLoadGame(&context);
    if (MachinerySystem.slotCount != 4)
        FuzzFinding("machinery_chunk", "a chunk changed the slot count");
    FuzzResetNames();
    return 0;
}
