/*
 * Creates and deletes folder trees, measures free disk space and lists files that match a mask.
 * Wide paths are converted to UTF-8 before they reach the file system. Both kinds of search split
 * their pattern with SplitPattern, read a folder through SortedNames and test names with
 * __MatchMask; TFileSearch gathers whole trees at once, while TFileFind and TFileFindW keep a name
 * list and look up one entry per step. That list lives in a TFileFindData block, which Step frees
 * at the end of the search and the destructors free otherwise.
 */
#include "core/system/directory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "core/system/file.h"
#include "core/system/log.h"
#include "core/system/text.h"

namespace
{
constexpr int kMaximumPath = 2047;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The UTF-16 form of a UTF-8 path for messages ("" when it does not convert).
struct TWideText
{
    char16_t text[2048];
    explicit TWideText(const char* utf8)
    {
        if (__Utf8ToWide(text, 2048, utf8, -1) != 0)
            text[0] = 0;
    }
};

// Creates the folders of a path; the wide twin reports its paths with "%S".
int CreateFolders(const char* path, bool fileFlag, bool wide)
{
    // A leading run of separators becomes a single one.
    const char* p = path;
    size_t start = 0;
    while (IsSeparator(p[start]) && IsSeparator(p[start + 1]))
        ++start;
    p += start;
    const size_t n = strlen(p);

    // Sized from the path itself: the UTF-8 form of a wide path within the length limit may take
    // up to three bytes per character.
    std::string buffer(n + 1, '\0');
    const char* part = buffer.c_str();
    for (size_t i = 0; i <= n; ++i)
    {
        // Position 0 is passed over, since a leading separator is the root itself. For "a/b" the
        // stops are "a" and, without fileFlag, "a/b"; with it the last part counts as a file name
        // and is not created.
        const bool atSeparator = i < n && IsSeparator(p[i]) && i != 0;
        const bool atEnd = i == n && !fileFlag;
        if (!atSeparator && !atEnd)
            continue;
        // Copied again from the start at each stop, because the terminator written at the previous
        // stop has replaced a separator.
        for (size_t k = 0; k < i; ++k)
            buffer[k] = IsSeparator(p[k]) ? '/' : p[k];
        buffer[i] = 0;
        if (i == 0)
            continue;
        struct stat info;
        if (stat(part, &info) != 0)
        {
            if (wide)
                LogMessage("__DirectoryCreate", "Creating '%S'", TWideText(part).text);
            else
                LogMessage("__DirectoryCreate", "Creating '%s'", part);
            // Another process may create the folder between stat and mkdir, so EEXIST is accepted
            // when a directory is now there.
            if (mkdir(part, 0777) != 0 && !(errno == EEXIST && stat(part, &info) == 0 && S_ISDIR(info.st_mode)))
            {
                if (wide)
                    LogError("__DirectoryCreate", "Unable to create partial path '%S'.", TWideText(part).text);
                else
                    LogError("__DirectoryCreate", "Unable to create partial path '%s'.", part);
                return 2;
            }
        }
        else if (!S_ISDIR(info.st_mode))
        {
            if (wide)
                LogError("__DirectoryCreate", "Part of path exists and is not a directory: '%S'.", TWideText(part).text);
            else
                LogError("__DirectoryCreate", "Part of path exists and is not a directory: '%s'.", part);
            return 2;
        }
    }
    return 0;
}

// Empties a folder depth first, then removes it. The result names the step that failed: 1 rmdir, 3
// lifting write protection, 4 a subfolder (whatever its own code), 5 unlink, 6 opening the folder
// or examining an entry. The first failure ends the work, and what was removed until then stays
// removed.
int DeleteTree(const std::string& folder)
{
    struct stat info;
    // A folder without write permission cannot be emptied: like a read-only attribute, it is lifted.
    if (lstat(folder.c_str(), &info) == 0 && !(info.st_mode & S_IWUSR))
        chmod(folder.c_str(), info.st_mode | S_IWUSR | S_IXUSR);

    DIR* directory = opendir(folder.c_str());
    if (!directory)
        return 6;
    std::vector<std::string> names;
    // The names are gathered before anything is removed, since changing a folder during readdir
    // may skip entries. Closing it before the recursion also means that nested levels do not each
    // hold a descriptor.
    while (const dirent* entry = readdir(directory))
    {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        names.push_back(entry->d_name);
    }
    closedir(directory);

    for (const std::string& name : names)
    {
        const std::string path = folder + "/" + name;
        // lstat: a symbolic link is an entry of its own, removed without touching its target.
        if (lstat(path.c_str(), &info) != 0)
            return 6;
        if (S_ISDIR(info.st_mode))
        {
            if (DeleteTree(path) != 0)
                return 4;
            continue;
        }
        // chmod follows a link and would change the target's mode, so links go straight to unlink.
        if (!S_ISLNK(info.st_mode) && !(info.st_mode & S_IWUSR))
        {
            if (chmod(path.c_str(), info.st_mode | S_IWUSR) != 0)
            {
                LogError("__DirectoryDelete", "Can't set '%S' writeable.", TWideText(path.c_str()).text);
                return 3;
            }
        }
        if (unlink(path.c_str()) != 0)
            return 5;
    }
    if (rmdir(folder.c_str()) != 0)
        return 1;
    return 0;
}

bool ToUtf8Path(const char16_t* path, std::string* result)
{
    char buffer[4096];
    if (__WidePathToUtf8(buffer, sizeof(buffer), path) != 0)
        return false;
    *result = buffer;
    return true;
}

char FoldChar(char c) { return __ToLower(c); }

// Tests a whole name against a mask with '*' and '?'. After a mismatch the last '*' takes one more
// character and matching resumes behind it: for "aab" and "*ab" the first try fails at the second
// 'a', then '*' takes the first 'a' and "ab" fits. Earlier stars need no second try.
bool Match(const char* name, const char* mask)
{
    // Iterative glob with backtracking on the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name)
    {
        if (*mask == '*')
        {
            star = mask++;
            resume = name;
        }
        else if (*mask == '?' || (*mask && FoldChar(*mask) == FoldChar(*name)))
        {
            ++mask;
            ++name;
        }
        else if (star)
        {
            mask = star + 1;
            name = ++resume;
        }
        else
            return false;
    }
    while (*mask == '*')
        ++mask;
    return *mask == 0;
}

// Splits "folder/mask" into the folder ("" for the current one) and the mask.
void SplitPattern(const char* pattern, std::string* folder, std::string* mask)
{
    std::string text = pattern ? pattern : "";
    for (char& c : text)
        if (c == '\\')
            c = '/';
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos)
    {
        folder->clear();
        *mask = text;
    }
    else
    {
        *folder = text.substr(0, slash + 1);
        *mask = text.substr(slash + 1);
    }
    if (mask->empty())
        *mask = "*";
}

