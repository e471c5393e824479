// Terrain initialisation when a level has loaded, and the creation of a terrain file: level grids
// generated as a nearly flat ground or imported from "test.terrain", written page by page.
#include <algorithm>
#include <cmath>
#include <zlib.h>

#include "core/compression/compression.h"
#include "core/math/curve.h"
#include "core/math/noise.h"
#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "engine/render/renderscene.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/levelmeshes.h"

namespace
{
// Shows a progress text when its whole percent changed since the last one shown.
class TProgress
{
public:
    // Compares truncated percents, so 12.3 and 12.9 set the title once. Starting from -1 lets the
    // first 0% through, and each phase uses its own object so that it starts afresh.
    void Show(const char* format, float percent)
    {
        const int whole = int(percent);
        if (whole == last)
            return;
        last = whole;
        // As the window's title.
        if (gDeviceManager)
            gDeviceManager->SetWindowTitle(TName(__FormatTemp(format, percent)));
    }

private:
    int last = -1;
};

// The render queue of that name in any render scene, or null.
TRenderQueue* FindQueue(TName queueName)
{
    if (!gRenderSceneManager)
        return nullptr;
    // The first scene that has such a queue wins.
    for (int i = 0; i < gRenderSceneManager->scenes.GetCount(); ++i)
        if (TRenderQueue* q = TRenderScene::FindRenderQueue(gRenderSceneManager->scenes[i], queueName))
            return q;
    return nullptr;
}

}  // namespace

// Views the node's user data as a curve, or returns null when it does not hold one. The result
// points into the node's own data and is not a copy, so it must not outlive that data.
const TCurve* __NodeCurve(TNode* node)
{
    if (!node || !node->hasUserData || node->userData.GetCount() < 1)
        return nullptr;
    const auto* curve = reinterpret_cast<const TCurve*>(node->userData.GetData());
    const int64_t bytes = int64_t(node->userData.GetCount()) * int64_t(sizeof(TUserData));
    const int32_t count = curve->GetPointCount();
    // The points follow the curve's header at 16 bytes each, so 10 points need 160 bytes beyond
    // sizeof(TCurve). The limit of 1024 matches the point buffer in Initialize.
    if (count < 0 || count > 1024 || int64_t(sizeof(TCurve)) + int64_t(count) * 16 > bytes)
        return nullptr;
    return curve;
}

// Height callback for CreateLevels; `origin` must point to a TVector. The noise advances 0.02 per
// sample, and a noise value of -1 maps to height 0, 0 to 0.05 and 1 to 0.1.
float __TerrainNoiseHeight(void* origin, int column, int row)
{
    const TVector* o = static_cast<const TVector*>(origin);
    const float n = FractalNoise2D(o->x + float(column) * 0.02f, o->z + float(row) * 0.02f, 2.0f, 2.0f, 3);
    return (n + 1.0f) * 0.5f * 0.1f;
}

// ---------------------------------------------------------------------------
// Level grids

void TDynamicTerrain::_FreeLevelGrids()
{
    // Taken by reference so that the member itself becomes null and a later call cannot free the
    // same grid again.
    for (TFieldSample*& grid : levelGrid)
    {
        MemoryFree(grid);
        grid = nullptr;
    }
}

