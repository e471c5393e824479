/*
 * Supplies default stream operations, the file-system lock and a block copy between streams.
 * Storing a non-empty root name opens the lock, which TFileStream queries through
 * __IsFileSystemLocked.
 */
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
    // Worked out from root, not from the locked field, so a direct change to root counts at once.
    return root.IsEmpty() ? 1 : 0;
}

int __IsFileSystemLocked()
{
    return gFileStreamManager && gFileStreamManager->IsLocked();
}

// ---- copying ----

int CopyStream(TStream* source, TStream* destination)
{
    char block[1024];
    int total = 0;
    for (;;)
    {
        // A short block does not end the copy; only a result of 0 or less does.
        const int n = source->Read(block, sizeof(block));
        if (n <= 0)
            break;
        total += destination->Write(block, n);
    }
    return total;
}
