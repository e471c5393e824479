#pragma once
// The dynamic terrain: one large, editable height field of 16-byte samples, cut into square pages
// that stream from the terrain file and its changes file, kept at up to 16 levels of detail (class
// 152, a render object). Heights change through pending changes that the update pass moves towards
// their targets on a worker thread; every changed sample is recorded in the edit marks that tell the
// level meshes and the physics patches what to rebuild.
//
// Locks, always in this order: "_CSTerrainUpdate" (change set), "_CSTerrainPage" (page loading and
// unloading), "_CS_Mark" (edit marks). Taking them in another order on one thread is a fatal error.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/stream/stream.h"
#include "core/system/name.h"
#include "core/system/sync.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "core/system/templates/sstring.h"
#include "engine/render/renderscene.h"

class TDynamicTerrain;
class TTexture;
struct TRoadSettings;

enum : int
{
    kClassDynamicTerrain = 152,
    kTerrainMaxLevels = 16,
    kTerrainMaxLoadedPages = 1024,
    kTerrainMaxChanges = 16384,
    kTerrainMaxMarks = 16,
    kTerrainHeaderSize = 348,
    kTerrainPageEntrySize = 24,
    kTerrainVersion = 1000,
    kTerrainEdgeFade = 10,
};

constexpr uint32_t kTerrainMagic = 0x7265746Fu;  // "oter"

// Page flags.
enum : uint8_t
{
    kPageLoaded = 0x02,       // in memory (never stored)
    kPageChanged = 0x04,      // changed since the last save
    kPageInChanges = 0x08,    // stored in the changes file
    kPageDeflated = 0x10,     // stored as a zlib stream
    kPageMeshRefresh = 0x20,  // the whole page's meshes are to be rewritten
    kPageStoredFlags = kPageChanged | kPageInChanges | kPageDeflated | kPageMeshRefresh,
};

// ---------------------------------------------------------------------------
// Samples

// One sample, 16 bytes, little-endian, bit-packed; every field is read and written through masks of
// the words it lies in, so that the neighbouring fields stay as they are.
struct TFieldSample
{
    uint8_t bytes[16];

    uint32_t _Word(int offset) const
    {
        uint32_t w;
        memcpy(&w, bytes + offset, 4);
        return w;
    }
    void _SetWord(int offset, uint32_t w) { memcpy(bytes + offset, &w, 4); }
    uint16_t _Half(int offset) const
    {
        uint16_t w;
        memcpy(&w, bytes + offset, 2);
        return w;
    }
    void _SetHalf(int offset, uint16_t w) { memcpy(bytes + offset, &w, 2); }

    // Height: metres = value x 100 / 65535 - 50.
    uint16_t GetRawHeight() const { return _Half(0); }
    void SetRawHeight(uint16_t value) { _SetHalf(0, value); }
    float GetHeight() const;
    // Plain write of a normalised height (0..1, clamped).
    void SetHeightNormalized(float n);
    // Write of a height in metres with the fade to 0 m over the ten outermost samples of the
    // terrain (column x, row y of a terrain of columns x rows samples).
    void SetHeight(float metres, int x, int y, const TDynamicTerrain* terrain);
    void SetHeightFaded(float metres, int x, int y, int columns, int rows);

