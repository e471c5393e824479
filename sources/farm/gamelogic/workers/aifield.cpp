// Worked fields: rows, row ends, the inside test, the outline and the save chunk.
#include "farm/gamelogic/workers/aifield.h"

#include <cmath>
#include <cstring>

#include "core/math/geometry.h"
#include "core/system/log.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/chunkerrors.h"
#include "farm/gamelogic/workers/ribbon.h"
#include "farm/gamelogic/workers/workerseams.h"
#include "engine/render/canvas.h"
#include "ogame/vegetation/instances.h"

// Turns a polygon of corners into parallel rows for the workers, draws its poles and outline, and
// stores it in the save game. The edge from corner 0 to corner 1 is the base line: rows run
// parallel to it and are counted away from it. BuildRows may reorder the corners, then sets the
// row lengths, the two directions and the area, and FindRowEnds depends on these. The drawn
// outline is a separate copy made by BuildOutline, which has to run again after the corners
// change. Loading restores the stored values and rebuilds just the outline.
TName TAIField::sSaveMarker("TAIField");

namespace
{
// Two unit directions whose dot product is above this value, about 0.99985, differ by less than
// one degree.
const float kCosOneDegree = std::cos(1.0f * cDegToRad);

// A row line crossed with the edges (1, 2) .. (last, 0): the number of crossings, the first two
// in hits.
int CrossEdges(const SArray<TVector, kFieldCorners, 0>& corners, const TVector& a, const TVector& b, TVector* hits)
{
    const int n = corners.count;
    int found = 0;
    // Edge 0 is left out because it is the base line, to which the tested lines are parallel.
    for (int i = 1; i < n; ++i)
    {
        TVector hit = TVector(0, 0, 0, 1);
        if (SegmentIntersectXZ(a, b, corners[i], corners[(i + 1) % n], &hit) == 0)
        {
            // Further crossings are counted but not stored, so hits needs two slots and the caller
            // can still tell two from more.
            if (found < 2)
                hits[found] = hit;
            ++found;
        }
    }
    return found;
}
}  // namespace

// Solves for the point on the endless lines, then checks that it lies within both segments, ends
// included. Returns 0 for a hit and 1 for none. Only x and z of out are written. For (0, 0) to (4,
// 0) against (2, -1) to (2, 1), den is 8 and t is 4 / 8 = 0.5, so the hit is (2, 0).
int SegmentIntersectXZ(const TVector& a, const TVector& b, const TVector& c, const TVector& d, TVector* out)
{
    const float dx1 = b.x - a.x, dz1 = b.z - a.z;
    const float dx2 = d.x - c.x, dz2 = d.z - c.z;
    const float den = dx1 * dz2 - dz1 * dx2;
    // Parallel lines count as no hit, even when they lie on each other.
    if (den == 0.0f)
        return 1;
    const float t = ((c.x - a.x) * dz2 - (c.z - a.z) * dx2) / den;
    const float x = a.x + dx1 * t, z = a.z + dz1 * t;
    const auto within = [](float v, float p, float q) { return v >= std::fmin(p, q) && v <= std::fmax(p, q); };
    if (!within(x, a.x, b.x) || !within(z, a.z, b.z) || !within(x, c.x, d.x) || !within(z, c.z, d.z))
        return 1;
    out->x = x;
    out->z = z;
    return 0;
}

// Gives the work that comes before the given one: 3 needs 2, while 4 needs 0. The answer -1 stands
// both for work 0, which needs nothing, and for numbers outside the table.
int WorkPrerequisite(int work)
{
    static const int kPre[kFieldWorks] = {-1, 0, 1, 2, 0, 2};
    return work >= 0 && work < kFieldWorks ? kPre[work] : -1;
}

