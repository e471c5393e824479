#pragma once
// Decal geometry: clip vertices (position, normal, texture data: first coordinate, surface material,
// second coordinate, 0), polygon clipping against planes (x, y, z normal and offset w: the signed
// distance of p is n.p + w) and the fan of clipped polygons into triangles.

#include <cstdint>
#include <vector>

#include "core/math/matrix.h"

struct TClipVertex
{
    TVector position;
    TVector normal;
    TVector texture;
};
static_assert(sizeof(TClipVertex) == 48);

enum : int32_t
{
    kClipMaxOutput = 128,
};

// The reusable output of the clipping (made once, 128 vertices).
struct TClipScratch
{
    std::vector<TClipVertex> output;
};

// The signed distance of a point to a plane.
inline float PlaneDistance(const TVector& plane, const TVector& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// A plane of normal n through point p.
TVector PlaneThrough(const TVector& n, const TVector& p);

// Clips the polygon (count vertices in polygon) against one plane into out; returns the vertices left
// (0: the polygon vanished). Vertices within 0.001 of the plane count as on it.
int ClipPolygon(const TVector& plane, const TClipVertex* polygon, int count, std::vector<TClipVertex>& out);

// The quad's four clip planes: the second boundary plane, the first negated, and the planes through
// edges q1-q2 and q3-q0 (normal = edge x up, facing the quad's centroid).
void QuadClipPlanes(const TVector boundary[2], const TVector corners[4], const TVector& up, TVector planes[4]);
// The plane through edge a-b facing the centroid.
TVector EdgePlane(const TVector& a, const TVector& b, const TVector& up, const TVector& centroid);

// Clips the triangles (count vertices, three per triangle) to the four planes; triangles whose first
// normal is less than 0.5 aligned with axis are skipped. The result, fanned into triangles, goes to
// scratch.output (at most 128 vertices); returns its vertex count (the vertices of scratch.output past it
// mean nothing).
int ClipTriangles(const TClipVertex* triangles, int count, const TVector planes[4], const TVector& axis,
                  TClipScratch& scratch);
