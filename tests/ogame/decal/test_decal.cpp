// Decals: the polygon clipping, the box and colour helpers, the pool ring and key map, and tyre tracks
// laid by a scripted wheel over a flat ground answered by a fake triangle query.
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>

#include "core/math/geometry.h"
#include "directx/render/renderer_fixture.h"
#include "engine/system/command.h"
#include "ogame/decal/decal.h"
#include "ogame/decal/decalgeometry.h"
#include "ogame/decal/trackdecal.h"

gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
TClipVertex V(float x, float y, float z, float material = 0.0f)
{
    return {TVector(x, y, z, 1), TVector(0, 1, 0, 1), TVector(0, material, 0, 0)};
}

TEST(DecalClip, PolygonAgainstOnePlane)
{
    const TVector keepBelowX1(-1, 0, 0, 1);  // keeps x <= 1
    std::vector<TClipVertex> out;
    const TClipVertex inside[3] = {V(0, 0, 0), V(0.5f, 0, 1), V(0, 0, 1)};
    const TClipVertex outside[3] = {V(2, 0, 0), V(3, 0, 1), V(2, 0, 1)};
    // A triangle lying in the plane (x = 1, all distances within 0.001) passes unchanged.
    const TClipVertex inPlane[3] = {V(1, 0, 0), V(1.0005f, 1, 0), V(1, 0, 1)};
    const TClipVertex crossing[3] = {V(0, 0, 0, 4), V(2, 0, 0, 8), V(0, 0, 2, 4)};
    struct
    {
        const TClipVertex* polygon;
        int expected;
    } cases[] = {{inside, 3}, {outside, 0}, {inPlane, 3}, {crossing, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(ClipPolygon(keepBelowX1, c.polygon, 3, out), c.expected);
    ClipPolygon(keepBelowX1, inPlane, 3, out);
    EXPECT_EQ(std::memcmp(out.data(), inPlane, sizeof(inPlane)), 0);
    // The crossing triangle: the cut points at x = 1 with interpolated texture data and w = 1.
    ASSERT_EQ(ClipPolygon(keepBelowX1, crossing, 3, out), 4);
    EXPECT_FLOAT_EQ(out[1].position.x, 1.0f);
    EXPECT_FLOAT_EQ(out[1].texture.y, 6.0f);
    EXPECT_EQ(out[1].texture.w, 1.0f);
    EXPECT_FLOAT_EQ(out[2].position.x, 1.0f);
    EXPECT_FLOAT_EQ(out[2].position.z, 1.0f);
}

TEST(DecalClip, TrianglesKeepTheQuadAndStopAt128Vertices)
{
    // The quad x 0..1, z 0..1 as a back quad would see it.
    const TVector q[4] = {TVector(1, 0, 0, 1), TVector(0, 0, 0, 1), TVector(0, 0, 1, 1), TVector(1, 0, 1, 1)};
    const TVector boundary[2] = {TVector(0, 0, -1, 0), TVector(0, 0, -1, 1)};
    TVector planes[4];
    QuadClipPlanes(boundary, q, TVector(0, 1, 0, 1), planes);
    TClipScratch scratch;
    const TClipVertex big[3] = {V(-5, 0, -5), V(5, 0, 5), V(5, 0, -5)};
    const int n = ClipTriangles(big, 3, planes, TVector(0, 1, 0, 1), scratch);
    ASSERT_GE(n, 3);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_GE(scratch.output[i].position.x, -0.001f);
        EXPECT_LE(scratch.output[i].position.x, 1.001f);
        EXPECT_GE(scratch.output[i].position.z, -0.001f);
        EXPECT_LE(scratch.output[i].position.z, 1.001f);
    }
    // A wall (normal across the wheel's up axis) is skipped.
    TClipVertex wall[3] = {V(0.2f, 0, 0.2f), V(0.8f, 0, 0.2f), V(0.2f, 0, 0.8f)};
    for (auto& v : wall)
        v.normal = TVector(1, 0, 0, 1);
    EXPECT_EQ(ClipTriangles(wall, 3, planes, TVector(0, 1, 0, 1), scratch), 0);
    // Fifty small triangles inside the quad: the output stops at 128 vertices (42 whole triangles).
    std::vector<TClipVertex> many;
    for (int i = 0; i < 50; ++i)
        for (const TClipVertex& v : {V(0.2f, 0, 0.2f), V(0.8f, 0, 0.2f), V(0.2f, 0, 0.8f)})
            many.push_back(v);
    EXPECT_EQ(ClipTriangles(many.data(), int(many.size()), planes, TVector(0, 1, 0, 1), scratch), 126);
}

// Cut vertices of a triangle whose vertices differ in normal or texture data interpolate them; those
// of a triangle whose vertices share them keep them as they are.
TEST(DecalClip, CutVerticesOfTrianglesInterpolateWhatTheirVerticesDoNotShare)
{
    const TVector q[4] = {TVector(1, 0, 0, 1), TVector(0, 0, 0, 1), TVector(0, 0, 1, 1), TVector(1, 0, 1, 1)};
    const TVector boundary[2] = {TVector(0, 0, -1, 0), TVector(0, 0, -1, 1)};
    TVector planes[4];
    QuadClipPlanes(boundary, q, TVector(0, 1, 0, 1), planes);
    TClipScratch scratch;
    // Across the edge z = 0: the two cut points lie halfway along their edges.
    TClipVertex differing[3] = {V(0.2f, 0, -1, 0), V(0.8f, 0, -1, 0), V(0.5f, 0, 1, 8)};
    differing[2].normal = TVector(0.6f, 0.8f, 0, 1);
    int n = ClipTriangles(differing, 3, planes, TVector(0, 1, 0, 1), scratch);
    ASSERT_EQ(n, 3);
    int cuts = 0;
    for (int i = 0; i < n; ++i)
    {
        const TClipVertex& v = scratch.output[i];
        if (v.position.z != 0.0f)
            continue;
        ++cuts;
        EXPECT_FLOAT_EQ(v.texture.y, 4.0f);
        EXPECT_FLOAT_EQ(v.normal.x, 0.3f);
        EXPECT_EQ(v.texture.w, 1.0f);
    }
    EXPECT_EQ(cuts, 2);
    const TClipVertex sharing[3] = {V(0.2f, 0, -1, 3), V(0.8f, 0, -1, 3), V(0.5f, 0, 1, 3)};
    n = ClipTriangles(sharing, 3, planes, TVector(0, 1, 0, 1), scratch);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ(scratch.output[i].texture.y, 3.0f);
        EXPECT_EQ(scratch.output[i].normal.y, 1.0f);
    }
}

