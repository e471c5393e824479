#pragma once
// The forage heaps: cut grass, hay and straw lying on the fields. Heaps grow in over half a second when
// laid and shrink away when taken; once a day lying grass dries to hay and old hay and straw rot. The
// heaps are grouped by 20 m cells into clusters, which draw them; everything lives in fixed arrays
// inside the one forage system.

#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/system/name.h"

class TGameSaveContext;

enum : int32_t
{
    kForageMaxHeaps = 64000,
    kForageMaxClusters = 1024,
    kForageCellSize = 20,
    kForageNone = -1,
};

// The states of a heap slot.
enum : int32_t
{
    kForageFree = 0,
    kForageGrowing = 1,
    kForageLying = 2,
    kForageShrinkingToLying = 3,
    kForageShrinkingAway = 4,
    kForageRemoved = 5,
};

// One heap.
struct TForage
{
    TVector Pos;      // x, y, z, yaw in degrees
    TVector origin;   // Pos at creation; its y caps how high the heap is drawn
    TVector colour;   // 0 for grass, 0.5 for hay and straw, then the colour's last three components
    TName Type;
    int32_t State;
    float amount;
    float newamount;  // change of amount per second while growing or shrinking
    float time;       // seconds left of the growing or shrinking
    int32_t timebeforedelete;
    float age;        // hours
    int32_t cluster;
    int32_t clusterPrev, clusterNext;
    int32_t activePrev, activeNext;
    int32_t active;   // linked into the active list
};

// The heaps of one 20 m cell.
struct TForageCluster
{
    int32_t inUse;
    TBoundingBox box;
    TVector origin;
    int32_t first, last;
};

class TRenderQueue;
class TShader;

// Draws the meshes of the forage settings' heap prop that belong to the queue at the matrix with the
// heap's colour parameters (nothing before a level's forage settings are there).
void __DrawForageHeap(const TMatrix& world, const TVector& colour, TShader* shader, const TRenderQueue* queue);

class TForageHeaps
{
public:
    TForageHeaps();
    virtual ~TForageHeaps() {}

    // A new heap growing to `amount` in 0.5 s, or null (64,000 heaps or 1,024 clusters).
    TForage* CreateForage(const TVector& position, TName type, float amount, const TVector& colour);
    // 0 on success, 1 on failure.
    int CreateForageAt(const TVector& position, TName type, float amount, const TVector& colour);
    // Takes the growing and lying heaps within the radius (horizontally) of one type: the first
    // accepted heap sets `type` when it is empty; an empty class list accepts any. The sum taken.
    float PickUp(const TVector& position, float radius, int classCount, const TName* classes, TName* type);
    // Animates the heaps of the active list.
    void Update(float dt);
    // Ages the lying heaps by a day.
    void AdvanceDay();
    void Clear();
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    int32_t FindCluster(const TVector& position) const;
    int32_t CreateCluster(const TVector& position);
    void RemoveForage(int32_t heap);
    void RemoveCluster(int32_t cluster);
    // Draws a cluster's heaps for a queue pass; heaps whose time before deletion ran out are removed
    // afterwards.
    void RenderCluster(int32_t cluster, TShader* shader = nullptr, const TRenderQueue* queue = nullptr);
    // The height above its position a heap is drawn at.
    static float DrawnLift(const TForage& heap);

    int32_t heapCount = 0;
    int32_t clusterCount = 0;
    int32_t freeHeapCount = 0;
    int32_t freeClusterCount = 0;
    int32_t activeFirst = kForageNone, activeLast = kForageNone;
    int32_t cellCount = 0;
    struct TCell
    {
        int32_t key;
        int32_t cluster;
    };
    TForage heaps[kForageMaxHeaps];
    int32_t freeHeaps[kForageMaxHeaps];
    TForageCluster clusters[kForageMaxClusters];
    int32_t freeClusters[kForageMaxClusters];
    TCell cells[kForageMaxClusters];  // sorted by key
    // [0, 1) random numbers (yaw, age, time before deletion).
    float (*random)();

protected:
    // A cluster slot was taken (new or reused); every cluster was cleared away.
    virtual void ClusterCreated(int32_t) {}
    virtual void ClustersCleared() {}

private:
    void LinkActive(int32_t heap);
    void UnlinkActive(int32_t heap);
    int32_t CellIndex(int32_t key) const;
    // Starts a heap shrinking: to lying again (3) or away (4).
    void Shrink(TForage& f, int32_t state, float rate);
};

// Cell key of a position: floor(z / 20) x 10000 + floor(x / 20).
int32_t __ForageCellKey(float x, float z);
