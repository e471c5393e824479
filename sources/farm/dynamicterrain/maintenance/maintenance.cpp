// The terrain's offline maintenance: operations of the developer build that rewrite the terrain's
// files. Those that write a new file write it beside the old one, sync it and put it in place only
// when every byte reached it; those that work in place need raw pages and no stored changes.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/compression/compression.h"
#include "core/system/file.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "engine/system/command.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/editor/tools.h"
#include "farm/dynamicterrain/editor/undoqueue.h"
#include "farm/dynamicterrain/maintenance/maintenance.h"
#include "farm/dynamicterrain/roads/roads.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/levelmeshes.h"

namespace
{
// Reworks a terrain's stored pages along three paths. A rewrite saves the pending changes, streams
// header, page table and pages into a temporary file, and swaps it in at the end; the table's room
// is reserved first and filled last, because page offsets are known only once the pages are
// written. An in-place operation checks the pages, reopens the terrain file for writing and
// overwrites pages at their old offsets. Colour flooding goes through the changes file instead.
// Begin must succeed before any page is handled, and Finish must then run on failure too, since it
// closes or reopens the files.
bool Write(TFileStream* out, const void* bytes, int n)
{
    return n == 0 || out->Write(bytes, n) == n;
}

// Flushes, syncs and closes a written file: false when anything did not reach the disk.
bool Close(TFileStream* out)
{
    FILE* handle = out->file;
    if (!handle)
        return false;
    // The order matters: the stream's buffer must reach the system before fsync can push it to the
    // disk.
    const bool written = out->Flush() == 0 && !ferror(handle) && fsync(fileno(handle)) == 0;
    out->file = nullptr;
    // The handle is closed even when an earlier step failed; the stream's own pointer was cleared
    // above, so it no longer refers to a closed handle.
    return fclose(handle) == 0 && written;
}

// Progress counts the current item as finished: index 0 of 4 shows 25, index 3 shows 100. A count
// of 0 is taken as 1 to avoid dividing by zero.
void Status(const char* text, int index, int count)
{
    gDynamicTerrainEditorManager->SetStatus(text, float(index + 1) * 100.0f / float(std::max(count, 1)));
}

bool ReadHeader(TDynamicTerrain* t, TTerrainFileHeader* header)
{
    return t->terrainFile && t->terrainFile->IsOpen() && t->terrainFile->Seek64(0, kSeekStart) == 0 &&
           t->terrainFile->Read(header, kTerrainHeaderSize) == kTerrainHeaderSize;
}

// A page table entry as a file stores it (no memory, not loaded).
TPage Stored(TPage p)
{
    // The entry was passed by value, so clearing its pointer leaves the page in memory untouched.
    p.flags = uint8_t(p.flags & ~kPageLoaded);
    p.data = nullptr;
    return p;
}

// The terrain file opened again in a mode; false (and opened for reading again) when it cannot be.
bool Reopen(TDynamicTerrain* t, int mode)
{
    if (t->terrainFile)
        Delete(t->terrainFile);
    t->terrainFile = New<TFileStream>();
    if (t->terrainFile->Open(t->name.GetString(), mode))
        return true;
    // The fallback to reading keeps the terrain usable, but the result stays false so that the
    // caller stops before it writes.
    if (mode != kStreamRead)
        t->terrainFile->Open(t->name.GetString(), kStreamRead);
    return false;
}

void CloseChanges(TDynamicTerrain* t)
{
    if (t->changesFile)
        Delete(t->changesFile);
    t->changesFile = nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// Writing a new terrain file

int TTerrainRewrite::Begin(TDynamicTerrain* terrain, const char* operation, const char* saveName)
{
    t = terrain;
    who = operation;
    base = t->name.GetString();
    save = saveName;
    if (t->GetPageCount() == 0 || !t->terrainFile)
        return 1;
    // The saving comes before the temporary file is created, so a failure here leaves nothing to
    // clean up.
    if (t->SaveChanges(save.c_str(), 0) != 0)
    {
        LogError(who, "'%s': the changes cannot be saved first", base.c_str());
        return 1;
    }
    if (!ReadHeader(t, &header))
    {
        LogError(who, "'%s': the header cannot be read", base.c_str());
        return 1;
    }
    temp = base + ".apply.temp";
    out = New<TFileStream>();
    if (!out->Open(temp.c_str(), kStreamWrite))
    {
        Delete(out);
        out = nullptr;
        LogError(who, "'%s' cannot be created", temp.c_str());
        return 1;
    }
    // One page of samples, reused for each page of the operation; whatever is read next overwrites
    // it.
    samples.assign(size_t(t->GetPageSamples()), TFieldSample{});
    LogMessage(who, "start");
    return 0;
}

// Appends one page at the current end of the output and records offset, size and flags in its
// table entry. The entry reaches the file only when Finish writes the table.
bool TTerrainRewrite::WritePage(TPage* entry, const TFieldSample* data, int compress)
{
    const int raw = t->GetPageBytes();
    const void* bytes = data;
    uint32_t n = uint32_t(raw);
    if (compress)
    {
        // Deflating can enlarge data that does not compress, so the buffer has 1024 bytes and one
        // hundredth to spare: 10000 raw bytes get 11124.
        deflated.resize(size_t(raw) + 1024 + size_t(raw) / 100);
        uint32_t size = uint32_t(deflated.size());
        // Anything but a complete stream falls back to the raw samples, and clearing compress
        // keeps the entry's flags in step with the bytes written.
        if (CompressBuffer(data, uint32_t(raw), deflated.data(), &size) == Z_STREAM_END)
        {
            bytes = deflated.data();
            n = size;
        }
        else
            compress = 0;
    }
    const int64_t position = out->GetPosition64();
    // Offsets must stay below 2^40; a page starting beyond that is refused before its bytes are
    // written.
    if (position < 0 || position >= (int64_t(1) << 40))
        return false;
    entry->SetOffset(uint64_t(position));
    entry->size = int32_t(n);
    // The flags are replaced whole, so marks such as kPageChanged do not pass into the new file.
    entry->flags = compress ? kPageDeflated : 0;
    entry->data = nullptr;
    return Write(out, bytes, int(n));
}

// Completes the new file and swaps it in. A false ok skips the table, but the stream is still
// closed and the temporary file deleted.
int TTerrainRewrite::Finish(bool ok, const DArray<TPage, 0>& table, const char* extraSave)
{
    // The room reserved after the header is overwritten with the real table, now that each entry
    // knows its offset.
    ok = ok && out->Seek64(kTerrainHeaderSize, kSeekStart) == 0 &&
         t->_WritePageTable(out, table.GetData(), table.GetCount()) == 0;
    // Close is called before ok is tested, so the output is closed on failure as well.
    ok = Close(out) && ok;
    Delete(out);
    out = nullptr;
    if (!ok)
    {
        __FileDelete(temp.c_str());
        LogError(who, "'%s' cannot be written: the terrain files stay as they were", temp.c_str());
        return 1;
    }
    // From here the terrain lets go of the old files. This waits until the new file is completely
    // on disk, and it comes before the move so that no stream of the terrain still has the old
    // file open.
    CloseChanges(t);
    t->ClearPendingChanges();
    t->UnloadAllPages(1);
    if (t->terrainFile)
        Delete(t->terrainFile);
    t->terrainFile = nullptr;
    if (__FileMove(temp.c_str(), base.c_str()) != 0)
    {
        __FileDelete(temp.c_str());
        LogError(who, "'%s' cannot replace '%s': the terrain files stay as they were", temp.c_str(), base.c_str());
        // The old file is still in place under its name, so the terrain is loaded again from it.
        t->Load(1);
        return 1;
    }
    // The save files go only after the move has succeeded; until then they are still needed beside
    // the old terrain file.
    if (extraSave)
        __FileDelete(extraSave);
    __FileDelete(save.c_str());
    // An operation may have saved under its own name, in which case the usual save file has to be
    // removed as well.
    if (save != base + ".save")
        __FileDelete((base + ".save").c_str());
    // Patches hold pointers to pages, so they are reset before the page table is loaded again.
    gTerrainLevelMeshes.ResetMeshes(t);
    // The terrain in memory describes the new file from here on.
    if (t->Load(1) != 0)
    {
        LogError(who, "'%s' cannot be loaded", base.c_str());
        return 1;
    }
    if (gDynamicTerrainManager)
        gDynamicTerrainManager->RequestRebuildAll(1);
    LogMessage(who, "done");
    return 0;
}

// Writes the terrain's current pages into a new file, deflated on request. The page count and the
// order of the entries stay the same; offsets, sizes and flags are new.
int TDynamicTerrain::ApplyChanges(int compress)
{
    const char* who = "TDynamicTerrain::ApplyChanges";
    TTerrainRewrite w;
    if (w.Begin(this, who, __FormatTemp("%s.save", name.GetString())) != 0)
        return 1;
    const int count = GetPageCount();
    const int side = GetPageSide();
    DArray<TPage, 0> table;
    table.SetCount(count);
    for (int i = 0; i < count; ++i)
        table[i] = Stored(pages[i]);
    // Every level's entries at their grid origins, pages in x by pages in y.
    for (int l = 0; l < kTerrainMaxLevels && pagesX[l] > 0; ++l)
        for (int i = 0; i < pagesX[l] * pagesY[l] && levelStart[l] + i < count; ++i)
        {
            TPage& p = table[levelStart[l] + i];
            // An origin lies one sample before its page, for the border. With side 32 and 4 pages
            // in x, entry 5 is page (1, 1) and starts at column 31, row 31.
            p.originColumn = (i % pagesX[l]) * side - 1;
            p.originRow = (i / pagesX[l]) * side - 1;
            p.level = uint8_t(l);
        }
    // This first table still holds the old offsets and only takes up the room; the pages are
    // appended behind it and Finish overwrites it.
    bool ok = Write(w.out, &w.header, kTerrainHeaderSize) && _WritePageTable(w.out, table.GetData(), count) == 0;
    for (int i = 0; ok && i < count; ++i)
    {
        Status("Apply changes", i, count);
        // The chain stops at a failed read, so stale samples of the previous page are never
        // written under this entry.
        ok = _ReadPageSamples(&pages[i], w.samples.data()) && w.WritePage(&table[i], w.samples.data(), compress);
    }
    return w.Finish(ok, table, nullptr);
}

// ---------------------------------------------------------------------------
// Doubling the resolution

int TDynamicTerrain::IncreaseDetail()
{
    const char* who = "TDynamicTerrain::IncreaseDetail";
    // The old levels all move up by one and a new level 0 with twice the samples each way is made
    // from the old one, so one level must still be free.
    const int levels = GetLevelCount();
    if (levels >= kTerrainMaxLevels)
    {
        LogError(who, "'%s' has %d levels: no level can be added", name.GetString(), levels);
        return 1;
    }
    // The new geometry is checked before anything is written.
    TTerrainFileHeader header;
    if (!ReadHeader(this, &header))
        return 1;
    TTerrainFileHeader next = header;
    for (int l = kTerrainMaxLevels - 1; l > 0; --l)
    {
        // Old level 0 becomes level 1 and so on, which leaves index 0 to the doubled grid.
        next.pagesX[l] = header.pagesX[l - 1];
        next.pagesY[l] = header.pagesY[l - 1];
    }
    next.pagesX[0] = 2 * header.pagesX[0];
    next.pagesY[0] = 2 * header.pagesY[0];
    // Only the new level 0 adds pages: an old 4 x 4 grid in a terrain of 21 pages becomes 8 x 8,
    // giving 21 + 64 = 85.
    next.pageCount = header.pageCount + next.pagesX[0] * next.pagesY[0];
    next.columns = 2 * header.columns;
    next.rows = 2 * header.rows;
    next.samplesPerMetre = 2 * header.samplesPerMetre;
    TTerrainGeometry geometry;
    const char* reason = nullptr;
    // The page side must not change, because the old pages are copied sample for sample and keep
    // their stride of side + 3.
    if (__CheckTerrainHeader(next, &geometry, &reason) != 0 || geometry.side != GetPageSide())
    {
        LogError(who, "'%s' cannot be doubled: %s", name.GetString(), reason ? reason : "the page side changes");
        return 1;
    }

    const std::string extra = std::string(name.GetString()) + ".increasedetail.save";
    TTerrainRewrite w;
    if (w.Begin(this, who, extra.c_str()) != 0)
        return 1;
    const int side = GetPageSide(), stride = side + 3;
    const int oldCount = GetPageCount(), newCount = next.pageCount;
    DArray<TPage, 0> table;
    table.SetCount(newCount);
    std::vector<TFieldSample> zero(size_t(newCount) * 24 / 16 + 2);
    // Zeros hold the table's place, 24 bytes an entry, so that the first page lands behind it.
    bool ok = Write(w.out, &next, kTerrainHeaderSize) && Write(w.out, zero.data(), newCount * 24);

    // Level 0: each old page becomes the 2 x 2 new pages over it.
    std::vector<TFieldSample> made(size_t(stride) * size_t(stride));
    const int oldPages0 = pagesX[0] * pagesY[0];
    for (int i = 0; ok && i < oldPages0; ++i)
    {
        Status("Increase detail (increase)", i, oldPages0);
        TPage* old = &pages[levelStart[0] + i];
        ok = _ReadPageSamples(old, w.samples.data());
        const int ox = old->originColumn, oy = old->originRow;
        // Takes level-wide coordinates of the old level 0. One old page with its border suffices
        // for its four new ones: with side 32, new page 1 ends at column 65, which needs old
        // columns 32 and 33, and 33 is the last one stored in old page 0.
        const auto at = [&](int x, int y) -> const TFieldSample& {
            x = std::clamp(x - ox, 0, stride - 1);
            y = std::clamp(y - oy, 0, stride - 1);
            return w.samples[size_t(y) * size_t(stride) + size_t(x)];
        };
        // The old value at half the new coordinate, averaged across an odd coordinate.
        const auto half = [&](int X, int y) {
            // Column 6 is old column 3, column 7 the average of 3 and 4. The border works too: -1
            // counts as odd and averages -1 and 0.
            return (X & 1) ? TFieldSample::Average(at((X - 1) / 2, y), at((X + 1) / 2, y)) : at(X / 2, y);
        };
        const int pageX = i % pagesX[0], pageY = i / pagesX[0];
        for (int d = 0; ok && d < 4; ++d)
        {
            // Bit 0 of d picks the column and bit 1 the row: for old page (1, 0), d = 3 gives new
            // page (3, 1).
            const int nx = 2 * pageX + (d & 1), ny = 2 * pageY + (d >> 1);
            const int x0 = nx * side - 1, y0 = ny * side - 1;
            for (int m = 0; m < stride; ++m)
                for (int c = 0; c < stride; ++c)
                {
                    const int X = x0 + c, Y = y0 + m;
                    TFieldSample s;
                    if (Y & 1)
                    {
                        // Both neighbouring rows are interpolated in x first, so a sample odd in
                        // both directions blends four old ones.
                        s = TFieldSample::Average(half(X, (Y - 1) / 2), half(X, (Y + 1) / 2));
                    }
                    else
                        s = half(X, Y / 2);
                    const int w0 = s.GetLayerValue(0);
                    // Layer 0 must be strictly greater than each of the other four; on a tie the
                    // averaged sample stays as it is.
                    if (w0 > s.GetLayerValue(1) && w0 > s.GetLayerValue(2) && w0 > s.GetLayerValue(3) &&
                        w0 > s.GetLayerValue(4))
                        s._ChangeByte2(0xF8, 0x08);
                    made[size_t(m) * size_t(stride) + size_t(c)] = s;
                }
            TPage& entry = table[ny * next.pagesX[0] + nx];
            // Clearing the entry also sets its level to 0; WritePage fills in the rest.
            entry = {};
            entry.originColumn = x0;
            entry.originRow = y0;
            ok = w.WritePage(&entry, made.data(), 0);
        }
    }
    // Every old page, one level up.
    for (int i = 0; ok && i < oldCount; ++i)
    {
        Status("Increase detail (copy)", i, oldCount);
        TPage* old = &pages[i];
        // The index within the level is kept and only the level's start changes, since the page
        // grid moves up unaltered. For the same reason the copied origins remain valid.
        TPage& entry = table[geometry.start[old->level + 1] + (i - levelStart[old->level])];
        entry = Stored(*old);
        entry.level = uint8_t(old->level + 1);
        ok = _ReadPageSamples(old, w.samples.data()) && w.WritePage(&entry, w.samples.data(), 0);
    }
    return w.Finish(ok, table, extra.c_str());
}

// ---------------------------------------------------------------------------
// In place

int TTerrainInPlace::Begin(TDynamicTerrain* terrain, const char* operation)
{
    t = terrain;
    who = operation;
    if (t->GetPageCount() == 0 || !t->terrainFile)
        return 1;
    // The flags are tested after the pending changes are completed, so that they show the final
    // state of each page.
    t->CompletePendingChanges();
    for (int i = 0; i < t->GetPageCount(); ++i)
    {
        const uint8_t flags = t->pages[i].LoadFlags();
        // Either flag means that the terrain file lacks the page's newest samples, and working on
        // the file would start from old data.
        if (flags & (kPageChanged | kPageInChanges))
        {
            LogError(who, "'%s' has changes that are not in the terrain file: apply them first", t->name.GetString());
            return 1;
        }
        // Pages are overwritten where they lie, so each must take exactly the raw size; a deflated
        // page has no room for that.
        if ((flags & kPageDeflated) || t->pages[i].size != t->GetPageBytes())
        {
            LogError(who, "'%s' stores deflated pages: apply the changes without compression first",
                     t->name.GetString());
            return 1;
        }
    }
    // Pages in memory are dropped so that later reads come from the file the operation is writing.
    t->UnloadAllPages(1);
    if (!Reopen(t, kStreamReadWrite))
    {
        LogError(who, "'%s' cannot be opened for writing", t->name.GetString());
        return 1;
    }
    samples.assign(size_t(t->GetPageSamples()), TFieldSample{});
    LogMessage(who, "start");
    return 0;
}

bool TTerrainInPlace::Read(TPage* page)
{
    return t->_ReadPageSamples(page, samples.data());
}

// Writes a page over its old place, from the given samples or, with null, from the shared buffer.
// The size test keeps the write from running into whatever follows a shorter page.
bool TTerrainInPlace::WriteBack(TPage* page, const TFieldSample* data)
{
    TFileStream* file = t->terrainFile;
    const int raw = t->GetPageBytes();
    return page->size == raw && file->Seek64(int64_t(page->GetOffset()), kSeekStart) == 0 &&
           Write(file, data ? data : samples.data(), raw);
}

// The cleanup runs after a failure too: pages may already have been overwritten, so memory and
// meshes must be renewed, and the file goes back to reading.
int TTerrainInPlace::Finish(bool ok)
{
    ok = ok && t->terrainFile->Flush() == 0 && fsync(fileno(t->terrainFile->file)) == 0;
    t->UnloadAllPages(1);
    Reopen(t, kStreamRead);
    gTerrainLevelMeshes.ResetMeshes(t);
    if (gDynamicTerrainManager)
        gDynamicTerrainManager->RequestRebuildAll(1);
    if (!ok)
    {
        LogError(who, "'%s' cannot be written", t->name.GetString());
        return 1;
    }
    LogMessage(who, "done");
    return 0;
}

// The result points into the page's own memory, not the shared buffer, so looking up a source
// leaves the page being built untouched. It is null where no page is found.
TFieldSample* TTerrainInPlace::SampleOf(int level, int x, int y)
{
    TPage* page = t->GetPage(x, y, level);
    return page ? page->SampleAt(x, y, t->GetPageSide()) : nullptr;
}

int TDynamicTerrain::RebuildDensity()
{
    TTerrainInPlace w;
    if (w.Begin(this, "TDynamicTerrain::RebuildDensity") != 0)
        return 1;
    bool ok = true;
    for (int i = 0; ok && i < pagesX[0] * pagesY[0]; ++i)
    {
        TPage* page = &pages[levelStart[0] + i];
        ok = w.Read(page);
        // Surface kind 2 gets density 0 and every other kind 4, whatever was stored before. After
        // a failed read the loop only touches the buffer, which is then not written.
        for (TFieldSample& s : w.samples)
            s.SetDensity(s.GetSurfaceKind() == 2 ? 0 : 4);
        ok = ok && w.WriteBack(page);
    }
    return w.Finish(ok);
}

// Makes each coarser level from the next finer one, from level 1 upwards. The order matters,
// because every level is the source of the one above it.
int TDynamicTerrain::RebuildLOD()
{
    TTerrainInPlace w;
    if (w.Begin(this, "TDynamicTerrain::RebuildLOD") != 0)
        return 1;
    const int side = GetPageSide(), stride = side + 3;
    bool ok = true;
    for (int l = 0; ok && l + 1 < kTerrainMaxLevels && pagesX[l + 1] > 0; ++l)
    {
        for (int i = 0; ok && i < pagesX[l + 1] * pagesY[l + 1]; ++i)
        {
            TPage* target = &pages[levelStart[l + 1] + i];
            const int tc = i % pagesX[l + 1], tr = i / pagesX[l + 1];
            // The target's old samples are read first, because those without a usable source keep
            // their value.
            ok = w.Read(target);
            // The border before the page takes the first sample of the block's first page.
            const int firstX = std::clamp(2 * tc - 1, 0, pagesX[l] - 1) * side;
            const int firstY = std::clamp(2 * tr - 1, 0, pagesY[l] - 1) * side;
            for (int m = 0; ok && m < stride; ++m)
                for (int c = 0; c < stride; ++c)
                {
                    // Beyond the border, a coarse sample takes the fine one at twice its
                    // coordinate: with side 32, page column 1 has origin 31, so c = 1 is column 32
                    // and reads fine column 64.
                    const int sx = c == 0 ? firstX : 2 * (target->originColumn + c);
                    const int sy = m == 0 ? firstY : 2 * (target->originRow + m);
                    const TFieldSample* source = w.SampleOf(l, sx, sy);
                    // A source with a raw height of 100 or less does not count and leaves the
                    // target's sample alone.
                    if (source && source->GetRawHeight() > 100)
                        w.samples[size_t(m) * size_t(stride) + size_t(c)] = *source;
                }
            ok = ok && w.WriteBack(target);
        }
        // The level just written is read from the file by the next one.
        UnloadAllPages(1);
    }
    return w.Finish(ok);
}

// Fills level-0 samples whose raw height is under 100 from the coarser levels. Samples at or above
// that stay exactly as stored.
int TDynamicTerrain::RebuildLOD0()
{
    TTerrainInPlace w;
    if (w.Begin(this, "TDynamicTerrain::RebuildLOD0") != 0)
        return 1;
    const int side = GetPageSide(), stride = side + 3;
    bool ok = true;
    for (int i = 0; ok && i < pagesX[0] * pagesY[0]; ++i)
    {
        TPage* page = &pages[levelStart[0] + i];
        const int pc = i % pagesX[0], pr = i / pagesX[0];
        ok = w.Read(page);
        for (int m = 0; ok && m < stride; ++m)
            for (int c = 0; c < stride; ++c)
            {
                TFieldSample& s = w.samples[size_t(m) * size_t(stride) + size_t(c)];
                if (s.GetRawHeight() >= 100)
                    continue;
                const TFieldSample* found = nullptr;
                // The search runs from fine to coarse and stops at the first level with a raw
                // height above 100, so the most detailed source wins.
                for (int l = 1; l <= 7 && !found && l < kTerrainMaxLevels && pagesX[l] > 0; ++l)
                {
                    const TFieldSample* f = w.SampleOf(l, (pc * side + c) >> l, (pr * side + m) >> l);
                    if (f && f->GetRawHeight() > 100)
                        found = f;
                }
                // The whole sample is copied, not just its height. Where no level has one, only
                // the colour is set and the height stays low.
                if (found)
                    s = *found;
                else
                    s.SetColor(128, 128, 128);
            }
        ok = ok && w.WriteBack(page);
    }
    return w.Finish(ok);
}

int TDynamicTerrain::FixHoles()
{
    TDynamicTerrainManager* manager = gDynamicTerrainManager;
    TEditorUndoQueue* undo = &gDynamicTerrainEditorManager->GetUndoQueue();
    // The brush works through the manager, so this terrain must be the one the manager holds.
    if (!manager || manager->GetTerrain() != this)
        return 1;
    TTerrainInPlace w;
    if (w.Begin(this, "TDynamicTerrain::FixHoles") != 0)
        return 1;
    TEditorBrushContext brush;
    brush.operation = kEditorOperationSmooth;
    brush.brush.inner = 0.5f;
    brush.brush.outer = 1.0f;
    brush.brush.power = 100.0f;
    brush.brush.spacing = 40.0f;
    // The grid over the terrain's extent from its origin, one point a level-0 page.
    const float stepX = float(columns) * spacing / float(pagesX[0]);
    const float stepZ = float(rows) * spacing / float(pagesY[0]);
    const TVector origin = SampleToWorld(0.0f, 0.0f);
    for (int j = 0; j < pagesY[0]; ++j)
        for (int i = 0; i < pagesX[0]; ++i)
        {
            const TVector at = origin + TVector(float(i) * stepX, 0.0f, float(j) * stepZ, 0.0f);
            for (int k = 0; k < 16; ++k)
            {
                // Each point is smoothed sixteen times, and every pass is closed as an undo step
                // of its own.
                manager->ForEachSample(at, 0.96f, __EditorHeightBrush, &brush);
                undo->EndStep();
            }
        }
    // The result goes straight into the terrain file, so the recorded steps are discarded.
    undo->Clear();
    CompletePendingChanges();
    bool ok = true;
    for (int i = 0; i < GetPageCount(); ++i)
    {
        TPage* page = &pages[i];
        // Brushed samples live in the pages' memory, so the loaded pages are written from there.
        // WriteBack stands before ok, which lets the remaining pages be written after one has
        // failed.
        if (page->IsLoaded())
            ok = w.WriteBack(page, page->data->samples) && ok;
        // The flags are cleared before the table is written below, so the stored entries do not
        // claim changes.
        page->ClearFlags(kPageChanged | kPageInChanges);
    }
    ok = ok && terrainFile->Seek64(kTerrainHeaderSize, kSeekStart) == 0 &&
         _WritePageTable(terrainFile, pages.GetData(), GetPageCount()) == 0;
    return w.Finish(ok);
}

// ---------------------------------------------------------------------------
// Into the changes file

int TDynamicTerrain::FloodColor()
{
    const char* who = "TDynamicTerrain::FloodColor";
    const std::string save = std::string(name.GetString()) + ".save";
    // Earlier changes are saved first; the flooding then adds to the same save file.
    if (GetPageCount() == 0 || SaveChanges(save.c_str(), 0) != 0)
        return 1;
    LogMessage(who, "start");
    // A batch of pages at a time is tinted and saved: changed pages stay in memory until saved.
    const int count = GetPageCount(), batch = kTerrainMaxLoadedPages / 4;
    // With 10 pages and a batch of 4 the rounds cover 0-3, 4-7 and 8-9. A failure returns at once,
    // and the batches saved before it remain in the save file.
    for (int first = 0; first < count; first += batch)
    {
        for (int i = first; i < std::min(count, first + batch); ++i)
        {
            Status("Flood color", i, count);
            TPage* page = &pages[i];
            page->Load(this);
            if (!page->IsLoaded())
                return 1;
            TFieldSample* samples = page->data->samples;
            for (int k = 0; k < GetPageSamples(); ++k)
                samples[k].SetColor(128, 128, 128);
            // Without this flag the save below would not know that the page was tinted.
            page->RaiseFlags(kPageChanged);
        }
        if (SaveChanges(save.c_str(), 0) != 0)
        {
            LogError(who, "'%s' cannot be written", save.c_str());
            return 1;
        }
    }
    gDynamicTerrainEditorManager->SetStatus("Flood color done", 0.0f);
    // The vertices carry the sample colour, so the meshes must be built again to show it.
    gTerrainLevelMeshes.ResetMeshes(this);
    LogMessage(who, "done");
    return 0;
}

// Sets each vegetation instance onto the terrain surface, changing its height and keeping x and z.
// An instance for which no height is found stays where it is, and the result is still 0.
int TDynamicTerrain::SnapVegetation()
{
    TDynamicTerrainManager* manager = gDynamicTerrainManager;
    if (!manager || manager->GetTerrain() != this)
        return 1;
    // Each height query unloads its page: a page the level does not use stays out of memory.
    __ForEachVegetationInstance([&](int cluster, int index, const TVector& p) {
        TTerrainSurface surface;
        if (manager->GetHeightAt(p, &surface, 0, 1, 0))
            TDynamicTerrainManager::SetVegetationInstancePosition(cluster, index, TVector(p.x, surface.height, p.z, 1.0f));
    });
    return 0;
}

// ---------------------------------------------------------------------------
// The console's commands on the terrain manager's first terrain

ONDA_COMMAND(dynamic_terrain_applychanges, "", "", 0)
{
    TDynamicTerrain* t = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    if (flag || !t)
        return 0;
    // The word counts only as the sole parameter; anything else applies the changes uncompressed.
    const int compress = instruction->parameterCount == 1 && strcmp(instruction->GetText(0), "compress") == 0;
    t->ApplyChanges(compress);
    return 0;
}

ONDA_COMMAND(dynamic_terrain_action, "", "", 0)
{
    TDynamicTerrain* t = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    if (flag || !t)
        return 0;
    if (!gCommandManager->CheckMinimumParameters(instruction, 1))
        return 0;
    const char* action = instruction->GetText(0);
    // The operations' results are dropped, so a failure does not change the command's own result.
    // The export takes level 3 when none is given; text that is not a number becomes level 0
    // through atoi, and ExportObj rejects levels out of range.
    if (strcmp(action, "floodcolor") == 0)
        t->FloodColor();
    else if (strcmp(action, "createroad") == 0)
        gEditorRoads.CreateRoad();
    else if (strcmp(action, "increasedetail") == 0)
        t->IncreaseDetail();
    else if (strcmp(action, "rebuildlod") == 0)
        t->RebuildLOD();
    else if (strcmp(action, "rebuildlod0") == 0)
        t->RebuildLOD0();
    else if (strcmp(action, "rebuilddens") == 0)
        t->RebuildDensity();
    else if (strcmp(action, "trees") == 0)
        t->SnapVegetation();
    else if (strcmp(action, "fixholes") == 0)
        t->FixHoles();
    else if (strcmp(action, "exportobj") == 0)
        t->ExportObj(instruction->parameterCount > 1 ? atoi(instruction->GetText(1)) : 3);
    else
        gCommandManager->PrintError("unknown terrain action '%s'", action);
    return 0;
}
