#pragma once
// Helpers of the core tests.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

// Keeps every message a channel receives.
class TCaptureLogListener : public TLogListener
{
public:
    void OnLogMessage(int zero, const char* message) override
    {
        zeros += zero != 0;
        messages.push_back(message);
    }
    std::vector<std::string> messages;
    int zeros = 0;  // calls whose first argument was not 0
};

// In a death-test child: no message box, main-log messages on stderr.
inline void PrepareDeathChild()
{
    static TStderrLogListener listener;
    __SetHeadless(1);
    if (gLog)
        gLog->SetListener(&listener);
}

// The lines of a file, without their line breaks.
inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}
