#pragma once
// Operations of the render device that the framework's commands and variables drive (`quit`,
// `timer.pause`). The device manager installs them when it is constructed; they are null until then.

struct TDeviceControl
{
    // Sets the device manager's quit flag: the main loop ends after the current frame.
    void (*quit)();
    // Counted pause and resume of the frame timer; both return the new count.
    int (*pauseTimer)();
    int (*resumeTimer)();
};

extern TDeviceControl gDeviceControl;
