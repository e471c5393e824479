// The hired-worker system.
#include "farm/gamelogic/workers/aisystem.h"

#include <cstdio>
#include <cstring>

#include "core/math/geometry.h"
#include "core/system/log.h"
#include "engine/render/light.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/workers/fieldpreparation.h"
#include "farm/gamelogic/workers/machines.h"
#include "farm/gamelogic/workers/workergame.h"
#include "ux/ux.text.h"

namespace
{
// The one instance; the rest of the program and the dialog callbacks below reach it through
// gAISystem.
TAISystem sAISystem;

const TName sReasonWorker("locaMsgWorker");
const TName sItemHire("locaMsgHire");
// The system's names, registered for the log.
const TName sNames[] = {TName("TAIAgent"), TName("TAISystem"), TName("TAIField"), TName("general.hireworker"),
                        TName("general.fireworkers")};

// The dialogs take plain functions, so each of these passes the answer on to the system, which
// remembers the field or worker in question in dialogField or dialogWorker.
void HireAnswer(int answer, const char16_t*) { gAISystem->OnHireAnswer(answer); }
void DismissAnswer(int answer, const char16_t*) { gAISystem->OnDismissAnswer(answer); }
void DeleteAnswer(int answer, const char16_t*) { gAISystem->OnDeleteFieldAnswer(answer); }
void ResetAnswer(int answer, const char16_t*) { gAISystem->OnResetFieldAnswer(answer); }
void RenameAnswer(int answer, const char16_t* text) { gAISystem->OnRenameAnswer(answer, text); }

// Counts up to 20 where the level's achievements keep the counter (the demo farm's count hiring
// only): a level without it is not told of an undefined counter at each hire or dismissal.
void CountUp(const char* counter)
{
    if (!gAchievementSystem._FindCounter(TName(counter)))
        return;
    // A stored 19 becomes 20; from 20 on the counter is left alone.
    const int value = int(gAchievementSystem.GetCounter(TName(counter)));
    if (value < 20)
        gAchievementSystem.SetCounter(TName(counter), float(value + 1), 0);
}

bool SameName(const SArray<char16_t, 64, 0>& a, const char16_t* text)
{
    // The stored count includes the closing zero: "A01" has count 4 and compares as 3 characters.
    // An empty array and a null text both count as length 0, so they match each other.
    const int length = text ? int(__TextLength(text)) : 0;
    const int count = a.count > 0 ? a.count - 1 : 0;
    if (count != length)
        return false;
    return std::memcmp(a.items, text ? text : u"", sizeof(char16_t) * size_t(length)) == 0;
}
}  // namespace

TAISystem* gAISystem = &sAISystem;

ONDA_VARIABLE(field_pole_show, TVariableValue::Int(1), 0, "show field corner poles")
{
    gAISystem->fieldPoleShow = value.GetInt();
}

// Every slot starts as freed and all counts at 0. aHolder and aFieldObject need no values yet,
// because AddField sets an entry before fieldCount makes it reachable.
TAISystem::TAISystem()
    : fieldCount(0), highWater(0), freedCount(0), listCount(0), pickAction(kAIPickNone), dialogField(nullptr),
      newField(nullptr), dialogWorker(nullptr), fieldPoleShow(1), workCount(0)
{
    network.roads.count = 0;
    for (int i = 0; i < kAIAgentSlots; ++i)
        aPosition[i] = kAIFreedSlot;
}

TAISystem::~TAISystem()
{
    for (int i = 0; i < fieldCount; ++i)
        delete aField[i];
}

// ---- frame and life cycle

void TAISystem::Update(float dt)
{
    // Empties the queue that QueueWork fills, once per update and before the workers move.
    BookWork();
    for (int i = 0; i < listCount; ++i)
        AgentAt(i)->Update(dt);
}

// ---- work records

void TAISystem::QueueWork(TGameVehicle* vehicle, int counter, float amount)
{
    if (!vehicle || counter < 0 || counter >= kFieldWorks)
        return;
    // The lock covers the search and the append together; otherwise two callers could both miss a
    // record and add the same vehicle and counter twice, or write to the same free entry.
    std::lock_guard<std::mutex> lock(workGuard);
    for (int i = 0; i < workCount; ++i)
        if (aWork[i].vehicle == vehicle && aWork[i].counter == counter)
        {
            // One record per vehicle and counter: amounts of 3 and 4 for the same pair wait as a
            // single 7, so the queue grows with the number of pairs and not with the number of
            // calls.
            aWork[i].amount += amount;
            return;
        }
    // A full queue turns away new pairs only, since a pair already waiting was added to above. The
    // static counter limits the message to once per program run.
    if (workCount == kQueuedWork)
    {
        static int said = 0;
        if (!said++)
            LogError("TAISystem::QueueWork", "%d work records are waiting, further work is not booked",
                     int(kQueuedWork));
        return;
    }
    aWork[workCount++] = TQueuedWork{vehicle, counter, amount};
}

