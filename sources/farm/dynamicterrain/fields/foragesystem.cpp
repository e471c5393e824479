// The forage heaps: laying, animating, daily aging, picking up, drawing and the saved heaps.
#include <algorithm>
#include <cmath>

#include "core/system/log.h"
#include "core/system/random.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// The names are built on the first call, so they are ready whatever order the program's statics
// are constructed in.
const TName& Grass()
{
    static const TName name("plantproduct.cut.grass");
    return name;
}
const TName& Hay()
{
    static const TName name("plantproduct.cut.hay");
    return name;
}
const TName& Straw()
{
    static const TName name("plantproduct.cut.straw");
    return name;
}

// Restores the first colour parameter of a loaded heap, as the saved record holds no colour.
// Unlike NewHeapTint it has no given value to fall back on, so every type but grass gets 0.5.
float GrassTint(TName type)
{
    return type == Grass() ? 0.0f : 0.5f;
}

// A new heap's first colour parameter: 0 for grass, 0.5 for hay and straw, the given one for others.
float NewHeapTint(TName type, float given)
{
    if (type == Grass())
        return 0.0f;
    return type == Hay() || type == Straw() ? 0.5f : given;
}

float DefaultRandom()
{
    return gRandom.GetFloat();
}

// Heaps lie within this distance of the origin on both axes (far beyond any level): cell keys stay
// ints and loaded positions outside it are refused.
constexpr float kForageWorldLimit = 1000000.0f;

// Comparisons with NaN are false, so a NaN in x or z is refused along with the distant positions;
// the height only has to be finite.
bool InsideWorld(const TVector& p)
{
    return std::fabs(p.x) <= kForageWorldLimit && std::fabs(p.z) <= kForageWorldLimit && std::isfinite(p.y);
}

// The cell number along one axis, for cells 20 units wide. Rounding goes down, not towards zero:
// -3 gives -1 and 3 gives 0, so the cells on both sides of the origin stay apart. The clamp to
// -50000..50000 comes before the cast because converting a float that does not fit an int is
// undefined.
int32_t FloorCell(float v)
{
    const float limit = kForageWorldLimit * 0.05f;
    const float cell = std::floor(v * 0.05f);
    return int32_t(cell >= -limit ? (cell <= limit ? cell : limit) : -limit);  // NaN takes the low edge
}

}  // namespace

// Packs both cell numbers into one sortable int: x 45, z 30 lies in cells 2 and 1 and gives 10002.
// At the clamped extreme the key is 500050000, which still fits 32 bits.
int32_t __ForageCellKey(float x, float z)
{
    return FloorCell(z) * 10000 + FloorCell(x);
}

TForageHeaps::TForageHeaps() : random(DefaultRandom) {}

// Binary search over the cells, which are kept sorted by key. The result is the first cell whose
// key is not smaller, so it is also the place to insert a missing key, and it equals cellCount
// when every key is smaller.
int32_t TForageHeaps::CellIndex(int32_t key) const
{
    return int32_t(std::lower_bound(cells, cells + cellCount, key, [](const TCell& c, int32_t k) { return c.key < k; }) -
                   cells);
}

int32_t TForageHeaps::FindCluster(const TVector& position) const
{
    const int32_t key = __ForageCellKey(position.x, position.z);
    const int32_t i = CellIndex(key);
    return i < cellCount && cells[i].key == key ? cells[i].cluster : kForageNone;
}

// Returns the cluster of the position's cell, making it if needed, or kForageNone when all cluster
// slots are taken. Indices of removed clusters are reused before clusterCount grows.
int32_t TForageHeaps::CreateCluster(const TVector& position)
{
    const int32_t key = __ForageCellKey(position.x, position.z);
    const int32_t at = CellIndex(key);
    if (at < cellCount && cells[at].key == key)
        return cells[at].cluster;
    int32_t index;
    if (freeClusterCount > 0)
        index = freeClusters[--freeClusterCount];
    else if (clusterCount >= kForageMaxClusters)
        return kForageNone;
    else
        index = clusterCount++;
    TForageCluster& c = clusters[index];
    c.inUse = 1;
    c.origin = position;
    c.first = c.last = kForageNone;
    // The box covers the whole cell in x and z, but its height is 5 units either way of the
    // position that created the cluster.
    const float x = float(FloorCell(position.x) * kForageCellSize), z = float(FloorCell(position.z) * kForageCellSize);
    c.box.Set(TVector(x, position.y - 5.0f, z, 1), TVector(x + float(kForageCellSize), position.y + 5.0f, z + float(kForageCellSize), 1));
    // Opens a gap at the insertion point so the keys stay sorted. The ranges overlap, so the copy
    // has to run from the back.
    std::copy_backward(cells + at, cells + cellCount, cells + cellCount + 1);
    cells[at] = {key, index};
    ++cellCount;
    // Called last, because the override hands the cluster's render object to the scene and the
    // cluster has to be complete by then.
    ClusterCreated(index);
    return index;
}