TEST(DecalHelpers, BoxAndColour)
{
    TBoundingBox b;
    b.SetCentreSize(TVector(1, 2, 3, 1), TVector(2, 4, 6, 1));
    EXPECT_EQ(b.box.min.x, 0.0f);
    EXPECT_EQ(b.box.max.z, 6.0f);
    EXPECT_FLOAT_EQ(b.size.w, std::sqrt(56.0f));
    EXPECT_FLOAT_EQ(b.centre.w, std::sqrt(56.0f) / 2);
    TBoundingBox c;
    c.SetFrom(b);
    EXPECT_EQ(c.box.max.w, 1.0f);
    EXPECT_EQ(c.centre.y, 2.0f);
    // A frame moved to (10, 0, 0) and turned a quarter about y: world (10, 1, -1) is local (1, 1, 1).
    TMatrix frame = TMatrix::cIdentity;
    frame.SetRow(0, TVector(0, 0, -1, 0));
    frame.SetRow(2, TVector(1, 0, 0, 0));
    frame.SetTranslation(TVector(10, 0, 0, 1));
    EXPECT_TRUE(b.ContainsPoint(frame, TVector(10, 1, -1, 1)));
    EXPECT_FALSE(b.ContainsPoint(frame, TVector(10, 1, 1, 1)));
    EXPECT_TRUE(b.ContainsPointMargin(frame, TVector(10, 1, 0.5f, 1), 0.5f));
    EXPECT_EQ(ClampSymmetric(3.0f, 2.0f), 2.0f);
    EXPECT_EQ(ClampSymmetric(-3.0f, 2.0f), -2.0f);
    EXPECT_EQ(ClampSymmetric(1.5f, 2.0f), 1.5f);
    EXPECT_EQ(TColor(1.0f, 0.5f, 0.0f, 1.0f).GetABGR(), 0xFF007FFFu);
    EXPECT_EQ(TColor(2.0f, -1.0f, 0.0f, 0.0f).GetABGR(), 0x000000FFu);
}

