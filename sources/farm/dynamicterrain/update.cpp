// The terrain's locks, the edit marks, the change set of pending height changes and the update pass
// that moves them, propagating every finished change into the coarser levels and page borders.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/system/fatal.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/levelmeshes.h"

// The sections outlive every static object: terrains released at exit still take them.
TCriticalSection& _CSTerrainUpdate = *new TCriticalSection();
TCriticalSection& _CSTerrainPage = *new TCriticalSection();
TCriticalSection& _CS_Mark = *new TCriticalSection();
TEditMarks gEditMarks = {{}, 0, 0, -1};

namespace
{
// Indexed by lock number, which is also the lock's rank in the order that TTerrainLock enforces.
const char* const kLockNames[3] = {"_CSTerrainUpdate", "_CSTerrainPage", "_CS_Mark"};

// How often this thread holds each terrain lock (they are re-entrant).
thread_local int tHeld[3] = {0, 0, 0};

TCriticalSection* Section(int which)
{
    return which == kTerrainLockUpdate ? &_CSTerrainUpdate : which == kTerrainLockPage ? &_CSTerrainPage : &_CS_Mark;
}

int32_t LoadInt(const int32_t& v)
{
    // atomic_ref needs a non-const object, hence the cast; the load itself changes nothing.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(v)).load(std::memory_order_relaxed);
}

void Store(int32_t& v, int32_t value)
{
    std::atomic_ref<int32_t>(v).store(value, std::memory_order_relaxed);
}

// A failed exchange reloads old, so the loop ends as soon as this or another thread has stored a
// value at least as low. Raise does the same upwards.
void Lower(int32_t& v, int32_t value)
{
    std::atomic_ref<int32_t> a(v);
    int32_t old = a.load(std::memory_order_relaxed);
    while (value < old && !a.compare_exchange_weak(old, value, std::memory_order_relaxed))
    {
    }
}

void Raise(int32_t& v, int32_t value)
{
    std::atomic_ref<int32_t> a(v);
    int32_t old = a.load(std::memory_order_relaxed);
    while (value > old && !a.compare_exchange_weak(old, value, std::memory_order_relaxed))
    {
    }
}

// Each bound is atomic by itself, not the four together, which lets Mark grow an area's mark
// without the lock. Bounds only ever widen here.
void Grow(TEditMark& m, int x, int y)
{
    Lower(m.minColumn, x);
    Raise(m.maxColumn, x);
    Lower(m.minRow, y);
    Raise(m.maxRow, y);
}

// Measures to the nearer end, from inside the range as well: v = 30 in 0..100 gives 30, not 0.
int Distance1D(int v, int a, int b)
{
    const int da = std::abs(v - a), db = std::abs(v - b);
    return da < db ? da : db;
}
}  // namespace

// ---------------------------------------------------------------------------
// Locks

TTerrainLock::TTerrainLock(int w, const char* h) : which(w), holder(h), held(true)
{
    // Locks must be taken in rising number. The test runs before Enter, so a wrong order aborts
    // instead of risking a deadlock; taking the same lock again passes, because the loop starts
    // one above it.
    for (int k = which + 1; k < 3; ++k)
        if (tHeld[k] > 0)
            ONDA_ABORT(holder, "lock order: '%s' taken while '%s' is held", kLockNames[which], kLockNames[k]);
    Section(which)->Enter();
    ++tHeld[which];
}

TTerrainLock::~TTerrainLock()
{
    Unlock();
}

// May be called before the scope ends; the held flag then makes the destructor's call do nothing,
// so the count and the section are released once.
void TTerrainLock::Unlock()
{
    if (!held)
        return;
    held = false;
    --tHeld[which];
    Section(which)->Leave();
}

// ---------------------------------------------------------------------------
// Edit marks

void TDynamicTerrain::MarkAreaStart(int flag)
{
    TTerrainLock lock(kTerrainLockMark, "MarkAreaStart");
    // Marks opened during the area copy this state, and InvalidatePatches passes over those with
    // state 2. Clearing current makes the area's first Mark choose its mark under the lock.
    Store(gEditMarks.state, flag ? 2 : 1);
    Store(gEditMarks.current, -1);
}

void TDynamicTerrain::MarkAreaEnd()
{
    TTerrainLock lock(kTerrainLockMark, "MarkAreaEnd");
    Store(gEditMarks.state, 0);
    Store(gEditMarks.current, -1);
}

