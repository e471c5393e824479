/*
 * Walks 8-bit text with inline codes, splitting it into plain runs that the backend measures and
 * draws. Measuring and drawing are two separate walks that share the code tests and the advance
 * rule, so a change to the syntax must be made in both. A run is closed at each code with the
 * alignment and colour in force before it, and only then does the code take effect. Colour codes
 * look up the built-in table or the font manager's user colours.
 */
#include "engine/render/font.h"

#include <cstring>

#include "core/system/log.h"

TFontManager* gFontManager = nullptr;

namespace
{
// Indexed by code letter minus 'a', so the order is part of the text format.
const float kBuiltin[18][4] = {
    {0, 0, 1, 1},           {1, 1, 0, 1},           {1, 0, 0, 1},
    {160 / 255.0f, 0, 0, 1}, {128 / 255.0f, 0, 1, 1}, {128 / 255.0f, 0, 128 / 255.0f, 1},
    {0, 1, 1, 1},           {0, 1, 0, 1},           {1, 0, 1, 1},
    {1, 1, 1, 1},           {192 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1},
    {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1},
    {0, 0, 0, 1},           {64 / 255.0f, 128 / 255.0f, 1, 1}, {0, 64 / 255.0f, 128 / 255.0f, 1},
    {0, 0, 128 / 255.0f, 1}, {0, 128 / 255.0f, 128 / 255.0f, 1},
    {128 / 255.0f, 128 / 255.0f, 64 / 255.0f, 1},
};
const float kWhite[4] = {1, 1, 1, 1};

// Column stop: "|" with at least three characters after it.
bool IsColumnStop(const char* text, int i, int length)
{
    // A bar too near the end, as in "|12", stays plain text.
    return text[i] == '|' && length - i - 1 >= 3;
}
bool IsCode(const char* text, int i, int length)
{
    // A caret that ends the text has no code after it and is drawn as it is.
    return text[i] == '^' && length - i - 1 >= 1;
}
int ColumnOf(const char* c)
{
    return 100 * (c[0] - '0') + 10 * (c[1] - '0') + (c[2] - '0');
}
void CopyColor(float* to, const float* from)
{
    std::memcpy(to, from, sizeof(float) * 4);
}

const float* UserColor(const TFontManager* manager, int index)
{
    // Without a manager the count is 0, so every index falls through to the error and white.
    const int count = manager ? manager->userColorCount : 0;
    if (index >= 0 && index < count && manager->userColors)
        return manager->userColors[index];
    if (gLog)
        gLog->Print(kLogLevelError, "TFontManager::GetUserColor(): error: ", "only %d user colors are set (%c accessed)",
                    count, 'A' + index);
    return kWhite;
}
}  // namespace

uint32_t PackFontColor(const float color[4])
{
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i)
    {
        const float c = color[i];
        // Out-of-range components are clamped and the rest rounded: (1, 0.5, 0, 1) gives bytes
        // 255, 128, 0, 255, packed as 0xFF0080FF.
        const uint32_t byte = c >= 1 ? 255 : c <= 0 ? 0 : (uint32_t)(c * 255 + 0.5f);
        packed |= byte << (8 * i);
    }
    return packed;
}

const float* GetBuiltinFontColor(char code)
{
    return code >= 'a' && code <= 'r' ? kBuiltin[code - 'a'] : nullptr;
}

const float* TFontManager::GetUserColor(int index) const
{
    return UserColor(this, index);
}

TFontData* TFontManager::GetFont(const char* name, int size)
{
    TFontData* font = FindFont(name, size);
    return font ? font : AddFont(name, size);
}

int TFontData::Advance(const char* text, int length, int alignment)
{
    if (!IsReady())
        return -1;
    // A right-aligned run ends at the right edge, so it does not move the position of what
    // follows.
    if (alignment == kFontAlignRight)
        return 0;
    const int width = length > 0 ? MeasureRun(text, length) : 0;
    return alignment == kFontAlignCenter ? width / 2 : width;
}