// Builds the level grids in memory: level 0 from the height and paint callbacks, then the coarser
// levels from level 0. Returns 0 on success and 1 on failure. The grids stay allocated for
// WriteTerrainFile, and the caller frees them with _FreeLevelGrids.
int TDynamicTerrain::CreateLevels(const TMatrix& m, const TBoundingBox& area, int a, TTerrainHeightFunction height,
                                  void* user, TTerrainPaintFunction paint, void* paintUser)
{
    _FreeLevelGrids();
    world = frame = m;
    samplesPerMetre = a;
    spacing = 1.0f / float(a);
    const TVector size = area.GetSize();
    // Fractions of a sample are cut off: 100.3 metres at 2 samples per metre make 200 columns.
    columns = int(float(a) * size.x);
    rows = int(float(a) * size.z);
    if (columns < 2 || rows < 2 || columns > kTerrainMaxSide || rows > kTerrainMaxSide)
    {
        LogError("TDynamicTerrain::CreateLevels", "'%s': %d x %d samples", name.GetString(), columns, rows);
        return 1;
    }
    // The box starts at zero and takes only the size of the area; the placement comes from the
    // matrix.
    box.Set(TVector(0, 0, 0, 1), TVector(size.x, size.y, size.z, 1));
    // The frame is the world matrix with its first and third axes divided by the side lengths.
    // These cannot be zero here, since the check above asks for at least two samples each way.
    for (int k = 0; k < 3; ++k)
    {
        frame.m[0][k] = m.m[0][k] / size.x;
        frame.m[2][k] = m.m[2][k] / size.z;
    }
    // A zero column count marks a level as absent; WriteTerrainFile counts levels up to the first
    // zero.
    memset(levelColumns, 0, sizeof(levelColumns));
    memset(levelRows, 0, sizeof(levelRows));
    levelColumns[0] = columns;
    levelRows[0] = rows;
    auto* base = static_cast<TFieldSample*>(MemoryAlloc(size_t(columns) * size_t(rows) * 16));
    if (!base)
    {
        LogError("TDynamicTerrain::CreateLevels", "no memory for %d x %d samples", columns, rows);
        return 1;
    }
    memset(static_cast<void*>(base), 0, size_t(columns) * size_t(rows) * 16);
    levelGrid[0] = base;
    TProgress progress;
    for (int i = 0; i < rows; ++i)
    {
        progress.Show("Create terrain (create map) %.2f%%", float(i) * 100.0f / float(rows));
        for (int j = 0; j < columns; ++j)
        {
            TFieldSample& s = base[size_t(i) * size_t(columns) + size_t(j)];
            s.SetHeightFaded(height(user, j, i), j, i, columns, rows);
            // Clears bits 0 and 2, sets bits 1 and 3 and leaves the upper four alone: 0x00 becomes
            // 0x0A and 0xFF becomes 0xFA.
            s.bytes[2] = uint8_t((s.bytes[2] & 0xFA) | 0x0A);
            s.SetToolValue(127);
            s.SetColor(128, 128, 128);
            // Runs last, so the callback can replace the defaults set above.
            if (paint)
                paint(paintUser, j, i, &s);
        }
    }
    TProgress mips;
    // Each level halves the sides, rounding down: 200 columns give 100, 50, 25, 12, 6 and 3, and
    // the level that would have 1 is not made. A narrow terrain ends sooner, when its rows run
    // out.
    for (int l = 1; l < kTerrainMaxLevels && (columns >> l) > 1; ++l)
    {
        const int c = columns >> l, r = rows >> l;
        if (r < 1)
            break;
        auto* grid = static_cast<TFieldSample*>(MemoryAlloc(size_t(c) * size_t(r) * 16));
        if (!grid)
        {
            _FreeLevelGrids();
            LogError("TDynamicTerrain::CreateLevels", "no memory for level %d", l);
            return 1;
        }
        memset(static_cast<void*>(grid), 0, size_t(c) * size_t(r) * 16);
        levelGrid[l] = grid;
        levelColumns[l] = c;
        levelRows[l] = r;
        for (int row = 0; row < r; ++row)
        {
            mips.Show("Create terrain (mip levels) %.2f%%", float(row) * 100.0f / float(r));
            // Levels are picked, not averaged: row 5 of level 2 takes row 20 of level 0. Each
            // level reads level 0 directly, so rounding does not add up from level to level.
            const int sy = std::min(row << l, rows - 1);
            for (int column = 0; column < c; ++column)
            {
                const int sx = std::min(column << l, columns - 1);
                const TFieldSample& from = base[size_t(sy) * size_t(columns) + size_t(sx)];
                TFieldSample& to = grid[size_t(row) * size_t(c) + size_t(column)];
                to.SetHeightNormalized(float(from.GetRawHeight()) / 65535.0f);
                to.SetSurfaceKind(from.GetSurfaceKind());
                // Copies bytes 3 to 14 as they are; the height and the surface kind went through
                // their setters above.
                memcpy(to.bytes + 3, from.bytes + 3, 12);
                to.SetToolValue(from.GetToolValue());
            }
        }
    }
    return 0;
}

