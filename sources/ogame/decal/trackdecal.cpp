/*
 * Turns the movement of a node into a strip of ground quads, each spanning the gap between the
 * last footprint kept and the node's present one. Becoming visible sets the starting footprint;
 * later updates compare the node with it and, after enough travel or turning, build a new
 * footprint, lay the quad between the two and keep the new one. The decal manager then clips each
 * quad to the surfaces found in its search box.
 */
#include "ogame/decal/trackdecal.h"

#include <cmath>

#include "engine/system/node.h"

namespace
{
const TName sTrackDecalClassName("TTrackDecal");
}  // namespace

TTrackDecal::TTrackDecal()
    : pDecal(nullptr), trackBox(), vScale(1.0f), turnThreshold(5.0f), segmentLength(0.5f), colour(1, 1, 1, 1),
      current(), lastPosition(0, 0, 0, 1), lastAngles(0, 0, 0, 1)
{
    className = sTrackDecalClassName;
}

TTrackDecal::~TTrackDecal() {}

TVector TTrackDecal::Angles(const TMatrix& matrix)
{
    // Only the x axis is measured, so a spin about that axis does not count as a turn.
    return matrix.GetRow(0).GetAngles();
}

void TTrackDecal::MarkLast(const TMatrix& matrix)
{
    lastPosition = matrix.GetTranslation();
    lastAngles = Angles(matrix);
}

namespace
{
// The smaller and the larger of two values as the C library's fminf and fmaxf give them (a NaN loses;
// of two equal values the first), without the call.
float Smaller(float x, float y)
{
    return y != y || y >= x ? x : y;
}

float Larger(float x, float y)
{
    // The x != x test is needed because x < y is false for a NaN x, which would otherwise be
    // returned.
    return y != y ? x : (x < y || x != x) ? y : x;
}
}  // namespace

void TTrackDecal::BuildSegment(TTrackSegment& s, const TMatrix& matrix) const
{
    // The accumulated and following lengths are not written here, so a restarted strip keeps the
    // running length of the old one.
    s.box = trackBox;
    s.matrix = matrix;
    const float w = trackBox.size.x * 0.5f, l = trackBox.size.z * 0.5f;
    const TVector X = matrix.GetRow(0), Z = matrix.GetRow(2);
    const TVector centre = matrix.TransformPoint(TVector(trackBox.centre.x, trackBox.centre.y, trackBox.centre.z, 1.0f));
    const TVector xw = X * w, zl = Z * l;
    s.corner[0] = centre - xw + zl;
    s.corner[1] = centre + xw + zl;
    s.corner[2] = centre + xw - zl;
    s.corner[3] = centre - xw - zl;
    s.plane[0] = PlaneThrough(Z, s.corner[1]);
    s.plane[1] = PlaneThrough(X, s.corner[1]);
    s.plane[2] = PlaneThrough(Z.GetNegated(), s.corner[3]);
    s.plane[3] = PlaneThrough(X.GetNegated(), s.corner[3]);
    s.halfHeight = trackBox.size.y * 0.5f;
    s.up = TVector(0, 1, 0, 1);
    s.pOwner = const_cast<TTrackDecal*>(this);
}

void TTrackDecal::OnVisibilityChanged(int visible)
{
    if (!visible || !pNode)
        return;
    const TMatrix& m = pNode->GetWorldMatrix();
    BuildSegment(current, m);
    MarkLast(m);
}

void TTrackDecal::OnNodeUpdate(TName)
{
    if (!pNode || !pNode->IsVisible())
        return;
    const TMatrix& m = pNode->GetWorldMatrix();
    const TVector position = m.GetTranslation();
    const TVector angles = Angles(m);
    const float d = position.Distance(lastPosition);
    // Distance is taken from the last footprint, not the last update, so slow steps add up. With
    // the default length of 0.5, a move of 0.5 waits, 0.6 lays a quad and anything above 5
    // restarts.
    if (d <= segmentLength && angles.Distance(lastAngles) <= turnThreshold)
        return;
    // A jump restarts the strip; so does a step while tracks are switched off.
    if (d > 10.0f * segmentLength || !DecalTracksEnabled())
        BuildSegment(current, m);
    else
    {
        TTrackSegment next;
        BuildSegment(next, m);
        current.following = d;
        next.accumulated = current.accumulated + d;
        next.following = 0.0f;
        // Must come before current is replaced: the old footprint supplies one edge and carries
        // the quad to the manager.
        LaySegment(current, next);
        current = next;
    }
    // The wheel is the place of the last segment now (MarkLast, with the angles measured above).
    lastPosition = position;
    lastAngles = angles;
}

void TTrackDecal::LaySegment(TTrackSegment& P, const TTrackSegment& N)
{
    if (PlaneDistance(P.plane[0], N.corner[0]) < -0.001f || PlaneDistance(P.plane[0], N.corner[1]) < -0.001f)
    {
        const TVector corners[4] = {N.corner[1], N.corner[0], P.corner[0], P.corner[1]};
        LayQuad(P, corners, P.plane[0], N.plane[0], kTrackQuadFront);
    }
    // Moving 0.6 along +z puts the new back corners at -0.6 from the old back plane, so this quad
    // is laid and the front one is not. A turn can lay both.
    if (PlaneDistance(P.plane[2], N.corner[2]) < -0.001f || PlaneDistance(P.plane[2], N.corner[3]) < -0.001f)
    {
        const TVector corners[4] = {P.corner[2], P.corner[3], N.corner[3], N.corner[2]};
        LayQuad(P, corners, P.plane[2], N.plane[2], kTrackQuadBack);
    }
}

void TTrackDecal::LayQuad(TTrackSegment& P, const TVector corners[4], const TVector& plane0, const TVector& plane1,
                          int kind)
{
    // Corners 1-2 and 3-0 must each join an old corner to its new counterpart, as QuadClipPlanes
    // makes the side planes from those edges.
    for (int i = 0; i < 4; ++i)
        P.quadCorner[i] = corners[i];
    P.quadPlane[0] = plane0;
    P.quadPlane[1] = plane1;
    P.up = TVector(0, 1, 0, 1);
    P.kind = kind;
    TVector lo = corners[0], hi = corners[0];
    for (int i = 1; i < 4; ++i)
    {
        lo = TVector(Smaller(lo.x, corners[i].x), Smaller(lo.y, corners[i].y), Smaller(lo.z, corners[i].z), 1);
        hi = TVector(Larger(hi.x, corners[i].x), Larger(hi.y, corners[i].y), Larger(hi.z, corners[i].z), 1);
    }
    // Level corners give a box without height, so it is widened to reach surfaces above and below.
    lo.y -= P.halfHeight;
    hi.y += P.halfHeight;
    P.searchBox.Set(lo, hi);
    if (gDecalManager && pDecal)
        gDecalManager->AddDecal(*pDecal, P.searchBox, P);
}
