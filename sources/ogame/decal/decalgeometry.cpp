#include "ogame/decal/decalgeometry.h"

#include <algorithm>
#include <cmath>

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
// The clip of one convex polygon against one plane into out (room for count + 1 vertices at least);
// returns the vertices left, 0 when fewer than three, and -1 when nothing lies behind the plane (out
// is then not written: the polygon stays as it is).
int ClipInto(const TVector& plane, const TClipVertex* polygon, int count, float* dist, TClipVertex* out)
{
    int front = 0, back = 0, on = 0;
    for (int i = 0; i < count; ++i)
    {
        dist[i] = PlaneDistance(plane, polygon[i].position);
        if (dist[i] > kEpsilon)
            ++front;
        else if (dist[i] < -kEpsilon)
            ++back;
        else
            ++on;
    }
    if (front == 0 && on == 0)
        return 0;
    if (back == 0)
        return -1;
    int n = 0;
    for (int i = 0; i < count; ++i)
    {
        const int j = i + 1 == count ? 0 : i + 1;
        const float di = dist[i], dj = dist[j];
        if (di >= -kEpsilon)
            out[n++] = polygon[i];
        const bool iOn = di >= -kEpsilon && di <= kEpsilon, jOn = dj >= -kEpsilon && dj <= kEpsilon;
        if (!iOn && !jOn && ((di > 0.0f) != (dj > 0.0f)))
        {
            const float t = di / (di - dj);
            TClipVertex& v = out[n++];
            v.position = Lerp4(polygon[i].position, polygon[j].position, t);
            v.normal = Lerp4(polygon[i].normal, polygon[j].normal, t);
            v.texture = Lerp4(polygon[i].texture, polygon[j].texture, t);
            v.position.w = v.normal.w = v.texture.w = 1.0f;
        }
    }
    return n < 3 ? 0 : n;
}
}  // namespace

int ClipPolygon(const TVector& plane, const TClipVertex* polygon, int count, std::vector<TClipVertex>& out)
{
    // A convex polygon gains at most one vertex from a plane; out gets room for twice the count.
    std::vector<float> dist(size_t(std::max(count, 0)));
    out.resize(size_t(count) * 2);
    int n = ClipInto(plane, polygon, count, dist.data(), out.data());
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

int ClipTriangles(const TClipVertex* triangles, int count, const TVector planes[4], const TVector& axis,
                  TClipScratch& scratch)
{
    // A triangle cut by four planes keeps at most seven vertices.
    constexpr int kMaxPolygon = 8;
    if (scratch.output.size() < size_t(kClipMaxOutput))
        scratch.output.resize(size_t(kClipMaxOutput));
    TClipVertex* output = scratch.output.data();
    TClipVertex a[kMaxPolygon], b[kMaxPolygon];
    float dist[kMaxPolygon];
    int written = 0;
    for (int t = 0; t + 3 <= count; t += 3)
    {
        const TVector& n = triangles[t].normal;
        if (std::fabs(n.Dot(axis)) < 0.5f)
            continue;
        const TClipVertex* polygon = triangles + t;
        // Most triangles under a quad's search box lie wholly outside one plane or wholly inside all
        // four: those need no cutting.
        bool outside = false, inside = true;
        for (int p = 0; p < 4 && !outside; ++p)
        {
            int behind = 0;
            for (int k = 0; k < 3; ++k)
                behind += PlaneDistance(planes[p], polygon[k].position) < -kEpsilon;
            outside = behind == 3;
            inside = inside && behind == 0;
        }
        if (outside)
            continue;
        if (inside)
        {
            if (written + 3 > kClipMaxOutput)
                return written;
            output[written++] = polygon[0];
            output[written++] = polygon[1];
            output[written++] = polygon[2];
            continue;
        }
        int n0 = 3;
        TClipVertex* into = a;
        TClipVertex* other = b;
        for (int p = 0; p < 4 && n0 > 0; ++p)
        {
            const int cut = ClipInto(planes[p], polygon, n0, dist, into);
            if (cut < 0)
                continue;
            n0 = cut;
            polygon = into;
            std::swap(into, other);
        }
        if (n0 < 3)
            continue;
        for (int j = 2; j < n0; ++j)
        {
            if (written + 3 > kClipMaxOutput)
                return written;
            output[written++] = polygon[0];
            output[written++] = polygon[j - 1];
            output[written++] = polygon[j];
        }
    }
    return written;
}
