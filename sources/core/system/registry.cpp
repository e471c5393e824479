/*
 * Emulates a tree of registry keys on top of a text file, with the processor speed taken from the
 * system instead. Open and Create join the parent's path with the sub-key, check it against the
 * store and attach a handle that holds only a root index and a path. Nothing is cached: each
 * lookup reads the whole file again, so edits made outside show up at the next query. The typed
 * getters go through QueryValue, which fills the key's single value record, so a pointer returned
 * by GetValue or GetString is good only until the next query on that key. Create is the one method
 * that writes, and it only appends section headers.
 */
#include "core/system/registry.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/system/directory.h"
#include "core/system/memory.h"
#include "core/system/path.h"
#include "core/system/text.h"

// The store is a text file, one section per key and one line per value:
//   [HKEY_CURRENT_USER\Software\Maker\Game]
//   "Name"=sz:text            (escapes \\ \n \0)
//   "Count"=dword:42          (decimal or 0x hexadecimal; dword_be: big-endian bytes)
//   "SecurityToken"=qword:123
//   "Blob"=hex:01 02 ff
//   "List"=multi_sz:a\0b      (also expand_sz:, link:, none:)
// Lines beginning with ';' or '#' are comments. Key and value names compare without case.
// The key HKEY_LOCAL_MACHINE\HARDWARE\DESCRIPTION\System\CentralProcessor\0 comes from /proc/cpuinfo.

struct TRegistryHandle
{
    // Index into kRootNames, with the same numbering as gRootHandles and the predefined keys.
    int32_t root;
    // Path below the root without the root's name, empty for the root itself; 1024 bytes include
    // the terminator.
    char path[1024];
};

namespace
{
const char* const kRootNames[7] = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
                                   "HKEY_USERS",            "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                   "HKEY_DYN_DATA"};
constexpr int kLocalMachine = 2;
const char* const kProcessorKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// Static handles for the predefined roots. They do not come from New, so Close recognises them by
// address and must not pass them to Delete.
TRegistryHandle gRootHandles[7] = {{0, ""}, {1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}, {6, ""}};

// Backs the pointer returned by __GetRegistryStorePath, which rebuilds it on each call.
std::string gStorePath;

struct TStoredValue
{
    int32_t type;
    std::vector<uint8_t> data;
};

std::string Trimmed(const std::string& text)
{
    size_t a = 0, b = text.size();
    while (a < b && isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    return text.substr(a, b - a);
}

// Key paths: '/' read as '\', no leading, trailing or doubled separators.
std::string NormalisedKey(const char* text)
{
    // Example: "/Software//Maker/" becomes "Software\Maker". Null gives an empty path. Stored and
    // requested paths both pass through here, so they can be compared directly.
    std::string result;
    for (const char* p = text ? text : ""; *p; ++p)
    {
        const char c = *p == '/' ? '\\' : *p;
        if (c == '\\' && (result.empty() || result.back() == '\\'))
            continue;
        result += c;
    }
    while (!result.empty() && result.back() == '\\')
        result.pop_back();
    return result;
}

bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && __StrICmp(a.c_str(), b.c_str()) == 0;
}

// True when key equals path or lies below it.
bool IsAtOrBelow(const std::string& key, const std::string& path)
{
    // An empty path stands for the root, and every key lies below that.
    if (path.empty())
        return true;
    if (key.size() < path.size() || __StrNICmp(key.c_str(), path.c_str(), path.size()) != 0)
        return false;
    // The match must end at a separator: "Software\MakerX" starts with "Software\Maker" but is not
    // below it.
    return key.size() == path.size() || key[path.size()] == '\\';
}

std::vector<std::string> ReadStoreLines()
{
    std::vector<std::string> lines;
    FILE* f = fopen(__GetRegistryStorePath(), "r");
    // A store that cannot be opened reads as an empty one, so callers see missing keys, not an
    // error.
    if (!f)
        return lines;
    std::string line;
    int c;
    while ((c = fgetc(f)) != EOF)
    {
        // Carriage returns are dropped, so files with Windows line ends parse the same way.
        if (c == '\n')
        {
            lines.push_back(line);
            line.clear();
        }
        else if (c != '\r')
            line += static_cast<char>(c);
    }
    // Keeps a last line that has no line break.
    if (!line.empty())
        lines.push_back(line);
    fclose(f);
    return lines;
}

// "ROOT\path" of a section header line, or false.
bool SectionOf(const std::string& line, int* root, std::string* path)
{
    const std::string text = Trimmed(line);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return false;
    // Normalising before the split means the first backslash always ends the root name:
    // "[HKEY_CURRENT_USER/Software/Maker]" gives root 1 and path "Software\Maker". Without a
    // backslash the whole text is the root name and the path is empty.
    const std::string inner = NormalisedKey(text.substr(1, text.size() - 2).c_str());
    const size_t slash = inner.find('\\');
    const std::string rootName = inner.substr(0, slash);
    for (int i = 0; i < 7; ++i)
        if (SameText(rootName, kRootNames[i]))
        {
            *root = i;
            *path = slash == std::string::npos ? std::string() : inner.substr(slash + 1);
            return true;
        }
    return false;
}

std::string Unescaped(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Any other escaped character stands for itself, which covers the doubled backslash; a
        // lone backslash at the end of the text is kept.
        if (text[i] == '\\' && i + 1 < text.size())
        {
            const char c = text[++i];
            result += c == 'n' ? '\n' : (c == '0' ? '\0' : (c == 't' ? '\t' : c));
        }
        else
            result += text[i];
    }
    return result;
}

