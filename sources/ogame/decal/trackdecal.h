#pragma once
// Tyre tracks: a node object on a wheel node that lays a strip of track decal under the wheel. Every
// half unit of travel or 5 degrees of turning the quad between the previous and the current wheel
// position is laid onto the collision surfaces below it.

#include <cstdint>

#include "ageia/collision.h"
#include "core/math/geometry.h"
#include "core/math/vector.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "ogame/decal/decal.h"

class TTrackDecal;

// The track at one wheel position, and the quad being laid from it (456 bytes, stored raw).
struct TTrackSegment
{
    TBoundingBox box;        // 0: the track box (centre = offset in the wheel frame, size = width, height, length)
    TMatrix matrix;          // 64: the wheel's world matrix
    TVector corner[4];       // 128
    TVector plane[4];        // 192: front, right, back, left
    float accumulated;       // 256: track length up to this segment
    float following;         // 260: length of the segment that follows
    float halfHeight;        // 264
    TVector quadPlane[2];    // 268: the quad's two boundary planes
    TVector quadCorner[4];   // 300
    TVector up;              // 364
    int32_t kind;            // 380: 0 front, 2 back
    TBoundingBox searchBox;  // 384
    TTrackSegment* pNext;    // 448
    TTrackDecal* pOwner;     // 452
};
static_assert(sizeof(TTrackSegment) == 456);

enum : int32_t
{
    kTrackQuadFront = 0,
    kTrackQuadBack = 2,
};

class TTrackDecal : public TNodeObject
{
public:
    TTrackDecal();
    ~TTrackDecal() override;
    ONDA_PROTOTYPE_GETTER(TTrackDecal)

    // Becoming visible starts the strip at the wheel.
    void OnVisibilityChanged(int visible) override;
    // The track step.
    void OnNodeUpdate(TName reason) override;

    void BuildSegment(TTrackSegment& segment, const TMatrix& matrix) const;
    void LaySegment(TTrackSegment& previous, const TTrackSegment& next);
    void LayQuad(TTrackSegment& previous, const TVector corners[4], const TVector& plane0, const TVector& plane1,
                 int kind);
    // The wheel's world position and its first axis' pitch and yaw.
    static TVector Angles(const TMatrix& matrix);
    // Remembers the wheel as the place of the last segment.
    void MarkLast(const TMatrix& matrix);
    void SetColor(const TColor& c) { colour = c; }

    TDecal* pDecal;                // 12
    TBoundingBox trackBox;         // 16
    float vScale;                  // 80
    float turnThreshold;           // 84
    float segmentLength;           // 88
    TColor colour;                 // 92
    TTrackSegment current;         // 108
    TVector lastPosition;          // 564
    TVector lastAngles;            // 580
};
ONDA_STORED_LAYOUT(TTrackDecal, 596, pDecal, 12, trackBox, 16, vScale, 80, turnThreshold, 84, segmentLength, 88,
                   colour, 92, current, 108, lastPosition, 564, lastAngles, 580);

// The overlap query that collects the surfaces under a decal (the collision manager's triangle search);
// replaceable for tests.
using TDecalTriangleQuery = bool (*)(const TMatrix& matrix, const TBoundingBox& box, const uint32_t* mask,
                                     TCollisionTriangleCallback callback, void* value);
extern TDecalTriangleQuery gDecalTriangleQuery;
