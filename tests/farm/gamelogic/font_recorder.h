#pragma once
// A font manager that answers one font for every request, notes the names and sizes asked for, and a
// font that records the texts written with it (the canvas draws nothing).

#include <string>
#include <vector>

#include "engine/render/font.h"

// A font that records the texts written with it.
class TRecordedFont : public TFontData
{
public:
    struct Written
    {
        float x, y;
        std::vector<float> color;
        std::string text;
    };
    std::vector<Written> written;
    int GetTextWidthW(const char16_t*, int) override { return 0; }
    int WriteTextRectW(const TFontRect&, const float*, const char16_t*, int) override { return 0; }
    int WriteTextW(float, float, const float*, const char16_t*, int) override { return 0; }
    int WriteText(float x, float y, const float* color, const char* text, int) override
    {
        written.push_back({x, y, std::vector<float>(color, color + 4), text});
        return 0;
    }

protected:
    bool IsReady() override { return true; }
    int MeasureRun(const char*, int length) override { return 8 * length; }
    void DrawRun(const TFontRect&, uint32_t, uint32_t, const char*, int) override {}
};

// Answers its one font for every request and notes the names and sizes asked for.
class TRecordingFontManager : public TFontManager
{
public:
    int GetFontCount() override { return 1; }
    TFontData* GetFontByIndex(int) override { return &font; }
    TFontData* FindFont(const char* name, int size) override
    {
        asked.push_back(std::string(name) + "/" + std::to_string(size));
        return &font;
    }
    TFontData* AddFont(const char* name, int size) override { return FindFont(name, size); }
    TRecordedFont font;
    std::vector<std::string> asked;
};
