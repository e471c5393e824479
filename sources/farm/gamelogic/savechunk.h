#pragma once
// Reading past what a save holds: the bytes left in the chunk being read and stepping over a nested
// chunk that nothing takes.

#include <cstdint>

class TGameSaveContext;

// The bytes left in the innermost open chunk (everything up to the stream's end without one).
int32_t __ChunkRemaining(TGameSaveContext* context);
// Steps over the next nested chunk (marker, size, payload) without leaving the chunk around it; a
// failure is logged under the prefix. 0 or 1.
int __SkipChunk(TGameSaveContext* context, const char* prefix);
