// Language files ("olng") as the localization manager loads them from the data folder.
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "engine/localization/localization.h"
#include "engine/system/manager.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    FuzzWriteFile("data/input.language", data, size);
    TLocalizationManager* m = gLocalizationManager;
    m->LoadLanguageFile("data/input.language");
    m->SetSection(0, nullptr, 0);
    m->codes.SetCount(0);
    m->pool.Attach(nullptr, 0);
    m->requested = TName();
    return 0;
}