    // Byte 2 holds the density, the surface kind and the quad diagonal. The worker's sweeps write the
    // kind and the density while the level meshes write the diagonal on the main thread, so byte 2
    // is read atomically and changed only by one atomic read-modify-write of its own bits.
    uint8_t _Byte2() const
    {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(bytes[2])).load(std::memory_order_relaxed);
    }
    void _ChangeByte2(uint8_t keep, uint8_t set)
    {
        std::atomic_ref<uint8_t> byte(bytes[2]);
        uint8_t old = byte.load(std::memory_order_relaxed);
        while (!byte.compare_exchange_weak(old, uint8_t((old & keep) | set), std::memory_order_relaxed))
        {
        }
    }
    int GetDensity() const { return _Byte2() & 0x0F; }
    // Clamped to 0..15 (a negative value gives 0).
    void SetDensity(int density);
    int GetSurfaceKind() const { return (_Byte2() >> 4) & 0x07; }
    void SetSurfaceKind(int kind) { _ChangeByte2(0x8F, uint8_t((kind & 7) << 4)); }
    int GetDiagonal() const { return _Byte2() >> 7; }
    void SetDiagonal(int on) { _ChangeByte2(0x7F, on ? 0x80 : 0); }

    // Road mapping: four 14-bit values standing for v x 0.001 - 8.
    int GetRoadValue(int index) const;
    float GetRoadMapping(int index) const { return GetRoadValue(index) * 0.001f - 8.0f; }
    // Pair 0 writes a and b, pair 1 c and d; every other bit is kept.
    void SetRoadMappingPair(int pair, float first, float second);
    void ClearRoadMapping() { memset(bytes + 3, 0, 7); }
    bool IsRoadMappingEmpty() const;

    // Five layer weights, each a 5-bit value / 31.
    int GetLayerValue(int layer) const { return int((_Word(10) >> (5 * layer)) & 31); }
    void GetLayerWeights(float weights[5]) const;
    void SetLayerWeights(const float weights[5]);

    // Colour: three 5-bit components, the first in bits 1-5 of the 16-bit word at byte 13.
    int GetColorValue(int component) const { return (_Half(13) >> (1 + 5 * component)) & 31; }
    void SetColor(int r, int g, int b);

    int GetToolValue() const { return bytes[15] & 0x7F; }
    // Above 127 stored as 127; below 0 as 0.
    void SetToolValue(int value);
    int GetRoadFlag() const { return bytes[15] >> 7; }
    void SetRoadFlag(int on) { bytes[15] = uint8_t((bytes[15] & 0x7F) | (on ? 0x80 : 0)); }

    // Every field the mean of the two samples'; the other bits are the first sample's.
    static TFieldSample Average(const TFieldSample& a, const TFieldSample& b);
};
static_assert(sizeof(TFieldSample) == 16);

// Metres per unit of a stored height (metres = value x 100 / 65535 - 50).
constexpr float kTerrainMetresPerUnit = 100.0f / 65535.0f;
// Height encoding: ceil(clamp(n, 0, 1) x 65535) of a normalised height.
uint16_t __EncodeTerrainHeight(float normalised);
float __DecodeTerrainHeight(uint16_t value);

// ---------------------------------------------------------------------------
// Pages

struct TPage;

// The memory of one loaded page.
struct TPageData
{
    float lastUse;
    TPage* page;
    TFieldSample* samples;
    TPageData* next;
    TPageData* previous;
};
static_assert(sizeof(TPageData) == 20);

// One page-table entry: the same 24 bytes in memory and in both terrain files.
struct TPage
{
    uint8_t flags;
    uint8_t level;
    uint8_t offsetHigh;  // file offset, bits 32-39
    uint8_t zero;
    int32_t originColumn;
    int32_t originRow;
    uint32_t offsetLow;  // file offset, bits 0-31
    int32_t size;        // stored size in bytes
    TPageData* data;     // a loaded page's memory; zero in files

    uint64_t GetOffset() const { return (uint64_t(offsetHigh) << 32) | offsetLow; }
    void SetOffset(uint64_t offset)
    {
        offsetHigh = uint8_t(offset >> 32);
        offsetLow = uint32_t(offset);
    }
    // The flags as another thread published them.
    uint8_t LoadFlags() const
    {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(flags)).load(std::memory_order_acquire);
    }
    void RaiseFlags(uint8_t bits);
    void ClearFlags(uint8_t bits);
    bool IsLoaded() const { return (LoadFlags() & kPageLoaded) != 0; }

    // Loads the page when it is not loaded (a request by its own origin).
    void Load(TDynamicTerrain* terrain);
    // Frees a loaded page; its unsaved change, if any, goes with it.
    void Unload(TDynamicTerrain* terrain);
    // A loaded page's last use becomes now.
    void Touch();
    // The page's sample at level coordinates (x, y), or null when they lie outside its block.
    TFieldSample* SampleAt(int x, int y, int side) const
    {
        if (!data || !data->samples)
            return nullptr;
        const int dx = x - originColumn, dy = y - originRow;
        if (dx < 0 || dy < 0 || dx >= side + 3 || dy >= side + 3)
            return nullptr;
        return data->samples + (size_t(dy) * size_t(side + 3) + size_t(dx));
    }
};
ONDA_STORED_LAYOUT(TPage, 24, flags, 0, level, 1, offsetHigh, 2, originColumn, 4, originRow, 8, offsetLow, 12, size,
                   16, data, 20);


