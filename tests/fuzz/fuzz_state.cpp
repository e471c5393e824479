// State saves: the save read back, its header checked and the listeners' passes
// run over the rest (a listener that reads a length-prefixed block in each pass, as managers do).
#include <vector>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"
#include "fuzz.h"

namespace
{
class TBlockReader : public TStateMethods
{
public:
    int OnStateSave(int pass, TStream* stream) override { return 0; }
    int OnStateLoad(int pass, TStream* stream) override
    {
        uint16_t length = 0;
        if (stream->Read(&length, 2) != 2)
            return 1;
        uint8_t block[256];
        return stream->Read(block, length % sizeof(block)) == int(length % sizeof(block)) ? 0 : 1;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TBlockReader reader;
    FuzzOpenFiles();
    static bool listening = false;
    if (!listening)
    {
        listening = true;
        gStateManager->AddMethod(&reader);
    }
    // The bytes as __Load passes them on once the file is read whole (the whole-file loader has a
    // target of its own, and its asynchronous reads cost a thread each under emulation).
    std::vector<uint8_t> copy(data, data + size);
    TMemoryStream stream;
    stream.OpenBuffer(copy.data(), int(copy.size()));
    gStateManager->__LoadStream(&stream);
    stream.data.Attach(nullptr, 0);
    // A repository named by the save stays requested until the next update: forget it.
    gResourceManager->requestedRepository.Set("");
    return 0;
}
