#pragma once
// The stored form of a UI text value inside level records (plot names, the cached descriptions of
// achievement stages): a localization key, or a UTF-16 text the value owns in a heap record
// {capacity in characters, buffer}. The record layout and its counted allocations are those of
// the UI toolkit's text values, so either side may release what the other assigned.

#include <cstdint>

#include "core/system/name.h"

struct TTextValue
{
    struct TLiteral
    {
        int32_t capacity;
        char16_t* buffer;
    };

    TName key;
    TLiteral* literal;

    // The current language's text of the key, else the owned text (possibly empty); null with
    // neither.
    const char16_t* GetText() const;
    // Drops the key and keeps a copy of the text (at most 16,383 characters).
    void AssignText(const char16_t* text);
    // Frees the owned text.
    void Release();
    // The owned text when its record is sound, else null.
    const char16_t* _GetLiteral() const;
};
static_assert(sizeof(TTextValue) == 8);
