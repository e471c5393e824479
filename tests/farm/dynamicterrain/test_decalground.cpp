// Tyre tracks on the terrain: a track decal driven over a real terrain lays its strip on the terrain's
// own triangles (the terrain is no collision mesh outside its physics patches).
#include <gtest/gtest.h>

#include "engine/system/command.h"
#include "farm/dynamicterrain/decalground.h"
#include "ogame/decal/trackdecal.h"
#include "terrain_fixture.h"

namespace
{
// A slope rising 0.25 m per metre along x, with a bump that splits its cells both ways.
float SlopeHeight(void*, int column, int row)
{
    return float(column) * 0.25f * 0.25f + ((column + row) % 3 == 0 ? 0.05f : 0.0f);
}

class TerrainTracks : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        gDecalGround.Install(&TerrainDecalGround());
        decals = gDecalManager;
        ASSERT_NE(decals, nullptr);
        decals->EmptyPools();
        decal.pDecalData = &data;
        node.flags &= ~kNodeDeferredUpdate;
        track.pDecal = &decal;
        // A 0.5 m wide strip whose box centre lies 0.5 m below the wheel node.
        track.trackBox.SetCentreSize(TVector(0, -0.5f, 0, 1), TVector(0.5f, 1.0f, 0.1f, 1));
    }
    void TearDown() override
    {
        while (node.objectCount > 0)
            node.DeleteObject(node.aObject[0]);
        decals->EmptyPools();
        gDecalGround.Install(nullptr);
        TerrainTest::TearDown();
    }
    // The wheel node 0.5 m above the ground at (x, z), heading along z.
    void Place(float x, float z)
    {
        TTerrainSurface s{0, 0, 0, 0, nullptr};
        const float ground = manager->GetHeightAt(TVector(x, 0, z, 1), &s, 0, 0, 0) ? s.height : 0.0f;
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(x, ground + 0.5f, z, 1));
        node.SetWorldMatrix(m, TName());
    }
    void Drive(float x, float z0, float z1)
    {
        Place(x, z0);
        if (node.objectCount == 0)
        {
            node.AddObject(&track);
            track.OnVisibilityChanged(1);
        }
        for (float z = z0; z <= z1; z += 0.25f)
            Place(x, z);
    }
    const TDecalPool* GroundPool() const
    {
        for (int i = 0; i < decals->poolCount; ++i)
            if (!decals->pools[i].surface)
                return &decals->pools[i];
        return nullptr;
    }

    TDecalManager* decals = nullptr;
    TDecalData data{};
    TDecal decal{};
    TNode node;
    TTrackDecal track;
};

// The strip lies on the drawn ground: every vertex 0.005 m above the terrain's height at its place,
// across the track's width and along the driven stretch; tracks switched off lay nothing.
TEST_F(TerrainTracks, TheStripLiesOnTheTerrainAlongTheDrivenStretch)
{
    MakeTerrain(64, 64, 4, SlopeHeight);
    Drive(20.3f, 10.0f, 14.0f);
    const TDecalPool* pool = GroundPool();
    ASSERT_NE(pool, nullptr);
    ASSERT_GT(pool->used, 24);
    float zMin = 1e9f, zMax = -1e9f;
    for (int i = 0; i < pool->used; ++i)
    {
        const TDecalVertex& v = pool->Vertices()[i];
        TTerrainSurface s{0, 0, 0, 0, nullptr};
        ASSERT_EQ(manager->GetHeightAt(TVector(v.position[0], 0, v.position[2], 1), &s, 0, 0, 0), 1);
        // The bilinear height and the drawn triangles part by a little inside a bumped cell.
        EXPECT_NEAR(v.position[1], s.height + 0.005f, 0.02f) << i;
        EXPECT_NEAR(v.position[0], 20.3f, 0.25f + 1e-4f) << i;
        zMin = std::min(zMin, v.position[2]);
        zMax = std::max(zMax, v.position[2]);
    }
    EXPECT_LT(zMin, 10.6f);
    EXPECT_GT(zMax, 13.5f);

    decals->ClearPools();
    TVariable* on = gCommandManager->FindVariable(TName("effect.trackdecals"));
    ASSERT_NE(on, nullptr);
    on->value = TVariableValue::Int(0);
    Drive(30.0f, 10.0f, 14.0f);
    on->value = TVariableValue::Int(1);
    EXPECT_EQ(GroundPool()->used, 0);
}

// Off the terrain, or with the wheel high above it, there is no ground to lay on.
TEST_F(TerrainTracks, NoStripBesideOrHighAboveTheTerrain)
{
    MakeTerrain(64, 64, 4, SlopeHeight);
    Drive(-10.0f, 10.0f, 14.0f);
    EXPECT_EQ(GroundPool(), nullptr);
    track.trackBox.SetCentreSize(TVector(0, 5.0f, 0, 1), TVector(0.5f, 1.0f, 0.1f, 1));
    track.OnVisibilityChanged(1);
    Drive(20.0f, 10.0f, 14.0f);
    EXPECT_EQ(GroundPool(), nullptr);
}
}  // namespace
