#pragma once
// Start-up of an engine program. Core start and every static registration have already run when
// the program's entry calls this.

// Sets the application name, completes the class registry, runs the system script "system/system"
// from the data root (the current directory), then stops the core. Returns the process exit code.
int __EngineMain(const char* applicationName);
