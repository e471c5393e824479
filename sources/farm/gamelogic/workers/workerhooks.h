#pragma once
// Installs the hired-worker system behind the game's frame, field, save and core seams (done at
// start-up; again after a test resets the seams).
void __InstallWorkerSeams();
