// Command-script text: tokenized, built and bound as scripts and typed lines are (not executed).
#include <string>

#include "core/stream/stream.h"
#include "engine/system/command.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzResetNames();
    std::string text(reinterpret_cast<const char*>(data), size);
    TCommandProgram program;
    program.Build(text.c_str());
    program.Bind();
    // The compiled form of what was built reads back.
    TMemoryStream stream;
    if (program.SaveToStream(&stream) == 0)
    {
        stream.Seek(0, kSeekStart);
        TCommandProgram loaded;
        loaded.LoadFromStream(&stream);
    }
    return 0;
}
