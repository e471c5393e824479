#pragma once
// What the toolkit's controls need of the rest of the program, each behind an interface with a
// default the engine provides:
//  - the UX manager's state (keyboard focus, pointer capture, modal form, pressed control, layers,
//    transition styles, instance objects, font slots, minimum layout width): TManagerState, by
//    default the UX manager (ux.manager.h); tests install their own;
//  - the drawing surface (textured quads through the UX shader, rectangles and lines, text in
//    texture fonts, the font pages of the UX shader, the scissor clip): TCanvas, by default the
//    engine's canvas, texture fonts and device;
//  - the click sound of a style (the sound player installs the call).

#include <cstdint>

#include "core/system/name.h"
#include "ux/ux.types.h"

class TTexture;
class TTextureFont;
class TGameSound;

namespace UX
{
class TControl;
class TLocalization;
struct TInstanceObject;
struct TTransition;
struct TTransitionStyle;

class TManagerState
{
public:
    virtual ~TManagerState() {}

    // The focus move both states make: when the control differs from the focus, it is stored, the
    // old focus loses its focus and, when the stored focus is still set, the control takes it.
    static void MoveFocus(TControl** focus, TControl* control);

    virtual TControl* GetFocus() = 0;
    // When the control differs from the focus: it is stored, the old focus loses its focus and,
    // when the stored focus is still set, the control takes it.
    virtual void SetFocus(TControl* control) = 0;
    virtual TControl* GetCapture() = 0;
    virtual void SetCapture(TControl* control) = 0;
    virtual TControl* GetModalForm() = 0;
    virtual void SetModalForm(TControl* control) = 0;
    virtual TControl* GetPressedControl() = 0;
    virtual void SetPressedControl(TControl* control) = 0;
    // The loaded style of that name, or null.
    virtual TTransitionStyle* FindTransitionStyle(TName name) = 0;
    // The instance object of an instance number of the loaded layout, or null.
    virtual TInstanceObject* GetInstanceObject(int sequence) = 0;
    // Below this back-buffer width, scale mode 7 scales layouts down (1280).
    virtual float GetMinimumLayoutWidth() = 0;
    // The back buffer's size in pixels (0 without a device).
    virtual void GetBackBufferSize(int* width, int* height) = 0;
    // The layer control of an index, or null (a missing layer is empty).
    virtual TControl* GetLayer(int index) = 0;
    // Counts a request of the font for the next frame and answers the first UX shader slot its
    // pages hold this frame (0..5), or -1.
    virtual int GetFontSlot(TTextureFont* font) = 0;
};

// A state that keeps the focus, capture, modal form and pressed control itself; the style and
// instance lookups are left to the derived class.
class TBasicManagerState : public TManagerState
{
public:
    TControl* GetFocus() override { return focus; }
    void SetFocus(TControl* control) override { MoveFocus(&focus, control); }
    TControl* GetCapture() override { return capture; }
    void SetCapture(TControl* control) override { capture = control; }
    TControl* GetModalForm() override { return modal; }
    void SetModalForm(TControl* control) override { modal = control; }
    TControl* GetPressedControl() override { return pressed; }
    void SetPressedControl(TControl* control) override { pressed = control; }
    float GetMinimumLayoutWidth() override { return 1280.0f; }
    TControl* GetLayer(int index) override { return nullptr; }
    int GetFontSlot(TTextureFont* font) override { return -1; }

    TControl* focus = nullptr;
    TControl* capture = nullptr;
    TControl* modal = nullptr;
    TControl* pressed = nullptr;
};

// The installed state, or the UX manager.
TManagerState* GetManagerState();
// Installs a state (null: the UX manager again).
void SetManagerState(TManagerState* state);

class TCanvas
{
public:
    virtual ~TCanvas() {}

    // A quad through the UX shader with the texture in its slot 0; corners (x, y, u, v) top-left,
    // top-right, bottom-right, bottom-left, in pixels.
    virtual void DrawQuad(TTexture* texture, const float a[4], const float b[4], const float c[4], const float d[4],
                          const TColor& color) = 0;
    // The same through the canvas's own image shader (pictures that are not part of the UX batch).
    virtual void DrawImageQuad(TTexture* texture, const float a[4], const float b[4], const float c[4],
                               const float d[4], const TColor& color) = 0;
    // A filled rectangle, an outline and a line; rectangles are left, top, right, bottom in pixels.
    virtual void FillRect(const float rect[4], const TColor& color) = 0;
    virtual void DrawRect(const float rect[4], const TColor& color) = 0;
    virtual void DrawLine(float x0, float y0, float x1, float y1, const TColor& color) = 0;

    // Texture fonts: selects the font of the name at a size (pixels) and answers it (null when the
    // program has none); the measures and the writing use the selected font.
    virtual TTextureFont* SelectFont(TName name, float size) = 0;
    // The width of the first count characters (all with count -1); 0 without a font.
    virtual float GetTextWidth(const char16_t* text, int count) = 0;
    // The height a text needs wrapped to a width; 0 without a font.
    virtual float GetWrappedTextHeight(float width, const char16_t* text) = 0;
    // Text in a pixel rectangle with a colour and alignment flags; with a slot of 0 or more the
    // text draws through the UX shader with the font pages bound from that slot on, else through
    // the canvas's text shader.
    virtual void WriteText(const TRect& rect, const TColor& color, uint32_t format, const char16_t* text,
                           int slot) = 0;
    // The number of pages of a font, and binding page p of it to texture slot n of the UX shader
    // (the page is requested first); a null font clears the slot.
    virtual int GetFontPageCount(TTextureFont* font) = 0;
    virtual void BindFontPage(TTextureFont* font, int page, int slot) = 0;

    // Draws what the batches hold.
    virtual void Flush() = 0;
    // The clip rectangle (left, top, right, bottom) while clipping is on; false while it is off.
    virtual bool GetClip(float rect[4]) = 0;
    // Clips to the rectangle (on).
    virtual void SetClip(const float rect[4]) = 0;
    // Clipping off.
    virtual void ClearClip() = 0;
};

// A canvas that draws nothing, has no fonts and no clip: the base of canvases that take only some
// of the calls (counting, recording).
class TNoCanvas : public TCanvas
{
public:
    void DrawQuad(TTexture*, const float[4], const float[4], const float[4], const float[4], const TColor&) override {}
    void DrawImageQuad(TTexture*, const float[4], const float[4], const float[4], const float[4],
                       const TColor&) override
    {
    }
    void FillRect(const float[4], const TColor&) override {}
    void DrawRect(const float[4], const TColor&) override {}
    void DrawLine(float, float, float, float, const TColor&) override {}
    TTextureFont* SelectFont(TName, float) override { return nullptr; }
    float GetTextWidth(const char16_t*, int) override { return 0.0f; }
    float GetWrappedTextHeight(float, const char16_t*) override { return 0.0f; }
    void WriteText(const TRect&, const TColor&, uint32_t, const char16_t*, int) override {}
    int GetFontPageCount(TTextureFont*) override { return 0; }
    void BindFontPage(TTextureFont*, int, int) override {}
    void Flush() override {}
    bool GetClip(float[4]) override { return false; }
    void SetClip(const float[4]) override {}
    void ClearClip() override {}
};

// The canvas in use (by default the engine's).
TCanvas* GetCanvas();
// Installs a canvas (null: the engine's again).
void SetCanvas(TCanvas* canvas);

// Plays the click sound of a style (start argument 0) through the installed player.
void PlayClickSound(TGameSound* sound);
void SetClickSoundPlayer(void (*play)(TGameSound* sound));
}  // namespace UX
