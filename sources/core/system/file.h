#pragma once
// Files, and the whole platform layer of paths, directories, dates and system queries.

#include <cstdint>

#include "core/system/date.h"
#include "core/system/directory.h"
#include "core/system/path.h"
#include "core/system/sysinfo.h"

// Attribute bits of __FileGetAttributes / __FileSetAttributes.
enum : uint32_t
{
    kFileReadOnly = 0x01,
    kFileHidden = 0x02,
    kFileSystem = 0x04,
    kFileDirectory = 0x10,
    kFileArchive = 0x20,
};

// The attribute bits of a file's status; name is the file's last path component.
struct stat;
uint32_t __FileAttributesOf(const struct stat& info, const char* name);
// The UTF-8 form of a wide path with '\' turned into '/': 0 on success, 1 when it does not convert or fit.
int __WidePathToUtf8(char* buffer, int size, const char16_t* path);

// True when the attributes can be read (file or folder).
bool __FileExists(const char* name);
// -1 when missing; 0 for a plain file; else the read-only, hidden, system, folder and archive bits.
int32_t __FileGetAttributes(const char16_t* name);
// Sets those bits (all attributes for a negative value). 0 on success.
int __FileSetAttributes(const char16_t* name, int32_t attributes);

int __FileDelete(const char* name);
int __FileDeleteW(const char16_t* name);
// Copies a plain file; fails (1) when the target exists and overwrite is 0, or is no plain file.
int __FileCopy(const char* from, const char* to, int overwrite);
// Moves or renames, replacing the target, copying across file systems when needed.
int __FileMove(const char* from, const char* to);

// Last-write time (0 when the file cannot be opened); with temporary the name is relative to the temporary folder.
TFileTime __FileGetTime(const char* name, int temporary);
// Sets the last-write time of a file in the temporary folder: 0 success, 2 cannot open, 1 cannot set.
int __FileSetTime(const char* name, TFileTime time);
