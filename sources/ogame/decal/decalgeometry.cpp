#include "ogame/decal/decalgeometry.h"

#include <cmath>

namespace
{
constexpr float kEpsilon = 0.001f;

void Grow(std::vector<TClipVertex>& v, size_t needed)
{
    if (v.capacity() < needed)
        v.reserve(std::max(needed, v.capacity() * 2 + 1));
}

TVector Lerp4(const TVector& a, const TVector& b, float t)
{
    return TVector(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}
}  // namespace

TVector PlaneThrough(const TVector& n, const TVector& p)
{
    return TVector(n.x, n.y, n.z, -(n.x * p.x + n.y * p.y + n.z * p.z));
}

int ClipPolygon(const TVector& plane, const TClipVertex* polygon, int count, std::vector<TClipVertex>& out)
{
    out.clear();
    int front = 0, back = 0, on = 0;
    float d[kClipMaxOutput * 2 + 8];
    std::vector<float> big;
    float* dist = d;
    if (count > int(sizeof(d) / sizeof(d[0])))
    {
        big.resize(size_t(count));
        dist = big.data();
    }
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
    Grow(out, size_t(count) * 2);
    if (back == 0)
    {
        out.assign(polygon, polygon + count);
        return count;
    }
    for (int i = 0; i < count; ++i)
    {
        const int j = i + 1 == count ? 0 : i + 1;
        const float di = dist[i], dj = dist[j];
        if (di >= -kEpsilon)
            out.push_back(polygon[i]);
        const bool iOn = di >= -kEpsilon && di <= kEpsilon, jOn = dj >= -kEpsilon && dj <= kEpsilon;
        if (!iOn && !jOn && ((di > 0.0f) != (dj > 0.0f)))
        {
            const float t = di / (di - dj);
            TClipVertex v;
            v.position = Lerp4(polygon[i].position, polygon[j].position, t);
            v.normal = Lerp4(polygon[i].normal, polygon[j].normal, t);
            v.texture = Lerp4(polygon[i].texture, polygon[j].texture, t);
            v.position.w = v.normal.w = v.texture.w = 1.0f;
            out.push_back(v);
        }
    }
    if (out.size() < 3)
    {
        out.clear();
        return 0;
    }
    return int(out.size());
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
    scratch.output.clear();
    Grow(scratch.output, kClipMaxOutput);
    for (int t = 0; t + 3 <= count; t += 3)
    {
        const TVector& n = triangles[t].normal;
        if (std::fabs(n.Dot(axis)) < 0.5f)
            continue;
        scratch.a.assign(triangles + t, triangles + t + 3);
        int n0 = 3;
        for (int p = 0; p < 4 && n0 > 0; ++p)
        {
            n0 = ClipPolygon(planes[p], scratch.a.data(), n0, scratch.b);
            scratch.a.swap(scratch.b);
        }
        if (n0 < 3)
            continue;
        for (int j = 2; j < n0; ++j)
        {
            if (int(scratch.output.size()) + 3 > kClipMaxOutput)
                return int(scratch.output.size());
            scratch.output.push_back(scratch.a[0]);
            scratch.output.push_back(scratch.a[size_t(j) - 1]);
            scratch.output.push_back(scratch.a[size_t(j)]);
        }
    }
    return int(scratch.output.size());
}
