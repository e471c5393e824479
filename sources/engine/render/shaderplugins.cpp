// The shader parameter plugins of the render core: object and instance values of the draw, the node's
// velocity, camera matrices (while a viewport renders), device and render-target sizes, and the noise
// and random vectors.
#include "core/math/noise.h"
#include "core/system/core.h"
#include "core/system/random.h"
#include "core/system/timer.h"
#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "engine/render/rendertarget.h"
#include "engine/render/shader.h"
#include "engine/system/node.h"

namespace
{
// The two size vectors of a width and height.
void SetSize(TShaderParameter* parameter, float w, float h)
{
    // For 1280 x 720 the first vector is (1280, 720, 640, 360) and the second holds 1/1280, 1/720
    // and the halves of both. Width and height are divisors here and must not be zero.
    const TVector v[2] = {TVector(w, h, w * 0.5f, h * 0.5f), TVector(1.0f / w, 1.0f / h, 0.5f / w, 0.5f / h)};
    parameter->SetVectorArray(2, v);
}

// The w components of the time plugins: game time, real time, scaled frame time, time factor.
void TimeValues(float w[4])
{
    const TTimer* timer = gTimer;
    w[0] = timer ? timer->GetGameTime() : 0.0f;
    w[1] = timer ? float(timer->GetRealTime()) : 0.0f;
    // A pause zeroes the frame time alone; the other three values are still read from the timer.
    // Without a timer all four are zero.
    w[2] = timer && !timer->IsPaused() ? timer->GetFrameTime() : 0.0f;
    w[3] = timer ? timer->GetTimeFactor() : 0.0f;
}

float RandomValue()
{
    // Maps 0 to -1 and 2147483648 to 0. The largest 32-bit value lands just below 1 in double and
    // rounds to 1.0 as a float.
    return float(double(gRandom.GetUInt()) * (1.0 / 2147483648.0) - 1.0);
}

TCamera* RenderCamera()
{
    // Null outside viewport rendering, in which case the projection plugins leave their parameter
    // at its earlier value.
    return gShaderViewportRendering && gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
}
}  // namespace

// Passes on the matrix that the mesh draw stored in the shared object state, so the draw has to
// store it before the parameters are written.
class TObjectMatrix : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        parameter->SetMatrix(gShaderObjectState.objectMatrix);
    }
};
ONDA_SHADER_PLUGIN(TObjectMatrix);

class TObjectInstanceMatrix : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        // Without instances nothing is written and the parameter keeps the array of an earlier
        // draw.
        if (gShaderObjectState.instanceMatrices && gShaderObjectState.instanceCount > 0)
            parameter->SetMatrixArray(gShaderObjectState.instanceCount, gShaderObjectState.instanceMatrices);
    }
};
ONDA_SHADER_PLUGIN(TObjectInstanceMatrix);

class TObjectInstanceColor : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        if (gShaderObjectState.instanceColors && gShaderObjectState.instanceCount > 0)
            parameter->SetVectorArray(gShaderObjectState.instanceCount, gShaderObjectState.instanceColors);
    }
};
ONDA_SHADER_PLUGIN(TObjectInstanceColor);

class TMeshVelocity : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject* renderObject, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        // A render object is a node object first (single inheritance: the same address).
        const TNodeObject* object = reinterpret_cast<const TNodeObject*>(renderObject);
        // Global parameters are written with a null render object; they and objects without a node
        // get zero velocity with w = 1.
        if (object && object->pNode)
            parameter->SetVector(object->pNode->GetVelocity());
        else
            parameter->SetVector(TVector(0, 0, 0, 1));
    }
};
ONDA_SHADER_PLUGIN(TMeshVelocity);

// Differs from TCameraMatrix in the matrix it asks the camera manager for: the camera matrix here,
// the render camera's matrix there.
class TPlayerMatrix : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        if (gShaderViewportRendering && gCameraManager)
            parameter->SetMatrix(gCameraManager->GetCameraMatrix());
    }
};
ONDA_SHADER_PLUGIN(TPlayerMatrix);

class TCameraMatrix : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        if (gShaderViewportRendering && gCameraManager)
            parameter->SetMatrix(gCameraManager->GetRenderCameraMatrix());
    }
};
ONDA_SHADER_PLUGIN(TCameraMatrix);

// Writes the same matrix as its base class; the separate class registers it under a second name,
// so that a parameter with that name finds a plugin too.
class TCameraMatrix2 : public TCameraMatrix
{
};
ONDA_SHADER_PLUGIN(TCameraMatrix2);

class TProjectionMatrix : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        if (TCamera* camera = RenderCamera())
            parameter->SetMatrix(camera->GetProjection());
    }
};
ONDA_SHADER_PLUGIN(TProjectionMatrix);

// Sends the camera's combined view and projection in one matrix, where TProjectionMatrix sends the
// projection alone.
class TFinalMatrix : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        if (TCamera* camera = RenderCamera())
            parameter->SetMatrix(camera->GetViewProjection());
    }
};
ONDA_SHADER_PLUGIN(TFinalMatrix);

class TDeviceSize : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        if (gDeviceManager)
            SetSize(parameter, float(gDeviceManager->GetWidth()), float(gDeviceManager->GetHeight()));
    }
};
ONDA_SHADER_PLUGIN(TDeviceSize);

class TRenderTargetSize : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        // Reads target 0, so the value follows whatever is bound at the moment the parameter is
        // written.
        TRenderTarget* target = gRenderTargetManager ? gRenderTargetManager->GetBoundTarget(0) : nullptr;
        if (target && target->width > 0 && target->height > 0)
            SetSize(parameter, float(target->width), float(target->height));
        else
            SetSize(parameter, 1.0f, 1.0f);
    }
};
ONDA_SHADER_PLUGIN(TRenderTargetSize);

class TShaderNoise : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        float w[4];
        TimeValues(w);
        const float t = w[0];
        // Four positions along the noise, moved by game time. At t = 10 they are 10, 10.1, 2.2 and
        // 2.7: the first two advance at full speed, 0.1 apart, the last two at a fifth of it, 0.5
        // apart. The same game time gives the same positions again.
        const float p[4] = {t, t + 0.1f, 0.2f * t + 0.2f, 0.2f * t + 0.7f};
        TVector v[4];
        for (int k = 0; k < 4; ++k)
        {
            v[k] = FractalNoiseVector(p[k], 1.0f);
            // Set after the noise vector is assigned, because that assignment replaces w as well.
            v[k].w = w[k];
        }
        parameter->SetVectorArray(4, v);
    }
};
ONDA_SHADER_PLUGIN(TShaderNoise);

// Takes twelve new numbers from the shared generator on each call, so two draws in one frame get
// different vectors and other users of gRandom see its sequence move on.
class TShaderRandom : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        float w[4];
        TimeValues(w);
        TVector v[4];
        for (int k = 0; k < 4; ++k)
        {
            // The components are drawn in the order z, y, x; another order would give different
            // vectors for the same generator state.
            v[k].z = RandomValue();
            v[k].y = RandomValue();
            v[k].x = RandomValue();
            v[k].w = w[k];
        }
        parameter->SetVectorArray(4, v);
    }
};
ONDA_SHADER_PLUGIN(TShaderRandom);