// UTF-8 text of the store as the engine's 8-bit text (code page 1252); unconvertible text stays as it is.
std::string AsAnsi(const std::string& utf8)
{
    // One UTF-16 unit per input byte is enough, because UTF-8 never yields more units than it has
    // bytes; the extra place is for the terminator.
    std::vector<char16_t> wide(utf8.size() + 1);
    std::vector<char> narrow(utf8.size() + 1);
    std::string result;
    // Convert one string at a time between zero bytes (multi-strings hold several).
    size_t start = 0;
    for (;;)
    {
        const size_t end = utf8.find('\0', start);
        const std::string one = utf8.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (__Utf8ToWide(wide.data(), static_cast<int>(wide.size()), one.c_str(), static_cast<int>(one.size())) ==
                0 &&
            __WideToAnsi(narrow.data(), static_cast<int>(narrow.size()), wide.data(), -1) == 0)
            result += narrow.data();
        else
            result += one;
        // The last piece has no zero byte after it, so none is added here; ParseValue appends the
        // terminators.
        if (end == std::string::npos)
            break;
        result += '\0';
        start = end + 1;
    }
    return result;
}

bool ParseInteger(const std::string& text, uint64_t* value)
{
    const std::string t = Trimmed(text);
    if (t.empty())
        return false;
    // strtoull reports overflow through errno and does not clear it on success, so an old error
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    bool negative = t[0] == '-';
    // Base 0 picks the base from the prefix: "0x2A" is 42, and a leading zero means octal, so
    // "010" is 8. The sign is skipped here and applied afterwards, so "-1" becomes all ones.
    const unsigned long long v = strtoull(t.c_str() + (negative ? 1 : 0), &end, 0);
    // Anything left after the digits, as in "42x", rejects the whole value.
    if (errno != 0 || !end || *end != 0)
        return false;
    *value = negative ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
    return true;
}

