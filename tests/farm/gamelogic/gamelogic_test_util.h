#pragma once
// Helpers of the game-logic tests: log capture (the shared one) and byte access to memory streams.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/log.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"

// A wide text cut to 8 bits a character (the tests' texts are ASCII; the euro sign U+20AC reads 0xAC).
inline std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(char(c));
    return out;
}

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

// The console's output of the commands a test runs.
class TCommandOutput : public TCommandMethods
{
public:
    // Errors without the console's "^Ierror: " lead (its colour code and the word).
    void OnCommandOutput(const char* text, int level) override
    {
        std::string line(text);
        if (level && line.rfind("^Ierror: ", 0) == 0)
            line.erase(0, 9);
        (level ? errors : lines).push_back(line);
    }
    std::vector<std::string> lines, errors;
};
