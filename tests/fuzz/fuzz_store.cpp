// Store files as the local store client reads them: the input is read once as the values file of a
// fixed definition and once as a definition; every value read back must be finite, and a store
// writes the values again.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz.h"
#include "network/store/localstore.h"

namespace
{
std::string Folder()
{
    char pattern[] = "/tmp/fuzz_storeXXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
        abort();
    return made;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static const std::string folder = Folder();
    static const std::string definition = folder + "/definition.txt";
    static const std::string values = folder + "/values.txt";
    static const std::string input = folder + "/input.txt";
    const char fixed[] = "stat harvested\nstat distance\nachievement first_harvest\n";
    WriteFile(definition, reinterpret_cast<const uint8_t*>(fixed), sizeof(fixed) - 1);
    WriteFile(input, data, size);

    TLocalStore store;
    if (!store.Open(definition, input))
        abort();
    for (const char* name : {"harvested", "distance"})
    {
        float value = 0.0f;
        if (!store.GetStat(name, &value) || !std::isfinite(value))
            abort();
    }
    remove(values.c_str());
    TLocalStore asDefinition;
    if (!asDefinition.Open(input, values))
        abort();
    asDefinition.SetStat("harvested", 1.0f);
    asDefinition.StoreStats();
    return 0;
}
