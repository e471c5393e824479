#pragma once
// The hired-worker system: the worked fields, the level's roads and the pool of hired workers; the
// administration view's hiring, dismissal, field dialogs and picking; the per-frame hooks and the
// save chunk. One object, gAISystem.

#include <cstdint>
#include <memory>
#include <mutex>

#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/roads.h"

class TGameSaveContext;
class TGameVehicle;
class TInitialField;
class TNode;

enum : int32_t
{
    kAIFields = 256,
    kAIAgentSlots = 32,
    kAIAgentsHired = 16,
    kAIPickNone = 0,
    kAIPickLayOut = 1,
    kAIPickField = 2,
    kAIPickDestination = 4,
    kAIFreedSlot = int32_t(0xDEADBEEF),
    kDismissCost = 2500,
    kQueuedWork = 192,  // 32 vehicles, six counters each
};

class TAISystem
{
public:
    TAISystem();
    ~TAISystem();

    // ---- frame and life cycle
    void Update(float dt);
    void Render();
    void HandleAdminInput();
    void Reset();
    void ResetForNewGame();
    void ReleaseVehicle(TGameVehicle* vehicle);
    // The level's nodes go away: every field leaves the scene and no level object keeps one.
    void DetachFields();
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    // ---- administration window
    void BeginFieldCreation();
    void BeginFieldPick();
    void BeginDestinationPick(TAIAgent* agent);
    void EndPick();
    void ConfirmHire();
    void ConfirmDismiss(TAIAgent* agent);
    void ConfirmDeleteField(TAIField* field, int silent);
    void ConfirmResetField(TAIField* field);
    void RenameField(TAIField* field);
    void OnHireAnswer(int answer);
    void OnDismissAnswer(int answer);
    void OnDeleteFieldAnswer(int answer);
    void OnResetFieldAnswer(int answer);
    void OnRenameAnswer(int answer, const char16_t* text);
    TAIField* FindField(const char16_t* name);
    void DeleteField(TAIField* field);
    // A field from a level node whose first child carries the outline curve, named after the node;
    // built and put into the scene. The holder (when given) is cleared when the field is deleted.
    TAIField* CreateFieldFromNode(TNode* node, TAIField** holder);
    // The field of a level's initial field (made once; the object keeps it): corners from the curve
    // of its node's first child, named after the node. With prepare, a preparation runner works it
    // up to its work count; without, a field of three works gets its works 0-2 marked done and is
    // sown. Null when the node carries no outline.
    TAIField* CreateFieldFromNode(TInitialField* object, int prepare);
    // The field made from an initial field (null when none).
    TAIField* FieldOf(const TInitialField* object) const;
    // A new game: every initial field of the level becomes a field, prepared.
    void CreateInitialFields();

    // ---- field jobs (defined beside the preparation runners)
    // Prepares a field over the next frames: works first to last done, the crop sown from work 2.
    void QueueFieldJob(TAIField* field, int firstPhase, int lastPhase, TName crop, int sowValue);
    // Steps the field preparations (once a frame).
    void UpdateJobs();

    // ---- work records
    // A tool contact of an implement the vehicle pulls worked `amount` of work counter `counter`
    // (0-5). Any thread; the next Update books it.
    void QueueWork(TGameVehicle* vehicle, int counter, float amount);
    // The queued work goes into the manual progress of the field each vehicle stands in (main
    // thread; nothing for a vehicle on no field or one that is gone).
    void BookWork();

    // ---- fields
    int FieldCount() const { return fieldCount; }
    TAIField* FieldAt(int index) const { return index >= 0 && index < fieldCount ? aField[index] : nullptr; }
    // The first field that contains the position (null when none).
    TAIField* FieldAtPosition(const TVector& position) const;
    // Whether the field is one of the system's (a deleted field is not).
    bool HasField(const TAIField* field) const;
    // A new field at the end of the array, or null when 256 exist (logged).
    TAIField* AddField();

    // ---- workers
    int AgentCount() const { return listCount; }
    TAIAgent* AgentAt(int position) { return &aAgent[aList[position]]; }
    int AgentSlot(const TAIAgent* agent) const { return int(agent - aAgent); }
    // Whether the record is a hired worker's (a dismissed worker's slot is not).
    bool IsHired(const TAIAgent* agent) const;
    // Takes a pool slot and appends it to the worker list; -1 when all 32 are used.
    int TakeSlot();
    void FreeSlot(int slot);
    // Loading: the number of workers becomes n.
    void SetAgentCount(int n);

    // The route from the worker's last path point (its position with an empty path) to the point,
    // appended to its path: the route's nodes, else the point alone.
    void RouteTo(TAIAgent* agent, const TVector& point);

    TRoadNetwork network;
    TRouteGraph graph;  // rebuilt for every search

    int32_t fieldCount;
    TAIField* aField[kAIFields];
    TAIAgent aAgent[kAIAgentSlots];
    int32_t highWater;
    int32_t freedCount;
    int32_t aFreed[kAIAgentSlots];
    int32_t listCount;
    int32_t aList[kAIAgentSlots];
    int32_t aPosition[kAIAgentSlots];
    int32_t pickAction;
    TAIField* dialogField;
    TAIField* newField;
    TAIAgent* dialogWorker;
    int32_t fieldPoleShow;  // "field_pole_show"
    TAIField** aHolder[kAIFields];  // per field, who else keeps it (cleared on deletion)
    TInitialField* aFieldObject[kAIFields];  // per field, the initial field it was made from

    struct TQueuedWork
    {
        TGameVehicle* vehicle;
        int32_t counter;
        float amount;
    };
    std::mutex workGuard;
    int32_t workCount;
    TQueuedWork aWork[kQueuedWork];
};
extern TAISystem* gAISystem;