std::vector<std::string> SortedNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (!directory)
        return names;
    while (const dirent* entry = readdir(directory))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

int __MatchMask(const char* name, const char* mask)
{
    if (!name || !mask)
        return 0;
    // Match alone would require a dot, so "readme" would fail this mask.
    if (strcmp(mask, "*.*") == 0)
        return 1;  // every name, with or without an extension
    return Match(name, mask) ? 1 : 0;
}

int __DirectoryCreate(const char* path, int fileFlag)
{
    if (!path)
        return 2;
    if (strlen(path) >= kMaximumPath)
    {
        LogError("__DirectoryCreate", "Destination path '%s' too long.", path);
        return 1;
    }
    return CreateFolders(path, fileFlag != 0, false);
}

int __DirectoryCreateW(const char16_t* path)
{
    if (!path)
        return 2;
    char utf8[4 * kMaximumPath + 4];
    if (__WideLength(path) >= kMaximumPath)
    {
        LogError("__DirectoryCreate", "Destination path too long.");
        return 1;
    }
    if (__WideToUtf8(utf8, sizeof(utf8), path, -1) != 0)
    {
        // Text that is no valid UTF-16 (a lone surrogate) names no folder that could be created.
        LogError("__DirectoryCreate", "Unable to create partial path '%S'.", path);
        return 2;
    }
    // The file flag is fixed to true, so the last part is created only when a separator follows
    // it: "a/b" makes "a", "a/b/" makes both.
    return CreateFolders(utf8, true, true);
}