void TAISystem::BookWork()
{
    TQueuedWork work[kQueuedWork];
    int count;
    {
        // The records are copied out and the queue emptied under the lock, but booked after it is
        // released, so callers of QueueWork do not wait for the field lookups.
        std::lock_guard<std::mutex> lock(workGuard);
        count = workCount;
        std::memcpy(work, aWork, sizeof(TQueuedWork) * size_t(count));
        workCount = 0;
    }
    for (int i = 0; i < count; ++i)
    {
        // The field is looked up when the work is booked, not when it was queued. The pointer is
        // then compared with the list before it is used, so an amount for a field no longer
        // listed, or for no field, is dropped.
        TAIField* field = WorkedField(work[i].vehicle);
        for (int f = 0; f < fieldCount && field; ++f)
            if (aField[f] == field)
            {
                AddManualProgress(field, work[i].counter, work[i].amount);
                break;
            }
    }
}

void TAISystem::Render()
{
    if (!AdminSystem.IsActive())
        return;
    for (int i = 0; i < fieldCount; ++i)
        aField[i]->RenderOutline();
    for (int i = 0; i < listCount; ++i)
        AgentAt(i)->DrawPath();
}

// Returns the system to no fields and no workers, then loads the road network again. It also
// serves as the clean-up when loading a save breaks off halfway.
void TAISystem::Reset()
{
    // The preparation runners go with the fields they work.
    TFieldPreparation::EndAll();
    for (int i = 0; i < fieldCount; ++i)
    {
        // The holder is a pointer variable outside the system that received the field in
        // CreateFieldFromNode; clearing it keeps its owner from using the deleted field.
        if (aHolder[i])
            *aHolder[i] = nullptr;
        // Out of the scene's queue first: it would draw the freed field in the next frame.
        aField[i]->SetInScene(0);
        delete aField[i];
    }
    fieldCount = 0;
    network.roads.count = 0;
    for (int i = 0; i < kAIAgentSlots; ++i)
    {
        // The agent records are reset in place, so an old TAIAgent pointer still points at memory
        // of the array, but IsHired answers false for it.
        aAgent[i] = TAIAgent();
        aPosition[i] = kAIFreedSlot;
    }
    listCount = highWater = freedCount = 0;
    pickAction = kAIPickNone;
    dialogField = newField = nullptr;
    dialogWorker = nullptr;
    {
        // Work still waiting belongs to the old fields and must not be booked on those that
        // follow.
        std::lock_guard<std::mutex> lock(workGuard);
        workCount = 0;
    }
    network.Load();
}

void TAISystem::ResetForNewGame()
{
    Reset();
    gCropManager->AdvanceGrowth(0);
}

void TAISystem::ReleaseVehicle(TGameVehicle* vehicle)
{
    for (int i = 0; i < listCount; ++i)
        if (AgentAt(i)->Vehicle.pVehicle == vehicle)
        {
            AgentAt(i)->TakeVehicle(vehicle, 1);
            return;
        }
    // Reached when no listed worker has this vehicle, so just the assigned flag is left to clear.
    if (vehicle)
        vehicle->Flags &= ~uint32_t(kVehicleFlagWorkerAssigned);
}

// The fields stay in the list with their rows, but leave the scene and forget their holders and
// level objects. A later Reset or DeleteField then does not write through a holder that may be
// gone.
void TAISystem::DetachFields()
{
    for (int i = 0; i < fieldCount; ++i)
    {
        aField[i]->SetInScene(0);
        if (aHolder[i])
            *aHolder[i] = nullptr;
        aHolder[i] = nullptr;
        aFieldObject[i] = nullptr;
    }
}

// ---- fields

TAIField* TAISystem::AddField()
{
    if (fieldCount >= kAIFields)
    {
        LogWarning("TAISystem::AddField", "the farm has %d fields, no further field is laid out", int(kAIFields));
        return nullptr;
    }
    TAIField* field = new TAIField();
    // aField, aHolder and aFieldObject share one index. The new entry may still contain pointers
    // left behind when DeleteField moved the others down, so both links are cleared here; callers
    // that want them set use index fieldCount - 1.
    aHolder[fieldCount] = nullptr;
    aFieldObject[fieldCount] = nullptr;
    aField[fieldCount++] = field;
    return field;
}

// Compares addresses without reading the field, so a remembered pointer can be tested even after
// its field was deleted. Null gives false.
bool TAISystem::HasField(const TAIField* field) const
{
    for (int i = 0; field && i < fieldCount; ++i)
        if (aField[i] == field)
            return true;
    return false;
}

