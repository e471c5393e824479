// One level of the terrain and a marker for every vegetation instance as a Wavefront OBJ file, for
// outside modelling tools.
#include <cstdio>
#include <string>

#include "core/system/file.h"
#include "core/system/log.h"
#include "farm/dynamicterrain/maintenance/maintenance.h"

// Writes one level as a grid of quads and then a marker for each vegetation instance, streaming
// the text straight to a file named after the terrain. All grid vertices go out first, row by row,
// and the faces address them by computed number alone, so each row must emit exactly nx vertices;
// a place without a page still writes one at height 0. The markers continue the numbering behind
// the grid. The result is 0 on success, 1 for a bad level or a file error.
int TDynamicTerrain::ExportObj(int level)
{
    const char* who = "TDynamicTerrain::ExportObj";
    if (level < 0 || level >= kTerrainMaxLevels || pagesX[level] <= 0 || !terrainFile)
    {
        LogError(who, "'%s' has no level %d", name.GetString(), level);
        return 1;
    }
    const std::string path = std::string(name.GetString()) + ".export.obj";
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
    {
        LogError(who, "'%s' cannot be created", path.c_str());
        return 1;
    }
    LogMessage(who, "start");
    const int side = GetPageSide();
    const int cx = levelColumns[level], cz = levelRows[level];
    // Whole pages in x and in z.
    const int nx = (cx + side - 1) / side * side, nz = (cz + side - 1) / side * side;
    const float d = float(1 << level) * spacing;
    const TVector origin = world.GetTranslation();
    for (int z = 0; z < nz; ++z)
        for (int x0 = 0; x0 < cx; x0 += side)
        {
            TPage* page = GetPage(x0, z, level);
            // Rows beyond the level's last page row repeat that page's last row.
            const int row = page ? std::min(z, page->originRow + side + 2) : z;
            for (int x = x0; x < x0 + side; ++x)
            {
                const TFieldSample* s = page ? page->SampleAt(x, row, side) : nullptr;
                float w[5] = {0, 0, 0, 0, 0};
                if (s)
                    s->GetLayerWeights(w);
                fprintf(out, "v  %.4f %.4f %.4f\n", origin.x + float(x) * d, s ? s->GetHeight() : 0.0f,
                        origin.z + float(z) * d);
                // The texture coordinate carries terrain data: first the weight of layer 0, then
                // the surface kind.
                fprintf(out, "vt %.4f %.4f\n", w[0], s ? float(s->GetSurfaceKind()) : 0.0f);
            }
            if (page)
                page->Unload(this);
        }
    fputs("s 1\ng oTerrain1\n", out);
    for (int z = 0; z + 1 < nz; ++z)
        for (int x = 0; x + 1 < nx; ++x)
        {
            // OBJ numbers start at 1, so m is the corner at (x + 1, z): with nx = 4, z = 1 and x =
            // 0 the face is 6, 5, 9, 10.
            const int m = z * nx + x + 2;
            fprintf(out, "f %d/%d %d/%d %d/%d %d/%d\n", m, m, m - 1, m - 1, m + nx - 1, m + nx - 1, m + nx, m + nx);
        }
    fputs("g oVegetation1\n", out);
    int o = nx * nz + 1;
    __ForEachVegetationInstance([&](int, int, const TVector& p) {
        const float corners[6][3] = {{-0.3f, -1, -0.4f}, {-0.3f, 4, -0.4f}, {-0.3f, -1, 0.4f},
                                     {-0.3f, 4, 0.4f},   {0.3f, -1, 0},     {0.3f, 4, 0}};
        for (const auto& k : corners)
            fprintf(out, "v %.4f %.4f %.4f\n", p.x + k[0], p.y + k[1], p.z + k[2]);
        // Three quads join the marker's three upright edges into an open prism.
        fprintf(out, "f %d %d %d %d\n", o + 1, o, o + 2, o + 3);
        fprintf(out, "f %d %d %d %d\n", o + 3, o + 2, o + 4, o + 5);
        fprintf(out, "f %d %d %d %d\n", o + 5, o + 4, o, o + 1);
        o += 6;
    });
    const bool ok = fflush(out) == 0 && !ferror(out);
    // fclose stands first so that the handle is closed even when the flush has failed.
    if (fclose(out) != 0 || !ok)
    {
        LogError(who, "'%s' cannot be written", path.c_str());
        return 1;
    }
    LogMessage(who, "done");
    return 0;
}