// ---------------------------------------------------------------------------
// Sample references and pending changes

// A place that holds a copy of a level-0 sample: its page, and the sample there (null where the page
// is only marked changed).
struct TFieldSampleCopy
{
    TPage* page;
    TFieldSample* sample;
};

struct TFieldSampleId
{
    int32_t x;
    int32_t y;
    TDynamicTerrain* terrain;
    TFieldSample* sample;
    float weight;    // smoothing weight (0: none)
    float radius;    // smoothing radius in samples
    float elapsed;
    float duration;
    float start;     // metres
    float target;    // metres
    uint8_t tag;

    // The empty reference.
    static TFieldSampleId Empty();
    bool IsEmpty() const { return sample == nullptr; }
    // The height in metres; 0 when empty.
    float GetHeight() const { return sample ? sample->GetHeight() : 0.0f; }
    // Copies the changed level-0 sample into every page and level that holds it.
    void UpdateLevels() const;
    // The places UpdateLevels writes: its own page (no sample), the coarser levels' pages and the
    // neighbouring pages whose borders hold the sample. Answers their count.
    enum : int
    {
        kMaxCopies = 4 * kTerrainMaxLevels,
    };
    int GetCopies(TFieldSampleCopy* out) const;
};
ONDA_STORED_LAYOUT(TFieldSampleId, 44, x, 0, y, 4, terrain, 8, sample, 12, weight, 16, radius, 20, elapsed, 24,
                   duration, 28, start, 32, target, 36, tag, 40);

using TTerrainChange = TMapKey<TFieldSample*, TFieldSampleId>;
using TTerrainChangeSet = SSet<TTerrainChange, kTerrainMaxChanges, TFieldSample*, 0>;

// GetUpdateSample tags.
enum : int
{
    kUpdateTagAny = -2,   // the pending change whatever its tag
    kUpdateTagNew = -1,   // new changes only
};

// ---------------------------------------------------------------------------
// File header

struct TTerrainFileHeader
{
    uint32_t magic;
    int32_t version;
    int32_t columns;
    int32_t rows;
    int32_t samplesPerMetre;
    int32_t levelCount;
    int32_t pageCount;
    int32_t pagesX[kTerrainMaxLevels];
    int32_t pagesY[kTerrainMaxLevels];
    TBoundingBox box;
    TMatrix world;
    TMatrix frame;
};
ONDA_STORED_LAYOUT(TTerrainFileHeader, 348, magic, 0, version, 4, columns, 8, rows, 12, samplesPerMetre, 16,
                   levelCount, 20, pageCount, 24, pagesX, 28, pagesY, 92, box, 156, world, 220, frame, 284);

// The page geometry of a header: level sizes, page counts and where each level's entries start.
struct TTerrainGeometry
{
    int32_t side;  // page side P
    int32_t levels;
    int32_t pagesX[kTerrainMaxLevels];
    int32_t pagesY[kTerrainMaxLevels];
    int32_t columns[kTerrainMaxLevels];
    int32_t rows[kTerrainMaxLevels];
    int32_t start[kTerrainMaxLevels];
    int32_t pageCount;
};

// Largest terrain the files may describe (samples per side) and page table they may hold.
enum : int
{
    kTerrainMaxSide = 1 << 20,
    kTerrainMaxPages = 1 << 18,
};

// Checks a header: sizes, resolution, the per-level page counts against the level sizes, and their
// sum. 0 with the geometry filled, else 1 with the reason.
int __CheckTerrainHeader(const TTerrainFileHeader& header, TTerrainGeometry* geometry, const char** reason);
// Checks a page table against the geometry: every entry at its level and grid origin, known flags,
// a stored size that fits, and its bytes inside the file that holds it (changes-file entries are
// those with the changed or stored-in-changes flag when inChanges is set). 0, else 1 and the reason.
int __CheckPageTable(TPage* pages, const TTerrainGeometry& geometry, uint64_t terrainFileSize,
                     uint64_t changesFileSize, int inChanges, const char** reason);

