#pragma once
// The hired workers in the administration view: the view's questions and commands to the hired-worker
// system (installed into gAdminWorkers by the program's composition root).

class TAdminWorkerMethods;

TAdminWorkerMethods& GetAdminWorkerMethods();
