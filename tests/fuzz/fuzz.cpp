#include "fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "core/system/fatal.h"
#include "core/system/log.h"

namespace
{
const uint8_t* gInput = nullptr;
size_t gInputSize = 0;

void SaveInput(int signal)
{
    const char* path = getenv("ONDA_FUZZ_CRASH_FILE");
    if (!path || !*path)
        return;
    FILE* f = fopen(path, "wb");
    if (!f)
        return;
    if (gInputSize)
        fwrite(gInput, 1, gInputSize, f);
    fclose(f);
    fprintf(stderr, "fuzz: signal %d: input written to %s\n", signal, path);
}

[[noreturn]] void ThrowOnFatal(const char*)
{
    throw TFuzzFatal();
}

void RemoveFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(FuzzFolder(), ignored);
}
}  // namespace

void FuzzSetUp(const uint8_t* data, size_t size)
{
    gInput = data;
    gInputSize = size;
    static bool done = false;
    if (done)
        return;
    done = true;
    __AddCrashCallback(SaveInput);
    __SetHeadless(1);
    __SetTerminationListener(ThrowOnFatal);
    if (gLog)
        gLog->flags |= kLogFlagMuted;
}

const std::string& FuzzFolder()
{
    static std::string folder;
    if (folder.empty())
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/onda-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
        {
            perror("mkdtemp");
            abort();
        }
        folder = pattern;
        atexit(RemoveFolder);
    }
    return folder;
}

const std::string& FuzzWriteFile(const char* name, const uint8_t* data, size_t size)
{
    static std::string path;
    path = FuzzFolder() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0)
    {
        perror(path.c_str());
        abort();
    }
    return path;
}
