#pragma once
// Log channels. The main log "system.log" (gLog) is created by core start.

#include <cstdarg>
#include <cstdint>

#include "core/system/name.h"

class TLogStorage;

// Listener of a channel: OnLogMessage (its second virtual operation) receives (0, message) after
// every message written to the channel.
class TLogListener
{
public:
    virtual ~TLogListener() {}
    virtual void OnLogMessage(int zero, const char* message) = 0;
};

enum
{
    kLogFlagMain = 0x01,
    kLogFlagAppend = 0x08,
    kLogFlagUnbuffered = 0x10,
    kLogFlagMuted = 0x20,
    kLogFlagUserDirectory = 0x40,
    kLogFlagRaw = 0x80,

    kLogLevelMessage = 0,
    kLogLevelWarning = 50,
    kLogLevelError = 90,
    kLogLevelFatal = 100,

    kLogMessageSize = 4048,  // a message is cut at 4,047 characters
    kLogLineSize = 1024,     // a line is cut at 1,023 characters
};

class TLog
{
public:
    TLog(const char* fileName, const char* title, const char* description, uint32_t flags);

    // Level 0, no prefix.
    void Printf(const char* format, ...);
    // The prefix followed by the formatted message.
    void Print(int level, const char* prefix, const char* format, ...);
    // As Print; the source text is accepted and not used.
    void PrintLevel(const char* source, int level, const char* prefix, const char* format, ...);
    void VPrint(int level, const char* prefix, const char* format, va_list args);
    // Releases the storage: buffered lines, the file, the storage itself.
    void Close();

    void SetListener(TLogListener* l) { listener = l; }
    TLogListener* GetListener() const { return listener; }
    uint32_t GetFlags() const { return flags; }
    TLogStorage* GetStorage() const { return storage; }

public:
    int32_t enabled;
    uint32_t flags;
    TLogStorage* storage;
    TLogListener* listener;
};

// The main log (null before core start).
extern TLog* gLog;

// Main-log helpers, no-ops while gLog is null:
//   LogMessage: level 0,  prefix "<method>(): "
//   LogWarning: level 50, prefix "<method>(): warning: "
//   LogError:   level 90, prefix "<method>(): error: "
void LogMessage(const char* method, const char* format, ...);
void LogWarning(const char* method, const char* format, ...);
void LogError(const char* method, const char* format, ...);
void VLogLevel(int level, const char* method, const char* kind, const char* format, va_list args);
