// Fixture of the shadow tests: the renderer fixture's device, scene and camera with the shadow effects,
// a box that casts shadows, and readbacks of the shadow masks.
#pragma once

#include <cmath>

#include "directx/render/renderer_fixture.h"
#include "ogame/shadow/shadow.h"

class ShadowTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        for (const char* name : {"Shader_shadow_buffer", "Shader_shadow_projection", "ShaderBlurHorizontal",
                                 "ShaderBlurVertical", "Shader_imposter_shadow"})
            MakeEngineShader(name);
        shadows = gShadowManagerObject;
        shadows->OnClusterClear();
        shadows->enabled = 1;
        shadows->soften = 1;
        shadows->distanceFactor = 1.0f;
        shadows->splitWeight = 0.8f;
        shadows->mapWidth = shadows->mapHeight = 512.0f;
        shadows->rebuild = 1;
        shadows->projectedBuilt = 0;
    }
    void TearDown() override
    {
        shadows->ReleaseTargets();
        shadows->OnClusterClear();
        shadows->enabled = 1;
        for (TNode& n : boxNodes)
            while (n.objectCount > 0)
            {
                static_cast<TRenderObject*>(n.aObject[0])->SetRenderQueue(nullptr);
                n.DeleteObject(n.aObject[0]);
            }
        RendererTest::TearDown();
    }

    // An axis-aligned box from minimum to maximum that casts shadows, in the scene's queue (its faces drawn
    // from both sides).
    TMesh* AddBox(const TVector& lo, const TVector& hi)
    {
        TMeshData* data = BoxMeshData("box", lo, hi);
        data->flags |= kMeshDataRenderFlag;
        TNode& node = boxNodes[boxCount++];
        node.flags &= ~kNodeDeferredUpdate;
        node.SetWorldMatrix(TMatrix::cIdentity, TName());
        TMesh* box = gMeshManager->CreateMesh(data);
        box->settings.vector[5].y = 0.0f;
        node.AddObject(box);
        box->SetRenderQueue(queue);
        return box;
    }

    // The A8R8G8B8 word of a mask at the pixel that shows a ground point.
    uint32_t MaskAt(int which, float x, float z)
    {
        TRenderTarget* target = shadows->masks[which];
        EXPECT_NE(target, nullptr);
        if (!target)
            return 0;
        const TVector s = camera->WorldToScreen(TVector(x, 0, z, 1));
        const int px = int(std::lround(s.x)), py = int(std::lround(s.y));
        int size = 0;
        const uint8_t* bytes = static_cast<const uint8_t*>(target->Lock(&size, kRenderTargetLockRead));
        EXPECT_NE(bytes, nullptr);
        uint32_t word = 0;
        if (bytes && px >= 0 && py >= 0 && px < target->width && py < target->height)
            memcpy(&word, bytes + (size_t(py) * size_t(target->width) + size_t(px)) * 4, 4);
        target->Unlock();
        return word;
    }
    static int Red(uint32_t word) { return int((word >> 16) & 0xFF); }

    TLight* AddShadowSun(float degrees, float intensity)
    {
        TLight* sun = AddSun(degrees, intensity);
        sun->castsShadow = 1;
        return sun;
    }

    TShadowManager* shadows = nullptr;
    TNode boxNodes[4];
    int boxCount = 0;
};