// Parses `"name"=type:data`. False for malformed lines (ignored).
bool ParseValue(const std::string& line, std::string* name, TStoredValue* value)
{
    const std::string text = Trimmed(line);
    if (text.size() < 3 || text[0] != '"')
        return false;
    // The name ends at the first quote followed by '=', so a name cannot contain that pair. An
    // empty name is allowed, and it is the one a null or empty value name finds.
    const size_t close = text.find("\"=", 1);
    if (close == std::string::npos)
        return false;
    *name = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 2);
    const size_t colon = rest.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string type = Trimmed(rest.substr(0, colon));
    // The line was trimmed as a whole but the data is not trimmed again, so spaces right after the
    // colon belong to a string while those at the line's end are lost.
    const std::string data = rest.substr(colon + 1);
    value->data.clear();
    uint64_t number = 0;
    if (type == "sz" || type == "expand_sz" || type == "link" || type == "multi_sz")
    {
        // Escapes are resolved first so that \0 is already a zero byte when AsAnsi splits the text
        // there. With the terminators below, multi_sz data a\0b is stored as five bytes: a, 0, b,
        // 0, 0.
        std::string bytes = AsAnsi(Unescaped(data));
        bytes += '\0';
        if (type == "multi_sz")
            bytes += '\0';
        value->data.assign(bytes.begin(), bytes.end());
        // expand_sz gets the code kRegistryOther, so GetString answers it with the default text.
        value->type = type == "sz" ? kRegistryString
                                   : (type == "multi_sz" ? kRegistryMultiString
                                                         : (type == "link" ? kRegistryLink : kRegistryOther));
        return true;
    }
    if (type == "dword" || type == "dword_be")
    {
        if (!ParseInteger(data, &number))
            return false;
        // Only the low 32 bits are kept: 4294967297 is stored as 1, and -1 as FF FF FF FF.
        const uint32_t v = static_cast<uint32_t>(number);
        // Bytes are placed by shifting, not by copying the integer: dword 42 is 2A 00 00 00 and
        // dword_be 42 is 00 00 00 2A, whatever the host's byte order.
        for (int i = 0; i < 4; ++i)
            value->data.push_back(static_cast<uint8_t>(type == "dword" ? v >> (8 * i) : v >> (8 * (3 - i))));
        value->type = kRegistryInt;
        return true;
    }
    if (type == "qword")
    {
        if (!ParseInteger(data, &number))
            return false;
        for (int i = 0; i < 8; ++i)
            value->data.push_back(static_cast<uint8_t>(number >> (8 * i)));
        value->type = kRegistryInt64;
        return true;
    }
    if (type == "hex")
    {
        // Spaces and commas are dropped before pairing, so they do not separate bytes: "1 2" is
        // the single byte 12. An odd number of digits rejects the line.
        std::string digits;
        for (char c : data)
            if (isxdigit(static_cast<unsigned char>(c)))
                digits += c;
            else if (!isspace(static_cast<unsigned char>(c)) && c != ',')
                return false;
        if (digits.size() % 2)
            return false;
        for (size_t i = 0; i < digits.size(); i += 2)
            value->data.push_back(static_cast<uint8_t>(strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
        value->type = kRegistryBinary;
        return true;
    }
    if (type == "none")
    {
        value->type = kRegistryNone;
        return true;
    }
    return false;
}

bool IsProcessorKey(int root, const std::string& path)
{
    // The arguments are deliberately this way round: the test holds for the processor key and for
    // each key above it, such as "HARDWARE", so a caller can open its way down without any store
    // entry.
    return root == kLocalMachine && IsAtOrBelow(kProcessorKey, path);
}

bool ProcessorMegahertz(uint32_t* mhz)
{
    FILE* f = fopen("/proc/cpuinfo", "r");
    if (!f)
        return false;
    char line[512];
    bool found = false;
    while (fgets(line, sizeof(line), f))
    {
        // Only the first such line counts, so the result is the speed listed for one processor,
        // rounded: 2799.998 gives 2800. If the line is absent, the value is reported as missing.
        if (strncmp(line, "cpu MHz", 7) == 0)
        {
            const char* colon = strchr(line, ':');
            double v = 0;
            if (colon && sscanf(colon + 1, "%lf", &v) == 1 && v > 0)
            {
                *mhz = static_cast<uint32_t>(std::lround(v));
                found = true;
            }
            break;
        }
    }
    fclose(f);
    return found;
}

bool KeyExists(int root, const std::string& path)
{
    if (IsProcessorKey(root, path))
        return true;
    for (const std::string& line : ReadStoreLines())
    {
        int sectionRoot;
        std::string sectionPath;
        // A key exists as soon as a section lies at or below it. A header for Software\Maker\Game
        // therefore makes Software and Software\Maker openable too.
        if (SectionOf(line, &sectionRoot, &sectionPath) && sectionRoot == root && IsAtOrBelow(sectionPath, path))
            return true;
    }
    return false;
}

bool FindValue(int root, const std::string& path, const char* valueName, TStoredValue* value)
{
    const std::string wanted = valueName ? valueName : "";
    // This key is answered from the system alone; a section of the same name in the store is not
    // consulted.
    if (root == kLocalMachine && SameText(path, kProcessorKey))
    {
        uint32_t mhz;
        if (SameText(wanted, "~MHz") && ProcessorMegahertz(&mhz))
        {
            value->type = kRegistryInt;
            value->data = {static_cast<uint8_t>(mhz), static_cast<uint8_t>(mhz >> 8), static_cast<uint8_t>(mhz >> 16),
                           static_cast<uint8_t>(mhz >> 24)};
            return true;
        }
        return false;
    }
    bool inKey = false;
    bool found = false;
    for (const std::string& line : ReadStoreLines())
    {
        int sectionRoot;
        std::string sectionPath;
        if (SectionOf(line, &sectionRoot, &sectionPath))
        {
            // Set anew at each header, so a key may be spread over several sections and all of
            // them are searched.
            inKey = sectionRoot == root && SameText(sectionPath, path);
            continue;
        }
        std::string name;
        TStoredValue parsed;
        if (inKey && ParseValue(line, &name, &parsed) && SameText(name, wanted))
        {
            *value = parsed;  // a later line of the same name wins
            found = true;
        }
    }
    return found;
}
}  // namespace

