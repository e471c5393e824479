#pragma once
// The text cells of the menus' grid rows: a count-prefixed UTF-16 text of up to 32 characters,
// as the grid view reads a text column, kept 68 bytes wide so that the cells of a row lie 68 bytes
// apart.

#include <cstddef>
#include <cstdint>

#include "ux/controls/ux.control.gridview.h"

struct TGridText
{
    uint16_t count;
    char16_t text[32];
    uint16_t _spare;

    // Copies a text (null: empty), cut to 32 characters.
    void Set(const char16_t* value)
    {
        count = 0;
        for (; value && count < 32 && value[count]; ++count)
            text[count] = value[count];
        for (int i = count; i < 32; ++i)
            text[i] = 0;
    }
    // The same from an 8-bit (Latin-1) text.
    void SetNarrow(const char* value)
    {
        count = 0;
        for (; value && count < 32 && value[count]; ++count)
            text[count] = char16_t(uint8_t(value[count]));
        for (int i = count; i < 32; ++i)
            text[i] = 0;
    }
    void Clear() { Set(nullptr); }
};
static_assert(sizeof(TGridText) == 68);
static_assert(offsetof(TGridText, text) == offsetof(UX::TDataText32, text));

// A column of a data set's description.
inline UX::TDataColumn GridColumn(const char* name, int32_t type, int16_t offset)
{
    return UX::TDataColumn{TName(name), type, offset, 0};
}