// ---------------------------------------------------------------------------
// Edit marks (process-wide)

struct TEditMark
{
    int32_t minColumn;
    int32_t maxColumn;
    int32_t minRow;
    int32_t maxRow;
    int32_t state;
};

struct TEditMarks
{
    TEditMark mark[kTerrainMaxMarks];
    int32_t count;
    int32_t state;    // 0 outside an area, 1 inside, 2 inside an area started with the flag
    int32_t current;  // the mark an area in progress grows, or -1
};
extern TEditMarks gEditMarks;

// ---------------------------------------------------------------------------
// Locks

enum : int
{
    kTerrainLockUpdate = 0,
    kTerrainLockPage = 1,
    kTerrainLockMark = 2,
};
extern TCriticalSection& _CSTerrainUpdate;
extern TCriticalSection& _CSTerrainPage;
extern TCriticalSection& _CS_Mark;

// A terrain lock held for a scope. Entering a lock while this thread holds one that comes later in
// the order is the fatal error "lock order".
class TTerrainLock
{
public:
    TTerrainLock(int which, const char* holder);
    ~TTerrainLock();
    TTerrainLock(const TTerrainLock&) = delete;
    TTerrainLock& operator=(const TTerrainLock&) = delete;
    void Unlock();

private:
    int which;
    const char* holder;
    bool held;
};

// The half-page value g = 128 / r, shared by all terrains.
extern int32_t gTerrainHalfPage;

// The terrain's clock, in seconds: the steps of the frames the terrain manager's main-thread update
// has run. Pages are stamped with it when they are requested, idle on it and the physics patches
// regroup on it. It counts frames, not the wall clock, so that a game of fixed frame steps pages and
// regroups in the same frames however long each frame takes to compute (on a loaded machine the wall
// clock moved the regrouping to other frames, and the machines on the ground drove another way).
extern std::atomic<float> gTerrainClock;
float __TerrainNow();
// Moves the clock on by a frame's step (the manager's main-thread update; negative steps count none).
void __AdvanceTerrainClock(float seconds);

// Metres a cultivator contact moves between two sweeps, and the least move a cultivator sweep works
// for: each sweep works a band 0.4 m long, so sweeps this far apart leave no gap.
constexpr float kCultivatorStep = 0.2f;

// A clamped ramp: y0 below x0, y1 above x1, linear between.
float __ToolRamp(float x, float x0, float x1, float y0, float y1);
// Whether a size read from the level data can be worked with (finite, 0 to 50 m).
bool __ToolSizeUsable(float metres);

// A real truncated towards zero; values beyond the terrain's reach (and NaN) stay far outside it.
inline int __TerrainTrunc(float v)
{
    if (!(v > -1.0e9f))
        return -(1 << 30);
    if (!(v < 1.0e9f))
        return 1 << 30;
    return int(v);
}

// ---------------------------------------------------------------------------
// The terrain

// Level-0 height in metres of a terrain being created.
using TTerrainHeightFunction = float (*)(void* user, int column, int row);
// Finishes a level-0 sample of a terrain being created (its height, neutral colour and the rest set).
using TTerrainPaintFunction = void (*)(void* user, int column, int row, TFieldSample* sample);

class TDynamicTerrain : public TRenderObject
{
public:
    TDynamicTerrain();
    ~TDynamicTerrain() override;

    // Run-time state back to nothing loaded (also for records that come from cluster data).
    void _ResetRuntime();
    // Closes the files and frees the pages and the page table.
    void _Release();

    // TRenderObject: the level meshes draw the terrain.
    void RenderWithShader(TShader* shader) override;
    const TBoundingBox& GetBoundingBox() override { return box; }

