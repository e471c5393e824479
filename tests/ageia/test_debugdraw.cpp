// Debug drawing on a recording canvas, the remote-debugger command, and the controller records.
#include <string>

#include "collision_fixture.h"
#include "engine/system/command_fixture.h"

namespace {

struct TRecordingCanvas : TDebugCanvas
{
    std::vector<std::string> calls;
    std::vector<uint32_t> sphereColours;
    std::vector<std::vector<TVector>> polylines;
    std::vector<std::pair<TVector, TVector>> lines;
    std::vector<TVector> spheres;  // centre, radius in w
    int blackLabels = 0, whiteLabels = 0;
    void SelectFont(const char* face, int size) override { calls.push_back(std::string("font ") + face); }
    void PolyLine(const TVector* points, int count, uint32_t colour) override
    {
        calls.push_back("polyline " + std::to_string(count) + (colour == kCanvasWhite ? " white" : " other"));
        polylines.emplace_back(points, points + count);
    }
    void Line(const TVector& a, const TVector& b, uint32_t) override
    {
        calls.push_back("line");
        lines.push_back({a, b});
    }
    void Axes(const TMatrix&, float size) override { calls.push_back("axes " + std::to_string(size)); }
    void Sphere(const TVector& centre, float radius, uint32_t colour) override
    {
        calls.push_back("sphere");
        sphereColours.push_back(colour);
        spheres.push_back(TVector(centre.x, centre.y, centre.z, radius));
    }
    void Box(const TMatrix&, const TVector&, const TVector&, uint32_t) override { calls.push_back("box"); }
    void Text(const TVector&, uint32_t, const char* text) override { calls.push_back(std::string("text ") + text); }
    bool Project(const TVector&, float* x, float* y) override
    {
        *x = 100;
        *y = 50;
        return true;
    }
    void ScreenText(float x, float y, uint32_t colour, const char* text) override
    {
        (colour == kCanvasBlack ? blackLabels : whiteLabels)++;
        calls.push_back(std::string("label ") + text);
    }
    void Flush() override { calls.push_back("flush"); }
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
};

class DebugDrawTest : public CollisionTest
{
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        Field(0, 0);
        // One joint on a shown node, one on a hidden node.
        m->CreateJoint(MakeNode(0, 0, 0, "hitch"), 0);
        TNode* hidden = MakeNode(0, 0, 0, "spare");
        hidden->flags &= ~kNodeVisible;
        m->CreateJoint(hidden, 0);
        // A dynamic body with a sphere and a box, a kinematic body with a sphere; both awake.
        TNode* a = MakeNode(0, 5, 0, "cart");
        dynamicBody = m->CreateBody(a);
        dynamicBody->SetMass(5);
        TDynamicsGeometry* s = dynamicBody->__CreateGeometry(a, kGeometrySphere);
        s->SetSize(0.5f, 0, 0, 0);
        s->SetGroup(3);
        dynamicBody->__CreateGeometry(a, kGeometryBox)->SetSize(0.5f, 0.5f, 0.5f, 0);
        dynamicBody->__Create();
        TNode* b = MakeNode(5, 5, 0, "lift");
        kinematicBody = m->CreateBody(b);
        kinematicBody->SetMass(5);
        kinematicBody->desc.flags |= phl::BF_KINEMATIC;
        kinematicBody->__CreateGeometry(b, kGeometrySphere)->SetSize(0.5f, 0, 0, 0);
        kinematicBody->__Create();
        m->_AppendActive(dynamicBody);
        m->_AppendActive(kinematicBody);
    }
    TDynamicsBody* dynamicBody = nullptr;
    TDynamicsBody* kinematicBody = nullptr;
};

TEST_F(DebugDrawTest, LevelOneDrawsGridsShapesAndJointsWithoutLabels)
{
    TRecordingCanvas canvas;
    __DrawDynamicsDebug(&canvas, 1);
    EXPECT_EQ(canvas.Count("polyline 8 white"), 8);
    EXPECT_EQ(canvas.Count("font Arial"), 1);
    EXPECT_EQ(canvas.Count("axes 0.5"), 1);
    EXPECT_EQ(canvas.Count("sphere"), 2);
    EXPECT_EQ(canvas.Count("box"), 1);
    EXPECT_EQ(canvas.Count("label"), 0);
    EXPECT_EQ(canvas.calls.back(), "flush");
    // Dynamic white, kinematic red.
    EXPECT_EQ(canvas.sphereColours, (std::vector<uint32_t>{kCanvasWhite, kCanvasRed}));
}

TEST_F(DebugDrawTest, LevelTwoAddsOutlinedLabelsAndLevel150OnlyGrids)
{
    TRecordingCanvas canvas;
    __DrawDynamicsDebug(&canvas, 2);
    // Three geometries: eight black copies and one white each.
    EXPECT_EQ(canvas.blackLabels, 3 * 8);
    EXPECT_EQ(canvas.whiteLabels, 3);
    EXPECT_EQ(canvas.Count("label 3|"), 9);
    TRecordingCanvas grids;
    __DrawDynamicsDebug(&grids, 150);
    EXPECT_EQ(grids.Count("polyline"), 8);
    EXPECT_EQ(int(grids.calls.size()), 9);
    EXPECT_EQ(grids.calls.back(), "flush");
    TRecordingCanvas nothing;
    __DrawDynamicsDebug(&nothing, 0);
    EXPECT_TRUE(nothing.calls.empty());
}

