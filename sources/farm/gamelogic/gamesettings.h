#pragma once
// The level settings object: the level-wide references that the game's systems need (props and
// render descriptions of border posts, field poles and help markers, HUD textures, wheel
// materials, plough effects, named locations, the wash place). Each level holds at most one; every
// user reads the first of the game logic manager's array and does nothing when there is none.

#include <cstdint>

#include "core/cluster/cluster.h"

class TNode;
class TTexture;
class TPropData;
class TPropDataRender;
class TDynamicsMaterial;
class TProp;
class TDynamicsGeometry;

class TGameSettings
{
public:
    // Class 193, registered on the first call with its reference fields.
    static TClassInfo* GetClassInfo();

    uint32_t header[2];
    TNode* pWashNode;
    TTexture* pPointArrow;
    TTexture* pPointOverlayArrow;
    TTexture* pPointInterestBase;
    TTexture* pPointInterestHighlight;
    TPropData* pFieldPole;
    TPropData* pLandMarker;
    TPropDataRender* pFieldPoleRender;
    TPropDataRender* pLandMarkerRender;
    TPropData* pHelpMarker;
    TPropDataRender* pHelpMarkerRender;
    TDynamicsMaterial* aWheelMaterial[7];
    TTexture* aCouplingTexture[16];
    TTexture* aPointerTexture[8];
    TTexture* aBuildingIconTexture[6];
    uint8_t settings0[84];
    TNode* aLocationNode[8];
    uint8_t settings1[4];
    TProp* aPlowEffect[128];
    uint8_t settings2[24580];
    TDynamicsGeometry* pPlaceableObjectTest;
};

ONDA_STORED_LAYOUT(TGameSettings, 25416, pWashNode, 8, pPointArrow, 12, pPointOverlayArrow, 16, pPointInterestBase, 20,
                   pPointInterestHighlight, 24, pFieldPole, 28, pLandMarker, 32, pFieldPoleRender, 36,
                   pLandMarkerRender, 40, pHelpMarker, 44, pHelpMarkerRender, 48, aWheelMaterial, 52,
                   aCouplingTexture, 80, aPointerTexture, 144, aBuildingIconTexture, 176, aLocationNode, 284,
                   aPlowEffect, 320, pPlaceableObjectTest, 25412);
