#pragma once
// The game's screen: the render device's size and capabilities, the main viewport's camera and its
// draw flag, and text drawn on the canvas.

#include "core/math/vector.h"

class TCamera;

// The render device's size in pixels; 1920 x 1080 until the device runs.
int __ScreenWidth();
int __ScreenHeight();
// The main viewport (the first of the current viewport set) takes the camera; its draw flag
// switches it on and off. Nothing without a viewport.
void __SetViewportCamera(TCamera* camera);
void __EnableViewport(int on);
// The deferred renderer's hardware support, learnt when the device starts (1 before: not known).
int __DeferredRenderingSupported();
// The device manager's graphics performance score.
void __SetGraphicsPerformance(int score);
// A text, already formatted, at a screen position in a font (null: the current one), size and colour.
void __DrawScreenText(const char* font, int size, const TColor& color, float x, float y, const char* text);
