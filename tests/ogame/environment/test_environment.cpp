// Environments: the choice of the nearest local environment and its blend with the global one, and the
// global cube map drawn again from a position, read back face by face.
#include "directx/render/renderer_fixture.h"
#include "engine/render/texture.h"
#include "engine/system/manager.h"
#include "ogame/environment/environment.h"

gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
class EnvironmentTest : public RendererTest
{
protected:
    void TearDown() override
    {
        for (TNode& n : nodes)
            while (n.objectCount > 0)
                n.DeleteObject(n.aObject[0]);
        gEnvironmentManager->environments.DeleteAndFree();
        for (TNode& n : wallNodes)
            while (n.objectCount > 0)
            {
                static_cast<TRenderObject*>(n.aObject[0])->SetRenderQueue(nullptr);
                n.DeleteObject(n.aObject[0]);
            }
        RendererTest::TearDown();
    }
    TEnvironment* Add(TVector at, float radius, float fade, TTexture* texture)
    {
        TNode& node = nodes[count++];
        node.flags &= ~kNodeDeferredUpdate;
        node.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, at), TName());
        TEnvironment* e = gEnvironmentManager->environments.Add();
        e->radius = radius;
        e->fadeDistance = fade;
        e->pTexture = texture;
        node.AddObject(e);
        return e;
    }
    TNode nodes[4];
    TNode wallNodes[7];
    int count = 0;
};

TEST_F(EnvironmentTest, NearestLocalEnvironmentBlendsWithTheGlobalOne)
{
    TTexture* textures[4];
    for (int i = 0; i < 4; ++i)
        textures[i] = reinterpret_cast<TTexture*>(uintptr_t(0x1000 + 16 * i));  // never drawn: compared only
    // Without environments: nothing, blend 0.
    TEnvironmentChoice none = gEnvironmentManager->FindEnvironment(TVector(0, 0, 0, 1));
    EXPECT_EQ(none.primary, nullptr);
    EXPECT_EQ(none.blend, 0.0f);
    Add(TVector(0, 0, 0, 1), 0, 0, textures[0]);  // the global one
    EXPECT_EQ(gEnvironmentManager->FindEnvironment(TVector(5, 0, 0, 1)).blend, 1.0f);
    Add(TVector(100, 0, 0, 1), 10, 40, textures[1]);
    Add(TVector(100, 0, 60, 1), 10, 40, textures[2]);  // 30 from (100, 0, 30) as the first: equal, the later wins
    const struct
    {
        TVector at;
        TTexture *primary, *secondary;
        float blend;
    } cases[] = {
        {TVector(130, 0, 0, 1), textures[1], textures[0], 0.5f},  // 30 away, radius 10, fade 40
        {TVector(105, 0, 0, 1), textures[1], nullptr, 1.0f},     // inside the radius
        {TVector(160, 0, 0, 1), textures[0], nullptr, 1.0f},     // f = 50 beyond the fade: the global one
        {TVector(100, 0, 30, 1), textures[2], textures[0], 0.5f},
    };
    for (const auto& c : cases)
    {
        const TEnvironmentChoice choice = gEnvironmentManager->FindEnvironment(c.at);
        EXPECT_EQ(choice.primary, c.primary) << c.at.x << "," << c.at.z;
        EXPECT_EQ(choice.secondary, c.secondary) << c.at.x << "," << c.at.z;
        EXPECT_FLOAT_EQ(choice.blend, c.blend) << c.at.x << "," << c.at.z;
    }
}

