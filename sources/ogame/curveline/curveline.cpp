/*
 * Draws a curve as hanging, gently swaying lines, one quadratic Bezier per pair of neighbouring
 * control points. DrawCurveLines lowers and shifts each middle control point, picks detail and
 * opacity by camera distance, and appends line vertices to the shared sBatch. sPending counts the
 * vertices not yet drawn; Flush draws them and resets it, which has to happen before the shader
 * changes or the batch overflows. Each completed drawing pass ends with a flush.
 */
#include "ogame/curveline/curveline.h"

#include <algorithm>
#include <cmath>

#include "core/math/geometry.h"
#include "core/math/noise.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/renderers.h"


namespace
{
TShaderLink sLineShader{"Shader_line3d_gbuffer", nullptr};
TDynamicMeshData* sBatch = nullptr;
int sPending = 0;

void Flush()
{
    if (sPending > 0)
        __DrawDynamicBatch(sBatch, sBatch ? sBatch->shader : nullptr, nullptr, sPending);
    sPending = 0;
}

float Noise(float x)
{
    return FractalNoise1D(x, 2.0f, 2.0f, 3);
}

TVector Bezier(const TVector& p0, const TVector& q, const TVector& p1, float t)
{
    // The weights add up to 1; at t = 0.5 they are 0.25, 0.5 and 0.25, so the line's middle drops
    // by half of the sag applied to q.
    const float a = (1 - t) * (1 - t), b = 2 * t * (1 - t), c = t * t;
    return TVector(p0.x * a + q.x * b + p1.x * c, p0.y * a + q.y * b + p1.y * c, p0.z * a + q.z * b + p1.z * c, 1.0f);
}

float Distance(const TVector& a, const TVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

TDynamicMeshData* __GetCurveLineBatch()
{
    return sBatch;
}

int __GetCurveLinePending()
{
    return sPending;
}

float CurveLineSag(float chord)
{
    // A chord of 30 gives 3; from 75 upwards it stays at 6.
    return std::clamp(1.0f + chord / 15.0f, 1.0f, 6.0f);
}

int CurveLineSegments(float distance)
{
    return distance < 200.0f ? 20 : distance < 500.0f ? 10 : distance < 1000.0f ? 5 : 3;
}

uint32_t CurveLineColour(float distance)
{
    const float alpha = InterpolateClamped(distance, 100.0f, 500.0f, 1.0f, 0.1f);
    // Only the top byte is set, so the lines are black and fade by alpha: a distance of 300 gives
    // 0.55, stored as 140.
    return uint32_t(alpha * 255.0f) << 24;
}

void InitCurveLines()
{
    sLineShader.shader = nullptr;
    // An existing batch is reused; any pending vertices are dropped, not drawn.
    if (sBatch && sBatch->IsCreated())
        sBatch->Reset();
    else if (!sBatch)
    {
        const TVertexElementEntry elements[2] = {{TName("__Pos"), kUsagePosition, kTypeFloat3, 0},
                                                 {TName("__Color"), kUsageColor, kTypeColor, 0}};
        sBatch = __CreateDynamicBatch(kCurveLineBatchVertices, 2, elements, kPrimitiveLines);
    }
    sPending = 0;
}

void DrawCurveLines(const TCurve& curve, const TMatrix& world)
{
    if (!sBatch)
        InitCurveLines();
    if (!sBatch)
        return;
    TShader* shader = sLineShader.Require();
    if (sBatch->shader != shader)
    {
        Flush();
        sBatch->shader = shader;
    }
    float phase = (gTimer ? gTimer->GetGameTime() : 0.0f) * 0.1f;
    const TVector camera = gCameraManager ? gCameraManager->GetCameraMatrix().GetTranslation() : TVector(0, 0, 0, 1);
    const int count = curve.GetPointCount();
    // Fewer than two points draw nothing.
    for (int k = 1; k < count; ++k)
    {
        const TVector p0 = world.TransformPoint(curve.GetControlPoint(k - 1));
        const TVector p1 = world.TransformPoint(curve.GetControlPoint(k));
        const float chord = Distance(p0, p1);
        const float sag = CurveLineSag(chord);
        // Advancing by chord length gives successive spans different sway.
        phase += chord * 0.01f;
        const TVector q((p0.x + p1.x) * 0.5f + Noise(phase), (p0.y + p1.y) * 0.5f + Noise(phase + 0.6f) - sag,
                        (p0.z + p1.z) * 0.5f + Noise(phase + 0.3f), 1.0f);
        const int segments = CurveLineSegments(Distance(q, camera));
        if (sPending + 2 * segments > kCurveLineBatchVertices)
            Flush();
        auto* v = static_cast<TCurveLineVertex*>(sBatch->AppendVertices(2 * segments));
        // The span is skipped and sPending stays unchanged.
        if (!v)
            continue;
        TVector from = p0;
        for (int j = 1; j <= segments; ++j)
        {
            const TVector to = Bezier(p0, q, p1, float(j) / float(segments));
            const uint32_t colour = CurveLineColour(Distance(to, camera));
            // A line list shares no vertices, so inner points are written twice: 20 segments take
            // 40 vertices. Both ends use the colour at the far end.
            v[2 * (j - 1)] = {from.x, from.y, from.z, colour};
            v[2 * (j - 1) + 1] = {to.x, to.y, to.z, colour};
            from = to;
        }
        sPending += 2 * segments;
    }
    Flush();
}