// Writes header, page table and compressed pages to a ".temp" file and moves it to its final name
// only when everything succeeded, so a failed write does not touch an existing terrain file. A
// null path means the terrain's own name. Needs the level grids in memory and does not free them.
int TDynamicTerrain::WriteTerrainFile(const char* path)
{
    const char* fileName = path ? path : name.GetString();
    const std::string temp = std::string(fileName) + ".temp";
    TFileStream file;
    if (file.Open(temp.c_str(), kStreamWrite) != 1)
        return 1;
    // This global is set as a side effect. At 2 samples per metre it becomes 64 and a page side
    // 256 samples; at 3 the division rounds down to 42, giving 252.
    gTerrainHalfPage = 128 / samplesPerMetre;
    const int side = 2 * samplesPerMetre * gTerrainHalfPage;
    int levels = 0;
    while (levels < kTerrainMaxLevels && levelColumns[levels] != 0)
        ++levels;
    TTerrainFileHeader header;
    memset(&header, 0, sizeof(header));
    header.magic = kTerrainMagic;
    header.version = kTerrainVersion;
    header.columns = columns;
    header.rows = rows;
    header.samplesPerMetre = samplesPerMetre;
    header.levelCount = levels;
    int total = 0;
    for (int l = 0; l < levels; ++l)
    {
        // Rounded up so that a partly filled last page counts: 600 columns with a side of 256 need
        // 3 pages.
        header.pagesX[l] = (levelColumns[l] + side - 1) / side;
        header.pagesY[l] = (levelRows[l] + side - 1) / side;
        total += header.pagesX[l] * header.pagesY[l];
    }
    header.pageCount = total;
    header.box = box;
    header.world = world;
    header.frame = frame;
    // A page carries a border of one sample before and two after its own samples, so a side of 256
    // is stored as 259 by 259.
    const int pageSamples = (side + 3) * (side + 3);
    const uint32_t raw = uint32_t(pageSamples) * 16;
    const uint32_t bound = std::max<uint32_t>(raw + 1024, uint32_t(compressBound(raw)));
    DArray<TPage, 0> table;
    table._Resize(total);
    auto* buffer = static_cast<TFieldSample*>(MemoryAlloc(raw));
    auto* deflated = static_cast<uint8_t*>(MemoryAlloc(bound));
    // A capacity that differs from the total means the table could not be allocated.
    bool ok = buffer && deflated && table.GetCapacity() == total && file.Write(&header, kTerrainHeaderSize) == kTerrainHeaderSize;
    if (ok)
    {
        table.count = total;
        memset(static_cast<void*>(table.data), 0, size_t(total) * 24);
        // The zeroed table only reserves its place after the header, since page offsets and sizes
        // are not known yet. It is written again with real values once the pages are out.
        ok = file.Write(table.data, total * 24) == total * 24;
    }
    TProgress progress;
    int done = 0;
    // `done` numbers the pages level by level, then row by row, and is also the index into the
    // table. The `ok` in each loop condition stops all three at the first failure.
    for (int l = 0; ok && l < levels; ++l)
    {
        const int c = levelColumns[l], r = levelRows[l];
        const TFieldSample* grid = levelGrid[l];
        for (int pr = 0; ok && pr < header.pagesY[l]; ++pr)
            for (int pc = 0; ok && pc < header.pagesX[l]; ++pc, ++done)
            {
                progress.Show("Create terrain (compressing) %.2f%%", float(done) * 100.0f / float(total));
                // The origin includes the border, so the first page starts at -1 and the second,
                // with a side of 256, at 255.
                const int ox = pc * side - 1, oy = pr * side - 1;
                for (int m = 0; m < side + 3; ++m)
                {
                    // Border samples outside the level repeat its edge: column -1 reads column 0.
                    const int y = std::clamp(oy + m, 0, r - 1);
                    for (int k = 0; k < side + 3; ++k)
                    {
                        const int x = std::clamp(ox + k, 0, c - 1);
                        buffer[m * (side + 3) + k] = grid[size_t(y) * size_t(c) + size_t(x)];
                    }
                }
                // Goes in as the buffer's capacity and comes back as the compressed length, so it
                // must be reset for each page.
                uint32_t size = bound;
                ok = CompressBuffer(buffer, raw, deflated, &size) == Z_STREAM_END;
                TPage& entry = table.data[done];
                entry.flags = 0;
                entry.level = uint8_t(l);
                entry.originColumn = ox;
                entry.originRow = oy;
                // Taken before the write, so it is where this page's data begins.
                entry.SetOffset(uint64_t(file.GetPosition64()));
                entry.size = int32_t(size);
                ok = ok && file.Write(deflated, int(size)) == int(size);
            }
    }
    ok = ok && file.Seek64(kTerrainHeaderSize, kSeekStart) == 0 && file.Write(table.data, total * 24) == total * 24;
    // Flushed while the result can still be checked, so that a late write error keeps the file
    // from being moved into place.
    ok = ok && file.Flush() == 0;
    file.Close();
    MemoryFree(buffer);
    MemoryFree(deflated);
    if (!ok || __FileMove(temp.c_str(), fileName) != 0)
    {
        __FileDelete(temp.c_str());
        LogError("TDynamicTerrain::WriteTerrainFile", "'%s' cannot be written", fileName);
        return 1;
    }
    return 0;
}