    // ---- geometry ----
    int GetPageSide() const { return 2 * samplesPerMetre * gTerrainHalfPage; }
    int GetPageSamples() const { return (GetPageSide() + 3) * (GetPageSide() + 3); }
    int GetPageBytes() const { return GetPageSamples() * 16; }
    int GetLevelCount() const;
    int GetPageCount() const { return pages.GetCount(); }
    TPage* GetPageEntry(int index) { return &pages.data[index]; }
    // World position to level-0 column and row (reals, and truncated).
    void WorldToSample(const TVector& p, float* u, float* v) const
    {
        const float dx = p.x - frame.m[3][0], dy = p.y - frame.m[3][1], dz = p.z - frame.m[3][2];
        *u = float(columns) * (frame.m[0][0] * dx + frame.m[0][1] * dy + frame.m[0][2] * dz);
        *v = float(rows) * (frame.m[2][0] * dx + frame.m[2][1] * dy + frame.m[2][2] * dz);
    }
    void WorldToSample(const TVector& p, int* column, int* row) const
    {
        float u, v;
        WorldToSample(p, &u, &v);
        *column = __TerrainTrunc(u);
        *row = __TerrainTrunc(v);
    }
    // A sample's position on the terrain plane (height not included), w = 1.
    TVector SampleToWorld(float column, float row) const;
    TVector SampleToWorld(const TFieldSampleId& id) const { return SampleToWorld(float(id.x), float(id.y)); }

    // ---- files ----
    // missingIsFailure: a missing file answers 1 instead of the fatal error (creation path).
    int Load(int missingIsFailure = 0);
    int LoadChanges(const char* fileName);
    int SaveChanges(const char* fileName, int compress);
    int ResetChanges(const char* fileName);
    // Writes the terrain file (its name, or the path given) from the level grids in memory: 0, or 1
    // when it cannot be written.
    int WriteTerrainFile(const char* path = nullptr);
    // Sends and receives one changed page (multiplayer full sync).
    int WritePage(int index, TStream* stream);
    int ReadPage(TStream* stream);

    // ---- page cache ----
    TPage* GetPage(int column, int row, int level)
    {
        if (!terrainFile || !terrainFile->file)
            return nullptr;
        TPage* page = _PageEntry(column, row, level);
        if (!page)
            return nullptr;
        if (page->LoadFlags() & kPageLoaded)
        {
            std::atomic_ref<float>(page->data->lastUse).store(gTerrainClock.load(std::memory_order_relaxed),
                                                               std::memory_order_relaxed);
            return page;
        }
        return _LoadPage(page);
    }
    // The entry of the page that holds the sample, loaded or not (null without a page table).
    TPage* _PageEntry(int column, int row, int level)
    {
        if (level < 0 || level >= kTerrainMaxLevels || pagesX[level] <= 0 || pagesY[level] <= 0)
            return nullptr;
        const int side = GetPageSide();
        if (side <= 0)
            return nullptr;
        // Page sides of terrains whose resolution divides 128 are powers of two: a shift then.
        int x, y;
        if ((side & (side - 1)) == 0)
        {
            const int shift = __builtin_ctz(unsigned(side));
            x = column >> shift;
            y = row >> shift;
        }
        else
        {
            x = column / side;
            y = row / side;
        }
        x = x < 0 ? 0 : x >= pagesX[level] ? pagesX[level] - 1 : x;
        y = y < 0 ? 0 : y >= pagesY[level] ? pagesY[level] - 1 : y;
        const int index = levelStart[level] + y * pagesX[level] + x;
        return index < 0 || index >= pages.count ? nullptr : &pages.data[index];
    }
    // Loads a page that is not loaded, under "_CSTerrainPage".
    TPage* _LoadPage(TPage* page);
    void UnloadIdlePages(float step);
    void ClearLoadedPageData();
    void UnloadAllPages(int dropMeshes);
    TFieldSampleId GetSample(int column, int row, int mark);
    TFieldSampleId GetSampleAt(const TVector& position, int mark);
    // Whether a pending change lies in the page's samples (caller holds "_CSTerrainUpdate").
    bool _HasPendingChange(const TPage* page) const;

    // ---- edits ----
    static void MarkAreaStart(int flag);
    static void MarkAreaEnd();
    static void Mark(int column, int row);
    TFieldSampleId* GetUpdateSample(const TVector& position, int tag, int mark);
    void ThreadUpdate(float step);
    float GetAverageHeight(int column, int row, int distance);
    void InvalidatePatches();
    // Every pending change jumps to its target (and reaches every level); the set is emptied.
    void CompletePendingChanges();
    void ClearPendingChanges();