bool TAISystem::IsHired(const TAIAgent* agent) const
{
    // The slot comes from the distance to the start of aAgent, so the pointer must be null or
    // point into that array. A hired slot appears in both tables: with slot 3 at position 1,
    // aPosition[3] is 1 and aList[1] is 3.
    const int slot = agent ? int(agent - aAgent) : -1;
    return slot >= 0 && slot < kAIAgentSlots && aPosition[slot] != kAIFreedSlot && aPosition[slot] < listCount &&
           aList[aPosition[slot]] == slot;
}

// Where fields overlap, the one earlier in the list is returned.
TAIField* TAISystem::FieldAtPosition(const TVector& position) const
{
    for (int i = 0; i < fieldCount; ++i)
        if (aField[i]->IsInside(position))
            return aField[i];
    return nullptr;
}

TAIField* TAISystem::FindField(const char16_t* name)
{
    for (int i = 0; i < fieldCount; ++i)
        if (SameName(aField[i]->Name, name))
            return aField[i];
    return nullptr;
}

// The records stay where they are (only the array of pointers closes the gap), so whoever holds a
// field elsewhere keeps a valid pointer until told: the workers on it stop, a holder is cleared.
void TAISystem::DeleteField(TAIField* field)
{
    int index = -1;
    for (int i = 0; i < fieldCount && index < 0; ++i)
        if (aField[i] == field)
            index = i;
    if (index < 0)
        return;
    // The scene must drop the field first, while its record still exists and before the pointers
    // to it are cleared.
    field->SetInScene(0);
    if (gShadowManager)
        gShadowManager->Invalidate();
    for (int i = 0; i < listCount; ++i)
    {
        TAIAgent* agent = AgentAt(i);
        if (agent->pField == field)
        {
            agent->SetField(nullptr);
            agent->Stop();
        }
    }
    if (aHolder[index])
        *aHolder[index] = nullptr;
    // The three arrays move together so that each field keeps its holder and object: deleting
    // index 1 of 4 moves 2 to 1 and 3 to 2.
    for (int i = index; i + 1 < fieldCount; ++i)
    {
        aField[i] = aField[i + 1];
        aHolder[i] = aHolder[i + 1];
        aFieldObject[i] = aFieldObject[i + 1];
    }
    --fieldCount;
    // A dialog may still be open for this field. Clearing the pointer matters because a field
    // created later could get the same address and would then pass HasField.
    if (dialogField == field)
        dialogField = nullptr;
    if (newField == field)
        newField = nullptr;
    // The field's runners end, and the view lets go of the field before its record goes.
    TFieldPreparation::EndField(field);
    if (__AdminPanelField() == field)
    {
        AdminSystem.Reset();
        gAdministrationWindow.ShowWindow(0);
    }
    // Deleted last, after the scene, workers, holder, dialogs, runners and panel have let go of
    // it.
    delete field;
    __AdminRefreshLists();
    // Every machine finds the field and the land plot it stands on again.
    if (TGameLogicManager* game = gGameLogicManager)
        for (int i = 0; i < game->aGameVehicle.count; ++i)
            TGameVehicle::From(game->aGameVehicle[i])->CheckLand();
}

// Builds a field from the outline stored as user data on the node's first child: the corner count
// at byte 8, then the corners, 16 bytes each, from byte 12. Returns null when the data is missing
// or damaged, or when the field list is full.
TAIField* TAISystem::CreateFieldFromNode(TNode* node, TAIField** holder)
{
    TNode* curve = node && node->GetChildCount() > 0 ? node->GetChild(0) : nullptr;
    const uint8_t* data = static_cast<const uint8_t*>(curve ? curve->GetUserData() : nullptr);
    if (!data)
    {
        LogError("TAISystem::CreateFieldFromNode", "'%s' has no outline curve", node ? node->GetPath() : "");
        return nullptr;
    }
    int32_t count;
    std::memcpy(&count, data + 8, 4);
    // The user data is counted in 16-byte elements. Five of them are 80 bytes; less the 12 bytes
    // before the corners that leaves 68, room for 4 whole corners. A larger count would read past
    // the data.
    const int room = (curve->userData.count * 16 - 12) / 16;
    if (count < 0 || count > room)
    {
        LogError("TAISystem::CreateFieldFromNode", "'%s': the outline curve is damaged", node->GetPath());
        return nullptr;
    }
    // Cut down before the copy below, because aPoint has space for kFieldCorners corners.
    if (count > kFieldCorners)
    {
        LogWarning("TAISystem::CreateFieldFromNode", "'%s': %d corners, the first %d are used", node->GetPath(), count,
                   int(kFieldCorners));
        count = kFieldCorners;
    }
    TAIField* field = AddField();
    if (!field)
        return nullptr;
    field->aPoint.count = count;
    std::memcpy(field->aPoint.items, data + 12, sizeof(TVector) * size_t(count));
    field->SetName(node->GetName().GetString());
    // The result is not used: a field from the level stays in the list whatever BuildRows returns,
    // while one laid out by hand is deleted when its rows fail.
    field->BuildRows();
    field->BuildOutline();
    field->SetInScene(1);
    // AddField has just put the field at the end of the list, so its links belong at fieldCount -
    // 1.
    aHolder[fieldCount - 1] = holder;
    if (holder)
        *holder = field;
    return field;
}

