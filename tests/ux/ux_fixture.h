#pragma once
// The test world of the UX toolkit: a recording canvas (quads, texts, flushes and the clip), a
// recording UX manager state with its styles and instance objects, a recording tooltip and a
// recording click-sound player, all installed for the test's duration; and controls made in code.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/system/core.h"
#include "directx/render/dxtexture.h"
#include "engine/system/log_capture.h"
#include "engine/system/manager.h"
#include "ux/ux.checkbox.h"
#include "ux/ux.core.h"
#include "ux/ux.services.h"

namespace uxtest
{
struct TQuad
{
    TTexture* texture;
    float corner[4][4];  // top-left, top-right, bottom-right, bottom-left: x, y, u, v
    UX::TColor color;
    float Left() const { return corner[0][0]; }
    float Top() const { return corner[0][1]; }
    float Right() const { return corner[2][0]; }
    float Bottom() const { return corner[2][1]; }
};

// One canvas call in order: "quad", "image", "fill", "outline", "line", "text" (with its rectangle,
// text, colour and font slot), "flush", "clip" (with its rectangle), "noclip" or "bind" (the page in
// rect[0], the UX shader slot in slot, the font's name in text; no font: an empty text).
struct TCall
{
    std::string kind;
    float rect[4] = {};
    std::u16string text;
    int slot = -1;
    UX::TColor color = {};
};

// Texture fonts of the tests (ux_fixture.cpp): made with a name, and freed.
TTextureFont* NewFont(const char* name);
void DeleteFont(TTextureFont* font);
TName FontName(const TTextureFont* font);

// A texture font of the recording canvas: its characters are half the size wide.
struct TFakeFont
{
    struct TDelete
    {
        void operator()(TTextureFont* font) const { DeleteFont(font); }
    };
    std::unique_ptr<TTextureFont, TDelete> font;
    int pages = 1;
};

class TRecordingCanvas : public UX::TNoCanvas
{
public:
    void DrawQuad(TTexture* texture, const float a[4], const float b[4], const float c[4], const float d[4],
                  const UX::TColor& color) override
    {
        TQuad q{texture, {}, color};
        const float* corners[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                q.corner[i][k] = corners[i][k];
        quads.push_back(q);
        calls.push_back({"quad", {q.Left(), q.Top(), q.Right(), q.Bottom()}, {}});
    }
    void DrawImageQuad(TTexture* texture, const float a[4], const float b[4], const float c[4], const float d[4],
                       const UX::TColor& color) override
    {
        DrawQuad(texture, a, b, c, d, color);
        calls.back().kind = "image";
    }
    void FillRect(const float rect[4], const UX::TColor& color) override { Rect("fill", rect, color); }
    void DrawRect(const float rect[4], const UX::TColor& color) override { Rect("outline", rect, color); }
    void DrawLine(float x0, float y0, float x1, float y1, const UX::TColor& color) override
    {
        const float rect[4] = {x0, y0, x1, y1};
        Rect("line", rect, color);
    }
    TTextureFont* SelectFont(TName name, float size) override
    {
        selected = nullptr;
        for (TFakeFont& f : fonts)
            if (FontName(f.font.get()) == name)
                selected = f.font.get();
        selectedSize = size;
        return selected;
    }
    float GetTextWidth(const char16_t* text, int count) override
    {
        if (!selected)
            return 0.0f;
        const int n = count < 0 ? int(std::u16string(text).size()) : count;
        return float(n) * selectedSize / 2.0f;
    }
    float GetWrappedTextHeight(float width, const char16_t* text) override
    {
        if (!selected || width <= 0.0f)
            return 0.0f;
        const float lines = std::ceil(GetTextWidth(text, -1) / width);
        return (lines - 1.0f) * selectedSize;
    }
    void WriteText(const UX::TRect& rect, const UX::TColor& color, uint32_t, const char16_t* text, int slot) override
    {
        TCall call{"text", {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height}, text, slot, color};
        calls.push_back(call);
    }
    int GetFontPageCount(TTextureFont* font) override
    {
        for (TFakeFont& f : fonts)
            if (f.font.get() == font)
                return f.pages;
        return 0;
    }
    void BindFontPage(TTextureFont* font, int page, int slot) override
    {
        TCall call{"bind", {float(page), 0, 0, 0}, {}, slot, {}};
        if (font)
            for (const char* c = FontName(font).GetString(); *c; ++c)
                call.text += char16_t(*c);
        calls.push_back(call);
    }
    // A texture font of the name with a number of pages.
    TTextureFont* AddFont(const char* name, int pages = 1)
    {
        fonts.push_back({std::unique_ptr<TTextureFont, TFakeFont::TDelete>(NewFont(name)), pages});
        return fonts.back().font.get();
    }
    void Rect(const char* kind, const float rect[4], const UX::TColor& color)
    {
        calls.push_back({kind, {rect[0], rect[1], rect[2], rect[3]}, {}, -1, color});
    }
    void Flush() override { calls.push_back({"flush", {}, {}}); }
    bool GetClip(float rect[4]) override
    {
        for (int i = 0; i < 4; ++i)
            rect[i] = clip[i];
        return clipOn;
    }
    void SetClip(const float rect[4]) override
    {
        clipOn = true;
        TCall call{"clip", {}, {}};
        for (int i = 0; i < 4; ++i)
            clip[i] = call.rect[i] = rect[i];
        calls.push_back(call);
    }
    void ClearClip() override
    {
        clipOn = false;
        calls.push_back({"noclip", {}, {}});
    }

    std::vector<std::string> Kinds() const
    {
        std::vector<std::string> kinds;
        for (const TCall& c : calls)
            kinds.push_back(c.kind);
        return kinds;
    }
    // The first call of a kind, or null.
    const TCall* Find(const std::string& kind) const
    {
        for (const TCall& c : calls)
            if (c.kind == kind)
                return &c;
        return nullptr;
    }
    int Count(const std::string& kind) const
    {
        int n = 0;
        for (const TCall& c : calls)
            n += c.kind == kind;
        return n;
    }
    void Clear()
    {
        quads.clear();
        calls.clear();
    }

    std::vector<TQuad> quads;
    std::vector<TCall> calls;
    bool clipOn = false;
    float clip[4] = {};
    std::vector<TFakeFont> fonts;
    TTextureFont* selected = nullptr;
    float selectedSize = 0.0f;
};

class TRecordingState : public UX::TBasicManagerState
{
public:
    void SetFocus(UX::TControl* control) override
    {
        focusCalls.push_back(control);
        TBasicManagerState::SetFocus(control);
    }
    UX::TTransitionStyle* FindTransitionStyle(TName name) override
    {
        for (auto& style : styles)
            if (style->Name == name)
                return style.get();
        return nullptr;
    }
    UX::TInstanceObject* GetInstanceObject(int sequence) override
    {
        return sequence >= 0 && sequence < int(instanceObjects.size()) ? instanceObjects[size_t(sequence)] : nullptr;
    }
    void GetBackBufferSize(int* width, int* height) override
    {
        *width = backWidth;
        *height = backHeight;
    }

