// A mesh drawn through a queue with a material of a compiled shader lands on the pixels the camera
// math predicts.
#include <cmath>

#include "directx/render/mesh_draw_fixture.h"

namespace
{
const char* kPositionLayout = "layout pos { element __Pos POSITION FLOAT3 0; variants _transform_normal; }\n";

const char* kMeshEffect =
    "effect Shader_meshtest;\n"
    "shared float4x4 TFinalMatrix;\n"
    "float4x4 TObjectMatrix < bool plugin = true; > = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };\n"
    "float4 TObjectMeshSettings[10] < bool plugin = true; >;\n"
    "glsl vertex vs { void main() { gl_Position = (vec4(a_POSITION0.xyz, 1.0) * TObjectMatrix) * TFinalMatrix; } }\n"
    "glsl fragment fs { layout(location = 0) out vec4 o_Color0;\n"
    "  void main() { o_Color0 = TObjectMeshSettings[4] * vec4(0.0, 1.0, 0.0, 1.0); } }\n"
    "technique defaultshader { pass p0 { vertex = vs; fragment = fs; CullMode = None; ZEnable = False; } }\n"
    "variants { layouts = { pos }; defines = { {} }; masks = { 0 }; }\n";

TEST_F(MeshDrawTest, TriangleThroughAMaterialLandsWhereTheCameraPutsIt)
{
    AddLayouts(kPositionLayout);
    TDxShader* shader = MakeShader(kMeshEffect);
    TMaterial* material = gDxMaterialManager->CreateMaterial(TName("meshtest"));
    material->pShader = shader;
    material->AddDependency(shader, 0);

    // A triangle 10 units in front of the camera, 2 to the right of its axis.
    const float vertices[9] = {0, 0, 0, 3, 0, 0, 0, 3, 0};
    const uint16_t indices[3] = {0, 1, 2};
    TMeshData* data = gMeshManager->CreateMeshData(TName("triangle"));
    TVertexFormat layout;
    const TVertexElementEntry position = {TName("__Pos"), kUsagePosition, kTypeFloat3, 0};
    layout.Set(1, &position);
    ASSERT_EQ(data->SetVertexLayout(&layout), 0);
    data->vertexCount = 3;
    data->indexCount = 3;
    data->surfaceCount = 1;
    data->surfaces[0] = {0, 0, 3, 0, 1, material};
    data->box.Set(TVector(0, 0, 0, 1), TVector(3, 3, 0, 1));
    data->AddDependency(material, 0);
    memcpy(data->LockVertices(), vertices, sizeof(vertices));
    data->UnlockVertices();
    memcpy(data->LockIndices(), indices, sizeof(indices));
    data->UnlockIndices();
    ASSERT_TRUE(LoadAndWait(data));

    PointCamera();

    TMatrix placement = TMatrix::cIdentity;
    placement.m[3][0] = 2.0f;
    placement.m[3][2] = 10.0f;
    meshNode.SetWorldMatrix(placement, TName());
    TMesh* mesh = gMeshManager->CreateMesh(data);
    meshNode.AddObject(mesh);
    DrawThroughQueue(shader, mesh);
    ReadBack();

    // The corners on the screen by the camera's own projection: the triangle's centre is green (the
    // colour times the mesh settings' vector 4), points beyond its corners keep the clear colour.
    TVector screen[3];
    for (int k = 0; k < 3; ++k)
        screen[k] = camera.WorldToScreen(TVector(vertices[3 * k] + 2.0f, vertices[3 * k + 1], 10.0f, 1.0f));
    const float cx = (screen[0].x + screen[1].x + screen[2].x) / 3, cy = (screen[0].y + screen[1].y + screen[2].y) / 3;
    EXPECT_EQ(PixelAt(cx, cy), 0x00FF00u) << cx << "," << cy;
    // Beyond each corner, away from the centre, nothing is drawn.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(PixelAt(screen[k].x + (screen[k].x - cx) * 0.4f, screen[k].y + (screen[k].y - cy) * 0.4f), 0u)
            << "corner " << k;
    // The triangle covers a few hundred pixels of the 64x48 target, not a line or the whole target.
    const float area = std::fabs((screen[1].x - screen[0].x) * (screen[2].y - screen[0].y) -
                                 (screen[2].x - screen[0].x) * (screen[1].y - screen[0].y)) / 2;
    EXPECT_GT(area, 20.0f);
    EXPECT_LT(area, 64.0f * 48.0f / 4);
    meshNode.DeleteObject(mesh);
}

}  // namespace
