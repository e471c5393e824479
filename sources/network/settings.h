#pragma once
// The multiplayer settings (console variables `multiplayer.*`), read through deferred references.

#include <cstdint>

#include "engine/system/command.h"

// A port setting: the variable's value as an int (a float truncated, a name as its hash, other
// types -1), used as a 16-bit port.
uint16_t __GetPortSetting(TDeferredVariable* variable);
// The text of an address setting ("" when the variable is missing).
const char* __GetAddressSetting(TDeferredVariable* variable);

// The ports of a game session (its server's and a client's) and of the local network's broadcast.
extern TDeferredVariable gGamePortServer;
extern TDeferredVariable gGamePortClient;
extern TDeferredVariable gBroadcastPortServer;
extern TDeferredVariable gBroadcastPortClient;
