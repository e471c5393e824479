// The terrain editor's undo queue and its two kinds of steps.
#include "farm/dynamicterrain/editor/undoqueue.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/system/log.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/levelmeshes.h"
#include "engine/render/prop.h"
#include "ogame/imposter/imposter.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
// Gives null when there is no manager or when the manager's GetTerrain() gives none; every caller
// in this unit tests the result before using it.
TDynamicTerrain* FirstTerrain()
{
    return gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
}

// Carries the filter, the filter's own user pointer and the output list through the single user
// pointer of the manager's removal callback. Both keep and removed may be null.
struct TRemoval
{
    TEditorPlantFilter keep;
    void* user;
    DArray<TEditorPlant, 0>* removed;
};

// An instance of the vegetation manager as the editor describes it.
TEditorPlant PlantOf(const TVector& position, const void* record)
{
    const TImposterVertex& v = *static_cast<const TImposterVertex*>(record);
    TEditorPlant plant;
    plant.position = position;
    plant.kind = v.dataIndex;
    // The yaw steps cover the full turn with 255 equal to 360 degrees, so a stored 51 gives 72
    // degrees.
    plant.rotation = float(v.yaw) * 360.0f / 255.0f;
    // One scale step is 0.02, so a stored 50 is full size, 1.0.
    plant.scale = float(v.scale) * 0.02f;
    // Channel 0 goes into the low byte and alpha is always opaque: channels 0x10, 0x20, 0x30 give
    // 0xFF302010.
    plant.colour = 0xFF000000u | uint32_t(v.color[0]) | uint32_t(v.color[1]) << 8 | uint32_t(v.color[2]) << 16;
    return plant;
}

// Answers 1 for an instance the filter keeps and 0 for one to be removed. The plant is recorded
// before 0 is returned, because the list is what a later restore places again.
int SpareOrRemove(const TVector& position, const TVegetationInstance& record, void* user)
{
    TRemoval* removal = static_cast<TRemoval*>(user);
    const TEditorPlant plant = PlantOf(position, &record);
    if (removal->keep && removal->keep(removal->user, plant))
        return 1;
    if (removal->removed)
        removal->removed->Add(plant);
    return 0;
}
}  // namespace

void __EditorRemovePlants(const TVector& position, float radius, TEditorPlantFilter keep, void* user,
                          DArray<TEditorPlant, 0>* removed)
{
    TRemoval removal = {keep, user, removed};
    if (gVegetationManager)
        gVegetationManager->RemoveInstances(position, radius, SpareOrRemove, &removal);
}

// The match is by the address of the pool's imposter data, not by name, so the answer is the
// entry's index in the imposter manager. Entries at or beyond kVegetationMaxKinds are not
// searched, even if one would match.
int __EditorPlantKind(const char* name)
{
    // A vegetation kind is an entry of the imposter manager; an entry is named by the prop data pool
    // whose billboards it draws.
    if (!name || !gPropManager || !gImposterManager)
        return -1;
    const TPropDataPool* pool = gPropManager->FindPropDataPool(TName(name));
    if (!pool || !pool->pImposterData)
        return -1;
    const int count = std::min(gImposterManager->data.GetCount(), int(kVegetationMaxKinds));
    for (int i = 0; i < count; ++i)
        if (gImposterManager->data[i] == pool->pImposterData)
            return i;
    return -1;
}

void __EditorPlacePlant(const TEditorPlant& plant)
{
    // Turned about the up axis, scaled, at the position; the instance's extent is the editor's box.
    TMatrix world;
    world.SetRotationY(plant.rotation);
    // Only the upper 3x3 part is scaled, so the translation stays in world units.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            world.m[r][c] *= plant.scale;
    world.SetTranslation(TVector(plant.position.x, plant.position.y, plant.position.z, 1.0f));
    TBoundingBox box;
    box.Set(TVector(-10, -10, -10, 1), TVector(10, 10, 10, 1));
    if (gVegetationManager)
        gVegetationManager->AddInstance(world, box, plant.kind, plant.colour);
}

// ---------------------------------------------------------------------------
// Terrain steps

TEditorTerrainUndo::~TEditorTerrainUndo()
{
    for (DArray<TEditorUndoRecord, 0>& bucket : buckets)
        bucket.Clear();
    copies.Clear();
}

// Each remainder keeps its sign in C++, hence the abs. The largest result is 253 + 250 = 503,
// inside the bucket array. For example column 300, row 260 gives 46 + 9 = 55. Different samples
// can share a bucket, and the key tells them apart.
int TEditorTerrainUndo::BucketOf(int column, int row)
{
    return std::abs(column % 254) + std::abs(row % 251);
}

