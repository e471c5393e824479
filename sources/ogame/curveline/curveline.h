#pragma once
// 3D curve lines: thin hanging lines (cables) between the control points of a curve placed by a world matrix.
// Each span is a quadratic Bezier sagging below its chord by an amount that grows with the span, wobbling
// slowly with time; far spans get fewer segments and fade out. They are written as black line lists with
// a faded alpha through one dynamic batch of 1000 vertices and drawn with "Shader_line3d_gbuffer".

#include <cstdint>

#include "core/math/curve.h"
#include "core/math/matrix.h"

class TNode;
class TDynamicMeshData;

enum : int32_t
{
    kCurveLineBatchVertices = 1000,
};

// One line vertex (16 bytes): position and A8R8G8B8 colour (black, the alpha fading with distance).
struct TCurveLineVertex
{
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(TCurveLineVertex) == 16);

// (Re)creates the line batch (after a cluster load); pending vertices are dropped.
void InitCurveLines();
// Appends the spans of a curve placed by the world matrix to the batch and draws them.
void DrawCurveLines(const TCurve& curve, const TMatrix& world);

// The sag of a span below its chord midpoint: 1 + length / 15, within 1..6.
float CurveLineSag(float chord);
// Segments of a span whose control point lies at a distance from the camera: 20, 10, 5 or 3.
int CurveLineSegments(float distance);
// The colour of a segment point at a distance from the camera: alpha 255 up to 100 units, 25 from 500 on.
uint32_t CurveLineColour(float distance);

// The line batch (for tests).
TDynamicMeshData* __GetCurveLineBatch();
int __GetCurveLinePending();
