// Debug drawing on a recording canvas, the remote-debugger command, and the controller records.
#include <string>

#include "collision_fixture.h"
#include "engine/system/command_fixture.h"

namespace {

struct TRecordingCanvas : TDebugCanvas
{
    std::vector<std::string> calls;
    std::vector<uint32_t> sphereColours;
    int blackLabels = 0, whiteLabels = 0;
    void SelectFont(const char* face, int size) override { calls.push_back(std::string("font ") + face); }
    void PolyLine(const TVector*, int count, uint32_t colour) override
    {
        calls.push_back("polyline " + std::to_string(count) + (colour == kCanvasWhite ? " white" : " other"));
    }
    void Line(const TVector&, const TVector&, uint32_t) override { calls.push_back("line"); }
    void Axes(const TMatrix&, float size) override { calls.push_back("axes " + std::to_string(size)); }
    void Sphere(const TVector&, float, uint32_t colour) override
    {
        calls.push_back("sphere");
        sphereColours.push_back(colour);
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

TEST_F(DebugDrawTest, TheRemoteDebuggerCommandOnlyReportsItIsDisabled)
{
    TOutputCapture out;
    gCommandManager->ExecuteLine("ageia.debug");
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_NE(out.errors[0].find("AGEIA Remoter Debugger error: disabled in final build"), std::string::npos);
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
