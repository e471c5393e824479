#include "directx/render/dxfont.h"

#include <cstdio>
#include <cstring>

#include "core/system/log.h"
#include "gfx/gfx.h"
#include "gfx/text/text.h"

TFontUserColors gFontUserColors;

namespace
{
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
    return text[i] == '|' && length - i - 1 >= 3;
}
bool IsCode(const char* text, int i, int length)
{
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
}  // namespace

uint32_t PackFontColor(const float color[4])
{
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i)
    {
        const float c = color[i];
        const uint32_t byte = c >= 1 ? 255 : c <= 0 ? 0 : (uint32_t)(c * 255 + 0.5f);
        packed |= byte << (8 * i);
    }
    return packed;
}

const float* GetBuiltinFontColor(char code)
{
    return code >= 'a' && code <= 'r' ? kBuiltin[code - 'a'] : nullptr;
}

const float* TFontUserColors::Get(int index) const
{
    if (index >= 0 && index < count && table)
        return table[index];
    if (gLog)
        gLog->Print(kLogLevelError, "TFontManager::GetUserColor(): error: ", "only %d user colors are set (%c accessed)",
                    count, 'A' + index);
    return kWhite;
}

int TFontData::Advance(const char* text, int length, int alignment)
{
    if (!IsReady())
        return -1;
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
            sum = ColumnOf(text + i + 1);
            start = i += 4;
        }
        else if (IsCode(text, i, length))
        {
            const char code = text[i + 1];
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
    auto draw = [&](int end) {
        const int n = end - start;
        if (n <= 0)
            return 0;
        DrawRun(r, (uint32_t)alignment, PackFontColor(current), text + start, n);
        return last = Advance(text + start, n, alignment);
    };
    while (i < length)
    {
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
                r.right = r.left;
                r.left = lineStart;
                alignment = kFontAlignRight;
            }
            else if (code != '^')
                pick = code < 'a' ? gFontUserColors.Get(code - 'A') : GetBuiltinFontColor(code);
            if (pick)
            {
                CopyColor(saved, current);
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

TDxFontData::TDxFontData(gfx::Device* d, const char* faceName, int pixelSize) : device(d), size(pixelSize)
{
    std::snprintf(name, sizeof(name), "%s", faceName);
}

TDxFontData::~TDxFontData()
{
    if (sprite)
        sprite->Release();
    if (font)
        font->Release();
}

bool TDxFontData::IsReady()
{
    if (font)
        return true;
    if (failed || !device)
        return false;
    gfx::Result r = gfx::text::Font::Create(device, name, (uint32_t)size, &font);
    if (r == gfx::Result::Ok)
        r = gfx::text::SpriteBatch::Create(device, &sprite);
    if (r != gfx::Result::Ok)
    {
        if (gLog)
            gLog->Print(kLogLevelError, "TDxFontData::OnResourceLoad(): error: ", "error creating DirectX font %d",
                        (int)r);
        if (font)
            font->Release();
        font = nullptr;
        failed = true;  // a font that could not be made draws nothing from then on
        return false;
    }
    font->PreloadGlyphs(0, 127);
    return true;
}

void TDxFontData::Draw(const char16_t* wide, const char* narrow, int length, int left, int top, int right,
                       int bottom, uint32_t format, uint32_t color)
{
    gfx::Rect rect{left, top, right, bottom};
    sprite->Begin(gfx::text::SpriteAlphaBlend | gfx::text::SpriteSortTexture | gfx::text::SpriteDoNotAddRefTexture);
    if (wide)
        font->DrawTextW(sprite, wide, length, &rect, format, color);
    else
        font->DrawTextA(sprite, narrow, length, &rect, format, color);
    sprite->End();
}

int TDxFontData::MeasureRun(const char* text, int length)
{
    return font->MeasureA(text, length);
}

void TDxFontData::DrawRun(const TFontRect& r, uint32_t format, uint32_t color, const char* text, int length)
{
    Draw(nullptr, text, length, (int)r.left, (int)r.top, (int)r.right, (int)r.bottom, format, color);
}

int TDxFontData::GetTextWidthW(const char16_t* text, int length)
{
    if (!text)
        return 0;
    if (!IsReady())
        return -1;
    return font->MeasureW(text, length);
}

int TDxFontData::WriteText(float x, float y, const float color[4], const char* text, int alignment)
{
    if (!text || !IsReady())
        return 0;
    if (alignment == kFontAlignCenter)
        x -= (float)(GetTextWidth(text, -1) / 2);
    else if (alignment == kFontAlignRight)
        x -= (float)GetTextWidth(text, -1);
    const int length = (int)std::strlen(text);
    Draw(nullptr, text, length, (int)x, (int)y, (int)x, (int)y, gfx::text::TextNoClip, PackFontColor(color));
    if (alignment == kFontAlignRight)
        return 0;
    const int width = MeasureRun(text, length);
    return alignment == kFontAlignCenter ? width / 2 : width;
}

int TDxFontData::WriteTextW(float x, float y, const float color[4], const char16_t* text, int alignment)
{
    if (!text)
        return 0;
    if (!IsReady())
        return -1;
    if (alignment == kFontAlignCenter)
        x -= (float)(GetTextWidthW(text, -1) / 2);
    else if (alignment == kFontAlignRight)
        x -= (float)GetTextWidthW(text, -1);
    const int left = (int)x, top = (int)y;
    Draw(text, nullptr, -1, left, top, left + 1000, top + 1000, 0, PackFontColor(color));
    return 0;
}

int TDxFontData::WriteTextRectW(const TFontRect& r, const float color[4], const char16_t* text, int alignment)
{
    if (!text)
        return 0;
    if (!IsReady())
        return -1;
    Draw(text, nullptr, -1, (int)r.left, (int)r.top, (int)r.right, (int)r.bottom,
         gfx::text::TextWordBreak | (uint32_t)alignment, PackFontColor(color));
    return 0;
}

void TDxFontData::OnDeviceLost()
{
    if (sprite)
        sprite->OnLostDevice();
    if (font)
        font->OnLostDevice();
}

void TDxFontData::OnDeviceReset()
{
    if (sprite)
        sprite->OnResetDevice();
    if (font)
        font->OnResetDevice();
}

TDxFontManager::~TDxFontManager()
{
    for (int i = 0; i < count; ++i)
        delete fonts[i];
}

TDxFontData* TDxFontManager::FindFont(const char* name, int size)
{
    for (int i = 0; i < count; ++i)
        if (fonts[i]->GetSize() == size && std::strcmp(fonts[i]->GetName(), name) == 0)
            return fonts[i];
    return nullptr;
}

TDxFontData* TDxFontManager::AddFont(const char* name, int size)
{
    if (TDxFontData* found = FindFont(name, size))
        return found;
    if (count == kMaxFonts)
    {
        if (gLog)
            gLog->Print(kLogLevelError, "TDxFontManager::AddFont(): error: ", "no room for font '%s' %d (%d fonts)",
                        name, size, kMaxFonts);
        return nullptr;
    }
    fonts[count] = new TDxFontData(device, name, size);
    return fonts[count++];
}
