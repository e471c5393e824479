#pragma once
// Registry keys over a small text store ($XDG_CONFIG_HOME/ondarine/registry.txt, default ~/.config);
// hardware values come from /proc.

#include <cstdint>

// Engine value type codes.
enum : int32_t
{
    kRegistryNone = 0,
    kRegistryBinary = 1,
    kRegistryInt = 2,
    kRegistryInt64 = 3,
    kRegistryString = 4,
    kRegistryMultiString = 5,
    kRegistryOther = 6,
    kRegistryLink = 7,
};

struct TRegistryValue
{
    int32_t type;
    int32_t size;
    uint8_t data[8192];
};

struct TRegistryHandle;

class TRegistryKey
{
public:
    TRegistryKey();
    ~TRegistryKey();
    TRegistryKey(const TRegistryKey&) = delete;
    TRegistryKey& operator=(const TRegistryKey&) = delete;

    // Opens the sub-key below the parent (creating it with create set). Returns the handle, null on failure.
    TRegistryHandle* Open(TRegistryKey* parent, const char* subKey, int create);
    TRegistryHandle* Create(TRegistryKey* parent, const char* subKey);
    void Close();
    bool IsOpen() const { return handle != nullptr; }

    // 1 key not open, 2 value unreadable, 0 read (type, size, data stored in the key).
    int QueryValue(const char* valueName);
    // The stored value record, null when missing.
    const TRegistryValue* GetValue(const char* valueName);
    int32_t GetInt(const char* valueName);
    // The 64-bit value "SecurityToken".
    int64_t GetInt64();
    const char* GetString(const char* valueName, const char* defaultText);
    // 1 missing, 2 the caller's buffer is too small, 0 copied (size set).
    int GetBinary(const char* valueName, void* buffer, int32_t* size);

    const char* GetPath() const { return path; }

public:
    TRegistryHandle* handle;
    TRegistryValue value;   // type code, size and data of the last query
    char path[1024];
    TRegistryKey* root;

    // The predefined roots.
    static TRegistryKey ClassesRoot;
    static TRegistryKey CurrentUser;
    static TRegistryKey LocalMachine;
    static TRegistryKey Users;
    static TRegistryKey PerformanceData;
    static TRegistryKey CurrentConfig;
    static TRegistryKey DynData;

private:
    explicit TRegistryKey(int rootIndex);
    TRegistryHandle* _Attach(TRegistryKey* parent, int rootIndex, const char* full);
};

// Path of the store file (for tests and tools).
const char* __GetRegistryStorePath();