TAIField* TAISystem::CreateFieldFromNode(TInitialField* object, int prepare)
{
    if (!object)
        return nullptr;
    // An object that already has a field gets that one back, so a second call neither lays out a
    // duplicate nor queues its work again.
    if (TAIField* made = FieldOf(object))
        return made;
    TAIField* field = CreateFieldFromNode(object->pNode, nullptr);
    if (!field)
        return nullptr;
    aFieldObject[fieldCount - 1] = object;
    // With prepare set, works 0 to workCount - 1 are queued, so a count of 4 gives 0 to 3. Without
    // it, a count of exactly 3 queues work 2 alone, and other counts queue nothing.
    const int works = object->workCount;
    if (prepare)
        QueueFieldJob(field, 0, works - 1, object->crop, object->sowValue);
    else if (works == 3)
        QueueFieldJob(field, 2, 2, object->crop, object->sowValue);
    return field;
}

TAIField* TAISystem::FieldOf(const TInitialField* object) const
{
    // Fields laid out by hand have a null object entry; the test of object in the loop condition
    // keeps a null argument from matching them.
    for (int i = 0; i < fieldCount && object; ++i)
        if (aFieldObject[i] == object)
            return aField[i];
    return nullptr;
}

void TAISystem::CreateInitialFields()
{
    TGameLogicManager* game = gGameLogicManager;
    // An object whose field cannot be made is passed over and the rest are still tried. Calling
    // this again adds nothing for objects that have their field.
    for (int i = 0; game && i < game->aInitialField.count; ++i)
        CreateFieldFromNode(reinterpret_cast<TInitialField*>(game->aInitialField[i]), 1);
}

// ---- picking

void TAISystem::BeginFieldCreation()
{
    // pickAction selects the branch HandleAdminInput takes from now on, until EndPick sets it
    // back.
    pickAction = kAIPickLayOut;
    __AdminTargetMode(0);
}

void TAISystem::BeginFieldPick()
{
    pickAction = kAIPickField;
    __AdminTargetMode(0);
}

void TAISystem::BeginDestinationPick(TAIAgent* agent)
{
    // The worker is kept in dialogWorker, which the dismissal dialog uses as well, so the later of
    // the two requests replaces the earlier one.
    pickAction = kAIPickDestination;
    dialogWorker = agent;
    __AdminTargetMode(0);
}

void TAISystem::EndPick()
{
    pickAction = kAIPickNone;
    __AdminRefreshLists();
    __AdminTargetMode(1);
}

