// Outline ribbons.
#include "farm/gamelogic/workers/ribbon.h"

#include <cmath>
#include <cstring>

#include "core/cluster/cluster.h"

namespace
{
// Draws an outline as a flat textured ribbon, corner by corner. DrawOutlineRibbon walks the
// points, transforms them and decides how far each corner's two arms reach toward its neighbours.
// DrawRibbonCorner turns one corner into triangles and hands them to gRibbonCanvas, whose
// DrawTriangles copies them into space from the canvas manager. Edges much longer than two arms
// stay open in the middle.
TTexture* sLineTexture = nullptr;
const TName sLineId("Line");

// The "Line" texture, looked up once and cached; the cluster clears the cache when it changes.
TTexture* LineTexture()
{
    if (!sLineTexture && gCluster)
    {
        sLineTexture = static_cast<TTexture*>(gCluster->FindUserIdObject(sLineId));
        // The address of the pointer is registered, so the cluster can reset it. A failed lookup
        // is not remembered and is tried again on the next call.
        if (sLineTexture)
            gCluster->AddCachedPointer(reinterpret_cast<void**>(&sLineTexture));
    }
    return sLineTexture;
}

TRibbonCanvas sCanvas;

TVector Unit(const TVector& v)
{
    const float l = v.Length();
    // Vectors too short to divide by come back unchanged, so a zero vector stays zero.
    return l >= 1e-30f ? TVector(v.x / l, v.y / l, v.z / l, v.w) : v;
}

TVector Flat(const TVector& v)
{
    return Unit(TVector(v.x, 0.0f, v.z, v.w));
}

TVector Transform(const TMatrix& m, const float* p)
{
    TVector r;
    // A row vector times the matrix, with row 3 as the translation.
    for (int k = 0; k < 3; ++k)
        (&r.x)[k] = p[0] * m.m[0][k] + p[1] * m.m[1][k] + p[2] * m.m[2][k] + m.m[3][k];
    r.w = 1.0f;
    return r;
}

float Distance(const float* a, const float* b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
}  // namespace

TRibbonCanvas* gRibbonCanvas = &sCanvas;

// n counts vertices, three to a triangle. When no space is allocated, nothing is drawn.
void TRibbonCanvas::DrawTriangles(const TCanvasVertex* vertices, int n)
{
    if (!gCanvasManager)
        return;
    TTexture* texture = LineTexture();
    TShader* shader = gCanvasManager->GetShader(kCanvasShader3DAlpha, texture);
    if (TCanvasVertex* out = gCanvasManager->AllocateTriangles3D(n, shader, texture))
        std::memcpy(out, vertices, sizeof(TCanvasVertex) * size_t(n));
}

void DrawOutlineRibbon(const TMatrix& matrix, int count, const void* points, uint32_t color, const TVector& offset,
                       float armLength, float halfWidth, int closed, int stride)
{
    if (count < 2 || !points)
        return;
    if (stride == -1)
        stride = 16;
    const auto point = [points, stride](int i) {
        return reinterpret_cast<const float*>(static_cast<const uint8_t*>(points) + size_t(i) * size_t(stride));
    };
    // Two arms with their end caps need 2 * (armLength + halfWidth); the 2.1 adds a small margin.
    // With arm 1 and half width 0.1 the limit is 2.31.
    const float shortLimit = 2.1f * (armLength + halfWidth);
    // The first corner's previous edge is the closing one, from the last point to the first.
    bool prevShort = Distance(point(count - 1), point(0)) < shortLimit;
    for (int i = 0; i < count; ++i)
    {
        const float* prev = point(i == 0 ? count - 1 : i - 1);
        const float* cur = point(i);
        const float* next = point(i == count - 1 ? 0 : i + 1);
        // An open outline has no closing edge, so an end point stands in for its own missing
        // neighbour and the arm on that side has no length.
        if (!closed)
        {
            if (i == 0)
            {
                prevShort = false;
                prev = cur;
            }
            if (i == count - 1)
                next = cur;
        }
        const TVector c = Transform(matrix, cur);
        TVector d1 = Transform(matrix, prev) - c;
        TVector d2 = Transform(matrix, next) - c;
        const float l1 = d1.Length(), l2 = d2.Length();
        if (l1 >= 1e-30f)
            d1 = d1 * (1.0f / l1);
        if (l2 >= 1e-30f)
            d2 = d2 * (1.0f / l2);
        // A short edge is split in half so the arms from both corners meet: at a limit of 2.31, an
        // edge of 2 gets arms of 1. An edge of 3 keeps full arms and a gap between them.
        const float arm1 = prevShort ? l1 / 2.0f : armLength;
        const bool nextShort = l2 < shortLimit;
        const float arm2 = nextShort ? l2 / 2.0f : armLength;
        const TVector base = c + offset;
        DrawRibbonCorner(base + d1 * arm1, base, base + d2 * arm2, color, halfWidth,
                         (prevShort ? 1 : 0) | (nextShort ? 2 : 0));
        // This corner's next edge is the following corner's previous one, so both treat it the
        // same way.
        prevShort = nextShort;
    }
}

void DrawRibbonCorner(const TVector& armStart, const TVector& corner, const TVector& armEnd, uint32_t color,
                      float halfWidth, int flags)
{
    const float w = halfWidth;
    const TVector& b = corner;
    TVector a = armStart, c = armEnd;
    float len1 = (b - a).Length(), len2 = (b - c).Length();
    TVector u1 = Unit(a - b), u2 = Unit(c - b);
    TVector h1 = Flat(u1), h2 = Flat(u2);
    // Swaps the arms when needed so that the turn has one direction; the code below can then take
    // s1 and s2 as pointing to the inner side. The flag bits swap with the arms: 1 becomes 2, and
    // 3 stays 3.
    if (h1.z * h2.x - h2.z * h1.x > 0.0f)
    {
        std::swap(a, c);
        std::swap(len1, len2);
        std::swap(u1, u2);
        std::swap(h1, h2);
        flags = ((flags & 1) << 1) | ((flags & 2) >> 1);
    }
    const TVector s1 = TVector(-h1.z, 0.0f, h1.x) * w;
    const TVector s2 = TVector(h2.z, 0.0f, -h2.x) * w;

    const TVector a1p = b + u1 * len1 + s1, a1m = b + u1 * len1 - s1;
    const TVector e1p = b + u1 * (len1 + w) + s1, e1m = b + u1 * (len1 + w) - s1;
    const TVector a2p = b + u2 * len2 + s2, a2m = b + u2 * len2 - s2;
    const TVector e2p = b + u2 * (len2 + w) + s2, e2m = b + u2 * (len2 + w) - s2;

    float q = (s1 - s2).Length() / (2.0f * w);
    // Rounding can push q just past 1, where asin has no result.
    if (q > 1.0f)
        q = 1.0f;
    // Distance from the corner to the mitre point. For a right angle with w = 1, q is 0.707 and m
    // is 1.414.
    const float m = w / std::cos(std::asin(q));
    const TVector bisector = Unit(s1 + s2);
    const TVector mp = b + bisector * m;
    const TVector mm = b - bisector * m;

    // Pythagoras gives the length along the arm to the mitre's foot: 1.414 squared less 1 is 1.
    // Values up to 0.1 count as 0.
    const float t2 = (mp - b).Length() * (mp - b).Length() - w * w;
    const float t = t2 > 0.1f ? std::sqrt(t2) : 0.0f;
    const TVector t1 = b + u1 * t - s1;
    const TVector tt2 = b + u2 * t - s2;
    const float r = t / w;
    TVector x1 = mm, x2 = mm;
    // On sharp turns the outer tip would grow long, so it is cut into two points. At 60 degrees
    // with w = 1, m is 2 and r is 1.73, so the cut applies.
    if (r > 1.0f)
    {
        x1 = b - s1 - u1 * w;
        x2 = b - s2 - u2 * w;
    }
    // Maps r from 0..1 to a texture u of 0.5..1: a straight run gives 0.5 and the right angle
    // above gives 1.
    const float cu = ((r < 0.0f ? 0.0f : r > 1.0f ? 1.0f : r) + 1.0f) / 2.0f;

    // Room for the largest case: 6 vertices for each end cap, 18 for arms and corner and 3 for the
    // cut tip make 33. Another triangle needs a larger array.
    TCanvasVertex out[33];
    int n = 0;
    const auto emit = [&](const TVector& p, float u, float v) { out[n++] = {p.x, p.y, p.z, 1.0f, u, v, color}; };
    const auto tri = [&](const TVector& p0, float u0, float v0, const TVector& p1, float u1_, float v1,
                         const TVector& p2, float u2_, float v2) {
        emit(p0, u0, v0);
        emit(p1, u1_, v1);
        emit(p2, u2_, v2);
    };
    // A set bit means this arm meets its neighbour's, so the end cap is left out.
    if (!(flags & 1))
    {
        tri(e1p, 0, 1, a1p, 0.25f, 1, a1m, 0.25f, 0);
        tri(e1p, 0, 1, a1m, 0.25f, 0, e1m, 0, 0);
    }
    tri(a1p, 0.25f, 1, mp, 0.5f, 1, t1, 0.5f, 0);
    tri(a1p, 0.25f, 1, t1, 0.5f, 0, a1m, 0.25f, 0);
    // These two triangles fan out from the inner mitre point to close the outer side of the
    // corner.
    tri(mp, 0.5f, 1, tt2, 0.5f, 0, x2, cu, 0);
    tri(mp, 0.5f, 1, x1, cu, 0, t1, 0.5f, 0);
    tri(mp, 0.5f, 1, a2p, 0.25f, 1, a2m, 0.25f, 0);
    tri(mp, 0.5f, 1, a2m, 0.25f, 0, tt2, 0.5f, 0);
    if (!(flags & 2))
    {
        tri(a2p, 0.25f, 1, e2p, 0, 1, e2m, 0, 0);
        tri(a2p, 0.25f, 1, e2m, 0, 0, a2m, 0.25f, 0);
    }
    // Fills the gap between the two points of a cut tip.
    if (r > 1.0f)
        tri(mp, 0.5f, 1, x2, cu, 0, x1, cu, 0);
    gRibbonCanvas->DrawTriangles(out, n);
}
