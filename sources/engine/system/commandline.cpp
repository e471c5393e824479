// The command line: `commandline` applies the recognised parameters as console variables.

#include <cstdio>
#include <cstring>

#include "core/system/text.h"
#include "engine/system/command.h"

namespace
{
// Looked up by name at the first SetInt, not here, so these objects don't depend on the variables
// being registered before them.
TDeferredVariable sWindowed("device_windowed");
TDeferredVariable sDetailLevel("device_detaillevel");
TDeferredVariable sSoundEnabled("sound_enabled");

int ApplyParameter(int index, const char* name, const char* value)
{
    if (index == 0)
        return 0;
    TDeferredVariable* variable = nullptr;
    // With this default, "windowed" alone sets 1 and "detaillevel" alone sets 5, while a given
    // value such as "detaillevel=3" is parsed and sets 3.
    int absent = 1;  // the value of a parameter given without "="
    if (strcmp(name, "windowed") == 0)
        variable = &sWindowed;
    else if (strcmp(name, "detaillevel") == 0)
    {
        variable = &sDetailLevel;
        absent = 5;
    }
    else if (strcmp(name, "sound_enabled") == 0)
        variable = &sSoundEnabled;
    else
    {
        gCommandManager->PrintError("'%s': undeclared command line parameter", name);
        return 0;
    }
    variable->SetInt(value ? __ParseDecimalInt(value) : absent);
    return 0;
}
}  // namespace

// The process command line as one text: the arguments separated by blanks, those with blanks in
// double quotes; cut to size - 1 characters.
int __GetCommandLine(char* buffer, int size)
{
    buffer[0] = 0;
    FILE* file = fopen("/proc/self/cmdline", "rb");
    if (!file)
        return 0;
    char raw[4096];
    // Each argument in this file ends with a zero byte, and the byte kept free here ends the last
    // one even when the read is cut at 4095 bytes.
    size_t n = fread(raw, 1, sizeof(raw) - 1, file);
    fclose(file);
    raw[n] = 0;
    int length = 0;
    auto put = [&](char c) {
        // Characters beyond size - 1 are dropped, which keeps one byte for the final zero.
        if (length < size - 1)
            buffer[length++] = c;
    };
    size_t i = 0;
    bool first = true;
    while (i < n)
    {
        const char* argument = raw + i;
        size_t argumentLength = strlen(argument);
        if (!first)
            put(' ');
        first = false;
        bool quote = strchr(argument, ' ') != nullptr || strchr(argument, '\t') != nullptr;
        if (quote)
            put('"');
        for (size_t k = 0; k < argumentLength; ++k)
            put(argument[k]);
        if (quote)
            put('"');
        // Steps over the argument and its zero byte, so an empty argument still moves the loop on.
        i += argumentLength + 1;
    }
    buffer[length] = 0;
    return length;
}

int __ApplyCommandLine(char* text)
{
    return __ParseCommandLine(text, ApplyParameter);
}

ONDA_COMMAND(commandline, "apply command line parameters", "Apply application specific command line parameters", 0)
{
    // The bind pass runs while a script is compiled and again when it is loaded, so the variables
    // must stay untouched then.
    if (flag)
        return 0;
    char text[1024];
    __GetCommandLine(text, sizeof(text));
    __ApplyCommandLine(text);
    return 0;
}

ONDA_VARIABLE(sound_enabled, TVariableValue::Int(1), kVariableNeverSaved, "Enable or disable sound at startup.") {}
