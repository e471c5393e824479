/*
 * Writes and reads the nested chunks of a saved game over a seekable stream. Writing puts down a
 * marker and a stand-by size, lets the owner's callback write its payload, then seeks back to
 * store the real size. Reading checks the marker, pushes a record on the chunks stack, runs the
 * callback and puts the stream at the chunk's stored end, so one bad chunk does not upset its
 * neighbours. Content faults are left in error while the load carries on, so a caller has to look
 * at GetError as well as the result.
 */
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/savechunk.h"

#include <cstdint>

#include "core/system/log.h"

TGameSaveContext::TGameSaveContext(TStream* s, int32_t v, int32_t isSaving)
    : version(v), stream(s), marker(), saving(isSaving), error(0), depth(0)
{
    // The chunk records are written before they are read: no need to clear them.
}

int TGameSaveContext::_SetMarker(TName chunkMarker)
{
    if (chunkMarker.IsEmpty())
    {
        LogError("TGameSaveContext::SetMarkerGeneric", "invalid chunk index");
        return 1;
    }
    // The marker goes out as its 32-bit value; the member marker changes only once that write has
    // succeeded.
    int32_t value = chunkMarker.GetValue();
    if (stream->Write(&value, 4) != 4)
        return 1;
    marker = chunkMarker;
    return 0;
}

int TGameSaveContext::_GetMarker(TName chunkMarker)
{
    // The four bytes are consumed even when the marker is a different one, which leaves the stream
    // at the size field, where _RecurseLoad expects it.
    int32_t value = 0;
    if (stream->Read(&value, 4) != 4)
    {
        error = kSaveErrorMarkerRead;
        LogError("TGameSaveContext::GetMarkerGeneric", "unable to read chunk '%s' id", chunkMarker.GetString());
        return 1;
    }
    if (value != chunkMarker.GetValue())
    {
        error = kSaveErrorMarker;
        LogError("TGameSaveContext::GetMarkerGeneric", "invalid chunk '%s' marker ('%s')", chunkMarker.GetString(),
                 TName::FromValue(value).GetString());
        return 1;
    }
    marker = chunkMarker;
    return 0;
}

int TGameSaveContext::_RecurseSave(TName chunkMarker, void* object, TChunkCall save)
{
    if (_SetMarker(chunkMarker))
        return 1;
    // The position itself fills the size field until the payload's length is known. With the field
    // at 100 and 20 bytes of payload, e is 124 and the stored size 24, since the field counts
    // itself. The last seek returns to e so that the next chunk follows this one.
    int32_t p = stream->GetPosition();
    if (stream->Write(&p, 4) != 4)
        return 1;
    if (save(object, this) != 0)
        return 1;
    int32_t e = stream->GetPosition();
    int32_t size = e - p;
    if (stream->Seek(p, kSeekStart) != 0)
        return 1;
    if (stream->Write(&size, 4) != 4)
        return 1;
    if (stream->Seek(e, kSeekStart) != 0)
        return 1;
    return 0;
}

int TGameSaveContext::_RecurseLoad(TName chunkMarker, void* object, TChunkCall load)
{
    int r = _GetMarker(chunkMarker);
    int32_t s = stream->GetPosition();
    int32_t size = 0;
    if (stream->Read(&size, 4) != 4)
    {
        error = kSaveErrorSizeRead;
        LogError("TGameSaveContext::RecurseLoad", "unable to read '%s' chunk size", marker.GetString());
        return 1;
    }
    if (depth >= kGameSaveMaxChunks)
    {
        // Deeper nesting than the game ever writes: the chunk is skipped like a foreign one.
        error = kSaveErrorMarker;
        LogError("TGameSaveContext::RecurseLoad", "chunk '%s' nested too deep", marker.GetString());
        const int64_t wide = int64_t(s) + int64_t(size);
        if (wide < 0 || wide > INT32_MAX || stream->Seek(int32_t(wide), kSeekStart) != 0)
        {
            error = kSaveErrorSeek;
            LogError("TGameSaveContext::SeekChunkEnd", "error seeking to %lldb", static_cast<long long>(wide));
            return 1;
        }
        return 0;
    }
    TGameSaveChunk& chunk = chunks[depth++];
    chunk.marker = marker;
    chunk.start = s;
    chunk.size = size;
    // A foreign marker still has a size, so the chunk is stepped over without calling the owner.
    // The result is 0 and the error code stays set.
    if (r != 0)
    {
        SeekChunkEnd();
        --depth;
        return 0;
    }
    // An owner's failure is recorded but does not end the load: the chunks after this one can
    // still be read.
    if (load(object, this) != 0)
    {
        error = kSaveErrorOwner;
        LogError("TGameSaveContext::RecurseLoad", "error loading chunk '%s'. save game could be invalid.",
                 chunk.marker.GetString());
    }
    int32_t n = stream->GetPosition() - s;
    if (n != size)
    {
        error = kSaveErrorReadSize;
        LogError("TGameSaveContext::RecurseLoad", "invalid '%s' chunk read size %d (should be %d)",
                 chunk.marker.GetString(), n, size);
        if (SeekChunkEnd() != 0)
            return 1;
    }
    if (depth > 0)
        --depth;
    return 0;
}

int TGameSaveContext::SeekChunkEnd()
{
    if (depth <= 0)
    {
        error = kSaveErrorNoChunk;
        return 1;
    }
    const TGameSaveChunk& chunk = chunks[depth - 1];
    // A damaged size can put the end past the stream's range: that end is unreachable, not wrapped.
    const int64_t wide = int64_t(chunk.start) + int64_t(chunk.size);
    const int32_t end = wide < 0 || wide > INT32_MAX ? -1 : int32_t(wide);
    if (end < 0 || stream->Seek(end, kSeekStart) != 0)
    {
        error = kSaveErrorSeek;
        LogError("TGameSaveContext::SeekChunkEnd", "error seeking to %lldb", static_cast<long long>(wide));
        return 1;
    }
    return 0;
}

int32_t __ChunkRemaining(TGameSaveContext* context)
{
    TStream* stream = context->GetStream();
    const int64_t position = stream->GetPosition();
    int64_t left = int64_t(stream->GetSize()) - position;
    if (context->depth > 0)
    {
        // A chunk's size comes from the file: never more than the stream holds, never below 0.
        const TGameSaveChunk& chunk = context->chunks[context->depth - 1];
        // With a chunk at 100 of size 24 and the stream at 110, 14 bytes are left; if the stream
        // ends at 120, the answer is 10.
        const int64_t inChunk = int64_t(chunk.start) + chunk.size - position;
        left = inChunk < left ? inChunk : left;
    }
    return int32_t(left < 0 ? 0 : left);
}

int __SkipChunk(TGameSaveContext* context, const char* prefix)
{
    TStream* stream = context->GetStream();
    int32_t marker, size;
    if (context->ReadInt(&marker))
    {
        LogError(prefix, "load context read error (marker)");
        return 1;
    }
    const int32_t start = stream->GetPosition();
    if (context->ReadInt(&size))
    {
        LogError(prefix, "load context read error (size)");
        return 1;
    }
    // The size counts its own four bytes, already read here, so only size - 4 must fit. The
    // skipped chunk is never pushed, so the limit is that of the chunk around it.
    if (size < 4 || size - 4 > __ChunkRemaining(context))
    {
        LogError(prefix, "chunk size %d runs past its chunk", size);
        return 1;
    }
    return stream->Seek(start + size, kSeekStart) == 0 ? 0 : 1;
}
