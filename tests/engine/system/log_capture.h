/*
 * Takes the place of the main log's listener while it lives and keeps the messages, so that a test
 * can search them afterwards; with no main log it stays empty.
 */
#pragma once
// A capture of main-log messages for tests.

#include <string>
#include <vector>

#include "core/system/log.h"

// Captures the messages of the main log.
class TLogCapture : public TLogListener
{
public:
    TLogCapture() : previous(gLog ? gLog->GetListener() : nullptr)
    {
        if (gLog)
            gLog->SetListener(this);
    }
    ~TLogCapture() override
    {
        if (gLog)
            gLog->SetListener(previous);
    }
    void OnLogMessage(int, const char* message) override { lines.push_back(message); }
    int Count(const std::string& text) const
    {
        int n = 0;
        // Counts messages, not matches: a line holding the text twice adds 1.
        for (const auto& line : lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
    bool Contains(const std::string& text) const { return Count(text) > 0; }
    std::vector<std::string> lines;
    TLogListener* previous;
};
