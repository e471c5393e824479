/*
 * Implements file operations on top of POSIX calls: attributes, deleting, copying, moving and
 * modification times. Wide names first go through __WidePathToUtf8, which also turns backslashes
 * into slashes, while narrow names are used as they are. Copying and the cross-device part of
 * moving share CopyFileData. Most functions report 0 for success and a nonzero code for failure.
 */
#include "core/system/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool WidePath(const char16_t* path, std::string* result)
{
    // Leaves the result untouched when the name is null or cannot be converted into 4096 bytes.
    char buffer[4096];
    if (__WidePathToUtf8(buffer, sizeof(buffer), path) != 0)
        return false;
    *result = buffer;
    return true;
}

// "a/b.txt" has its slash at index 1, so the name starts at 2. The pointer is valid only as long
// as the string lives unchanged. A path ending in a slash gives an empty name.
const char* BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Continues after partial writes and repeats interrupted ones. A zero result counts as failure,
// since the loop would otherwise make no progress.
bool WriteAll(int fd, const char* data, ssize_t n)
{
    for (ssize_t done = 0; done < n;)
    {
        const ssize_t w = write(fd, data + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

// Copies the bytes and permission bits of a plain file into a plain file. Fails when the target
// exists and overwrite is 0. Only a target this call created is removed again after a failure: an
// existing file, and anything that is not a plain file (a device, a pipe), is never deleted.
int CopyFileData(const char* from, const char* to, bool overwrite)
{
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the file type is checked
    // right after.
    const int in = open(from, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return 1;
    struct stat info;
    if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(in);
        return 1;
    }
    bool created = true;
    // O_EXCL makes the call fail if the target exists, so created reliably tells whether a later
    // failure may delete it.
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0 && errno == EEXIST && overwrite)
    {
        created = false;
        out = open(to, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    }
    struct stat target;
    // Device and inode numbers together identify a file, so this also catches the source reached
    // through another name or a link. It has to come before the truncation below, which would
    // empty the source.
    if (out >= 0 && (fstat(out, &target) != 0 || !S_ISREG(target.st_mode) ||
                     (target.st_dev == info.st_dev && target.st_ino == info.st_ino)))
    {
        close(out);  // no plain file, or the source itself: nothing is written
        out = -1;
    }
    if (out < 0)
    {
        close(in);
        return 1;
    }
    // An existing target is emptied first; otherwise a shorter copy would keep the old file's
    // tail.
    int result = !created && ftruncate(out, 0) != 0 ? 1 : 0;
    char buffer[65536];
    while (result == 0)
    {
        const ssize_t n = read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !WriteAll(out, buffer, n)))
            result = 1;
        if (n <= 0)
            break;
    }
    fchmod(out, info.st_mode & 07777);
    // Some file systems report a failed write only on closing, so this result counts too.
    if (close(out) != 0)
        result = 1;
    close(in);
    if (result && created)
        unlink(to);
    return result;
}
}  // namespace

// Read-only reflects the owner's write bit alone, not whether the caller may write. The name must
// come without its folder: ".cfg" with mode 0444 gives read-only and hidden.
uint32_t __FileAttributesOf(const struct stat& info, const char* name)
{
    uint32_t attributes = 0;
    if (!(info.st_mode & S_IWUSR))
        attributes |= kFileReadOnly;
    if (name && name[0] == '.')
        attributes |= kFileHidden;
    if (S_ISDIR(info.st_mode))
        attributes |= kFileDirectory;
    return attributes;
}

int __WidePathToUtf8(char* buffer, int size, const char16_t* path)
{
    if (!path || __WideToUtf8(buffer, size, path, -1) != 0)
        return 1;
    // Works byte by byte because no byte of a multi-byte UTF-8 character can equal a backslash.
    for (char* p = buffer; *p; ++p)
        if (*p == '\\')
            *p = '/';
    return 0;
}

bool __FileExists(const char* name)
{
    struct stat info;
    return name && stat(name, &info) == 0;
}

int32_t __FileGetAttributes(const char16_t* name)
{
    std::string path;
    struct stat info;
    // -1 marks a failure and has every bit set, so test for it before testing single attributes.
    if (!WidePath(name, &path) || stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int32_t>(__FileAttributesOf(info, BaseName(path)));
}

int __FileSetAttributes(const char16_t* name, int32_t attributes)
{
    std::string path;
    struct stat info;
    if (!WidePath(name, &path) || stat(path.c_str(), &info) != 0)
        return 1;
    // Only the read-only bit has a counterpart here: the write permission bits.
    const bool readOnly = attributes < 0 || (attributes & kFileReadOnly);
    mode_t mode = info.st_mode & 07777;
    // Setting read-only clears all three write bits, but clearing it gives back only the owner's:
    // 0666 becomes 0444 and then 0644.
    mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return chmod(path.c_str(), mode) == 0 ? 0 : 1;
}

int __FileDelete(const char* name)
{
    return name && unlink(name) == 0 ? 0 : 1;
}

int __FileDeleteW(const char16_t* name)
{
    std::string path;
    return WidePath(name, &path) && unlink(path.c_str()) == 0 ? 0 : 1;
}

int __FileCopy(const char* from, const char* to, int overwrite)
{
    if (!from || !to)
        return 1;
    return CopyFileData(from, to, overwrite != 0);
}

int __FileMove(const char* from, const char* to)
{
    if (!from || !to)
        return 1;
    if (rename(from, to) == 0)
        return 0;
    // Only a move between file systems falls back to copying; other rename errors are final.
    if (errno != EXDEV)
        return 1;
    // Across file systems: copy, then remove the source.
    if (CopyFileData(from, to, true) != 0)
        return 1;
    // If the source cannot be removed, the result is 1 although the complete copy stays at the
    // target.
    return unlink(from) == 0 ? 0 : 1;
}

TFileTime __FileGetTime(const char* name, int temporary)
{
    TFileTime result{0};
    if (!name)
        return result;
    // A nonzero temporary flag puts the temporary directory in front of the name. A time of 0 is
    // returned when the file cannot be opened or read.
    std::string path = temporary ? std::string(__GetTempDirectory()) + name : std::string(name);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return result;
    struct stat info;
    if (fstat(fd, &info) == 0)
        result = __FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    close(fd);
    return result;
}

int __FileSetTime(const char* name, TFileTime time)
{
    if (!name)
        return 2;
    // Unlike __FileGetTime, this takes the name relative to the temporary directory in every case.
    // 2 means a null name or a file that cannot be opened, 1 that the time could not be set.
    const std::string path = std::string(__GetTempDirectory()) + name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 2;
    int64_t nanoseconds;
    const int64_t seconds = __FileTimeToUnix(time, &nanoseconds);
    timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the modification time in the second entry changes.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanoseconds);
    const int result = futimens(fd, times) == 0 ? 0 : 1;
    close(fd);
    return result;
}
