#pragma once
// Carrying, buying and dropping items on foot (tradecarry.cpp): the pointer icons the player slots
// show, and the star images of the item info window with the fill of each star by quality.

enum : int
{
    kPointerLook = 2,
    kPointerCarry = 3,
    kInfoStars = 3,
};

// Star images of the item info window by fill (0 empty, 1 half, 2 full).
extern const char* const kInfoStarImage[3];

// The star fills (0 empty, 1 half, 2 full) of an item quality.
void __QualityStars(float quality, int stars[kInfoStars]);