// Appends the heap to the list Update walks. The active flag makes a second call harmless, as when
// a heap that is still growing starts to shrink.
void TForageHeaps::LinkActive(int32_t h)
{
    TForage& f = heaps[h];
    if (f.active)
        return;
    f.active = 1;
    f.activePrev = activeLast;
    f.activeNext = kForageNone;
    if (activeLast != kForageNone)
        heaps[activeLast].activeNext = h;
    else
        activeFirst = h;
    activeLast = h;
}

// Each conditional picks the link to rewrite: the neighbour's, or the list's own end where there
// is no neighbour.
void TForageHeaps::UnlinkActive(int32_t h)
{
    TForage& f = heaps[h];
    if (!f.active)
        return;
    (f.activePrev != kForageNone ? heaps[f.activePrev].activeNext : activeFirst) = f.activeNext;
    (f.activeNext != kForageNone ? heaps[f.activeNext].activePrev : activeLast) = f.activePrev;
    f.active = 0;
    f.activePrev = f.activeNext = kForageNone;
}

// Lays a heap that grows from nothing to the given amount, and returns null when no heap slot or
// cluster is left. The returned pointer refers to a slot in the heaps array, which is reused once
// the heap is removed.
TForage* TForageHeaps::CreateForage(const TVector& position, TName type, float amount, const TVector& colour)
{
    int32_t cluster = FindCluster(position);
    // Checked before a cluster is made, so a full heap table does not leave an empty cluster
    // behind.
    if (freeHeapCount == 0 && heapCount >= kForageMaxHeaps)
        return nullptr;
    if (cluster == kForageNone && (cluster = CreateCluster(position)) == kForageNone)
        return nullptr;
    const int32_t h = freeHeapCount > 0 ? freeHeaps[--freeHeapCount] : heapCount++;
    TForage& f = heaps[h];
    // Wipes what an earlier heap left in the slot, including its list links; Clear resets only the
    // counters and leaves the slots as they are.
    f = TForage{};
    // The w component carries the heap's random rotation about the vertical axis, which
    // RenderCluster reads.
    f.Pos = TVector(position.x, position.y, position.z, random() * 360.0f);
    f.origin = f.Pos;
    f.State = kForageGrowing;
    f.amount = 0.0f;
    // A rate per second, not an amount: 0.8 gives 1.6, which over the 0.5 seconds set below adds
    // up to 0.8 again.
    f.newamount = amount * 2.0f;
    f.time = 0.5f;
    f.Type = type;
    // The random starting age makes heaps laid at the same time change on different days.
    f.age = random() * 32.0f;
    f.timebeforedelete = int32_t(random() * 3.0f + 2.0f);
    f.colour = TVector(NewHeapTint(type, colour.x), colour.y, colour.z, colour.w);
    f.cluster = cluster;
    TForageCluster& c = clusters[cluster];
    f.clusterPrev = c.last;
    f.clusterNext = kForageNone;
    (c.last != kForageNone ? heaps[c.last].clusterNext : c.first) = h;
    c.last = h;
    f.activePrev = f.activeNext = kForageNone;
    LinkActive(h);
    return &f;
}

// Returns 0 when the heap was laid and 1 when there was no room.
int TForageHeaps::CreateForageAt(const TVector& position, TName type, float amount, const TVector& colour)
{
    return CreateForage(position, type, amount, colour) ? 0 : 1;
}

