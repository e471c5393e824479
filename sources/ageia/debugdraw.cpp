// Debug drawing of the physics scene over the rendered frame (dynamics.debug) and the remote
// debugger command.
#include <cstdio>
#include <vector>

#include "ageia/collision.h"
#include "engine/system/command.h"

namespace {

TVector Position(const TMatrix& m)
{
    return TVector(m.m[3][0], m.m[3][1], m.m[3][2], 1);
}

// Row-vector product: rows 0 to 2 of the matrix carry the axes and row 3 the translation, which is
// added unscaled, as for a point with w 1.
TVector Transform(const TMatrix& m, float x, float y, float z)
{
    return TVector(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                   x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                   x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2], 1);
}

// Each row of samples as a white polyline, in the field's frame moved by its actor's pose.
void DrawHeightField(TDebugCanvas* canvas, const TNxHeightField& h)
{
    const phl::HeightField* f = h.field;
    const phl::HeightFieldShapeDesc& d = h.shapeDesc;
    TMatrix pose = __MatrixFromPose(h.actor->GetGlobalPose());
    // One buffer of a row's length serves every row; each pass overwrites it completely before it
    // is drawn.
    std::vector<TVector> points(size_t(f->Columns()));
    for (int r = 0; r < f->Rows(); ++r)
    {
        for (int c = 0; c < f->Columns(); ++c)
        {
            // The height is the low 16 bits of the sample read as signed, so 0xFFFF is -1 and not
            // 65535; the higher bits are masked off first. Rows then run along the field's x,
            // columns along z, and the height along y.
            float height = float(int16_t(f->Sample(r, c) & 0xffff)) * d.heightScale;
            points[size_t(c)] = Transform(pose, float(r) * d.rowScale, height, float(c) * d.columnScale);
        }
        canvas->PolyLine(points.data(), f->Columns(), kCanvasWhite);
    }
}

void DrawGeometry(TDebugCanvas* canvas, TDynamicsBody* body, TDynamicsGeometry* g, int level)
{
    const TMatrix& m = g->pNode->GetWorldMatrix();
    TVector at = Position(m);
    uint32_t colour = (body->desc.flags & phl::BF_KINEMATIC) ? kCanvasRed : kCanvasWhite;
    switch (g->type)
    {
    case kGeometrySphere:
        canvas->Sphere(at, g->size[0], colour);
        break;
    case kGeometryWheel:
    {
        char text[64];
        snprintf(text, sizeof(text), "%.1f %.1f", double(g->desc.wheel.motorTorque),
                 double(g->desc.wheel.brakeTorque));
        canvas->Text(at, kCanvasWhite, text);
        float radius = g->desc.wheel.radius, travel = g->desc.wheel.suspensionTravel;
        phl::WheelContact contact;
        // Despite its name this is how far the wheel centre hangs below the node: contact position
        // less radius, so a contact at 0.5 with radius 0.3 gives 0.2. With no shape or no contact
        // the wheel hangs at full travel.
        float compression = g->shape && g->shape->GetContact(contact) ? contact.position - radius : travel;
        TVector up(m.m[1][0], m.m[1][1], m.m[1][2], 0);
        TVector low = at.Sub(up * compression);
        canvas->Sphere(low, radius, colour);
        // The line runs from the drawn wheel centre through the node to the point one full travel
        // above it.
        canvas->Line(low, at.Add(up * travel), kCanvasWhite);
        break;
    }
    case kGeometryBox:
        // The size holds half extents, so the box spans -size to +size around the node. Trigger
        // blue takes precedence over the kinematic red.
        canvas->Box(m, TVector(-g->size[0], -g->size[1], -g->size[2], 1), TVector(g->size[0], g->size[1], g->size[2], 1),
                    g->IsTrigger() ? kCanvasBlue : colour);
        break;
    // Other types, such as capsules and meshes, get no outline but still reach the label code
    // below.
    default:
        break;
    }
    if (level <= 1)
        return;
    char label[32];
    snprintf(label, sizeof(label), "%d|%d", int(g->desc.group), int(g->desc.shapeFlags));
    float x, y;
    // x and y may be unset when the projection fails, so nothing may use them past this point.
    if (!canvas->Project(at, &x, &y))
        return;
    // The label is drawn in black at the eight neighbouring positions and then in white on top,
    // which gives it a dark outline. The white copy must come last.
    static const int kOffsets[8][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-1, 0}, {1, 0}, {0, 1}, {0, -1}};
    for (const auto& o : kOffsets)
        canvas->ScreenText(x + float(o[0]), y + float(o[1]), kCanvasBlack, label);
    canvas->ScreenText(x, y, kCanvasWhite, label);
}

}  // namespace

// Level 0 draws nothing, 1 draws the shapes, 2 to 99 add the group and flag labels, and 100 or
// more draws the height fields alone.
void __DrawDynamicsDebug(TDebugCanvas* canvas, int level)
{
    if (level == 0 || !canvas)
        return;
    // The step may run on a worker meanwhile: the scene is read under the physics lock.
    TCriticalSectionLock lock(&__CSInSimulation);
    if (gNxCollisionManager)
        for (int i = 0; i < gNxCollisionManager->heightFields.GetCount(); ++i)
        {
            const TNxHeightField& h = gNxCollisionManager->heightFields[i];
            if (h.field && h.actor)
                DrawHeightField(canvas, h);
        }
    if (level >= 100)
    {
        // This early exit needs its own flush, since it skips the one at the end.
        canvas->Flush();
        return;
    }
    canvas->SelectFont("Arial", 10);
    if (gNxDynamicsManager)
        for (int i = 0; i < gNxDynamicsManager->joints.GetCount(); ++i)
        {
            TNode* node = gNxDynamicsManager->joints[i]->pNode;
            if (node && node->IsVisible())
                canvas->Axes(node->GetWorldMatrix(), 0.5f);
        }
    // Walks the active list and not the body array, so bodies that are not linked into it are not
    // drawn.
    for (TDynamicsBody* body = gNxDynamicsManager ? gNxDynamicsManager->activeFirst : nullptr; body;
         body = body->pNext)
    {
        if (body->pSkeleton && body->pNode)
        {
            TMatrix frame;
            // Joint offset first, then the node's world matrix: the axes show the skeleton joint's
            // frame as the body places it.
            body->jointOffset.Multiply(body->pNode->GetWorldMatrix(), frame);
            canvas->Axes(frame, 1.5f);
        }
        for (int i = 0; i < body->geometryCount; ++i)
        {
            TDynamicsGeometry* g = body->aGeometry[i];
            if (g && g->pNode && g->pNode->IsVisible())
                DrawGeometry(canvas, body, g, level);
        }
    }
    canvas->Flush();
}

void TNxDynamicsManager::RenderManager()
{
    static const TName variable("dynamics.debug");
    // The variable is looked up on each call, so a changed level shows at the next render; without
    // a command manager or the variable nothing is drawn.
    TVariable* v = gCommandManager ? gCommandManager->FindVariable(variable) : nullptr;
    if (v)
        __DrawDynamicsDebug(gDebugCanvas, v->GetValue().GetInt());
}

ONDA_COMMAND(ageia_debug, nullptr, nullptr, 0)
{
    if (flag == 0)
        gCommandManager->PrintError("AGEIA Remoter Debugger error: disabled in final build");
    return 0;
}
