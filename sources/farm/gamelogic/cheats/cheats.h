#pragma once
// The developer's cheat commands (cheating.*): money, fuel, dirt, storages, time of day, fields,
// gardens, items, forage and machines at the point the camera looks at, and the player's position.
// Most of them act only after cheating.login has switched cheating on.

#include <cstdint>

#include "core/math/vector.h"

// 1 while cheating is on (cheating.login).
extern int32_t gCheating;

// The largest radius of cheating.createforage (a grid of (2r)^2 probes).
enum
{
    kCheatForageMaxRadius = 500,
};

// The forage heaps' tint of a terrain sample: 0 where no heap belongs (a surface class set, or a
// ground layer other than 0 and 1 dominant), else 1 with the tint.
int __ForageTint(const uint8_t sample[16], TColor* tint);
