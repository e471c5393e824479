// Skinned meshes: a mesh bound to a skeleton draws its vertices where the bone palette puts them, its
// references to the skeleton records survive a repository, and a mesh carried by a joint gets the
// joint's box.
#include <cmath>

#include "directx/render/mesh_draw_fixture.h"
#include "engine/render/skeleton.h"

namespace
{
const char* kSkinnedLayout =
    "layout skinned { element __Pos POSITION FLOAT3 0; element __BlendWeight BLENDWEIGHT FLOAT4 0;\n"
    "  element __BlendIndices BLENDINDICES UBYTE4 0; variants _transform_normal; }\n";

// Skins as the engine's G-buffer effect does: the weighted sum of the palette matrices of four bones.
const char* kSkinnedEffect =
    "effect Shader_skintest;\n"
    "shared float4x4 TFinalMatrix;\n"
    "float4x4 TObjectMatrix < bool plugin = true; > = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };\n"
    "float4x4 TAnimationSkeleton[60] < bool plugin = true; >;\n"
    "glsl vertex vs { void main() {\n"
    "  ivec4 b = ivec4(a_BLENDINDICES0);\n"
    "  mat4 skin = TAnimationSkeleton[b.x] * a_BLENDWEIGHT0.x + TAnimationSkeleton[b.y] * a_BLENDWEIGHT0.y +\n"
    "              TAnimationSkeleton[b.z] * a_BLENDWEIGHT0.z + TAnimationSkeleton[b.w] * a_BLENDWEIGHT0.w;\n"
    "  gl_Position = ((vec4(a_POSITION0.xyz, 1.0) * skin) * TObjectMatrix) * TFinalMatrix; } }\n"
    "glsl fragment fs { layout(location = 0) out vec4 o_Color0;\n"
    "  void main() { o_Color0 = vec4(0.0, 1.0, 0.0, 1.0); } }\n"
    "technique defaultshader { pass p0 { vertex = vs; fragment = fs; CullMode = None; ZEnable = False; } }\n"
    "variants { layouts = { skinned }; defines = { {} }; masks = { 0 }; }\n";

struct TSkinnedVertex
{
    float position[3];
    float weight[4];
    uint8_t bone[4];
};
static_assert(sizeof(TSkinnedVertex) == 32);

TMatrix Translation(float x, float y, float z)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetTranslation(TVector(x, y, z));
    return m;
}

class SkinnedMeshTest : public MeshDrawTest
{
protected:
    void SetUp() override
    {
        MeshDrawTest::SetUp();
        AddLayouts(kSkinnedLayout);
    }
    void TearDown() override
    {
        for (int i = 0; i < gSkeletonManager->GetSkeletonCount(); ++i)
            if (TSkeleton* s = gSkeletonManager->GetSkeleton(i); s->pNode)
                s->pNode->DeleteObject(s);
        gResourceManager->UnloadAll();
        FreeRecords();
        MeshDrawTest::TearDown();
    }
    // The meshes, mesh data and skeleton records made by the test.
    void FreeRecords()
    {
        gDxMeshManager->meshes.DeleteAndFree();
        gDxMeshManager->meshData.DeleteAndFree();
        gSkeletonManager->skeletons.DeleteAndFree();
        gSkeletonManager->poses.DeleteAndFree();
        gSkeletonManager->meshData.DeleteAndFree();
        gSkeletonManager->data.DeleteAndFree();
    }

    // Two joints along y: the root at the origin and its child 1 above it, bent 90 degrees about z by a
    // local controller (the child's local matrix: the rotation with the child's rest offset).
    void MakeRig()
    {
        rig = gSkeletonManager->CreateSkeletonData(TName("rig"));
        rig->jointCount = 2;
        rig->joints[1].parent = 0;
        rig->joints[1].rest = Translation(0, 1, 0);
        rig->joints[1].inverseBind = Translation(0, -1, 0);
        pose = gSkeletonManager->CreatePose(TName("rigpose"));
        pose->jointCount = 2;
        pose->controllerCount = 1;
        pose->controllers[0].joint = 1;
        pose->controllers[0].type = kControllerLocal;
        pose->controllers[0].matrix.SetRotationZ(90.0f);
        pose->controllers[0].matrix.SetTranslation(TVector(0, 1, 0));
        skeleton = gSkeletonManager->CreateSkeleton();
        skeleton->pSkeletonData = rig;
        skeleton->pSkeletonPose = pose;
        pose->pSkeleton = skeleton;
        binding = gSkeletonManager->CreateSkeletonMeshData();
        binding->pSkeletonData = rig;
        binding->boneCount = 2;
        binding->boneJoint[0] = 0;
        binding->boneJoint[1] = 1;
    }
    // Mesh data of the skinned layout, bound to the rig.
    TMeshData* MakeSkinnedData(const std::vector<TSkinnedVertex>& vertices, TMaterial* material)
    {
        TMeshData* data = gMeshManager->CreateMeshData(TName("skinned"));
        TVertexFormat layout;
        const TVertexElementEntry elements[3] = {{TName("__Pos"), kUsagePosition, kTypeFloat3, 0},
                                                 {TName("__BlendWeight"), kUsageBlendWeight, kTypeFloat4, 0},
                                                 {TName("__BlendIndices"), kUsageBlendIndices, kTypeUByte4, 0}};
        layout.Set(3, elements);
        EXPECT_EQ(data->SetVertexLayout(&layout), 0);
        EXPECT_EQ(data->layout.stride, int(sizeof(TSkinnedVertex)));
        data->vertexCount = int32_t(vertices.size());
        data->indexCount = int32_t(vertices.size());
        data->surfaceCount = 1;
        data->surfaces[0] = {0, 0, uint32_t(vertices.size()), 0, uint32_t(vertices.size() / 3), material};
        data->box.Set(TVector(-1, 0, -1, 1), TVector(1, 2, 1, 1));
        data->pSkeletonMeshData = binding;
        binding->pMeshData = data;
        return data;
    }

