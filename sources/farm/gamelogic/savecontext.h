#pragma once
// The save-game chunk stream. A chunk is a 32-bit marker (the hash of its owner's marker text), a
// 32-bit size counting the size field and the payload, then the payload; chunks nest. Every saved
// game system implements OnSaveGame and OnLoadGame on a TGameSaveContext. Sizes are back-patched
// by seeking, so the stream must be seekable.
//
// A chunk owner type T names its marker with a static member `static TName sSaveMarker`, built
// from its marker text at start-up.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/stream/stream.h"
#include "core/system/name.h"

enum
{
    kGameSaveVersion = 14,
    kGameSaveMaxChunks = 256,
};

// Error codes of a context (the last one met stays).
enum : int32_t
{
    kSaveErrorMarkerRead = 1,    // marker unreadable
    kSaveErrorMarker = 2,        // marker of another chunk type
    kSaveErrorSizeRead = 3,      // size unreadable
    kSaveErrorOwner = 4,         // the owner's OnLoadGame failed
    kSaveErrorReadSize = 5,      // the owner read more or less than the chunk holds
    kSaveErrorSeek = 7,          // seek to the chunk's end failed
    kSaveErrorShortRead = 8,     // a value read came short
    kSaveErrorNoChunk = 9,       // SeekChunkEnd without an open chunk
};

struct TGameSaveChunk
{
    TName marker;
    int32_t start;  // stream position of the size field
    int32_t size;   // as read
};

class TGameSaveContext
{
public:
    // A writing (saving 1) or reading (0) context over the stream.
    TGameSaveContext(TStream* stream, int32_t version, int32_t saving);

    // ---- chunk operations (T's marker is T::sSaveMarker) ----
    template <class T>
    int SetMarkerGeneric()
    {
        return _SetMarker(T::sSaveMarker);
    }
    template <class T>
    int GetMarkerGeneric()
    {
        return _GetMarker(T::sSaveMarker);
    }
    // Writes one complete chunk of type T holding what object->OnSaveGame(this) writes. 0 or 1.
    template <class T>
    int RecurseSave(T* object)
    {
        return _RecurseSave(T::sSaveMarker, object, [](void* o, TGameSaveContext* c) {
            return static_cast<T*>(o)->OnSaveGame(c);
        });
    }
    // Reads one chunk of type T through object->OnLoadGame(this), or skips it. 0 done, 1 stream failure.
    template <class T>
    int RecurseLoad(T* object)
    {
        return _RecurseLoad(T::sSaveMarker, object, [](void* o, TGameSaveContext* c) {
            return static_cast<T*>(o)->OnLoadGame(c);
        });
    }
    // Moves the stream to the end of the innermost open chunk (which stays open). 0 or 1.
    int SeekChunkEnd();

    // ---- typed values: 0, or nonzero when fewer bytes moved (reads then set error 8) ----
    int WriteInt(int32_t value) { return _Write(&value, 4); }
    int WriteFloat(float value) { return _Write(&value, 4); }
    int WriteVector(const TVector& value) { return _Write(&value, 16); }
    int WriteMatrix(const TMatrix& value) { return _Write(&value, 64); }
    int ReadInt(int32_t* value) { return _Read(value, 4); }
    int ReadFloat(float* value) { return _Read(value, 4); }
    int ReadVector(TVector* value) { return _Read(value, 16); }
    int ReadMatrix(TMatrix* value) { return _Read(value, 64); }

    TStream* GetStream() const { return stream; }
    int32_t GetVersion() const { return version; }
    int32_t GetError() const { return error; }
    void SetError(int32_t code) { error = code; }

    using TChunkCall = int (*)(void* object, TGameSaveContext* context);
    int _SetMarker(TName marker);
    int _GetMarker(TName marker);
    int _RecurseSave(TName marker, void* object, TChunkCall save);
    int _RecurseLoad(TName marker, void* object, TChunkCall load);

public:
    int32_t version;
    TStream* stream;
    TName marker;
    int32_t saving;
    int32_t error;
    int32_t depth;
    TGameSaveChunk chunks[kGameSaveMaxChunks];

private:
    int _Write(const void* data, int n) { return stream->Write(data, n) == n ? 0 : 1; }
    int _Read(void* data, int n)
    {
        if (stream->Read(data, n) == n)
            return 0;
        error = kSaveErrorShortRead;
        return 1;
    }
};

// The plain stream of the OnSaveSync / OnLoadSync operations of synchronised objects: no chunks,
// no version, no error code. Every operation returns nonzero on a short transfer.
class TGameSyncContext
{
public:
    explicit TGameSyncContext(TStream* s) : stream(s) {}

    int WriteInt(int32_t value) { return stream->Write(&value, 4) == 4 ? 0 : 1; }
    int ReadInt(int32_t* value) { return stream->Read(value, 4) == 4 ? 0 : 1; }
    int WriteFloat(float value) { return stream->Write(&value, 4) == 4 ? 0 : 1; }
    int ReadFloat(float* value) { return stream->Read(value, 4) == 4 ? 0 : 1; }
    // Fourteen floats (56 bytes).
    int WritePriceTable(const float* table) { return stream->Write(table, 56) == 56 ? 0 : 1; }
    int ReadPriceTable(float* table) { return stream->Read(table, 56) == 56 ? 0 : 1; }
    // Four weather records of 12 bytes (48 bytes).
    int WriteWeatherInfo(const void* info) { return stream->Write(info, 48) == 48 ? 0 : 1; }
    int ReadWeatherInfo(void* info) { return stream->Read(info, 48) == 48 ? 0 : 1; }

public:
    TStream* stream;
};