void TAISystem::HandleAdminInput()
{
    // The value is compared as a whole: 1 confirms a point, 2 finishes, 4 cancels. In field and
    // destination picking 2 and 4 both just end the pick. A combination such as 3 matches no
    // branch and does nothing.
    const int inputs = __AdminInputs();
    if (pickAction == kAIPickNone || inputs == 0 || !__AdminPanelActive())
        return;
    // A click off the ground confirms nothing.
    TVector point(0, 0, 0, 1);
    // Only a confirming click needs a point on the ground; finishing and cancelling go on without
    // one.
    if (!__AdminCursorPoint(&point) && inputs == 1)
        return;
    if (pickAction == kAIPickLayOut)
    {
        if (inputs == 1)
        {
            // Tested for every corner before it is added. A refused corner leaves the field and
            // the pick as they were, so the player can click elsewhere.
            if (!GameLandSystem.IsOnOwnedLand(point))
            {
                __WorkerLogMessage(TName("locaMsgCreateFieldNotOwnedLand"), TName());
                return;
            }
            // The first accepted click creates the field with one corner; later clicks add corners
            // to the same field through newField.
            if (!newField)
            {
                TAIField* field = AddField();
                if (!field)
                    return;
                field->SetInScene(1);
                field->SetName("...");
                // Takes the first free name from A01 to A98: with A01 and A03 in use the field
                // becomes A02. If all are taken, the "..." set above stays.
                for (int n = 1; n <= 98; ++n)
                {
                    char name[8];
                    std::snprintf(name, sizeof(name), "A%02d", n);
                    char16_t wide[8];
                    for (int k = 0; k < 8; ++k)
                        wide[k] = char16_t(uint8_t(name[k]));
                    if (!FindField(wide))
                    {
                        field->SetName(name);
                        break;
                    }
                }
                field->aPoint.Add(point);
                field->BuildOutline();
                newField = field;
                __AdminRefreshLists();
                AdminSystem.ShowField(field, 0);
            }
            else
            {
                if (newField->aPoint.count >= kFieldCorners)
                {
                    LogWarning("TAISystem::HandleAdminInput", "a field has at most %d corners", int(kFieldCorners));
                    return;
                }
                newField->aPoint.Add(point);
                newField->BuildOutline();
                newField->area = -PolygonArea(newField->aPoint.count, newField->aPoint.items);
            }
        }
        else if (inputs == 2)
        {
            // The rows are built only now that the polygon is complete. Three corners, for
            // example, make BuildRows return 1, and the field is deleted again. Finishing before
            // the first corner just ends the pick.
            if (newField && newField->BuildRows() != 0)
                DeleteField(newField);
            newField = nullptr;
            EndPick();
        }
        else if (inputs == 4)
        {
            if (newField)
                DeleteField(newField);
            newField = nullptr;
            EndPick();
        }
    }
    else if (pickAction == kAIPickField)
    {
        if (inputs == 1)
        {
            // A click beside the fields leaves the pick running, so the player can try again.
            TAIField* field = FieldAtPosition(point);
            if (!field)
                return;
            EndPick();
            if (TAIAgent* agent = __AdminSelectedWorker())
            {
                agent->SetField(field);
                __AdminRefreshPanel();
            }
        }
        else if (inputs == 2 || inputs == 4)
            EndPick();
    }
    else if (pickAction == kAIPickDestination)
    {
        if (inputs == 1)
        {
            // The destination mark is set after RouteTo has extended the path. dialogWorker is
            // cleared so that a later answer cannot act on this worker.
            if (dialogWorker)
            {
                RouteTo(dialogWorker, point);
                dialogWorker->destination = 1;
            }
            dialogWorker = nullptr;
            EndPick();
        }
        else if (inputs == 2 || inputs == 4)
        {
            dialogWorker = nullptr;
            EndPick();
        }
    }
}

// Extends the worker's path to the point along the road network, or straight to it when no route
// is found.
void TAISystem::RouteTo(TAIAgent* agent, const TVector& point)
{
    // The graph is rebuilt for each request, because the start and end points added below belong
    // to this one route.
    graph.Clear();
    network.BuildGraph(graph);
    agent->PrepareTransport();
    // PrepareTransport runs first, and the route then starts where the path ends at that moment;
    // only with an empty path does it start at the worker's own position.
    const TVector start = agent->aPath.count > 0 ? agent->aPath[agent->aPath.count - 1].position : agent->Position();
    const int from = graph.AddPoint(start, 2, 4.0f, 0, 0);
    const int to = graph.AddPoint(point, 2, 4.0f, 0, 0);
    // A point that could not be added has a negative index, which must not reach FindRoute.
    if (from >= 0 && to >= 0 && graph.FindRoute(from, to))
    {
        // The route is walked backwards, so its last entry becomes the first point appended to the
        // path.
        for (int i = graph.routeCount - 1; i >= 0; --i)
            agent->AppendPath(graph.nodes[graph.route[i]].position, 0, 0, 0.0f);
    }
    else
        agent->AppendPath(point, 0, 0, 0.0f);
}

// ---- workers

int TAISystem::TakeSlot()
{
    // The slot freed last is reused first; otherwise highWater opens a slot never used since the
    // last Reset. -1 means all slots are taken.
    int slot;
    if (freedCount > 0)
        slot = aFreed[--freedCount];
    else if (highWater < kAIAgentSlots)
        slot = highWater++;
    else
        return -1;
    // A reused slot still holds its former worker's data, so the record is reset before it is
    // listed.
    aAgent[slot] = TAIAgent();
    aPosition[slot] = listCount;
    aList[listCount++] = slot;
    return slot;
}

// Removes a worker from the list without moving any agent record, so pointers to the others stay
// valid. With aList 0, 1, 2, freeing slot 1 leaves 0, 2, and aPosition[2] drops from 2 to 1.
void TAISystem::FreeSlot(int slot)
{
    // Freeing a slot twice would put it into aFreed twice, and two workers would later share one
    // record.
    if (slot < 0 || slot >= kAIAgentSlots || aPosition[slot] == kAIFreedSlot)
        return;
    aFreed[freedCount++] = slot;
    const int position = aPosition[slot];
    for (int i = position; i + 1 < listCount; ++i)
        aList[i] = aList[i + 1];
    --listCount;
    for (int i = 0; i < kAIAgentSlots; ++i)
        if (aPosition[i] != kAIFreedSlot && aPosition[i] > position)
            --aPosition[i];
    aPosition[slot] = kAIFreedSlot;
}

