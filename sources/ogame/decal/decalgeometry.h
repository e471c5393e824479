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
    // A triangle cut by the four planes of a quad keeps at most seven vertices.
    kClipMaxPolygon = 8,
};

// The signed distances of a triangle's three vertices to the four clip planes, plane by plane: against
// plane p, vertices 0 .. measured[p] - 1 have theirs (the rest are measured when the clipping needs them).
struct TTriangleDistances
{
    float d[4][3];
    int8_t measured[4];
};

// The reusable working arrays of the clipping (made once): the clipped polygons, their vertices one
// after another, and the output of ClipTriangles (128 vertices).
struct TClipScratch
{
    std::vector<TClipVertex> output;
    std::vector<TClipVertex> polygonVertices;
    int32_t polygonSize[kClipMaxOutput / 3];
    int32_t polygons = 0;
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

// Measures the triangle (p0, p1, p2) against the planes: false when it lies wholly behind one of them
// (every vertex more than 0.001 behind it: nothing is left after clipping). Against each plane the
// vertices are measured in order until one is not behind it. When given, first names the plane to try
// first and gets the plane that refused the triangle (neighbouring triangles tend to lie behind the
// same one).
bool TriangleDistances(const TVector planes[4], const TVector& p0, const TVector& p1, const TVector& p2,
                       TTriangleDistances& out, int32_t* first = nullptr);

// Clips the triangles (count vertices, three per triangle) to the four planes; triangles whose first
// normal is less than 0.5 aligned with axis are skipped. The result, fanned into triangles, goes to
// scratch.output (at most 128 vertices); returns its vertex count (the vertices of scratch.output past it
// mean nothing).
int ClipTriangles(const TClipVertex* triangles, int count, const TVector planes[4], const TVector& axis,
                  TClipScratch& scratch);

// The same clipping, leaving the polygons unfanned in scratch (scratch.polygons polygons whose sizes are
// in scratch.polygonSize, their vertices one after another in scratch.polygonVertices): the fan of
// polygon k is (p[0], p[j - 1], p[j]) for j = 2 .. size - 1. A polygon that would take the fan past 128
// vertices keeps only the vertices of the triangles that fit. distances (one entry per triangle, from
// TriangleDistances; null: computed here) saves measuring the input vertices again. Returns the vertex
// count of the fan, the value ClipTriangles returns.
int ClipTrianglesToPolygons(const TClipVertex* triangles, int count, const TTriangleDistances* distances,
                            const TVector planes[4], const TVector& axis, TClipScratch& scratch);
