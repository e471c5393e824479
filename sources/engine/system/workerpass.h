#pragma once
// Listeners of the update workers' passes: told on the main thread just before the workers start a
// pass (or the pass runs inline), while no worker runs. What the workers read during the frame is
// recorded there, so they never read state the main thread changes while they run.

class TWorkerPassMethods
{
public:
    virtual ~TWorkerPassMethods() = default;
    virtual void OnWorkerPassStart() = 0;
};

enum : int
{
    kWorkerPassMaxMethods = 4,
};

// Registration order; listing a listener twice keeps one entry; a fifth one is fatal ("count too big").
void __AddWorkerPassMethod(TWorkerPassMethods* method);
// Calls every listener (the manager system does before each worker pass).
void __NotifyWorkerPassStart();
