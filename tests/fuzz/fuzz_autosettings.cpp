// The adapter table "data/gpu.info" and the record "autosettings.save", read by the automatic
// settings check as the device manager calls it at start.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/system/core.h"
#include "farm/gamelogic/detailpreset.h"
#include "fuzz.h"

namespace
{
void WriteBytes(const std::string& path, const std::string& bytes)
{
    if (FILE* f = fopen(path.c_str(), "wb"))
    {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    static bool prepared = [] {
        setenv("ONDA_MESSAGEBOX_ANSWER", "no", 1);
        FuzzUseUserDirectory();
        return true;
    }();
    (void)prepared;
    TFuzzParts parts(data, size);
    std::string table = parts.Next();
    std::string record = parts.Next();
    std::string description = parts.Next(true);
    WriteBytes("data/gpu.info", table);
    // An empty record part stands for a first start (no record at all).
    const std::string recordPath = FuzzFolder() + "/user/autosettings.save";
    if (record.empty())
        remove(recordPath.c_str());
    else
        WriteBytes(recordPath, record);
    try
    {
        (void)GetGpuPerformanceScore(description.c_str());
        AutoSettingsCheck(description.c_str(), nullptr);
    }
    catch (const TFuzzFatal&)
    {
    }
    return 0;
}
