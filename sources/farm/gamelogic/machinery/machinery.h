#pragma once
// The machinery as the game core reaches it, the level's dirt
// clods, and the operations the cluster load runs for the machines.

#include "ageia/dynamics.h"
#include "core/math/matrix.h"

class TGameLogicManager;
class TGameSettings;

// The cluster load of the machines: the fork lifters' trigger listener registered (main-thread
// delivery), the shop items offered in the showroom as stored, the fork lifters' run-time state
// cleared.
void __MachineryClusterLoad();
// The active vehicle and implement lists, rebuilt from the loaded records.
void __BuildMachineLists(TGameLogicManager* manager);
// A new level: no coupling pick and no parts of a pending coupling.
void __ResetMachineInteraction();
// The listener that hands trigger events to the fork lifters.
TDynamicsMethods* __ForkTriggerListener();

// A dirt clod thrown by a ground tool: the first clod prop of the level settings whose node is
// hidden is shown, activated and placed at the matrix moved along its Z axis, up 0.3 and 0.3 to the
// left or right, and plays its animation "dirt01_move_left" or "dirt01_move_right" from the start.
void SpawnDirtClod(TGameSettings* settings, const TMatrix& matrix, int left);
// Plays an animation of a prop's skeleton from a fraction of its length (play: started anew).
void __SetPropAnimation(class TProp* prop, TName animation, float fraction, int play);
