#pragma once
// Streams: the one interface for file and memory input and output.

#include <cstdint>
#include <cstdio>

#include "core/system/name.h"
#include "core/system/templates/darray.h"

// Open flags of TFileStream (the mode flags field). The low three bits choose the access.
enum : uint32_t
{
    kStreamRead = 0x01,          // "rb"
    kStreamWrite = 0x02,         // "wb": create or truncate
    kStreamReadWrite = 0x03,     // "rb+": an existing file
    kStreamAppend = 0x06,        // "ab" ("ab+" for wide paths)
    kStreamAppendRead = 0x07,    // "ab+"
    kStreamAccessMask = 0x07,
    kStreamCreateFolders = 0x08, // create the missing folders of the path first
    kStreamTemporary = 0x10,     // relative to the temporary folder
    kStreamGames = 0x20,         // relative to the user's games folder (names begin with "/")
    kStreamExclusive = 0x40,     // no other opener may read or write
    kStreamUnlocked = 0x80,      // allowed while the file system is locked
};

// The source path the fatal errors of the streams declared here name (this header's).
constexpr const char* kStreamHeaderFile = __FILE__;

// Seek origins.
enum : int
{
    kSeekStart = 0,
    kSeekCurrent = 1,
    kSeekEnd = 2,
};

class TStream
{
public:
    TStream() : name(), mode(0) {}
    virtual ~TStream() {}

    virtual int Open(const char* fileName, uint32_t flags) = 0;
    virtual int Close() = 0;
    virtual int IsOpen() = 0;
    virtual int Read(void* buffer, int n) = 0;
    // Writes the text without its terminator.
    virtual int WriteString(const char* text);
    virtual int Write(const void* buffer, int n) = 0;
    virtual int Seek(int offset, int origin) = 0;
    virtual int GetPosition() = 0;
    virtual int GetSize() = 0;
    // -1: not supported.
    virtual int SetSize(int n);
    virtual int SetBuffer(int size, void* memory);
    virtual int Flush();

    TName GetName() const { return name; }
    uint32_t GetMode() const { return mode; }

public:
    TName name;
    uint32_t mode;
};

// A file on the C runtime. Open results: 1 open, 0 failed, 2 the folders cannot be created.
class TFileStream : public TStream
{
public:
    TFileStream();
    TFileStream(const char* fileName, uint32_t flags);
    ~TFileStream() override;

    int Open(const char* fileName, uint32_t flags) override;
    int OpenW(const char16_t* fileName, uint32_t flags);
    int Close() override;
    int IsOpen() override;
    int Read(void* buffer, int n) override;
    int WriteString(const char* text) override;
    int Write(const void* buffer, int n) override;
    int Seek(int offset, int origin) override;
    int GetPosition() override;
    int GetSize() override;
    int SetSize(int n) override;
    int SetBuffer(int size, void* memory) override;
    int Flush() override;

    int Seek64(int64_t offset, int origin);
    int64_t GetPosition64();
    int64_t GetSize64();

    FILE* GetHandle() const { return file; }

public:
    FILE* file;

private:
    int _OpenPath(const char* path, int wide, uint32_t flags);
};

// The file-system lock: locked exactly while the root directory name is empty.
class TFileStreamManager
{
public:
    TFileStreamManager() : locked(1), root() {}

    // root = name; locked = (name is empty).
    void SetRoot(TName name);
    void SetRoot(const char* name);
    TName GetRoot() const { return root; }
    int IsLocked() const;

public:
    int32_t locked;
    TName root;
};

// True while the global file-system lock (gFileStreamManager) is closed. No lock object: unlocked.
int __IsFileSystemLocked();

// Growable memory, or a wrapped foreign buffer (OpenBuffer).
class TMemoryStream : public TStream
{
public:
    TMemoryStream();
    ~TMemoryStream() override;

    int OpenBuffer(void* memory, int n);
    int Open(const char* fileName, uint32_t flags) override;
    int Close() override;
    int IsOpen() override { return 1; }
    int Read(void* buffer, int n) override;
    int Write(const void* buffer, int n) override;
    int Seek(int offset, int origin) override;
    int GetPosition() override { return position; }
    int GetSize() override;
    int SetSize(int n) override;

    // Address of the byte at offset of the data (null when there is none).
    uint8_t* GetPointer(int offset = 0);
    int GetCapacity() const;

public:
    int32_t position;
    DArray<uint8_t, 0> data;
};

// A mapped file, or a named shared-memory block ("Global\..." / "Local\...").
// Open flags: 0x01 read, 0x02 write. Results: 0 open, 1 file, 2 mapping, 3 view failure.
class TMemoryMappedStream : public TStream
{
public:
    TMemoryMappedStream();
    ~TMemoryMappedStream() override;

    int Open(const char* fileName, uint32_t flags) override;
    int Close() override;
    int IsOpen() override { return view != nullptr; }
    int Read(void* buffer, int n) override;
    int Write(const void* buffer, int n) override;
    int Seek(int offset, int origin) override;
    int GetPosition() override { return position; }
    int GetSize() override { return size; }

    uint8_t* GetData() const { return view; }
    // Copies n bytes of the mapped file or block at offset into the buffer: the bytes of the view,
    // read through the file rather than through the view, so no page of the view is faulted in (a
    // read() copies from the same page cache the view maps). Returns the bytes copied (n, or fewer
    // past the view's end).
    int ReadAt(uint32_t offset, void* buffer, int n);
    // The same for consecutive ranges of the file from offset on, each into its own buffer, with
    // as few reads as the system allows. Returns the bytes copied over all ranges.
    struct TRange
    {
        void* buffer;
        int n;
    };
    int ReadAt(uint32_t offset, const TRange* ranges, int count);
    // One vector of up to 64 ranges of ReadAt.
    int _ReadVector(int64_t offset, const TRange* ranges, int count);

public:
    int fileHandle;
    int mappingHandle;
    int32_t position;
    int32_t size;
    uint8_t* view;
};

// Memory and mapped streams: a read of up to n bytes of a block of size bytes at the position, which
// advances (nothing is read outside the block, whatever the position); returns the bytes read.
int __ReadBlock(const uint8_t* data, int size, int32_t* position, void* buffer, int n);
// The position a seek gives, without bounds check: origin 0 offset, 1 position + offset, 2 size + offset.
int32_t __SeekPosition(int32_t position, int size, int offset, int origin);

// Copies the source into the destination in blocks of 1,024 bytes; returns the bytes written.
int CopyStream(TStream* source, TStream* destination);
