/*
 * Holds a text either as a localization key or as a literal in its own heap buffer. A key that is
 * set wins over the literal, so assigning a text clears the key first. The literal's block and
 * buffer are allocated on demand, reused while they fit and freed by Release.
 */
#include "farm/gamelogic/textvalue.h"

#include <cstring>

#include "core/system/memory.h"
#include "core/system/text.h"
#include "engine/localization/localization.h"

namespace
{
// A buffer of more characters reads as no text.
constexpr int32_t kMaxCapacity = 0x4000;
}  // namespace

const char16_t* TTextValue::_GetLiteral() const
{
    if (!literal || !literal->buffer || literal->capacity <= 0 || literal->capacity > kMaxCapacity)
        return nullptr;
    return literal->buffer;
}

const char16_t* TTextValue::GetText() const
{
    if (!key.IsEmpty())
        return gLocalizationManager ? gLocalizationManager->GetText(key, 1) : nullptr;
    return _GetLiteral();
}

void TTextValue::AssignText(const char16_t* text)
{
    key.Reset();
    int length = __WideLength(text);
    if (length > kMaxCapacity - 1)
        length = kMaxCapacity - 1;
    if (!literal)
    {
        literal = static_cast<TLiteral*>(MemoryAlloc(sizeof(TLiteral)));
        if (!literal)
            return;
        literal->capacity = 0;
        literal->buffer = nullptr;
    }
    if (!_GetLiteral() || literal->capacity < length + 1)
    {
        if (literal->buffer)
            MemoryFree(literal->buffer);
        // Rounds up to a multiple of 16 with room for the terminator: length 15 gives 16, length
        // 16 gives 32. The longest text, 0x3FFF, gives exactly kMaxCapacity, which _GetLiteral
        // still accepts.
        literal->capacity = (length | 15) + 1;
        literal->buffer = static_cast<char16_t*>(MemoryAlloc(sizeof(char16_t) * size_t(literal->capacity)));
        if (!literal->buffer)
        {
            // Capacity 0 makes the value read as no text and lets the next assignment allocate
            // again.
            literal->capacity = 0;
            return;
        }
    }
    if (length > 0)
        memmove(literal->buffer, text, sizeof(char16_t) * size_t(length));
    literal->buffer[length] = 0;
}

void TTextValue::Release()
{
    if (!literal)
        return;
    if (literal->buffer)
        MemoryFree(literal->buffer);
    MemoryFree(literal);
    literal = nullptr;
}
