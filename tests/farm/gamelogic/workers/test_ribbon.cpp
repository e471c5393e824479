// Outline ribbons: the triangles of a corner and which corners cover which part of an outline.
#include <cmath>

#include "core/math/matrix.h"
#include "farm/gamelogic/workers/workers_fixture.h"

namespace
{
float Dist(const TCanvasVertex& v, const TVector& p)
{
    return std::sqrt((v.x - p.x) * (v.x - p.x) + (v.y - p.y) * (v.y - p.y) + (v.z - p.z) * (v.z - p.z));
}

void Ribbon(std::vector<TVector> points, float arm, float w, int closed)
{
    DrawOutlineRibbon(TMatrix::cIdentity, int(points.size()), points.data(), 0xFFFFFFFFu, TVector(0, 0, 0, 1), arm,
                      w, closed, -1);
}
}  // namespace

TEST(OutlineRibbon, FewerThanTwoPointsDrawNothing)
{
    TRecordingRibbons canvas;
    Ribbon({}, 100, 0.2f, 1);
    Ribbon({TVector(1, 0, 1, 1)}, 100, 0.2f, 1);
    EXPECT_TRUE(canvas.lists.empty());
}

// Vertex counts by end-cap flags and turn: each left-out end cap drops two triangles, a hairpin
// adds the eleventh that closes the cut-back outer corner.
TEST(OutlineRibbon, CornerVertexCounts)
{
    struct Case
    {
        TVector end;
        int flags;
        size_t vertices;
    } cases[] = {
        {TVector(0, 0, 10, 1), 3, 18},
        {TVector(10, 0, 1, 1), 3, 21},
        {TVector(0, 0, 10, 1), 1, 24},
        {TVector(10, 0, 1, 1), 2, 27},
        {TVector(0, 0, 10, 1), 0, 30},
        {TVector(10, 0, 1, 1), 0, 33},
    };
    for (const Case& c : cases)
    {
        TRecordingRibbons canvas;
        DrawRibbonCorner(TVector(10, 0, 0, 1), TVector(0, 0, 0, 1), c.end, 0x80FFFFFFu, 0.2f, c.flags);
        ASSERT_EQ(canvas.lists.size(), 1u);
        EXPECT_EQ(canvas.lists[0].size(), c.vertices) << c.flags;
        EXPECT_EQ(canvas.lists[0][0].color, 0x80FFFFFFu);
    }
}

// The join of a right angle: with half width 0.2 no join length (t = 0) and the outer u 0.5; with
// 0.4, t = 0.4 and the full corner range u = 1. T1 is the third vertex of the first arm body.
TEST(OutlineRibbon, RightAngleJoin)
{
    struct Case
    {
        float w, t, c;
    } cases[] = {{0.2f, 0.0f, 0.5f}, {0.4f, 0.4f, 1.0f}};
    for (const Case& c : cases)
    {
        TRecordingRibbons canvas;
        const TVector b(0, 0, 0, 1);
        DrawRibbonCorner(TVector(10, 0, 0, 1), b, TVector(0, 0, 10, 1), 0xFFFFFFFFu, c.w, 0);
        const auto& v = canvas.lists.at(0);
        ASSERT_GE(v.size(), 30u);
        if (c.w < 0.3f)
        {
            EXPECT_EQ(v.size(), 30u);  // no eleventh triangle
        }
        const float t1 = Dist(v[8], b);
        EXPECT_NEAR(std::sqrt(std::fmax(t1 * t1 - c.w * c.w, 0.0f)), c.t, 1e-3f);
        EXPECT_FLOAT_EQ(v[14].u, c.c);  // X2 of the join
        EXPECT_FLOAT_EQ(v[12].v, 1.0f);
    }
}

// A 150 m square with arm 100: every side is short, so each corner draws half of both its sides
// without end caps; a 300 m side shows 100 m from each end with caps and leaves its middle bare.
TEST(OutlineRibbon, SidesCoveredByArms)
{
    {
        TRecordingRibbons canvas;
        Ribbon({TVector(0, 0, 0, 1), TVector(150, 0, 0, 1), TVector(150, 0, 150, 1), TVector(0, 0, 150, 1)}, 100,
               0.2f, 1);
        ASSERT_EQ(canvas.lists.size(), 4u);
        const TVector corners[4] = {TVector(0, 0, 0, 1), TVector(150, 0, 0, 1), TVector(150, 0, 150, 1),
                                    TVector(0, 0, 150, 1)};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(canvas.lists[size_t(i)].size(), 18u);
            float reach = 0;
            for (const TCanvasVertex& v : canvas.lists[size_t(i)])
                reach = std::fmax(reach, Dist(v, corners[i]));
            EXPECT_NEAR(reach, 75.0f, 0.3f) << "arms end at the side middles";
        }
    }
    {
        TRecordingRibbons canvas;
        Ribbon({TVector(0, 0, 0, 1), TVector(300, 0, 0, 1), TVector(300, 0, 150, 1), TVector(0, 0, 150, 1)}, 100,
               0.2f, 1);
        ASSERT_EQ(canvas.lists.size(), 4u);
        // Corner 0: the 150 m closing side is short (no cap), the 300 m side long (cap).
        EXPECT_EQ(canvas.lists[0].size(), 24u);
        for (const auto& list : canvas.lists)
            for (const TCanvasVertex& v : list)
                EXPECT_FALSE(v.z < 1.0f && v.x > 100.3f && v.x < 199.7f) << v.x;
    }
}

// An open polyline ends flat: the end corners' outer arms have no length.
TEST(OutlineRibbon, OpenPolylineEnds)
{
    TRecordingRibbons canvas;
    Ribbon({TVector(0, 0, 0, 1), TVector(10, 0, 0, 1), TVector(10, 0, 10, 1)}, 2, 0.2f, 0);
    ASSERT_EQ(canvas.lists.size(), 3u);
    for (const TCanvasVertex& v : canvas.lists[0])
        EXPECT_LE(v.x, 2.0f + 0.2f + 1e-3f);
    float minX = 100;
    for (const TCanvasVertex& v : canvas.lists[0])
        minX = std::fmin(minX, v.x);
    EXPECT_GE(minX, -0.2f - 1e-3f);
}
