#pragma once
// Shared support of the fuzz targets. Each target defines LLVMFuzzerTestOneInput and feeds the
// bytes through the entry the engine itself uses. Built with the fuzz preset the targets link
// libFuzzer's driver; in the other builds they link runner.cpp and replay their corpus as tests.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream/stream.h"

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

// The user directory of the run: "user" in the scratch folder (created), so that nothing the engine
// keeps for the user lands elsewhere (fuzz_engine.cpp).
void FuzzUseUserDirectory();

// Runs job when the process ends, on the thread that runs the inputs (at most four jobs, the last
// given first): engine services and libraries a target started there are stopped on that thread,
// before the statics they use are destroyed (give the job after those statics exist).
void FuzzAtExit(void (*job)());

// Ends the process as a finding (the harness's own check failed), naming the target and what.
[[noreturn]] void FuzzFinding(const char* target, const char* what);

// Round trips of the loaders that have a writer: each accepted input is decoded, encoded, decoded
// again and encoded again, and both encodings must be the same bytes (equal records encode equally).
// write encodes what the last decode made into the bytes; read decodes bytes (false: refused).
template <class Write, class Read>
void FuzzRoundTrip(const char* target, Write write, Read read)
{
    std::string first, second;
    if (!write(&first))
        FuzzFinding(target, "what was read cannot be written");
    if (!read(first))
        FuzzFinding(target, "what was written cannot be read");
    if (!write(&second))
        FuzzFinding(target, "what was read again cannot be written");
    if (first != second)
        FuzzFinding(target, "what was written reads as other records");
}

// Calls read with a memory stream over a copy of the bytes (as a file read whole is read); its answer.
template <class Read>
bool FuzzReadBytes(const std::string& bytes, Read read)
{
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    TMemoryStream stream;
    stream.OpenBuffer(copy.data(), int(copy.size()));
    const bool accepted = read(&stream);
    stream.data.Attach(nullptr, 0);
    return accepted;
}

// Puts what write writes into a memory stream into out; false when write answers non-zero.
template <class Write>
bool FuzzWriteBytes(std::string* out, Write write)
{
    TMemoryStream stream;
    if (write(&stream) != 0)
        return false;
    out->assign(reinterpret_cast<const char*>(stream.data.data), size_t(stream.data.count));
    return true;
}

// Runs load (a repository load and what follows it) with fatal errors handled: one unwinds out of the
// load, which leaves the load depth counted and the repository being loaded named, and these are put
// at rest for the next load. False after a fatal error (fuzz_engine.cpp).
bool FuzzRepositoryLoad(void (*load)(const std::string& path), const std::string& path);
// Forgets every repository, association and request of the resource manager and frees the cluster's
// arrays (fuzz_engine.cpp).
void FuzzForgetRepositories();

// Splits the input into parts: each part but the last is a 2-byte little-endian length and that
// many bytes; the last takes the rest. Lengths past the end are cut.
// A value of type T at an offset of an input part, or the fallback when the part is too short.
template <class T>
T FuzzTake(const std::string& part, size_t offset, T otherwise)
{
    T value = otherwise;
    if (part.size() >= offset + sizeof(T))
        std::memcpy(&value, part.data() + offset, sizeof(T));
    return value;
}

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