// Needs the bucket sorted by key as signed integers, an order Keep maintains. The extra -1 on a
// miss keeps insertion place 0 distinct from a hit at index 0. Searching 25 in {10, 20, 30} ends
// with low = 2 and returns -3.
int TEditorTerrainUndo::_Search(const DArray<TEditorUndoRecord, 0>& bucket, int32_t key)
{
    int low = 0, high = bucket.GetCount() - 1;
    while (low <= high)
    {
        const int middle = low + (high - low) / 2;
        const int32_t k = bucket[middle].key;
        if (k == key)
            return middle;
        if (k < key)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -low - 1;
}

TFieldSample* TEditorTerrainUndo::Find(int column, int row)
{
    DArray<TEditorUndoRecord, 0>& bucket = buckets[BucketOf(column, row)];
    const int at = _Search(bucket, KeyOf(column, row));
    return at >= 0 ? &bucket[at].sample : nullptr;
}

TFieldSample* TEditorTerrainUndo::Keep(int column, int row, const TFieldSample& value)
{
    DArray<TEditorUndoRecord, 0>& bucket = buckets[BucketOf(column, row)];
    const int32_t key = KeyOf(column, row);
    const int at = _Search(bucket, key);
    if (at >= 0)
        return &bucket[at].sample;
    // Storage is reserved at the bucket's first record, so buckets never touched cost no reserve.
    // 512 records of 20 bytes are 10,240 bytes per bucket.
    if (bucket.GetCapacity() == 0)
        bucket.Reserve(kUndoBucketReserve);
    // Undoes the encoding of _Search: -3 becomes place 2, which keeps the bucket sorted. Inserting
    // shifts later records, so pointers from Find or Keep must not be held across another Keep.
    bucket.Insert(-at - 1, TEditorUndoRecord{key, value});
    return nullptr;
}

void TEditorTerrainUndo::KeepCopies(const TFieldSampleId& id)
{
    TFieldSampleCopy places[TFieldSampleId::kMaxCopies];
    const int n = id.GetCopies(places);
    for (int i = 0; i < n; ++i)
        if (places[i].sample)
        {
            const TPage* page = places[i].page;
            // Stores indices instead of pointers, because Restore may have to load the page again
            // before it can reach the sample.
            copies.Add(TEditorUndoCopy{int32_t(page - id.terrain->GetPageEntry(0)),
                                       int32_t(places[i].sample - page->data->samples), *places[i].sample});
        }
}

int TEditorTerrainUndo::GetRecordCount() const
{
    int n = 0;
    for (const DArray<TEditorUndoRecord, 0>& bucket : buckets)
        n += bucket.GetCount();
    return n;
}

void TEditorTerrainUndo::Restore()
{
    TDynamicTerrain* terrain = FirstTerrain();
    if (!terrain)
    {
        LogError("TEditorTerrainUndo::Restore", "no terrain is loaded");
        return;
    }
    // The copies as they are now (level 0 written back overwrites them), then level 0, then the copies
    // as they were kept.
    std::vector<TFieldSample*> places(size_t(copies.GetCount()), nullptr);
    // Runs parallel to copies. An entry whose place stays null was not reachable, and the last
    // loop then leaves its kept value untouched.
    std::vector<TFieldSample> now(size_t(copies.GetCount()));
    for (int i = 0; i < copies.GetCount(); ++i)
    {
        if (copies[i].page < 0 || copies[i].page >= terrain->GetPageCount())
            continue;
        TPage* page = terrain->GetPageEntry(copies[i].page);
        if (!page->IsLoaded())
            page->Load(terrain);
        if (!page->data || !page->data->samples || copies[i].index < 0 || copies[i].index >= terrain->GetPageSamples())
            continue;
        places[size_t(i)] = page->data->samples + copies[i].index;
        now[size_t(i)] = *places[size_t(i)];
    }
    TDynamicTerrain::MarkAreaStart(0);
    for (DArray<TEditorUndoRecord, 0>& bucket : buckets)
        for (TEditorUndoRecord& record : bucket)
        {
            const int column = record.key & 0xFFFF;
            // The unsigned cast stops a row of 32768 or more, whose key is negative, from being
            // sign-extended. Key 0x00020005 is column 5, row 2.
            const int row = int(uint32_t(record.key) >> 16);
            TFieldSampleId id = terrain->GetSample(column, row, 1);
            if (id.IsEmpty())
                continue;
            // The swap is what makes the step reversible: with 3 kept and 7 in the terrain, the
            // terrain gets 3 and the record 7, and the next restore swaps them back.
            std::swap(*id.sample, record.sample);
            id.UpdateLevels();
        }
    TDynamicTerrain::MarkAreaEnd();
    for (int i = 0; i < copies.GetCount(); ++i)
        if (places[size_t(i)])
        {
            *places[size_t(i)] = copies[i].sample;
            // Keeps the value read before level 0 was written. Reading the place here would save
            // what UpdateLevels derived, and redo would not bring back the earlier copies.
            copies[i].sample = now[size_t(i)];
        }
}

// ---------------------------------------------------------------------------
// Vegetation steps

TEditorVegetationUndo::~TEditorVegetationUndo()
{
    positions.Clear();
    removed.Clear();
}

void TEditorVegetationUndo::Restore()
{
    if (placed)
    {
        // The list is emptied first so that it holds just what this pass takes out, since the next
        // restore places every entry in it.
        removed.SetCount(0);
        for (const TVector& p : positions)
            __EditorRemovePlants(p, 0.3f, nullptr, nullptr, &removed);
        if (queue->plantRemoved)
            for (const TEditorPlant& plant : removed)
                queue->plantRemoved(queue->plantRemovedUser, plant.position);
    }
    else
        for (const TEditorPlant& plant : removed)
            __EditorPlacePlant(plant);
    // Flips the direction, so calls alternate between removing and placing.
    placed = !placed;
}

// ---------------------------------------------------------------------------
// The queue

TEditorUndoQueue::TEditorUndoQueue()
{
    steps.Reserve(kUndoStepReserve);
}

TEditorUndoQueue::~TEditorUndoQueue()
{
    _DropFrom(0);
    steps.Clear();
}

// The queue owns the records through raw pointers, so they are deleted before the array is
// shortened. An open step in the dropped range is closed, or current would refer to a deleted
// record.
void TEditorUndoQueue::_DropFrom(int index)
{
    for (int i = index; i < steps.GetCount(); ++i)
        delete steps[i].record;
    steps.SetCount(index);
    if (current >= index)
        current = -1;
}

// Undone steps sit at the end of the array and are dropped before the new one is added, which ends
// their redo. With 5 steps and 2 undone, indices 3 and 4 go and the new step becomes index 3. A
// kind other than terrain or vegetation gets an entry with a null record.
TEditorUndoBase* TEditorUndoQueue::BeginStep(int kind)
{
    if (undone > 0)
    {
        _DropFrom(steps.GetCount() - undone);
        undone = 0;
    }
    TEditorUndoBase* record = kind == kUndoStepTerrain      ? static_cast<TEditorUndoBase*>(new TEditorTerrainUndo())
                              : kind == kUndoStepVegetation ? new TEditorVegetationUndo(this)
                                                            : nullptr;
    steps.Add(TEditorUndoEntry{kind, record});
    current = steps.GetCount() - 1;
    return record;
}

// Consecutive changes of one kind gather in one step until EndStep, an undo or redo, or a change
// of the other kind. The pointer leads into steps, so use it before another step is added.
TEditorUndoEntry* TEditorUndoQueue::_Open(int kind)
{
    if (current < 0 || steps[current].kind != kind)
        BeginStep(kind);
    return &steps[current];
}

// Call this before changing the sample, as it stores the value found there now. Repeated calls
// within a step leave the first value in place.
const TFieldSample* TEditorUndoQueue::SaveSample(const TFieldSampleId& id)
{
    if (!enabled || id.IsEmpty())
        return nullptr;
    TEditorUndoEntry* step = _Open(kUndoStepTerrain);
    TEditorTerrainUndo* record = static_cast<TEditorTerrainUndo*>(step->record);
    const TFieldSample* kept = record->Keep(id.x, id.y, *id.sample);
    // Copies are kept only together with the first record of a sample. A later pass would append
    // duplicates holding values already changed by this step.
    if (!kept)
        record->KeepCopies(id);
    return kept;
}

const TFieldSample* TEditorUndoQueue::GetSavedSample(int column, int row) const
{
    if (current < 0 || steps[current].kind != kUndoStepTerrain)
        return nullptr;
    return static_cast<TEditorTerrainUndo*>(steps[current].record)->Find(column, row);
}

// Only the position is noted; the full description of the plant is collected when the step's first
// restore removes it.
void TEditorUndoQueue::SaveVegetation(const TVector& position)
{
    if (!enabled)
        return;
    TEditorUndoEntry* step = _Open(kUndoStepVegetation);
    static_cast<TEditorVegetationUndo*>(step->record)->positions.Add(position);
}

void TEditorUndoQueue::Undo()
{
    if (undone >= steps.GetCount())
        return;
    // A step undone while it is open is closed: later changes start a step of their own.
    current = -1;
    // Counting first makes count - undone the newest step not yet undone: with 5 steps the first
    // undo restores index 4, the second index 3.
    ++undone;
    if (TEditorUndoBase* record = steps[steps.GetCount() - undone].record)
        record->Restore();
    if (TDynamicTerrain* terrain = FirstTerrain())
        gTerrainLevelMeshes.RefreshMeshes(terrain, 0);
}

void TEditorUndoQueue::Redo()
{
    if (undone <= 0)
        return;
    current = -1;
    // Reads the index before undone is lowered, so it reaches the step undone last: with 5 steps
    // and 2 undone that is index 3.
    if (TEditorUndoBase* record = steps[steps.GetCount() - undone].record)
        record->Restore();
    --undone;
    if (TDynamicTerrain* terrain = FirstTerrain())
        gTerrainLevelMeshes.RefreshMeshes(terrain, 0);
}

void TEditorUndoQueue::Clear()
{
    _DropFrom(0);
    current = -1;
    undone = 0;
}
