// The ground queries of the terrain manager (height under a point, the first hit of a segment, the
// samples within a radius) and its debug overlay.
#include <algorithm>
#include <cmath>

#include "ageia/collision.h"
#include "core/system/format.h"
#include "engine/system/command.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/levelmeshes.h"

thread_local int tTerrainLastPage = 0;

namespace
{
// Whether level coordinates lie strictly inside a page (1 .. P + 1 from its origin, both axes).
bool StrictlyInside(const TPage* page, int x, int y, int side)
{
    // With side 32 a row stores 35 samples, 0 to 34. Offsets 1 to 33 pass, so the neighbours on
    // both sides of an accepted sample, at most 34, are in the same page and can be read without
    // another.
    const int dx = x - page->originColumn, dy = y - page->originRow;
    return dx >= 1 && dx <= side + 1 && dy >= 1 && dy <= side + 1;
}

TDeferredVariable sInfoVariable("dynamicterrain_info");
}  // namespace

// Returns 1 with the surface filled in, or 0 with it left as given when there is no terrain, no
// page, or the point falls outside the page's block.
int TDynamicTerrainManager::_GetHeightAt(const TVector& p, TTerrainSurface* out, int useEditorCopy, int unloadAfter,
                                         int level)
{
    TDynamicTerrain* t = GetTerrain();
    if (!t)
        return 0;
    float u, v;
    t->WorldToSample(p, &u, &v);
    const int column = __TerrainTrunc(u), row = __TerrainTrunc(v);
    const int side = t->GetPageSide();
    bool loadedBefore = false;
    if (unloadAfter)
    {
        // Asked before GetPage, which loads the page and would make it look as if it had been
        // there all along.
        TPage* entry = t->_PageEntry(column, row, level);
        loadedBefore = entry && entry->IsLoaded();
    }
    TPage* page = t->GetPage(column, row, level);
    if (!page)
        return 0;
    tTerrainLastPage = int(page - t->pages.data);
    // The corners must lie in the page's block, whatever holds the first one.
    if (!StrictlyInside(page, column, row, side))
        return 0;
    const TFieldSample* saved = useEditorCopy ? gTerrainEditor->GetSavedSample(column, row) : nullptr;
    // The fractions place the point inside its cell: u = 12.25 gives column 12 and fraction 0.25.
    // side + 3 is the number of samples in a stored row, the step from one row to the next.
    __FillTerrainSurface(page->SampleAt(column, row, side), saved, side + 3, u - float(column), v - float(row), p, out);
    if (unloadAfter && !loadedBefore && !(page->LoadFlags() & kPageChanged))
    {
        // Only a page this query brought in, unchanged and with no pending change in it.
        TTerrainLock lock(kTerrainLockUpdate, "TDynamicTerrainManager::GetHeightAt");
        if (!t->_HasPendingChange(page))
        {
            page->Unload(t);
            // The sample lived in the page just unloaded, so its pointer is cleared; the other
            // results stay usable.
            out->sample = nullptr;
        }
    }
    return 1;
}

// Walks sample by sample along the longer axis and reports the first sample higher than the ray,
// so a hit is only as fine as the sample grid and heights are not interpolated. Returns 0 without
// touching hit when nothing is met.
int TDynamicTerrainManager::RayCast(const TTerrainSegment& s, TVector* hit)
{
    TDynamicTerrain* t = GetTerrain();
    if (!t)
        return 0;
    const TVector start = s.start;
    const TVector end(start.x + s.direction[0] * s.length, start.y + s.direction[1] * s.length,
                      start.z + s.direction[2] * s.length, 1.0f);
    int startColumn, startRow, endColumn, endRow;
    t->WorldToSample(start, &startColumn, &startRow);
    t->WorldToSample(end, &endColumn, &endRow);
    TPage* page = t->GetPage(startColumn, startRow, 0);
    if (!page)
        return 0;
    const int dc = endColumn - startColumn, dr = endRow - startRow;
    const int steps = std::max(std::abs(dc), std::abs(dr));
    // Both ends at one sample, as for a vertical segment, give zero steps and no hit. The upper
    // limit is 2^24, from which on adding 1 to a float can leave it unchanged.
    if (steps <= 0 || steps > (1 << 24))
        return 0;
    const int side = t->GetPageSide();
    const float stepColumn = float(dc) / float(steps), stepRow = float(dr) / float(steps);
    float column = float(startColumn), row = float(startRow);
    TVector ray = start;
    for (int i = 0; i < steps; ++i)
    {
        const int c = int(column), r = int(row);
        // Positions off the terrain are passed over rather than ending the walk, so a segment may
        // leave it and come back.
        if (c >= 0 && r >= 0 && c < t->columns && r < t->rows)
        {
            const TFieldSample* sample = gTerrainEditor->GetSavedSample(c, r);
            if (!sample)
            {
                if (!StrictlyInside(page, c, r, side))
                {
                    page = t->GetPage(c, r, 0);
                    if (!page)
                        return 0;
                }
                sample = page->SampleAt(c, r, side);
                if (!sample)
                    return 0;
            }
            const float height = sample->GetHeight();
            // A ray exactly at ground height is not a hit. A start already under the ground is one
            // at step 0, and keeps the w of the start point.
            if (height > ray.y)
            {
                *hit = TVector(ray.x, height, ray.z, i == 0 ? start.w : 1.0f);
                return 1;
            }
        }
        const float f = float(i) / float(steps);
        ray.x = start.x + (end.x - start.x) * f;
        ray.y = start.y + (end.y - start.y) * f;
        ray.z = start.z + (end.z - start.z) * f;
        column += stepColumn;
        row += stepRow;
    }
    return 0;
}

