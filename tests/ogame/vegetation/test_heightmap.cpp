// Vegetation height map: the grid under the box from the ground ray, one measurement per resting
// object, and the least recently used grid evicted at 256.
#include <gtest/gtest.h>

#include <vector>

#include "core/math/geometry.h"
#include "core/system/core.h"
#include "core/system/plugin.h"
#include "core/system/timer.h"
#include "engine/render/renderscene.h"
#include "engine/render/recording_parameter.h"
#include "engine/render/shader.h"
#include "engine/system/node.h"
#include "ogame/vegetation/groundray.h"
#include "ogame/vegetation/heightmap.h"

namespace
{
class TBoxObject : public TRenderObject
{
public:
    void RenderWithShader(TShader*) override {}
    const TBoundingBox& GetBoundingBox() override { return box; }
    TBoundingBox box;
};

// Flat ground at a height; counts the rays and keeps their origins.
struct TFlatGround
{
    static inline float height = 0.0f;
    static inline bool present = true;
    static inline std::vector<TVector> origins;
    static bool Cast(const TRay& ray, TCollisionResult* result)
    {
        origins.push_back(ray.origin);
        const float drop = ray.origin.y - height;
        if (!present || drop < 0.0f || drop > ray.length)
            return false;
        result->hit = 1;
        result->point[0] = ray.origin.x + ray.direction[0] * drop;
        result->point[1] = ray.origin.y + ray.direction[1] * drop;
        result->point[2] = ray.origin.z + ray.direction[2] * drop;
        return true;
    }
};

class VegetationHeightMap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!gTimer)
        {
            timer = std::make_unique<TTimer>();
            gTimer = timer.get();
        }
        gTimer->gameTime = 5.0f;  // the game clock stands still, as in a paused game
        saved = gVegetationRayCast;
        gVegetationRayCast = TFlatGround::Cast;
        TFlatGround::origins.clear();
        TFlatGround::present = true;
        plugin = CreatePluginAs<TShaderParameterPlugin>("TShaderParameterPlugin", "TVegetationHeightMap");
        ASSERT_NE(plugin, nullptr);
        // A 4 x 2 x 8 box whose bottom is 10 m above the node.
        object.box.Set(TVector(-2, 10, -4, 1), TVector(2, 12, 4, 1));
        object.pNode = &node;
    }
    void TearDown() override
    {
        object.pNode = nullptr;
        gVegetationRayCast = saved;
        if (gTimer == timer.get())
            gTimer = nullptr;
    }
    // Draws the object with its node at the position; returns the rays cast.
    size_t Draw(float x, float y, float z)
    {
        node.world = TMatrix::cIdentity;
        node.world.m[3][0] = x;
        node.world.m[3][1] = y;
        node.world.m[3][2] = z;
        const size_t before = TFlatGround::origins.size();
        plugin->Set(&object, nullptr, &parameter, nullptr, nullptr);
        return TFlatGround::origins.size() - before;
    }

    std::unique_ptr<TTimer> timer;
    TVegetationRayCast saved = nullptr;
    TShaderParameterPlugin* plugin = nullptr;
    TRecordingParameter parameter;
    TBoxObject object;
    TNode node;
};

TEST_F(VegetationHeightMap, MeasuresTheGroundUnderTheBottomOfTheBox)
{
    struct
    {
        float ground;
        bool present;
        float expected;
    } cases[] = {{7.0f, true, 3.0f}, {11.0f, true, -1.0f}, {-95.0f, true, 0.0f}, {7.0f, false, 0.0f}};
    float x = 5000.0f;
    for (const auto& c : cases)
    {
        TFlatGround::height = c.ground;
        TFlatGround::present = c.present;
        ASSERT_EQ(Draw(x, 0.0f, 100.0f), 64u);
        ASSERT_EQ(parameter.written.size(), 16u);
        for (const TVector& v : parameter.written)
            for (float value : {v.x, v.y, v.z, v.w})
                EXPECT_NEAR(value, c.expected, 1e-3f) << "ground " << c.ground;
        x += 10.0f;
    }
    // Rows run along z, columns along x, sampled at the cell centres from 100 m above the bottom.
    const std::vector<TVector> rays(TFlatGround::origins.end() - 64, TFlatGround::origins.end());
    EXPECT_FLOAT_EQ(rays[0].x, x - 10.0f - 2.0f + 0.25f);
    EXPECT_FLOAT_EQ(rays[0].z, 100.0f - 4.0f + 0.5f);
    EXPECT_FLOAT_EQ(rays[0].y, 110.0f);
    EXPECT_FLOAT_EQ(rays[1].x, x - 10.0f - 2.0f + 0.75f);
    EXPECT_FLOAT_EQ(rays[8].z, 100.0f - 4.0f + 1.5f);
    EXPECT_FLOAT_EQ(rays[8].x, rays[0].x);

    // A render object without a node gets nothing.
    object.pNode = nullptr;
    parameter.written.clear();
    EXPECT_EQ(Draw(0, 0, 0), 0u);
    EXPECT_TRUE(parameter.written.empty());
    plugin->Set(nullptr, nullptr, &parameter, nullptr, nullptr);
    EXPECT_TRUE(parameter.written.empty());
}

TEST_F(VegetationHeightMap, AnObjectAtRestIsMeasuredOnceAndTheLeastRecentlyUsedGridMakesRoom)
{
    TFlatGround::height = 7.0f;
    EXPECT_EQ(Draw(-7000, 0, 0), 64u);
    EXPECT_EQ(Draw(-7000, 0, 0), 0u);
    EXPECT_NEAR(parameter.written[15].w, 3.0f, 1e-3f);
    EXPECT_EQ(Draw(-7000, 0.5f, 0), 64u);

    // The game clock stands still (a paused game) through all of this: the order of use alone decides.
    // 256 grids of this test, used one after the other: every older grid has gone.
    for (int i = 0; i < 256; ++i)
        Draw(float(i), 0, -3000);
    EXPECT_EQ(VegetationHeightMapCacheCount(), 256);
    EXPECT_EQ(Draw(0, 0, -3000), 0u);  // grid 0 used again
    EXPECT_EQ(Draw(300, 0, -3000), 64u);
    EXPECT_EQ(VegetationHeightMapCacheCount(), 256);
    EXPECT_EQ(Draw(0, 0, -3000), 0u);   // kept
    EXPECT_EQ(Draw(2, 0, -3000), 0u);   // kept
    EXPECT_EQ(Draw(1, 0, -3000), 64u);  // the least recently used went first
}
}  // namespace