const char* __GetRegistryStorePath()
{
    const char* config = getenv("XDG_CONFIG_HOME");
    // An empty variable counts as unset, here and for HOME below.
    if (config && *config)
        gStorePath = config;
    else
    {
        const char* home = getenv("HOME");
        gStorePath = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    if (gStorePath.back() != '/')
        gStorePath += '/';
    gStorePath += "ondarine/registry.txt";
    return gStorePath.c_str();
}

TRegistryKey TRegistryKey::ClassesRoot(0);
TRegistryKey TRegistryKey::CurrentUser(1);
TRegistryKey TRegistryKey::LocalMachine(2);
TRegistryKey TRegistryKey::Users(3);
TRegistryKey TRegistryKey::PerformanceData(4);
TRegistryKey TRegistryKey::CurrentConfig(5);
TRegistryKey TRegistryKey::DynData(6);

// An unattached key is its own root and has no handle, so queries on it fail until Open or Create
// succeeds.
TRegistryKey::TRegistryKey() : handle(nullptr), root(this)
{
    value.type = 0;
    value.size = 0;
    memset(value.data, 0, 1024);
    path[0] = 0;
}

// Root keys borrow a static handle and are open from construction; rootIndex must be 0 to 6.
TRegistryKey::TRegistryKey(int rootIndex) : handle(&gRootHandles[rootIndex]), root(this)
{
    value.type = 0;
    value.size = 0;
    memset(value.data, 0, 1024);
    path[0] = 0;
}

TRegistryKey::~TRegistryKey()
{
    Close();
}

void TRegistryKey::Close()
{
    // The predefined roots stay open.
    if (handle >= gRootHandles && handle < gRootHandles + 7)
        return;
    // A key that was never opened gets here with a null handle, so Delete has to accept null.
    Delete(handle);
    handle = nullptr;
}

namespace
{
// The full key path below the parent's root; false when the parent is not open or the path is too long.
bool FullKeyPath(const TRegistryKey* parent, const char* subKey, int* rootIndex, std::string* full)
{
    if (!parent || !parent->handle)
        return false;
    *rootIndex = parent->handle->root;
    *full = parent->handle->path;
    const std::string sub = NormalisedKey(subKey);
    // An empty sub-key names the parent itself.
    if (!sub.empty())
        *full = full->empty() ? sub : *full + "\\" + sub;
    // The strict comparison leaves room for the terminator, and the strcpy calls in _Attach rely
    // on it.
    return full->size() < sizeof(parent->path);
}
}  // namespace

// Stores the resolved path in a new handle and in the key. The key must already be closed, as both
// callers ensure, or the old handle would be lost. If allocation fails, the key stays closed.
TRegistryHandle* TRegistryKey::_Attach(TRegistryKey* parent, int rootIndex, const char* full)
{
    TRegistryHandle* h = New<TRegistryHandle>();
    if (!h)
        return nullptr;
    h->root = rootIndex;
    strcpy(h->path, full);
    handle = h;
    strcpy(path, full);
    // Copied down from parent to child, so a key at any depth points to the predefined root it was
    // reached from.
    root = parent->root;
    return handle;
}

TRegistryHandle* TRegistryKey::Open(TRegistryKey* parent, const char* subKey, int create)
{
    // Closing comes before the parent is read, so an ordinary key passed as its own parent has no
    // handle left and the call fails.
    Close();
    int rootIndex;
    std::string full;
    if (!FullKeyPath(parent, subKey, &rootIndex, &full))
        return nullptr;
    if (KeyExists(rootIndex, full))
        return _Attach(parent, rootIndex, full.c_str());
    return create ? Create(parent, subKey) : nullptr;
}

TRegistryHandle* TRegistryKey::Create(TRegistryKey* parent, const char* subKey)
{
    Close();
    int rootIndex;
    std::string full;
    // The bare root and the keys answered from the system cannot be created; Open can still attach
    // to the latter.
    if (!FullKeyPath(parent, subKey, &rootIndex, &full) || full.empty() || IsProcessorKey(rootIndex, full))
        return nullptr;
    if (!KeyExists(rootIndex, full))
    {
        // A copy, because the KeyExists call below rebuilds the string behind the returned
        // pointer.
        const std::string store = __GetRegistryStorePath();
        if (__DirectoryCreate(store.c_str(), 1) != 0)
            return nullptr;
        FILE* f = fopen(store.c_str(), "a");
        if (!f)
            return nullptr;
        const bool written = fprintf(f, "[%s\\%s]\n", kRootNames[rootIndex], full.c_str()) > 0;
        // fclose comes first so that the file is closed on each path and the header is flushed
        // before it is read back. The read-back also catches names that do not survive the format,
        // such as one containing a line break.
        if (fclose(f) != 0 || !written || !KeyExists(rootIndex, full))
            return nullptr;
    }
    return _Attach(parent, rootIndex, full.c_str());
}

int TRegistryKey::QueryValue(const char* valueName)
{
    if (!handle)
        return 1;
    memset(value.data, 0, 1024);
    TStoredValue stored;
    // Data larger than the 8192-byte record is refused as a whole, not cut short. Type and size
    // are set only on success, so callers must test the result first.
    if (!FindValue(handle->root, handle->path, valueName, &stored) || stored.data.size() > sizeof(value.data))
        return 2;
    value.type = stored.type;
    value.size = static_cast<int32_t>(stored.data.size());
    if (!stored.data.empty())
        memcpy(value.data, stored.data.data(), stored.data.size());
    return 0;
}

const TRegistryValue* TRegistryKey::GetValue(const char* valueName)
{
    return QueryValue(valueName) == 0 ? &value : nullptr;
}

int32_t TRegistryKey::GetInt(const char* valueName)
{
    // A missing value, another type and a stored 0 all give 0; use QueryValue to tell them apart.
    if (QueryValue(valueName) != 0 || value.type != kRegistryInt || value.size < 4)
        return 0;
    int32_t v;
    memcpy(&v, value.data, 4);
    return v;
}

int64_t TRegistryKey::GetInt64()
{
    if (QueryValue("SecurityToken") != 0 || value.type != kRegistryInt64 || value.size < 8)
        return 0;
    int64_t v;
    memcpy(&v, value.data, 8);
    return v;
}

const char* TRegistryKey::GetString(const char* valueName, const char* defaultText)
{
    if (QueryValue(valueName) != 0 || value.type != kRegistryString)
        return defaultText;
    // Guarantees a terminator inside the record whatever was stored.
    value.data[sizeof(value.data) - 1] = 0;
    return reinterpret_cast<const char*>(value.data);
}

int TRegistryKey::GetBinary(const char* valueName, void* buffer, int32_t* size)
{
    if (QueryValue(valueName) != 0)
        return 1;
    // On entry *size is the buffer's capacity. When it is too small, neither the buffer nor *size
    // is changed, so the caller does not learn the needed size here.
    if (!size || *size < value.size)
        return 2;
    if (value.size > 0)
        memcpy(buffer, value.data, static_cast<size_t>(value.size));
    *size = value.size;
    return 0;
}
