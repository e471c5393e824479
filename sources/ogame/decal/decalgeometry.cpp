#include "ogame/decal/decalgeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kEpsilon = 0.001f;

TVector Lerp4(const TVector& a, const TVector& b, float t)
{
    return TVector(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}
}  // namespace

TVector PlaneThrough(const TVector& n, const TVector& p)
{
    return TVector(n.x, n.y, n.z, -(n.x * p.x + n.y * p.y + n.z * p.z));
}

namespace
{
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

bool Finite(float f)
{
    return (Bits(f) & 0x7F800000u) != 0x7F800000u;
}

// Whether the three vertices carry the same normal and texture data (x, y, z), each finite and not -0.
// Interpolating between two equal such values at a finite t gives the value back unchanged, so the cut
// vertices of such a triangle can take them as they are.
bool SharedAttributes(const TClipVertex* t)
{
    const float* a[3] = {&t[0].normal.x, &t[1].normal.x, &t[2].normal.x};
    const float* b[3] = {&t[0].texture.x, &t[1].texture.x, &t[2].texture.x};
    for (const float* const* values : {a, b})
        for (int c = 0; c < 3; ++c)
        {
            const uint32_t v = Bits(values[0][c]);
            if (v != Bits(values[1][c]) || v != Bits(values[2][c]) || !Finite(values[0][c]) || v == 0x80000000u)
                return false;
        }
    return true;
}

// The vertex where the edge a-b crosses the plane (t along it): every value interpolated, the three w 1.
// With shared attributes only the position is interpolated; a t that is not finite ends that shortcut.
void CutVertex(const TClipVertex& a, const TClipVertex& b, float t, bool& shared, TClipVertex& v)
{
    v.position = TVector(a.position.x + (b.position.x - a.position.x) * t,
                         a.position.y + (b.position.y - a.position.y) * t,
                         a.position.z + (b.position.z - a.position.z) * t, 1.0f);
    shared = shared && Finite(t);
    if (shared)
    {
        v.normal = a.normal;
        v.texture = a.texture;
    }
    else
    {
        v.normal = Lerp4(a.normal, b.normal, t);
        v.texture = Lerp4(a.texture, b.texture, t);
    }
    v.normal.w = v.texture.w = 1.0f;
}

// Where a vertex lies against a plane: in front (more than 0.001), behind (more than 0.001), on it, or
// unordered (a NaN distance: on the plane when counting, behind when walking the edges).
enum TSide : int8_t
{
    kSideFront,
    kSideBack,
    kSideOn,
    kSideUnordered,
};

TSide SideOf(float d)
{
    return d > kEpsilon ? kSideFront : d < -kEpsilon ? kSideBack : d == d ? kSideOn : kSideUnordered;
}

// The clip of one convex polygon against one plane (dist: the signed distances of its vertices, side:
// where they lie) into out (room for count + 1 vertices at least); returns the vertices left, 0 when
// fewer than three, and -1 when nothing lies behind the plane (out is then not written: the polygon stays
// as it is). When given, from tells which vertex of the first triangle each vertex is (-1: a cut vertex)
// and to gets the same for out.
int ClipInto(const float* dist, const TSide* side, const TClipVertex* polygon, const int8_t* from, int count,
             bool& shared, TClipVertex* out, int8_t* to)
{
    int front = 0, back = 0;
    for (int i = 0; i < count; ++i)
    {
        front += side[i] == kSideFront;
        back += side[i] == kSideBack;
    }
    if (back == count)
        return 0;
    if (back == 0)
        return -1;
    int n = 0;
    for (int i = 0; i < count; ++i)
    {
        const int j = i + 1 == count ? 0 : i + 1;
        // Vertices in front or on the plane stay; an edge from front to behind (neither end on the
        // plane) gets the vertex where it crosses.
        if (side[i] == kSideFront || side[i] == kSideOn)
        {
            if (to)
                to[n] = from[i];
            out[n++] = polygon[i];
        }
        if (side[i] != kSideOn && side[j] != kSideOn && (side[i] == kSideFront) != (side[j] == kSideFront))
        {
            if (to)
                to[n] = -1;
            const float di = dist[i], dj = dist[j];
            CutVertex(polygon[i], polygon[j], di / (di - dj), shared, out[n++]);
        }
    }
    return n < 3 ? 0 : n;
}

// One triangle through the four planes in turn (d: its distances to them), using the two working
// arrays; returns the vertex count of the polygon left (below 3: nothing) and points result at it.
int ClipTriangle(const TClipVertex* triangle, const TTriangleDistances& d, const TVector planes[4],
                 TClipVertex (&work)[2][kClipMaxPolygon], const TClipVertex** result)
{
    bool shared = SharedAttributes(triangle);
    int8_t origins[2][kClipMaxPolygon] = {{0, 1, 2}, {}};
    const TClipVertex* polygon = triangle;
    const int8_t* from = origins[0];
    int side = 0;
    int n = 3;
    float dist[kClipMaxPolygon];
    TSide sides[kClipMaxPolygon];
    for (int p = 0; p < 4 && n > 0; ++p)
    {
        // Vertices of the triangle may have their distances already; the others are measured.
        for (int k = 0; k < n; ++k)
        {
            dist[k] = from[k] >= 0 && from[k] < d.measured[p] ? d.d[p][from[k]]
                                                              : PlaneDistance(planes[p], polygon[k].position);
            sides[k] = SideOf(dist[k]);
        }
        const int cut = ClipInto(dist, sides, polygon, from, n, shared, work[side], origins[1 - side]);
        if (cut < 0)
            continue;
        n = cut;
        polygon = work[side];
        from = origins[1 - side];
        side = 1 - side;
    }
    *result = polygon;
    return n;
}
}  // namespace