// Creates the file under the terrain's own name. The grids exist only during the call and are
// freed on success and failure alike; the terrain must be loaded afterwards to be used.
int TDynamicTerrain::CreateTerrainFile(const TMatrix& m, const TBoundingBox& area, int a, TTerrainHeightFunction height,
                                       void* user, TTerrainPaintFunction paint, void* paintUser)
{
    // The || skips writing when the levels could not be built.
    const int failed = CreateLevels(m, area, a, height, user, paint, paintUser) != 0 || WriteTerrainFile() != 0;
    _FreeLevelGrids();
    return failed ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Import of "test.terrain"

int TDynamicTerrain::_ImportTerrain(TFileStream* file)
{
    // Leaves the members and grids as CreateLevels would, ready for WriteTerrainFile. Returns 1 on
    // a bad file, by which time some members may already have changed.
    _FreeLevelGrids();
    struct
    {
        TMatrix world;
        TMatrix frame;
        int32_t samplesPerMetre;
        float spacing;
        int32_t columns;
        int32_t rows;
        TBoundingBox box;
        int32_t levelColumns[kTerrainMaxLevels];
        int32_t levelRows[kTerrainMaxLevels];
    } in;
    // The header is read straight into the struct, so its layout is the file format; the assertion
    // catches a change in size.
    static_assert(sizeof(in) == 336);
    if (file->Read(&in, int(sizeof(in))) != int(sizeof(in)))
        return 1;
    // Checked before any member is overwritten. Above 128 samples per metre, WriteTerrainFile's
    // half page would be zero.
    if (in.samplesPerMetre < 1 || in.samplesPerMetre > 128 || in.columns < 1 || in.rows < 1 ||
        in.columns > kTerrainMaxSide || in.rows > kTerrainMaxSide)
        return 1;
    world = in.world;
    frame = in.frame;
    samplesPerMetre = in.samplesPerMetre;
    spacing = in.spacing;
    columns = in.columns;
    rows = in.rows;
    memset(levelColumns, 0, sizeof(levelColumns));
    memset(levelRows, 0, sizeof(levelRows));
    // All level sizes are summed in 64 bits and compared with what the file holds before anything
    // is allocated.
    const int64_t available = file->GetSize64() - int64_t(sizeof(in));
    int64_t needed = 0;
    int levels = 0;
    for (; levels < kTerrainMaxLevels && in.levelColumns[levels] != 0; ++levels)
    {
        const int c = in.levelColumns[levels], r = in.levelRows[levels];
        // Each level lies within the level above it and the file holds its samples.
        // Each level halves the one above it, as the loader derives them.
        if (c != (columns >> levels) || r != (rows >> levels) || r < 1)
            return 1;
        needed += int64_t(c) * int64_t(r) * 16;
        if (needed > available)
            return 1;
        levelColumns[levels] = c;
        levelRows[levels] = r;
    }
    if (levels == 0)
        return 1;
    for (int l = 0; l < levels; ++l)
    {
        const size_t bytes = size_t(levelColumns[l]) * size_t(levelRows[l]) * 16;
        levelGrid[l] = static_cast<TFieldSample*>(MemoryAlloc(bytes));
        if (!levelGrid[l] || file->Read(levelGrid[l], int(bytes)) != int(bytes))
        {
            // Frees the levels already read too.
            _FreeLevelGrids();
            return 1;
        }
    }
    box.Set(TVector(-512, -50, -512, 1), TVector(512, 50, 512, 1));
    return 0;
}

// ---------------------------------------------------------------------------
// Initialisation

void TDynamicTerrain::Initialize(const TMatrix& m, const TBoundingBox& area, int a)
{
    // Found first but hidden only at the very end, so the early returns below leave the
    // placeholder visible.
    TNode* placeholder = gNodeManager ? gNodeManager->FindNode(TName("Terrain4")) : nullptr;
    memset(levelColumns, 0, sizeof(levelColumns));
    memset(levelRows, 0, sizeof(levelRows));
    if (pNode)
        pNode->SetWorldMatrix(m, gNodeForceUpdate);
    SetRenderQueue(FindQueue(TName("Normal")));
    const TVector size = area.GetSize();
    // Only a box large enough to create a terrain lets a missing file be created.
    const bool creatable = !(size.x < 10.0f && size.y < 10.0f && size.z < 10.0f);
    if (Load(creatable ? 1 : 0) != 0)
    {
        // With a small box a missing terrain is not an error, so nothing is logged.
        if (!creatable)
            return;
        TFileStream import;
        // An import file, when present and readable, takes precedence over generated ground.
        const bool imported = __FileExists("test.terrain") && import.Open("test.terrain", kStreamRead) == 1;
        int failed;
        if (imported)
        {
            failed = _ImportTerrain(&import);
            if (failed)
                LogError("TDynamicTerrain::Initialize", "'test.terrain' cannot be imported");
            else
                failed = WriteTerrainFile();
            // Needed on both outcomes, because WriteTerrainFile leaves the grids allocated.
            _FreeLevelGrids();
        }
        else
        {
            // Passed by address as the noise callback's user data, which makes the ground depend
            // on the terrain's position. It only has to live until CreateTerrainFile returns.
            TVector origin = m.GetTranslation();
            failed = CreateTerrainFile(m, area, a, __TerrainNoiseHeight, &origin);
        }
        if (imported)
            import.Close();
        // The new file is loaded like an existing one, so created and stored terrains go through
        // the same path.
        if (failed || Load(1) != 0)
        {
            LogError("TDynamicTerrain::Initialize", "'%s' cannot be created", name.GetString());
            return;
        }
        // Asked for only when the file was just created.
        if (gDynamicTerrainManager)
            gDynamicTerrainManager->RequestRebuildAll(1);
    }
    // The level's road curves become the editor's roads.
    if (TNode* curves = gNodeManager ? gNodeManager->FindNode(TName("curves")) : nullptr)
        for (int i = 0; i < curves->GetChildCount(); ++i)
        {
            TNode* child = curves->GetChild(i);
            // Children without a valid curve are skipped.
            const TCurve* curve = __NodeCurve(child);
            if (!curve)
                continue;
            // Room for the largest curve __NodeCurve accepts.
            TVector kept[1024];
            const int n = __FilterRoadPoints(curve->GetPoints(), curve->GetPointCount(), kept);
            gTerrainEditor->AddRoad(child->GetName(), kept, n);
        }
    if (gDynamicTerrainManager)
        gDynamicTerrainManager->LoadVegetation(__FormatTemp("%s.vegetation", name.GetString()));
    gTerrainLevelMeshes.InvalidateMeshes(this);
    // Reached only when a terrain was loaded, which now takes the placeholder's place.
    if (placeholder)
        placeholder->SetVisible(0, 0);
}
