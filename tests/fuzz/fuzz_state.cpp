// State saves: the save read back, its header checked and the listeners' passes
// run over the rest (a listener that reads a length-prefixed block in each pass, as managers do); an
// accepted save is saved again and read back.
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"
#include "fuzz.h"

namespace
{
// Reads a length-prefixed block in each pass, as managers do, and writes back what it read.
class TBlockReader : public TStateMethods
{
public:
    int OnStateSave(int pass, TStream* stream) override
    {
        const std::string& block = blocks[pass % 5];
        const uint16_t length = lengths[pass % 5];
        return stream->Write(&length, 2) == 2 && stream->Write(block.data(), int(block.size())) == int(block.size())
                   ? 0
                   : 1;
    }
    int OnStateLoad(int pass, TStream* stream) override
    {
        uint16_t length = 0;
        if (stream->Read(&length, 2) != 2)
            return 1;
        uint8_t block[256];
        const int n = int(length % sizeof(block));
        if (stream->Read(block, n) != n)
            return 1;
        lengths[pass % 5] = length;
        blocks[pass % 5].assign(reinterpret_cast<const char*>(block), size_t(n));
        return 0;
    }
    uint16_t lengths[5] = {};
    std::string blocks[5];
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
    const bool accepted = gStateManager->__LoadStream(&stream) == 0;
    stream.data.Attach(nullptr, 0);
    if (accepted)
        FuzzRoundTrip(
            "state",
            [](std::string* out) {
                return FuzzWriteBytes(out, [](TStream* stream) { return gStateManager->__SaveStream(stream); });
            },
            [](const std::string& bytes) {
                return FuzzReadBytes(bytes, [](TStream* stream) { return gStateManager->__LoadStream(stream) == 0; });
            });
    // A repository named by the save stays requested until the next update: forget it.
    gResourceManager->requestedRepository.Set("");
    return 0;
}
