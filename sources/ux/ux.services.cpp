#include "ux/ux.services.h"

#include "core/cluster/cluster.h"
#include "core/system/log.h"
#include "engine/render/canvas.h"
#include "engine/render/device.h"
#include "engine/render/font.h"
#include "engine/render/shader.h"
#include "ux/ux.core.h"

namespace UX
{
namespace
{
// ---------------------------------------------------------------------------
// The state before a UX manager is installed: no styles and no instance objects (asking for them
// is an error, logged once each).
class TStandInState : public TBasicManagerState
{
public:
    TTransitionStyle* FindTransitionStyle(TName name) override
    {
        if (!stylesReported)
            LogError("UX::FindTransitionStyle", "no UX manager holds transition styles ('%s' not found)",
                     name.GetString());
        stylesReported = true;
        return nullptr;
    }
    TInstanceObject* GetInstanceObject(int sequence) override
    {
        if (!instancesReported)
            LogError("UX::GetInstanceObject", "no UX manager holds instance objects (instance %d)", sequence);
        instancesReported = true;
        return nullptr;
    }
    void GetBackBufferSize(int* width, int* height) override
    {
        *width = gDeviceManager ? gDeviceManager->GetWidth() : 0;
        *height = gDeviceManager ? gDeviceManager->GetHeight() : 0;
    }

    bool stylesReported = false;
    bool instancesReported = false;
};

TStandInState sStandIn;
TManagerState* sState = nullptr;

// ---------------------------------------------------------------------------
// The engine's canvas: quads through the shader named by the user id "Shader_UX" (the canvas's
// alpha-blended image shader, with one error line, while no repository carries it), text through
// the canvas's current font, the clip through the device's scissor test.
class TEngineCanvas : public TCanvas
{
public:
    void DrawQuad(TTexture* texture, const float a[4], const float b[4], const float c[4], const float d[4],
                  const TColor& color) override
    {
        if (!gCanvasManager)
            return;
        TShader* shader = _UXShader();
        if (shader)
            shader->SetTexture(0, texture);
        else
            shader = gCanvasManager->GetShader(kCanvasShaderAlpha, texture);
        gCanvasManager->DrawQuad(a, b, c, d, shader, TVector(color.r, color.g, color.b, color.a));
    }
    void WriteText(const TRect& rect, const TTransition& attributes, const char16_t* text) override
    {
        if (!gCanvasManager || attributes.Font.IsEmpty())
            return;
        float size = attributes.FontSize * attributes.Scale[1];
        gCanvasManager->SetFont(attributes.Font.GetString(), size >= 1.0f && size < 1000.0f ? int(size) : 1);
        TFontData* font = gCanvasManager->GetCurrentFont();
        if (!font)
            return;
        const float color[4] = {attributes.TextColor.r, attributes.TextColor.g, attributes.TextColor.b,
                                attributes.TextColor.a};
        font->WriteTextRectW(TFontRect{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height}, color, text,
                             int(attributes.TextFormat));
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
    TShader* _UXShader()
    {
        if (shader)
            return shader;
        const TName id("Shader_UX");
        if (!gCluster->userIds.FindValue(id))
        {
            if (!missingReported)
                LogError("UX::TCanvas::DrawQuad", "unable to find cluster object with user id 'Shader_UX'");
            missingReported = true;
            return nullptr;
        }
        shader = static_cast<TShader*>(TClusterHandle(id).GetObject());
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

void TBasicManagerState::SetFocus(TControl* control)
{
    if (control == focus)
        return;
    TControl* old = focus;
    focus = control;
    if (old)
        old->KillFocus();
    if (focus)
        focus->SetFocus();
}

TManagerState* GetManagerState() { return sState ? sState : &sStandIn; }
void SetManagerState(TManagerState* state) { sState = state; }

TCanvas* GetCanvas() { return sCanvas ? sCanvas : &sEngineCanvas; }
void SetCanvas(TCanvas* canvas) { sCanvas = canvas; }

void PlayClickSound(TGameSound* sound)
{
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

void DrawLocalizedText(const TRect& rect, const TTransition& attributes, const TLocalization& text)
{
    if (!text.HasText() || attributes.Font.IsEmpty())
        return;
    const char16_t* value = text.GetText();
    if (value && value[0])
        GetCanvas()->WriteText(rect, attributes, value);
}
}  // namespace UX