// Grows until n workers are listed or no slot is left. Shrinking frees the highest slot number in
// use, which need not be the worker hired last, as freed slots are reused.
void TAISystem::SetAgentCount(int n)
{
    while (listCount < n && TakeSlot() >= 0)
    {
    }
    while (listCount > n)
    {
        int highest = -1;
        for (int i = 0; i < kAIAgentSlots; ++i)
            if (aPosition[i] != kAIFreedSlot)
                highest = i;
        FreeSlot(highest);
    }
}

void TAISystem::ConfirmHire()
{
    // The limit is tested here and again in OnHireAnswer, because the number of workers can change
    // while the dialog is open.
    if (listCount >= kAIAgentsHired)
        return;
    __WorkerDialog(TName("locConfirmAddAgentText"), TName("locConfirmAddAgentCaption"), 3, 2, HireAnswer,
                                nullptr, 0);
}

// The new worker takes the lowest id no hired worker holds, so ids stay unique after dismissals.
void TAISystem::OnHireAnswer(int answer)
{
    if (!answer || listCount >= kAIAgentsHired)
        return;
    const int slot = TakeSlot();
    if (slot < 0)
        return;
    TAIAgent* agent = &aAgent[slot];
    // With ids 0, 1 and 3 in use the new worker gets 2. It is already in the list itself, so its
    // own record is left out of the comparison.
    for (int id = 0;; ++id)
    {
        bool taken = false;
        for (int i = 0; i < listCount && !taken; ++i)
            taken = AgentAt(i) != agent && AgentAt(i)->aid == id;
        if (!taken)
        {
            agent->aid = id;
            break;
        }
    }
    // Takes the first of 16 name keys no other worker has; when all are in use, the worker keeps
    // the name of a fresh record.
    for (int n = 0; n < 16; ++n)
    {
        char key[64];
        std::snprintf(key, sizeof(key), "locaWorkerName%d", n);
        const TName name(key);
        bool taken = false;
        for (int i = 0; i < listCount && !taken; ++i)
            taken = AgentAt(i) != agent && AgentAt(i)->Name == name;
        if (!taken)
        {
            agent->Name = name;
            break;
        }
    }
    if (gNodeManager)
        if (TNode* start = gNodeManager->FindNode(TName("PlayerStartPos")))
            agent->World = start->GetWorldMatrix();
    AdminSystem.ShowWorker(agent, 0);
    __AdminRefreshLists();
    CountUp("general.hireworker");
}

void TAISystem::ConfirmDismiss(TAIAgent* agent)
{
    if (!IsHired(agent))
        return;
    // Without a game manager the money counts as 0. When it does not cover the cost, the dialog
    // shown has no answer function, so nothing is dismissed.
    if ((gGameLogicManager ? gGameLogicManager->status.money : 0.0f) < float(kDismissCost))
    {
        __WorkerDialog(TName("locNotEnoughtMoneyCaptionDeleteAgent"), TName("locNotEnoughtMoneyCaption"), 1,
                                    2, nullptr, nullptr, 0);
        return;
    }
    __WorkerDialog(TName("locConfirmDeleteAgentText"), TName("locConfirmDeleteAgentCaption"), 3, 2,
                                DismissAnswer, nullptr, 0);
    dialogWorker = agent;
}

void TAISystem::OnDismissAnswer(int answer)
{
    // The worker may have gone while the dialog was open, so it is checked again before any money
    // is spent.
    if (!answer || !IsHired(dialogWorker))
        return;
    TAIAgent* agent = dialogWorker;
    gGameLogicManager->status.SpendMoney(float(kDismissCost), sReasonWorker, sItemHire);
    agent->LeaveVehicle();
    // Its trails go back to the fields unfinished.
    if (agent->pField && agent->tid >= 0)
        agent->pField->ReleaseTrail(agent->tid, 0);
    // Trails are held under the worker's aid, and the next worker hired can get the same id. A
    // trail left behind on any field would then count as the new worker's.
    for (int i = 0; i < fieldCount; ++i)
        aField[i]->ReleaseOwnerTrails(agent->aid);
    agent->pField = nullptr;
    agent->tid = -1;
    // The view lets go of the worker before its slot is freed.
    if (__AdminSelectedWorker() == agent)
        AdminSystem.Reset();
    // FreeSlot leaves the record's contents alone, which is why the field and trail were cleared
    // above.
    FreeSlot(AgentSlot(agent));
    dialogWorker = nullptr;
    gAdministrationWindow.ShowWindow(0);
    __AdminRefreshLists();
    CountUp("general.fireworkers");
}

