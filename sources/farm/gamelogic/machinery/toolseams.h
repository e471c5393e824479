#pragma once
// The machines as the ground tools and the terrain reach them (see toolseams.cpp).

// Points the tool contacts' machine and wheel seams and the terrain's driven-vehicle seam at the
// machines (done when the program starts, with the other machinery seams).
void __InstallMachineToolSeams();
// Throws the dirt clods the tools asked for since the last call (main thread).
void __ThrowQueuedDirtClods();

class TGameVehicle;

// The work record of a vehicle: the tool contacts of the implements it pulls add what they worked
// (counter 0-5, by contact kind). Called on the terrain's worker thread; the hired-worker system
// books it, the default drops it.
class TVehicleWorkSeam
{
public:
    virtual ~TVehicleWorkSeam() {}
    virtual void AddWork(TGameVehicle* vehicle, int counter, float amount) {}
};
extern TVehicleWorkSeam* gVehicleWorkSeam;