    // A style of the name, with every transition's duration.
    UX::TTransitionStyle* AddStyle(const char* name, float duration = 0.1f)
    {
        styles.push_back(std::make_unique<UX::TTransitionStyle>());
        UX::TTransitionStyle* style = styles.back().get();
        style->Name = TName(name);
        for (UX::TTransition& t : style->aTransition)
            t.Duration = duration;
        return style;
    }

    std::vector<UX::TControl*> focusCalls;
    std::vector<std::unique_ptr<UX::TTransitionStyle>> styles;
    std::vector<UX::TInstanceObject*> instanceObjects;
    int backWidth = 1920, backHeight = 1200;
};

class TRecordingToolTip : public UX::TToolTip
{
public:
    void Update(float) override {}
    void Show() override { calls.push_back("show"); }
    void Hide() override { calls.push_back("hide"); }
    void Begin(UX::TControl*, UX::TMouse*) override { calls.push_back("begin"); }
    void End(UX::TControl*, UX::TMouse*) override { calls.push_back("end"); }
    std::vector<std::string> calls;
};

inline std::vector<TGameSound*>& PlayedSounds()
{
    static std::vector<TGameSound*> played;
    return played;
}

// Records the calls of one event: sender and argument of each.
struct TEventLog
{
    struct TEntry
    {
        UX::TControl* sender;
        void* argument;
    };
    int Record(UX::TControl* sender, void* argument)
    {
        entries.push_back({sender, argument});
        return answer;
    }
    // For events whose argument is an action name (valid during the call only).
    int RecordName(UX::TControl* sender, TName* name)
    {
        names.push_back(*name);
        return Record(sender, name);
    }
    int Count() const { return int(entries.size()); }
    std::vector<TEntry> entries;
    std::vector<TName> names;
    int answer = 0;
};

class UXTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        UX::SetCanvas(&canvas);
        UX::SetManagerState(&state);
        UX::SetClickSoundPlayer([](TGameSound* sound) { PlayedSounds().push_back(sound); });
        PlayedSounds().clear();
    }
    void TearDown() override
    {
        UX::SetCanvas(nullptr);
        UX::SetManagerState(nullptr);
        UX::SetClickSoundPlayer(nullptr);
        gManagerManager->lockState = savedLock;
    }

    // A control owned by the test, with a rectangle in reference units (its left and top anchors
    // hold the position, as SetPosition keeps them).
    template <class T = UX::TControl>
    T* Make(const char* name, float x = 0, float y = 0, float width = 100, float height = 100,
            UX::TControl* parent = nullptr)
    {
        owned.push_back(std::make_unique<T>());
        T* control = static_cast<T*>(owned.back().get());
        control->Name = TName(name);
        control->Layout.Offset = UX::TRect{x, y, width, height};
        control->Anchors.left = x;
        control->Anchors.top = y;
        if (parent)
            parent->AddChild(control);
        return control;
    }
    // A root standing for a layer: its content rectangle is the screen.
    UX::TControl* Screen(float width = 1920, float height = 1200)
    {
        UX::TControl* root = Make("Screen", 0, 0, width, height);
        root->UpdateLayout(1);
        return root;
    }
    TDxTexture* Texture(const char* name, int width, int height)
    {
        textures.push_back(std::make_unique<TDxTexture>());
        TDxTexture* texture = textures.back().get();
        texture->name = TName(name);
        texture->width = width;
        texture->height = height;
        return texture;
    }
    static UX::TMouse Mouse(float x, float y, uint32_t buttons = 0) { return UX::TMouse{0, x, y, buttons}; }

    TRecordingCanvas canvas;
    TRecordingState state;
    std::vector<std::unique_ptr<UX::TControl>> owned;
    std::vector<std::unique_ptr<TDxTexture>> textures;
    int savedLock = 0;
};

// The UX toolkit's test world inside another fixture, which sets it up and tears it down in its own.
struct TUXWorld : UXTest
{
    void TestBody() override {}
    using UXTest::Make;
    using UXTest::Screen;
    using UXTest::SetUp;
    using UXTest::TearDown;
    using UXTest::Texture;
    using UXTest::canvas;
    using UXTest::owned;
    using UXTest::state;
};
}  // namespace uxtest
