#pragma once
// Language files of the tests, written field by field from the format tables: the header of version
// 1000 (name) or 1001 (name and code), the entries sorted by id and the UTF-16LE text block.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/system/name.h"

namespace languagefile
{
struct TText
{
    const char* key;
    std::u16string text;
};

inline void U32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void Chars(std::vector<uint8_t>& b, const char* text, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        b.push_back(i < strlen(text) ? uint8_t(text[i]) : 0);
}

// Entries sorted by id (signed) and the UTF-16LE text block.
inline void Body(std::vector<uint8_t>& b, std::vector<TText> texts)
{
    std::sort(texts.begin(), texts.end(),
              [](const TText& x, const TText& y) { return NameHash(x.key) < NameHash(y.key); });
    std::vector<uint8_t> block;
    std::vector<std::pair<int32_t, uint32_t>> entries;
    for (const TText& t : texts)
    {
        entries.push_back({NameHash(t.key), uint32_t(block.size())});
        for (char16_t c : t.text)
        {
            block.push_back(uint8_t(c));
            block.push_back(uint8_t(c >> 8));
        }
        block.push_back(0);
        block.push_back(0);
    }
    U32(b, uint32_t(entries.size()));
    U32(b, uint32_t(block.size()));
    for (auto& e : entries)
    {
        U32(b, uint32_t(e.first));
        U32(b, e.second);
    }
    b.insert(b.end(), block.begin(), block.end());
}

// A language file written field by field from the format tables.
inline std::vector<uint8_t> LanguageFile(uint32_t version, const char* name, const char* code, const std::vector<TText>& texts)
{
    std::vector<uint8_t> b;
    Chars(b, "olng", 4);
    U32(b, version);
    if (version == 1001)
    {
        Chars(b, "", 32);
        Chars(b, name, 32);
        Chars(b, code, 8);
    }
    else
        Chars(b, name, 32);
    Body(b, texts);
    return b;
}
}  // namespace languagefile
