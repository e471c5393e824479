/*
 * Keeps a vertex layout's stride and hashed name in step with its elements. Set copies the
 * entries, sums their sizes from the type table and calls _UpdateKey, which hashes the text built
 * by VertexLayoutKeyText. Code that writes elements or variants directly must call _UpdateKey
 * itself, because GetKey just returns the stored key.
 */
#include "engine/render/vertexformat.h"

#include <cstdio>

namespace
{
const int kTypeSizes[17] = {0, 4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 8};

struct TTransformNames
{
    TTransformNames()
    {
        for (const char* n : {"_transform_normal", "_transform_instance", "_transform_blendshape",
                              "_transform_softbind1", "_transform_softbind2", "_transform_softbind3",
                              "_transform_softbind4"})
            TName name(n);
    }
} sTransformNames;
}  // namespace

int VertexTypeCodeSize(int32_t type)
{
    return type >= 0 && type < 17 ? kTypeSizes[type] : 0;
}

TVertexFormat::TVertexFormat() : stride(0), elementCount(0), elements{}
{
    variants[0] = TName("_transform_normal");
    _UpdateKey();
}

void TVertexFormat::Set(int count, const TVertexElementEntry* entries)
{
    stride = 0;
    elementCount = 0;
    // Entries past the sixteenth are dropped. Type codes 3 and 2 give a stride of 12 + 8 = 20; an
    // unknown code adds 0.
    for (int i = 0; i < count && i < kVertexFormatMaxElements; ++i)
    {
        elements[elementCount++] = entries[i];
        stride += VertexTypeCodeSize(entries[i].type);
    }
    _UpdateKey();
}

void TVertexFormat::_UpdateKey()
{
    const char* names[kVertexFormatVariants];
    for (int i = 0; i < kVertexFormatVariants; ++i)
        names[i] = variants[i].GetString();
    TVertexKeyPart parts[kVertexFormatMaxElements];
    const int count = elementCount < 0 ? 0 : elementCount > kVertexFormatMaxElements ? kVertexFormatMaxElements : elementCount;
    for (int i = 0; i < count; ++i)
        parts[i] = {elements[i].name.GetString(), elements[i].usage, elements[i].type, elements[i].index};
    // Each step registers its text: the key's text is the whole chain.
    std::string text = VertexLayoutKeyText(names, parts, 0);
    key = TName(text.c_str());
    // An element with usage 1, type 3 and index 0 appends its name and ":010300|". The last pass
    // leaves the hash of the full text in key.
    for (int i = 0; i < count; ++i)
    {
        text = VertexLayoutKeyText(names, parts, i + 1);
        key = TName(text.c_str());
    }
}
