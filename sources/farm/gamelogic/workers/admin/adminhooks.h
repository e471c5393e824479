#pragma once
// Puts the hired workers behind the administration view's seam (every other call of the view goes
// on to the seam installed before; done at start-up).
void __InstallWorkerAdminSeam();
