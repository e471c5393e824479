#pragma once
// The machines as the ground tools and the terrain reach them (see toolseams.cpp).

// Points the tool contacts' machine and wheel seams and the terrain's driven-vehicle seam at the
// machines (done when the program starts, with the other machinery seams).
void __InstallMachineToolSeams();
// Throws the dirt clods the tools asked for since the last call (main thread).
void __ThrowQueuedDirtClods();
