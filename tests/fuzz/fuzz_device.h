#pragma once
// The headless device of the fuzz targets that load and draw device resources (64x48, one update
// system), with a shader that draws positions in one colour and a material that draws with it, the
// mesh manager begun and the resource manager told of cluster loads (its reads made at once, without
// its loading thread). Started once per process (the process then ends at exit without the device
// library's teardown); every call turns threaded reads off.
void FuzzStartDevice();

class TShader;
class TMaterial;
// The shader and the material of the drawing targets (null before FuzzStartDevice).
TShader* FuzzShader();
TMaterial* FuzzMaterial();
