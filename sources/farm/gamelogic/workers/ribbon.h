#pragma once
// Outline ribbons: flat, textured, alpha-blended bands along a polyline on the ground (field
// outlines, land plot borders, a worker's path). Built corner by corner on the stack each frame and
// handed to the canvas's 3D triangle batch with the "Line" texture.

#include <cstdint>

#include "core/math/matrix.h"
#include "engine/render/canvas.h"

// Where the ribbon triangles go. The default draws them into the canvas's 3D triangle batch with the
// alpha-blended canvas shader and the cluster's "Line" texture; tests install a recording sink.
class TRibbonCanvas
{
public:
    virtual ~TRibbonCanvas() {}
    // One triangle list of n vertices (n a multiple of 3).
    virtual void DrawTriangles(const TCanvasVertex* vertices, int n);
};
extern TRibbonCanvas* gRibbonCanvas;

// The ribbon of a polyline: count points of stride bytes each (-1 means 16), each starting with
// three floats x, y, z, transformed by the matrix as row vectors and lifted by the offset. armLength
// is how far each corner draws along its segments, halfWidth half the band's width; a nonzero closed
// joins the last point back to the first. Nothing is drawn for fewer than two points.
void DrawOutlineRibbon(const TMatrix& matrix, int count, const void* points, uint32_t color, const TVector& offset,
                       float armLength, float halfWidth, int closed, int stride);

// One corner: the arm from the corner to armStart, the arm to armEnd, the join and the end caps.
// Flag bit 0: the first arm ends mid-segment (no end cap); bit 1: the same for the second arm.
void DrawRibbonCorner(const TVector& armStart, const TVector& corner, const TVector& armEnd, uint32_t color,
                      float halfWidth, int flags);