TAIField::TAIField()
    : id(-1), area(0.0f), BaseLineDirection(0, 0, 0, 1), Line2(0, 0, 0, 1), totallength(0), inScene(0)
{
    Name.count = 0;
    aPoint.count = 0;
    aRow.count = 0;
    // Rows keep their progress bytes across rebuilds; a new field starts with them clear.
    std::memset(static_cast<void*>(aRow.items), 0, sizeof(aRow.items));
    std::memset(aProgress, 0, sizeof(aProgress));
    std::memset(aManualProgress, 0, sizeof(aManualProgress));
    // An owner of -1 marks a free trail slot; the zero left by memset would read as held.
    for (TAITrail& t : aTrail)
    {
        std::memset(&t, 0, sizeof(t));
        t.owner = -1;
    }
}

void TAIField::SetName(const char16_t* text)
{
    Name.count = 0;
    const size_t n = text ? __TextLength(text) : 0;
    // The count includes one place for the terminator: five characters give 6. Null is treated
    // like an empty text and gives 1.
    Name.SetCount(int(n) + 1);
    for (size_t i = 0; i < n; ++i)
        Name[int(i)] = text[i];
}

void TAIField::SetName(const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    Name.SetCount(int(n) + 1);
    // The cast to uint8_t stops sign extension where char is signed: byte 0xE4 becomes 0x00E4 and
    // not 0xFFE4.
    for (size_t i = 0; i < n; ++i)
        Name[int(i)] = char16_t(uint8_t(text[i]));
}

// Fills the list with two end points per row, the base edge first. Returns 0 when done, 1 for
// fewer than three corners, 2 when the edges beside the base leave it to opposite sides, and 3
// when a line does not cross the outline exactly twice. The list is emptied for 3 but left
// untouched for 1 and 2.
int TAIField::BuildRowLines(float spacing, std::vector<TVector>& list) const
{
    const int n = aPoint.count;
    if (n < 3)
        return 1;
    const TVector& c0 = aPoint[0];
    const TVector& c1 = aPoint[1];
    TVector u(c1.x - c0.x, 0.0f, c1.z - c0.z, 1.0f);
    u = u.GetNormalized();
    const TVector& c2 = aPoint[2];
    const TVector& last = aPoint[n - 1];
    // The sign tells on which side of the base line a corner lies. With the base along x at z 0,
    // corner 2 at z 5 and the last corner at z -3 give 5 and -3, so the shape is refused. A value
    // of 0 is accepted.
    const float side2 = u.x * (c2.z - c1.z) - u.z * (c2.x - c1.x);
    const float sideLast = u.x * (last.z - c0.z) - u.z * (last.x - c0.x);
    if ((side2 > 0.0f && sideLast < 0.0f) || (side2 < 0.0f && sideLast > 0.0f))
        return 2;
    list.clear();
    list.push_back(c0);
    list.push_back(c1);
    const TVector p(u.z, 0.0f, -u.x, 1.0f);
    // The winding is not known here, so both sides are tried. No crossing at the first line means
    // the field lies on the other side; no crossing later means its far end has been passed.
    for (int sign = 1; sign >= -1; sign -= 2)
    {
        for (int k = 1;; ++k)
        {
            // With spacing 0.25 the lines lie 0.25, 0.5, 0.75 and so on from the base line.
            const float w = sign * spacing * float(k);
            const TVector base = c0 + p * w;
            TVector hits[2];
            // The test line reaches 1000 units each way from the base point, so parts of a field
            // farther out along the row are not found.
            const int found = CrossEdges(aPoint, base - u * 1000.0f, base + u * 1000.0f, hits);
            if (found == 1 || found > 2)
            {
                list.clear();
                return 3;
            }
            if (found == 0)
            {
                if (k > 1)
                    return 0;
                break;  // nothing on this side: the other side
            }
            for (TVector& h : hits)
            {
                h.y = c0.y;
                h.w = 1.0f;
            }
            const TVector& tail = list.back();
            // The next row starts at the end nearer to where the last one stopped, so the list
            // runs back and forth. After a base edge from x 0 to x 4, the next row goes from about
            // 4 to about 0. The comparison must be finished before push_back, since tail refers
            // into the list and its storage may move.
            const bool firstNearer = hits[0].Distance(tail) <= hits[1].Distance(tail);
            list.push_back(firstNearer ? hits[0] : hits[1]);
            list.push_back(firstNearer ? hits[1] : hits[0]);
        }
    }
    return 0;
}

