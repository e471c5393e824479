// The page cache: pages load on their first request from the terrain file or the changes file and
// are unloaded when they have been idle for five seconds and hold no unsaved change.
#include <atomic>
#include <zlib.h>

#include "core/compression/compression.h"
#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/levelmeshes.h"

namespace
{
float Now()
{
    return gTerrainClock.load(std::memory_order_relaxed);
}

// One thread may store the time of use while another tests it for idleness, so the plain float is
// accessed atomically; relaxed order is enough because no other data hangs on it.
void StoreLastUse(TPageData* data, float now)
{
    std::atomic_ref<float>(data->lastUse).store(now, std::memory_order_relaxed);
}

float LoadLastUse(const TPageData* data)
{
    return std::atomic_ref<float>(const_cast<float&>(data->lastUse)).load(std::memory_order_relaxed);
}

void Stat(int which, int amount)
{
    if (gDynamicTerrainManager)
        gDynamicTerrainManager->Stat(which, amount);
}

const float kIdleSeconds = 5.0f;

using TLoadOrder = TTerrainList<TPageData, &TPageData::previous, &TPageData::next>;
}  // namespace

std::atomic<float> gTerrainClock{0.0f};

float __TerrainNow()
{
    return Now();
}

// The load and the store are separate steps, so a second writer could lose time. Zero and negative
// steps are ignored, which keeps the clock from running backwards.
void __AdvanceTerrainClock(float seconds)
{
    // Only the main thread moves it: the other threads read it.
    if (seconds > 0.0f)
        gTerrainClock.store(Now() + seconds, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Page entries

void TPage::RaiseFlags(uint8_t bits)
{
    // A single atomic OR keeps bits that another thread changes at the same moment; a plain read
    // and write could lose them.
    std::atomic_ref<uint8_t>(flags).fetch_or(bits, std::memory_order_acq_rel);
}

void TPage::ClearFlags(uint8_t bits)
{
    std::atomic_ref<uint8_t>(flags).fetch_and(uint8_t(~bits), std::memory_order_acq_rel);
}

void TPage::Load(TDynamicTerrain* terrain)
{
    // The origin lies one sample outside the block a page answers for, so adding 1 names its first
    // inner sample. A failed load is not reported.
    if (!IsLoaded())
        terrain->GetPage(originColumn + 1, originRow + 1, level);
}

void TPage::Touch()
{
    if (IsLoaded() && data)
        StoreLastUse(data, Now());
}

void TPage::Unload(TDynamicTerrain* terrain)
{
    if (!IsLoaded())
        return;
    TTerrainLock lock(kTerrainLockPage, "TDynamicTerrain::TPage::Unload");
    // Another thread may have unloaded the page before the lock was won; without this second test
    // its record would be released twice.
    if (!IsLoaded())
        return;
    // The flag goes first, then the pointer, then the memory, so the page no longer reports itself
    // loaded when its samples are freed.
    ClearFlags(kPageLoaded);
    Stat(kTerrainStatPagesLoaded, -1);
    Stat(kTerrainStatPageUnloads, 1);
    Stat(kTerrainStatPageBytes, -terrain->GetPageBytes());
    TPageData* record = data;
    data = nullptr;
    MemoryFree(record->samples);
    record->samples = nullptr;
    terrain->_ReleasePageData(record);
}

// ---------------------------------------------------------------------------
// Page-data records

TPageData* TDynamicTerrain::_TakePageData()
{
    // Released records are reused first, then the pool grows up to its limit, and only a full pool
    // costs an idle page its place. Null means that nothing could be evicted either.
    TPageData* record = nullptr;
    if (freePages.GetCount() > 0)
    {
        record = freePages[freePages.GetCount() - 1];
        freePages.SetCount(freePages.GetCount() - 1);
    }
    else if (pagePool.GetCount() < kTerrainMaxLoadedPages)
    {
        pagePool.SetCount(pagePool.GetCount() + 1);
        record = &pagePool[pagePool.GetCount() - 1];
    }
    else if (_EvictIdlePage() && freePages.GetCount() > 0)
    {
        record = freePages[freePages.GetCount() - 1];
        freePages.SetCount(freePages.GetCount() - 1);
    }
    if (!record)
        return nullptr;
    *record = TPageData{Now(), nullptr, nullptr, nullptr, nullptr};
    // The record has no page yet, so the eviction and idle scans pass over it until _LoadPage
    // fills it in.
    TLoadOrder::Append(loadedFirst, loadedLast, record);
    return record;
}

void TDynamicTerrain::_ReleasePageData(TPageData* record)
{
    TLoadOrder::Unlink(loadedFirst, loadedLast, record);
    record->page = nullptr;
    freePages.Add(record);
}

bool TDynamicTerrain::_EvictIdlePage()
{
    // With the clock at 20 the limit is 15: a page last used at 14.9 may go, one used at 15 stays.
    // The scan follows load order and takes the first match, not the page idle longest.
    const float limit = Now() - kIdleSeconds;
    for (TPageData* record = loadedFirst; record; record = record->next)
    {
        TPage* page = record->page;
        if (page && page->IsLoaded() && !(page->LoadFlags() & kPageChanged) && LoadLastUse(record) < limit)
        {
            page->Unload(this);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Page requests

bool TDynamicTerrain::_ReadPageSamples(TPage* page, TFieldSample* samples)
{
    const int raw = GetPageBytes();
    TFileStream* file = (page->flags & kPageInChanges) ? changesFile : terrainFile;
    bool read = false;
    if (file && file->IsOpen() && page->size > 0 && file->Seek64(int64_t(page->GetOffset()), kSeekStart) == 0)
    {
        // A terrain-file page stored in fewer bytes than its samples is deflated, flagged or not.
        if ((page->flags & kPageDeflated) || page->size != raw)
        {
            void* stored = MemoryAlloc(size_t(page->size));
            if (stored && file->Read(stored, page->size) == page->size)
            {
                // Goes in as the buffer's capacity and comes back as the bytes written; a stream
                // that decodes to fewer than a full page counts as a failed read.
                uint32_t produced = uint32_t(raw);
                read = DecompressBuffer(stored, uint32_t(page->size), samples, &produced) == Z_STREAM_END &&
                       produced == uint32_t(raw);
            }
            MemoryFree(stored);
        }
        else
            read = page->size == raw && file->Read(samples, raw) == raw;
    }
    if (!read)
    {
        // A failed read may have filled part of the buffer, so all of it is zeroed. _LoadPage
        // ignores the result and keeps the zeros as a loaded page, so the file is not tried again
        // until the page has been unloaded.
        memset(static_cast<void*>(samples), 0, size_t(raw));
        LogError("TDynamicTerrain::GetPage", "'%s': page at (%d, %d) of level %d cannot be read", name.GetString(),
                 page->originColumn + 1, page->originRow + 1, page->level);
    }
    return read;
}

TPage* TDynamicTerrain::_LoadPage(TPage* page)
{
    TTerrainLock lock(kTerrainLockPage, "TDynamicTerrain::GetPage");
    // Another thread may have loaded it while this one waited.
    if (page->LoadFlags() & kPageLoaded)
    {
        StoreLastUse(page->data, Now());
        return page;
    }
    const int raw = GetPageBytes();
    if (page->size != raw)
        page->RaiseFlags(kPageDeflated);
    // The samples of a changed page that is not in memory are taken from the changes file, so the
    // flag is swapped for the one _ReadPageSamples looks at.
    if (page->flags & kPageChanged)
    {
        page->ClearFlags(kPageChanged);
        page->RaiseFlags(kPageInChanges);
    }
    TPageData* record = _TakePageData();
    if (!record)
    {
        LogError("TDynamicTerrain::GetPage", "'%s': all %d page records are in use", name.GetString(),
                 int(kTerrainMaxLoadedPages));
        return nullptr;
    }
    auto* samples = static_cast<TFieldSample*>(MemoryAlloc(size_t(raw)));
    if (!samples && _EvictIdlePage())
        samples = static_cast<TFieldSample*>(MemoryAlloc(size_t(raw)));
    if (!samples)
    {
        _ReleasePageData(record);
        LogError("TDynamicTerrain::GetPage", "'%s': no memory for a page of %d bytes", name.GetString(), raw);
        return nullptr;
    }
    _ReadPageSamples(page, samples);
    record->page = page;
    record->samples = samples;
    StoreLastUse(record, Now());
    page->data = record;
    // The samples are published before the flag that tells other threads they are there.
    page->RaiseFlags(kPageLoaded);
    Stat(kTerrainStatPagesLoaded, 1);
    Stat(kTerrainStatPageLoads, 1);
    Stat(kTerrainStatPageBytes, raw);
    return page;
}

void TDynamicTerrain::UnloadIdlePages(float)
{
    const float limit = Now() - kIdleSeconds;
    {
        // A pending change points into its page: such a page stays until the change is done.
        TTerrainLock update(kTerrainLockUpdate, "TDynamicTerrain::UnloadIdlePages");
        // Taken after the update lock, the same order as in _GetHeightAt. Unload takes the page
        // lock again inside it, so the lock must be re-entrant.
        TTerrainLock paging(kTerrainLockPage, "TDynamicTerrain::UnloadIdlePages");
        TPageData* record = loadedFirst;
        while (record)
        {
            // Read first, because Unload unlinks the record and hands it to the free list.
            TPageData* next = record->next;
            TPage* page = record->page;
            if (page && page->IsLoaded() && !(page->LoadFlags() & kPageChanged) && LoadLastUse(record) < limit &&
                !_HasPendingChange(page))
                page->Unload(this);
            record = next;
        }
    }
    gTerrainLevelMeshes.RefreshMeshes(this, 0);
}

// Forgets the records without freeing samples or clearing the pages' pointers to them, so the
// pages must be unloaded first, as UnloadAllPages does.
void TDynamicTerrain::ClearLoadedPageData()
{
    TTerrainLock lock(kTerrainLockPage, "TDynamicTerrain::ClearLoadedPageData");
    loadedFirst = loadedLast = nullptr;
    pagePool.SetCount(0);
    freePages.SetCount(0);
}

void TDynamicTerrain::UnloadAllPages(int dropMeshes)
{
    for (int i = 0; i < pages.GetCount(); ++i)
        pages.data[i].Unload(this);
    if (dropMeshes)
        gTerrainLevelMeshes.DropMeshes(this);
    ClearLoadedPageData();
}

// Coordinates outside the terrain or a page that cannot be loaded give the empty id. The sample
// pointer is good only while its page stays loaded, so it should not be kept.
TFieldSampleId TDynamicTerrain::GetSample(int x, int y, int mark)
{
    TFieldSampleId id = TFieldSampleId::Empty();
    if (x < 0 || x >= columns || y < 0 || y >= rows)
        return id;
    if (mark)
        Mark(x, y);
    TPage* page = GetPage(x, y, 0);
    if (!page)
        return id;
    TFieldSample* sample = page->SampleAt(x, y, GetPageSide());
    if (!sample)
        return id;
    id.x = x;
    id.y = y;
    id.terrain = this;
    id.sample = sample;
    return id;
}

TFieldSampleId TDynamicTerrain::GetSampleAt(const TVector& position, int mark)
{
    int x, y;
    WorldToSample(position, &x, &y);
    return GetSample(x, y, mark);
}
