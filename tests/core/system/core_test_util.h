#pragma once
// Helpers of the core tests.

#include <cstdio>

#include "core/system/fatal.h"
#include "core/system/log.h"

// Forwards every main-log message to stderr, so death tests can match what the log received.
class TStderrLogListener : public TLogListener
{
public:
    void OnLogMessage(int, const char* message) override
    {
        fprintf(stderr, "LOG: %s\n", message);
        fflush(stderr);
    }
};

// In a death-test child: no message box, main-log messages on stderr.
inline void PrepareDeathChild()
{
    static TStderrLogListener listener;
    __SetHeadless(1);
    if (gLog)
        gLog->SetListener(&listener);
}
