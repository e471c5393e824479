// Compiled command programs ("cp10") as read back from the script cache.
#include <vector>

#include "core/stream/stream.h"
#include "engine/system/command.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzResetNames();
    // The stream takes a writable buffer, while libFuzzer's input is const and must stay
    // unmodified.
    std::vector<uint8_t> copy(data, data + size);
    TMemoryStream stream;
    stream.OpenBuffer(copy.data(), int(copy.size()));
    TCommandProgram program;
    if (program.LoadFromStream(&stream) == 0)
        for (int i = 0; i < program.GetInstructionCount(); ++i)
            (void)program.GetInstruction(i);
    // The stream was opened on the vector's storage, so it is detached here and the vector alone
    // releases that memory.
    stream.data.Attach(nullptr, 0);
    return 0;
}