int TFontData::GetTextWidth(const char* text, int length)
{
    if (!text)
        return 0;
    if (length == -1)
        length = (int)std::strlen(text);
    if (length <= 0)
        return 0;
    int sum = 0, alignment = kFontAlignLeft, start = 0, i = 0;
    while (i < length)
    {
        if (IsColumnStop(text, i, length))
        {
            // A stop is an absolute column, so it replaces the sum: "ab|100cd" measures 100 plus
            // the width of "cd".
            sum = ColumnOf(text + i + 1);
            start = i += 4;
        }
        else if (IsCode(text, i, length))
        {
            const char code = text[i + 1];
            // For "^^" the run takes in the first caret and the next run starts after the second,
            // so one caret is shown.
            const int end = code == '^' ? i + 1 : i;
            sum += Advance(text + start, end - start, alignment);
            if (code == '<')
                alignment = kFontAlignLeft;
            else if (code == '|')
                alignment = kFontAlignCenter;
            else if (code == '>')
                alignment = kFontAlignRight;
            start = i += 2;
        }
        else
            ++i;
    }
    return sum + Advance(text + start, length - start, alignment);
}

int TFontData::WriteTextRect(const TFontRect& rect, const float color[4], const char* text, int alignment)
{
    if (!IsReady() || !text)
        return 0;
    const int length = (int)std::strlen(text);
    float current[4], saved[4];
    CopyColor(current, color);
    CopyColor(saved, color);
    TFontRect r = rect;
    const float lineStart = (float)(int)rect.left;
    int start = 0, i = 0, last = 0;
    // Draws the pending run up to end and returns its advance. An empty run returns 0 and leaves
    // last as it was, so the method's result comes from the last run with text.
    auto draw = [&](int end) {
        const int n = end - start;
        if (n <= 0)
            return 0;
        DrawRun(r, (uint32_t)alignment, PackFontColor(current), text + start, n);
        return last = Advance(text + start, n, alignment);
    };
    while (i < length)
    {
        // The next line starts with the caller's colour but left alignment, whatever alignment the
        // caller passed.
        if (text[i] == '\n')
        {
            draw(i);
            r.left = lineStart;
            r.top += 15;
            CopyColor(current, color);
            CopyColor(saved, color);
            alignment = kFontAlignLeft;
            start = i += 1;
        }
        else if (IsColumnStop(text, i, length))
        {
            draw(i);
            r.left = lineStart + (float)ColumnOf(text + i + 1);
            start = i += 4;
        }
        else if (IsCode(text, i, length))
        {
            const char code = text[i + 1];
            const int advance = draw(code == '^' ? i + 1 : i);
            const float* pick = nullptr;
            if (code == '.')
            {
                CopyColor(saved, current);
                CopyColor(current, color);
            }
            else if (code == ':')
            {
                // Swapping lets a colour return: "^ax^.y^:z" draws x in colour a, y in the
                // caller's colour and z in a again.
                float swap[4];
                CopyColor(swap, saved);
                CopyColor(saved, current);
                CopyColor(current, swap);
            }
            else if (code == '<')
                alignment = kFontAlignLeft;
            else if (code == '|')
                alignment = kFontAlignCenter;
            else if (code == '>')
            {
                // The position reached becomes the right edge. In "|200^>42" the stop moves left
                // to column 200, so "42" ends at that column.
                r.right = r.left;
                r.left = lineStart;
                alignment = kFontAlignRight;
            }
            else if (code != '^')
                pick = code < 'a' ? UserColor(gFontManager, code - 'A') : GetBuiltinFontColor(code);
            if (pick)
            {
                CopyColor(saved, current);
                // Alpha comes from the caller, so faded text stays faded through colour changes.
                current[0] = pick[0], current[1] = pick[1], current[2] = pick[2], current[3] = color[3];
            }
            r.left += (float)advance;
            start = i += 2;
        }
        else
            ++i;
    }
    draw(length);
    return last;
}

