#include "core/system/log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/format.h"
#include "core/system/memory.h"
#include "core/system/templates/darray.h"
#include "core/system/timer.h"

TLog* gLog = nullptr;

// The storage of a channel.
class TLogStorage
{
public:
    explicit TLogStorage(TLog* log) : failed(0), openState(0), owner(log) {}

    void WriteLine(const char* message, int level);
    void Open();
    void Buffer(const char* line, int length);
    void ReleaseBuffer();

public:
    int32_t failed;
    int32_t openState;  // 0 nothing pending, 1 the file still has to be opened, 2 an open is under way
    TName title;
    TName description;
    TName fileName;
    TFileStream file;
    DArray<int32_t, 0> lineStarts;
    DArray<char, 0> text;
    TLog* owner;
};

namespace
{
// Log writes of all threads are serialised by one lock; a write that arrives on a thread that is
// already writing (from a listener, or from the stream's own error report during the open) is
// dropped, so logging never recurses. The lock is recursive: a channel created or closed on a
// thread that is inside a write (a crash callback opening the crash log while the crash happened
// in a log write) must not wait for itself.
constinit std::recursive_mutex gLogLock;  // usable from core start, before dynamic initialisation
thread_local bool tLogWriting = false;

bool CanOpen()
{
    return !__IsFileSystemLocked() && !__GetUserDirectory().IsEmpty();
}
}  // namespace

void TLogStorage::Open()
{
    if (!CanOpen())
    {
        openState = 1;
        return;
    }
    if (file.IsOpen() || openState == 2)
        return;
    openState = 2;
    char path[1024];
    if (owner->flags & kLogFlagUserDirectory)
        FormatStringN(path, sizeof(path), "%s/%s", __GetUserDirectory().GetString(), fileName.GetString());
    else
        FormatStringN(path, sizeof(path), "%s", fileName.GetString());
    TName pathName(path);
    (void)pathName;
    uint32_t mode = (owner->flags & kLogFlagAppend) ? (kStreamAppend | kStreamCreateFolders)
                                                    : (kStreamWrite | kStreamCreateFolders);
    file.Open(path, mode);
    openState = 0;
    if (!file.IsOpen())
    {
        failed = 1;
        return;
    }
    if (owner->flags & kLogFlagUnbuffered)
        file.SetBuffer(0, nullptr);
    for (int i = 0; i < lineStarts.count; ++i)
    {
        const char* line = text.data + lineStarts[i];
        file.Write(line, static_cast<int>(strlen(line)));
    }
    file.Flush();
    ReleaseBuffer();
}

void TLogStorage::Buffer(const char* line, int length)
{
    if (lineStarts.capacity == 0 && text.capacity == 0)
    {
        lineStarts._Resize(512);
        text._Resize(131072);
    }
    // Without memory for the line it is dropped: the log never takes the program down.
    int start = text.count;
    int need = start + length + 1;
    if (need > text.capacity)
    {
        // Grow by doubling: lines buffered while the file cannot be opened yet (the file system
        // locked for a long load) must not copy the whole buffer again for every line.
        const int doubled = text.capacity < (1 << 29) ? 2 * text.capacity : need;
        text._Resize(need > doubled ? need : doubled);
        if (need > text.capacity)
            text._Resize(need);
    }
    if (lineStarts.count >= lineStarts.capacity)
        lineStarts._Resize(2 * lineStarts.capacity + 1);
    if (need > text.capacity || lineStarts.count >= lineStarts.capacity)
        return;
    memcpy(text.data + start, line, length + 1);
    text.count = need;
    lineStarts.Add(start);
}

void TLogStorage::ReleaseBuffer()
{
    lineStarts.Clear();
    text.Clear();
}

void TLogStorage::WriteLine(const char* message, int level)
{
    if (failed)
        return;
    if (openState != 0 && CanOpen())
    {
        Open();
        if (failed)
            return;
    }
    // The line always ends with its line break: at most 1,022 characters and the break.
    char line[kLogLineSize];
    int n;
    if (owner->flags & kLogFlagRaw)
        n = FormatStringN(line, kLogLineSize - 1, "%s", message);
    else if (gTimer)
        n = FormatStringN(line, kLogLineSize - 1, "%03d | %8.3f | %s", level, gTimer->GetRealTime(), message);
    else
        n = FormatStringN(line, kLogLineSize - 1, "%03d |          | %s", level, message);
    line[n++] = '\n';
    line[n] = 0;
    if (file.IsOpen())
    {
        file.Write(line, n);
        file.Flush();
    }
    else
        Buffer(line, n);
}

// ---------------------------------------------------------------------------

TLog::TLog(const char* fileName, const char* title, const char* description, uint32_t logFlags)
    : enabled(1), flags(logFlags), storage(nullptr), listener(nullptr)
{
    storage = New<TLogStorage>(this);
    if (!storage)
        return;
    storage->fileName.Set(fileName ? fileName : "");
    storage->title.Set(title ? title : "");
    storage->description.Set(description ? description : "");
    std::lock_guard<std::recursive_mutex> lock(gLogLock);
    bool outer = !tLogWriting;
    tLogWriting = true;
    storage->Open();
    tLogWriting = !outer;
}

void TLog::VPrint(int level, const char* prefix, const char* format, va_list args)
{
    if (!gLog || tLogWriting || (flags & kLogFlagMuted))
        return;
    tLogWriting = true;
    {
        std::lock_guard<std::recursive_mutex> lock(gLogLock);
        if (storage)
        {
            char message[kLogMessageSize];
            int n = FormatStringN(message, sizeof(message), "%s", prefix ? prefix : "");
            __VFormat(message + n, sizeof(message) - n, format ? format : "", args);
            storage->WriteLine(message, level);
            if (listener)
                listener->OnLogMessage(0, message);
        }
    }
    tLogWriting = false;
}

void TLog::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrint(kLogLevelMessage, "", format, args);
    va_end(args);
}

void TLog::Print(int level, const char* prefix, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrint(level, prefix, format, args);
    va_end(args);
}

void TLog::PrintLevel(const char* source, int level, const char* prefix, const char* format, ...)
{
    (void)source;
    va_list args;
    va_start(args, format);
    VPrint(level, prefix, format, args);
    va_end(args);
}

void TLog::Close()
{
    std::lock_guard<std::recursive_mutex> lock(gLogLock);
    if (!storage)
        return;
    storage->ReleaseBuffer();
    storage->file.Close();
    Delete(storage);
    storage = nullptr;
}

// ---------------------------------------------------------------------------

void VLogLevel(int level, const char* method, const char* kind, const char* format, va_list args)
{
    if (!gLog)
        return;
    char prefix[256];
    FormatStringN(prefix, sizeof(prefix), "%s(): %s", method ? method : "", kind ? kind : "");
    gLog->VPrint(level, prefix, format, args);
}

void LogMessage(const char* method, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VLogLevel(kLogLevelMessage, method, "", format, args);
    va_end(args);
}

void LogWarning(const char* method, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VLogLevel(kLogLevelWarning, method, "warning: ", format, args);
    va_end(args);
}

void LogError(const char* method, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VLogLevel(kLogLevelError, method, "error: ", format, args);
    va_end(args);
}
