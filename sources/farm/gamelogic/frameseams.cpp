/*
 * Holds one static default object per seam and points gFrameSeams at them, at start and again on
 * Reset, which drops the links chained in front.
 */
#include "farm/gamelogic/frameseams.h"

#include "farm/gamelogic/coreservices.h"

namespace
{
TFrameMachinerySeam sMachinery;
TFrameFieldsSeam sFields;
TFrameEconomySeam sEconomy;
TFrameMenusSeam sMenus;
TFrameEffectsSeam sEffects;
TFrameNetSeam sNet;
TFrameEngineSeam sEngine;
TCorePlayerSeam sPlayer;
}  // namespace

// The order must match the members of TFrameSeams.
constexpr TFrameSeams kDefaultFrameSeams = {&sMachinery, &sFields, &sEconomy, &sMenus,
                                            &sEffects,   &sNet,    &sEngine,  &sPlayer};

// Constant-initialised: valid for every static initialiser.
constinit TFrameSeams gFrameSeams = kDefaultFrameSeams;

void TFrameSeams::Reset()
{
    *this = kDefaultFrameSeams;
}
