/*
 * Stands in for the two global interfaces the worker code calls, machines and driving, so a test
 * can run workers without real vehicles. Each fake puts itself into its global on construction and
 * restores the earlier pointer on destruction, so nested fakes must be destroyed in reverse order.
 * Machine calls read and change the test's own records, while driving calls only leave a word in a
 * journal that the test checks afterwards.
 */
#pragma once
// A recording fake of the machines the workers use: vehicles and implements are small records of
// the test, connectors hold an implement and a state; every call is journaled.

#include <map>
#include <string>
#include <vector>

#include "farm/gamelogic/workers/aiagent.h"

struct TFakeMachine
{
    uint32_t flags = 0;
    int slot = -1;
    TNode* node = nullptr;
    int driverShown = 0;
    std::vector<std::pair<TFakeMachine*, int>> connectors;  // implement, state
    // The state connector 0 takes when the worker couples an implement there.
    int coupleResult = 4;
};

class TRecordingMachines : public TWorkerMachines
{
public:
    TRecordingMachines() : previous(gWorkerMachines) { gWorkerMachines = this; }
    ~TRecordingMachines() override { gWorkerMachines = previous; }
    // The handle must have been made from a TFakeMachine address, since the cast from void* checks
    // nothing.
    static TFakeMachine* M(void* m) { return static_cast<TFakeMachine*>(m); }

    void* PlayerVehicle() override { return player; }
    uint32_t GetFlags(void* v) override { return M(v)->flags; }
    void SetFlags(void* v, uint32_t f) override { M(v)->flags = f; }
    int SlotIndex(void* m) override { return M(m)->slot; }
    // The first match in list order wins. Slot -1 finds the first vehicle that was given no slot,
    // because -1 is the default.
    void* SlotVehicle(int slot) override
    {
        for (TFakeMachine* v : vehicles)
            if (v->slot == slot)
                return v;
        return nullptr;
    }
    void ShowDriver(void* v, int show) override { M(v)->driverShown = show; }
    void Deactivate(void* v) override { journal.push_back("deactivate"); }
    void RestoreShopSpeeds(void* v) override { journal.push_back("speeds"); }
    TNode* MachineNode(void* m) override { return M(m)->node; }
    int ConnectorCount(void* v) override { return int(M(v)->connectors.size()); }
    void* ConnectorImplement(void* v, int c) override { return M(v)->connectors[size_t(c)].first; }
    int ConnectorState(void* v, int c) override { return M(v)->connectors[size_t(c)].second; }
    // Connector 0 must exist. Its state becomes coupleResult in any case, but the implement is
    // stored only for 1 to 4: with 4 it is attached, with 0 the connector keeps its earlier
    // implement pointer.
    void CoupleAtConnector(void* v, void* implement) override
    {
        journal.push_back("couple");
        auto& c = M(v)->connectors[0];
        c.second = M(v)->coupleResult;
        if (c.second >= 1 && c.second <= 4)
            c.first = M(implement);
    }
    void Disconnect(void* v, int c) override
    {
        journal.push_back("disconnect " + std::to_string(c));
        // The entry is emptied, not erased, so the connector count and the other indices stay
        // valid.
        M(v)->connectors[size_t(c)] = {nullptr, 0};
    }
    void EnterVehicle(void* v) override
    {
        journal.push_back("enter");
        player = M(v);
    }

    TFakeMachine* player = nullptr;
    // Not owned: the test keeps these records alive while the fake is used.
    std::vector<TFakeMachine*> vehicles;
    std::vector<std::string> journal;
    TWorkerMachines* previous;
};

class TRecordingDriving : public TWorkerDriving
{
public:
    TRecordingDriving() : previous(gWorkerDriving) { gWorkerDriving = this; }
    ~TRecordingDriving() override { gWorkerDriving = previous; }
    void Update(TAIAgent* a, float dt) override { journal.push_back("update"); }
    void Stop(TAIAgent* a) override { journal.push_back("stop"); }
    void MeasureVehicle(TAIAgent* a, int force) override { journal.push_back("measure"); }
    void CheckStorage(TAIAgent* a) override { journal.push_back("storage"); }
    void PrepareTransport(TAIAgent* a) override { journal.push_back("transport"); }
    void DrawPath(TAIAgent* a) override { journal.push_back("path"); }
    int CanMeasure(void* vehicle) override { return 0; }
    // Counts whole-string matches, each comparison adding 0 or 1: a journal of update, stop,
    // update gives 2 for "update".
    int Count(const std::string& what) const
    {
        int n = 0;
        for (const auto& j : journal)
            n += j == what;
        return n;
    }
    std::vector<std::string> journal;
    TWorkerDriving* previous;
};