// With silent set no dialog opens; the field is only remembered, and a following
// OnDeleteFieldAnswer with a non-zero answer deletes it.
void TAISystem::ConfirmDeleteField(TAIField* field, int silent)
{
    if (!HasField(field))
        return;
    dialogField = field;
    if (!silent)
        __WorkerDialog(TName("locConfirmDeleteFieldText"), TName("locConfirmDeleteFieldCaption"), 3, 2,
                                    DeleteAnswer, nullptr, 0);
}

void TAISystem::OnDeleteFieldAnswer(int answer)
{
    if (answer && HasField(dialogField))
        DeleteField(dialogField);
}

void TAISystem::ConfirmResetField(TAIField* field)
{
    if (!HasField(field))
        return;
    dialogField = field;
    __WorkerDialog(TName("locConfirmResetFieldText"), TName("locConfirmResetFieldCaption"), 3, 2,
                                ResetAnswer, nullptr, 0);
}

void TAISystem::OnResetFieldAnswer(int answer)
{
    if (!answer || !HasField(dialogField))
        return;
    __AdminRefreshLists();
    // The workers on it lose their trails with the reset.
    for (int i = 0; i < listCount; ++i)
        if (AgentAt(i)->pField == dialogField)
            AgentAt(i)->tid = -1;
    dialogField->ResetProgress();
}

void TAISystem::RenameField(TAIField* field)
{
    if (!HasField(field))
        return;
    dialogField = field;
    const char16_t* name = field && field->Name.count > 0 ? field->Name.items : u"";
    __WorkerDialog(TName("locRenameFieldText"), TName("locRenameFieldCaption"), 4, 2, RenameAnswer, name,
                                16);
}

void TAISystem::OnRenameAnswer(int answer, const char16_t* text)
{
    if (!answer || !text || !HasField(dialogField))
        return;
    // Names stay unique among the fields: a text another field already has leaves the old name in
    // place. The field's own name is not compared, so confirming it unchanged is accepted.
    for (int i = 0; i < fieldCount; ++i)
        if (aField[i] != dialogField && SameName(aField[i]->Name, text))
            return;
    char16_t name[64];
    size_t n = __TextLength(text);
    // 63 characters and the closing zero fill the 64 places of the buffer.
    if (n > 63)
        n = 63;
    std::memcpy(name, text, sizeof(char16_t) * n);
    name[n] = 0;
    dialogField->SetName(name);
    __AdminRefreshPanel();
    __AdminRefreshLists();
}

// ---- save chunk

namespace
{
// The system's failure lines name the whole transfer ("recursive ... (&aField[a])" included).
int SaveFailed(const char* text)
{
    LogError("TAISystem::OnSaveGame", "%s", text);
    return 1;
}

// Besides logging, this records the error on the context. The return value 1 passes the failure up
// to the caller.
int LoadFailed(TGameSaveContext* context, const char* text)
{
    LogError("TAISystem::OnLoadGame", "%s", text);
    context->SetError(kSaveErrorShortRead);
    return 1;
}

const TName sLocalizationMarker("TLocalization");

// The nested chunk functions take a function with an untyped object pointer; this and LoadName
// turn it back into the localization.
int SaveName(void* o, TGameSaveContext* c)
{
    return static_cast<const UX::TLocalization*>(o)->OnSaveGame(c);
}

int LoadName(void* o, TGameSaveContext* c)
{
    return static_cast<UX::TLocalization*>(o)->OnLoadGame(c);
}

// The nested chunk of a field or worker; its owner's own result (the context only records it).
template <class T>
int LoadNested(TGameSaveContext* context, T* object)
{
    // The lambda is passed as a plain function and cannot capture, so the result travels through a
    // static, one per type T. It is set to 0 first so that an earlier object's failure is not
    // returned again. A nested load of the same T would overwrite it.
    static int sResult;
    sResult = 0;
    if (context->_RecurseLoad(T::sSaveMarker, object, [](void* o, TGameSaveContext* c) {
            sResult = static_cast<T*>(o)->OnLoadGame(c);
            return sResult;
        }))
        return 1;
    return sResult;
}

TNode* Spectator()
{
    return gNodeManager ? gNodeManager->FindNode(TName("spectator")) : nullptr;
}
}  // namespace

