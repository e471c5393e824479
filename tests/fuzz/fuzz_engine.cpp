/*
 * Gives the fuzz targets their engine surroundings: a scratch folder as working directory and file
 * root, a user directory inside it, and repository loads whose fatal errors become a false result.
 * FuzzOpenFiles takes effect once per process, while FuzzForgetRepositories clears what one input
 * loaded before the next one runs.
 */
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/cluster/cluster.h"
#include "engine/system/manager.h"
#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"
#include "fuzz.h"

void FuzzOpenFiles()
{
    static bool opened = false;
    if (opened)
        return;
    opened = true;
    // The folder change comes first, because "data" and the root "." are relative to it. An
    // existing "data" is accepted.
    if (chdir(FuzzFolder().c_str()) != 0 || (mkdir("data", 0755) != 0 && errno != EEXIST))
        abort();
    gManagerManager->lockState = kManagerInitialized;
    gFileStreamManager->SetRoot(".");
}

void FuzzUseUserDirectory()
{
    const std::string user = FuzzFolder() + "/user";
    if (mkdir(user.c_str(), 0700) != 0 && errno != EEXIST)
        abort();
    __SetUserDirectory(user.c_str());
}

bool FuzzRepositoryLoad(void (*load)(const std::string& path), const std::string& path)
{
    try
    {
        load(path);
    }
    catch (const TFuzzFatal&)
    {
        // The exception left the load midway, so its depth and current repository are reset by
        // hand; otherwise the next input would start as if inside that load.
        gResourceManager->loadDepth = 0;
        gResourceManager->loadingRepository = nullptr;
        gResourceManager->loadingBegin = gResourceManager->loadingEnd = nullptr;
        return false;
    }
    return true;
}

void FuzzForgetRepositories()
{
    // A resident repository stays for the life of the process, which here is one input's: it goes
    // once no cluster array views its records any more.
    std::vector<TRepository*> resident;
    // Gathered before FinalizeManager, while the manager still lists them.
    for (int i = 0; i < gResourceManager->repositories.GetCount(); ++i)
        if (gResourceManager->repositories[i].value->flags & kRepositoryResident)
            resident.push_back(gResourceManager->repositories[i].value);
    gResourceManager->FinalizeManager();
    gResourceManager->associations.Clear();
    gResourceManager->requestedRepository.Set("");
    gCluster->FreeArrays();
    for (TRepository* repository : resident)
        Delete(repository);
}
