// Writes the seed corpus of the workers-chunk fuzz target from the records' own writers:
// fuzz_seeds_workers CORPUS_FOLDER. The output is checked in; run this again when a record changes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/workers/aisystem.h"

namespace
{
// Byte 0 the chunk kind, byte 1 the version, then the payload.
void Seed(const std::string& folder, const char* name, int kind, const TMemoryStream& stream, int skip)
{
    const std::string dir = folder + "/workers_chunk";
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    const uint8_t head[2] = {uint8_t(kind), uint8_t(kGameSaveVersion)};
    TMemoryStream& s = const_cast<TMemoryStream&>(stream);
    const size_t n = size_t(s.GetSize() - skip);
    if (!f || fwrite(head, 1, 2, f) != 2 || fwrite(s.GetPointer(skip), 1, n, f) != n || fclose(f) != 0)
    {
        perror(path.c_str());
        exit(1);
    }
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: fuzz_seeds_workers CORPUS_FOLDER\n");
        return 2;
    }
    TAISystem& s = *gAISystem;
    TAIField* field = s.AddField();
    field->aPoint.count = 0;
    for (const TVector& p : {TVector(0, 0, 0, 1), TVector(12, 0, 0, 1), TVector(12, 0, 2, 1), TVector(0, 0, 2, 1)})
        field->aPoint.Add(p);
    field->SetName("A01");
    field->BuildRows();
    field->id = 0;
    const int trail = field->CreateTrailAtRow(0, 0, 1, 0, 0.0f, 1.0f);
    field->AddTrailProgress(trail, 6.0f);
    TAIAgent* agent = &s.aAgent[s.TakeSlot()];
    agent->Name = TName("locaWorkerName0");
    agent->AppendPath(TVector(1, 0, 1, 1), 2, 4, 0.0f);
    agent->pField = field;
    agent->tid = trail;
    agent->trackdir = 1;

    // The field's and the worker's chunks without their 8-byte chunk head; the system's payload.
    TMemoryStream f;
    TGameSaveContext fc(&f, kGameSaveVersion, 1);
    fc.RecurseSave(field);
    Seed(argv[1], "field", 0, f, 8);
    TMemoryStream a;
    TGameSaveContext ac(&a, kGameSaveVersion, 1);
    ac.RecurseSave(agent);
    Seed(argv[1], "worker", 1, a, 8);
    TMemoryStream w;
    TGameSaveContext wc(&w, kGameSaveVersion, 1);
    s.OnSaveGame(&wc);
    Seed(argv[1], "system", 2, w, 0);
    return 0;
}
