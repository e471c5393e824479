#pragma once
// The terrain as the ground the decal manager lays tyre tracks on. The program installs it as the
// decals' ground.

#include "ogame/decal/decal.h"

enum : int
{
    // The most sample cells searched under one decal box: a few metres of track at the finest sample
    // spacing (the decal manager takes at most 256 vertices of a quad anyway).
    kDecalGroundCells = 128,
};

class TTerrainDecalGround final : public TDecalGroundMethods
{
public:
    // The first terrain's triangles, two per sample cell, with the heights of its sample corners.
    void GroundTriangles(const TVector& lo, const TVector& hi, TDecalManager& decals) override;
};

TTerrainDecalGround& TerrainDecalGround();