// Returns 0 when the rows are built, 1 when the corners give no usable rows and 2 when a row is
// too long. The winding is settled first because it swaps corners 0 and 1, which the directions
// are taken from.
int TAIField::BuildRows()
{
    const int n = aPoint.count;
    if (n < 4)
        return 1;
    const TVector& c0 = aPoint[0];
    const TVector& c1 = aPoint[1];
    const TVector& c2 = aPoint[2];
    if ((c0.z - c1.z) * (c2.x - c1.x) - (c2.z - c1.z) * (c0.x - c1.x) < 0.0f)
    {
        // Reverse the winding keeping the base edge: 1, 0, last, ..., 2.
        TVector old[kFieldCorners];
        // The corners are read from a copy because the loop overwrites them. Four corners 0, 1, 2,
        // 3 become 1, 0, 3, 2.
        std::memcpy(old, aPoint.items, sizeof(TVector) * size_t(n));
        aPoint[0] = old[1];
        aPoint[1] = old[0];
        for (int i = 2; i < n; ++i)
            aPoint[i] = old[n + 1 - i];
    }
    std::vector<TVector> list;
    if (BuildRowLines(0.25f, list) != 0)
        return 1;
    // Two points in the list make one row.
    const int rows = int(list.size() / 2);
    if (rows >= kFieldRows)
        return 1;
    aRow.count = rows;
    BaseLineDirection = (aPoint[1] - aPoint[0]).GetNormalized();
    BaseLineDirection.w = 1.0f;
    Line2 = TVector(BaseLineDirection.z, BaseLineDirection.y, -BaseLineDirection.x, 1.0f);
    // Line2 is turned to point from the base line towards the last row, so that FindRowEnds enters
    // the field with positive distances.
    if (Line2.Dot(list.back() - list.front()) < 0.0f)
        Line2 = TVector(-Line2.x, -Line2.y, -Line2.z, 1.0f);
    totallength = 0;
    for (int i = 0; i < rows; ++i)
    {
        const float length = list[size_t(2 * i)].Distance(list[size_t(2 * i + 1)]);
        // Lengths are kept in units of two, rounded up: a row of length 7 gives 3.5 and so 4
        // units. The limit of 255 is what a uint8_t holds, so a row may be up to 510 long.
        const int units = int(std::ceil(length * 0.5f));
        if (units > 255)
        {
            // A total of 0 marks the field as having no rows, and FindRowEnds then refuses it,
            // although some rows were already written.
            totallength = 0;
            return 2;
        }
        totallength += units;
        aRow[i].length = uint8_t(units);
        aRow[i].owner = -1;
    }
    // The absolute value makes the area independent of the winding. It is set after the rows have
    // succeeded, and RenderOutline takes an area above 0 as the sign of a finished field.
    area = std::fabs(PolygonArea(n, aPoint.items));
    if (area > 2000.0f)
        gWorkerServices->AwardAchievement("locaFarmingFieldCreateLarge");
    else if (area > 1000.0f)
        gWorkerServices->AwardAchievement("locaFarmingFieldCreateBig");
    return 0;
}

// x is the distance from the base line along Line2. The ends come in the order of the edges they
// lie on, not in a driving direction. When the line crosses more than two edges the first two hits
// are used.
int TAIField::FindRowEnds(float x, TVector* end1, TVector* end2) const
{
    if (totallength <= 0)
        return 1;
    // CrossEdges leaves out the base edge, and a line right on it would merely touch the corners
    // beside it. The small offset moves the line into the field.
    if (x < 0.01f)
        x = 0.01f;
    const TVector base = aPoint[0] + Line2 * x;
    TVector hits[2];
    if (CrossEdges(aPoint, base - BaseLineDirection * 1000.0f, base + BaseLineDirection * 1000.0f, hits) < 2)
        return 1;
    TVector* ends[2] = {end1, end2};
    for (int k = 0; k < 2; ++k)
    {
        // Where the terrain gives no answer the end keeps the base corner's height.
        float height = aPoint[0].y;
        gWorkerServices->GetHeightAt(hits[k], &height);
        *ends[k] = TVector(hits[k].x, height, hits[k].z, 1.0f);
    }
    return 0;
}

