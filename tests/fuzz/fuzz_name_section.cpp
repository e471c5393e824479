// The name manager's cluster sections (table, pool, pool address), as cluster data installs them.
#include "core/system/memory.h"
#include "core/system/name.h"
#include "core/system/namemanager.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TNameManager* manager = New<TNameManager>();
    if (gNameManager)
        gNameManager->SetClusterId(TNameManager::kClusterId);
    TFuzzParts parts(data, size);
    std::string section[3];
    section[0] = parts.Next();
    section[1] = parts.Next();
    section[2] = parts.Next(true);
    for (int i = 0; i < 3; ++i)
        manager->SetSection(i, section[i].data(), int(section[i].size()));
    // Every entry of the table leads to a terminated text inside the pool.
    for (int i = 0; i + 8 <= int(section[0].size()) - 8; i += 8)
    {
        int32_t hash;
        memcpy(&hash, section[0].data() + 8 + i, 4);
        if (const char* text = manager->FindString(hash))
            (void)strlen(text);
    }
    return 0;
}
