// The scenario list "scenario/scenarios.info", read as the scenario menu reads it on its show, in the
// English list and in another language.
#include "farm/gamelogic/flowmenus/scenariomenu.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TScenarioList list;
    try
    {
        for (const char* language : {"en", "de"})
        {
            const int count = ParseScenarioList(reinterpret_cast<const char*>(data), size, language, &list);
            // Every scenario read has a name to show.
            for (int i = 0; i < count; ++i)
                if (!list.aScenario[i].name.GetText())
                    __builtin_trap();
        }
    }
    catch (const TFuzzFatal&)
    {
    }
    return 0;
}
