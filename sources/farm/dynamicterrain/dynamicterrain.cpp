// The terrain object (class 152): its run-time state, the mapping between samples and world
// positions, and the terrain files: the terrain file that holds the terrain as created, the changes
// file that holds the pages changed since, and the single pages of the multiplayer full sync.
#include "farm/dynamicterrain/dynamicterrain.h"

#include <cmath>
#include <string>
#include <zlib.h>

#include "core/compression/compression.h"
#include "core/system/fatal.h"
#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/levelmeshes.h"

// Load sets this to 128 / samplesPerMetre, so the starting value of 32 matches 4 samples per
// metre. It is one global for all terrains: the terrain loaded last decides it.
int32_t gTerrainHalfPage = 32;

namespace
{
// The source the terrain file's fatal errors name.
const char* const kSource = "sources/farm/dynamicterrain/dynamicterrain";


// Callers pass the address of a first member and a count of 16, so the check runs on through the
// floats stored directly behind it.
bool Finite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// A null or closed file counts as 0 bytes. Page sizes must be above zero, so __CheckPageTable then
// rejects every page said to lie in that file.
uint64_t FileSize(TFileStream* file)
{
    return file && file->IsOpen() ? uint64_t(file->GetSize64()) : 0;
}

// Reads exactly n bytes.
bool ReadAll(TStream* stream, void* buffer, int64_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    while (n > 0)
    {
        // Read takes an int count, so a 64-bit length goes in pieces of at most 1 GiB. A short
        // read ends the loop with false, and the buffer may then be partly filled.
        const int chunk = n > (1 << 30) ? (1 << 30) : int(n);
        if (stream->Read(out, chunk) != chunk)
            return false;
        out += chunk;
        n -= chunk;
    }
    return true;
}

bool WriteAll(TStream* stream, const void* buffer, int n)
{
    return n == 0 || stream->Write(buffer, n) == n;
}

// A changes file's header: the magic, the version and 340 zero bytes.
bool WriteChangesHeader(TStream* stream)
{
    // The zeros do no harm: LoadChanges seeks past the header and takes the level layout from the
    // terrain already loaded.
    uint8_t header[kTerrainHeaderSize] = {};
    const uint32_t magic = kTerrainMagic;
    const int32_t version = kTerrainVersion;
    memcpy(header, &magic, 4);
    memcpy(header + 4, &version, 4);
    return WriteAll(stream, header, kTerrainHeaderSize);
}

// Flushes and closes a written file; false when anything did not reach the file.
bool Finish(TFileStream* stream)
{
    // ferror also reports a write that failed earlier, which a successful flush alone would not
    // show. The handle is taken out of the stream before fclose, so the stream never holds a
    // closed one.
    const bool flushed = stream->Flush() == 0 && !ferror(stream->GetHandle());
    FILE* handle = stream->file;
    stream->file = nullptr;
    return fclose(handle) == 0 && flushed;
}

// Every byte of an open file into a new file, read under the page lock (pages are read from the same
// stream): false when anything could not be read or written.
bool CopyOpenFile(TFileStream* from, const char* to)
{
    TTerrainLock lock(kTerrainLockPage, "TDynamicTerrain::SaveChanges");
    const int64_t size = from->IsOpen() ? from->GetSize64() : -1;
    if (size < 0 || from->Seek64(0, kSeekStart) != 0)
        return false;
    TFileStream out;
    if (out.Open(to, kStreamWrite) != 1)
        return false;
    // Copies in pieces of 64 KiB: 150000 bytes go as 65536, 65536 and 18928.
    static constexpr int kChunk = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(MemoryAlloc(kChunk));
    bool ok = buffer != nullptr;
    for (int64_t left = size; ok && left > 0;)
    {
        const int n = int(std::min<int64_t>(left, kChunk));
        ok = from->Read(buffer, n) == n && WriteAll(&out, buffer, n);
        left -= n;
    }
    MemoryFree(buffer);
    // Finish stands first so that the new file is closed even when the copying failed. Removing
    // the partial file is left to the caller.
    return Finish(&out) && ok;
}

// Takes the pointer by reference and clears it, so a second call for the same member does nothing.
void Free(TFileStream*& stream)
{
    if (stream)
        Delete(stream);
    stream = nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// The object

TDynamicTerrain::TDynamicTerrain()
{
    memset(aTexture, 0, sizeof(aTexture));
    name.Set("");
    world = frame = TMatrix::cIdentity;
    memset(&box, 0, sizeof(box));
    nameList[0].SetCount(0);
    nameList[1].SetCount(0);
    terrainFile = changesFile = nullptr;
    _ResetRuntime();
    typeName = TName("TDynamicTerrain");
    className = TName("TDynamicTerrain");
}

TDynamicTerrain::~TDynamicTerrain()
{
    _Release();
}

// Runs on loaded records before their virtual tables are restored (see the manager's SetArray).
__attribute__((no_sanitize("vptr"))) void TDynamicTerrain::_ResetRuntime()
{
    // Overwrites counts and pointers without freeing what they refer to. An object that owns pages
    // or open files must go through _Release first, or they are lost. No virtual method may be
    // called here, since the virtual table may not be in place yet.
    pagePool.count = 0;
    freePages.count = 0;
    loadedFirst = loadedLast = nullptr;
    columns = rows = 0;
    samplesPerMetre = 0;
    spacing = 0.0f;
    memset(levelColumns, 0, sizeof(levelColumns));
    memset(levelRows, 0, sizeof(levelRows));
    terrainFile = changesFile = nullptr;
    memset(pagesX, 0, sizeof(pagesX));
    memset(pagesY, 0, sizeof(pagesY));
    pages.capacity = pages.count = 0;
    pages.data = nullptr;
    memset(levelStart, 0, sizeof(levelStart));
    changes.flag = 0;
    changes.items.count = 0;
    editCounter = 0;
    renderPatchCount = 0;
    memset(levelGrid, 0, sizeof(levelGrid));
}

void TDynamicTerrain::_Release()
{
    // The page table holds the pointers to the loaded samples, so the pages are unloaded before
    // the table is cleared.
    if (pages.data)
        UnloadAllPages(0);
    Free(terrainFile);
    Free(changesFile);
    pages.Clear();
    _FreeLevelGrids();
    changes.Clear();
}

void TDynamicTerrain::RenderWithShader(TShader* shader)
{
    gTerrainLevelMeshes.Render(this, shader);
}

// The levels in use come first and end at the first zero in pagesX: 8, 4, 2, 0 gives 3. Entries
// after that zero are not looked at.
int TDynamicTerrain::GetLevelCount() const
{
    int n = 0;
    while (n < kTerrainMaxLevels && pagesX[n] != 0)
        ++n;
    return n;
}

// Maps a sample, fractions allowed, to its share of the box and then through the world matrix:
// with 1000 columns over a box 250 wide, column 400 lies 100 along the terrain's own x axis. The
// local height is taken as 0, so the result's y is not the ground's height. A terrain without
// samples maps to its origin.
TVector TDynamicTerrain::SampleToWorld(float column, float row) const
{
    const float sx = columns ? column * box.size.x / float(columns) : 0.0f;
    const float sz = rows ? row * box.size.z / float(rows) : 0.0f;
    return TVector(world.m[3][0] + world.m[0][0] * sx + world.m[2][0] * sz,
                   world.m[3][1] + world.m[0][1] * sx + world.m[2][1] * sz,
                   world.m[3][2] + world.m[0][2] * sx + world.m[2][2] * sz, 1.0f);
}

// ---------------------------------------------------------------------------
// Checks of the files

int __CheckTerrainHeader(const TTerrainFileHeader& h, TTerrainGeometry* g, const char** reason)
{
    *reason = nullptr;
    // These limits come first because the code below divides by samplesPerMetre and multiplies the
    // page counts. On any failure the caller gets 1 and a reason, and must not use the geometry,
    // which may be half filled.
    if (h.columns < 1 || h.rows < 1 || h.columns > kTerrainMaxSide || h.rows > kTerrainMaxSide)
        *reason = "sample counts out of range";
    else if (h.samplesPerMetre < 1 || h.samplesPerMetre > 128)
        *reason = "samples per metre out of range";
    else if (!Finite(&h.box.centre.x, 16) || !Finite(&h.world.m[0][0], 16) || !Finite(&h.frame.m[0][0], 16))
        *reason = "box or matrices not finite";
    if (*reason)
        return 1;
    // The side of a page in samples, rounded down to a multiple of 2 * samplesPerMetre: 4 gives 2
    // * 4 * 32 = 256, while 3 gives 2 * 3 * 42 = 252.
    g->side = 2 * h.samplesPerMetre * (128 / h.samplesPerMetre);
    g->levels = 0;
    int64_t total = 0;
    int c = h.columns, r = h.rows;
    for (int l = 0; l < kTerrainMaxLevels && h.pagesX[l] != 0; ++l)
    {
        // Rounds up, so that a partly filled last page counts: 1000 columns with a side of 256
        // need (1000 + 255) / 256 = 4 pages. More pages than needed are accepted, fewer are not.
        const int needX = (c + g->side - 1) / g->side, needY = (r + g->side - 1) / g->side;
        if (c < 1 || r < 1 || h.pagesX[l] < needX || h.pagesY[l] < needY || h.pagesX[l] > kTerrainMaxPages ||
            h.pagesY[l] > kTerrainMaxPages)
        {
            *reason = "page counts do not fit the levels";
            return 1;
        }
        g->pagesX[l] = h.pagesX[l];
        g->pagesY[l] = h.pagesY[l];
        g->columns[l] = c;
        g->rows[l] = r;
        // The levels lie one after another in the page table, and each starts where the pages
        // before it end: levels of 4 x 4 and 2 x 2 pages start at 0 and 16, with a total of 20.
        // The limit on the total keeps these values within 32 bits.
        g->start[l] = int32_t(total);
        total += int64_t(h.pagesX[l]) * int64_t(h.pagesY[l]);
        if (total > kTerrainMaxPages)
        {
            *reason = "too many pages";
            return 1;
        }
        g->levels = l + 1;
        // Each level has half the samples of the one before, an odd one dropped: 125 becomes 62. A
        // level whose count has sunk to 0 fails the check above.
        c /= 2;
        r /= 2;
    }
    // The sum must match exactly, because pageCount is the length of the table read next and the
    // level starts index into it.
    if (g->levels == 0 || total != h.pageCount)
    {
        *reason = "page count does not match the levels";
        return 1;
    }
    // Unused levels are zeroed, since Load and GeometryOf copy all kTerrainMaxLevels entries.
    for (int l = g->levels; l < kTerrainMaxLevels; ++l)
        g->pagesX[l] = g->pagesY[l] = g->columns[l] = g->rows[l] = g->start[l] = 0;
    g->pageCount = int32_t(total);
    return 0;
}

int __CheckPageTable(TPage* table, const TTerrainGeometry& g, uint64_t terrainSize, uint64_t changesSize, int inChanges,
                     const char** reason)
{
    // A page stores side + 3 samples each way at 16 bytes each: a side of 256 gives 259 * 259 * 16
    // = 1073296 bytes. Neighbouring pages therefore overlap.
    const uint32_t raw = uint32_t(g.side + 3) * uint32_t(g.side + 3) * 16u;
    // A page may be stored raw or deflated, and deflating can make data grow, so the larger of the
    // two bounds is the limit.
    const uint64_t largest = compressBound(raw) > raw ? uint64_t(compressBound(raw)) : raw;
    *reason = nullptr;
    for (int l = 0; l < g.levels; ++l)
        for (int row = 0; row < g.pagesY[l]; ++row)
            for (int column = 0; column < g.pagesX[l]; ++column)
            {
                // Pages lie row by row within their level. Each begins one sample before its own
                // cells: with a side of 256, the page in column 1 has its origin at 255.
                TPage& p = table[g.start[l] + row * g.pagesX[l] + column];
                // Either flag means the page's bytes are looked for in the changes file, so its
                // range is checked against that file's size instead of the terrain file's.
                const bool stored = (p.flags & (kPageChanged | kPageInChanges)) != 0;
                if (p.flags & ~(kPageStoredFlags | kPageLoaded))
                    *reason = "unknown page flags";
                else if (p.level != l || p.originColumn != column * g.side - 1 || p.originRow != row * g.side - 1)
                    *reason = "a page out of its place";
                else if (p.size <= 0 || uint64_t(p.size) > largest)
                    *reason = "a page size out of range";
                else if (stored && !inChanges)
                    *reason = "a page of the terrain file marked as changed";
                else if (p.GetOffset() + uint64_t(p.size) > (stored ? changesSize : terrainSize))
                    *reason = "a page beyond the end of its file";
                if (*reason)
                    return 1;
                // A table written while pages were loaded still says so: they are not loaded here.
                p.flags &= uint8_t(~kPageLoaded);
                // Pointer bytes read from a file mean nothing in this run.
                p.data = nullptr;
            }
    return 0;
}

namespace
{
// The page geometry of a loaded terrain.
TTerrainGeometry GeometryOf(const TDynamicTerrain* t)
{
    // LoadChanges and ResetChanges check a newly read table against this, so a table can replace
    // the one in use only if it has the same layout.
    TTerrainGeometry g;
    g.side = t->GetPageSide();
    g.levels = t->GetLevelCount();
    for (int l = 0; l < kTerrainMaxLevels; ++l)
    {
        g.pagesX[l] = t->pagesX[l];
        g.pagesY[l] = t->pagesY[l];
        g.columns[l] = t->levelColumns[l];
        g.rows[l] = t->levelRows[l];
        g.start[l] = t->levelStart[l];
    }
    g.pageCount = t->pages.GetCount();
    return g;
}

// Reads a page table at byte 348 of a file and checks it.
bool ReadPageTable(TFileStream* file, DArray<TPage, 0>* table, int count, const TTerrainGeometry& g,
                   uint64_t terrainSize, uint64_t changesSize, int inChanges, const char** reason)
{
    *reason = "the page table cannot be read";
    // The reason set above covers a failed allocation, seek or read. Once the table is read,
    // __CheckPageTable replaces it with its own, or with null on success.
    table->Clear();
    table->_Resize(count);
    if (table->GetCapacity() != count)
        return false;
    table->count = count;
    if (file->Seek64(kTerrainHeaderSize, kSeekStart) != 0 || !ReadAll(file, table->data, int64_t(count) * 24))
        return false;
    return __CheckPageTable(table->data, g, terrainSize, changesSize, inChanges, reason) == 0;
}
}  // namespace

// Cleans a copy, because the table in use still needs its loaded flags and pointers. Writes at the
// stream's current position, so the caller must stand right behind the header. Returns 0 on
// success, unlike the bool helpers above.
int TDynamicTerrain::_WritePageTable(TFileStream* stream, const TPage* table, int count)
{
    DArray<TPage, 0> stored;
    stored._Resize(count);
    if (stored.GetCapacity() != count)
        return 1;
    for (int i = 0; i < count; ++i)
    {
        TPage p = table[i];
        p.flags = uint8_t(p.flags & ~kPageLoaded);
        p.data = nullptr;
        stored.data[i] = p;
    }
    stored.count = count;
    return WriteAll(stream, stored.data, count * 24) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Loading

int TDynamicTerrain::Load(int missingIsFailure)
{
    const char* fileName = name.GetString();
    LogMessage("TDynamicTerrain::Load", "%s", fileName);
    Free(terrainFile);
    auto* file = New<TFileStream>();
    if (!__FileExists(fileName) || !file->Open(fileName, kStreamRead))
    {
        Delete(file);
        // A missing file is the one failure that can be returned to the caller. An unreadable
        // header or a corrupted table always aborts.
        if (missingIsFailure)
            return 1;
        __Abort("TDynamicTerrain::Load", kSource, __LINE__, "missing resource '%s'", fileName);
    }
    TTerrainFileHeader header;
    if (file->Read(&header, kTerrainHeaderSize) != kTerrainHeaderSize)
    {
        Delete(file);
        __Abort("TDynamicTerrain::Load", kSource, __LINE__, "unable to read file header");
    }
    // Header and table are checked in locals, so the old pages, changes and matrices are replaced
    // only after both have passed. With a changes size and flag of 0, no page may claim to lie in
    // a changes file.
    TTerrainGeometry g;
    const char* reason = nullptr;
    DArray<TPage, 0> table;
    if (__CheckTerrainHeader(header, &g, &reason) != 0 ||
        !ReadPageTable(file, &table, g.pageCount, g, FileSize(file), 0, 0, &reason))
    {
        LogError("TDynamicTerrain::Load", "'%s': %s", fileName, reason);
        Delete(file);
        table.Clear();
        __Abort("TDynamicTerrain::Load", kSource, __LINE__, "file corrupted");
    }
    // The pages and pending changes of a terrain loaded before belong to its old table.
    if (pages.GetCount() > 0)
    {
        ClearPendingChanges();
        UnloadAllPages(1);
    }
    Free(changesFile);
    terrainFile = file;

    // The box is made 50 higher and 50 deeper than stored: heights from 0 to 20 become -50 to 70.
    box = header.box;
    TVector low = box.box.min, high = box.box.max;
    low.y -= 50.0f;
    high.y += 50.0f;
    box.Set(low, high);
    world = header.world;
    frame = header.frame;
    if (pNode)
        pNode->SetWorldMatrix(world, gNodeForceUpdate);
    samplesPerMetre = header.samplesPerMetre;
    spacing = 1.0f / float(samplesPerMetre);
    gTerrainHalfPage = 128 / samplesPerMetre;
    columns = header.columns;
    rows = header.rows;
    // Hands the table over without copying its records. The level fields must follow before
    // LoadChanges, which builds its geometry from them.
    pages = static_cast<DArray<TPage, 0>&&>(table);
    for (int l = 0; l < kTerrainMaxLevels; ++l)
    {
        pagesX[l] = header.pagesX[l];
        pagesY[l] = header.pagesY[l];
        levelStart[l] = g.start[l];
        levelColumns[l] = g.columns[l];
        levelRows[l] = g.rows[l];
    }
    // The result is ignored on purpose: a terrain without a changes file beside it is used as
    // created.
    LoadChanges(__FormatTemp("%s.save", fileName));
    LogMessage("TDynamicTerrain::Load", "done");
    return 0;
}

int TDynamicTerrain::LoadChanges(const char* fileName)
{
    if (!fileName || pages.GetCount() == 0 || !__FileExists(fileName))
        return 1;
    auto* file = New<TFileStream>();
    if (!file->Open(fileName, kStreamRead))
    {
        Delete(file);
        return 1;
    }
    LogMessage("TDynamicTerrain::LoadChanges", "%s", fileName);
    // A changes file that does not fit the terrain is skipped: the changes in use stay.
    const TTerrainGeometry g = GeometryOf(this);
    DArray<TPage, 0> table;
    const char* reason = nullptr;
    const uint64_t size = FileSize(file);
    // The smallest possible file is a header and a full table: with 20 pages, 348 + 20 * 24 = 828
    // bytes.
    if (size < uint64_t(kTerrainHeaderSize) + uint64_t(pages.GetCount()) * 24)
        reason = "shorter than its page table";
    if (reason || !ReadPageTable(file, &table, pages.GetCount(), g, FileSize(terrainFile), size, 1, &reason))
    {
        LogError("TDynamicTerrain::LoadChanges", "'%s': %s: the file is skipped", fileName, reason);
        Delete(file);
        return 1;
    }
    Free(changesFile);
    // The file stays open, since the pages that lie in it are read from it when they are loaded.
    changesFile = file;
    ClearPendingChanges();
    UnloadAllPages(1);
    // The records hold the pointers to loaded samples, so this must come after UnloadAllPages, or
    // that memory would be lost. The check above has made sure that both tables have the same
    // count.
    memcpy(static_cast<void*>(pages.data), table.data, size_t(pages.GetCount()) * 24);
    if (gDynamicTerrainManager)
    {
        gDynamicTerrainManager->ReleaseAllHeightFields();
        gDynamicTerrainManager->RequestRebuildAll(1);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Saving

int TDynamicTerrain::SaveChanges(const char* fileName, int compress)
{
    // Everything is written to a temporary file that is moved over the target at the end, so a
    // failure on the way leaves the target as it was.
    if (pages.GetCount() == 0 || !fileName || !*fileName)
        return 1;
    // Pending changes reach their targets (and every level) before the pages are written.
    CompletePendingChanges();
    const std::string target = fileName, temp = target + ".temp";
    // The pages written so far live in the open changes file: the new file starts as its copy, read
    // from the open stream (the file it was opened from may be gone with the saved game it belonged to).
    const bool copied = changesFile != nullptr;
    if (copied && !CopyOpenFile(changesFile, temp.c_str()))
    {
        __FileDelete(temp.c_str());
        LogError("TDynamicTerrain::SaveChanges", "the open changes file cannot be copied to '%s'", temp.c_str());
        return 1;
    }
    auto* out = New<TFileStream>();
    // A copy is opened for reading and writing to keep its contents, as unchanged pages are not
    // written again.
    if (!out->Open(temp.c_str(), copied ? kStreamReadWrite : kStreamWrite))
    {
        Delete(out);
        __FileDelete(temp.c_str());
        LogError("TDynamicTerrain::SaveChanges", "'%s' cannot be created", temp.c_str());
        return 1;
    }
    const int count = pages.GetCount();
    DArray<TPage, 0> before;
    // The loop below changes offsets, sizes and flags before each page is written. This snapshot
    // lets a failure put them back.
    before.Copy(pages);
    const int raw = GetPageBytes();
    const uint32_t bound = uint32_t(compressBound(uLong(raw)));
    auto* buffer = static_cast<uint8_t*>(MemoryAlloc(std::max<size_t>(size_t(raw) + 1024, bound)));
    // This first table reserves its room, so that pages appended at the end land behind it. Its
    // offsets are not final, and it is written again after the loop.
    bool ok = buffer && before.GetCount() == count && WriteChangesHeader(out) && _WritePageTable(out, pages.data, count) == 0;
    int changed = 0, added = 0;
    for (int i = 0; ok && i < count; ++i)
    {
        TPage* p = &pages.data[i];
        if (!(p->LoadFlags() & kPageChanged))
        {
            p->Unload(this);
            continue;
        }
        ++changed;
        p->Load(this);
        if (!p->IsLoaded())
        {
            ok = false;
            break;
        }
        const void* bytes = p->data->samples;
        uint32_t n = uint32_t(raw);
        bool deflated = false;
        if (compress)
        {
            uint32_t size = std::max<uint32_t>(uint32_t(raw) + 1024, bound);
            // When deflating does not reach its end, the raw samples are written instead and the
            // page does not get the deflated flag.
            if (CompressBuffer(p->data->samples, uint32_t(raw), buffer, &size) == Z_STREAM_END)
            {
                bytes = buffer;
                n = size;
                deflated = true;
            }
        }
        // A page goes back into its old place if it fits: 480000 bytes fit where 500000 lay. Its
        // size is then 480000, so a later 490000 is appended, and the old place stays unused in
        // the file.
        if ((p->LoadFlags() & kPageInChanges) && uint32_t(p->size) >= n)
            ok = out->Seek64(int64_t(p->GetOffset()), kSeekStart) == 0;
        else
        {
            ok = out->Seek64(0, kSeekEnd) == 0;
            ++added;
        }
        const int64_t position = out->GetPosition64();
        // A page's offset must stay below 2^40.
        ok = ok && position >= 0 && position < (int64_t(1) << 40);
        if (!ok)
            break;
        p->ClearFlags(kPageChanged | kPageDeflated);
        p->RaiseFlags(uint8_t(kPageInChanges | (deflated ? kPageDeflated : 0)));
        p->SetOffset(uint64_t(position));
        p->size = int32_t(n);
        ok = WriteAll(out, bytes, int(n));
    }
    ok = ok && out->Seek64(kTerrainHeaderSize, kSeekStart) == 0 && _WritePageTable(out, pages.data, count) == 0;
    ok = Finish(out) && ok;
    Delete(out);
    MemoryFree(buffer);
    if (ok && __FileMove(temp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok)
    {
        // The table describes the files as they were; changed pages stay in memory with their change.
        for (int i = 0; i < count && i < before.GetCount(); ++i)
        {
            TPage& p = pages.data[i];
            const TPage& b = before.data[i];
            // The loaded flag is taken from the page as it is now, since the loop has loaded and
            // unloaded pages after the snapshot. The data pointer is left alone for the same
            // reason.
            p.flags = uint8_t((b.flags & ~kPageLoaded) | (p.LoadFlags() & kPageLoaded));
            p.offsetHigh = b.offsetHigh;
            p.offsetLow = b.offsetLow;
            p.size = b.size;
        }
        __FileDelete(temp.c_str());
        LogError("TDynamicTerrain::SaveChanges", "'%s' cannot be written", fileName);
        return 1;
    }
    Free(changesFile);
    // The changed pages are in the file now, so no memory copy is needed. Later loads read through
    // the reopened file.
    for (int i = 0; i < count; ++i)
        pages.data[i].Unload(this);
    gTerrainEditor->SetStatus(
        __FormatTemp("Save done (%d pages changed, %d pages added)", changed, added), 0.0f);
    auto* reopened = New<TFileStream>();
    if (!reopened->Open(fileName, kStreamRead))
    {
        Delete(reopened);
        return 1;
    }
    changesFile = reopened;
    return 0;
}

int TDynamicTerrain::ResetChanges(const char* fileName)
{
    if (pages.GetCount() == 0)
        return 1;
    ClearPendingChanges();
    Free(changesFile);
    UnloadAllPages(0);
    const TTerrainGeometry g = GeometryOf(this);
    DArray<TPage, 0> table;
    const char* reason = nullptr;
    if (!terrainFile || !ReadPageTable(terrainFile, &table, pages.GetCount(), g, FileSize(terrainFile), 0, 0, &reason))
    {
        LogError("TDynamicTerrain::ResetChanges", "'%s': %s", name.GetString(), reason ? reason : "no terrain file");
        return 1;
    }
    memcpy(static_cast<void*>(pages.data), table.data, size_t(pages.GetCount()) * 24);
    // Without a file name the terrain goes back to its created state in memory alone, with no
    // changes file open.
    if (!fileName)
        return 0;
    const std::string temp = std::string(fileName) + ".temp";
    auto* out = New<TFileStream>();
    // The new file holds a header and a table but no samples: all its entries point into the
    // terrain file.
    bool ok = out->Open(temp.c_str(), kStreamWrite | kStreamCreateFolders) == 1 && WriteChangesHeader(out) &&
              _WritePageTable(out, pages.data, pages.GetCount()) == 0;
    ok = (out->IsOpen() ? Finish(out) : false) && ok;
    Delete(out);
    if (!ok || __FileMove(temp.c_str(), fileName) != 0)
    {
        __FileDelete(temp.c_str());
        LogError("TDynamicTerrain::ResetChanges", "'%s' cannot be written", fileName);
        return 1;
    }
    ClearLoadedPageData();
    // Opens the file just written as the changes file, so the next SaveChanges starts from it.
    return LoadChanges(fileName);
}

// ---------------------------------------------------------------------------
// Single pages

int TDynamicTerrain::WritePage(int index, TStream* stream)
{
    if (index < 0 || index >= pages.GetCount())
        return 1;
    TPage* p = &pages.data[index];
    // A page that is still as in the terrain file is refused with 1, and nothing reaches the
    // stream.
    if (!(p->LoadFlags() & (kPageChanged | kPageInChanges)))
        return 1;
    const bool wasLoaded = p->IsLoaded();
    p->Load(this);
    if (!p->IsLoaded())
        return 1;
    const uint32_t value = uint32_t(index);
    // The samples go out raw, however the page is stored on disk: a 4-byte index and then
    // GetPageBytes() bytes, the layout ReadPage expects.
    const bool ok = WriteAll(stream, &value, 4) && WriteAll(stream, p->data->samples, GetPageBytes());
    if (!wasLoaded)
        p->Unload(this);
    return ok ? 0 : 1;
}

int TDynamicTerrain::ReadPage(TStream* stream)
{
    uint32_t index = 0;
    if (stream->Read(&index, 4) != 4)
        return 1;
    if (index >= uint32_t(pages.GetCount()))
    {
        LogError("TDynamicTerrain::ReadPage", "page %u of %d", index, pages.GetCount());
        return 1;
    }
    const int raw = GetPageBytes();
    // The samples are received into a buffer of their own, so a stream that ends early leaves the
    // page untouched.
    auto* received = static_cast<uint8_t*>(MemoryAlloc(size_t(raw)));
    if (!received || !ReadAll(stream, received, raw))
    {
        MemoryFree(received);
        LogError("TDynamicTerrain::ReadPage", "page %u: %d bytes expected", index, raw);
        return 1;
    }
    TPage* p = &pages.data[index];
    // The page is loaded although all its samples are about to be replaced, because the copy needs
    // its memory in place.
    p->Load(this);
    if (!p->IsLoaded())
    {
        MemoryFree(received);
        return 1;
    }
    memcpy(static_cast<void*>(p->data->samples), received, size_t(raw));
    MemoryFree(received);
    // The page is changed; where its stored copy lies stays as it is, so that saving decides
    // between rewriting that copy and appending from what the files hold.
    p->RaiseFlags(kPageChanged);
    return 0;
}
