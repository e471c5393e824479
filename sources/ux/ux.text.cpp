/*
 * Keeps a text either as a key, looked up through the localization manager, or as an owned UTF-16
 * buffer, and moves it in and out of saved games. The key wins: the getters and OnSaveGame look at
 * the literal only when the key is empty. New text enters through AssignText, which also serves
 * FromText, both formatters, CopyFrom and loading. Reads of the buffer go through _GetLiteral, so
 * a record with an unusable capacity counts as no text.
 */
#include "ux/ux.text.h"

#include <cstdarg>
#include <cstring>

#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "engine/localization/localization.h"
#include "farm/gamelogic/savecontext.h"

namespace UX
{
namespace
{
// The text must not be null; both callers rule that out first.
int Length(const char16_t* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}
}  // namespace

TLocalization TLocalization::FromKey(const char* keyText)
{
    TLocalization value;
    value.key = TName(keyText);
    return value;
}

TLocalization TLocalization::FromText(const char16_t* text)
{
    TLocalization value;
    value.AssignText(text);
    return value;
}

TLocalization TLocalization::FromFormat(const char16_t* format, ...)
{
    char16_t buffer[kLocalizationFormatSize];
    va_list args;
    va_start(args, format);
    __VFormatW(buffer, kLocalizationFormatSize, format, args);
    va_end(args);
    return FromText(buffer);
}

const char16_t* TLocalization::_GetLiteral() const
{
    if (!literal || !literal->buffer || literal->capacity <= 0 || literal->capacity > kLocalizationMaxCapacity)
        return nullptr;
    return literal->buffer;
}

const char16_t* TLocalization::GetText() const
{
    // A key without a manager gives null; the literal is not used as a fallback.
    if (!key.IsEmpty())
        return gLocalizationManager ? gLocalizationManager->GetText(key, 1) : nullptr;
    return _GetLiteral();
}

bool TLocalization::HasText() const
{
    // A key counts as text without being looked up.
    if (!key.IsEmpty())
        return true;
    const char16_t* text = _GetLiteral();
    return text && text[0] != 0;
}

void TLocalization::Release()
{
    if (!literal)
        return;
    // The buffer goes first, since its pointer lives in the record.
    if (literal->buffer)
        MemoryFree(literal->buffer);
    MemoryFree(literal);
    literal = nullptr;
}

void TLocalization::AssignId(TName id)
{
    Release();
    key = id;
}

void TLocalization::AssignText(const char16_t* text)
{
    // The key has to go even for null text, or GetText would keep preferring it.
    key.Reset();
    if (!text)
    {
        if (_GetLiteral())
            literal->buffer[0] = 0;
        return;
    }
    int length = Length(text);
    // Leaves room for the terminator within the largest capacity _GetLiteral accepts.
    if (length > kLocalizationMaxCapacity - 1)
        length = kLocalizationMaxCapacity - 1;
    if (!literal)
    {
        literal = static_cast<TLiteral*>(MemoryAlloc(sizeof(TLiteral)));
        // The memory comes without a constructor; capacity 0 makes _GetLiteral return null, which
        // forces the allocation below.
        literal->capacity = 0;
        literal->buffer = nullptr;
    }
    if (!_GetLiteral() || literal->capacity < length + 1)
    {
        if (literal->buffer)
            MemoryFree(literal->buffer);
        // Rounds up to a multiple of 16 with the terminator included: length 5 gives 16, length 16
        // gives 32, and the longest, 16,383, gives exactly 16,384.
        literal->capacity = (length | 15) + 1;
        literal->buffer = static_cast<char16_t*>(MemoryAlloc(sizeof(char16_t) * size_t(literal->capacity)));
    }
    // memmove also handles a text that lies in this value's own buffer.
    memmove(literal->buffer, text, sizeof(char16_t) * size_t(length));
    literal->buffer[length] = 0;
}

const char16_t* TLocalization::Format(const char16_t* format, ...)
{
    char16_t buffer[kLocalizationFormatSize];
    va_list args;
    va_start(args, format);
    // Formatting into a separate buffer lets the arguments point at this value's own text.
    __VFormatW(buffer, kLocalizationFormatSize, format, args);
    va_end(args);
    AssignText(buffer);
    return GetText();
}

void TLocalization::CopyFrom(const TLocalization& other)
{
    if (!other.key.IsEmpty())
        AssignId(other.key);
    else
        AssignText(other._GetLiteral());
}

int TLocalization::OnSaveGame(TGameSaveContext* context) const
{
    static const char* const kMethod = "UX::TLocalization::OnSaveGame";
    TStream* stream = context->GetStream();
    auto write = [&](const void* data, int n, const char* what) {
        if (stream->Write(data, n) == n)
            return 0;
        LogError(kMethod, "save context write error (%s)", what);
        return 1;
    };
    const char16_t* text = _GetLiteral();
    // An empty owned text is saved like no text at all.
    if (key.IsEmpty() && (!text || !text[0]))
    {
        const uint8_t type = 0;
        return write(&type, 1, "zero");
    }
    if (!key.IsEmpty())
    {
        const uint8_t type = 1;
        if (write(&type, 1, "one"))
            return 1;
        return write(&key.value, 4, "Id");
    }
    const uint8_t type = 2;
    // Capacity is at most 16,384, so the length fits 16 bits. The terminator is not stored: "abc"
    // takes 1 + 2 + 6 bytes.
    const uint16_t length = uint16_t(Length(text));
    if (write(&type, 1, "two") || write(&length, 2, "size"))
        return 1;
    return write(text, 2 * int(length), "text");
}

int TLocalization::OnLoadGame(TGameSaveContext* context)
{
    static const char* const kMethod = "UX::TLocalization::OnLoadGame";
    TStream* stream = context->GetStream();
    auto read = [&](void* data, int n, const char* what) {
        if (stream->Read(data, n) == n)
            return 0;
        context->SetError(kSaveErrorShortRead);
        LogError(kMethod, "load context read error (%s)", what);
        return 1;
    };
    uint8_t type = 0;
    if (read(&type, 1, "type"))
        return 1;
    // Released only after the type was read, so a failure there leaves the value untouched.
    Release();
    if (type == 1)
    {
        int32_t id = 0;
        if (read(&id, 4, "Id"))
            return 1;
        key = TName::FromValue(id);
        return 0;
    }
    if (type != 2)
        return 0;
    uint16_t count = 0;
    if (read(&count, 2, "size"))
        return 1;
    char16_t buffer[kLocalizationLoadedLength + 1];
    const int kept = count < int(kLocalizationLoadedLength) ? int(count) : int(kLocalizationLoadedLength);
    // The characters beyond those kept are read and dropped; a short read leaves no text.
    key.Reset();
    if (read(buffer, 2 * kept, "text"))
        return 1;
    buffer[kept] = 0;
    // Reading on to the end leaves the stream at whatever was saved next. A count of 2000 keeps
    // 1023 and drops 977 in reads of 256, 256, 256 and 209.
    for (int left = count - kept; left > 0;)
    {
        char16_t scratch[256];
        const int n = left < 256 ? left : 256;
        if (read(scratch, 2 * n, "text"))
            return 1;
        left -= n;
    }
    AssignText(buffer);
    return 0;
}

char* Format64(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    __VFormat(buffer, 64, format, args);
    va_end(args);
    return buffer;
}
}  // namespace UX
