#pragma once
// The headless device of the fuzz targets that load and draw device resources (64x48, one update
// system), with a shader seam whose every shader draws positions in one colour, the mesh manager
// begun and the resource manager told of cluster loads (its reads made at once, without its loading
// thread). Started once per process (the process then ends at exit without the device library's
// teardown); every call turns threaded reads off.
void FuzzStartDevice();
