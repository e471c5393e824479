#pragma once
// Text values of the toolkit: a localization key, looked up in the current language each time the
// text is asked for, or a UTF-16 text the value owns. Values save themselves into saved games as a
// type byte (0 nothing, 1 key, 2 text) and what follows it.

#include <cstdint>

#include "core/system/name.h"

class TGameSaveContext;

namespace UX
{
enum
{
    kLocalizationMaxCapacity = 0x4000,  // a literal buffer of more characters reads as no text
    kLocalizationFormatSize = 2048,     // the buffer of Format and FromFormat
    kLocalizationLoadedLength = 1023,   // characters kept of a loaded text
};

class TLocalization
{
public:
    // The owned text: its buffer's capacity in characters and the buffer (terminated).
    struct TLiteral
    {
        int32_t capacity;
        char16_t* buffer;
    };

    TLocalization() : key(), literal(nullptr) {}
    ~TLocalization() { Release(); }
    // A copy keeps a key as a key and copies a text.
    TLocalization(const TLocalization& other) : key(), literal(nullptr) { CopyFrom(other); }
    TLocalization& operator=(const TLocalization& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }

    static TLocalization FromKey(const char* keyText);
    static TLocalization FromText(const char16_t* text);
    static TLocalization FromFormat(const char16_t* format, ...);

    // The text to show: the current language's text of the key (in the localization manager's
    // buffer, valid until its next lookup), else the owned text (possibly empty); null with neither.
    const char16_t* GetText() const;
    // A key, or an owned text that is not empty.
    bool HasText() const;
    // Drops the owned text and keeps the key.
    void AssignId(TName id);
    void AssignId(const TLocalization& other) { AssignId(other.key); }
    // Drops the key and copies the text (cut at 16,383 characters); null empties an existing buffer.
    void AssignText(const char16_t* text);
    // Formats (wide format, at most 2,047 characters), keeps the result as owned text and returns GetText.
    const char16_t* Format(const char16_t* format, ...);
    // A key is taken as a key, otherwise the text is copied.
    void CopyFrom(const TLocalization& other);
    // Frees the owned text (record and buffer).
    void Release();

    // 0, or 1 with the error logged (and, loading, the context's error code 8).
    int OnSaveGame(TGameSaveContext* context) const;
    int OnLoadGame(TGameSaveContext* context);

    // The owned text when its record is sound, else null.
    const char16_t* _GetLiteral() const;

public:
    TName key;
    TLiteral* literal;
};
static_assert(sizeof(TLocalization) == 8);

// Formats an 8-bit text into a caller's buffer of 64 characters and returns the buffer.
char* Format64(char* buffer, const char* format, ...);
}  // namespace UX