// Gives the slot back and takes the heap out of both lists. The heap's links are reset, so a
// caller walking a list must read the next index first.
void TForageHeaps::RemoveForage(int32_t h)
{
    TForage& f = heaps[h];
    // Stops a slot from entering the free list twice, which would hand it to two heaps.
    if (f.State == kForageFree)
        return;
    freeHeaps[freeHeapCount++] = h;
    UnlinkActive(h);
    TForageCluster& c = clusters[f.cluster];
    (f.clusterPrev != kForageNone ? heaps[f.clusterPrev].clusterNext : c.first) = f.clusterNext;
    (f.clusterNext != kForageNone ? heaps[f.clusterNext].clusterPrev : c.last) = f.clusterPrev;
    f.clusterPrev = f.clusterNext = kForageNone;
    f.amount = 0.0f;
    f.State = kForageFree;
    // A cluster lives only as long as it has heaps; the last one takes its cell with it.
    if (c.first == kForageNone)
        RemoveCluster(f.cluster);
}

void TForageHeaps::RemoveCluster(int32_t index)
{
    TForageCluster& c = clusters[index];
    if (!c.inUse)
        return;
    // The cells are sorted by key and not by cluster, so the entry has to be searched for one by
    // one.
    for (int32_t i = 0; i < cellCount; ++i)
        if (cells[i].cluster == index)
        {
            std::copy(cells + i + 1, cells + cellCount, cells + i);
            --cellCount;
            break;
        }
    c.inUse = 0;
    freeClusters[freeClusterCount++] = index;
}

// Advances the heaps that are changing. A heap leaves the active list when its half second is
// over, and one in any other state leaves it at the first visit.
void TForageHeaps::Update(float dt)
{
    for (int32_t h = activeFirst; h != kForageNone;)
    {
        TForage& f = heaps[h];
        // Read before the heap is unlinked or removed, as both reset its links.
        const int32_t next = f.activeNext;
        int done = 1;
        if (f.State == kForageGrowing || f.State == kForageShrinkingToLying || f.State == kForageShrinkingAway)
        {
            f.time -= dt;
            float step = dt;
            done = 0;
            if (f.time < 0.0f)
            {
                // Shortens the last step to the time that was left: with 0.1 remaining and dt
                // 0.25, time falls to -0.15 and step becomes 0.1. The total change thus does not
                // depend on the frame rate.
                step = dt + f.time;
                f.time = 0.0f;
                done = 1;
            }
            if (f.State == kForageGrowing)
                f.amount += f.newamount * step;
            else
                f.amount -= f.newamount * step;
            // Growing and shrinking to lying both end as a lying heap; only shrinking away leads
            // to removal below.
            if (done)
                f.State = f.State == kForageShrinkingAway ? kForageRemoved : kForageLying;
        }
        if (done)
        {
            UnlinkActive(h);
            if (f.State == kForageRemoved)
                RemoveForage(h);
        }
        h = next;
    }
}

// Starts a half-second decrease at the given rate per second, so callers pass twice the amount to
// lose. The heap must be an element of the heaps array, since its index comes from its address.
void TForageHeaps::Shrink(TForage& f, int32_t state, float rate)
{
    f.State = state;
    f.newamount = rate;
    f.time = 0.5f;
    LinkActive(int32_t(&f - heaps));
}

// Ages the lying heaps by a day: grass turns into hay, and old hay and straw waste away. Heaps
// that are growing or shrinking at that moment are passed over and do not age.
void TForageHeaps::AdvanceDay()
{
    for (int32_t h = 0; h < heapCount; ++h)
    {
        TForage& f = heaps[h];
        if (f.State != kForageLying)
            continue;
        f.age += 24.0f;
        if (f.Type == Grass())
        {
            // Thin heaps dry sooner: at an amount of 0.5 or less grass turns once its age passes
            // 48, at 1 or more once it passes 96.
            const float b = std::clamp(f.amount, 0.5f, 1.0f);
            if (f.age / b > 96.0f)
            {
                f.Type = Hay();
                f.amount = std::min(1.0f, f.amount * 1.2f);
                f.colour.x = 0.5f;
                // The count starts again, so the new hay gets its full time before it wastes.
                f.age = 0.0f;
            }
        }
        else if ((f.Type == Hay() && f.age > 96.0f) || (f.Type == Straw() && f.age > 144.0f))
        {
            // The age is not reset here, so the loss repeats each day. Hay of 0.5 goes to 0.3,
            // then 0.1, and the next day the remainder is less than a step and shrinks away.
            const float step = f.Type == Hay() ? 0.2f : 0.1f;
            if (f.amount >= step)
                Shrink(f, kForageShrinkingToLying, step * 2.0f);
            else
                Shrink(f, kForageShrinkingAway, f.amount * 2.0f);
        }
    }
}

