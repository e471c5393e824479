/*
 * Puts an eight-byte frame before a container's own record, checks it on the way back in, and
 * supplies the text and path helpers that profile files rely on. _SaveFile stages a file and calls
 * _Save, which hands over to the container's OnSaveInternal; _Load goes the other way through
 * OnLoadInternal. Paths stay UTF-16 until a C library call needs them, then pass through
 * __PathUtf8, whose empty result is treated here as a failure. __LogText keeps static buffers, so
 * its results are shared between calls.
 */
#include "farm/gamelogic/playercontainer.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/system/log.h"
#include "core/system/path.h"
#include "core/system/text.h"
#include "engine/system/command.h"

int TPlayerContainer::_Save(TStream* stream, TPlayerContainer* container)
{
    const uint32_t magic = kPlayerContainerMagic;
    const int32_t patchLevel = __GetPlayerPatchLevel();
    if (__WriteExact(stream, &magic, 4) || __WriteExact(stream, &patchLevel, 4))
        return 1;
    return container->OnSaveInternal(stream);
}

int TPlayerContainer::_Load(TPlayerContainer* container, TStream* stream)
{
    if (stream->GetSize() < 4)
        return 1;
    uint32_t magic = 0;
    if (__ReadExact(stream, &magic, 4))
        return 1;
    const int32_t current = __GetPlayerPatchLevel();
    if (magic != kPlayerContainerMagic)
    {
        LogError("TPlayerContainer::_Load",
                 "Invalid magic: container is in a format (%d) that can not be upgraded to the current version (%d, "
                 "patch %d).",
                 int(magic), int(kPlayerContainerMagic), current);
        return 3;
    }
    int32_t patchLevel = 0;
    if (__ReadExact(stream, &patchLevel, 4))
        return 1;
    // A different patch level is only logged; the stored level goes on to OnLoadInternal, which
    // decides how to read the record.
    if (patchLevel != current)
        LogMessage("TPlayerContainer::_Load", "Container has old patch level %d, expected %d. Will attempt to upgrade.",
                   patchLevel, current);
    return container->OnLoadInternal(patchLevel, stream);
}

int __ReadNameTag(TStream* stream, int* wide)
{
    uint8_t tag[2];
    if (__ReadExact(stream, tag, 2))
        return 1;
    *wide = tag[0] == 0xFF && tag[1] != 0;
    // An untagged file already has record data here, so the two bytes are given back for the next
    // read.
    return !*wide && stream->Seek(-2, kSeekCurrent) != 0 ? 1 : 0;
}

const char* __LogText(const char16_t* text)
{
    // A fifth call overwrites the first result, so one log call may take at most four texts and
    // the pointer must not be kept. Three bytes per UTF-16 unit suffice, as a surrogate pair needs
    // four bytes for two units.
    static char buffers[4][kPlayerPathSize * 3];
    static int next = 0;
    char* buffer = buffers[next++ & 3];
    if (__WideToUtf8(buffer, sizeof(buffers[0]), text ? text : u"", -1) != 0)
        buffer[0] = 0;
    return buffer;
}

// ---------------------------------------------------------------------------

void __NormalizePath(char16_t* path)
{
    for (; *path; ++path)
        *path = *path == u'\\' ? u'/' : __ToLowerW(*path);
}

std::u16string __NormalizePath(std::u16string path)
{
    for (char16_t& c : path)
        c = c == u'\\' ? u'/' : __ToLowerW(c);
    return path;
}

std::u16string __GetStorageRoot()
{
    const char* text = "save";
    if (gCommandManager)
        if (TVariable* variable = gCommandManager->FindVariable(TName("save.directory")))
            if (const char* value = variable->GetValue().GetText())
                text = value;
    char16_t wide[kPlayerPathSize];
    // Text that does not convert as UTF-8 gets a second try as ANSI.
    if (__Utf8ToWide(wide, kPlayerPathSize, text, -1) != 0 && __AnsiToWide(wide, kPlayerPathSize, text, -1) != 0)
        wide[0] = 0;
    char16_t expanded[kPlayerPathSize];
    expanded[0] = 0;
    if (gCommandManager)
        gCommandManager->ExpandEnvironmentW(wide, expanded, kPlayerPathSize);
    else
        __StrCopyW(expanded, kPlayerPathSize, wide);
    expanded[kPlayerPathSize - 1] = 0;
    __NormalizePath(expanded);
    return expanded;
}