TVector TDynamicTerrainManager::ForEachSample(const TVector& centre, float diameter, TTerrainSampleCallback callback,
                                              void* user)
{
    TDynamicTerrain* t = GetTerrain();
    if (!t)
        return TVector(0, 0, 0, 1);
    float f, g;
    t->WorldToSample(centre, &f, &g);
    const int h = __TerrainTrunc(f), l = __TerrainTrunc(g);
    // The radius in samples: a diameter of 10 at spacing 0.5 gives 10. The loops then start 11
    // samples before the centre, and m cuts their square to a circle, being 0.5 halfway out and 1
    // at the rim.
    const float radius = diameter / t->spacing * 0.5f;
    // Zero, negative, NaN and huge radii skip the loops, which also keeps the conversion to int in
    // range. The refresh and the centre height below still run.
    if (radius > 0.0f && radius < 1.0e6f)
    {
        const int n = int(radius + 1.0f);
        for (int i = l - n; i < l + n; ++i)
            for (int j = h - n; j < h + n; ++j)
            {
                const float dx = float(j) - f, dy = float(i) - g;
                const float m = std::sqrt(dx * dx + dy * dy) / radius;
                if (m > 1.0f)
                    continue;
                TFieldSampleId id = t->GetSample(j, i, 1);
                if (id.sample)
                    callback(t, &id, m, user);
            }
    }
    {
        // One invalidation after all the callbacks covers the whole circle. The page lock is taken
        // before the mark lock, and both are released before the meshes are refreshed.
        TTerrainLock page(kTerrainLockPage, "TDynamicTerrainManager::ForEachSample");
        TTerrainLock mark(kTerrainLockMark, "TDynamicTerrainManager::ForEachSample");
        t->InvalidatePatches();
    }
    gTerrainLevelMeshes.RefreshMeshes(t, 0);
    TVector result = centre;
    // Read after the callbacks, so the returned point lies on the ground as they left it; mark is
    // 0 because nothing is changed here. Without a sample the centre's own y is kept.
    const TFieldSampleId id = t->GetSample(h, l, 0);
    if (id.sample)
        result.y = id.sample->GetHeight();
    return result;
}

// ---------------------------------------------------------------------------
// Overlay

void TDynamicTerrainManager::RenderManager()
{
    // Mode 1 draws everything, 2 the edit marks, 3 the collision patches and 4 the text; other
    // values draw nothing.
    const int mode = sInfoVariable.GetValue().GetInt();
    if (mode >= 1 && mode <= 4)
        DrawOverlay(gDebugCanvas, mode);
}

