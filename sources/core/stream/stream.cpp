#include "core/stream/stream.h"

#include <cerrno>
#include <cstring>

#include "core/system/core.h"

int TStream::WriteString(const char* text)
{
    if (!text)
        return 0;
    return Write(text, static_cast<int>(strlen(text)));
}

int TStream::SetSize(int n)
{
    return -1;
}

int TStream::SetBuffer(int size, void* memory)
{
    return 0;
}

int TStream::Flush()
{
    return 0;
}

// ---- the file-system lock ----

void TFileStreamManager::SetRoot(TName name)
{
    root = name;
    locked = root.IsEmpty() ? 1 : 0;
}

void TFileStreamManager::SetRoot(const char* name)
{
    SetRoot(name && *name ? TName(name, 1) : TName());
}

int TFileStreamManager::IsLocked() const
{
    return root.IsEmpty() ? 1 : 0;
}

int __IsFileSystemLocked()
{
    return gFileStreamManager && gFileStreamManager->IsLocked();
}

// ---- memory blocks ----

int __ReadBlock(const uint8_t* data, int size, int32_t* position, void* buffer, int n)
{
    if (!data || n <= 0 || *position < 0 || *position >= size)
        return 0;
    const int take = n < size - *position ? n : size - *position;
    memcpy(buffer, data + *position, static_cast<size_t>(take));
    *position += take;
    return take;
}

int32_t __SeekPosition(int32_t position, int size, int offset, int origin)
{
    const int64_t base = origin == kSeekStart ? 0 : (origin == kSeekCurrent ? position : size);
    return static_cast<int32_t>(base + offset);
}

// ---- copying ----

int CopyStream(TStream* source, TStream* destination)
{
    char block[1024];
    int total = 0;
    for (;;)
    {
        const int n = source->Read(block, sizeof(block));
        if (n <= 0)
            break;
        total += destination->Write(block, n);
    }
    return total;
}
