// A prop render of one mesh whose vertex data stands for the device's: each draw of the mesh is
// recorded with its matrix, shader and the colour the mesh carried, so that the tests see what a prop
// drawing drew.
#pragma once

#include <vector>

#include "engine/render/mesh.h"
#include "engine/system/node.h"
#include "ogame/vegetation/instances.h"

struct TPropDraw
{
    TMatrix world;
    TShader* shader;
    TVector colour;
};

class TRecordingMeshData : public TMeshData
{
public:
    int SetVertexLayout(const TVertexFormat*) override { return 0; }
    TMeshDataInstancing* CreateInstancing(int, const TMeshSettings*) override { return nullptr; }
    void* LockIndices() override { return nullptr; }
    void UnlockIndices() override {}
    void* LockVertices() override { return nullptr; }
    void UnlockVertices() override {}
    int Draw(const TMatrix& matrix, TRenderObject* object) override { return DrawWithShader(matrix, nullptr, object); }
    int DrawWithShader(const TMatrix& matrix, TShader* shader, TRenderObject* object) override
    {
        draws.push_back({matrix, shader, static_cast<TMesh*>(object)->settings.vector[4]});
        return 0;
    }
    std::vector<TPropDraw> draws;
};

// A prop render description with the one recording mesh (in no render queue, as the tests' queues are
// none).
struct TRecordingProp
{
    TRecordingProp()
    {
        mesh.pNode = &node;
        mesh.pMeshData = &data;
        render.meshCount = 1;
        render.aMesh[0] = &mesh;
        render.local[0] = TMatrix::cIdentity;
    }
    std::vector<TPropDraw>& Draws() { return data.draws; }

    TNode node;
    TRecordingMeshData data;
    TMesh mesh;
    TPropDataRender render{};
};
