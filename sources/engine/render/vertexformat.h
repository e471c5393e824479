#pragma once
// Vertex layouts of mesh data: elements {name, usage code, type code, usage index} and the key that
// names a layout for the choice of a shader program. The key is the hash of a chain of texts: the four
// variant names, then one part per element. The content build computes the same keys from its layout
// descriptions through VertexLayoutKeyText.

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/system/name.h"

enum : int32_t
{
    kVertexFormatMaxElements = 16,
    kVertexFormatVariants = 4,
};

struct TVertexElementEntry
{
    TName name;
    int32_t usage;  // declaration usage + 1 (1 position, 6 texture coordinate, 11 colour; 0 none)
    int32_t type;   // type code (1..13 float1..ushort4n, 14 dec3n, 15 float16_2, 16 float16_4)
    int32_t index;  // usage index
};

class TVertexFormat
{
public:
    TVertexFormat();

    // Replaces the elements: count groups of {name, usage code, type code, usage index}; the stride is
    // the sum of the element sizes; the key is recomputed.
    void Set(int count, const TVertexElementEntry* elements);
    // Recomputes the key from the variant names and the elements.
    void _UpdateKey();
    TName GetKey() const { return key; }

public:
    int32_t stride;
    int32_t elementCount;
    TVertexElementEntry elements[kVertexFormatMaxElements];
    TName key;
    TName variants[kVertexFormatVariants];
};
static_assert(sizeof(TVertexFormat) == 8 + 16 * 16 + 4 + 16);

// Byte size of an element type code (0 for an unknown code).
int VertexTypeCodeSize(int32_t type);

// The text whose hash is a layout's key: "%s.%s.%s.%s|" of the variant names, then for each element
// "%s:%02x%02x%02x|" of (name, usage code, type code, usage index) appended. Each step's key is the
// hash of the text so far.
struct TVertexKeyPart
{
    const char* name;
    int32_t usage, type, index;
};
inline std::string VertexLayoutKeyText(const char* const variants[kVertexFormatVariants], const TVertexKeyPart* parts,
                                       int count)
{
    std::string text;
    for (int i = 0; i < kVertexFormatVariants; ++i)
    {
        if (i)
            text += '.';
        text += variants[i] ? variants[i] : "";
    }
    text += '|';
    for (int i = 0; i < count; ++i)
    {
        char part[32];
        snprintf(part, sizeof(part), ":%02x%02x%02x|", unsigned(parts[i].usage) & 0xFF, unsigned(parts[i].type) & 0xFF,
                 unsigned(parts[i].index) & 0xFF);
        text += parts[i].name ? parts[i].name : "";
        text += part;
    }
    return text;
}
