#pragma once
// The dirt clods a plough throws: the tool contacts ask for them on the terrain's worker thread; they
// show and move props, so the machinery update throws them on the main thread.

#include "core/math/matrix.h"

// Asks for the clods of a plough contact at the pose (side 0 for one side, 1 for the other). Any thread.
void __QueueDirtClod(const TMatrix& pose, int side);
// Throws the dirt clods asked for since the last call (main thread).
void __ThrowQueuedDirtClods();