TEST_F(DebugDrawTest, GridPointsLieOnThePhysicalSurface)
{
    TNxHeightField* hill = Field(20, 0, 16384);
    TRecordingCanvas canvas;
    __DrawDynamicsDebug(&canvas, 150);
    ASSERT_EQ(canvas.polylines.size(), 16u);
    // Row 2, column 3 of the second field: (row x 1 m, sample x 100 / 65535, column x 1 m) from (20, 0, 0).
    const TVector p = canvas.polylines[8 + 2][3];
    const float height = 16384 * 100.0f / 65535;
    EXPECT_NEAR(p.x, 22, 1e-4f);
    EXPECT_NEAR(p.y, height, 1e-3f);
    EXPECT_NEAR(p.z, 3, 1e-4f);
    TCollisionResult r{};
    r.mask = 0x2;
    ASSERT_TRUE(c->Raycast(TRay{TVector(22, 100, 3, 1), {0, -1, 0}, 200}, &r));
    EXPECT_NEAR(r.point[1], p.y, 1e-3f) << "where the layer's surface is";
    EXPECT_TRUE(hill->IsCreated());
}

TEST_F(DebugDrawTest, AWheelShowsItsTorquesAndItsSuspension)
{
    TNode* n = MakeNode(10, 5, 0, "axle");
    TDynamicsBody* car = m->CreateBody(n);
    car->SetMass(100);
    TDynamicsGeometry* wheel = car->__CreateGeometry(n, kGeometryWheel);
    wheel->SetSize(0.4f, 0, 0, 0);
    wheel->desc.wheel.suspensionTravel = 0.3f;
    wheel->desc.wheel.motorTorque = 12.5f;
    wheel->desc.wheel.brakeTorque = 3;
    car->__Create();
    m->_UnlinkActive(dynamicBody);
    m->_UnlinkActive(kinematicBody);
    m->_AppendActive(car);
    TRecordingCanvas canvas;
    __DrawDynamicsDebug(&canvas, 1);
    EXPECT_EQ(canvas.Count("text 12.5 3.0"), 1);
    // In the air: compressed by the full travel, a sphere of the radius below the node and a line
    // from it to the travel above.
    ASSERT_EQ(canvas.spheres.size(), 1u);
    EXPECT_NEAR(canvas.spheres[0].x, 10, 1e-5f);
    EXPECT_NEAR(canvas.spheres[0].y, 4.7f, 1e-5f);
    EXPECT_NEAR(canvas.spheres[0].w, 0.4f, 1e-6f);
    EXPECT_EQ(canvas.sphereColours[0], kCanvasWhite);
    ASSERT_EQ(canvas.lines.size(), 1u);
    EXPECT_NEAR(canvas.lines[0].first.y, 4.7f, 1e-5f);
    EXPECT_NEAR(canvas.lines[0].second.y, 5.3f, 1e-5f);
}

TEST_F(DebugDrawTest, TheRemoteDebuggerCommandOnlyReportsItIsDisabled)
{
    TOutputCapture out;
    gCommandManager->ExecuteLine("ageia.debug");
    gCommandManager->ExecuteLine("ageia.debug 1");
    ASSERT_EQ(out.errors.size(), 2u) << "whatever the arguments";
    EXPECT_NE(out.errors[0].find("AGEIA Remoter Debugger error: disabled in final build"), std::string::npos);
    EXPECT_EQ(out.errors[1], out.errors[0]);
    // The bind pass of a script says nothing.
    TCommandInstruction instruction{};
    instruction.command = TName("ageia.debug");
    TCommand* command = gCommandManager->FindCommand(instruction.command);
    ASSERT_NE(command, nullptr);
    command->Execute(&instruction, 1);
    EXPECT_EQ(out.errors.size(), 2u);
}

TEST_F(CollisionTest, ControllersAreFoundOnlyOnShownNodes)
{
    TNxControllerManager* cm = gNxControllerManager;
    int before = cm->GetControllerCount();
    TNode* shown = MakeNode(0, 0, 0, "player");
    TNode* hidden = MakeNode(0, 0, 0, "ghost");
    hidden->flags &= ~kNodeVisibleInherited;
    TController* a = cm->CreateController(shown);
    TController* b = cm->CreateController(hidden);
    EXPECT_EQ(cm->GetControllerCount(), before + 2);
    EXPECT_EQ(cm->GetController(before), a);
    EXPECT_EQ(a->pNode, shown);
    EXPECT_EQ(cm->FindController(TName("player")), a);
    EXPECT_EQ(cm->FindController(TName("ghost")), nullptr);
    TVector v;
    b->GetReservedVector(&v, 0);
    EXPECT_EQ(v.w, 1.0f);
    EXPECT_EQ(b->Reserved6(1, 2, 3), 1);
    shown->DeleteObject(a);
    hidden->DeleteObject(b);
    if (before == 0)
        cm->controllers.DeleteAndFree();
}

}  // namespace
