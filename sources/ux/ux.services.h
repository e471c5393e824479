#pragma once
// What the toolkit's controls need of the rest of the program, each behind an interface with a
// default the engine provides:
//  - the UX manager's state (keyboard focus, pointer capture, modal form, pressed control,
//    transition styles, instance objects, minimum layout width): TManagerState, installed by the
//    UX manager; until then a stand-in keeps the four control fields and finds no styles;
//  - the drawing surface (textured quads through the UX shader, text, the scissor clip): TCanvas,
//    by default the engine's canvas and device;
//  - the click sound of a style (the sound player installs the call);
//  - the drawing of text values.

#include <cstdint>

#include "core/system/name.h"
#include "ux/ux.types.h"

class TTexture;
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

    virtual TControl* GetFocus() = 0;
    // When the control differs from the focus: it is stored, the old focus loses its focus and,
    // when the stored focus is still set, the control takes it.
    virtual void SetFocus(TControl* control) = 0;
    virtual TControl* GetCapture() = 0;
    virtual void SetCapture(TControl* control) = 0;
    virtual TControl* GetModalForm() = 0;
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
};

// A state that keeps the focus, capture, modal form and pressed control itself; the style and
// instance lookups are left to the derived class.
class TBasicManagerState : public TManagerState
{
public:
    TControl* GetFocus() override { return focus; }
    void SetFocus(TControl* control) override;
    TControl* GetCapture() override { return capture; }
    void SetCapture(TControl* control) override { capture = control; }
    TControl* GetModalForm() override { return modal; }
    TControl* GetPressedControl() override { return pressed; }
    void SetPressedControl(TControl* control) override { pressed = control; }
    float GetMinimumLayoutWidth() override { return 1280.0f; }

    TControl* focus = nullptr;
    TControl* capture = nullptr;
    TControl* modal = nullptr;
    TControl* pressed = nullptr;
};

// The installed state, or the stand-in.
TManagerState* GetManagerState();
// Installs a state (null: the stand-in again).
void SetManagerState(TManagerState* state);

class TCanvas
{
public:
    virtual ~TCanvas() {}

    // A quad through the UX shader with the texture in its slot 0; corners (x, y, u, v) top-left,
    // top-right, bottom-right, bottom-left, in pixels.
    virtual void DrawQuad(TTexture* texture, const float a[4], const float b[4], const float c[4], const float d[4],
                          const TColor& color) = 0;
    // Text in a pixel rectangle with the text attributes of a state record (font, size, colour,
    // alignment flags).
    virtual void WriteText(const TRect& rect, const TTransition& attributes, const char16_t* text) = 0;
    // Draws what the batches hold.
    virtual void Flush() = 0;
    // The clip rectangle (left, top, right, bottom) while clipping is on; false while it is off.
    virtual bool GetClip(float rect[4]) = 0;
    // Clips to the rectangle (on).
    virtual void SetClip(const float rect[4]) = 0;
    // Clipping off.
    virtual void ClearClip() = 0;
};

// The canvas in use (by default the engine's).
TCanvas* GetCanvas();
// Installs a canvas (null: the engine's again).
void SetCanvas(TCanvas* canvas);

// Plays the click sound of a style (start argument 0) through the installed player.
void PlayClickSound(TGameSound* sound);
void SetClickSoundPlayer(void (*play)(TGameSound* sound));

// Draws a text value into a pixel rectangle with the text attributes of a state record: nothing
// without text or without a font.
void DrawLocalizedText(const TRect& rect, const TTransition& attributes, const TLocalization& text);
}  // namespace UX