void TDynamicTerrain::Mark(int x, int y)
{
    // An area in progress grows its mark without the lock (one thread keeps an area at a time).
    const int current = LoadInt(gEditMarks.current);
    // ThreadUpdate sets the count to 0 without touching current, so the index is checked against
    // the count; one beyond it falls through to the search below.
    if (current >= 0 && current < LoadInt(gEditMarks.count))
    {
        Grow(gEditMarks.mark[current], x, y);
        return;
    }
    TTerrainLock lock(kTerrainLockMark, "Mark");
    const int count = gEditMarks.count;
    int nearest = -1;
    float best = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const TEditMark& m = gEditMarks.mark[i];
        const float dx = float(Distance1D(x, LoadInt(m.minColumn), LoadInt(m.maxColumn)));
        const float dy = float(Distance1D(y, LoadInt(m.minRow), LoadInt(m.maxRow)));
        const float d = std::sqrt(dx * dx + dy * dy);
        if (nearest < 0 || d < best)
        {
            nearest = i;
            best = d;
        }
    }
    int chosen;
    // A point less than 50 samples away joins the nearest mark, and once the array is full it
    // joins however far it is. With a mark over columns and rows 10..20, point (60, 20) is 40 away
    // and widens it to column 60, while (80, 20) is 60 away and opens its own.
    if (nearest >= 0 && (best < 50.0f || count >= kTerrainMaxMarks))
    {
        chosen = nearest;
        Grow(gEditMarks.mark[chosen], x, y);
    }
    else
    {
        chosen = count;
        // The mark keeps the state it was opened with; points that join it later under another
        // state do not change it.
        gEditMarks.mark[chosen] = {x, x, y, y, gEditMarks.state};
        Store(gEditMarks.count, count + 1);
    }
    if (gEditMarks.state != 0)
        Store(gEditMarks.current, chosen);
}

// ---------------------------------------------------------------------------
// Pending changes

TFieldSampleId* TDynamicTerrain::GetUpdateSample(const TVector& position, int tag, int mark)
{
    // The returned pointer leads into the change set, where an insert or ThreadUpdate's closing of
    // gaps can move records. It holds only while the set stays unchanged; the lock is re-entrant,
    // so a caller can hold it around the call and the use.
    TTerrainLock lock(kTerrainLockUpdate, "TDynamicTerrain::GetUpdateSample");
    int x, y;
    WorldToSample(position, &x, &y);
    TFieldSampleId id = GetSample(x, y, mark);
    if (!id.sample)
        return nullptr;
    // The sample's address is the key, so a sample has at most one pending record. A request for a
    // new one then gets null, as does a tag other than the record's own.
    const int found = changes.Find(id.sample);
    if (found >= 0)
    {
        TFieldSampleId& record = changes[found].value;
        if (tag == kUpdateTagNew)
            return nullptr;
        if (tag == kUpdateTagAny || record.tag == uint8_t(tag))
            return &record;
        return nullptr;
    }
    if (changes.GetCount() >= kTerrainMaxChanges)
        return nullptr;
    id.duration = 0.5f;
    // Start and target both begin at the present height; the caller sets the target through the
    // returned pointer.
    id.start = id.target = id.sample->GetHeight();
    changes.Insert({id.sample, id});
    // The insert places the record by address, so its index has to be looked up again.
    return &changes[changes.Find(id.sample)].value;
}

bool TDynamicTerrain::_HasPendingChange(const TPage* page) const
{
    if (!page->data || !page->data->samples || changes.GetCount() == 0)
        return false;
    const TFieldSample* first = page->data->samples;
    const TFieldSample* end = first + GetPageSamples();
    // The set is sorted by address: the first record at or after the page's block.
    int lo = 0, hi = changes.GetCount();
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (changes[mid].key < first)
            lo = mid + 1;
        else
            hi = mid;
    }
    // One comparison settles it: if the first record at or after the block lies beyond its end, no
    // record falls inside. No lock is taken here, so the set must not change during the search.
    return lo < changes.GetCount() && changes[lo].key < end;
}

namespace
{
// One step of one record: its height written with the fade and marked; true when it is done.
bool StepChange(TDynamicTerrain* t, TFieldSampleId& r, float dt, bool finish)
{
    r.elapsed += dt;
    // The negated comparison also catches a zero, negative or NaN duration, so the division below
    // is never reached with one.
    const bool done = finish || r.elapsed > r.duration || !(r.duration > 0.0f);
    if (done)
        r.elapsed = r.duration;
    float target = r.target;
    // The weight pulls the target towards the average of the four corners at the radius, taken
    // anew each step because neighbours may be moving too. Target 10, average 8 and weight 0.25
    // give 9.5.
    if (r.weight != 0.0f)
    {
        const float a = t->GetAverageHeight(r.x, r.y, int(r.radius));
        target = target + (a - target) * r.weight;
    }
    // Linear fade: start 2, target 4, duration 0.5 and elapsed 0.125 give 2.5. The last step
    // writes the target itself, free of rounding.
    const float height = done ? target : r.start + (target - r.start) * r.elapsed / r.duration;
    r.sample->SetHeight(height, r.x, r.y, t);
    TDynamicTerrain::Mark(r.x, r.y);
    return done;
}
}  // namespace

