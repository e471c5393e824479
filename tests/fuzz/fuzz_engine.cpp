#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "engine/system/manager.h"
#include "fuzz.h"

void FuzzOpenFiles()
{
    static bool opened = false;
    if (opened)
        return;
    opened = true;
    if (chdir(FuzzFolder().c_str()) != 0 || (mkdir("data", 0755) != 0 && errno != EEXIST))
        abort();
    gManagerManager->lockState = kManagerInitialized;
    gFileStreamManager->SetRoot(".");
}