// Six walls of their own colours around the capture point; each face of the cube map shows its wall, and
// the face looking along +z shows its +x half (a white strip) on the right: the picture is mirrored.
TEST_F(EnvironmentTest, CapturedFacesShowTheirWallsMirrored)
{
    const int size = 16;
    TTexture* cube = gTextureManager->CreateTexture(TName("capture"), size, size, 0, 1, kTextureCube,
                                                    kTextureFormatA8R8G8B8, kTextureDynamic);
    ASSERT_TRUE(LoadAndWait(cube));
    Add(TVector(0, 0, 0, 1), 0, 0, cube);
    // The walls 5 units from the origin, facing it (the plane faces up: its normal is its y axis; the axes
    // keep their handedness, so that the walls are not culled).
    const struct
    {
        TVector x, y, z;
        TVector colour;
    } walls[] = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 0, 1}},  {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0, 1}},
                 {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0, 1}},
                 {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 1, 1, 1}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 1, 1}}};
    const float distance[6][3] = {{5, 0, 0}, {-5, 0, 0}, {0, 5, 0}, {0, -5, 0}, {0, 0, 5}, {0, 0, -5}};
    planeNode.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1000, 0}), TName());
    for (int i = 0; i < 7; ++i)
    {
        TMesh* wall = gMeshManager->CreateMesh(plane);
        wall->settings.vector[5].y = 0.0f;
        wall->settings.vector[4] = i < 6 ? walls[i].colour : TVector(1, 1, 1, 1);
        TNode& node = wallNodes[i];
        node.flags &= ~kNodeDeferredUpdate;
        if (i < 6)
            node.SetWorldMatrix(renderertest::Axes(walls[i].x, walls[i].y, walls[i].z,
                                                   {distance[i][0], distance[i][1], distance[i][2], 1}),
                                TName());
        else  // a white strip on the +x half of the +z wall, just in front of it
            node.SetWorldMatrix(renderertest::Axes({0.2f, 0, 0}, {0, 0, -1}, {0, 0.2f, 0}, {3, 0, 4.9f, 1}), TName());
        node.AddObject(wall);
        wall->SetRenderQueue(queue);
    }
    AddSun(0.0f, 0.0f);  // the forward renderer draws with a main light: ambient alone
    TManagerSystem* previous = gManagerManager->GetActiveSystem();
    gManagerManager->__CreateSystem(TName("RenderEnvironment"));
    gManagerManager->__ActivateSystem(TName("RenderEnvironment"));
    if (gManagerManager->GetActiveSystem()->list[kManagerListRender].count == 0)
        gManagerManager->AddRenderManager(gViewportManager, 0);
    if (previous)
        gManagerManager->__ActivateSystem(previous->name);
    // A witness drawn with the faces: the player's camera must stay where it is, and every forward shader
    // must clamp its textures while the faces are drawn.
    struct TFaceWitness : TManager
    {
        void RenderManager() override
        {
            ++faces;
            playerAt.push_back(gCameraManager->GetCamera()->pNode->GetWorldMatrix().GetTranslation());
            drawnFrom.push_back(gCameraManager->GetRenderCamera());
            for (TShaderLink* link : {&forward->directional, &forward->spot, &forward->imposter})
                clamped += link->Get()->defines.Find(TName("DTextureClamp")) >= 0;
        }
        TForwardRendering* forward = nullptr;
        int faces = 0, clamped = 0;
        std::vector<TVector> playerAt;
        std::vector<TCamera*> drawnFrom;
    } witness;
    witness.forward = forward;
    gManagerManager->__ActivateSystem(TName("RenderEnvironment"));
    gManagerManager->AddRenderManager(&witness, 0);
    if (previous)
        gManagerManager->__ActivateSystem(previous->name);
    gCameraManager->SetCamera(camera);  // the level's first camera is the player's
    gCameraManager->SetRenderCamera(camera);

    // Only from a frame of the deferred renderer: under the forward renderer nothing is captured.
    TMatrix at = TMatrix::cIdentity;
    gEnvironmentManager->captureParameter = 0.0f;
    rm->GetActiveRenderer(forward);
    gEnvironmentManager->RenderEnvironment(at, 15.0f, 1.0f, 1000.0f);
    EXPECT_EQ(gEnvironmentManager->captureParameter, 0.0f);
    EXPECT_EQ(witness.faces, 0);
    rm->GetActiveRenderer(deferred);
    gEnvironmentManager->RenderEnvironment(at, 15.0f, 1.0f, 1000.0f);
    gManagerManager->__ActivateSystem(TName("RenderEnvironment"));
    gManagerManager->RemoveManager(kManagerListRender, &witness);
    if (previous)
        gManagerManager->__ActivateSystem(previous->name);
    EXPECT_EQ(gEnvironmentManager->captureParameter, 15.0f);
    EXPECT_EQ(witness.faces, 6);
    EXPECT_EQ(witness.clamped, 18);
    for (int face = 0; face < witness.faces; ++face)
    {
        EXPECT_EQ(witness.playerAt[size_t(face)].y, 10.0f) << face;
        EXPECT_NE(witness.drawnFrom[size_t(face)], camera) << face;
    }
    for (TShaderLink* link : {&forward->directional, &forward->spot, &forward->imposter})
        EXPECT_LT(link->Get()->defines.Find(TName("DTextureClamp")), 0) << link->name;
    EXPECT_EQ(gCameraManager->GetRenderCamera(), camera);
    EXPECT_EQ(viewport->pCamera, camera);

    gfx::Texture* t = cube->texture;
    ASSERT_NE(t, nullptr);
    auto texel = [&](int face, int x, int y) {
        gfx::LockedRect locked{};
        EXPECT_EQ(t->LockRect(uint32_t(face), 0, &locked, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
        uint32_t word = 0;
        if (locked.bits)
            memcpy(&word, static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        t->UnlockRect(uint32_t(face), 0);
        return word;
    };
    for (int face = 0; face < 6; ++face)
    {
        const uint32_t w = texel(face, size / 4, size / 2);
        const TVector& c = walls[face].colour;
        const int channel[3] = {int((w >> 16) & 0xFF), int((w >> 8) & 0xFF), int(w & 0xFF)};
        for (int k = 0; k < 3; ++k)
            if ((&c.x)[k] > 0)
                EXPECT_GT(channel[k], 15) << "face " << face << " channel " << k << " word " << std::hex << w;
            else
                EXPECT_LT(channel[k], 5) << "face " << face << " channel " << k << " word " << std::hex << w;
    }
    const uint32_t strip = texel(4, size - 3, size / 2), other = texel(4, 2, size / 2);
    EXPECT_GT(int(strip & 0xFF), 15);   // white on the right: blue is set
    EXPECT_GT(int((strip >> 16) & 0xFF), 15);
    EXPECT_LT(int((other >> 16) & 0xFF), 5);
}
}  // namespace