// Takes heaps of a single type within the radius and returns their summed amount. An empty type is
// filled in by the first heap that fits; a type already set restricts the search, which lets a
// caller continue with the same type in a second call. A classCount of 0 accepts any type.
float TForageHeaps::PickUp(const TVector& position, float radius, int classCount, const TName* classes, TName* type)
{
    int32_t found[5];
    int n = 0;
    const float dx[5] = {0, radius, -radius, 0, 0}, dz[5] = {0, 0, 0, radius, -radius};
    for (int k = 0; k < 5; ++k)
    {
        // The circle can reach into neighbouring cells, so its centre and four outermost points
        // are looked up; a cluster found more than once is listed once.
        const int32_t c = FindCluster(TVector(position.x + dx[k], position.y, position.z + dz[k], 1));
        if (c != kForageNone && std::find(found, found + n, c) == found + n)
            found[n++] = c;
    }
    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
        for (int32_t h = clusters[found[k]].first; h != kForageNone; h = heaps[h].clusterNext)
        {
            TForage& f = heaps[h];
            // Heaps already shrinking are left out, so an amount that was picked up is not counted
            // again while the heap fades.
            if (f.State != kForageGrowing && f.State != kForageLying)
                continue;
            const float x = f.Pos.x - position.x, z = f.Pos.z - position.z;
            const float d2 = x * x + z * z;
            // The distance is measured on the ground plane only. A heap exactly at the radius is
            // out, so a radius of 0 picks up nothing.
            if ((d2 <= 1e-7f ? 0.0f : std::sqrt(d2)) >= radius)
                continue;
            if (!type->value)
            {
                if (classCount > 0 && std::find(classes, classes + classCount, f.Type) == classes + classCount)
                    continue;
                *type = f.Type;
            }
            else if (f.Type != *type)
                continue;
            // A heap still growing yields only what it has reached so far.
            sum += f.amount;
            Shrink(f, kForageShrinkingAway, f.amount * 2.0f);
        }
    return sum;
}

// Raises the heap by half its amount, but never to more than 0.5 above the height it was laid at.
// For a heap at its original height, 0.8 gives 0.4 and 1.4 gives 0.5 instead of 0.7.
float TForageHeaps::DrawnLift(const TForage& f)
{
    return std::min(std::clamp(f.amount * 0.5f, 0.0f, 1.0f), f.origin.y + 0.5f - f.Pos.y);
}

void TForageHeaps::RenderCluster(int32_t index, TShader* shader, const TRenderQueue* queue)
{
    TForageCluster& c = clusters[index];
    // The render object of a removed cluster can still be in the queue; it then draws nothing.
    if (!c.inUse)
        return;
    for (int32_t h = c.first; h != kForageNone; h = heaps[h].clusterNext)
    {
        const TForage& f = heaps[h];
        TMatrix world;
        world.SetRotationY(f.Pos.w);
        world.SetTranslation(TVector(f.Pos.x, f.Pos.y + DrawnLift(f), f.Pos.z, 1));
        __DrawForageHeap(world, f.colour, shader, queue);
    }
    // Removal waits for a second walk, so a heap whose timebeforedelete has run out is still drawn
    // this time. The next index is read first because RemoveForage resets the links.
    for (int32_t h = c.first; h != kForageNone;)
    {
        const int32_t next = heaps[h].clusterNext;
        if (heaps[h].timebeforedelete <= 0)
            RemoveForage(h);
        h = next;
    }
}

void TForageHeaps::Clear()
{
    // Must come before the counters are reset, as the override walks the clusters up to
    // clusterCount.
    ClustersCleared();
    heapCount = clusterCount = freeHeapCount = freeClusterCount = cellCount = 0;
    activeFirst = activeLast = kForageNone;
}

namespace
{
int SaveFailed(const char* what)
{
    return __FieldsSaveFailed("TForageSystem::OnSaveGame", what);
}

int LoadFailed(TGameSaveContext* context, const char* what)
{
    return __FieldsLoadFailed(context, "TForageSystem::OnLoadGame", what);
}
}  // namespace

