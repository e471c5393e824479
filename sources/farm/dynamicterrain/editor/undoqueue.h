#pragma once
// The terrain editor's undo queue: every change the editor, road stamping and building placement
// make to terrain samples or to editor vegetation is one step of the queue. A step keeps the values
// from before its change; restoring a step exchanges the kept values with the current ones, so that
// the same restore undoes and then redoes it.

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/templates/darray.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmethods.h"

enum : int
{
    kUndoStepTerrain = 0,
    kUndoStepVegetation = 2,
    kUndoBucketCount = 1024,
    kUndoBucketReserve = 512,
    kUndoStepReserve = 4096,
};

// One vegetation instance an editor tool placed or a restore removed.
struct TEditorPlant
{
    TVector position;
    int32_t kind;
    float rotation;  // degrees about the up axis
    float scale;
    uint32_t colour;  // alpha, then the three channels from the high byte down
};

// Decides whether a vegetation instance in reach of a removal stays.
using TEditorPlantFilter = bool (*)(void* user, const TEditorPlant& plant);

// The vegetation manager's instances as the editor works them (the editor keeps its own occupancy
// bookkeeping).
// Removes the instances within the horizontal radius of the position that the filter does not keep
// (every one without a filter) and appends each removed one to the list.
void __EditorRemovePlants(const TVector& position, float radius, TEditorPlantFilter keep, void* user,
                          DArray<TEditorPlant, 0>* removed);
// The vegetation kind of the name: the imposter manager's entry drawing the billboards of the prop data
// pool of that name (one of the first 64), or -1.
int __EditorPlantKind(const char* name);
// Places an instance again.
void __EditorPlacePlant(const TEditorPlant& plant);

class TEditorUndoBase
{
public:
    virtual ~TEditorUndoBase() {}
    // Writes the kept values back, keeping the values it replaces in their place.
    virtual void Restore() = 0;
    virtual void Touch() {}
};

struct TEditorUndoRecord
{
    int32_t key;  // column in the low 16 bits, row in the high 16 bits
    TFieldSample sample;
};
static_assert(sizeof(TEditorUndoRecord) == 20);

// A copy of a kept sample in a coarser level or a neighbouring page's border: the page's index in the
// terrain's page table and the sample's index in the page. The coarser levels need not hold what level
// 0 holds, so they are kept as they were.
struct TEditorUndoCopy
{
    int32_t page;
    int32_t index;
    TFieldSample sample;
};

class TEditorTerrainUndo : public TEditorUndoBase
{
public:
    ~TEditorTerrainUndo() override;
    void Restore() override;

    static int32_t KeyOf(int column, int row) { return int32_t(uint32_t(column & 0xFFFF) | (uint32_t(row) << 16)); }
    static int BucketOf(int column, int row);
    // The kept value of a sample, or null.
    TFieldSample* Find(int column, int row);
    // Keeps the current value of a sample not kept yet: null then; the value kept before otherwise.
    TFieldSample* Keep(int column, int row, const TFieldSample& current);
    // Keeps the current values of the sample's copies in the other pages and levels.
    void KeepCopies(const TFieldSampleId& id);
    int GetRecordCount() const;

    DArray<TEditorUndoRecord, 0> buckets[kUndoBucketCount];
    DArray<TEditorUndoCopy, 0> copies;

private:
    // Index of the key in the bucket, or -(insertion place) - 1.
    static int _Search(const DArray<TEditorUndoRecord, 0>& bucket, int32_t key);
};

class TEditorUndoQueue;

class TEditorVegetationUndo : public TEditorUndoBase
{
public:
    explicit TEditorVegetationUndo(TEditorUndoQueue* queue) : queue(queue) {}
    ~TEditorVegetationUndo() override;
    // First restore: removes what was placed near each kept position and keeps what it removed; the
    // next one places those again, and so on.
    void Restore() override;

    DArray<TVector, 0> positions;
    DArray<TEditorPlant, 0> removed;
    int32_t placed = 1;  // whether the placed instances are in the world
    TEditorUndoQueue* queue;
};

struct TEditorUndoEntry
{
    int32_t kind;
    TEditorUndoBase* record;
};

class TEditorUndoQueue
{
public:
    TEditorUndoQueue();
    ~TEditorUndoQueue();
    TEditorUndoQueue(const TEditorUndoQueue&) = delete;
    TEditorUndoQueue& operator=(const TEditorUndoQueue&) = delete;

    TEditorUndoBase* BeginStep(int kind);
    void EndStep() { current = -1; }
    // The kept value of the sample from before the open step (null when it is kept only now, or
    // when nothing is recorded).
    const TFieldSample* SaveSample(const TFieldSampleId& id);
    const TFieldSample* GetSavedSample(int column, int row) const;
    void SaveVegetation(const TVector& position);
    void Undo();
    void Redo();
    void Clear();

    int GetStepCount() const { return steps.GetCount(); }
    int GetUndoneCount() const { return undone; }
    const TEditorUndoEntry* GetCurrent() const { return current >= 0 ? &steps[current] : nullptr; }
    const TEditorUndoEntry& GetStep(int index) const { return steps[index]; }

    int32_t enabled = 1;
    // Told of every instance a vegetation step's undo removes (the editor's occupancy bookkeeping).
    void (*plantRemoved)(void* user, const TVector& position) = nullptr;
    void* plantRemovedUser = nullptr;

private:
    void _DropFrom(int index);
    // The open step of the kind, opened when another kind or none is open.
    TEditorUndoEntry* _Open(int kind);

    DArray<TEditorUndoEntry, 0> steps;
    int32_t current = -1;  // index of the open step (always the last), or -1
    int32_t undone = 0;
};