int ClipPolygon(const TVector& plane, const TClipVertex* polygon, int count, std::vector<TClipVertex>& out)
{
    // A convex polygon gains at most one vertex from a plane; out gets room for twice the count.
    std::vector<float> dist(size_t(std::max(count, 0)));
    std::vector<TSide> sides(dist.size());
    for (int i = 0; i < count; ++i)
    {
        dist[size_t(i)] = PlaneDistance(plane, polygon[i].position);
        sides[size_t(i)] = SideOf(dist[size_t(i)]);
    }
    out.resize(size_t(count) * 2);
    bool shared = false;
    int n = ClipInto(dist.data(), sides.data(), polygon, nullptr, count, shared, out.data(), nullptr);
    if (n < 0)
    {
        std::copy(polygon, polygon + count, out.data());
        n = count;
    }
    out.resize(size_t(n));
    return n;
}

TVector EdgePlane(const TVector& a, const TVector& b, const TVector& up, const TVector& centroid)
{
    TVector n = b.Sub(a).Cross(up).GetNormalized();
    TVector plane = PlaneThrough(n, a);
    if (PlaneDistance(plane, centroid) < 0.0f)
        plane = TVector(-plane.x, -plane.y, -plane.z, -plane.w);
    return plane;
}

void QuadClipPlanes(const TVector boundary[2], const TVector q[4], const TVector& up, TVector planes[4])
{
    const TVector centroid((q[0].x + q[1].x + q[2].x + q[3].x) * 0.25f, (q[0].y + q[1].y + q[2].y + q[3].y) * 0.25f,
                           (q[0].z + q[1].z + q[2].z + q[3].z) * 0.25f, 1.0f);
    planes[0] = boundary[1];
    planes[1] = TVector(-boundary[0].x, -boundary[0].y, -boundary[0].z, -boundary[0].w);
    planes[2] = EdgePlane(q[1], q[2], up, centroid);
    planes[3] = EdgePlane(q[3], q[0], up, centroid);
}

bool TriangleDistances(const TVector planes[4], const TVector& p0, const TVector& p1, const TVector& p2,
                       TTriangleDistances& out, int32_t* first)
{
    const TVector* p[3] = {&p0, &p1, &p2};
    const int start = first ? (*first & 3) : 0;
    for (int i = 0; i < 4; ++i)
    {
        const int k = (start + i) & 3;
        float* d = out.d[k];
        int m = 0;
        do
            d[m] = PlaneDistance(planes[k], *p[m]);
        while (d[m++] < -kEpsilon && m < 3);
        if (m == 3 && d[2] < -kEpsilon)
        {
            if (first)
                *first = k;
            return false;
        }
        out.measured[k] = int8_t(m);
    }
    return true;
}

int ClipTrianglesToPolygons(const TClipVertex* triangles, int count, const TTriangleDistances* distances,
                            const TVector planes[4], const TVector& axis, TClipScratch& scratch)
{
    // The fan stops before it passes 128 vertices: at 42 triangles.
    constexpr int kMaxTriangles = kClipMaxOutput / 3;
    if (scratch.polygonVertices.size() < size_t(kClipMaxOutput))
        scratch.polygonVertices.resize(size_t(kClipMaxOutput));
    TClipVertex* stored = scratch.polygonVertices.data();
    scratch.polygons = 0;
    int kept = 0, fanned = 0;
    TClipVertex work[2][kClipMaxPolygon];
    for (int t = 0; t + 3 <= count; t += 3)
    {
        const TClipVertex* triangle = triangles + t;
        if (std::fabs(triangle[0].normal.Dot(axis)) < 0.5f)
            continue;
        TTriangleDistances own;
        if (!distances &&
            !TriangleDistances(planes, triangle[0].position, triangle[1].position, triangle[2].position, own))
            continue;
        const TClipVertex* polygon = nullptr;
        const int n = ClipTriangle(triangle, distances ? distances[t / 3] : own, planes, work, &polygon);
        if (n < 3)
            continue;
        const int take = std::min(n - 2, kMaxTriangles - fanned);
        if (take <= 0)
            break;
        std::copy(polygon, polygon + take + 2, stored + kept);
        kept += take + 2;
        scratch.polygonSize[scratch.polygons++] = take + 2;
        fanned += take;
        if (take < n - 2)
            break;
    }
    return fanned * 3;
}

int ClipTriangles(const TClipVertex* triangles, int count, const TVector planes[4], const TVector& axis,
                  TClipScratch& scratch)
{
    const int n = ClipTrianglesToPolygons(triangles, count, nullptr, planes, axis, scratch);
    if (scratch.output.size() < size_t(kClipMaxOutput))
        scratch.output.resize(size_t(kClipMaxOutput));
    TClipVertex* output = scratch.output.data();
    const TClipVertex* polygon = scratch.polygonVertices.data();
    int written = 0;
    for (int k = 0; k < scratch.polygons; polygon += scratch.polygonSize[k++])
        for (int j = 2; j < scratch.polygonSize[k]; ++j)
        {
            output[written++] = polygon[0];
            output[written++] = polygon[j - 1];
            output[written++] = polygon[j];
        }
    return n;
}