// ---------------------------------------------------------------------------
// Pools

// A level whose ground is all collision meshes: the program's terrain ground lives in a library above
// this one (its tests lay tracks on a real terrain).
class TCollisionOnlyGround final : public TDecalGroundMethods
{
public:
    void GroundTriangles(const TVector&, const TVector&, TDecalManager&) override {}
} sCollisionOnlyGround;

class DecalPoolTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        gDecalGround.Install(&sCollisionOnlyGround);
        MakeEngineShader("Decals_normal");
        manager = gDecalManager;
        ASSERT_NE(manager, nullptr);
        manager->OnClusterLoad();
    }
    void TearDown() override
    {
        manager->OnClusterLoad();
        manager->OnClusterClear();
        gDecalGround.Install(nullptr);
        RendererTest::TearDown();
    }
    // A frame with the decals drawn where the system script's render list places them: right after the
    // opaque lighting, before the transparent passes and the overlays.
    void FrameWithDecals()
    {
        rm->currentValue = 0;
        rm->RenderManager();
        for (int value : {0, 1, -1, 20, 21, 2})
        {
            if (value < 0)
            {
                manager->RenderManager();
                continue;
            }
            gViewportManager->currentValue = value;
            gViewportManager->RenderManager();
        }
        rm->currentValue = 1;
        rm->RenderManager();
    }
    TDecalManager* manager = nullptr;
};

TEST_F(DecalPoolTest, TheRingWrapsToTheStartAndKeepsItsUsedCount)
{
    TDecalData data{};
    TDecalPool* pool = manager->GetPool(nullptr, &data);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(pool->Reserve(15990), nullptr);
    TDecalVertex* second = pool->Reserve(30);
    EXPECT_EQ(second, pool->Vertices());
    EXPECT_EQ(pool->writePosition, 30);
    EXPECT_EQ(pool->used, 15990);
    EXPECT_EQ(pool->appendedLast, 30);
    // effect.decals.clear empties every run-time pool and keeps it.
    gCommandManager->ExecuteLine("effect.decals.clear");
    EXPECT_EQ(pool->used, 0);
    EXPECT_EQ(pool->writePosition, 0);
    EXPECT_EQ(manager->GetPool(nullptr, &data), pool);
}

TEST_F(DecalPoolTest, PoolsAreKeyedBySurfaceAndDataAndA65thIsRefused)
{
    TNode node;
    TDecalData a{}, b{};
    TDecalPool* first = manager->GetPool(&node, &a);
    EXPECT_NE(manager->GetPool(&node, &b), first);
    EXPECT_EQ(manager->GetPool(&node, &a), first);
    EXPECT_EQ(manager->poolCount, 2);
    std::vector<TNode> nodes(70);
    for (int i = 0; i < 62; ++i)
        ASSERT_NE(manager->GetPool(&nodes[i], &a), nullptr);
    EXPECT_EQ(manager->GetPool(&nodes[62], &a), nullptr);
    EXPECT_EQ(manager->GetPool(&nodes[63], &b), nullptr);
    EXPECT_TRUE(manager->poolLimitLogged);
    // Known keys still find their pools.
    EXPECT_EQ(manager->GetPool(&node, &a), first);
    manager->OnClusterLoad();
    EXPECT_EQ(manager->poolCount, 0);
    EXPECT_FALSE(manager->poolLimitLogged);
}

// ---------------------------------------------------------------------------
// Tyre tracks

