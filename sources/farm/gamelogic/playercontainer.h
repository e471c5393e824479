#pragma once
// Player files: the container frame every player file starts with ("0001", the patch level, then
// the record of the concrete class) and the one mapping from profile names to paths under the
// storage root.
//
// The storage root is computed for every operation from `save.directory`: expanded, '\' turned
// into '/', lower-cased. A profile lives in one folder under it. Folders of new profiles get the
// lower-cased profile name; a folder found by the listing keeps its name as found, and every path
// of that profile (its file, its saved games, renaming and deleting) goes through that folder, so
// mixed-case folders are still reached on a case-sensitive file system. Names are UTF-16; they
// become UTF-8 only as file names.

#include <cstdint>
#include <string>

#include "core/stream/stream.h"

enum : uint32_t
{
    kPlayerContainerMagic = 825241648u,  // "0001"
};

enum
{
    kPlayerPathSize = 2048,
};

class TPlayerContainer
{
public:
    virtual ~TPlayerContainer() {}
    // The class's own record; the defaults call OnLoad / OnSave.
    virtual int OnLoadInternal(int32_t patchLevel, TStream* stream) { return OnLoad(patchLevel, stream); }
    virtual int OnSaveInternal(TStream* stream) { return OnSave(stream); }
    virtual int OnLoad(int32_t patchLevel, TStream* stream) = 0;
    virtual int OnSave(TStream* stream) = 0;
    virtual int OnLoadData(int32_t patchLevel, TStream* stream) { return 0; }
    virtual int OnSaveData(TStream* stream) { return 0; }

    // Writes the frame and the record: 0, or 1 on a short write (or the record's failure).
    static int _Save(TStream* stream, TPlayerContainer* container);
    // Reads and checks the frame, then the record: 0, 1 short, 3 another magic, else the record's result.
    static int _Load(TPlayerContainer* container, TStream* stream);
    // Writes the container into a new file beside the path and puts it in the path's place only
    // when every write, the flush to the disk and the close succeeded, so that a full disk or a
    // crash never leaves the file short: 0; 2 when the file cannot be created (nothing changed);
    // 1 when writing failed (the old file is left as it was).
    static int _SaveFile(const std::u16string& path, TPlayerContainer* container);
};

// The patch level written into every container and compared on load (the profile manager's).
int32_t __GetPlayerPatchLevel();

// ---- stream helpers: 0, or 1 when fewer bytes moved ----
inline int __ReadExact(TStream* stream, void* data, int n)
{
    return stream->Read(data, n) == n ? 0 : 1;
}
inline int __WriteExact(TStream* stream, const void* data, int n)
{
    return stream->Write(data, n) == n ? 0 : 1;
}

// The two bytes after a player file's frame: 0xFF and a non-zero byte tag UTF-16 names (*wide = 1);
// anything else is the untagged form, and the stream steps back over them. 0, or 1 on a short read
// or a failed seek.
int __ReadNameTag(TStream* stream, int* wide);
// A UTF-16 text as UTF-8 for "%s" log arguments (one of four rotating buffers).
const char* __LogText(const char16_t* text);
inline const char* __LogText(const std::u16string& text)
{
    return __LogText(text.c_str());
}

// ---- paths ----

// Backslashes to '/', every character lower-cased.
void __NormalizePath(char16_t* path);
std::u16string __NormalizePath(std::u16string path);
// The storage root: `save.directory` ("save" without a command manager), expanded and normalised.
std::u16string __GetStorageRoot();
// The UTF-8 form of a wide path ("" when it does not convert).
std::string __PathUtf8(const std::u16string& path);
// A file name usable inside the storage root: not empty, no '/', '\' or control character, not "."
// or "..", no leading or trailing dot or blank. 0 valid, 1 refused.
int __CheckPlayerName(const char16_t* name);
// The profile name rule: a name that passes the check and has at most 31 characters.
bool __IsValidProfileName(const char16_t* name);
// The entry of the folder named `name`: the entry itself when it exists; else an entry equal to it
// ignoring case; else the lower-cased name (the name a new entry gets).
std::u16string __ResolveEntry(const std::u16string& folder, const std::u16string& name);
// lstat-based tests (links are never followed).
bool __IsFolderNoFollow(const std::u16string& path);
bool __PathExistsNoFollow(const std::u16string& path);
// True when both files can be read and hold the same bytes.
bool __SameFileContents(const std::u16string& a, const std::u16string& b);
