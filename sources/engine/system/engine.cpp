/*
 * Runs a whole program as one system script, with the type table built before it and the core
 * finalized after it.
 */
#include "engine/system/engine.h"

#include "core/cluster/cluster.h"
#include "core/system/core.h"
#include "core/system/log.h"
#include "engine/system/command.h"

int __EngineMain(const char* applicationName)
{
    __SetApplicationName(applicationName, "");
    LogMessage("WinMain", "start");
    gCluster->BuildTypeTable();
    gCommandManager->__SystemExecute("system/system");
    LogMessage("WinMain", "the end");
    __CoreFinalize();
    return 0;
}