void TDynamicTerrain::ThreadUpdate(float dt)
{
    TTerrainLock update(kTerrainLockUpdate, "TDynamicTerrain::ThreadUpdate");
    // At 70 % of the set every pending change completes in this pass.
    const bool full = float(changes.GetCount()) >= float(kTerrainMaxChanges) * 0.7f;
    // Finished records leave the set and the others move down in their order, in one sweep.
    const int count = changes.GetCount();
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        TFieldSampleId& r = changes[i].value;
        if (StepChange(this, r, dt, full))
            r.UpdateLevels();
        else
        {
            // Keeping the order keeps the set sorted, which the binary search in _HasPendingChange
            // needs. Of records 0 to 4 with 1 and 3 finished, 2 moves to place 1, 4 to place 2,
            // and kept ends at 3.
            if (kept != i)
                changes[kept] = changes[i];
            ++kept;
        }
    }
    changes._SetCount(kept);
    // Taken in rank order after the update lock. The mark lock stays held until the count is
    // cleared, so no mark can be opened between the reading and the clearing and be lost.
    TTerrainLock page(kTerrainLockPage, "TDynamicTerrain::ThreadUpdate");
    TTerrainLock mark(kTerrainLockMark, "TDynamicTerrain::ThreadUpdate");
    InvalidatePatches();
    TTerrainLevelMeshes* meshes = &gTerrainLevelMeshes;
    for (int k = 0; k < gEditMarks.count; ++k)
    {
        const TEditMark& m = gEditMarks.mark[k];
        // The rectangle reaches one sample beyond the mark on each side: columns 10..14 give start
        // 9 and extent 6, ending at 15. The last argument tells the first mark (1) from later ones
        // (0); 2 stands for no marks at all and 3 closes the pass.
        meshes->QueueMeshRefresh(this, m.minColumn - 1, m.minRow - 1, m.maxColumn - m.minColumn + 2,
                                 m.maxRow - m.minRow + 2, k == 0 ? 1 : 0);
    }
    if (gEditMarks.count == 0)
        meshes->QueueMeshRefresh(this, 0, 0, 0, 0, 2);
    meshes->QueueMeshRefresh(this, 0, 0, 0, 0, 3);
    Store(gEditMarks.count, 0);
}

// Every record jumps to its target whatever its elapsed time. The marks this makes stay in place
// for the next ThreadUpdate, which queues the mesh refreshes.
void TDynamicTerrain::CompletePendingChanges()
{
    TTerrainLock update(kTerrainLockUpdate, "TDynamicTerrain::CompletePendingChanges");
    for (int i = 0; i < changes.GetCount(); ++i)
    {
        TFieldSampleId& r = changes[i].value;
        StepChange(this, r, 0.0f, true);
        r.UpdateLevels();
    }
    changes.Clear();
}

// Drops the records without a last step, so each height stays where its fade had brought it.
void TDynamicTerrain::ClearPendingChanges()
{
    TTerrainLock update(kTerrainLockUpdate, "TDynamicTerrain::ClearPendingChanges");
    changes.Clear();
}

float TDynamicTerrain::GetAverageHeight(int x, int y, int d)
{
    const int side = GetPageSide();
    TPage* page = GetPage(x, y, 0);
    if (page && page->data)
    {
        const int ox = page->originColumn, oy = page->originRow;
        // A page holds side + 3 columns and rows, so all four corners can be read directly if they
        // fit. With side 64, origin 0 and d = 2, x may run from 2 to 64; otherwise each corner is
        // looked up across pages below.
        if (x - d >= ox && x + d <= ox + side + 2 && y - d >= oy && y + d <= oy + side + 2)
            return (page->SampleAt(x - d, y - d, side)->GetHeight() + page->SampleAt(x + d, y - d, side)->GetHeight() +
                    page->SampleAt(x - d, y + d, side)->GetHeight() + page->SampleAt(x + d, y + d, side)->GetHeight()) *
                   0.25f;
    }
    return (GetSample(x - d, y - d, 0).GetHeight() + GetSample(x + d, y - d, 0).GetHeight() +
            GetSample(x - d, y + d, 0).GetHeight() + GetSample(x + d, y + d, 0).GetHeight()) *
           0.25f;
}

