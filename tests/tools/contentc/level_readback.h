#pragma once
// Support of the read-back tests that compile a small level inside the running engine and draw it.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/system/core.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/gamerecords.h"
#include "tools/contentc/compiler.h"

// Writes the manifest text to folder/<name>.toml and compiles it to folder/<name>.data; the file
// system's root and lock and the managers' lock state, which the compiler changes, are put back.
inline int CompileLevelText(const std::string& folder, const std::string& name, const std::string& text,
                            TCompileResult* result)
{
    const int savedLock = gManagerManager->lockState;
    const int32_t savedLocked = gFileStreamManager->locked;
    const TName savedRoot = gFileStreamManager->root;
    __GetGameRecordClass(125);
    {
        std::ofstream file(folder + "/" + name + ".toml", std::ios::binary | std::ios::trunc);
        file << text;
    }
    const int failed = CompileManifest(folder + "/" + name + ".toml", folder + "/" + name + ".data", result);
    gFileStreamManager->locked = savedLocked;
    gFileStreamManager->root = savedRoot;
    gManagerManager->lockState = savedLock;
    return failed;
}

// Whether a read-back pixel differs from the background colour (more than 24 over its three channels).
inline bool DiffersFromBackground(uint32_t c, uint32_t background)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d += std::abs(int((c >> shift) & 0xFF) - int((background >> shift) & 0xFF));
    return d > 24;
}
