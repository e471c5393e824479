#pragma once
// The game frame's engine seam on the running engine: the main viewport, the physics ray cast, the
// render device's size and capabilities, and text on the canvas. Installed at start-up in front of
// the seams already in gFrameSeams.engine; calls it cannot answer (no device, no viewport) go on to
// them.

// Chains the engine seam into gFrameSeams.engine (again after a reset of the slot).
void __InstallEngineSeams();
