// Fixture of the shadow tests: the renderer fixture's device, scene and camera with the shadow effects,
// a box that casts shadows, and readbacks of the shadow masks.
#pragma once

#include <cmath>

#include "directx/render/renderer_fixture.h"
#include "engine/render/shaderseam.h"
#include "ogame/shadow/shadow.h"

class ShadowTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        for (const char* name : {"Shader_shadow_buffer", "Shader_shadow_projection", "ShaderBlurHorizontal",
                                 "ShaderBlurVertical"})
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
        struct TVertex
        {
            float x, y, z, nx, ny, nz, u, v;
        };
        std::vector<TVertex> vertices;
        std::vector<uint16_t> indices;
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side)
            {
                float n[3] = {0, 0, 0};
                n[axis] = side ? 1.0f : -1.0f;
                const int a = (axis + 1) % 3, b = (axis + 2) % 3;
                const uint16_t base = uint16_t(vertices.size());
                for (int k = 0; k < 4; ++k)
                {
                    float p[3];
                    p[axis] = side ? (&hi.x)[axis] : (&lo.x)[axis];
                    p[a] = (k & 1) ? (&hi.x)[a] : (&lo.x)[a];
                    p[b] = (k & 2) ? (&hi.x)[b] : (&lo.x)[b];
                    vertices.push_back({p[0], p[1], p[2], n[0], n[1], n[2], 0, 0});
                }
                // Both windings: the faces show from either side whatever the culling.
                for (uint16_t i : {0, 1, 3, 0, 3, 2, 0, 3, 1, 0, 2, 3})
                    indices.push_back(uint16_t(base + i));
            }
        TMeshData* data = gMeshManager->CreateMeshData(TName("box"));
        TVertexFormat layout;
        const TVertexElementEntry elements[3] = {{TName("__Pos"), kUsagePosition, kTypeFloat3, 0},
                                                 {TName("__Normal"), kUsageNormal, kTypeFloat3, 0},
                                                 {TName("__TexCoord"), kUsageTexCoord, kTypeFloat2, 0}};
        layout.Set(3, elements);
        EXPECT_EQ(data->SetVertexLayout(&layout), 0);
        data->vertexCount = int32_t(vertices.size());
        data->indexCount = int32_t(indices.size());
        data->surfaceCount = 1;
        data->surfaces[0] = {0, 0, uint32_t(data->vertexCount), 0, uint32_t(data->indexCount / 3), nullptr};
        data->box.Set(TVector(lo.x, lo.y, lo.z, 1), TVector(hi.x, hi.y, hi.z, 1));
        data->flags |= kMeshDataRenderFlag;
        std::vector<uint8_t> bytes(vertices.size() * sizeof(TVertex) + indices.size() * 2);
        memcpy(bytes.data(), vertices.data(), vertices.size() * sizeof(TVertex));
        memcpy(bytes.data() + vertices.size() * sizeof(TVertex), indices.data(), indices.size() * 2);
        Store(data, bytes);
        EXPECT_TRUE(LoadAndWait(data));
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