// Writes the camera position, owned flag and name of each land plot, field count and fields, then
// worker count and workers. OnLoadGame reads the same sequence, so a change to one needs the same
// change in the other.
int TAISystem::OnSaveGame(TGameSaveContext* context)
{
    TNode* camera = Spectator();
    const TVector pos = camera ? camera->GetWorldMatrix().GetRow(3) : TVector(0, 0, 0, 1);
    if (context->WriteVector(pos))
        return SaveFailed("save context write error (pos)");
    // The number of plots is not written. Loading goes by the plots present then, so it must find
    // as many as there were when saving.
    for (int a = 0; a < GameLandSystem.GetGameLandCount(); ++a)
    {
        // A missing plot still writes 0 and an empty name, which keeps the values after it in
        // their places.
        TGameLand* land = GameLandSystem.GetGameLand(a);
        if (context->WriteInt(land && land->IsOwned() ? 1 : 0))
            return SaveFailed("save context write error (owned)");
        UX::TLocalization empty;
        if (context->_RecurseSave(sLocalizationMarker, land ? &land->Name : &empty, SaveName))
            return SaveFailed("recursive save context write error (&GameLandSystem.GetGameLand(a)->Name)");
    }
    if (context->WriteInt(fieldCount))
        return SaveFailed("save context write error (fnum)");
    for (int a = 0; a < fieldCount; ++a)
    {
        // The id is set to the list index, closing gaps left by deleted fields; loading gives out
        // the same numbers.
        aField[a]->id = a;
        if (context->RecurseSave(aField[a]))
            return SaveFailed("recursive save context write error (&aField[a])");
    }
    if (context->WriteInt(listCount))
        return SaveFailed("save context write error (anum)");
    for (int a = 0; a < listCount; ++a)
        if (context->RecurseSave(AgentAt(a)))
            return SaveFailed("recursive save context write error (&aAgent[a])");
    return 0;
}

int TAISystem::OnLoadGame(TGameSaveContext* context)
{
    TVector pos;
    if (context->ReadVector(&pos))
        return LoadFailed(context, "load context read error (pos)");
    if (TNode* camera = Spectator())
    {
        // Only the position row is replaced, so the camera keeps the direction it has.
        TMatrix world = camera->GetWorldMatrix();
        world.SetRow(3, TVector(pos.x, pos.y, pos.z, pos.w));
        camera->SetWorldMatrix(world, TName());
    }
    for (int a = 0; a < GameLandSystem.GetGameLandCount(); ++a)
    {
        TGameLand* land = GameLandSystem.GetGameLand(a);
        int32_t owned;
        if (context->ReadInt(&owned))
            return LoadFailed(context, "load context read error (owned)");
        UX::TLocalization ignored;
        if (context->_RecurseLoad(sLocalizationMarker, land ? &land->Name : &ignored, LoadName))
            return LoadFailed(context, "recursive load context read error (&GameLandSystem.GetGameLand(a)->Name)");
        if (land)
            land->Flags = owned ? (land->Flags | kLandOwned) : (land->Flags & ~uint32_t(kLandOwned));
    }
    int32_t fnum;
    // The count is checked before any field is made. AddField appends to the list, so loading
    // counts on starting with no fields; then up to kAIFields of them fit.
    if (context->ReadInt(&fnum) || fnum < 0 || fnum > kAIFields)
        return LoadFailed(context, "load context read error (fnum)");
    for (int a = 0; a < fnum; ++a)
    {
        TAIField* field = AddField();
        field->id = a;
        field->SetInScene(1);
        if (LoadNested(context, field))
        {
            // A half-loaded farm is not kept: the fields and workers read so far are removed
            // before the failure is reported.
            Reset();
            return LoadFailed(context, "recursive load context read error (&aField[a])");
        }
        // Set again after the chunk is read, so the id equals the index whatever the chunk put
        // there.
        field->id = a;
    }
    int32_t anum;
    if (context->ReadInt(&anum) || anum < 0 || anum > kAIAgentsHired)
    {
        Reset();
        return LoadFailed(context, "load context read error (anum)");
    }
    // The slots are taken before the chunks are read, because each worker loads into its existing
    // record.
    SetAgentCount(anum);
    for (int a = 0; a < listCount; ++a)
    {
        TAIAgent* agent = AgentAt(a);
        if (LoadNested(context, agent))
        {
            Reset();
            return LoadFailed(context, "recursive load context read error (&aAgent[a])");
        }
        // A worker whose id another worker already holds gets a free one and gives up its trail.
        bool duplicate = false;
        // Only workers already read are compared, so the first holder of an id keeps it.
        for (int b = 0; b < a && !duplicate; ++b)
            duplicate = AgentAt(b)->aid == agent->aid;
        if (duplicate)
        {
            // Finds the lowest id free among the workers read so far. Saved ids 0, 0, 1 become 0,
            // 1, 2: the second worker takes 1, which makes the third a duplicate that moves to 2.
            int id = 0;
            for (;; ++id)
            {
                bool taken = false;
                for (int b = 0; b < a; ++b)
                    taken |= AgentAt(b)->aid == id;
                if (!taken)
                    break;
            }
            LogWarning("TAISystem::OnLoadGame", "worker %d: id %d is taken, it becomes %d", a, agent->aid, id);
            agent->aid = id;
            // Trails name their worker by aid, so a trail under the old id stays with the worker
            // that kept that id.
            agent->tid = -1;
        }
    }
    return 0;
}