    TSkeletonData* rig = nullptr;
    TSkeletonPose* pose = nullptr;
    TSkeleton* skeleton = nullptr;
    TSkeletonMeshData* binding = nullptr;
};

TEST_F(SkinnedMeshTest, BentTwoBoneMeshDrawsWhereTheBonesPutIt)
{
    TDxShader* shader = MakeShader(kSkinnedEffect);
    TMaterial* material = gDxMaterialManager->CreateMaterial(TName("skintest"));
    material->pShader = shader;
    material->AddDependency(shader, 0);
    MakeRig();

    // A triangle around (0, 2, 0) on bone 1 (the fourth bone slot names a palette entry far away, with
    // weight 0). Bent, (x, y) becomes (1 - y, x + 1): the triangle lies around (-1, 1, 0).
    const float corners[3][2] = {{-0.4f, 1.6f}, {0.4f, 1.6f}, {0.0f, 2.4f}};
    std::vector<TSkinnedVertex> vertices;
    for (const auto& c : corners)
        vertices.push_back({{c[0], c[1], 0}, {0, 1, 0, 0}, {0, 1, 0, 59}});
    TMeshData* data = MakeSkinnedData(vertices, material);
    data->AddDependency(material, 0);
    memcpy(data->LockVertices(), vertices.data(), vertices.size() * sizeof(TSkinnedVertex));
    data->UnlockVertices();
    const uint16_t indices[3] = {0, 1, 2};
    memcpy(data->LockIndices(), indices, sizeof(indices));
    data->UnlockIndices();
    ASSERT_TRUE(LoadAndWait(data));

    // The mesh and its skeleton share a node 3.5 in front of the camera.
    const TMatrix placement = Translation(0, -1.5f, 3.5f);
    meshNode.SetWorldMatrix(placement, TName());
    meshNode.AddObject(skeleton);
    TMesh* mesh = gMeshManager->CreateMesh(data);
    mesh->pSkeleton = skeleton;
    meshNode.AddObject(mesh);
    skeleton->Update(1);
    ASSERT_EQ(pose->GetState(), kResourceReady);
    gBonePalette[59] = Translation(50, 50, 50);

    PointCamera();
    DrawThroughQueue(shader, mesh);
    ReadBack();

    // The palette the draw sent: bone 1 takes the rest point (0, 2, 0) to (-1, 1, 0).
    const TVector bent = gBonePalette[1].TransformPoint(TVector(0, 2, 0));
    EXPECT_NEAR(bent.x, -1.0f, 1e-5f);
    EXPECT_NEAR(bent.y, 1.0f, 1e-5f);
    EXPECT_EQ(binding->pLastSkeleton, skeleton);

    auto screenOf = [&](float x, float y) {
        return camera.WorldToScreen(placement.TransformPoint(TVector(x, y, 0, 1)));
    };
    TVector bentCorner[3], restCorner[3];
    float cx = 0, cy = 0, rx = 0, ry = 0;
    for (int k = 0; k < 3; ++k)
    {
        bentCorner[k] = screenOf(1 - corners[k][1], corners[k][0] + 1);
        restCorner[k] = screenOf(corners[k][0], corners[k][1]);
        cx += bentCorner[k].x / 3;
        cy += bentCorner[k].y / 3;
        rx += restCorner[k].x / 3;
        ry += restCorner[k].y / 3;
    }
    EXPECT_EQ(PixelAt(cx, cy), 0x00FF00u) << "bent centre " << cx << "," << cy;
    EXPECT_EQ(PixelAt(rx, ry), 0u) << "rest centre " << rx << "," << ry;
    // Each bent corner: drawn just inside it, nothing just beyond it.
    for (int k = 0; k < 3; ++k)
    {
        const float dx = bentCorner[k].x - cx, dy = bentCorner[k].y - cy;
        EXPECT_EQ(PixelAt(cx + dx * 0.6f, cy + dy * 0.6f), 0x00FF00u) << "inside corner " << k;
        EXPECT_EQ(PixelAt(cx + dx * 1.5f, cy + dy * 1.5f), 0u) << "beyond corner " << k;
    }
    meshNode.DeleteObject(mesh);
}