    // ---- ground work ----
    // Each sweep takes a pose whose rows are the across axis, up, forward and the position, works
    // the samples under it inside an edit mark and answers the worked area in m2. The tool contacts
    // run them on the terrain's worker; field work runs them on the main thread.
    float PloughSweep(const TMatrix& pose, float speed, int tagOffset, int flip);
    float CultivateSweep(const TMatrix& pose, float distance, const TBoundingBox& box, float toolStep, float unused,
                         int strong);
    float MarkSweep(const TMatrix& pose, const TBoundingBox& box, float toolStep, float densityStep);
    float StripSweep(const TMatrix& pose, float speed, const TBoundingBox& box);
    float WheelSweep(const TMatrix& pose, const TVector& velocity, float tyreWidth, float tyreRadius, float rolling,
                     float groundSpeed, float load, int contact, int wheel);
    // The day change: every stored or changed page loses its tool values.
    void ClearToolValues();
    // A soil-working tool's pass at the tool matrix: the plough sweep with the contact value as its
    // speed (nothing below 0.5, nor with the tool's up axis below 0.5 in y), the worked samples marked
    // 11 + kind; reversed turns the tool round (the soil goes to the other side).
    float ApplyTool(const TMatrix& tool, float contact, int kind, int reversed);
    // The ground worked across the tool's x axis over the box's x size, in a band 0.2 m before and
    // behind the tool, its working value raised by the strength: the cultivator sweep with the contact
    // value as the distance moved (nothing below 0.5), flag the strong pass.
    float ApplyBox(const TMatrix& tool, float contact, const TBoundingBox& box, float strength, float value, int flag);
    // Field work on the main thread: the pending sample edits advance by the frame time (so that the
    // edited ground shows at once), then the loaded, unchanged pages not used for 5 s go and the
    // meshes are refreshed.
    void UpdateChanges(float step);

    // ---- brush ----
    // One circular stroke over the level-0 samples around the centre: b the worked diameter, a the
    // falloff's shape diameter (metres), c the strength, d the largest height change against a
    // sample's value from before the editor's open undo step; mode 0 height (type 0 raise, 1 lower,
    // 2 smooth, 3 noise), 1 paint (layer 0-4, 100 clears all paint), any other only copies the
    // touched samples into the levels. Answers the centre with y the centre sample's new height.
    TVector Brush(const TVector& centre, float a, float b, float c, float d, int mode, int type, int layer);

    // ---- roads (the editor library's roads) ----
    // The level road stamp at a frame whose rows are across, up, along and the centre: pass 0 lays a
    // 4 m road (nothing for |width| < 0.5), pass 1 smooths its shoulders.
    void StampRoad(const TMatrix& frame, float width, int pass);
    // The editor road stamp with a road's settings: pass 0 lays the road, 1 smooths the shoulders, 2
    // the centre; travelled is the distance along the road (it drives the width and height noise).
    void StampEditorRoad(const TMatrix& frame, TRoadSettings settings, int pass, float travelled);
    // A road along the curve of the named scene node, recorded as two editor undo steps: 0 done, 1 no
    // such node, 2 the node carries no curve.
    int CreateRoadFromCurve(const char* nodeName);

    // ---- offline maintenance (library farm_terrainmaintenance) ----
    // Each answers 0 when done, 1 when it did nothing (the reason logged) or failed with the files left
    // as they were.
    // Folds the changes into a new terrain file (pages deflated with compress) and loads it.
    int ApplyChanges(int compress);
    // Doubles the resolution: a new level 0 of upsampled samples, every old level one up.
    int IncreaseDetail();
    // In place, on raw pages without stored changes: the coarser levels from level 0; level-0 holes
    // from the coarser levels; the density classes of level 0; the ground smoothed at regular points.
    int RebuildLOD();
    int RebuildLOD0();
    int RebuildDensity();
    int FixHoles();
    // Every sample's colour tint back to neutral, into the changes file.
    int FloodColor();
    // The vegetation instances set onto the ground.
    int SnapVegetation();
    // One level and the vegetation as a Wavefront OBJ file "<terrain>.export.obj".
    int ExportObj(int level);

