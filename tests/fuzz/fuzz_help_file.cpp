// The level's help file "<level>.help", read as the help editor's reload reads it.
#include "farm/gamelogic/help/helpmessage.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    FuzzResetNames();
    static THelpMessageSystem help;
    FuzzWriteFile("level.help", data, size);
    try
    {
        help.Load("level.help");
        help.FindNearby(TVector(0.0f, 0.0f, 0.0f, 1.0f));
    }
    catch (const TFuzzFatal&)
    {
    }
    return 0;
}