// Writes the heaps one after another, in the field order OnLoadGame reads. Slot numbers, links and
// colour are not saved; loading builds them anew.
int TForageHeaps::OnSaveGame(TGameSaveContext* context)
{
    TStream* stream = context->GetStream();
    const int start = stream->GetPosition();
    // Holds the place of the count, which is known only after the free slots have been skipped.
    if (context->WriteInt(0))
        return SaveFailed("count");
    int32_t count = 0;
    for (int32_t h = 0; h < heapCount; ++h)
    {
        const TForage& f = heaps[h];
        if (f.State == kForageFree)
            continue;
        if (context->WriteVector(f.Pos))
            return SaveFailed("f->Pos");
        if (context->WriteInt(f.Type.value))
            return SaveFailed("f->Type");
        if (context->WriteInt(f.State))
            return SaveFailed("f->State");
        if (context->WriteFloat(f.amount))
            return SaveFailed("f->amount");
        if (context->WriteFloat(f.newamount))
            return SaveFailed("f->newamount");
        if (context->WriteFloat(f.time))
            return SaveFailed("f->time");
        if (context->WriteInt(f.timebeforedelete))
            return SaveFailed("f->timebeforedelete");
        if (context->WriteFloat(f.age))
            return SaveFailed("f->age");
        ++count;
    }
    const int end = stream->GetPosition();
    // Fills in the count at the start, then returns to the end so that whatever is saved next does
    // not overwrite the heaps.
    if (stream->Seek(start, kSeekStart) != 0 || context->WriteInt(count) || stream->Seek(end, kSeekStart) != 0)
        return SaveFailed("count");
    return 0;
}

// Replaces all heaps with the saved ones. On an error the heaps read up to then remain, and a
// nonzero result is returned for a heap that is refused.
int TForageHeaps::OnLoadGame(TGameSaveContext* context)
{
    Clear();
    int32_t count = 0;
    if (context->ReadInt(&count))
        return LoadFailed(context, "count");
    // Refuses a count the heap table could not hold before any heap is made.
    if (count < 0 || count > kForageMaxHeaps)
        return LoadFailed(context, "count");
    // Saves before version 5 carry no age; their heaps keep the random one CreateForage gave them.
    const int withAge = context->GetVersion() >= 5;
    for (int32_t i = 0; i < count; ++i)
    {
        TVector pos;
        if (context->ReadVector(&pos))
            return LoadFailed(context, "pos");
        if (!InsideWorld(pos))
        {
            LogError("TForageSystem::OnLoadGame", "heap %d lies outside the world", int(i));
            context->SetError(kSaveErrorShortRead);
            return 1;
        }
        // The type and amount are placeholders: the call is made for the slot, the cluster and the
        // list links, and the saved values then overwrite the fields.
        TForage* f = CreateForage(pos, TName(), 10.0f, TVector(1, 1, 1, 1));
        if (!f)
        {
            LogError("TForageSystem::OnLoadGame", "unable to create forage (%d/%d)", int(i), int(count));
            return 1;
        }
        int32_t type = 0, state = 0;
        if (context->ReadInt(&type))
            return LoadFailed(context, "f->Type");
        if (context->ReadInt(&state))
            return LoadFailed(context, "f->State");
        // A heap marked free would still be linked into its cluster, so that state is refused like
        // the unknown ones, and the half-read heap is taken out again.
        if (state < kForageGrowing || state > kForageRemoved)
        {
            LogError("TForageSystem::OnLoadGame", "heap %d has state %d (1 to 5)", int(i), int(state));
            RemoveForage(int32_t(f - heaps));
            context->SetError(kSaveErrorShortRead);
            return 1;
        }
        f->Type = TName::FromValue(type);
        // CreateForage made every loaded heap active, so the next Update continues a saved change,
        // drops lying heaps from the active list and deletes removed ones.
        f->State = state;
        if (context->ReadFloat(&f->amount))
            return LoadFailed(context, "f->amount");
        if (context->ReadFloat(&f->newamount))
            return LoadFailed(context, "f->newamount");
        if (context->ReadFloat(&f->time))
            return LoadFailed(context, "f->time");
        if (context->ReadInt(&f->timebeforedelete))
            return LoadFailed(context, "f->timebeforedelete");
        if (withAge && context->ReadFloat(&f->age))
            return LoadFailed(context, "f->age");
        f->colour.x = GrassTint(f->Type);
    }
    return 0;
}