int TAIField::IsInside(const TVector& point) const
{
    return aPoint.count >= 3 && PointInPolygon(point, aPoint.count, aPoint.items) ? 1 : 0;
}

void TAIField::BuildOutline()
{
    outline.clear();
    const int n = aPoint.count;
    // Where the terrain gives no answer the point keeps its own height, so that a field off the
    // terrain still shows its outline.
    const auto append = [this](const TVector& at) {
        float height = at.y;
        gWorkerServices->GetHeightAt(at, &height);
        const TVector p(at.x, height, at.z, 1.0f);
        const size_t count = outline.size();
        // A point that goes on in nearly the same direction replaces the last one instead of being
        // added, which keeps straight stretches short in the list. The directions include the
        // height, so a bend in the ground keeps its points.
        if (count > 2)
        {
            const TVector a = (outline[count - 1] - outline[count - 2]).GetNormalized();
            const TVector b = (p - outline[count - 1]).GetNormalized();
            if (a.Dot(b) > kCosOneDegree)
            {
                outline[count - 1] = p;
                return;
            }
        }
        outline.push_back(p);
    };
    // The index wraps so that the last edge leads back to corner 0. Each edge adds its start
    // corner, so corner 0 is not added a second time at the end.
    for (int i = 1; i <= n; ++i)
    {
        const TVector& from = aPoint[i - 1];
        const TVector& to = aPoint[i % n];
        const float t = from.Distance(to);
        append(from);
        if (t > 20.0f)
        {
            const TVector step = (to - from) * (10.0f / t);
            TVector at = from;
            // Long edges get a point every 10 units so that the outline follows the ground. An
            // edge of 35 gets points at 10 and 20, and the last 15 run to the next corner; an edge
            // of exactly 20 gets none.
            for (float left = t; left > 20.0f; left -= 10.0f)
            {
                at = at + step;
                append(at);
            }
        }
    }
}

void TAIField::RenderWithShader(TShader* shader)
{
    RenderPoles(shader);
}

int TAIField::Render()
{
    RenderPoles(nullptr);
    return 1;
}

// A fixed box, built once and shared by all fields; it does not follow the corners.
const TBoundingBox& TAIField::GetBoundingBox()
{
    static const TBoundingBox box = [] {
        TBoundingBox b;
        b.Set(TVector(-1000, -1000, -1000, 1), TVector(1000, 1000, 1000, 1));
        return b;
    }();
    return box;
}

