// The hired workers' save chunks as a saved game carries them: byte 0 picks the chunk (0 a worked
// field's, 1 a worker's, 2 the hired-worker system's payload), byte 1 the save version, the rest is
// read by the record's OnLoadGame. The system holds one built field and no machines; a refused
// field or worker chunk leaves the record as it was, and whatever loads stays within the record's
// bounds.
#include <memory>

#include "core/stream/stream.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "fuzz.h"

namespace
{
void CheckField(const TAIField& f)
{
    if (f.aRow.count < 0 || f.aRow.count > kFieldRows || f.aPoint.count < 0 || f.aPoint.count > kFieldCorners ||
        f.Name.count < 0 || f.Name.count > 64)
        FuzzFinding("workers_chunk", "a field loaded with counts past its arrays");
    for (const TAITrail& t : f.aTrail)
        if (t.owner >= 0 && (t.firstRow < 0 || t.lastRow >= f.aRow.count || t.firstRow > t.lastRow))
            FuzzFinding("workers_chunk", "a held trail outside the field's rows");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    if (size < 2)
        return 0;
    TAISystem& s = *gAISystem;
    s.Reset();
    TAIField* built = s.AddField();
    built->aPoint.count = 0;
    for (const TVector& p : {TVector(0, 0, 0, 1), TVector(40, 0, 0, 1), TVector(40, 0, 10, 1), TVector(0, 0, 10, 1)})
        built->aPoint.Add(p);
    built->BuildRows();

    TMemoryStream stream;
    stream.Write(data + 2, int(size - 2));
    stream.Seek(0, kSeekStart);
    TGameSaveContext context(&stream, data[1], 0);
    switch (data[0] % 3)
    {
    case 0:
    {
        std::unique_ptr<TAIField> field(new TAIField());
        if (field->OnLoadGame(&context) != 0 && (field->aRow.count != 0 || field->aPoint.count != 0))
            FuzzFinding("workers_chunk", "a refused field chunk changed the field");
        CheckField(*field);
        break;
    }
    case 1:
    {
        TAIAgent* agent = &s.aAgent[s.TakeSlot()];
        agent->aid = 99;
        const int failed = agent->OnLoadGame(&context);
        if (failed && (agent->aid != 99 || agent->aPath.count != 0))
            FuzzFinding("workers_chunk", "a refused worker chunk changed the worker");
        if (agent->aPath.count > kAgentPathPoints || agent->tid < -1 || agent->tid >= kFieldTrails)
            FuzzFinding("workers_chunk", "a worker loaded past its bounds");
        break;
    }
    default:
        s.Reset();
        s.OnLoadGame(&context);
        if (s.FieldCount() > kAIFields || s.AgentCount() > kAIAgentsHired)
            FuzzFinding("workers_chunk", "the system loaded past its capacities");
        for (int i = 0; i < s.FieldCount(); ++i)
            CheckField(*s.FieldAt(i));
        break;
    }
    s.Reset();
    FuzzResetNames();
    return 0;
}
