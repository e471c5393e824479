#pragma once
// Directory trees and file searches.

#include <cstdint>

#include "core/system/templates/darray.h"

// Creates every missing folder of the path. With fileFlag the last component is a file name and is not created.
// 0 success, 1 path too long, 2 a part cannot be created or exists as a file.
int __DirectoryCreate(const char* path, int fileFlag);
// Wide twin: always treats the last component as a file name.
int __DirectoryCreateW(const char16_t* path);

// Deletes a folder tree (symbolic links are removed, never followed).
// 0 success, 1 the emptied folder cannot be removed, 2 missing or not a folder, 3 a read-only file cannot be made
// writable, 4 a sub-folder cannot be deleted, 5 a file cannot be deleted, 6 an entry's attributes cannot be read.
int __DirectoryDelete(const char16_t* path);

// Bytes available to the caller on the file system holding the path; -1 for null or fewer than 3 characters.
int64_t __GetDiskFreeSpace(const char16_t* path);

struct TFileSearchEntry
{
    char path[260];
    uint32_t size;
    uint32_t attributes;
};
static_assert(sizeof(TFileSearchEntry) == 268);

// Recursive search: every file matching the mask in the current folder and below, with relative paths.
class TFileSearch
{
public:
    TFileSearch();
    explicit TFileSearch(const char* mask);
    ~TFileSearch();

    // 0 when at least one file matched, 1 when nothing matched.
    int Search(const char* mask);

    int GetCount() const;
    const TFileSearchEntry& GetEntry(int index) const;

public:
    int32_t found;
    int32_t current;
    DArray<TFileSearchEntry, 0> entries;

private:
    void _Collect(const char* folder, const char* mask);
};

struct TFileFindData;

// Non-recursive search over a pattern such as "data/*.language".
class TFileFind
{
public:
    explicit TFileFind(const char* pattern);
    ~TFileFind();

    // 0 = an entry was found, 1 = the end (the search is then closed).
    int Next();
    const char* GetName() const;
    int IsValid() const { return valid; }

public:
    TFileFindData* search;
    int32_t valid;
};

class TFileFindW
{
public:
    TFileFindW();
    ~TFileFindW();

    // 0 = found, 1 = none.
    int First(const char16_t* pattern);
    int Next();
    const char16_t* GetName() const;
    int IsValid() const { return valid; }

public:
    TFileFindData* search;
    int32_t valid;
};

// Glob match of one name against a mask of '*' and '?' (case-insensitive, as the engine's names).
int __MatchMask(const char* name, const char* mask);
