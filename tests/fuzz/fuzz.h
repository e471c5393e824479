#pragma once
// Shared support of the fuzz targets. Each target defines LLVMFuzzerTestOneInput and feeds the
// bytes through the entry the engine itself uses. Built with the fuzz preset the targets link
// libFuzzer's driver; in the other builds they link runner.cpp and replay their corpus as tests.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Thrown in place of ending the process when the engine meets a fatal error: refusals that the
// engine makes fatal on purpose are handled input, not faults.
struct TFuzzFatal
{
};

// Turns the engine's fatal errors into TFuzzFatal and silences the log, once per process, and
// notes the input: the engine's own crash handler ends the process before libFuzzer could save
// it, so a crash writes it to the file ONDA_FUZZ_CRASH_FILE names.
void FuzzSetUp(const uint8_t* data, size_t size);

// Puts the name manager's tables and pools back as they were at the first call of the process: the
// names an input adds would otherwise pile up over the runs of one process until the name tables
// are full, which ends the program by design.
void FuzzResetNames();

// Writes the bytes to a scratch file of this process and returns its absolute path.
const std::string& FuzzWriteFile(const char* name, const uint8_t* data, size_t size);

// The process's scratch folder (created on first use, removed at exit).
const std::string& FuzzFolder();

// Works in the scratch folder (with a "data" folder in it) with the file system and the manager
// registry open, as the engine is once started (fuzz_engine.cpp, targets of engine loaders).
void FuzzOpenFiles();

// Splits the input into parts: each part but the last is a 2-byte little-endian length and that
// many bytes; the last takes the rest. Lengths past the end are cut.
class TFuzzParts
{
public:
    TFuzzParts(const uint8_t* data, size_t size) : data(data), size(size) {}
    std::string Next(bool last = false)
    {
        if (last || size < 2)
        {
            std::string rest(reinterpret_cast<const char*>(data), size);
            data += size;
            size = 0;
            return rest;
        }
        size_t n = data[0] | size_t(data[1]) << 8;
        data += 2;
        size -= 2;
        n = n < size ? n : size;
        std::string part(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
        return part;
    }

private:
    const uint8_t* data;
    size_t size;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
