#pragma once
// Drawing of the trade overlay and of the farm's debug figures on the engine's canvas, as the render
// camera sees them (trade.overlay.cpp). Screen coordinates are pixels.

#include "core/math/matrix.h"
#include "core/math/vector.h"

class TTexture;

struct TTradeDraw
{
    // The render camera's position; false without a camera.
    static bool CameraPosition(TVector* position);
    // The screen point (x, y) and depth (z) of a world point; false when it cannot be projected.
    static bool Project(const TVector& world, TVector* screen);
    static void Image(TTexture* texture, float x0, float y0, float x1, float y1, const TColor& color);
    static void Box(const TMatrix& matrix, const TVector& min, const TVector& max, const TColor& color);
    static void Cross(const TVector& position, float size, const TColor& color);
    static void Line(const TVector& a, const TVector& b, const TColor& color);
    static void Text(float x, float y, const TColor& color, const char* text);
    static void Text3D(const TVector& position, const TColor& color, const char* text);
};