// A flat ground at height y (two triangles of +-100), one collision mesh of the given material.
struct TGround
{
    float y = 0.0f;
    int material = 0;
    int queries = 0;
    bool present = true;
} sGround;

bool GroundQuery(const TMatrix&, const TBoundingBox&, const uint32_t* mask, TCollisionTriangleCallback callback,
                 void* value)
{
    ++sGround.queries;
    if (!sGround.present || !(*mask & 32))
        return false;
    if (callback(2, nullptr, 3, &sGround, nullptr, value))
        return true;
    const float s = 100.0f, y = sGround.y;
    const TVector tris[2][3] = {{TVector(-s, y, -s, 0), TVector(-s, y, s, 0), TVector(s, y, s, 0)},
                                {TVector(-s, y, -s, 0), TVector(s, y, s, 0), TVector(s, y, -s, 0)}};
    for (int t = 0; t < 2; ++t)
    {
        TCollisionTriangle tri{};
        for (int j = 0; j < 3; ++j)
        {
            tri.position[j] = tris[t][j];
            tri.normal[j] = TVector(0, 1, 0, 0);
        }
        tri.material = uint16_t(sGround.material);
        if (callback(t, nullptr, 0, nullptr, &tri, value))
            return true;
    }
    return true;
}

class TrackDecalTest : public DecalPoolTest
{
protected:
    void SetUp() override
    {
        DecalPoolTest::SetUp();
        if (HasFatalFailure())
            return;
        previous = gDecalTriangleQuery;
        gDecalTriangleQuery = &GroundQuery;
        sGround = TGround();
        // Band 0.1 .. 0.3 of entry 1; materials 5, 6, 7 pick the columns.
        data = TDecalData{};
        auto put = [&](int offset, const void* v) { std::memcpy(reinterpret_cast<uint8_t*>(&data) + offset, v, 4); };
        const float start = 0.1f, end = 0.3f;
        put(100 + 28, &start);
        put(100 + 36, &end);
        for (int j = 0; j < 3; ++j)
        {
            const int32_t id = 5 + j;
            put(100 + 92 + 4 * j, &id);
        }
        decal = TDecal{};
        decal.pDecalData = &data;
        decal.entry = 1;
        node.flags &= ~kNodeDeferredUpdate;
        track.pDecal = &decal;
        track.trackBox.SetCentreSize(TVector(0, -0.5f, 0, 1), TVector(0.4f, 1.0f, 0.2f, 1));
        Place(0, 0, 0);
        node.AddObject(&track);
        track.OnVisibilityChanged(1);
    }
    void TearDown() override
    {
        while (node.objectCount > 0)
            node.DeleteObject(node.aObject[0]);
        gDecalTriangleQuery = previous;
        DecalPoolTest::TearDown();
    }
    // The wheel at (x, 0.5, z), turned by yaw degrees about y.
    void Place(float x, float z, float yaw)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetRotationY(yaw);
        m.SetTranslation(TVector(x, 0.5f, z, 1));
        node.SetWorldMatrix(m, TName());
    }
    int Laid() const { return manager->poolCount ? manager->pools[0].used : 0; }

    TDecalTriangleQuery previous = nullptr;
    TDecalData data{};
    TDecal decal{};
    TNode node;
    TTrackDecal track;
};