void TFieldSampleId::UpdateLevels() const
{
    if (!sample || !terrain)
        return;
    const TFieldSample value = *sample;
    TFieldSampleCopy copies[kMaxCopies];
    const int n = GetCopies(copies);
    for (int i = 0; i < n; ++i)
    {
        // The sample's own page has no copy to write, its entry being null, but it still has to be
        // flagged as changed.
        copies[i].page->RaiseFlags(kPageChanged);
        if (copies[i].sample)
            *copies[i].sample = value;
    }
}

int TFieldSampleId::GetCopies(TFieldSampleCopy* out) const
{
    if (!sample || !terrain)
        return 0;
    TDynamicTerrain* t = terrain;
    const int side = t->GetPageSide();
    int n = 0;
    int cx = x, cy = y;
    for (int level = 0; level < kTerrainMaxLevels && t->pagesX[level] != 0; ++level)
    {
        TPage* page = t->GetPage(cx, cy, level);
        if (!page)
            return n;
        out[n++] = {page, level > 0 ? page->SampleAt(cx, cy, side) : nullptr};
        const int dx = cx - page->originColumn, dy = cy - page->originRow;
        // Neighbouring pages overlap by three columns and rows: offsets 0 to 2 also lie in the
        // page before, offsets from side on in the page after.
        const int hx = dx <= 2 ? -1 : dx >= side ? 1 : 0;
        const int hy = dy <= 2 ? -1 : dy >= side ? 1 : 0;
        for (int ny = 0; ny <= 1; ++ny)
            for (int nx = 0; nx <= 1; ++nx)
            {
                // Skips the page itself and directions without a shared border. A sample at a page
                // corner can thus reach three neighbours: beside, above or below, and diagonal.
                if ((nx == 0 && ny == 0) || (nx && !hx) || (ny && !hy))
                    continue;
                // Five samples are enough to leave the page from anywhere in the border: offset 2
                // goes to -3, and offset side goes to side + 5, past the last one at side + 2. The
                // copy itself is looked up at the unshifted position.
                TPage* other = t->GetPage(cx + nx * hx * 5, cy + ny * hy * 5, level);
                if (!other || other == page)
                    continue;
                if (TFieldSample* s = other->SampleAt(cx, cy, side))
                    out[n++] = {other, s};
            }
        // A coarser level holds only samples whose column and row are both even, at half the
        // coordinates. (12, 8) goes on as (6, 4) and (3, 2), then stops because 3 is odd.
        if ((cx | cy) & 1)
            break;
        cx >>= 1;
        cy >>= 1;
    }
    return n;
}

// Reads the marks without locking, so it relies on ThreadUpdate holding the mark lock and calling
// it before the count is cleared.
void TDynamicTerrain::InvalidatePatches()
{
    TDynamicTerrainManager* manager = gDynamicTerrainManager;
    if (!manager)
        return;
    const TVector origin = world.GetTranslation();
    const TVector ax = world.GetRow(0), az = world.GetRow(2);
    for (int k = 0; k < gEditMarks.count; ++k)
    {
        const TEditMark& m = gEditMarks.mark[k];
        if (m.state != 0 && m.state != 1)
            continue;
        const float c0 = float(m.minColumn - 1) * spacing, r0 = float(m.minRow - 1) * spacing;
        const float c1 = float(m.maxColumn + 1) * spacing, r1 = float(m.maxRow + 1) * spacing;
        TBoundingBox area;
        // The sides start inside out so that the first corner sets them; the height range is fixed
        // at -50 to 50.
        area.box.min = TVector(1e30f, -50.0f, 1e30f, 0.0f);
        area.box.max = TVector(-1e30f, 50.0f, -1e30f, 1.0f);
        // All four corners are transformed because a turned terrain can put any of them at an
        // extreme of the world box.
        for (float c : {c0, c1})
            for (float r : {r0, r1})
            {
                const TVector p = origin + ax * c + az * r;
                area.box.min.x = std::min(area.box.min.x, p.x);
                area.box.min.z = std::min(area.box.min.z, p.z);
                area.box.max.x = std::max(area.box.max.x, p.x);
                area.box.max.z = std::max(area.box.max.z, p.z);
            }
        for (TDynamicTerrainCollision* p = manager->firstIndependent; p; p = p->nextIndependent)
        {
            // Patches already parked need no second test, and members and inactive ones are left
            // alone.
            if ((p->flags & kPatchParked) || p->IsMember() || !p->IsActive())
                continue;
            TBoundingBox b;
            p->GetBounds(&b);
            if (b.box.min.x <= area.box.max.x && b.box.max.x >= area.box.min.x && b.box.min.z <= area.box.max.z &&
                b.box.max.z >= area.box.min.z && b.box.min.y <= area.box.max.y && b.box.max.y >= area.box.min.y)
                p->flags |= kPatchParked;
        }
    }
}
