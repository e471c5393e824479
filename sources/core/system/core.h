#pragma once
// Core start and stop, the core globals and the application/user-directory names.
// Core start runs from a static object with init_priority(101) (core.cpp), so every ordinary static
// initialiser already sees the timer, the root cluster, the name manager, the plugin registry, the
// file-system lock and the main log.

#include <cstdint>

#include "core/system/name.h"

class TTimer;
class TCluster;
class TNameManager;
class TPluginManager;
class TFileStreamManager;
class TLog;

extern TTimer* gTimer;
extern TCluster* gCluster;
extern TNameManager* gNameManager;
extern TPluginManager* gPluginManager;
extern TFileStreamManager* gFileStreamManager;
extern TLog* gLog;

// Core start: timer, root cluster, name manager (cluster id 1), plugin registry, file-system lock
// (locked), main log "system.log"; returns 0.
int __CoreInitialize();
// Core stop (only when started): cluster arrays, timer, root cluster, name manager, plugin
// registry and file-system lock are freed; the main log stays. Returns 0.
int __CoreFinalize();
int __IsCoreStarted();

// The application name and its variant (used for cache folders and crash-log names).
void __SetApplicationName(TName name, TName variant);
void __SetApplicationName(const char* name, const char* variant = "");
TName __GetApplicationName();
TName __GetApplicationVariant();

// The user directory (the main log waits for it).
void __SetUserDirectory(TName directory);
void __SetUserDirectory(const char* directory);
TName __GetUserDirectory();
// The user directory's text as last set, kept in a buffer of its own (readable from a signal
// handler; empty when none is set).
const char* __GetUserDirectoryText();

// The main thread's id (recorded by a static initialiser).
uint64_t __GetMainThreadId();
int __IsMainThread();