// A dark track along z under the camera: its pixels darken, the ground beside them stays; clearing the
// decals removes it while a level's precomputed decal stays, and effect.trackdecals 0 hides both.
TEST_F(TrackDecalTest, TheTrackDarkensTheGroundUnderTheWheelPath)
{
    AddSun(0.0f, 1.0f);
    track.trackBox.SetCentreSize(TVector(0, -0.5f, 0, 1), TVector(1.0f, 1.0f, 0.2f, 1));
    track.SetColor(TColor(0.2f, 0.2f, 0.2f, 1.0f));
    Place(-2.0f, -6.0f, 0);  // a jump from the start: nothing laid
    ASSERT_EQ(Laid(), 0);
    for (int i = 1; i <= 10; ++i)
        Place(-2.0f, -6.0f + float(i), 0);
    ASSERT_GT(Laid(), 0);
    // A precomputed square decal of 6 vertices at x 2..3, z -1..1.
    TDecalVertex square[6]{};
    const float corners[6][2] = {{2, -1}, {3, -1}, {3, 1}, {2, -1}, {3, 1}, {2, 1}};
    for (int i = 0; i < 6; ++i)
    {
        square[i].position[0] = corners[i][0];
        square[i].position[1] = 0.005f;
        square[i].position[2] = corners[i][1];
        square[i].colour = 0xFF333333u;
    }
    TNode staticNode;
    staticNode.flags &= ~kNodeDeferredUpdate;
    TStaticDecalPool* fixed = manager->staticPools.Add();
    fixed->pNode = &staticNode;
    fixed->vertexCount = 6;
    fixed->vertices = square;

    // The forward path (the lowest detail level's) leaves no render target bound after its scene pass.
    for (bool forwardPath : {true, false})
    {
        UseForwardPath(forwardPath);
        FrameWithDecals();
        const std::vector<uint32_t> pixels = BackBuffer();
        EXPECT_LT(GroundValue(pixels, -2.0f, 0.0f), GroundValue(pixels, 0.0f, 0.0f) / 2) << "forward " << forwardPath;
    }
    FrameWithDecals();
    std::vector<uint32_t> pixels = BackBuffer();
    const int track0 = GroundValue(pixels, -2.0f, 0.0f), beside = GroundValue(pixels, 0.0f, 0.0f);
    const int fixed0 = GroundValue(pixels, 2.5f, 0.0f);
    EXPECT_LT(track0, beside / 2);
    EXPECT_LT(fixed0, beside / 2);
    EXPECT_GT(beside, 100);
    // The strip is as wide as the track box: 0.5 either side of the wheel.
    EXPECT_NEAR(GroundValue(pixels, -2.8f, 0.0f), beside, 3);
    EXPECT_NEAR(GroundValue(pixels, -1.2f, 0.0f), beside, 3);

    gCommandManager->ExecuteLine("effect.decals.clear");
    FrameWithDecals();
    pixels = BackBuffer();
    EXPECT_NEAR(GroundValue(pixels, -2.0f, 0.0f), beside, 3);
    EXPECT_LT(GroundValue(pixels, 2.5f, 0.0f), beside / 2);

    TVariable* on = gCommandManager->FindVariable(TName("effect.trackdecals"));
    ASSERT_NE(on, nullptr);
    on->value = TVariableValue::Int(0);
    FrameWithDecals();
    pixels = BackBuffer();
    on->value = TVariableValue::Int(1);
    EXPECT_NEAR(GroundValue(pixels, 2.5f, 0.0f), beside, 3);
    manager->staticPools.DeleteAndFree();
}

