// For tests that start the game in a forked child.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

// In the child: enters the data root and points the user, cache and runtime folders below root.
// Ends the child with code 200 when the data root cannot be entered.
inline void EnterProgramFolders(const std::string& data, const std::string& root)
{
    if (chdir(data.c_str()) != 0)
        _exit(200);
    setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
}
