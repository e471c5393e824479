#pragma once
// The program's start and its crash log. The entry names the application, refuses a second
// instance, hooks the crash path, starts and stops the report service and hands everything else to
// the system script "system/system". A crash appends one entry of two lines to
// "<application>.crash.log" in the user folder, then lets the device manager tell its listeners
// (the game logic manager writes the crash auto-save).

#include "core/system/fatal.h"
#include "core/system/sync.h"

// The entry's steps; 1 at once when the single-instance lock is held elsewhere, else 0 when the
// system script has returned and the core has stopped.
int __GameMain(const TMutex* singleInstance);

// Prepares what the crash entry needs, so that it is written with async-signal-safe calls only:
// the default user folder ("<games folder>/Quellmark"), the application name, the version text
// and the local time offset.
void __PrepareCrashLog();

// The crash callback: the crash-log entry, the cursor released, the file system and user folder
// defaults for the crash auto-save, then the device manager's crash report.
void WinCrashCallback(TExceptionHandlerInfo* info);
