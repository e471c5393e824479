/*
 * Supplies the defaults behind the toolkit's service interfaces: a canvas over the engine's quad
 * batch, texture fonts and scissor test, and the lookups that choose between an installed object
 * and the default. GetCanvas and GetManagerState read file-level pointers on each call, so a
 * replacement takes effect from the next call. Quads gather in the canvas manager's batch, so a
 * caller has to flush before it changes the clip. SelectFont leaves its font current in the font
 * manager, and later measuring and writing depend on that selection.
 */
#include "ux/ux.services.h"

#include "core/cluster/cluster.h"
#include "core/system/log.h"
#include "engine/render/canvas.h"
#include "engine/render/device.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/render/texturefont.h"
#include "ux/ux.core.h"
#include "ux/ux.manager.h"

namespace UX
{
namespace
{
// Not owned: SetManagerState only overwrites the pointer, so the installer keeps the object alive
// while it is installed.
TManagerState* sState = nullptr;

TVector Vector(const TColor& c) { return TVector(c.r, c.g, c.b, c.a); }

// ---------------------------------------------------------------------------
// The engine's canvas: quads through the shader "Shader_UX" (found by its user id, else by its
// name; without it, the canvas's alpha-blended image shader, with one error line), text in the
// texture fonts through the canvas's text batch or, with a font slot, through the UX shader, the
// clip through the device's scissor test.
class TEngineCanvas : public TCanvas
{
public:
    void DrawQuad(TTexture* texture, const float a[4], const float b[4], const float c[4], const float d[4],
                  const TColor& color) override
    {
        if (!gCanvasManager)
            return;
        // Quads are the callers that report a missing shader; WriteText and BindFontPage look it
        // up silently.
        TShader* shader = _UXShader(true);
        if (shader)
            shader->SetTexture(0, texture);
        else
            shader = gCanvasManager->GetShader(kCanvasShaderAlpha, texture);
        gCanvasManager->DrawQuad(a, b, c, d, shader, Vector(color));
    }
    void DrawImageQuad(TTexture* texture, const float a[4], const float b[4], const float c[4], const float d[4],
                       const TColor& color) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawQuad(a, b, c, d, gCanvasManager->GetShader(kCanvasShaderAlpha, texture), Vector(color));
    }
    void FillRect(const float rect[4], const TColor& color) override
    {
        if (!gCanvasManager)
            return;
        // A batch without a texture takes quads of its shader whatever the batch's texture: the
        // batch before is drawn first, so that the fill is not textured.
        gCanvasManager->Flush();
        // Corners run from the top left to the bottom left through the right side: a rectangle 10,
        // 20, 110, 60 gives a = (10, 20, 0, 0) and c = (110, 60, 1, 1).
        const float a[4] = {rect[0], rect[1], 0, 0}, b[4] = {rect[2], rect[1], 1, 0}, c[4] = {rect[2], rect[3], 1, 1},
                    d[4] = {rect[0], rect[3], 0, 1};
        gCanvasManager->DrawQuad(a, b, c, d, gCanvasManager->GetShader(kCanvasShaderAlpha, nullptr), Vector(color));
    }
    void DrawRect(const float rect[4], const TColor& color) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawRect(rect[0], rect[1], rect[2], rect[3], Vector(color));
    }
    void DrawLine(float x0, float y0, float x1, float y1, const TColor& color) override
    {
        if (gCanvasManager)
            gCanvasManager->DrawLine(x0, y0, x1, y1, Vector(color));
    }
    TTextureFont* SelectFont(TName name, float size) override
    {
        // With an empty font list the current selection is left alone and the caller gets null.
        if (!gTextureFontManager || gTextureFontManager->fonts.GetCount() == 0)
            return nullptr;
        gTextureFontManager->SetFont(name, size, 0.0f);
        TTextureFont* font = gTextureFontManager->GetFont();
        if (font)
            font->Load();
        return font;
    }
    float GetTextWidth(const char16_t* text, int count) override
    {
        if (!gTextureFontManager || count == 0)
            return 0.0f;
        const float width = gTextureFontManager->GetTextWidth(text, count);
        return width > 0.0f ? width : 0.0f;
    }
    float GetWrappedTextHeight(float width, const char16_t* text) override
    {
        return gTextureFontManager ? gTextureFontManager->MeasureText(width, text, 0.0f, 0.0f).y : 0.0f;
    }
    void WriteText(const TRect& rect, const TColor& color, uint32_t format, const char16_t* text, int slot) override
    {
        if (!gTextureFontManager || !gCanvasManager)
            return;
        // A negative slot or a missing UX shader leaves the text layer at its default, and the
        // text is still written.
        TShader* shader = slot >= 0 ? _UXShader(false) : nullptr;
        if (shader)
            gTextLayer = TTextLayer{slot + 1, shader, nullptr};
        // Position and size become edges: x 10, y 20, width 100, height 30 turn into 10, 20, 110,
        // 50.
        const float r[4] = {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
        gTextureFontManager->DrawTextRect(r, text, int(format), Vector(color), 0.0f, 0, 0.0f);
        // The text layer is global, so it is reset here; otherwise the next text drawn would
        // inherit this slot and shader.
        gTextLayer = TTextLayer{};
    }
    int GetFontPageCount(TTextureFont* font) override { return font ? font->GetPageCount() : 0; }
    void BindFontPage(TTextureFont* font, int page, int slot) override
    {
        TShader* shader = _UXShader(false);
        if (!shader)
            return;
        TTexture* texture = font ? font->GetPage(page) : nullptr;
        if (texture)
            texture->Load();
        shader->SetTexture(slot, texture);
    }
    void Flush() override
    {
        if (gCanvasManager)
            gCanvasManager->Flush();
    }
    bool GetClip(float rect[4]) override
    {
        if (!gDeviceManager || !gDeviceManager->IsScissorTestEnabled())
            return false;
        int32_t r[4];
        gDeviceManager->GetScissorRect(r);
        for (int i = 0; i < 4; ++i)
            rect[i] = float(r[i]);
        return true;
    }
    void SetClip(const float rect[4]) override
    {
        if (!gDeviceManager)
            return;
        gDeviceManager->SetScissorRectFromVector(rect);
        gDeviceManager->EnableScissorTest(1);
    }
    void ClearClip() override
    {
        if (gDeviceManager)
            gDeviceManager->EnableScissorTest(0);
    }

private:
    // Returns the cached shader, or searches by user id and then by name. A failed search is not
    // cached, so the next call searches again and finds a shader that was loaded in the meantime.
    // The error line appears once, at the first failed call that asks for a report.
    TShader* _UXShader(bool report)
    {
        if (shader)
            return shader;
        const TName id("Shader_UX");
        if (gCluster->userIds.FindValue(id))
            shader = static_cast<TShader*>(TClusterHandle(id).GetObject());
        else if (gShaderManager)
            shader = gShaderManager->FindShader(id);
        if (!shader)
        {
            if (report && !missingReported)
                LogError("UX::TCanvas::DrawQuad", "unable to find cluster object with user id 'Shader_UX'");
            missingReported = missingReported || report;
            return nullptr;
        }
        // The cluster receives the address of the member, not its value, so the canvas must stay
        // where it is; the file-level instance does.
        gCluster->AddCachedPointer(reinterpret_cast<void**>(&shader));
        return shader;
    }

    TShader* shader = nullptr;
    bool missingReported = false;
};

TEngineCanvas sEngineCanvas;
TCanvas* sCanvas = nullptr;

void (*sPlayClickSound)(TGameSound*) = nullptr;
}  // namespace

// The new focus is stored before the old one is told. KillFocus on the old control then finds that
// it is no longer the stored focus and does not clear it.
void TManagerState::MoveFocus(TControl** focus, TControl* control)
{
    if (control == *focus)
        return;
    TControl* old = *focus;
    *focus = control;
    if (old)
        old->KillFocus();
    // Read again instead of using the argument, because handlers run by KillFocus may have moved
    // or cleared the focus.
    if (*focus)
        (*focus)->SetFocus();
}

TManagerState* GetManagerState() { return sState ? sState : gUXManager; }
void SetManagerState(TManagerState* state) { sState = state; }

TCanvas* GetCanvas() { return sCanvas ? sCanvas : &sEngineCanvas; }
void SetCanvas(TCanvas* canvas) { sCanvas = canvas; }

void PlayClickSound(TGameSound* sound)
{
    // A null sound returns before the player is checked, so it logs no error.
    if (!sound)
        return;
    if (!sPlayClickSound)
    {
        LogError("UX::PlayClickSound", "no sound player: the click sound is not played");
        return;
    }
    sPlayClickSound(sound);
}

void SetClickSoundPlayer(void (*play)(TGameSound* sound)) { sPlayClickSound = play; }
}  // namespace UX
