// Synchronised objects: the control tests, control changes and the sync records.
#include "farm/gamelogic/syncobject.h"

#include "core/stream/stream.h"
#include "core/system/log.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// A read-only window of another stream: the bytes [start, start + length) of it, positions
// counted from the window's start. Reads never pass the window's end, writes take nothing.
class TWindowStream : public TStream
{
public:
    TWindowStream(TStream* s, int32_t first, int32_t n) : source(s), start(first), length(n) {}

    int Open(const char*, uint32_t) override { return 0; }
    int Close() override { return 0; }
    int IsOpen() override { return 1; }
    int Read(void* buffer, int n) override
    {
        // The window keeps no cursor of its own: its position is the source's minus start, so the
        // source must already stand inside the window when reading begins.
        const int32_t at = GetPosition();
        if (n <= 0 || at < 0 || at >= length)
            return 0;
        // With 10 bytes in the window and the position at 8, a read of 4 is cut to 2, so a greedy
        // reader cannot run into the next record.
        if (n > length - at)
            n = length - at;
        return source->Read(buffer, n);
    }
    int Write(const void*, int) override { return 0; }
    int Seek(int offset, int origin) override
    {
        // The sum is 64-bit so that a large offset cannot wrap before it is clamped to 0..length.
        // With length 10, an offset of -3 from the end gives 7, which is start + 7 in the source.
        const int64_t base = origin == kSeekStart ? 0 : (origin == kSeekCurrent ? GetPosition() : length);
        int64_t to = base + offset;
        to = to < 0 ? 0 : (to > length ? length : to);
        return source->Seek(int(start + to), kSeekStart);
    }
    int GetPosition() override { return source->GetPosition() - start; }
    int GetSize() override { return length; }

private:
    TStream* source;
    int32_t start;
    int32_t length;
};
}  // namespace

void TSyncObject::SetControlPlayerId(int32_t id)
{
    int32_t old = GetControlPlayerId();
    if (old == id)
        return;
    // The session is told while the object still holds the old id; the new one is stored only
    // afterwards.
    gSession->OnControlChange(this, old, id);
    PutControlPlayerId(id);
    LogMessage("TSyncObject::SetControlPlayerId", "obj #%d id (%d)->(%d)=(%d)", GetSyncIndex(), old, id,
               GetControlPlayerId());
}

bool TSyncObject::IsControlledLocally()
{
    if (!gSession->IsActive())
        return true;
    return GetControlPlayerId() == gSession->GetLocalPlayerId();
}

bool TSyncObject::IsControlledByServer()
{
    if (!gSession->IsActive())
        return true;
    return GetControlPlayerId() == 0;
}

bool TSyncObject::IsUncontrolled()
{
    if (!gSession->IsActive())
        return false;
    return GetControlPlayerId() == -1;
}

bool TSyncObject::IsControlledRemotely()
{
    if (!gSession->IsActive())
        return false;
    // The test id >= 0 keeps an uncontrolled object (-1) from counting as remote.
    const int32_t id = GetControlPlayerId();
    return id >= 0 && id != gSession->GetLocalPlayerId();
}

int TSyncObject::WriteSyncRecord(TGameSyncContext* context)
{
    if (!gSession->IsActive())
        return 1;
    TStream* stream = context->stream;
    // The length is not known until OnSaveSync has run, so -1 holds its place; ReadRecord refuses
    // a negative length.
    TSyncRecordHeader header = {uint16_t(GetSyncIndex()), uint16_t(GetControlPlayerId()), -1};
    const int32_t start = stream->GetPosition();
    if (stream->Write(&header, int(sizeof(header))) != int(sizeof(header)))
        return 2;
    const int result = OnSaveSync(context);
    const int32_t end = stream->GetPosition();
    // A record starting at 100 whose end is 128 has length 128 - 100 - 8 = 20, written over the
    // placeholder at 104. This happens even when OnSaveSync reports an error, so readers can still
    // step over the record.
    header.length = end - start - int32_t(sizeof(header));
    stream->Seek(start + int32_t(offsetof(TSyncRecordHeader, length)), kSeekStart);
    stream->Write(&header.length, 4);
    // Back to the record's end, or the next write would land on this record's data.
    stream->Seek(end, kSeekStart);
    return result;
}

namespace
{
// Must differ from every id a caller may ask for; -1 is taken, as it means uncontrolled.
constexpr int32_t kAnyController = -2;

TSyncObject* ReadRecord(TGameSyncContext* context, int32_t controller)
{
    if (!gSession->IsActive())
        return nullptr;
    TStream* stream = context->stream;
    TSyncRecordHeader header;
    const int32_t size = stream->GetSize();
    // The Read comes first in the condition, so GetPosition already stands behind the header. With
    // a size of 50 and the position at 40, a length of 11 is refused and 10 passes.
    if (stream->Read(&header, int(sizeof(header))) != int(sizeof(header)) || header.length < 0 ||
        header.length > size - stream->GetPosition())
    {
        stream->Seek(0, kSeekEnd);
        return nullptr;
    }
    const int32_t start = stream->GetPosition();
    TSyncObject* object = gSession->FindSyncObject(header.syncIndex);
    // The id compared is the one the object holds here; the id in the record's header is neither
    // checked nor stored.
    if (object && controller != kAnyController && object->GetControlPlayerId() != controller)
        object = nullptr;
    if (object)
    {
        TWindowStream window(stream, start, header.length);
        TGameSyncContext record(&window);
        object->OnLoadSync(&record);
    }
    // The target is absolute, so it holds whether OnLoadSync read too little, failed or was never
    // called.
    stream->Seek(start + header.length, kSeekStart);
    return object;
}
}  // namespace

TSyncObject* TSyncObject::ReadSyncRecord(TGameSyncContext* context)
{
    return ReadRecord(context, kAnyController);
}

TSyncObject* TSyncObject::ReadSyncRecordOf(TGameSyncContext* context, int32_t controller)
{
    return ReadRecord(context, controller);
}
