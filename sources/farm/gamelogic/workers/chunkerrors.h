#pragma once
// The failure lines of the workers' save chunks: "<owner>::OnSaveGame(): error: save context write
// error (<field>)" and the load counterpart (which also marks the context's short read); both 1.

#include "core/system/log.h"
#include "farm/gamelogic/savecontext.h"

inline int ChunkWriteFailed(const char* method, const char* field)
{
    LogError(method, "save context write error (%s)", field);
    return 1;
}

inline int ChunkReadFailed(TGameSaveContext* context, const char* method, const char* field)
{
    LogError(method, "load context read error (%s)", field);
    context->SetError(kSaveErrorShortRead);
    return 1;
}
