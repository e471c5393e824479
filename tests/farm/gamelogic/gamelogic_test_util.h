#pragma once
// Helpers of the game-logic tests: log capture and byte access to memory streams.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/log.h"

// Keeps the main log's messages while it lives.
class TLogCapture : public TLogListener
{
public:
    TLogCapture() : previous(gLog->GetListener()) { gLog->SetListener(this); }
    ~TLogCapture() override { gLog->SetListener(previous); }
    void OnLogMessage(int, const char* message) override { messages.push_back(message); }
    bool Contains(const std::string& text) const
    {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    TLogListener* previous;
    std::vector<std::string> messages;
};

inline uint32_t WordAt(TMemoryStream& stream, int offset)
{
    uint32_t v = 0;
    memcpy(&v, stream.GetPointer(offset), 4);
    return v;
}

// A stream that takes no bytes (every write comes short).
class TFullStream : public TMemoryStream
{
public:
    int Write(const void*, int) override { return 0; }
};
