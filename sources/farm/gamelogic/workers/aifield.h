#pragma once
// A worked field: a polygon on the terrain cut into rows 0.25 m apart, parallel to its base line
// (corner 0 to corner 1). Each row keeps its length and the progress of the six work types in 2 m
// units and the trail slot that holds it; hired workers reserve bands of rows as trails.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/math/vector.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "engine/render/renderscene.h"

class TGameSaveContext;

enum : int32_t
{
    kFieldCorners = 32,
    kFieldRows = 2000,
    kFieldTrails = 16,
    kFieldWorks = 6,
    kWorkNone = 6,
    kFieldChunkBytes = 18216,
};

// One row (8 bytes): length in 2 m units (1..255), the trail slot holding it (negative = free,
// 255 when written free) and the progress of works 0..5 in the same units.
struct TAIFieldRow
{
    uint8_t length;
    int8_t owner;
    uint8_t progress[kFieldWorks];
};
static_assert(sizeof(TAIFieldRow) == 8);

// A trail (92 bytes, saved as it is): a band of rows driven in one direction by one worker.
struct TAITrail
{
    int32_t owner;  // aid of the worker, -1 free
    int32_t work;
    int32_t direction;  // +1 along BaseLineDirection, -1 against it
    float startDistance;
    float offset;
    float width;
    TVector directionVector;
    TVector startPoint;
    TVector endPoint;
    float workedLength;
    float rowLength;
    int32_t firstRow;
    int32_t lastRow;
    float reserved;
};
static_assert(sizeof(TAITrail) == 92);
static_assert(offsetof(TAITrail, directionVector) == 24 && offsetof(TAITrail, startPoint) == 40 &&
              offsetof(TAITrail, endPoint) == 56 && offsetof(TAITrail, workedLength) == 72 &&
              offsetof(TAITrail, firstRow) == 80 && offsetof(TAITrail, reserved) == 88);

// The intersection of segments a-b and c-d in the x/z plane: 0 with out's x and z set (y and w
// untouched), 1 when parallel or the crossing lies outside either segment's x/z bounds.
int SegmentIntersectXZ(const TVector& a, const TVector& b, const TVector& c, const TVector& d, TVector* out);

// The work that must be done at least half a row before `work` (-1 none).
int WorkPrerequisite(int work);

// A field is a render object of the scene's "Normal" queue (while it is in the scene): the queue
// draws its corner poles; the administration view draws its outline.
class TAIField : public TRenderObject
{
public:
    TAIField();
    TAIField(const TAIField&) = delete;
    TAIField& operator=(const TAIField&) = delete;

    // TRenderObject: the corner poles; a fixed box of 1000 units about the origin (the points are in
    // world space, the world matrix is the identity).
    void RenderWithShader(TShader* shader) override;
    int Render() override;
    const TBoundingBox& GetBoundingBox() override;
    // The field-pole prop at each corner (4 times larger while the administration view is active),
    // when the level has one and "field_pole_show" is not 0, in the pass drawn with the shader.
    void RenderPoles(TShader* shader);
    // Into the scene's "Normal" queue (1) or out of it (0).
    void SetInScene(int on);

    // Rows from the corners: 0 built, 1 unusable polygon (fewer than 4 corners, a line crossing it
    // other than twice, 2000 rows or more), 2 a row longer than 510 m.
    int BuildRows();
    // The row lines' end points, two per line: 0, 1 fewer than 3 corners, 2 the polygon lies on both
    // sides of the base line, 3 a line crosses the polygon other than twice.
    int BuildRowLines(float spacing, std::vector<TVector>& list) const;
    // Where the row line at distance x from the base line leaves the polygon: 0 found, 1 not.
    int FindRowEnds(float x, TVector* end1, TVector* end2) const;
    int IsInside(const TVector& point) const;
    void BuildOutline();
    // The outline while the administration view is active: the finished polygon, or the corners laid
    // so far with the cursor point.
    void RenderOutline();

    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    // ---- trails
    // A trail of the owner at a row: its slot, or -1 no free slot / band below row 0, -2 no row ends
    // or a row held by another trail, -3 too many rows not workable; 0 when the field has no rows.
    int CreateTrailAtRow(int owner, int work, int direction, int row, float offset, float width);
    int FindTrail(int owner, int work, int direction, float offset, float width, int mode);
    // 1 when every row of the trail is done for its work.
    int AddTrailProgress(int slot, float metres);
    void ReleaseTrail(int slot, int complete);
    void ResetProgress();
    // Works 0 .. lastWork done on every row (progress at the row's length, booked like trail
    // progress); a lastWork above 5 counts as 5.
    void MarkWorksDone(int lastWork);
    // Frees every trail slot the owner holds, without completing its rows.
    void ReleaseOwnerTrails(int owner);

    void SetName(const char16_t* text);
    void SetName(const char* text);
    int RowCount() const { return aRow.count; }

    static TName sSaveMarker;

    int32_t id;
    SArray<char16_t, 64, 0> Name;
    float area;
    SArray<TVector, kFieldCorners, 0> aPoint;
    TVector BaseLineDirection;
    TVector Line2;
    SArray<TAIFieldRow, kFieldRows, 0> aRow;
    int32_t totallength;
    int32_t aProgress[kFieldWorks];
    float aManualProgress[kFieldWorks];
    TAITrail aTrail[kFieldTrails];
    std::vector<TVector> outline;
    int32_t inScene;  // in the scene's "Normal" render queue (when the scene has one)
};

// The share of the field's area the player's machines worked for a work type (work 3 gives the
// worked amount itself); 0 without a field.
float WorkProgressRatio(const TAIField* field, int work);

// The terrain tools' share: a machine's tool worked this area (square metres) of work type `work`
// inside the field (its CurrentField); nothing for no field or a work type outside 0..5.
void AddManualProgress(TAIField* field, int work, float area);