void TDynamicTerrainManager::DrawOverlay(TDebugCanvas* canvas, int mode)
{
    if (!canvas)
        return;
    TDynamicTerrain* t = GetTerrain();
    if ((mode == 1 || mode == 2) && t)
    {
        // The marks are copied under their lock and drawn after it: lifting them onto the ground
        // loads pages, which takes the page lock, and that one comes first.
        TEditMark marks[kTerrainMaxMarks];
        int count;
        {
            TTerrainLock lock(kTerrainLockMark, "TDynamicTerrainManager::RenderManager");
            count = gEditMarks.count;
            for (int i = 0; i < count; ++i)
                marks[i] = gEditMarks.mark[i];
        }
        for (int i = 0; i < count; ++i)
        {
            const TEditMark& m = marks[i];
            const float corner[4][2] = {{float(m.minColumn), float(m.minRow)},
                                        {float(m.maxColumn), float(m.minRow)},
                                        {float(m.maxColumn), float(m.maxRow)},
                                        {float(m.minColumn), float(m.maxRow)}};
            TVector loop[5];
            for (int k = 0; k < 4; ++k)
            {
                loop[k] = t->SampleToWorld(corner[k][0], corner[k][1]);
                TTerrainSurface surface{0, 0, 0, 0, nullptr};
                // Each corner is lifted 0.1 above the ground to keep the line from sinking into
                // it; where no height is found it keeps the y from SampleToWorld.
                if (GetHeightAt(loop[k], &surface, 0, 0, 0))
                    loop[k].y = surface.height + 0.1f;
            }
            loop[4] = loop[0];
            canvas->PolyLine(loop, 5, m.state == 2 ? kCanvasBlue : kCanvasWhite);
        }
    }
    if (mode == 1 || mode == 3)
        for (TDynamicTerrainCollision* p = firstPatch; p; p = p->nextAll)
        {
            if (!p->NodeActive())
                continue;
            TBoundingBox b;
            p->GetBounds(&b);
            const TVector low(b.box.min.x, b.centre.y, b.box.min.z, 1.0f);
            const TVector high(b.box.max.x, b.centre.y + 0.2f, b.box.max.z, 1.0f);
            // A patch that has members is green, even if it is itself a member; blue is for one
            // that is only a member, white for one that is neither.
            const uint32_t colour = p->GetMemberCount() > 0 ? 0xFF00FF00u : p->IsMember() ? kCanvasBlue : kCanvasWhite;
            canvas->Box(TMatrix::cIdentity, low, high, colour);
        }
    if ((mode == 1 || mode == 4) && t)
    {
        const int detail = gTerrainLevelMeshes.GetDetailStep();
        const int b = t->samplesPerMetre * gTerrainHalfPage;
        const int e = b * detail / 8;
        // The sizes are worked out, not measured. With b = 32 and detail 4, e is 16 and a patch
        // takes 17 * 17 * 2048 + 16 * 16 * 768 = 788480 bytes, shown as 0.75 MB.
        const double patchBytes = double(e + 1) * double(e + 1) * 2048.0 + double(e) * double(e) * 768.0;
        // A page is 2b + 3 samples square at 16 bytes each: b = 32 gives 67 * 67 * 16 = 71824
        // bytes, about 0.07 MB.
        const double pageBytes = double(2 * b + 3) * double(2 * b + 3) * 16.0;
        const double mb = 1024.0 * 1024.0;
        const double renderMB = double(t->renderPatchCount) * patchBytes / mb;
        auto line = [&](float y, const char* text) { canvas->ScreenText(40.0f, y, kCanvasWhite, text); };
        line(100, "Dynamic terrain");
        line(120, __FormatTemp("   detail level %d", detail));
        line(140, __FormatTemp("   render b%d t%d", statistics[kTerrainStatRenderedB], statistics[kTerrainStatRenderedT]));
        line(160, __FormatTemp("   loaded %d (%d/%d)", statistics[kTerrainStatPagesLoaded],
                               statistics[kTerrainStatPageLoads], statistics[kTerrainStatPageUnloads]));
        line(180, __FormatTemp("   render memory %.2f MB (%d * %.2f)", renderMB, t->renderPatchCount, patchBytes / mb));
        line(200, __FormatTemp("   memory %f.2f MB (patch size %.2f)",
                               double(statistics[kTerrainStatPagesLoaded]) * pageBytes / mb + renderMB, pageBytes / mb));
        line(240, __FormatTemp("   join/detach (%d/%d)", statistics[kTerrainStatJoins], statistics[kTerrainStatDetaches]));
        line(280, __FormatTemp("   hf create/delete (%d/%d)", statistics[kTerrainStatFieldCreates],
                               statistics[kTerrainStatFieldDeletes]));
        line(300, __FormatTemp("   hf update/size (%d/%d kb)", statistics[kTerrainStatFieldUpdates],
                               statistics[kTerrainStatFieldBytes] / 1024));
        line(340, __FormatTemp("   main update   %.0fus", double(phaseTime[kTerrainPhaseMain])));
        line(360, __FormatTemp("   wheel update  %.0fus", double(phaseTime[kTerrainPhaseWheels])));
        line(380, __FormatTemp("   nx changes upload   %.0fus", double(phaseTime[kTerrainPhaseUpload])));
        line(400, __FormatTemp("   attr check  %.0fus", double(phaseTime[kTerrainPhaseAttributes])));
        line(420, __FormatTemp("   tools manip  %.0fus", double(phaseTime[kTerrainPhaseTools])));
        line(460, __FormatTemp("   update time all %.2ffms", double(lastUpdateTime)));
        line(500, __FormatTemp("   update samples %d", t->changes.GetCount()));
    }
    // Reached without a terrain too, since the patches of mode 3 are drawn whether or not there is
    // one.
    canvas->Flush();
}
