/*
 * Keeps a stream's bytes in an array that is either owned and growable or attached to a caller's
 * buffer. Read, Write and Seek share one position; Seek sets it freely, and the other two check it
 * before touching memory. The mode is recorded but not tested here.
 */
#include <cstring>

#include "core/stream/stream.h"

TMemoryStream::TMemoryStream() : position(0), data() {}

TMemoryStream::~TMemoryStream()
{
    data.Clear();
}

int TMemoryStream::OpenBuffer(void* memory, int n)
{
    // All n bytes count as existing data, so they can be read at once; a negative n gives an empty
    // stream.
    data.Attach(static_cast<uint8_t*>(memory), n < 0 ? 0 : n);
    mode = kStreamReadWrite;
    position = 0;
    return 0;
}

int TMemoryStream::Open(const char* fileName, uint32_t flags)
{
    // The name is only a label: no file is read, and the stream starts empty.
    name.Set(fileName, 1);
    mode = flags;
    position = 0;
    data.Clear();
    return 0;
}

int TMemoryStream::Close()
{
    position = 0;
    data.Clear();
    return 0;
}

int TMemoryStream::Read(void* buffer, int n)
{
    const int size = data.GetCount();
    // A position outside the data (Seek has no bounds check) reads nothing.
    if (n <= 0 || position < 0 || position >= size)
        return 0;
    // With 10 bytes held and the position at 8, a request for 5 takes 2.
    const int take = n < size - position ? n : size - position;
    memcpy(buffer, data.GetData() + position, static_cast<size_t>(take));
    position += take;
    return take;
}

int TMemoryStream::Write(const void* buffer, int n)
{
    if (n <= 0 || position < 0)
        return 0;
    // Summed in 64 bits, since a position near the int limit plus n would overflow.
    const int64_t end64 = static_cast<int64_t>(position) + n;
    if (end64 > 0x3FFFFFFF)
        return 0;  // beyond what the growth rule can hold in 32 bits
    const int end = static_cast<int>(end64);
    const int size = data.GetCount();
    // Growth asks for twice the new end plus 2, so a first write of 10 bytes requests 22 and the
    // next small ones need no resize.
    if (end > size)
    {
        // Foreign storage (capacity -1) always moves into owned storage here.
        if (data.GetCapacity() < end)
            data._Resize(2 * end + 2);
        // Bytes between the old end and a position sought past it read as zero.
        if (position > size)
            memset(data.GetData() + size, 0, static_cast<size_t>(position - size));
        data.count = end;
    }
    // The address is fetched after the resize, which may have moved the storage.
    memcpy(data.GetData() + position, buffer, static_cast<size_t>(n));
    position = end;
    return n;
}

int TMemoryStream::Seek(int offset, int origin)
{
    if (origin == kSeekStart)
        position = offset;
    else if (origin == kSeekCurrent)
        position += offset;
    else
        position = data.GetCount() + offset;
    return 0;
}

int TMemoryStream::GetSize()
{
    return data.GetCount();
}

int TMemoryStream::SetSize(int n)
{
    if (n < 0)
        return 1;
    const int size = data.GetCount();
    if (n > size)
    {
        if (data.GetCapacity() < n)
            data._Resize(n);
        memset(data.GetData() + size, 0, static_cast<size_t>(n - size));
    }
    // Shrinking leaves the position alone; if it now lies past the end, reads return 0.
    data.count = n;
    return 0;
}

uint8_t* TMemoryStream::GetPointer(int offset)
{
    if (!data.GetData())
        return nullptr;
    // The offset is not checked, and a later growth can leave the pointer stale.
    return data.GetData() + offset;
}

int TMemoryStream::GetCapacity() const
{
    return data.GetCapacity();
}
