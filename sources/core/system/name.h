#pragma once
// Hashed names. A TName is the 32-bit hash of its text; the name manager (core/system/namemanager.h)
// keeps hash -> text for messages and listings.

#include <compare>
#include <cstddef>
#include <cstdint>

namespace onda_detail
{
struct TCrcTable
{
    uint32_t entry[256];
    constexpr TCrcTable() : entry()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            entry[i] = c;
        }
    }
};
inline constexpr TCrcTable kCrcTable{};

// One byte of the hash; value >> 8 is an arithmetic shift (the top byte takes the sign bit).
constexpr int32_t CrcStep(int32_t value, unsigned char byte)
{
    uint32_t index = (static_cast<uint32_t>(value) ^ byte) & 0xFF;
    return static_cast<int32_t>(static_cast<uint32_t>(value >> 8) ^ kCrcTable.entry[index]);
}
}  // namespace onda_detail

// The name hash: the reflected CRC-32 table, the given start value, no final inversion, and an
// ARITHMETIC right shift of the running value. Stored in data files and compiled scripts: it must
// stay exactly this.
inline uint32_t Crc32(const void* data, size_t size, uint32_t start)
{
    int32_t value = static_cast<int32_t>(start);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        value = onda_detail::CrcStep(value, bytes[i]);
    return static_cast<uint32_t>(value);
}

// The hash of a text, 0 for null (constant-evaluable: NameHash("TNode") can be a case label).
constexpr int32_t NameHash(const char* text)
{
    int32_t value = 0;
    for (size_t i = 0; text && text[i]; ++i)
        value = onda_detail::CrcStep(value, static_cast<unsigned char>(text[i]));
    return value;
}

class TNameManager;
// The name manager (null before core start and after core stop).
extern TNameManager* gNameManager;

// A name: one signed 32-bit value, the hash of its text; 0 is the empty name. Copied, compared and
// ordered as a signed 32-bit integer.
class TName
{
public:
    int32_t value;

    constexpr TName() : value(0) {}
    // Hashes the text and, when registerFlag is set and the name manager exists, registers the text.
    // Worker threads pass registerFlag 0 (the name manager is not locked).
    explicit TName(const char* text, int registerFlag = 1) : value(0) { Set(text, registerFlag); }

    void Set(const char* text, int registerFlag = 1);
    // The text of the name: "" without a name manager or when the hash is unknown. Never fails.
    const char* GetString() const;

    constexpr int32_t GetValue() const { return value; }
    constexpr void SetValue(int32_t v) { value = v; }
    constexpr void Reset() { value = 0; }
    constexpr void Copy(TName other) { value = other.value; }
    constexpr bool IsEmpty() const { return value == 0; }
    constexpr explicit operator bool() const { return value != 0; }

    static constexpr TName FromValue(int32_t v)
    {
        TName name;
        name.value = v;
        return name;
    }
    // The name of a text without registering it (constant-evaluable).
    static constexpr TName FromText(const char* text) { return FromValue(NameHash(text)); }

    friend constexpr bool operator==(TName a, TName b) { return a.value == b.value; }
    friend constexpr std::strong_ordering operator<=>(TName a, TName b) { return a.value <=> b.value; }
};
static_assert(sizeof(TName) == 4);