void TAIField::RenderPoles(TShader* shader)
{
    TGameSettings* settings = gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr;
    // The poles need their settings, a render object and the system's switch; without one of these
    // nothing is drawn.
    if (!settings || !settings->pFieldPole || !settings->pFieldPoleRender || !gAISystem || !gAISystem->fieldPoleShow)
        return;
    // The poles are drawn four times as large while the administration view is active.
    const float scale = gWorkerServices->AdminIsActive() ? 4.0f : 1.0f;
    TMatrix matrix = TMatrix::cIdentity;
    matrix.m[0][0] = matrix.m[1][1] = matrix.m[2][2] = scale;
    for (int i = 0; i < aPoint.count; ++i)
    {
        matrix.SetRow(3, TVector(aPoint[i].x, aPoint[i].y, aPoint[i].z, 1.0f));
        settings->pFieldPoleRender->Render(matrix, shader, TVector(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

void TAIField::SetInScene(int on)
{
    static const TName normal("Normal");
    if (on)
    {
        // The flag below is set even when no queue of that name is found.
        if (TRenderQueue* queue = __FindSceneQueue(normal))
            SetRenderQueue(queue);
        inScene = 1;
        return;
    }
    _RemoveFromRenderQueue();
    pRenderQueue = nullptr;
    inScene = 0;
}

void TAIField::RenderOutline()
{
    const TVector lift(0.0f, 0.5f, 0.0f, 1.0f);
    // An area above 0 means that BuildRows or a load has completed the field, so the prepared
    // outline is drawn, raised by 0.5.
    if (aPoint.count >= 3 && area > 0.0f)
    {
        DrawOutlineRibbon(TMatrix::cIdentity, int(outline.size()), outline.data(), 0xFFFFFFFFu, lift, 100.0f, 0.2f, 1,
                          16);
    }
    else
    {
        // A field being laid out: its corners and, while the worker panel is active, the cursor point.
        static std::vector<TVector> sLaidOut;
        // The static list is filled anew on each call and keeps its storage between frames.
        sLaidOut.assign(aPoint.begin(), aPoint.end());
        TVector cursor;
        if (gWorkerServices->AdminIsWorkerPanelActive() && gWorkerServices->AdminCursorPoint(&cursor))
            sLaidOut.push_back(cursor);
        DrawOutlineRibbon(TMatrix::cIdentity, int(sLaidOut.size()), sLaidOut.data(), 0xFFFFFFFFu, lift, 100.0f, 0.2f,
                          0, 16);
    }
    // Both directions are valid once there are rows. Two lines of 10 units from corner 0 show the
    // way along the rows and the way across them.
    if (aPoint.count > 0 && totallength > 0 && gCanvasManager)
    {
        gCanvasManager->DrawLine3D(aPoint[0], aPoint[0] + BaseLineDirection * 10.0f, TVector(1, 1, 1, 1));
        gCanvasManager->DrawLine3D(aPoint[0], aPoint[0] + Line2 * 10.0f, TVector(0, 0, 1, 1));
    }
}

// ---- save chunk

namespace
{
int SaveFailed(const char* what)
{
    return ChunkWriteFailed("TAIField::OnSaveGame", what);
}

int LoadFailed(TGameSaveContext* context, const char* what)
{
    return ChunkReadFailed(context, "TAIField::OnLoadGame", what);
}

int Write(TGameSaveContext* context, const void* data, int n)
{
    // A short transfer counts as a failure. The result is 0 for success, as with the context's own
    // calls.
    return context->GetStream()->Write(data, n) == n ? 0 : 1;
}

int Read(TGameSaveContext* context, void* data, int n)
{
    return context->GetStream()->Read(data, n) == n ? 0 : 1;
}
}  // namespace

// Writes blocks of fixed size in the order OnLoadGame reads them. The name takes 4 bytes of count
// and 64 characters of 2 bytes, 132 in all; the corners take 4 and 32 times 16 bytes, 516 in all.
// Changing an array's size changes the save format.
int TAIField::OnSaveGame(TGameSaveContext* context)
{
    // Slots beyond the counts are written as zeros.
    uint8_t name[132] = {};
    std::memcpy(name, &Name, 4 + sizeof(char16_t) * size_t(Name.count > 0 ? Name.count : 0));
    uint8_t points[516] = {};
    std::memcpy(points, &aPoint, 4 + sizeof(TVector) * size_t(aPoint.count));
    if (context->WriteInt(id))
        return SaveFailed("id");
    if (Write(context, name, 132))
        return SaveFailed("Name");
    if (context->WriteFloat(area))
        return SaveFailed("area");
    if (Write(context, points, 516))
        return SaveFailed("aPoint");
    if (context->WriteVector(BaseLineDirection))
        return SaveFailed("BaseLineDirection");
    if (context->WriteVector(Line2))
        return SaveFailed("Line2");
    {
        static uint8_t rows[16004];
        // The buffer is static and still holds the rows of the field saved before, so it is
        // cleared each time.
        std::memset(rows, 0, sizeof(rows));
        std::memcpy(rows, &aRow, 4 + sizeof(TAIFieldRow) * size_t(aRow.count));
        if (Write(context, rows, 16004))
            return SaveFailed("aRow");
    }
    if (context->WriteInt(totallength))
        return SaveFailed("totallength");
    if (Write(context, aProgress, 24))
        return SaveFailed("aProgress");
    if (Write(context, aManualProgress, 24))
        return SaveFailed("aManualProgress");
    if (Write(context, aTrail, int(sizeof(aTrail))))
        return SaveFailed("aTrail");
    return 0;
}

// The whole chunk is read and checked before any of it is applied: a field the chunk cannot describe
// is refused and the record stays as it was.
int TAIField::OnLoadGame(TGameSaveContext* context)
{
    // Holds the chunk until it has passed the checks. The one static copy is shared by all fields
    // and keeps the large arrays off the stack.
    struct TImage
    {
        int32_t id;
        SArray<char16_t, 64, 0> name;
        float area;
        SArray<TVector, kFieldCorners, 0> points;
        TVector base, line2;
        SArray<TAIFieldRow, kFieldRows, 0> rows;
        int32_t totallength;
        int32_t progress[kFieldWorks];
        float manual[kFieldWorks];
        TAITrail trails[kFieldTrails];
    };
    static TImage image;
    if (context->ReadInt(&image.id))
        return LoadFailed(context, "id");
    if (Read(context, &image.name, 132))
        return LoadFailed(context, "Name");
    if (image.name.count < 0 || image.name.count > 64)
        return LoadFailed(context, "Name");
    if (context->ReadFloat(&image.area))
        return LoadFailed(context, "area");
    if (Read(context, &image.points, 516) || image.points.count < 0 || image.points.count > kFieldCorners)
        return LoadFailed(context, "aPoint");
    if (context->ReadVector(&image.base))
        return LoadFailed(context, "BaseLineDirection");
    if (context->ReadVector(&image.line2))
        return LoadFailed(context, "Line2");
    if (Read(context, &image.rows, 16004) || image.rows.count < 0 || image.rows.count > kFieldRows)
        return LoadFailed(context, "aRow");
    // Lengths are rounded up when rows are built, so a row with an extent has at least one unit; a
    // stored 0 refuses the chunk.
    for (int i = 0; i < image.rows.count; ++i)
        if (image.rows[i].length < 1)
            return LoadFailed(context, "aRow");
    if (context->ReadInt(&image.totallength))
        return LoadFailed(context, "totallength");
    if (Read(context, image.progress, 24))
        return LoadFailed(context, "aProgress");
    if (Read(context, image.manual, 24))
        return LoadFailed(context, "aManualProgress");
    if (Read(context, image.trails, int(sizeof(image.trails))))
        return LoadFailed(context, "aTrail");
    // A held trail must cover rows that exist, with first and last in order. Free slots are not
    // checked, as their row numbers carry no meaning.
    for (const TAITrail& t : image.trails)
        if (t.owner >= 0 && (t.firstRow < 0 || t.firstRow > t.lastRow || t.lastRow >= image.rows.count))
            return LoadFailed(context, "aTrail");
    id = image.id;
    Name = image.name;
    // The last counted character is forced to zero, so the text ends within its count whatever the
    // chunk held: with a count of 6, slot 5 becomes 0.
    if (Name.count > 0)
        Name[Name.count - 1] = 0;
    area = image.area;
    aPoint = image.points;
    BaseLineDirection = image.base;
    Line2 = image.line2;
    aRow = image.rows;
    // A row held by a slot that is free or out of range is free.
    for (int i = 0; i < aRow.count; ++i)
    {
        // A row's owner is an index into the trail slots. A row with owner 3 is freed when
        // trails[3].owner is negative.
        const int owner = aRow[i].owner;
        if (owner >= kFieldTrails || (owner >= 0 && image.trails[owner].owner < 0))
            aRow[i].owner = -1;
    }
    totallength = image.totallength;
    std::memcpy(aProgress, image.progress, sizeof(aProgress));
    std::memcpy(aManualProgress, image.manual, sizeof(aManualProgress));
    std::memcpy(aTrail, image.trails, sizeof(aTrail));
    // The outline is not part of the chunk. It is made from the corners just loaded, with the
    // terrain heights available at this moment.
    BuildOutline();
    return 0;
}
