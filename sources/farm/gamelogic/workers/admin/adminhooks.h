#pragma once
// Puts the hired workers behind the administration view's seam (every other call of the view goes
// on to the seam installed before) and the view's answers behind the workers' services (done at
// start-up).
void __InstallWorkerAdminSeam();
