#pragma once
// The crop manager's data: the crop type table, the clusters of sown plants (each plant one billboard
// of six imposter vertices and a {type, age} record), and the double-buffered lists of near plants
// the update worker builds for the props drawing.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/system/name.h"
#include "ogame/imposter/imposter.h"

class TCriticalSection;
class TGameSaveContext;
class TRenderQueue;
class TShader;

enum : int
{
    kCropTypeEntries = 32,
    kCropTypeTableBytes = 580,
    kCropClusterSize = 32,
    kCropRemoveAge = 30,
    kCropVisibleAge = 8,
    kCropMaxPlantEntries = 8000,
    kCropMaxNearClusters = 256,
    kCropMaxSpots = 10000,
};
// Crops lie within this distance of the origin on both axes (their cell columns fit in 16 bits).
constexpr float kCropWorldLimit = 1000000.0f;

// One entry of the crop type table: four consecutive entries make a crop, one per growth stage.
struct TCropTypeEntry
{
    uint32_t value0;
    TName name;       // stage 0: the seed class ("plantproduct.grain.wheat")
    int32_t texture;  // imposter texture index; -1: not sowable
    uint32_t value12;
};
static_assert(sizeof(TCropTypeEntry) == 16);

// The manager's raw type table (580 bytes): count, 32 entries, texture index -> vegetation prop kind.
struct TCropTypeTable
{
    int32_t count;
    TCropTypeEntry entries[kCropTypeEntries];
    uint8_t propKind[64];
};
static_assert(sizeof(TCropTypeTable) == kCropTypeTableBytes && offsetof(TCropTypeTable, propKind) == 516);

// One plant: its billboard (six vertices, 96 bytes) and its record.
struct TCropBillboard
{
    TImposterVertex v[6];
};
static_assert(sizeof(TCropBillboard) == 96);

struct TCropCell
{
    uint8_t type;
    uint8_t age;
};
static_assert(sizeof(TCropCell) == 2);

// A 32 m by 32 m cluster of plants.
struct TCropCluster
{
    TBoundingBox innerBounds;
    TBoundingBox bounds;
    TMatrix world;
    TBoundingBox box;  // in the cluster's frame
    int32_t nvegi = 0;
    int32_t renderdataoffset = 0;
    std::vector<TCropBillboard> cells;
    std::vector<TCropCell> records;
    // The imposter vertices drawn (num x 6), rebuilt by the drawing when stale.
    std::vector<TImposterVertex> buffer;
    int bufferStale = 1;
    int listed[2] = {0, 0};
};

// One near plant of a render list.
struct TCropPlantEntry
{
    uint32_t colour;  // r, g, b and the fade as alpha (bytes in that order)
    int32_t cell;
    int32_t next;     // index of the next entry; -1 at the end
    TCropCluster* cluster;
};

struct TCropRenderList
{
    int32_t count = 0;
    TCropPlantEntry entries[kCropMaxPlantEntries];
    TCropCluster* first = nullptr;
    int32_t nearCount = 0;
    TCropCluster* near[kCropMaxNearClusters];
    int32_t head = -1;
    int32_t tail = -1;
};

// The lock around the cells: sowing, harvesting, growth, the near-plant build and the drawing's reads.
TCriticalSection& __CropLock();
// The two distances over which the imposters give way to the props: (range - 2, range + 3).
void __SetCropFadeRange(float range);
const TVector* __CropFadeParameters();

// A save chunk's failures: "save context write error (what)" or "load context read error (what)" logged
// under the method; a read failure also puts the context into error state 8. Both return 1.
int __FieldsSaveFailed(const char* method, const char* what);
int __FieldsLoadFailed(TGameSaveContext* context, const char* method, const char* what);

// Cell key of a world position: column x 65536 + row (32 m cells from -1024 m).
int32_t __CropCellKey(float x, float z);
int32_t __CropCellColumn(float x);
// The near plants' fade at a distance for a crop range: 1 up to range + 3.75, 0 from range + 8.75.
float __CropFade(float distance, float range);