TEST_F(TrackDecalTest, AStillWheelLaysNothingAMovingOneLaysAStrip)
{
    Place(0, 0, 0);
    EXPECT_EQ(sGround.queries, 0);
    Place(0, 0.3f, 0);  // under half a unit
    EXPECT_EQ(Laid(), 0);
    Place(0, 1.0f, 0);
    ASSERT_GT(Laid(), 0);
    EXPECT_EQ(sGround.queries, 1);
    const TDecalPool& pool = manager->pools[0];
    float uMin = 1e9f, uMax = -1e9f;
    for (int i = 0; i < pool.used; ++i)
    {
        const TDecalVertex& v = pool.Vertices()[i];
        // Vertices sit 0.005 above the ground, inside the strip, on the first band (no material).
        EXPECT_FLOAT_EQ(v.position[1], 0.005f);
        EXPECT_GE(v.position[0], -0.201f);
        EXPECT_LE(v.position[0], 0.201f);
        EXPECT_GE(v.v, 0.1f - 1e-5f);
        EXPECT_LE(v.v, 0.3f + 1e-5f);
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        uMin = std::min(uMin, v.u);
        uMax = std::max(uMax, v.u);
    }
    // The along coordinate covers the travelled unit.
    EXPECT_NEAR(uMin, 0.0f, 1e-4f);
    EXPECT_NEAR(uMax, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(track.current.accumulated, 1.0f);
}

TEST_F(TrackDecalTest, TurningInPlaceLaysAndAJumpRestarts)
{
    Place(0, 0, 4.0f);
    EXPECT_EQ(sGround.queries, 0);
    Place(0, 0, 10.0f);
    EXPECT_GE(sGround.queries, 1);
    // A teleport of 6 units lays nothing and the strip continues from there.
    const int queries = sGround.queries;
    Place(0, 6.0f, 10.0f);
    EXPECT_EQ(sGround.queries, queries);
    EXPECT_NEAR(track.current.matrix.m[3][2], 6.0f, 1e-5f);
    Place(0, 7.0f, 10.0f);
    EXPECT_EQ(sGround.queries, queries + 1);
}

TEST_F(TrackDecalTest, TheSurfaceMaterialPicksTheBand)
{
    struct
    {
        int material;
        float low, high;
    } cases[] = {{7, 0.5f, 0.7f}, {5, 0.1f, 0.3f}, {9, 0.1f, 0.3f}};
    float z = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.material);
        sGround.material = c.material;
        manager->ClearPools();
        z += 1.0f;
        Place(0, z, 0);
        const TDecalPool& pool = manager->pools[0];
        ASSERT_GT(pool.used, 0);
        for (int i = 0; i < pool.used; ++i)
        {
            EXPECT_GE(pool.Vertices()[i].v, c.low - 1e-5f);
            EXPECT_LE(pool.Vertices()[i].v, c.high + 1e-5f);
        }
    }
}

TEST_F(TrackDecalTest, AZeroWidthGivesTheBandStartAndTracksOffLayNothing)
{
    track.trackBox.SetCentreSize(TVector(0, -0.5f, 0, 1), TVector(0.0f, 1.0f, 0.0f, 1));
    track.OnVisibilityChanged(1);
    Place(0, 1.0f, 0);
    const TDecalPool& pool = manager->pools[0];
    for (int i = 0; i < pool.used; ++i)
    {
        EXPECT_FALSE(std::isnan(pool.Vertices()[i].u));
        EXPECT_FLOAT_EQ(pool.Vertices()[i].v, 0.1f);
    }
    const int queries = sGround.queries;
    TVariable* on = gCommandManager->FindVariable(TName("effect.trackdecals"));
    ASSERT_NE(on, nullptr);
    on->value = TVariableValue::Int(0);
    Place(0, 2.0f, 0);
    on->value = TVariableValue::Int(1);
    EXPECT_EQ(sGround.queries, queries);
    // No ground under the wheel: nothing is laid and nothing is created.
    sGround.present = false;
    manager->OnClusterLoad();
    Place(0, 3.0f, 0);
    EXPECT_EQ(manager->poolCount, 0);
}

// The game's render list lays the decals on the lit ground before the post effects run, so haze and
// tone mapping treat the tracks as they treat the ground under them.
TEST(DecalRenderList, DecalsComeAfterTheLitSceneAndBeforeEveryPostEffect)
{
    std::ifstream script(std::string(ONDA_TEST_SOURCE_DIR) + "/data/system/system.ocom");
    ASSERT_TRUE(script.good());
    std::vector<std::string> list;  // the render list of the first system, "Normal"
    for (std::string line; std::getline(script, line);)
    {
        if (line.rfind("manager.system.create", 0) == 0 && !list.empty())
            break;
        if (line.rfind("manager.render.add ", 0) == 0)
            list.push_back(line.substr(19));
    }
    const auto at = [&](const std::string& entry) { return std::find(list.begin(), list.end(), entry) - list.begin(); };
    const auto firstEffect = std::find_if(list.begin(), list.end(), [](const std::string& e) {
                                 return e.rfind("Effects", 0) == 0;
                             }) - list.begin();
    ASSERT_LT(at("Decal"), std::ptrdiff_t(list.size()));
    EXPECT_GT(at("Decal"), at("Viewport 1"));
    EXPECT_LT(at("Decal"), firstEffect);
}
}  // namespace