    // ---- initialisation and creation ----
    void Initialize(const TMatrix& world, const TBoundingBox& box, int samplesPerMetre);
    // Makes the level grids of a terrain placed by the matrix over the box (its size in metres) at
    // that resolution, level-0 heights in metres from the function (and each sample finished by the
    // paint function when given): 0, or 1 when they cannot be made.
    int CreateLevels(const TMatrix& world, const TBoundingBox& box, int samplesPerMetre,
                     TTerrainHeightFunction height, void* user,
                     TTerrainPaintFunction paint = nullptr, void* paintUser = nullptr);
    // The level grids made, written as the terrain file, and freed: 0, or 1.
    int CreateTerrainFile(const TMatrix& world, const TBoundingBox& box, int samplesPerMetre,
                          TTerrainHeightFunction height, void* user,
                          TTerrainPaintFunction paint = nullptr, void* paintUser = nullptr);

public:
    TTexture* aTexture[15];
    SArray<TPageData, kTerrainMaxLoadedPages, 1> pagePool;
    SArray<TPageData*, kTerrainMaxLoadedPages, 0> freePages;
    TPageData* loadedFirst;
    TPageData* loadedLast;
    SString<64> name;
    TMatrix world;
    TBoundingBox box;
    TMatrix frame;
    SArray<TName, 16, 0> nameList[2];
    int32_t columns;
    int32_t rows;
    int32_t samplesPerMetre;
    float spacing;
    int32_t levelColumns[kTerrainMaxLevels];
    int32_t levelRows[kTerrainMaxLevels];
    TFileStream* terrainFile;
    TFileStream* changesFile;
    int32_t pagesX[kTerrainMaxLevels];
    int32_t pagesY[kTerrainMaxLevels];
    DArray<TPage, 0> pages;
    int32_t levelStart[kTerrainMaxLevels];
    TTerrainChangeSet changes;
    int32_t editCounter;
    int32_t renderPatchCount;
    // The level grids of a terrain being created (run time only, empty otherwise).
    TFieldSample* levelGrid[kTerrainMaxLevels];
    uint8_t reserved[4];

    // ---- internal steps ----
    TPageData* _TakePageData();
    void _ReleasePageData(TPageData* data);
    // Frees the oldest idle page without unsaved change (caller holds "_CSTerrainPage"); false when
    // there is none.
    bool _EvictIdlePage();
    // Reads a page's samples from the file that holds it: false (zeros, logged) when they cannot be read.
    bool _ReadPageSamples(TPage* page, TFieldSample* samples);
    int _WritePageTable(TFileStream* stream, const TPage* table, int count);
    void _FreeLevelGrids();
    // Reads "test.terrain" into the level grids: 0, or 1 when it does not describe a terrain.
    int _ImportTerrain(TFileStream* file);
};
ONDA_STORED_LAYOUT(TDynamicTerrain, 811948, aTexture, 28, pagePool, 88, freePages, 20572, loadedFirst, 24672, name,
                   24680, world, 24748, box, 24812, frame, 24876, nameList, 24940, columns, 25076, levelColumns, 25092,
                   terrainFile, 25220, pagesX, 25228, pages, 25356, levelStart, 25368, changes, 25432, editCounter,
                   811872, renderPatchCount, 811876, levelGrid, 811880);


// Appending to and unlinking from a doubly linked list whose links are members of its items.
template <class T, T* T::*Previous, T* T::*Next>
struct TTerrainList
{
    static void Append(T*& first, T*& last, T* item)
    {
        item->*Previous = last;
        item->*Next = nullptr;
        (last ? last->*Next : first) = item;
        last = item;
    }
    static void Unlink(T*& first, T*& last, T* item)
    {
        (item->*Previous ? item->*Previous->*Next : first) = item->*Next;
        (item->*Next ? item->*Next->*Previous : last) = item->*Previous;
        item->*Previous = item->*Next = nullptr;
    }
};

// The ground a terrain is created with: 0 to 0.1 m of fractal noise over the sample grid from the
// origin (a TVector, the terrain's placement).
float __TerrainNoiseHeight(void* origin, int column, int row);

// The terrain's fade: e = min(x, W - x - 1, y, H - y - 1, 10).
int __TerrainEdgeDistance(int x, int y, int columns, int rows);
class TNode;
class TCurve;
// The curve a node carries as its user data, or null when the records cannot hold one.
const TCurve* __NodeCurve(TNode* node);
// The points of a road curve that are kept: the first, then each one more than 5 m from the last kept.
int __FilterRoadPoints(const TVector* points, int count, TVector* kept);