std::string __PathUtf8(const std::u16string& path)
{
    std::string out(path.size() * 3 + 1, '\0');
    if (__WideToUtf8(out.data(), int(out.size()), path.c_str(), -1) != 0)
        return std::string();
    // The buffer is sized for the worst case and then cut to the real length: five ASCII
    // characters get 16 bytes and keep 5.
    out.resize(strlen(out.c_str()));
    return out;
}

int __CheckPlayerName(const char16_t* name)
{
    const int n = __WideLength(name);
    if (n == 0)
        return 1;
    for (int i = 0; i < n; ++i)
        if (name[i] == u'/' || name[i] == u'\\' || name[i] < 0x20 || name[i] == 0x7F)
            return 1;
    if (name[0] == u'.' || name[0] == u' ' || name[n - 1] == u'.' || name[n - 1] == u' ')
        return 1;
    return 0;
}

bool __IsValidProfileName(const char16_t* name)
{
    return name && __CheckPlayerName(name) == 0 && __WideLength(name) <= 31;
}

bool __PathExistsNoFollow(const std::u16string& path)
{
    struct stat info;
    const std::string utf8 = __PathUtf8(path);
    return !utf8.empty() && lstat(utf8.c_str(), &info) == 0;
}

bool __IsFolderNoFollow(const std::u16string& path)
{
    struct stat info;
    const std::string utf8 = __PathUtf8(path);
    return !utf8.empty() && lstat(utf8.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::u16string __ResolveEntry(const std::u16string& folder, const std::u16string& name)
{
    // The exact name is tested first, because the scan takes whichever case variant readdir gives
    // first: with both "Bob" and "bob" present, asking for "bob" must not yield "Bob".
    if (__PathExistsNoFollow(folder + u"/" + name))
        return name;
    const std::string utf8 = __PathUtf8(folder);
    if (DIR* dir = utf8.empty() ? nullptr : opendir(utf8.c_str()))
    {
        std::u16string found;
        while (dirent* entry = readdir(dir))
        {
            char16_t wide[260];
            if (__Utf8ToWide(wide, 260, entry->d_name, -1) != 0)
                continue;
            if (__StrICmpW(wide, name.c_str()) == 0)
            {
                found = wide;
                break;
            }
        }
        closedir(dir);
        if (!found.empty())
            return found;
    }
    return __NormalizePath(name);
}

bool __SameFileContents(const std::u16string& a, const std::u16string& b)
{
    const std::string pa = __PathUtf8(a), pb = __PathUtf8(b);
    FILE* fa = pa.empty() ? nullptr : fopen(pa.c_str(), "rb");
    FILE* fb = pb.empty() ? nullptr : fopen(pb.c_str(), "rb");
    bool same = fa && fb;
    while (same)
    {
        char ba[4096], bb[4096];
        const size_t na = fread(ba, 1, sizeof(ba), fa), nb = fread(bb, 1, sizeof(bb), fb);
        // The counts are compared first, so memcmp stays inside what both reads filled; two empty
        // reads mean both files ended together.
        same = na == nb && memcmp(ba, bb, na) == 0;
        if (na == 0)
            break;
    }
    if (fa)
        fclose(fa);
    if (fb)
        fclose(fb);
    return same;
}

int TPlayerContainer::_SaveFile(const std::u16string& path, TPlayerContainer* container)
{
    const std::u16string staged = path + u".new";
    const std::string stagedUtf8 = __PathUtf8(staged), pathUtf8 = __PathUtf8(path);
    TFileStream stream;
    if (stagedUtf8.empty() || pathUtf8.empty() || stream.OpenW(staged.c_str(), kStreamWrite | kStreamCreateFolders) != 1)
        return 2;
    // Each later step stands left of its ||, so it runs even after an earlier failure; the file
    // has to be closed in any case.
    int failed = _Save(&stream, container) != 0;
    failed = stream.Flush() != 0 || failed;
    failed = fsync(fileno(stream.file)) != 0 || failed;
    failed = fclose(stream.file) != 0 || failed;
    // The FILE is already closed, so the stream must not keep a pointer to it.
    stream.file = nullptr;
    // rename replaces the target in one step, so a reader finds either the old file or the
    // complete new one; on failure the staged copy is removed.
    if (!failed && rename(stagedUtf8.c_str(), pathUtf8.c_str()) == 0)
        return 0;
    LogError("TPlayerContainer::_SaveFile", "'%s' not written, the previous file is kept", __LogText(path));
    unlink(stagedUtf8.c_str());
    return 1;
}