int __DirectoryDelete(const char16_t* path)
{
    std::string folder;
    struct stat info;
    if (!ToUtf8Path(path, &folder) || lstat(folder.c_str(), &info) != 0)
    {
        LogError("__DirectoryDelete", "'%S' does not exist.", path ? path : u"");
        return 2;
    }
    if (!S_ISDIR(info.st_mode))
    {
        LogError("__DirectoryDelete", "'%S' is not a directory.", path);
        return 2;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return DeleteTree(folder);
}

int64_t __GetDiskFreeSpace(const char16_t* path)
{
    if (!path || __WideLength(path) < 3)
        return -1;
    std::string folder;
    if (!ToUtf8Path(path, &folder))
        return -1;
    // The nearest existing folder of the path tells the file system ("." below a relative path).
    for (;;)
    {
        struct statvfs info;
        // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
        if (statvfs(folder.empty() ? "." : folder.c_str(), &info) == 0)
            return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
        if (folder.empty() || folder == "/")
            return -1;
        const size_t slash = folder.find_last_of('/');
        // Cuts the last part: "/data/new" goes to "/data", then "/"; "new/sub" goes to "new", then
        // to the empty text that stands for ".". The path gets shorter each round, so the loop
        // ends.
        folder.resize(slash == std::string::npos ? 0 : (slash == 0 ? 1 : slash));
    }
}

// ---- recursive search ----

TFileSearch::TFileSearch() : found(0), current(0), entries() {}

TFileSearch::TFileSearch(const char* mask) : found(0), current(0), entries()
{
    Search(mask);
}

TFileSearch::~TFileSearch()
{
    entries.Clear();
}

int TFileSearch::GetCount() const
{
    return entries.GetCount();
}

const TFileSearchEntry& TFileSearch::GetEntry(int index) const
{
    return entries[index];
}

// Walks depth first in name order. The mask applies to files only; subfolders are entered whatever
// their name. The folder must be empty or end with a slash, as names are appended to it.
void TFileSearch::_Collect(const char* folder, const char* mask)
{
    const std::string base = folder;
    for (const std::string& name : SortedNames(base))
    {
        const std::string path = base + name;
        struct stat info;
        // stat follows links, so a link to a file is listed with its target's data and a dangling
        // one is left out.
        if (stat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
        {
            // Symbolic links to folders are not followed (no endless loops).
            struct stat link;
            if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                continue;
            _Collect((path + "/").c_str(), mask);
            continue;
        }
        if (!__MatchMask(name.c_str(), mask) || path.size() >= sizeof(TFileSearchEntry::path))
            continue;
        TFileSearchEntry entry;
        memset(&entry, 0, sizeof(entry));
        memcpy(entry.path, path.c_str(), path.size() + 1);
        // Sizes beyond 32 bits are capped: a 5 GiB file reports 0xFFFFFFFF.
        entry.size = info.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
        entry.attributes = __FileAttributesOf(info, name.c_str());
        entries.Add(entry);
    }
}

int TFileSearch::Search(const char* mask)
{
    entries.Clear();
    found = 0;
    current = 0;
    std::string folder, pattern;
    SplitPattern(mask, &folder, &pattern);
    _Collect(folder.c_str(), pattern.c_str());
    // The two have opposite senses: a hit sets found to 1 and returns 0.
    found = entries.GetCount() > 0 ? 1 : 0;
    return found ? 0 : 1;
}

// ---- single-folder searches ----

struct TFileFindData
{
    std::string folder;
    // Taken once when the search begins; files added later do not appear, and Advance passes over
    // those deleted since.
    std::vector<std::string> names;
    size_t next;
    uint32_t attributes;
    uint64_t size;
    TFileTime writeTime;
    char name[260];
    char16_t wideName[260];
};

namespace
{
// Moves to the next name of the search (with a wide name too when asked); false at the end.
bool Advance(TFileFindData* data, bool wide)
{
    while (data->next < data->names.size())
    {
        const std::string& name = data->names[data->next++];
        if (name.size() >= sizeof(data->name))
            continue;
        if (wide && __Utf8ToWide(data->wideName, 260, name.c_str(), -1) != 0)
            continue;
        struct stat info;
        const std::string path = data->folder + name;
        // The lstat fallback keeps a dangling link in the list, with the link's own data.
        if (stat(path.c_str(), &info) != 0 && lstat(path.c_str(), &info) != 0)
            continue;
        memcpy(data->name, name.c_str(), name.size() + 1);
        data->attributes = __FileAttributesOf(info, name.c_str());
        data->size = static_cast<uint64_t>(info.st_size);
        data->writeTime = __FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        return true;
    }
    return false;
}

TFileFindData* BeginFind(const char* pattern)
{
    TFileFindData* data = new TFileFindData{};
    std::string mask;
    SplitPattern(pattern, &data->folder, &mask);
    for (const std::string& name : SortedNames(data->folder))
        if (__MatchMask(name.c_str(), mask.c_str()))
            data->names.push_back(name);
    return data;
}

// Steps a search: 0 with the next entry, 1 at the end, where the search block is released.
int Step(TFileFindData*& search, int32_t& valid, bool wide)
{
    // Both references belong to the search object: with search set to null at the end, a further
    // step returns 1 again and the destructor has nothing left to free.
    valid = search && Advance(search, wide) ? 1 : 0;
    if (valid)
        return 0;
    delete search;
    search = nullptr;
    return 1;
}
}  // namespace

TFileFind::TFileFind(const char* pattern) : search(BeginFind(pattern)), valid(0)
{
    // The first entry is loaded at once, so a caller reads GetName before calling Next.
    Step(search, valid, false);
}

TFileFind::~TFileFind()
{
    delete search;
}

int TFileFind::Next()
{
    return Step(search, valid, false);
}

const char* TFileFind::GetName() const
{
    // Points into the search block, so the text lasts until the next step, which overwrites or
    // frees it.
    return valid && search ? search->name : "";
}

TFileFindW::TFileFindW() : search(nullptr), valid(0) {}

TFileFindW::~TFileFindW()
{
    delete search;
}

int TFileFindW::First(const char16_t* pattern)
{
    delete search;
    search = nullptr;
    char utf8[4096];
    if (pattern && __WideToUtf8(utf8, sizeof(utf8), pattern, -1) == 0)
        search = BeginFind(utf8);
    // A null or unconvertible pattern leaves search null, which ends here like a search without
    // matches.
    return Step(search, valid, true);
}

int TFileFindW::Next()
{
    return Step(search, valid, true);
}

const char16_t* TFileFindW::GetName() const
{
    return valid && search ? search->wideName : u"";
}