TEST_F(SkinnedMeshTest, SkeletonReferencesSurviveARepository)
{
    MakeRig();
    TMeshData* data = MakeSkinnedData({{{0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}}, nullptr);
    data->surfaceCount = 0;
    TMesh* mesh = gMeshManager->CreateMesh(data);
    mesh->pSkeleton = skeleton;

    const std::string file = Path("skinned.data");
    TRepositoryWriter writer;
    ASSERT_EQ(writer.Open(file.c_str(), 820, 0, nullptr, 0), 0);
    TClusterManager* managers[] = {gDxMeshManager, gSkeletonManager, gResourceManager};
    ASSERT_EQ(writer.AddCluster(managers, 3), 0);
    ASSERT_EQ(writer.Close(), 0);
    FreeRecords();

    gResourceManager->LoadRepository(file.c_str(), 0);
    TMeshData* loaded = gMeshManager->FindMeshData(TName("skinned"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(gSkeletonManager->meshData.GetCount(), 1);
    ASSERT_EQ(gSkeletonManager->GetSkeletonCount(), 1);
    TSkeletonMeshData* loadedBinding = gSkeletonManager->meshData[0];
    EXPECT_EQ(loaded->pSkeletonMeshData, loadedBinding);
    EXPECT_EQ(loadedBinding->pMeshData, loaded);
    ASSERT_NE(loadedBinding->pSkeletonData, nullptr);
    EXPECT_EQ(loadedBinding->pSkeletonData->name, TName("rig"));
    EXPECT_EQ(loadedBinding->boneCount, 2);
    ASSERT_EQ(gMeshManager->GetMeshCount(), 1);
    TMesh* loadedMesh = gMeshManager->GetMesh(0);
    EXPECT_EQ(loadedMesh->pMeshData, loaded);
    EXPECT_EQ(loadedMesh->pSkeleton, gSkeletonManager->GetSkeleton(0));
    EXPECT_EQ(loadedMesh->pSkeleton->pSkeletonData, loadedBinding->pSkeletonData);
}

TEST_F(SkinnedMeshTest, MeshOnABoundJointTakesTheJointsBox)
{
    MakeRig();
    TMeshData* data = MakeSkinnedData({}, nullptr);
    data->box.Set(TVector(0, 0, 0, 1), TVector(1, 1, 1, 1));
    TMesh* mesh = gMeshManager->CreateMesh(data);
    mesh->pSkeleton = skeleton;
    meshNode.SetWorldMatrix(Translation(0, 0, 3), TName());
    meshNode.AddObject(skeleton);
    meshNode.AddObject(mesh);
    skeleton->Update(1);

    // No bound joint: the mesh data's own box.
    EXPECT_EQ(&mesh->GetBoundingBox(), &data->box);

    // One bound joint: the box carried by joint 1 (inverse bind x bent joint), seen from the node:
    // (x, y, z) -> (1 - y, x + 1, z) relative to the node's local matrix.
    mesh->boundJointCount = 1;
    mesh->boundJointIndex = 1;
    auto expectPoint = [](const TVector& v, float x, float y, float z, const char* what) {
        EXPECT_NEAR(v.x, x, 1e-5f) << what;
        EXPECT_NEAR(v.y, y, 1e-5f) << what;
        EXPECT_NEAR(v.z, z, 1e-5f) << what;
    };
    const TBoundingBox& carried = mesh->GetBoundingBox();
    expectPoint(carried.GetMin(), 0, 1, 0, "carried minimum");
    expectPoint(carried.GetMax(), 1, 2, 1, "carried maximum");

    // Two or more: the own box grown to take in the bound joint's position (0, 1, 0).
    data->box.Set(TVector(2, 2, 2, 1), TVector(3, 3, 3, 1));
    mesh->boundJointCount = 2;
    const TBoundingBox& grown = mesh->GetBoundingBox();
    expectPoint(grown.GetMin(), 0, 1, 0, "grown minimum");
    expectPoint(grown.GetMax(), 3, 3, 3, "grown maximum");
    expectPoint(grown.GetCentre(), 1.5f, 2, 1.5f, "grown centre");

    // A bound joint the skeleton lacks: the own box, not a read beyond the pose.
    mesh->boundJointIndex = 200;
    EXPECT_EQ(&mesh->GetBoundingBox(), &data->box);
    meshNode.DeleteObject(mesh);
}

}  // namespace
